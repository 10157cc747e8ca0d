// The host bands' exact counts (IRasterBandCellCounts), called directly:
// every dataset cell whatever the raster object's working size, whole
// numbers in ascending order with NoData set apart, bins of reals between
// the smallest and largest cell, statistics computed in memory without a
// file written; and the bins of reals the histogram computer lays out,
// centred on the labels the tool utility service gives them.
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/data/raster_internal.h"
#include "test_util_support.h"

namespace ka::test {
namespace {

// Writes small rasters whose cells follow a formula, opens them, and compares the counts, bins and
// statistics of a band with those worked out from the same formula. CountsOf leads from an opened
// raster to the counting interface of its first band, and Entries turns a value list into a map
// that can be compared whole. Thread number and window are settings of the counting object, so a
// count follows the settings made on it beforehand. Two parameterised fixtures repeat the
// comparison over file layouts and over widely spread values. The last test calls the bin layout
// function alone, without a raster.
class HostCellCountsTest : public WithSuiteFolder<LeakChecked<ModuleTest>> {
 protected:
  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; callers
  // assert on the returned pointer before they use it.
  static ComPtr<IRasterBandCellCounts> CountsOf(IRaster* raster) {
    ComPtr<IRasterBand> band;
    auto bands = QueryAs<IRasterBandCollection>(raster);
    EXPECT_TRUE(bands);
    if (bands) {
      EXPECT_EQ(bands->GetBand(0, band.Put()), S_OK);
    }
    return band.As<IRasterBandCellCounts>();
  }
};

TEST_F(HostCellCountsTest, WholeNumbersAreCountedInOrderWithNoDataApart) {
  RasterRecipe recipe;
  recipe.type = GDT_Int16;
  recipe.columns = 300;
  recipe.rows = 41;
  recipe.noData = -32768;
  // Cell (0, 0) is NoData because 0 % 13 is 0; cell (1, 2) holds 2 - 50 = -48. Real values stay
  // within -50 to 50, far from the NoData value, so the two groups cannot mix.
  recipe.cell = [](int c, int r) { return (c + r) % 13 == 0 ? -32768 : double((c * r) % 101 - 50); };
  TestRaster t = WriteRaster(PathOf("int16.tif"), recipe);
  auto raster = OpenRaster(t.path);
  // A working size of its own does not change what is counted.
  raster.As<IRasterProperties>()->put_RowCount(5);
  auto counts = CountsOf(raster.Get());
  ASSERT_TRUE(counts);
  ComPtr<IValueCountList> list;
  // Starts at a count that cannot occur, so an output left unwritten is noticed.
  std::int64_t noData = -1;
  ASSERT_EQ(counts->CountValues(list.Put(), &noData), S_OK);
  LONG n = 0;
  list->get_Count(&n);
  // The sizes must match before the loop, since the expected iterator moves in step with i and
  // would otherwise run past its end.
  ASSERT_EQ(static_cast<std::size_t>(n), t.counts.size());
  std::int64_t cells = 0;
  auto expected = t.counts.begin();
  for (LONG i = 0; i < n; ++i, ++expected) {
    Variant v;
    std::int64_t count = 0;
    ASSERT_EQ(list->GetEntry(i, &v, &count), S_OK);
    ASSERT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, expected->first);
    EXPECT_EQ(count, expected->second);
    cells += count;
  }
  // Values and NoData together account for all 12300 cells, although the raster object was given 5
  // rows.
  EXPECT_EQ(cells + noData, 300 * 41);
  EXPECT_GT(noData, 0);
  EXPECT_EQ(counts->CountValues(nullptr, &noData), E_POINTER);
}

TEST_F(HostCellCountsTest, RealsAreBinnedAndStatisticsComputedWithoutAFileWritten) {
  RasterRecipe recipe;
  recipe.type = GDT_Float64;
  recipe.columns = 20;
  recipe.rows = 10;
  recipe.noData = -1;
  // Cells 0 to 3 of the first row are NoData. The first real cell is number 4, 10 + 4 * 0.5 = 12,
  // and the last is number 199, 109.5. Halves are exact in binary, so the ends can be compared
  // without a tolerance.
  recipe.cell = [](int c, int r) { return r == 0 && c < 4 ? -1 : 10 + (r * 20 + c) * 0.5; };
  TestRaster t = WriteRaster(PathOf("reals.tif"), recipe);
  const auto before = std::filesystem::directory_iterator(std::filesystem::path(t.path).parent_path());
  std::size_t filesBefore = 0;
  // Counted after the raster is written but before it is opened, so a file added by opening,
  // binning or computing statistics shows up as a difference at the end.
  for (const auto& e : before) filesBefore += e.is_regular_file();
  auto raster = OpenRaster(t.path);
  auto counts = CountsOf(raster.Get());
  ASSERT_TRUE(counts);
  ComPtr<IValueCountList> list;
  std::int64_t noData = 0;
  // A list of distinct values is refused for a real-valued band; such cells are counted through
  // bins instead.
  EXPECT_EQ(counts->CountValues(list.Put(), &noData), E_INVALIDARG);

  ComPtr<IRasterHistogram> histogram;
  ASSERT_EQ(counts->CountBins(4, histogram.Put(), &noData), S_OK);
  EXPECT_EQ(noData, 4);
  double lower = 0, upper = 0;
  histogram->get_Range(&lower, &upper);
  EXPECT_EQ(lower, 12);  // the smallest cell that is not NoData
  EXPECT_EQ(upper, 10 + 199 * 0.5);
  Variant bins;
  ASSERT_EQ(histogram->get_Counts(&bins), S_OK);
  double* c = nullptr;
  SafeArrayAccessData(bins.parray, reinterpret_cast<void**>(&c));
  // 200 cells less 4 NoData leaves 196. The sum holds only if the largest cell, which lies exactly
  // on the upper bound, falls into the last bin and is not dropped.
  EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 196);
  SafeArrayUnaccessData(bins.parray);
  EXPECT_EQ(counts->CountBins(0, histogram.Put(), &noData), E_INVALIDARG);

