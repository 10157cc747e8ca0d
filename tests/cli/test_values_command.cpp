// kalmeno values RASTER [--field NAME] as a user runs it: one value and
// count a line, checked against the cells the test wrote; the messages of
// rasters it cannot count; progress on a terminal only.
#include <algorithm>
#include <sstream>

#include "library/test_util_support.h"
#include "support/run_command.h"

namespace ka::test {
namespace {

// value text -> count, from "value<TAB>count" lines; fails on any other line.
std::map<std::string, std::int64_t> ParseLines(const CommandResult& r, std::vector<std::string>* order = nullptr) {
  // Counts are added up, so a value printed on two lines would show as one entry with the sum;
  // order keeps both lines.
  std::map<std::string, std::int64_t> out;
  for (const std::string& line : r.OutLines()) {
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    // EXPECT_NE does not stop the function. Without this skip, npos + 1 would wrap to 0 and the
    // whole line would be parsed as a count.
    if (tab == std::string::npos) continue;
    // A tab inside a value has to be printed escaped, so a second raw tab means the line cannot be
    // split reliably.
    EXPECT_EQ(line.find('\t', tab + 1), std::string::npos) << line;
    out[line.substr(0, tab)] += std::stoll(line.substr(tab + 1));
    if (order) order->push_back(line.substr(0, tab));
  }
  return out;
}

// Writes the test's own counts with the default stream format, six significant digits. That suits
// the small values used here: -3 gives "-3", while 1234567 would give "1.23457e+06".
std::map<std::string, std::int64_t> AsTexts(const std::map<double, std::int64_t>& counts) {
  std::map<std::string, std::int64_t> out;
  for (const auto& [v, n] : counts) {
    std::ostringstream s;
    s << v;
    out[s.str()] = n;
  }
  return out;
}

// The rasters of the suite share one folder.
using ValuesCommandTest = WithSuiteFolder<>;

TEST_F(ValuesCommandTest, PrintsEachValueOfAnIntegerRasterWithItsTrueCount) {
  RasterRecipe recipe;
  recipe.type = GDT_Int16;
  recipe.columns = 31;
  recipe.rows = 17;
  recipe.noData = -1;
  // Two ways lead to the NoData value -1. At c = 4, r = 1 the product 4 leaves 4 modulo 9, so the
  // cell is -1. At c = 2, r = 0 the second formula gives 2 - 3 = -1 as well. The other cells lie
  // between -3 and 9.
  recipe.cell = [](int c, int r) { return (c * r) % 9 == 4 ? -1 : (c + 2 * r) % 13 - 3; };
  TestRaster t = WriteRaster(PathOf("int16.tif"), recipe);
  StoreStatistics(t.path);
  CommandResult r = RunKalmeno({"values", t.path});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  // The map sorts by text, where "10" comes before "9", so the printed order is collected
  // separately and compared as numbers.
  std::vector<std::string> order;
  EXPECT_EQ(ParseLines(r, &order), AsTexts(t.counts));
  // Ascending values, as the bins run.
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(std::stod(order[i - 1]), std::stod(order[i]));
  EXPECT_EQ(r.err, "");
}

TEST_F(ValuesCommandTest, AFieldOfTheAttributeTableGivesItsValues) {
  TestRaster t = WriteRaster(PathOf("rat.tif"), RasterRecipe{});
  ChangeRaster(t.path, true, [](GDALRasterBandH band) {
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
    GDALRATCreateColumn(rat, "Cover", GFT_String, GFU_Name);
    GDALRATCreateColumn(rat, "COUNT", GFT_Integer, GFU_PixelCount);
    // The tab in the first name would break the two-column output, so it is expected as a
    // backslash and a "t".
    const char* names[] = {"wet\tmeadow", "oak"};
    for (int i = 0; i < 2; ++i) {
      GDALRATSetValueAsInt(rat, i, 0, i + 1);
      GDALRATSetValueAsString(rat, i, 1, names[i]);
      // The counts 10 and 11 are set by hand, so finding them in the output shows that they come
      // from the table and not from counting cells.
      GDALRATSetValueAsInt(rat, i, 2, 10 + i);
    }
    // GDAL gives the band its own copy of the table, so the one made here must still be destroyed.
    GDALSetDefaultRAT(band, rat);
    GDALDestroyRasterAttributeTable(rat);
  });
  CommandResult byValue = RunKalmeno({"values", t.path});
  ASSERT_EQ(byValue.exitCode, 0) << Describe(byValue);
  EXPECT_EQ(byValue.out, "1\t10\n2\t11\n");
  // The column is called "Cover"; the lower-case name must find it too.
  CommandResult byName = RunKalmeno({"values", t.path, "--field", "cover"});
  ASSERT_EQ(byName.exitCode, 0) << Describe(byName);
  EXPECT_EQ(byName.out, "wet\\tmeadow\t10\noak\t11\n");
}

// What failed on one line, then the reason behind it on lines of their own.
TEST_F(ValuesCommandTest, RastersItCannotCountAreOneLineOnStandardError) {
  TestRaster noStats = WriteRaster(PathOf("nostats.tif"), RasterRecipe{});
  struct Case {
    std::vector<std::string> args;
    std::string says;
    int exitCode;  // 2: the raster refused; 1: usage, or no library module
  };
  const Case cases[] = {
      {{"values", noStats.path, "--band", "2"}, "no band 2", 2},
      {{"values", PathOf("missing.tif")}, "not a raster dataset", 2},
      {{"values"}, "RASTER", 1},
      {{"values", noStats.path, "--module", PathOf("nowhere.so")}, "library module not found", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    CommandResult r = RunKalmeno(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    EXPECT_EQ(r.out, "");
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(first.find(c.says), std::string::npos) << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("kalmeno: ", 0), 0u) << r.err;
  }
}

TEST_F(ValuesCommandTest, ASampledCountSaysSo) {
  RasterRecipe recipe;
  recipe.columns = 8100;
  recipe.rows = 2;
  recipe.cell = [](int c, int) { return c % 3; };
  TestRaster t = WriteRaster(PathOf("wide.tif"), recipe);
  StoreStatistics(t.path);
  CommandResult r = RunKalmeno({"values", t.path});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  std::int64_t total = 0;
  for (const auto& [v, n] : ParseLines(r)) total += n;
  // The 8100 columns exceed the limit of 4000 and are cut to it, while the 2 rows stay whole: 4000
  // * 2 = 8000 cells counted out of 16200.
  EXPECT_EQ(total, 4000 * 2);
  EXPECT_NE(r.err.find("sample of at most 4000 cells"), std::string::npos) << r.err;
}

TEST_F(ValuesCommandTest, ProgressShowsOnATerminalOnly) {
  RasterRecipe recipe;
  recipe.columns = 200;
  recipe.rows = 300;
  TestRaster t = WriteRaster(PathOf("progress.tif"), recipe);
  StoreStatistics(t.path);
  // A delay of 0 makes progress appear at once, however fast the count is. The values must still
  // parse, so progress may not mix into standard output.
  CommandResult terminal = RunKalmenoOnTerminal({"values", t.path}, {{"KALMENO_PROGRESS_AFTER_MS", "0"}});
  ASSERT_EQ(terminal.exitCode, 0) << Describe(terminal);
  EXPECT_NE(terminal.err.find("0...10...20"), std::string::npos) << terminal.err;
  EXPECT_NE(terminal.err.find("100 - done."), std::string::npos) << terminal.err;
  EXPECT_EQ(ParseLines(terminal), AsTexts(t.counts));
  // A quick count shows nothing, and a pipe never shows progress.
  CommandResult quick = RunKalmenoOnTerminal({"values", t.path}, {{"KALMENO_PROGRESS_AFTER_MS", "600000"}});
  EXPECT_EQ(quick.exitCode, 0);
  EXPECT_EQ(quick.err.find("counting"), std::string::npos) << quick.err;
  // The delay is 0 again, so it is the pipe, not a quick count, that keeps standard error empty.
  CommandResult piped = RunKalmeno({"values", t.path}, {{"KALMENO_PROGRESS_AFTER_MS", "0"}});
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

// -q/--quiet drops the notes and the progress; --progress shows progress
// on a pipe, --no-progress hides it on a terminal; before or after the
// command's name. The counts are the same in every case.
TEST_F(ValuesCommandTest, QuietAndProgressOptionsDecideWhatStandardErrorSays) {
  RasterRecipe recipe;
  recipe.columns = 200;
  recipe.rows = 300;
  TestRaster t = WriteRaster(PathOf("chatter.tif"), recipe);  // no statistics: a note says so
  const std::map<std::string, std::string> now = {{"KALMENO_PROGRESS_AFTER_MS", "0"}};
  const struct {
    std::vector<std::string> args;
    bool onTerminal;
    bool note, progress;
  } cases[] = {
      {{"values", t.path}, false, true, false},
      {{"values", t.path, "-q"}, false, false, false},
      {{"--quiet", "values", t.path}, false, false, false},
      {{"values", t.path, "--progress"}, false, true, true},
      {{"-q", "values", t.path, "--progress"}, false, false, true},
      {{"values", t.path}, true, true, true},
      {{"values", t.path, "--no-progress"}, true, true, false},
      {{"values", t.path, "--quiet"}, true, false, false},
  };
  // On one thread and on several: with several, the progress is told by
  // the calling thread as it finishes blocks, and at the end whoever read
  // the last ones.
  for (const char* threads : {"1", "8"})
    for (const auto& c : cases) {
      SCOPED_TRACE(CommandLine(c.args) + (c.onTerminal ? " on a terminal" : " on a pipe") + ", threads " + threads);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--threads", threads});
      const CommandResult r = c.onTerminal ? RunKalmenoOnTerminal(args, now) : RunKalmeno(args, now);
      ASSERT_EQ(r.exitCode, 0) << Describe(r);
      EXPECT_EQ(ParseLines(r), AsTexts(t.counts));
      EXPECT_EQ(r.err.find("carries no statistics") != std::string::npos, c.note) << r.err;
      EXPECT_EQ(r.err.find("counting cells: 0...10") != std::string::npos, c.progress) << r.err;
      if (c.progress) {
        EXPECT_NE(r.err.find("100"), std::string::npos) << "the count's end is told: " << r.err;
      }
    }
}

}  // namespace
}  // namespace ka::test
