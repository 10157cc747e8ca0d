// ValueCountList and SamplingPlan through the loaded library, on rasters
// the tests write with GDAL: the order of the sources (1-bit pixels,
// attribute table, stored list, statistics, stored or computed histogram,
// the caller's histogram source), sampling of large rasters, and counts
// checked against the cells written.
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

#include "test_util_support.h"

namespace ka::test {
namespace {

// A cell rule with a spread of whole values 0..20 and some NoData (255).
double Mixed(int c, int r) {
  if ((c * 7 + r * 3) % 11 == 0) return 255;
  return (c * c + 3 * r) % 21;
}

class ValueCountsTest : public WithSuiteFolder<UtilTest> {
 protected:
  struct Answer {
    HRESULT status = E_UNEXPECTED;
    bool resampled = false;
    bool table = false;
    std::vector<Entry> entries;
  };

  Answer Counts(IUnknown* raster, const char* field = "Value", IUnknown* source = nullptr) {
    Answer a;
    VARIANT_BOOL resampled = VARIANT_TRUE;
    ComPtr<IUnknown> table;
    ComPtr<IValueCountList> list;
    a.status = ps_->ValueCountList(raster, source, Bstr::FromUtf8(field).Get(), &resampled, table.Put(), list.Put());
    a.resampled = resampled != VARIANT_FALSE;
    a.table = table != nullptr;
    if (SUCCEEDED(a.status)) {
      a.entries = EntriesOf(list.Get());
    } else {
      EXPECT_FALSE(list) << "a failure hands back no list";
    }
    return a;
  }
  Answer CountsOfFile(const std::string& path, const char* field = "Value") {
    auto raster = OpenRaster(path);
    if (!raster) return {};
    return Counts(raster.Get(), field);
  }
};

TEST_F(ValueCountsTest, AOneBitRasterGivesZeroAndOneOnce) {
  RasterRecipe recipe;
  recipe.options = {"NBITS=1"};
  recipe.cell = [](int c, int r) { return (c + r) % 2; };
  TestRaster t = WriteRaster(PathOf("bits.tif"), recipe);
  StoreStatistics(t.path);  // statistics do not matter: the pixel type comes first
  Answer a = CountsOfFile(t.path);
  ASSERT_EQ(a.status, S_OK);
  EXPECT_FALSE(a.table);
  EXPECT_FALSE(a.resampled);
  ASSERT_EQ(a.entries.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a.entries[static_cast<std::size_t>(i)].type, VT_I4);
    EXPECT_EQ(a.entries[static_cast<std::size_t>(i)].number, i);
    EXPECT_EQ(a.entries[static_cast<std::size_t>(i)].count, 1);
  }
}

// A raster whose attribute table lists values, counts and class names that
// differ from its cells, so that the answer shows where it came from.
TestRaster RasterWithTable(const std::string& path, bool withCount) {
  TestRaster t = WriteRaster(path, RasterRecipe{});
  ChangeRaster(path, true, [&](GDALRasterBandH band) {
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
    GDALRATCreateColumn(rat, "Class", GFT_String, GFU_Name);
    GDALRATCreateColumn(rat, "Area", GFT_Real, GFU_Generic);
    if (withCount) GDALRATCreateColumn(rat, "COUNT", GFT_Integer, GFU_PixelCount);
    const int values[] = {3, 8, 42};
    const char* names[] = {"oak", "red pine", "birch"};
    for (int i = 0; i < 3; ++i) {
      GDALRATSetValueAsInt(rat, i, 0, values[i]);
      GDALRATSetValueAsString(rat, i, 1, names[i]);
      GDALRATSetValueAsDouble(rat, i, 2, values[i] + 0.25);
      if (withCount) GDALRATSetValueAsInt(rat, i, 3, 100 * (i + 1));
    }
    EXPECT_EQ(GDALSetDefaultRAT(band, rat), CE_None);
    GDALDestroyRasterAttributeTable(rat);
  });
  return t;
}

TEST_F(ValueCountsTest, AnAttributeTableWithTheFieldAndCountGivesItsRowsAndItself) {
  const std::string path = RasterWithTable(PathOf("table.tif"), true).path;
  struct Case {
    const char* field;
    VARTYPE type;
    std::vector<std::string> texts;
    std::vector<double> numbers;
  };
  const Case cases[] = {
      {"Value", VT_I4, {}, {3, 8, 42}},
      {"value", VT_I4, {}, {3, 8, 42}},
      {"CLASS", VT_BSTR, {"oak", "red pine", "birch"}, {}},
      {"Area", VT_R8, {}, {3.25, 8.25, 42.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Answer a = CountsOfFile(path, c.field);
    ASSERT_EQ(a.status, S_OK);
    EXPECT_TRUE(a.table);
    ASSERT_EQ(a.entries.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(a.entries[i].type, c.type);
      EXPECT_EQ(a.entries[i].count, std::int64_t(100 * (i + 1)));
      if (c.type == VT_BSTR) {
        EXPECT_EQ(a.entries[i].text, c.texts[i]);
      } else {
        EXPECT_EQ(a.entries[i].number, c.numbers[i]);
      }
    }
  }
}

TEST_F(ValueCountsTest, ATableWithoutTheFieldOrWithoutCountIsPassedOver) {
  const TestRaster noCountRaster = RasterWithTable(PathOf("nocount.tif"), false);
  const std::string noCount = noCountRaster.path;
  const std::string withCount = RasterWithTable(PathOf("withcount.tif"), true).path;
  // Without statistics the next sources end in the no-statistics status.
  EXPECT_EQ(CountsOfFile(noCount).status, KA_E_NO_STATISTICS);
  EXPECT_EQ(CountsOfFile(withCount, "Missing").status, KA_E_NO_STATISTICS);
  EXPECT_EQ(CountsOfFile(withCount, "").status, KA_E_NO_STATISTICS);
  // With statistics the cells are counted instead.
  StoreStatistics(noCount);
  Answer a = CountsOfFile(noCount);
  ASSERT_EQ(a.status, S_OK);
  EXPECT_FALSE(a.table);
  EXPECT_EQ(CountsOf(a.entries), noCountRaster.counts);
}

TEST_F(ValueCountsTest, ARasterWithoutStatisticsFailsWithTheNoStatisticsStatus) {
  TestRaster t = WriteRaster(PathOf("nostats.tif"), RasterRecipe{});
  Answer a = CountsOfFile(t.path);
  EXPECT_EQ(a.status, KA_E_NO_STATISTICS);
  EXPECT_FALSE(a.table);
  EXPECT_EQ(a.status, static_cast<HRESULT>(0x800410A2u));
}

TEST_F(ValueCountsTest, ComputedCountsOfWholeNumbersEqualTheCellsWritten) {
  struct Case {
    const char* name;
    GDALDataType type;
    int columns, rows;
  };
  const Case cases[] = {
      {"byte.tif", GDT_Byte, 37, 23},
      {"int16.tif", GDT_Int16, 50, 41},
      {"uint16.tif", GDT_UInt16, 64, 9},
      {"int32.tif", GDT_Int32, 13, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterRecipe recipe;
    recipe.type = c.type;
    recipe.columns = c.columns;
    recipe.rows = c.rows;
    recipe.noData = 255;
    recipe.cell = Mixed;
    TestRaster t = WriteRaster(PathOf(c.name), recipe);
    StoreStatistics(t.path);
    Answer a = CountsOfFile(t.path);
    ASSERT_EQ(a.status, S_OK);
    EXPECT_FALSE(a.resampled);
    EXPECT_FALSE(a.table);
    EXPECT_EQ(CountsOf(a.entries), t.counts);
    // Entries come from histogram bins: reals, ascending, none empty.
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
      EXPECT_EQ(a.entries[i].type, VT_R8);
      EXPECT_GT(a.entries[i].count, 0);
      if (i > 0) {
        EXPECT_LT(a.entries[i - 1].number, a.entries[i].number);
      }
    }
  }
}

TEST_F(ValueCountsTest, ComputedCountsOfRealsRunFromMinimumToExactlyMaximum) {
  RasterRecipe recipe;
  recipe.type = GDT_Float32;
  recipe.columns = 40;
  recipe.rows = 30;
  recipe.cell = [](int c, int r) { return 0.1 + (c * 31 + r * 17) % 97 * 0.37; };
  TestRaster t = WriteRaster(PathOf("reals.tif"), recipe);
  StoreStatistics(t.path);
  double min = 0, max = 0;
  ChangeRaster(t.path, false, [&](GDALRasterBandH band) {
    double mean, std;
    GDALGetRasterStatistics(band, FALSE, FALSE, &min, &max, &mean, &std);
  });
  Answer a = CountsOfFile(t.path);
  ASSERT_EQ(a.status, S_OK);
  ASSERT_GE(a.entries.size(), 2u);
  EXPECT_LE(a.entries.size(), 256u);
  EXPECT_EQ(a.entries.front().number, min);
  EXPECT_EQ(a.entries.back().number, max);
  std::int64_t total = 0;
  for (const Entry& e : a.entries) total += e.count;
  EXPECT_EQ(total, std::int64_t(recipe.columns) * recipe.rows);
}

TEST_F(ValueCountsTest, ARasterOverFourThousandCellsASideIsSampled) {
  RasterRecipe recipe;
  recipe.columns = 9000;
  recipe.rows = 3;
  recipe.cell = [](int c, int) { return c % 2 ? 7 : 9; };
  TestRaster t = WriteRaster(PathOf("wide.tif"), recipe);
  StoreStatistics(t.path);
  Answer a = CountsOfFile(t.path);
  ASSERT_EQ(a.status, S_OK);
  EXPECT_TRUE(a.resampled);
  // 9000 columns read as 4000: every cell of the sample counts once.
  std::int64_t total = 0;
  for (const Entry& e : a.entries) total += e.count;
  EXPECT_EQ(total, 4000 * 3);
  EXPECT_EQ(CountsOf(a.entries).size(), 2u);
}

TEST_F(ValueCountsTest, AStoredHistogramIsUsedBinByBin) {
  TestRaster t = WriteRaster(PathOf("stored.tif"), RasterRecipe{});
  StoreStatistics(t.path);  // 0 to 4
  // 256 bins over the statistics' range: bin 0 holds min, bin 255 max. The
  // counts differ from the cells, so the answer shows it used them.
  ChangeRaster(t.path, true, [](GDALRasterBandH band) {
    std::vector<GUIntBig> bins(256, 0);
    bins[0] = 11;
    bins[64] = 5;
    bins[200] = 2;
    bins[255] = 9;
    EXPECT_EQ(GDALSetDefaultHistogramEx(band, -4.0 / 510, 4 + 4.0 / 510, 256, bins.data()), CE_None);
  });
  Answer a = CountsOfFile(t.path);
  ASSERT_EQ(a.status, S_OK);
  EXPECT_FALSE(a.resampled);
  const double step = 4.0 / 255;
  ASSERT_EQ(a.entries.size(), 4u);
  const std::pair<double, std::int64_t> want[] = {{0, 11}, {64 * step, 5}, {200 * step, 2}, {4, 9}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(a.entries[i].number, want[i].first, 1e-9) << i;
    EXPECT_EQ(a.entries[i].count, want[i].second) << i;
  }
  EXPECT_EQ(a.entries.back().number, 4.0);  // exactly max
}

// Writes a stored list beside a finished raster (GDAL keeps it in the
// side file of a dataset opened read-only, so the raster itself stays as
// it is).
void StoreList(const std::string& path, const std::string& source) {
  ChangeRaster(path, false, [&](GDALRasterBandH band) {
    GDALSetMetadataItem(band, "COUNTS", "5:70;-2:3;2.5:1", "VALUE_COUNTS");
    GDALSetMetadataItem(band, "SOURCE", source.c_str(), "VALUE_COUNTS");
  });
}

TEST_F(ValueCountsTest, ACurrentStoredListIsTheAnswerAndAStaleOneIsRefilled) {
  TestRaster current = WriteRaster(PathOf("kept.tif"), RasterRecipe{});
  StoreList(current.path, FileSignature(current.path));
  Answer a = CountsOfFile(current.path);
  ASSERT_EQ(a.status, S_OK);  // no statistics needed
  ASSERT_EQ(a.entries.size(), 3u);
  EXPECT_EQ(a.entries[0].type, VT_I4);
  EXPECT_EQ(a.entries[0].number, 5);
  EXPECT_EQ(a.entries[0].count, 70);
  EXPECT_EQ(a.entries[1].number, -2);
  EXPECT_EQ(a.entries[2].type, VT_R8);
  EXPECT_EQ(a.entries[2].number, 2.5);

  TestRaster stale = WriteRaster(PathOf("stale.tif"), RasterRecipe{});
  StoreList(stale.path, "1:1");
  EXPECT_EQ(CountsOfFile(stale.path).status, KA_E_NO_STATISTICS);
  StoreStatistics(stale.path);
  Answer b = CountsOfFile(stale.path);
  ASSERT_EQ(b.status, S_OK);
  EXPECT_EQ(CountsOf(b.entries), stale.counts);  // the cells, nothing of the stale list
}

TEST_F(ValueCountsTest, AStoredListThatDoesNotReadFails) {
  TestRaster t = WriteRaster(PathOf("badlist.tif"), RasterRecipe{});
  StoreStatistics(t.path);
  ChangeRaster(t.path, false,
               [](GDALRasterBandH band) { GDALSetMetadataItem(band, "COUNTS", "1:4;seven:1", "VALUE_COUNTS"); });
  EXPECT_EQ(CountsOfFile(t.path).status, E_FAIL);
}

TEST_F(ValueCountsTest, TheCallersSourceGivesTheHistogramAtTheSampledCellSize) {
  RasterRecipe recipe;
  recipe.type = GDT_Float32;
  recipe.columns = 30;
  recipe.rows = 20;
  recipe.cell = [](int c, int r) { return c * 0.5 + r; };
  TestRaster t = WriteRaster(PathOf("source.tif"), recipe);
  StoreStatistics(t.path);
  auto raster = OpenRaster(t.path);
  ASSERT_TRUE(raster);
  auto source = Host<IRasterHistogramSource>(CLSID_RasterHistogramSource);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->OpenFrom(raster.Get()), S_OK);
  ASSERT_EQ(source->put_BinCount(4), S_OK);
  Answer viaSource = Counts(raster.Get(), "Value", source.Get());
  ASSERT_EQ(viaSource.status, S_OK);
  // Four bins from the source, against the 256 the computer would use.
  EXPECT_LE(viaSource.entries.size(), 4u);
  EXPECT_EQ(viaSource.entries.back().number, 14.5 + 19);
  std::int64_t total = 0;
  for (const Entry& e : viaSource.entries) total += e.count;
  EXPECT_EQ(total, 600);
  Answer computed = Counts(raster.Get());
  ASSERT_EQ(computed.status, S_OK);
  EXPECT_GT(computed.entries.size(), 4u);
  // Another kind of object as source is passed over.
  auto text = Host<IGPString>(CLSID_GPString);
  EXPECT_EQ(CountsOf(Counts(raster.Get(), "Value", text.Get()).entries), CountsOf(computed.entries));
}

TEST_F(ValueCountsTest, MissingArgumentsAndObjectsThatAreNoRasters) {
  TestRaster t = WriteRaster(PathOf("args.tif"), RasterRecipe{});
  auto raster = OpenRaster(t.path);
  ASSERT_TRUE(raster);
  VARIANT_BOOL resampled = VARIANT_FALSE;
  ComPtr<IUnknown> table;
  ComPtr<IValueCountList> list;
  BSTR field = nullptr;
  EXPECT_EQ(ps_->ValueCountList(raster.Get(), nullptr, field, &resampled, table.Put(), nullptr), E_POINTER);
  EXPECT_EQ(ps_->ValueCountList(raster.Get(), nullptr, field, &resampled, nullptr, list.Put()), E_POINTER);
  EXPECT_EQ(ps_->ValueCountList(nullptr, nullptr, field, &resampled, table.Put(), list.Put()), E_POINTER);
  auto text = Host<IGPString>(CLSID_GPString);
  EXPECT_EQ(ps_->ValueCountList(text.Get(), nullptr, field, &resampled, table.Put(), list.Put()), E_FAIL);
  EXPECT_FALSE(list);
  EXPECT_FALSE(table);
}

TEST_F(ValueCountsTest, AValueCountListThatCannotBeMadeIsTheHostsFailure) {
  TestRaster t = WriteRaster(PathOf("nolist.tif"), RasterRecipe{});
  StoreStatistics(t.path);
  auto raster = OpenRaster(t.path);
  ASSERT_TRUE(raster);
  SetCreationFailure(CLSID_ValueCountList, true);
  EXPECT_EQ(Counts(raster.Get()).status, E_FAIL);
  ClearCreationFailures();
  SetCreationFailure(CLSID_RasterHistogramComputer, true);
  EXPECT_EQ(Counts(raster.Get()).status, E_FAIL);
}

// ---- Sampled counts in the band's own type ------------------------------------------

// One pixel type, the extremes it holds and its NoData value, written beside
// the same cells in a band the host reads through GDAL's conversion to
// doubles (64-bit whole numbers, complex numbers).
struct TypeCase {
  const char* name;
  GDALDataType type, reference;
  double lowest, highest, noData;
  double base;  // the middle of the ordinary cells
  bool reals;
};

const TypeCase kTypeCases[] = {
    {"int16", GDT_Int16, GDT_Int64, -32768, 32767, -9999, 0, false},
    {"uint16", GDT_UInt16, GDT_Int64, 0, 65535, 9999, 1000, false},
    {"byte", GDT_Byte, GDT_Int64, 0, 255, 7, 128, false},
    {"int32", GDT_Int32, GDT_Int64, -2147483648.0, 2147483647.0, -9999, 0, false},
    {"uint32", GDT_UInt32, GDT_Int64, 0, 4294967295.0, 9999, 100000, false},
    {"float32", GDT_Float32, GDT_CFloat64, -FLT_MAX, FLT_MAX, -9999, 0, true},
    {"float64", GDT_Float64, GDT_CFloat64, -1e300, 1e300, -9999, 0, true},
};

// Ordinary cells around the middle (negative ones for the signed types),
// some NoData, the type's extremes, and NaN in bands of reals.
double TypeCell(const TypeCase& t, int c, int r) {
  if ((c * 7 + r * 13) % 101 == 0) return t.noData;
  if ((c + r) % 997 == 0) return t.lowest;
  if ((c * 3 + r) % 991 == 0) return t.highest;
  if (t.reals && (c + 5 * r) % 499 == 0) return std::nan("");
  const int spread = (c * 31 + r * 17) % 201 - 100;
  return t.base + (t.reals ? spread * 0.25 : spread);
}

// The source cell under the centre of each of `cells` sample cells along a
// side of `side` cells.
std::vector<int> Picks(int side, int cells) {
  std::vector<int> out;
  const double step = double(side) / cells;
  for (int i = 0; i < cells; ++i) out.push_back(static_cast<int>(std::floor((i + 0.5) * step)));
  return out;
}

TEST_F(ValueCountsTest, SampledCountsInTheBandsOwnTypeEqualThoseThroughDoubles) {
  // A wide tiled raster (columns sampled, blocks cut at the right and the
  // bottom) and a tall striped one (rows sampled, not by a whole factor).
  struct Shape {
    const char* name;
    int columns, rows;
    std::vector<std::string> options;
  };
  const Shape shapes[] = {{"wide", 10001, 24, {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=16"}}, {"tall", 5, 9001, {}}};
  for (const TypeCase& t : kTypeCases) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(t.name) + " " + shape.name);
      RasterRecipe recipe;
      recipe.columns = shape.columns;
      recipe.rows = shape.rows;
      recipe.options = shape.options;
      recipe.noData = t.noData;
      recipe.cell = [&t](int c, int r) { return TypeCell(t, c, r); };
      // Both bands carry the same statistics: the whole range of the type.
      auto written = [&](GDALDataType type, const char* suffix) {
        recipe.type = type;
        TestRaster raster = WriteRaster(PathOf(std::string(t.name) + "-" + shape.name + suffix + ".tif"), recipe);
        ChangeRaster(raster.path, false, [&](GDALRasterBandH band) {
          EXPECT_EQ(GDALSetRasterStatistics(band, t.lowest, t.highest, t.base, 1), CE_None);
        });
        return raster;
      };
      const TestRaster own = written(t.type, "");
      const TestRaster converted = written(t.reference, "-converted");
      const Answer a = CountsOfFile(own.path);
      const Answer b = CountsOfFile(converted.path);
      ASSERT_EQ(a.status, S_OK);
      ASSERT_EQ(b.status, S_OK);
      EXPECT_TRUE(a.resampled);
      ASSERT_EQ(a.entries.size(), b.entries.size());
      for (std::size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i].type, b.entries[i].type) << i;
        EXPECT_EQ(a.entries[i].number, b.entries[i].number) << i;
        EXPECT_EQ(a.entries[i].count, b.entries[i].count) << i;
      }
      // Whole numbers of up to 16 bits get a bin each: the entries are the
      // sampled cells themselves, counted here from the rule.
      if (t.reals || t.highest - t.lowest >= kRasterMaxBins) continue;
      std::map<double, std::int64_t> want;
      for (int r : Picks(shape.rows, std::min(shape.rows, 4000)))
        for (int c : Picks(shape.columns, std::min(shape.columns, 4000)))
          if (const double v = TypeCell(t, c, r); v != t.noData) ++want[v];
      EXPECT_EQ(CountsOf(a.entries), want);
      EXPECT_EQ(want.begin()->first, t.lowest);
      EXPECT_EQ(want.rbegin()->first, t.highest);
    }
  }
}