  ComPtr<IRasterStatistics> stats;
  ASSERT_EQ(counts->ComputeStatistics(stats.Put()), S_OK);
  double min = 0, max = 0, mean = 0;
  stats->get_Minimum(&min);
  stats->get_Maximum(&max);
  stats->get_Mean(&mean);
  EXPECT_EQ(min, 12);
  EXPECT_EQ(max, 109.5);
  // The values are evenly spaced, so their mean is the middle of the two ends, 60.75. The
  // tolerance allows for rounding while summing.
  EXPECT_NEAR(mean, (12 + 109.5) / 2, 1e-9);
  // The band still carries none, and nothing was written beside the file.
  ComPtr<IRasterBand> band;
  raster.As<IRasterBandCollection>()->GetBand(0, band.Put());
  // Starts as true so that the answer false must have been written by the call.
  VARIANT_BOOL has = VARIANT_TRUE;
  band->get_HasStatistics(&has);
  EXPECT_EQ(has, VARIANT_FALSE);
  raster.Reset();
  std::size_t filesAfter = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(t.path).parent_path()))
    filesAfter += e.is_regular_file();
  EXPECT_EQ(filesAfter, filesBefore);
}

// Counts read block by block on several threads, each with a dataset
// handle of its own, and over a window of the cells: the same entries as
// the cells the recipe wrote, on any number of threads, for striped and
// tiled files whose last blocks reach past the raster's edge.
struct LayoutCase {
  // Serves as both the file name and the suffix of the test name, so it must be unique among the
  // cases and hold just letters, digits and underscores.
  const char* name;
  GDALDataType type;
  // Creation options handed to GDAL when the file is written; they set the block shape that the
  // counting threads have to share out.
  std::vector<std::string> options;
};

class HostCellCountThreadsTest : public HostCellCountsTest, public ::testing::WithParamInterface<LayoutCase> {};

