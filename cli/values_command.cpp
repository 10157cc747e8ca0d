#include "cli/values_command.h"


#include <CLI/CLI.hpp>
#include <unistd.h>

#include <charconv>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "framework/ka_utility.h"
#include "framework/kalmeno_ids.h"
#include "host/raster_progress.h"
#include "platform/bstr.h"

namespace ka::cli {

namespace {

// A count that is over within this time shows no progress at all; the
// environment variable KALMENO_PROGRESS_AFTER_MS changes it.
constexpr long kQuietMilliseconds = 500;

std::chrono::milliseconds QuietFor() {
  const char* env = std::getenv("KALMENO_PROGRESS_AFTER_MS");
  long ms = kQuietMilliseconds;
  if (env && *env) {
    auto [end, ec] = std::from_chars(env, env + std::strlen(env), ms);
    if (ec != std::errc() || *end != '\0' || ms < 0) ms = kQuietMilliseconds;
  }
  return std::chrono::milliseconds(ms);
}

// Tens of percent on standard error, in the manner of GDAL's terminal
// progress ("0...10...20 ... 100 - done."), once the count has run for a
// while.
struct TerminalProgress {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::milliseconds quiet = QuietFor();
  int shown = -1;  // last tens printed

  static int Report(double complete, const char*, void* data) {
    auto* self = static_cast<TerminalProgress*>(data);
    if (self->shown < 0 && std::chrono::steady_clock::now() - self->start < self->quiet) return 1;
    const int tens = static_cast<int>(complete * 10 + 1e-9);
    if (self->shown < 0) std::fputs("counting cells: ", stderr);
    for (int t = self->shown + 1; t <= tens && t <= 10; ++t) {
      std::fprintf(stderr, t == 0 ? "%d" : "...%d", t * 10);
      if (t == 10) std::fputs(" - done.\n", stderr);
    }
    self->shown = std::max(self->shown, std::min(tens, 10));
    std::fflush(stderr);
    return 1;
  }
  // A line left open by an unfinished count is closed.
  void Finish() const {
    if (shown >= 0 && shown < 10) std::fputs("\n", stderr);
  }
};

// Keeps the sink installed for one call.
class ProgressScope {
 public:
  explicit ProgressScope(TerminalProgress* progress)
      : previous_(host::raster::SetThreadProgress({&TerminalProgress::Report, progress})) {}
  ~ProgressScope() { host::raster::SetThreadProgress(previous_); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  host::raster::ProgressSink previous_;
};

// Texts may hold anything; tabs, line ends and backslashes are escaped so
// that each entry stays one line of two fields.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// The shortest text that reads back as the same double.
std::string RealText(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(d);
}

std::string ValueText(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4: return std::to_string(v.lVal);
    case VT_R8: return RealText(v.dblVal);
    case VT_BSTR: return Escaped(ToUtf8(v.bstrVal));
    default: throw CliError("the value-count list holds an entry of an unexpected type");
  }
}

ComPtr<IRaster> OpenRaster(const std::string& path) {
  ComPtr<IRasterDataset> dataset;
  Check(CreateAndRun(CLSID_RasterDataset, &dataset), "cannot make the host's raster dataset");
  TakePostedError();
  HRESULT hr = dataset->Open(Bstr::FromUtf8(path).Get());
  if (FAILED(hr)) {
    // The host's reason, when it refused the data (docs/data_services.md).
    const std::string why = TakePostedError();
    if (!why.empty()) throw CliError(why);
    throw CliError(path + ": not a raster dataset (status " + StatusText(hr) + ")");
  }
  ComPtr<IRaster> raster;
  Check(dataset->CreateRaster(raster.Put()), path + ": cannot read the raster");
  return raster;
}

}  // namespace

CLI::App* AddValuesCommand(CLI::App& app, ValuesOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand("values", "List the values of a raster and how many cells hold each");
  AddModuleOption(*cmd, moduleOption);
  cmd->footer(
      "Output: one \"value<TAB>count\" line per value. The band needs statistics unless its attribute\n"
      "table or a current stored list has the counts (compute them with, for example, gdalinfo -stats).");
  cmd->add_option("RASTER", o.raster, "Path of the raster dataset (its first band is counted)")->required();
  cmd->add_option("--field", o.field, "Attribute table field holding the values (default: Value)")
      ->type_name("NAME");
  return cmd;
}

int RunValues(const ValuesOptions& o, const std::string& moduleOption) {
  LoadedModule module(LocateModule(moduleOption));
  auto util = module.Create<IGPKaUtilPS>(CLSID_GPKaUtil, "the tool utility service");
  ComPtr<IRaster> raster = OpenRaster(o.raster);

  VARIANT_BOOL resampled = VARIANT_FALSE;
  ComPtr<IUnknown> table;
  ComPtr<IValueCountList> list;
  HRESULT hr = E_FAIL;
  {
    TerminalProgress progress;
    const bool terminal = isatty(STDERR_FILENO) != 0;
    std::optional<ProgressScope> scope;
    if (terminal) scope.emplace(&progress);
    hr = util->ValueCountList(raster.Get(), nullptr, Bstr::FromUtf8(o.field).Get(), &resampled, table.Put(),
                              list.Put());
    scope.reset();
    if (terminal) progress.Finish();
  }
  if (hr == KA_E_NO_STATISTICS)
    throw CliError(o.raster + ": the first band carries no statistics (status " + StatusText(hr) +
                   "); compute them first, for example with gdalinfo -stats");
  Check(hr, o.raster + ": no value-count list");
  if (!list) throw CliError(o.raster + ": no value-count list");

  // Everything is read before anything is printed.
  LONG n = 0;
  Check(list->get_Count(&n), "cannot read the value-count list");
  std::string out;
  for (LONG i = 0; i < n; ++i) {
    Variant value;
    std::int64_t count = 0;
    Check(list->GetEntry(i, &value, &count), "cannot read the value-count list");
    out += ValueText(value);
    out += '\t';
    out += std::to_string(count);
    out += '\n';
  }
  std::cout << out << std::flush;
  if (resampled) std::cerr << "kalmeno: counted on a sample of at most 4000 cells a side\n";
  return kExitAccepted;
}

}  // namespace ka::cli
