#include "cli/fuzzy_defaults.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/memory_guard.h"
#include "cli/reasons.h"
#include "cli/values_command.h"
#include "framework/host_clsids.h"
#include "framework/raster_services.h"
#include "host/raster_progress.h"
#include "interfaces/ka_fuzzy_cost.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::cli {

namespace {
// The cap `values` applies to a count of every cell (docs/limits.md).
constexpr std::int64_t kMaxComputedCells = 1'000'000'000;
}  // namespace

InMemoryStatistics::InMemoryStatistics(const std::string& rasterPath) : path_(rasterPath) {
  previous_ = host::raster::ThreadComputesStatistics();
  (void)host::raster::TakeThreadStatisticsFailure();  // nothing before counts
  std::error_code ec;
  if (rasterPath.empty() || !std::filesystem::exists(rasterPath, ec)) return;
  std::int64_t cells = -1;
  try {
    ComPtr<IRaster> raster = OpenRasterOrExplain(rasterPath);
    if (auto props = raster.As<IRasterProperties>()) {
      LONG rows = 0, columns = 0;
      if (SUCCEEDED(props->get_RowCount(&rows)) && SUCCEEDED(props->get_ColumnCount(&columns)))
        cells = static_cast<std::int64_t>(rows) * columns;
    }
  } catch (const CliError& e) {
    // The opener of the defaults says why, when it fails too; a failure
    // this open alone met (memory that ran short) is answered by Check.
    unopened_ = e;
    return;
  }
  if (cells >= 0 && cells <= kMaxComputedCells) host::raster::SetThreadComputesStatistics(true);
}

InMemoryStatistics::~InMemoryStatistics() { host::raster::SetThreadComputesStatistics(previous_); }

void InMemoryStatistics::Check() const {
  const bool failed = host::raster::TakeThreadStatisticsFailure();
  if (!unopened_ && !failed) return;
  // Memory that ran short meanwhile is the reason, whatever else followed.
  if (memory_.RanOut()) throw CliError(path_ + ": out of memory while its statistics were read (nothing was written)");
  if (unopened_) throw *unopened_;
  throw CliError(path_ + ": its statistics cannot be computed", kExitRefused,
                 {"reason: it stores none, and no cell holds a value or its cells cannot be read (or memory ran "
                  "short)"});
}

std::string FuzzyDefaultsLine(IGPValue* value, const std::string& path) {
  auto fuzzy = QueryAs<IGPKaFuzzyFunction>(value);
  auto ps = QueryAs<IGPKaFuzzyFunctionPS>(value);
  if (!fuzzy || !ps) throw CliError("--raster needs a GPKaFuzzyFunction value");
  // Opened as a tool opens it first: a file that is no raster, or one the
  // data services refuse, is refused with the reason, never answered with
  // defaults taken from nothing.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw CliError("raster not found: " + path, kExitRefused, FileNotes(path));
  (void)OpenRasterOrExplain(path);
  // The raster is handed over as a tool would: a text value naming it.
  ComPtr<IGPString> name;
  Check(CreateAndRun(CLSID_GPString, &name), "cannot make a text value");
  if (!name) throw CliError("cannot make a text value");
  Check(name->put_Value(Bstr::FromBytes(path).Get()), "cannot name the raster");
  LONG code = 0;
  Check(fuzzy->get_FunctionCode(&code), "the value has no function");
  ComPtr<IGPValue> first, second;
  Check(ps->GetDefaultValues(code, name.Get(), first.Put(), second.Put()), "no defaults for the raster");
  // The numbers a tool runs with: those the user gave stay as given, the
  // open ones (#) take the raster's defaults.
  ComPtr<IGPValue> type, given[2];
  Check(ps->GetValues(type.Put(), given[0].Put(), given[1].Put()), "the value's numbers cannot be read");
  std::string line = "defaults:";
  IGPValue* defaults[2] = {first.Get(), second.Get()};
  for (int i = 0; i < 2; ++i) {
    VARIANT_BOOL open = VARIANT_TRUE;
    IGPValue* number = given[i] && SUCCEEDED(given[i]->IsEmpty(&open)) && !open ? given[i].Get() : defaults[i];
    Bstr text;
    if (number) (void)number->GetAsText(text.Out());  // no text reads as open (#)
    line += ' ';
    line += text.Empty() ? std::string("#") : text.Utf8();
  }
  return line;
}

}  // namespace ka::cli