// Checks strict ascending order while filling the map. The map would sort the entries and merge
// duplicates by itself, so a wrong order or a repeated value has to be caught here, before it is
// stored.
std::map<std::int64_t, std::int64_t> Entries(IRasterBandCellCounts* counts, std::int64_t* noData) {
  std::map<std::int64_t, std::int64_t> out;
  ComPtr<IValueCountList> list;
  EXPECT_EQ(counts->CountValues(list.Put(), noData), S_OK);
  // The failure is already recorded; returning an empty map avoids calling through a null list.
  if (!list) return out;
  LONG n = 0;
  list->get_Count(&n);
  std::int64_t previous = std::numeric_limits<std::int64_t>::min();
  for (LONG i = 0; i < n; ++i) {
    Variant v;
    std::int64_t count = 0;
    EXPECT_EQ(list->GetEntry(i, &v, &count), S_OK);
    // Values arrive as 32-bit integers or as doubles. The cast back is exact for the doubles used
    // here, such as 6e18, which has few enough significant bits.
    const std::int64_t value = v.vt == VT_I4 ? v.lVal : static_cast<std::int64_t>(v.dblVal);
    EXPECT_GT(value, previous) << "entries ascend";
    previous = value;
    out[value] = count;
  }
  return out;
}

TEST_P(HostCellCountThreadsTest, EveryThreadCountGivesTheCountsOfTheCells) {
  const LayoutCase& c = GetParam();
  RasterRecipe recipe;
  recipe.type = c.type;
  recipe.columns = 203;
  recipe.rows = 77;
  recipe.noData = 7;
  recipe.options = c.options;
  const bool wide = c.type == GDT_UInt32 || c.type == GDT_Int32;
  // Column 1 of row 0 gives 7, which is the NoData value, in the narrow types, and results up to
  // 60 fit a byte. In the wide types the same cell gives 100003, and no result equals 7, so those
  // layouts expect no NoData at all.
  CellRule rule = [wide](int col, int row) {
    const int v = (col * 7 + row * 13) % 61;
    return wide ? double(v) * 100003 + (row % 3) : double(v);
  };
  recipe.cell = rule;
  TestRaster t = WriteRaster(PathOf(std::string(c.name) + ".tif"), recipe);
  auto raster = OpenRaster(t.path);
  auto counts = CountsOf(raster.Get());
  ASSERT_TRUE(counts);
  // Asked of the counting object itself, so what is set here governs the later calls on counts.
  auto settings = counts.As<IRasterBandCountSettings>();
  ASSERT_TRUE(settings);
  LONG threads = -1;
  ASSERT_EQ(settings->get_Threads(&threads), S_OK);
  EXPECT_EQ(threads, 0) << "every processor unless told";

  std::map<std::int64_t, std::int64_t> expected;
  std::int64_t expectedNoData = 0;
  for (const auto& [value, count] : t.counts) expected[static_cast<std::int64_t>(value)] = count;
  // NoData cells are counted from the rule because t.counts holds the real values alone.
  for (int row = 0; row < recipe.rows; ++row)
    for (int col = 0; col < recipe.columns; ++col) expectedNoData += rule(col, row) == 7;

  // One object is reused for all passes, so a result that depended on an earlier pass would show.
  // The closing 0 returns to the default, every processor.
  for (LONG n : {1, 2, 4, 8, 0}) {
    ASSERT_EQ(settings->put_Threads(n), S_OK);
    std::int64_t noData = -1;
    EXPECT_EQ(Entries(counts.Get(), &noData), expected) << n << " threads";
    EXPECT_EQ(noData, expectedNoData) << n << " threads";
  }

  // A window: the cells inside it alone, on one thread or several.
  const int x = 19, y = 5, w = 150, h = 60;
  std::map<std::int64_t, std::int64_t> inside;
  std::int64_t insideNoData = 0;
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) {
      const double v = rule(col, row);
      if (v == 7)
        ++insideNoData;
      else
        ++inside[static_cast<std::int64_t>(v)];
    }
  // Covers columns 19 to 168 and rows 5 to 64, which cuts through blocks: with tiles 16 wide it
  // begins 3 columns into the second tile. Blocks on the border must be counted in part.
  ASSERT_EQ(settings->SetWindow(x, y, w, h), S_OK);
  for (LONG n : {1, 3}) {
    ASSERT_EQ(settings->put_Threads(n), S_OK);
    std::int64_t noData = -1;
    EXPECT_EQ(Entries(counts.Get(), &noData), inside) << n << " threads";
    EXPECT_EQ(noData, insideNoData);
  }
  // Bins of the window: the same on one thread and on four.
  std::vector<double> firstBins;
  for (LONG n : {1, 4}) {
    ASSERT_EQ(settings->put_Threads(n), S_OK);
    ComPtr<IRasterHistogram> histogram;
    std::int64_t noData = -1;
    ASSERT_EQ(counts->CountBins(16, histogram.Put(), &noData), S_OK);
    EXPECT_EQ(noData, insideNoData);
    Variant bins;
    ASSERT_EQ(histogram->get_Counts(&bins), S_OK);
    double* b = nullptr;
    SafeArrayAccessData(bins.parray, reinterpret_cast<void**>(&b));
    // Copied while the array is locked, because the pointer may not be used after
    // SafeArrayUnaccessData.
    std::vector<double> these(b, b + 16);
    SafeArrayUnaccessData(bins.parray);
    double total = 0;
    for (double v : these) total += v;
    // The window has 150 * 60 = 9000 cells, and those that are not NoData must each land in one
    // bin.
    EXPECT_EQ(total, static_cast<double>(w) * h - insideNoData);
    if (firstBins.empty())
      firstBins = these;
    else
      EXPECT_EQ(these, firstBins);
  }
  // The whole raster again.
  ASSERT_EQ(settings->SetWindow(0, 0, 0, 0), S_OK);
  std::int64_t noData = -1;
  EXPECT_EQ(Entries(counts.Get(), &noData), expected);
}

