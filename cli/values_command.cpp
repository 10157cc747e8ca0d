/*
 * Counts how many cells of a raster band hold each value, or fall in each bin, and prints the
 * result as tab-separated lines or one JSON object. CountValues opens the raster, settles the band
 * and field, and takes either the library's value-count list or the host's count of every cell,
 * which also steps in when the band has no statistics. Both routes end in the same rows, whose
 * label serves the text output and whose json serves the other. While cells are counted, a
 * progress sink on the thread draws the percentages and carries Ctrl-C into the count. RunValues
 * prints only after everything has succeeded, so a refusal leaves standard output empty.
 */
#include "cli/values_command.h"

#include <unistd.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/chatter.h"
#include "cli/cli_error.h"
#include "cli/interrupt.h"
#include "cli/memory_guard.h"
#include "cli/module_host.h"
#include "cli/reasons.h"
#include "cli/terminal_text.h"
#include "framework/data_module_services.h"
#include "framework/raster_services.h"
#include "host/raster_progress.h"
#include "interfaces/ka_utility.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

namespace ka::cli {

namespace {

// A count that is over within this time shows no progress at all; the
// environment variable KALMENO_PROGRESS_AFTER_MS changes it.
constexpr long kQuietMilliseconds = 500;

// Bins the host's histogram computer gives a band of reals.
constexpr int kComputedRealBins = 256;

std::chrono::milliseconds QuietFor() {
  const char* env = std::getenv("KALMENO_PROGRESS_AFTER_MS");
  long ms = kQuietMilliseconds;
  if (env && *env) {
    // The whole text must be a number: "250" gives 250 ms, while "250ms" stops at the m and "-1"
    // is negative, so both fall back to 500. "0" is accepted and shows progress from the first
    // report.
    auto [end, ec] = std::from_chars(env, env + std::strlen(env), ms);
    if (ec != std::errc() || *end != '\0' || ms < 0) ms = kQuietMilliseconds;
  }
  return std::chrono::milliseconds(ms);
}

// Tens of percent on standard error, in the manner of GDAL's terminal
// progress ("0...10...20 ... 100 - done."), once the count has run for a
// while.
struct TerminalProgress {
  // The quiet time runs from the construction of this object, not from the first report, so slow
  // work before the first report counts towards it.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::milliseconds quiet = QuietFor();
  // -1 means that nothing has been printed, not even the heading; 0 to 10 is the last step shown.
  int shown = -1;        // last tens printed
  bool terminal = true;  // shown at all (else only asked whether to stop)
  // The sink the thread had before (a caller's own, such as a job's that
  // may be cancelled): told too, and heard when it stops the count.
  host::raster::ProgressSink next = host::raster::ThreadProgress();