// ---- Sampling plan -----------------------------------------------------------------

struct PlanCase {
  LONG rows, columns;
  double extent[4];  // xmin, ymin, xmax, ymax
  LONG wantRows, wantColumns, columnFactor, rowFactor;
  double cellWidth, cellHeight;
  bool sampled;
};

// The raster object starts with cells of 10 by 10.
const PlanCase kPlans[] = {
    {3000, 9000, {0, 0, 90000, 30000}, 3000, 4000, 2, 1, 23.0, 10, true},
    {8000, 100, {0, 0, 1000, 80000}, 4000, 100, 1, 2, 10, 20.5, true},
    {4000, 4000, {0, 0, 40000, 40000}, 4000, 4000, 1, 1, 10, 10, false},
    {10, 10, {0, 0, 100, 100}, 10, 10, 1, 1, 10, 10, false},
    // Fewer than two factors' worth: the side is still cut to the limit,
    // and that is a sample too.
    {4001, 10, {0, 0, 100, 40010}, 4000, 10, 1, 1, 10, 40010 / 4000.0 + 0.5, true},
    {12345, 20000, {0, 0, 200000, 123450}, 4000, 4000, 5, 3, 200000 / 4000.0 + 0.5, 123450 / 4000.0 + 0.5, true},
};

TEST_F(ValueCountsTest, SamplingPlanKeepsEachSideWithinFourThousandCells) {
  TestRaster t = WriteRaster(PathOf("plan.tif"), RasterRecipe{});
  for (const PlanCase& c : kPlans) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    auto raster = OpenRaster(t.path);
    ASSERT_TRUE(raster);
    auto props = raster.As<IRasterProperties>();
    ASSERT_EQ(props->put_RowCount(c.rows), S_OK);
    ASSERT_EQ(props->put_ColumnCount(c.columns), S_OK);
    auto extent = Host<IEnvelope>(CLSID_Envelope);
    ASSERT_EQ(extent->PutCoords(c.extent[0], c.extent[1], c.extent[2], c.extent[3]), S_OK);
    LONG rows = 0, columns = 0, cf = 0, rf = 0;
    double w = 0, h = 0;
    VARIANT_BOOL sampled = VARIANT_FALSE;
    ASSERT_EQ(ps_->SamplingPlan(raster.Get(), extent.Get(), &rows, &columns, &cf, &rf, &w, &h, &sampled), S_OK);
    EXPECT_EQ(rows, c.wantRows);
    EXPECT_EQ(columns, c.wantColumns);
    EXPECT_EQ(cf, c.columnFactor);
    EXPECT_EQ(rf, c.rowFactor);
    EXPECT_DOUBLE_EQ(w, c.cellWidth);
    EXPECT_DOUBLE_EQ(h, c.cellHeight);
    EXPECT_EQ(sampled != VARIANT_FALSE, c.sampled);
  }
}