// 203 by 77 cells divide evenly into none of these blocks. Tiles of 16 by 32 need 13 columns and 3
// rows of tiles, reaching to 208 by 96, and strips of 3 rows end with a strip of 2.
INSTANTIATE_TEST_SUITE_P(
    Layouts, HostCellCountThreadsTest,
    ::testing::Values(LayoutCase{"striped_int16", GDT_Int16, {"BLOCKYSIZE=3"}},
                      LayoutCase{
                          "tiled_byte", GDT_Byte, {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=32", "COMPRESS=DEFLATE"}},
                      LayoutCase{"tiled_uint16", GDT_UInt16, {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=16"}},
                      LayoutCase{"tiled_int32", GDT_Int32, {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=32"}},
                      LayoutCase{"striped_uint32", GDT_UInt32, {"BLOCKYSIZE=10"}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

// Wide whole numbers whose window grows row by row on both sides, and
// 64-bit values further apart than an int64 difference holds: every
// value with its count.
struct SpreadCase {
  const char* name;
  GDALDataType type;
  int columns;
  int rows;
  CellRule cell;
};

class HostCellCountSpreadTest : public HostCellCountsTest, public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(HostCellCountSpreadTest, EveryValueIsCountedHoweverFarApart) {
  const SpreadCase& c = GetParam();
  RasterRecipe recipe;
  recipe.type = c.type;
  recipe.columns = c.columns;
  recipe.rows = c.rows;
  // One row per block, so the range of values seen grows with each block read and not all at once.
  recipe.options = {"BLOCKYSIZE=1"};
  recipe.cell = c.cell;
  TestRaster t = WriteRaster(PathOf(std::string(c.name) + ".tif"), recipe);
  std::map<std::int64_t, std::int64_t> expected;
  for (int row = 0; row < c.rows; ++row)
    for (int col = 0; col < c.columns; ++col) ++expected[static_cast<std::int64_t>(c.cell(col, row))];
  auto raster = OpenRaster(t.path);
  auto counts = CountsOf(raster.Get());
  ASSERT_TRUE(counts);
  auto settings = counts.As<IRasterBandCountSettings>();
  ASSERT_TRUE(settings);
  for (LONG n : {1, 3}) {
    ASSERT_EQ(settings->put_Threads(n), S_OK);
    std::int64_t noData = -1;
    EXPECT_EQ(Entries(counts.Get(), &noData), expected) << n << " threads";
    // The recipe sets no NoData value, so no cell may be set apart.
    EXPECT_EQ(noData, 0);
  }
}

// In creeping_int32 row 1 holds 1000 to 1199, row 2 holds -2000 to -1801 and row 3 starts at 3000,
// so the range widens on alternate sides and all 12000 values differ. In far_apart_int64 the ends
// are 1.2e19 apart, more than the 9.2e18 an int64 can hold; -6e18 occurs 7 times, 0 occurs 8 times
// and 6e18 occurs 5 times.
INSTANTIATE_TEST_SUITE_P(
    Spreads, HostCellCountSpreadTest,
    ::testing::Values(SpreadCase{"creeping_int32", GDT_Int32, 200, 60,
                                 [](int col, int row) { return double((row % 2 ? row : -row) * 1000 + col); }},
                      SpreadCase{"far_apart_int64", GDT_Int64, 5, 4,
                                 [](int col, int row) { return (col + row) % 3 == 0 ? -6e18
                                                               : col % 2            ? 6e18
                                                                                    : 0.0; }}),
    [](const ::testing::TestParamInfo<SpreadCase>& p) { return std::string(p.param.name); });

TEST_F(HostCellCountsTest, WindowsOutsideTheRasterAndNegativeThreadsAreRefused) {
  RasterRecipe recipe;
  recipe.columns = 30;
  recipe.rows = 20;
  TestRaster t = WriteRaster(PathOf("settings.tif"), recipe);
  auto raster = OpenRaster(t.path);
  auto settings = CountsOf(raster.Get()).As<IRasterBandCountSettings>();
  ASSERT_TRUE(settings);
  struct Bad {
    LONG column, row, width, height;
  };
  // On 30 by 20 cells, column 26 plus width 5 reaches 31 and row 16 plus height 5 reaches 21, each
  // one too far. A single zero side is refused, and so is a zero size at column 1, since the reset
  // needs all four zeros.
  for (const Bad& b : {Bad{-1, 0, 5, 5}, Bad{0, -1, 5, 5}, Bad{0, 0, 0, 5}, Bad{0, 0, 5, 0}, Bad{26, 0, 5, 5},
                       Bad{0, 16, 5, 5}, Bad{0, 0, 31, 1}, Bad{0, 0, 1, 21}, Bad{1, 0, 0, 0}})
    EXPECT_EQ(settings->SetWindow(b.column, b.row, b.width, b.height), E_INVALIDARG)
        << b.column << " " << b.row << " " << b.width << " " << b.height;
  // 25 + 5 = 30 and 15 + 5 = 20 touch the edges exactly and are accepted.
  EXPECT_EQ(settings->SetWindow(25, 15, 5, 5), S_OK);
  EXPECT_EQ(settings->put_Threads(-1), E_INVALIDARG);
  EXPECT_EQ(settings->get_Threads(nullptr), E_POINTER);
  // One cell of the corner, counted alone.
  auto counts = CountsOf(raster.Get());
  // The window is set through the same pointer that does the counting below.
  ASSERT_EQ(counts.As<IRasterBandCountSettings>()->SetWindow(29, 19, 1, 1), S_OK);
  std::int64_t noData = -1;
  const auto entries = Entries(counts.Get(), &noData);
  ASSERT_EQ(entries.size(), 1u);
  // The recipe names no cell rule, so this rests on its default fill, (column + row) % 5: here 48
  // % 5 = 3.
  EXPECT_EQ(entries.begin()->first, (29 + 19) % 5);
  EXPECT_EQ(entries.begin()->second, 1);
}

// Bins of reals are centred on min, min + w, ..., max: the label
// min + i (max - min) / (n - 1) of bin i is its middle.
TEST_F(HostCellCountsTest, BinsOfRealsAreCentredOnTheirLabels) {
  const host::raster::BinPlan plan = host::raster::PlanBins(400, 900, false, 256);
  ASSERT_EQ(plan.count, 256);
  // The plan reaches half a bin beyond each end: the step is 500 / 255, about 1.961, so lower is
  // about 399.02 and upper about 900.98. Bin 0 is then centred on 400 and bin 255 on 900.
  const double width = (plan.upper - plan.lower) / plan.count;
  const double step = (900.0 - 400.0) / 255;
  EXPECT_NEAR(width, step, 1e-12);
  for (int i = 0; i < 256; ++i) {
    const double label = 400 + i * step;
    EXPECT_NEAR(plan.lower + (i + 0.5) * width, label, 1e-9) << i;
  }
  // Equal ends leave nothing to divide, so a single bin comes back although 256 were asked for.
  const host::raster::BinPlan one = host::raster::PlanBins(5, 5, false, 256);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.lower, 5);
}

}  // namespace
}  // namespace ka::test