  // Called back during the count with the share done, from 0 to 1. Returning 0 stops the count and
  // 1 lets it go on.
  static int Report(double complete, const char* message, void* data) {
    auto* self = static_cast<TerminalProgress*>(data);
    // Ctrl-C stops the count where it stands.
    if (Interrupted()) return 0;
    // The earlier sink is asked before the test of `terminal`, so a caller can cancel a count that
    // shows nothing.
    if (self->next.fn && self->next.fn(complete, message, self->next.data) == 0) return 0;
    if (!self->terminal) return 1;
    // The delay holds back only the first output. Once the line has been started, later reports
    // print without looking at the clock.
    if (self->shown < 0 && std::chrono::steady_clock::now() - self->start < self->quiet) return 1;
    // The small addition makes up for rounding: 0.6999999999999999 times 10 is just under 7 and
    // would be cut to 6, leaving the step for 70 unprinted.
    const int tens = static_cast<int>(complete * 10 + 1e-9);
    if (self->shown < 0) std::fputs("counting cells: ", stderr);
    // Prints each step passed since the last report. If the first visible report is at 0.35, the
    // line reads "counting cells: 0...10...20...30"; a report at 0.52 then adds "...40...50".
    for (int t = self->shown + 1; t <= tens && t <= 10; ++t) {
      std::fprintf(stderr, t == 0 ? "%d" : "...%d", t * 10);
      if (t == 10) std::fputs(" - done.\n", stderr);
    }
    // The maximum keeps the line from going backwards: a report lower than the last one prints
    // nothing and leaves `shown` alone.
    self->shown = std::max(self->shown, std::min(tens, 10));
    std::fflush(stderr);
    return 1;
  }
  // A line left open by an unfinished count is closed.
  void Finish() const {
    // Nothing is added when no line was begun (-1) or when it already ended in "done." (10).
    if (shown >= 0 && shown < 10) std::fputs("\n", stderr);
  }
};

// Keeps the sink installed for one call.
class ProgressScope {
 public:
  // The sink keeps a plain pointer to `progress`, which must therefore outlive this scope. It must
  // also be constructed before the scope, because it takes the thread's current sink as its
  // `next`; made afterwards, it could find itself there and call itself without end.
  explicit ProgressScope(TerminalProgress* progress)
      : previous_(host::raster::SetThreadProgress({&TerminalProgress::Report, progress})) {}
  // Restoring in the destructor puts the caller's sink back when a count leaves by an exception
  // too.
  ~ProgressScope() { host::raster::SetThreadProgress(previous_); }
  // A copy would restore the earlier sink a second time, perhaps after another one had been
  // installed.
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
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // Backslashes are doubled so that the output can be undone: a real tab becomes \t, while a
      // backslash followed by the letter t becomes \\t.
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The shortest text that reads back as the same double.
std::string RealText(double d) {
  // to_chars without a precision gives the shortest exact form, so 0.1 prints as 0.1 and not
  // 0.100000. It also ignores the locale, which keeps the decimal point a point.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(d);
}

std::string ValueText(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_R8:
      return RealText(v.dblVal);
    case VT_BSTR:
      return Escaped(ToUtf8(v.bstrVal));
    default:
      throw CliError("the value-count list holds an entry of an unexpected type");
  }
}

}  // namespace

// A failure and a file without subdatasets both give an empty list, so callers cannot tell them
// apart. A name's place in the list, counted from 1, is what --subdataset N refers to.
std::vector<std::string> Subdatasets(const std::string& path) {
  std::vector<std::string> names;
  ComPtr<IDataFileServices> files;
  Variant list;
  if (FAILED(CreateAndRun(CLSID_DataFileServices, &files)) ||
      FAILED(files->Subdatasets(Bstr::FromBytes(path).Get(), &list)) || list.vt != (VT_ARRAY | VT_BSTR))
    return names;
  // With these starting bounds the loop does not run if the real ones cannot be read.
  std::int32_t lo = 0, hi = -1;
  SafeArrayGetLBound(list.parray, 1, &lo);
  SafeArrayGetUBound(list.parray, 1, &hi);
  for (std::int32_t i = lo; i <= hi; ++i) {
    Bstr name;
    // The names are kept as bytes, matching the FromBytes used to open a path, so a name that is
    // not UTF-8 can be passed back unchanged.
    if (SUCCEEDED(SafeArrayGetElement(list.parray, &i, name.Out()))) names.push_back(name.Bytes());
  }
  return names;
}

namespace {

using Json = nlohmann::ordered_json;

using Row = ValueCountRow;

// "[lower, upper)", the last bin closed: "[lower, upper]".
Row RangeRow(double lower, double upper, bool last, std::int64_t count) {
  Row row;
  row.label = "[" + RealText(lower) + ", " + RealText(upper) + (last ? "]" : ")");
  row.json = {{"lower", lower}, {"upper", upper}, {"count", count}};
  row.count = count;
  row.numeric = row.range = true;
  // A bin is represented by its lower edge wherever a single number is wanted.
  row.number = lower;
  return row;
}

Row ValueRow(const VARIANT& v, std::int64_t count) {
  Row row;
  // ValueText throws for any type but the three it knows, so the default branch below can rely on
  // a string in bstrVal.
  row.label = ValueText(v);
  switch (v.vt) {
    case VT_I4:
      row.json = {{"value", v.lVal}};
      row.numeric = true;
      row.number = v.lVal;
      break;
    case VT_R8:
      row.json = {{"value", v.dblVal}};
      row.numeric = true;
      row.number = v.dblVal;
      break;
    default:
      // The unescaped text goes into the row and the JSON, which has its own escaping; only the
      // label carries the tab and line-end escapes.
      row.text = ToUtf8(v.bstrVal);
      row.json = {{"value", row.text}};
      break;
  }
  // Added after the value because ordered_json keeps insertion order, so each entry prints its
  // value first.
  row.json["count"] = count;
  row.count = count;
  return row;
}

// Supplies the list of fields for a refusal, so trouble is not reported: a name that cannot be
// read is left out.
std::vector<std::string> FieldNames(IRasterTable* table) {
  std::vector<std::string> names;
  LONG n = 0;
  if (FAILED(table->get_FieldCount(&n))) return names;
  for (LONG i = 0; i < n; ++i) {
    Bstr name;
    if (SUCCEEDED(table->get_FieldName(i, name.Out()))) names.push_back(name.Utf8());
  }
  return names;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// A field asked for by name must be there: otherwise the library would go
// on to count cells, which is not what was asked.
ComPtr<IRasterTable> CheckField(const ValuesOptions& o, IRasterBand* band, bool* hasCount) {
  // Answers the attribute table, or null when the band has none and no field was asked for by
  // name. *hasCount becomes true only when both the value field and COUNT exist, as counts cannot
  // be taken from the table otherwise.
  ComPtr<IRasterTable> table;
  if (auto source = ComPtr<IRasterBand>(band).As<IRasterTableSource>()) source->GetAttributeTable(table.Put());
  *hasCount = false;
  if (!table) {
    if (o.fieldGiven)
      throw CliError(o.raster + ": no field " + o.field + " (the band has no attribute table)", kExitRefused,
                     {"reason: band " + std::to_string(o.band) + " has no attribute table; leave out --field"});
    return table;
  }
  // Both start at -1, so a lookup that fails without setting its result reads as a missing field.
  LONG index = -1, count = -1;
  table->FindField(Bstr::FromUtf8(o.field).Get(), &index);
  table->FindField(Bstr(u"COUNT").Get(), &count);
  *hasCount = count >= 0 && index >= 0;
  if (o.fieldGiven && index < 0)
    throw CliError(o.raster + ": no field " + o.field + " in the attribute table", kExitRefused,
                   {"reason: its fields are " + Joined(FieldNames(table.Get()))});
  return table;
}

// Every cell counted by the host: values of whole-number bands, bins of
// the others.
std::vector<Row> CountEveryCell(IRasterBand* band, const ValuesOptions& o, std::int64_t* noData, bool* ranges) {
  const int bins = o.bins;
  auto counts = ComPtr<IRasterBand>(band).As<IRasterBandCellCounts>();
  if (!counts) throw CliError("the host's bands cannot count their cells");
  // Without this interface the requested thread count is passed over, since it affects only speed.
  // A window is refused instead, because counting the whole band would give other numbers than
  // those asked for.
  if (auto settings = counts.As<IRasterBandCountSettings>()) {
    Check(settings->put_Threads(o.threads), "cannot count on " + std::to_string(o.threads) + " threads");
    if (o.window) {
      const auto& w = *o.window;
      if (FAILED(settings->SetWindow(w[0], w[1], w[2], w[3])))
        throw CliError(o.raster + ": the window reaches outside the raster or holds no cell", kExitRefused);
    }
  } else if (o.window) {
    throw CliError("the host's bands cannot count a window of their cells");
  }
  LONG pixel = RasterPixelUnknown;
  band->get_PixelType(&pixel);
  // The first comparison relies on the order of the pixel type values: those up to
  // RasterPixelInt32 are taken as whole numbers. A type added in that range would be counted by
  // value. An unknown type may fall in it too, which is why it is tested again below and sent to
  // the bins.
  const bool whole = pixel <= RasterPixelInt32 || pixel == RasterPixelUInt64 || pixel == RasterPixelInt64;
  std::vector<Row> rows;
  *ranges = !whole || pixel == RasterPixelUnknown;
  if (!*ranges) {
    ComPtr<IValueCountList> list;
    HRESULT hr = counts->CountValues(list.Put(), noData);
    if (FAILED(hr)) throw CliError("cannot count the cells (status " + StatusText(hr) + ")");
    LONG n = 0;
    Check(list->get_Count(&n), "cannot read the value-count list");
    // Each entry becomes a row in the order the list gives; nothing is sorted or merged here.
    for (LONG i = 0; i < n; ++i) {
      Variant value;
      std::int64_t count = 0;
      Check(list->GetEntry(i, &value, &count), "cannot read the value-count list");
      rows.push_back(ValueRow(value, count));
    }
    return rows;
  }
  ComPtr<IRasterHistogram> histogram;
  HRESULT hr = counts->CountBins(bins, histogram.Put(), noData);
  if (hr == E_FAIL) return rows;  // no cell holds a value: only NoData
  if (FAILED(hr)) throw CliError("cannot count the cells (status " + StatusText(hr) + ")");
  LONG n = 0;
  double lower = 0, upper = 0;
  Variant values;
  Check(histogram->get_BinCount(&n), "cannot read the bins");
  Check(histogram->get_Range(&lower, &upper), "cannot read the bins");
  Check(histogram->get_Counts(&values), "cannot read the bins");
  const double* c = nullptr;
  // The pointer refers to the array's own storage and is valid only until SafeArrayUnaccessData,
  // so the rows copy what they need inside the loop.
  SafeArrayAccessData(values.parray, reinterpret_cast<void**>(const_cast<double**>(&c)));
  const double width = n > 0 ? (upper - lower) / n : 0;
  for (LONG i = 0; i < n; ++i) {
    // Empty bins are left out, so there may be fewer rows than bins, and neighbouring rows need
    // not touch.
    if (c[i] <= 0) continue;
    // The last bin takes `upper` itself, because adding up widths could miss it by a rounding
    // error. A range of 0 to 10 in 4 bins has width 2.5 and gives [0, 2.5), [2.5, 5), [5, 7.5) and
    // [7.5, 10].
    const double lo = lower + i * width, hi = i == n - 1 ? upper : lower + (i + 1) * width;
    rows.push_back(RangeRow(lo, hi, i == n - 1, static_cast<std::int64_t>(c[i])));
  }
  SafeArrayUnaccessData(values.parray);
  return rows;
}

// The bin a label of the library's list stands for: the band's stored
// histogram when it has one, else the host's bins of reals over the
// statistics' range (centred on the labels).
bool BinOfLabel(IRasterBand* band, double label, double* lo, double* hi, bool* last) {
  auto hist = ComPtr<IRasterBand>(band);
  VARIANT_BOOL stored = VARIANT_FALSE;
  double lower = 0, upper = 0;
  LONG n = 0;
  ComPtr<IRasterHistogram> h;
  // Comparing with S_OK matters: a success status such as S_FALSE can mean that there is no
  // histogram, and SUCCEEDED would let it through. The statistics below are tested in the same
  // way.
  if (SUCCEEDED(band->get_HasStoredHistogram(&stored)) && stored && band->GetStoredHistogram(h.Put()) == S_OK && h) {
    h->get_Range(&lower, &upper);
    h->get_BinCount(&n);
  } else {
    ComPtr<IRasterStatistics> stats;
    // With neither a stored histogram nor statistics there is no range to place the label in. The
    // caller then shows the label as a plain value.
    if (band->GetStatistics(stats.Put()) != S_OK || !stats) return false;
    double min = 0, max = 0;
    stats->get_Minimum(&min);
    stats->get_Maximum(&max);
    ComPtr<IDataFileServices> files;
    if (FAILED(CreateAndRun(CLSID_DataFileServices, &files)) ||
        FAILED(files->RealBins(min, max, kComputedRealBins, &lower, &upper, &n)))
      return false;
  }
  // Written as a negated comparison so that NaN limits are refused along with an empty or reversed
  // range, before the division.
  if (n < 1 || !(upper > lower)) return false;
  const double width = (upper - lower) / n;
  // For a range of 0 to 100 in 10 bins, the label 35 gives floor(3.5) = 3 and so the bin from 30
  // to 40. The label 100 gives 10, which the clamp brings back to 9, the closed last bin.
  LONG bin = static_cast<LONG>(std::floor((label - lower) / width));
  bin = std::clamp<LONG>(bin, 0, n - 1);
  *lo = lower + bin * width;
  *hi = bin == n - 1 ? upper : lower + (bin + 1) * width;
  *last = bin == n - 1;
  return true;
}

}  // namespace

ComPtr<IRaster> OpenRasterOrExplain(const std::string& path) {
  ComPtr<IRasterDataset> dataset;
  Check(CreateAndRun(CLSID_RasterDataset, &dataset), "cannot make the host's raster dataset");
  // Clears an error left by earlier work, so that one found after Open belongs to this raster.
  TakePostedError();
  // Made before Open, so that memory running short during the open is noticed even when the status
  // blames something else.
  const MemoryGuard enough;
  HRESULT hr = dataset->Open(Bstr::FromBytes(path).Get());
  // An open that memory left short (GDAL's drivers, its open, libtiff) says
  // nothing of the file.
  if (FAILED(hr) && (hr == E_OUTOFMEMORY || enough.RanOut())) {
    (void)TakePostedError();
    // Thrown without kExitRefused, unlike the refusals below, because nothing was learned about
    // the raster itself.
    throw CliError(path + ": out of memory while it was opened");
  }
  if (FAILED(hr)) {
    // The host's reason, when it refused the data (docs/data_services.md).
    if (const std::string why = TakePostedError(); !why.empty()) throw CliError(why, kExitRefused);
    std::error_code ec;
    // The likeliest explanation is chosen in order: a container whose subdatasets can be named, a
    // folder, a name with a colon that is no existing path (the form subdataset names take), and
    // lastly the general notes on the file.
    std::vector<std::string> notes;
    std::vector<std::string> inside;
    if (std::filesystem::is_regular_file(path, ec)) inside = Subdatasets(path);
    if (!inside.empty()) {
      std::string list;
      for (const std::string& name : inside) list += (list.empty() ? "" : ", ") + name;
      notes.push_back("reason: it holds " + std::to_string(inside.size()) +
                      " subdatasets; name one (or give --subdataset N): " + list);
    } else if (std::filesystem::is_directory(path, ec)) {
      notes.push_back("reason: GDAL opens no raster with a band in this folder");
    } else if (path.find(':') != std::string::npos && !std::filesystem::exists(path, ec)) {
      notes.push_back("reason: no such file, nor a subdataset that its file lists");
    } else {
      notes = FileNotes(path);
    }
    if (notes.empty()) notes.push_back("reason: GDAL opens no raster with a band there");
    throw CliError(path + ": not a raster dataset (status " + StatusText(hr) + ")", kExitRefused, notes);
  }
  ComPtr<IRaster> raster;
  Check(dataset->CreateRaster(raster.Put()), path + ": cannot read the raster");
  return raster;
}

// The parser stores into `o` and `moduleOption` by reference, so both must outlive the parsing.
// Values already in them remain for options that are not given.
CLI::App* AddValuesCommand(CLI::App& app, ValuesOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand("values", "List the values of a raster and how many cells hold each");
  AddModuleOption(*cmd, moduleOption);
  cmd->footer(
      "Output: one \"value<TAB>count\" line per value; bins of reals as \"[lower, upper)<TAB>count\";\n"
      "with --exact a last \"NODATA<TAB>count\" line for the cells that hold NoData.\n"
      "Without --exact the tool utility service answers (attribute table, stored list, or a histogram of\n"
      "a sample of at most 4000 cells a side: a note on standard error says so). A band without statistics,\n"
      "a 1-bit band and any band but the first are counted cell by cell, in memory: nothing is written.\n"
      "Exit status: 0 listed, 2 the raster is refused (missing, a folder, no raster, no such band, field or\n"
      "subdataset, over the cap), 1 usage or internal error.");
  cmd->add_option("RASTER", o.raster, "Path of the raster dataset")->required();
  // A callback is used so that fieldGiven records that the user named a field. "--field Value"
  // must be refused if the field is missing, whereas the same name as a default may be absent.
  cmd->add_option_function<std::string>(
         "--field",
         [&o](const std::string& f) {
           o.field = f;
           o.fieldGiven = true;
         },
         "Attribute table field holding the values (default: Value; when given, it must exist)")
      ->type_name("NAME");
  cmd->add_option("--band", o.band, "Band to count, 1 for the first (default: 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 65536));
  cmd->add_option("--subdataset", o.subdataset, "Subdataset N of a container file (1 for the first)")
      ->type_name("N")
      ->check(CLI::Range(1, 1 << 20));
  cmd->add_flag("--exact", o.exact, "Count every cell, never a sample");
  cmd->add_option("--bins", o.bins, "Bins of a band of reals counted with --exact (default: 256)")
      ->type_name("N")
      ->check(CLI::Range(1, static_cast<int>(kRasterMaxBins)));
  cmd->add_option("--max-cells", o.maxCells,
                  "Cap on the cells read when every cell is counted (default: 1000000000; 0: no cap)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("--json", o.json, "Print one JSON object: the source, whether sampled, the entries");
  cmd->add_option("--threads", o.threads,
                  "Threads counting every cell, each reading whole blocks (default: 0, one per processor)")
      ->type_name("N")
      ->check(CLI::Range(0, 1024));
  return cmd;
}

// Refusals that need no counting come first: standard input, a missing subdataset, band or field.
// An expensive count therefore starts only on a request that can be answered. Messages name
// o.raster as the user typed it, even when a subdataset is opened.
ValueCounts CountValues(const LoadedModule& module, const ValuesOptions& o, bool showProgress, bool withStatistics) {
  ValueCounts result;
  auto util = module.Create<IGPKaUtilPS>(CLSID_GPKaUtil, "the tool utility service");
  if (o.raster == "-")
    throw CliError("a raster cannot be read from standard input", kExitUsage,
                   {"reason: GDAL reads a raster by seeking in its file: name the file"});
  std::string rasterPath = o.raster;
  if (o.subdataset > 0) {
    const std::vector<std::string> inside = Subdatasets(o.raster);
    // The option counts from 1: with three names, 2 picks inside[1] and 4 is refused here before
    // it can index past the end.
    if (static_cast<std::size_t>(o.subdataset) > inside.size())
      throw CliError(o.raster + ": no subdataset " + std::to_string(o.subdataset), kExitRefused,
                     {"reason: it holds " + std::to_string(inside.size()) + " subdatasets"});
    rasterPath = inside[static_cast<std::size_t>(o.subdataset) - 1];
  }
  ComPtr<IRaster> raster = OpenRasterOrExplain(rasterPath);

  auto bandsOf = raster.As<IRasterBandCollection>();
  LONG bandCount = 0;
  if (!bandsOf || FAILED(bandsOf->get_BandCount(&bandCount))) throw CliError(o.raster + ": cannot read its bands");
  if (o.band > bandCount)
    throw CliError(o.raster + ": no band " + std::to_string(o.band), kExitRefused,
                   {"reason: the raster has " + std::to_string(bandCount) + (bandCount == 1 ? " band" : " bands")});
  ComPtr<IRasterBand> band;
  // The collection counts bands from 0, so band 1 of the option is index 0.
  Check(bandsOf->GetBand(o.band - 1, band.Put()), o.raster + ": cannot read band " + std::to_string(o.band));
  LONG pixel = RasterPixelUnknown;
  band->get_PixelType(&pixel);
  bool tableHasCounts = false;
  ComPtr<IRasterTable> attributes = CheckField(o, band.Get(), &tableHasCounts);
  std::vector<std::string>& notes = result.notes;
  if (o.fieldGiven && attributes && !tableHasCounts)
    notes.push_back("kalmeno: the attribute table has no field COUNT: the cells were counted instead");

  std::int64_t& cells = result.cells;
  if (auto props = raster.As<IRasterProperties>()) {
    LONG rows = 0, columns = 0;
    props->get_RowCount(&rows);
    props->get_ColumnCount(&columns);
    // One factor is widened before the multiplication: 100000 by 100000 is 10000000000, which does
    // not fit in 32 bits.
    cells = static_cast<std::int64_t>(rows) * columns;
  }

  // The library's list for the first band, unless every cell is wanted or
  // the list would not be a count (a 1-bit band answers 0 and 1 once each).
  bool exact = o.exact || o.window || o.band != 1 || pixel == RasterPixel1Bit;
  // From here on `cells` means the cells of the window, so the cap and the reported total follow
  // the part counted. A window of {10, 20, 300, 200} has 60000 cells.
  if (o.window) cells = static_cast<std::int64_t>((*o.window)[2]) * (*o.window)[3];
  std::string& source = result.source;
  source = "cells";
  VARIANT_BOOL resampled = VARIANT_FALSE;
  std::vector<Row>& rows = result.rows;
  std::optional<std::int64_t>& noDataCells = result.noData;
  // Declared before `scope`, so it is destroyed after it and the installed sink never points at a
  // dead object.
  TerminalProgress progress;
  const bool terminal = showProgress && ShowProgress();
  progress.terminal = terminal;
  // Installed for every count, so that Ctrl-C reaches it.
  std::optional<ProgressScope> scope;
  scope.emplace(&progress);
  // Counting every cell of a raster (or computing its statistics from
  // them) is capped: a small sparse file may declare 10^12 cells.
  auto capped = [&](const char* what) {
    // A cap of 0 means none, and a raster with exactly maxCells cells is still counted.
    if (o.maxCells > 0 && cells > o.maxCells)
      throw CliError(o.raster + ": " + what + " would read every one of its " + std::to_string(cells) +
                         " cells, more than the cap of " + std::to_string(o.maxCells) + " cells",
                     kExitRefused,
                     {"reason: --max-cells N raises the cap, --max-cells 0 lifts it (docs/limits.md); without "
                      "--exact a raster with statistics is counted on a sample"});
  };
  if (!exact) {
    ComPtr<IUnknown> table;
    ComPtr<IValueCountList> list;
    HRESULT hr =
        util->ValueCountList(raster.Get(), nullptr, Bstr::FromUtf8(o.field).Get(), &resampled, table.Put(), list.Put());
    // This status is not a failure: setting `exact` sends control into the counting block further
    // down, with a note that says why every cell was read.
    if (hr == KA_E_NO_STATISTICS) {
      exact = true;
      notes.push_back("kalmeno: " + o.raster + ": the band carries no statistics: every cell was counted " +
                      "(in memory; nothing is written beside the raster)");
    } else {
      Check(hr, o.raster + ": no value-count list");
      if (!list) throw CliError(o.raster + ": no value-count list");
      // Starts as true so that, when the raster cannot say, real labels are shown as plain values
      // and not turned into ranges.
      VARIANT_BOOL integerBand = VARIANT_TRUE;
      if (auto props = raster.As<IRasterProperties>()) props->get_IsInteger(&integerBand);
      VARIANT_BOOL current = VARIANT_FALSE;
      // The source is worked out from what came back: a table means the attribute table, otherwise
      // a current stored list on the band, otherwise a histogram. The choice matters below, where
      // only histogram labels are turned into ranges.
      if (table)
        source = "attribute table";
      else if (auto stored = band.As<IRasterStoredValueCounts>();
               stored && SUCCEEDED(stored->get_ValueCountsCurrent(&current)) && current)
        source = "stored list";
      else
        source = "histogram";
      LONG n = 0;
      Check(list->get_Count(&n), "cannot read the value-count list");
      for (LONG i = 0; i < n; ++i) {
        Variant value;
        std::int64_t count = 0;
        Check(list->GetEntry(i, &value, &count), "cannot read the value-count list");
        double lo = 0, hi = 0;
        bool last = false;
        // A histogram's labels of reals stand for bins: shown as ranges.
        if (source == "histogram" && value.vt == VT_R8 && !integerBand &&
            BinOfLabel(band.Get(), value.dblVal, &lo, &hi, &last)) {
          Row row = RangeRow(lo, hi, last, count);
          // Keeps the library's own label in the JSON, since the range shown in its place is
          // derived from it.
          row.json["label"] = value.dblVal;
          rows.push_back(std::move(row));
        } else {
          rows.push_back(ValueRow(value, count));
        }
      }
    }
  }
  bool ranges = false;
  // Tested afresh and not as an else, because the branch above may have turned `exact` on. The cap
  // is checked before the first cell is read.
  if (exact) {
    capped("counting its values");
    std::int64_t nd = 0;
    source = "cells";
    try {
      rows = CountEveryCell(band.Get(), o, &nd, &ranges);
    } catch (const CliError&) {
      // A count stopped by Ctrl-C also arrives as a CliError. The interrupt is looked at first so
      // that it is not reported as a failed count; any other error goes on unchanged.
      StopIfInterrupted();
      throw;
    }
    // Set only after a full count. It stays empty for the library's list, which lets the output
    // tell "not known" from zero.
    noDataCells = nd;
  }
  // The sink is removed before the line is closed, so no further report can write after the line
  // end.
  scope.reset();
  if (terminal) progress.Finish();

  std::int64_t& counted = result.counted;
  // Sums the rows only; NoData cells are kept apart, so `counted` can be smaller than `cells` even
  // after a full count.
  for (const Row& r : rows) counted += r.count;
  result.sampled = resampled != VARIANT_FALSE;
  if (resampled)
    notes.push_back("kalmeno: counted on a sample of at most 4000 cells a side: " + std::to_string(counted) + " of " +
                    std::to_string(cells) + " cells; --exact counts every cell");

  if (withStatistics) {
    // The band's statistics: those it carries, else computed in memory.
    // A read that failed is no band without statistics: refused, with
    // GDAL's reason.
    auto unread = [&](HRESULT hr, std::string why) {
      // GDAL's own words are preferred, then plain words for a lack of memory, and the bare status
      // only when nothing better is known.
      if (why.empty()) why = hr == E_OUTOFMEMORY ? "out of memory" : "status " + StatusText(hr);
      return CliError(o.raster + ": its statistics cannot be read", RefusalCode(hr), {"reason: " + why});
    };
    ComPtr<IRasterStatistics> stats;
    (void)TakePostedError();
    const HRESULT got = band->GetStatistics(stats.Put());
    if (FAILED(got)) throw unread(got, TakePostedError());
    // A success status other than S_OK, or no object, means that the band carries no statistics,
    // which leads to computing them. A failing status has already been thrown.
    bool stored = got == S_OK && stats;
    if (!stored) {
      // The cap is applied again because a list taken from a table or sample has not passed it,
      // yet computing statistics reads the cells.
      capped("computing its statistics");
      stats.Reset();
      if (auto counts = band.As<IRasterBandCellCounts>()) {
        // E_FAIL alone: no cell holds a value, and there are none.
        const HRESULT computed = counts->ComputeStatistics(stats.Put());
        if (FAILED(computed)) {
          stats.Reset();
          // E_FAIL counts as "no values" only if no error text was posted with it; with a text it
          // is a real read failure and is refused.
          if (std::string why = TakePostedError(); computed != E_FAIL || !why.empty()) throw unread(computed, why);
        }
      }
      StopIfInterrupted();
    }
    // When there are none, result.statistics stays empty and the JSON shows null in place of
    // made-up zeros.
    if (stats) {
      double min = 0, max = 0, mean = 0, sd = 0;
      stats->get_Minimum(&min);
      stats->get_Maximum(&max);
      stats->get_Mean(&mean);
      stats->get_StandardDeviation(&sd);
      result.statistics =
          Json{{"minimum", min}, {"maximum", max}, {"mean", mean}, {"standardDeviation", sd}, {"stored", stored}};
    }
  }
  return result;
}

int RunValues(const ValuesOptions& o, const std::string& moduleOption) {
  const NoteInterrupts noted;
  // Made before the module is loaded and checked after the count, so that it covers all the work
  // in between.
  const MemoryGuard enough;
  LoadedModule module(LocateModule(moduleOption));
  // Statistics are requested only for JSON, the one form that prints them, since computing them
  // may mean reading every cell.
  const ValueCounts counts = CountValues(module, o, true, o.json);
  // An interrupt or a shortage of memory is settled before the first byte goes out, so a doubtful
  // result is not printed.
  StopIfInterrupted();
  enough.Check(o.raster);
  if (o.json) {
    Json j;
    j["raster"] = o.raster;
    j["band"] = o.band;
    j["source"] = counts.source;
    j["sampled"] = counts.sampled;
    j["cells"] = counts.cells;
    j["counted"] = counts.counted;
    // Created as an array explicitly, so that a band with no values prints [] and not null.
    Json entries = Json::array();
    for (const Row& r : counts.rows) entries.push_back(r.json);
    j["entries"] = entries;
    if (counts.noData)
      j["noData"] = *counts.noData;
    else
      j["noData"] = nullptr;
    if (counts.statistics)
      j["statistics"] = *counts.statistics;
    else
      j["statistics"] = nullptr;
    // A name that is not UTF-8 is U+FFFD there, as in every JSON text.
    std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
  } else {
    std::string out;
    for (const Row& r : counts.rows) out += r.label + '\t' + std::to_string(r.count) + '\n';
    // The line appears only after a full count that met NoData cells. A zero count is left out
    // here, although the JSON reports it as 0.
    if (counts.noData && *counts.noData > 0) out += "NODATA\t" + std::to_string(*counts.noData) + '\n';
    std::cout << out << std::flush;
  }
  // Notes go to standard error, after the results, so that standard output can be fed to another
  // program as it is.
  if (!Quiet())
    for (const std::string& note : counts.notes) std::cerr << ForTerminal(note) << '\n';
  return kExitAccepted;
}

}  // namespace ka::cli