TEST_F(ValueCountsTest, SamplingPlanNeedsEveryArgumentAndARaster) {
  TestRaster t = WriteRaster(PathOf("planargs.tif"), RasterRecipe{});
  auto raster = OpenRaster(t.path);
  ASSERT_TRUE(raster);
  auto extent = Host<IEnvelope>(CLSID_Envelope);
  ASSERT_EQ(extent->PutCoords(0, 0, 1, 1), S_OK);
  LONG l = 0;
  double d = 0;
  VARIANT_BOOL b = VARIANT_FALSE;
  EXPECT_EQ(ps_->SamplingPlan(raster.Get(), extent.Get(), &l, &l, &l, &l, &d, &d, nullptr), E_POINTER);
  EXPECT_EQ(ps_->SamplingPlan(raster.Get(), extent.Get(), nullptr, &l, &l, &l, &d, &d, &b), E_POINTER);
  EXPECT_EQ(ps_->SamplingPlan(raster.Get(), nullptr, &l, &l, &l, &l, &d, &d, &b), E_POINTER);
  auto text = Host<IGPString>(CLSID_GPString);
  EXPECT_EQ(ps_->SamplingPlan(text.Get(), extent.Get(), &l, &l, &l, &l, &d, &d, &b), E_INVALIDARG);
}

}  // namespace
}  // namespace ka::test
