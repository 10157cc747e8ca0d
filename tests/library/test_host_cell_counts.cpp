// The host bands' exact counts (IRasterBandCellCounts), called directly:
// every dataset cell whatever the raster object's working size, whole
// numbers in ascending order with NoData set apart, bins of reals between
// the smallest and largest cell, statistics computed in memory without a
// file written; and the bins of reals the histogram computer lays out,
// centred on the labels the tool utility service gives them.
#include <cmath>
#include <filesystem>

#include "host/data/raster_internal.h"
#include "test_util_support.h"

namespace ka::test {
namespace {

class HostCellCountsTest : public WithSuiteFolder<LeakChecked<ModuleTest>> {
 protected:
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
  recipe.cell = [](int c, int r) { return (c + r) % 13 == 0 ? -32768 : double((c * r) % 101 - 50); };
  TestRaster t = WriteRaster(PathOf("int16.tif"), recipe);
  auto raster = OpenRaster(t.path);
  // A working size of its own does not change what is counted.
  raster.As<IRasterProperties>()->put_RowCount(5);
  auto counts = CountsOf(raster.Get());
  ASSERT_TRUE(counts);
  ComPtr<IValueCountList> list;
  std::int64_t noData = -1;
  ASSERT_EQ(counts->CountValues(list.Put(), &noData), S_OK);
  LONG n = 0;
  list->get_Count(&n);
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
  recipe.cell = [](int c, int r) { return r == 0 && c < 4 ? -1 : 10 + (r * 20 + c) * 0.5; };
  TestRaster t = WriteRaster(PathOf("reals.tif"), recipe);
  const auto before = std::filesystem::directory_iterator(std::filesystem::path(t.path).parent_path());
  std::size_t filesBefore = 0;
  for (const auto& e : before) filesBefore += e.is_regular_file();
  auto raster = OpenRaster(t.path);
  auto counts = CountsOf(raster.Get());
  ASSERT_TRUE(counts);
  ComPtr<IValueCountList> list;
  std::int64_t noData = 0;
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
  EXPECT_NEAR(mean, (12 + 109.5) / 2, 1e-9);
  // The band still carries none, and nothing was written beside the file.
  ComPtr<IRasterBand> band;
  raster.As<IRasterBandCollection>()->GetBand(0, band.Put());
  VARIANT_BOOL has = VARIANT_TRUE;
  band->get_HasStatistics(&has);
  EXPECT_EQ(has, VARIANT_FALSE);
  raster.Reset();
  std::size_t filesAfter = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(t.path).parent_path()))
    filesAfter += e.is_regular_file();
  EXPECT_EQ(filesAfter, filesBefore);
}

// Bins of reals are centred on min, min + w, ..., max: the label
// min + i (max - min) / (n - 1) of bin i is its middle.
TEST_F(HostCellCountsTest, BinsOfRealsAreCentredOnTheirLabels) {
  const host::raster::BinPlan plan = host::raster::PlanBins(400, 900, false, 256);
  ASSERT_EQ(plan.count, 256);
  const double width = (plan.upper - plan.lower) / plan.count;
  const double step = (900.0 - 400.0) / 255;
  EXPECT_NEAR(width, step, 1e-12);
  for (int i = 0; i < 256; ++i) {
    const double label = 400 + i * step;
    EXPECT_NEAR(plan.lower + (i + 0.5) * width, label, 1e-9) << i;
  }
  const host::raster::BinPlan one = host::raster::PlanBins(5, 5, false, 256);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.lower, 5);
}

}  // namespace
}  // namespace ka::test
