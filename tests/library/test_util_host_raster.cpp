// The host raster services GPKaUtil relies on, called directly: datasets
// and raster objects, bands and their NoData setting, statistics and their
// recalculation, histograms, attribute tables, the list objects and the
// coded-value domain, and the progress sink of long reads.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "framework/host_layers.h"
#include "host/data/raster_internal.h"
#include "host/raster_progress.h"
#include "test_util_support.h"

namespace ka::test {
namespace {

// Checks the host's raster objects by creating them directly or through the test helpers and
// comparing the HRESULTs and values they answer. Most tests write a small raster from a
// RasterRecipe, open it, reach band 0 through FirstBand and compare the answers with numbers
// worked out from the recipe's cell function. The default recipe puts the upper left corner at x
// 1000, y 2000 with cells of 10, and the envelopes built by hand rely on that. Tests share no
// state except the thread's progress sink, which the last test replaces and has to put back.
class HostRasterTest : public WithSuiteFolder<LeakChecked<ModuleTest>> {
 protected:
  // Asks the raster for its band collection and takes band 0 from it. The checks are EXPECTs
  // because ASSERT returns without a value and so cannot be used in a function that returns one;
  // without a collection the result is an empty pointer.
  static ComPtr<IRasterBand> FirstBand(IRaster* raster) {
    ComPtr<IRasterBand> band;
    auto bands = QueryAs<IRasterBandCollection>(raster);
    EXPECT_TRUE(bands);
    if (bands) {
      EXPECT_EQ(bands->GetBand(0, band.Put()), S_OK);
    }
    return band;
  }
};

TEST_F(HostRasterTest, ADatasetOpensOnceAndGivesRasterObjectsAtItsSize) {
  RasterRecipe recipe;
  recipe.columns = 12;
  recipe.rows = 7;
  TestRaster t = WriteRaster(PathOf("open.tif"), recipe);
  auto dataset = Host<IRasterDataset>(CLSID_RasterDataset);
  ASSERT_TRUE(dataset);
  ComPtr<IRaster> raster;
  // Until an Open succeeds there is nothing to make a raster from. The failed Open of a missing
  // file leaves the dataset unopened, which is why the Open after it can still succeed.
  EXPECT_EQ(dataset->CreateRaster(raster.Put()), E_UNEXPECTED);
  EXPECT_EQ(dataset->Open(Bstr::FromUtf8(PathOf("missing.tif")).Get()), E_FAIL);
  ASSERT_EQ(dataset->Open(Bstr::FromUtf8(t.path).Get()), S_OK);
  // A second Open is refused even for the same path, and the path read next shows that the first
  // opening still stands.
  EXPECT_EQ(dataset->Open(Bstr::FromUtf8(t.path).Get()), E_UNEXPECTED);
  Bstr path;
  EXPECT_EQ(dataset->get_Path(path.Out()), S_OK);
  EXPECT_EQ(path.Utf8(), t.path);

  ComPtr<IEnvelope> extent;
  ASSERT_EQ(dataset.As<IGeoDataset>()->get_Extent(extent.Put()), S_OK);
  double xmin = 0, ymax = 0, width = 0, height = 0;
  extent->get_XMin(&xmin);
  extent->get_YMax(&ymax);
  extent->get_Width(&width);
  extent->get_Height(&height);
  // The extent follows from the grid: 12 columns of 10 make a width of 120 and 7 rows of 10 a
  // height of 70, measured from the upper left corner.
  EXPECT_EQ(xmin, 1000);
  EXPECT_EQ(ymax, 2000);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 70);

  ASSERT_EQ(dataset->CreateRaster(raster.Put()), S_OK);
  auto props = raster.As<IRasterProperties>();
  auto cells = raster.As<IRasterCellSize>();
  ASSERT_TRUE(props && cells);
  LONG rows = 0, columns = 0;
  EXPECT_EQ(props->get_RowCount(&rows), S_OK);
  EXPECT_EQ(props->get_ColumnCount(&columns), S_OK);
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(columns, 12);
  // Zero, a negative number and one past kRasterMaxSide probe both ends of the allowed range.
  for (LONG bad : {0, -1, kRasterMaxSide + 1}) {
    EXPECT_EQ(props->put_RowCount(bad), E_INVALIDARG);
    EXPECT_EQ(props->put_ColumnCount(bad), E_INVALIDARG);
  }
  double w = 0, h = 0;
  EXPECT_EQ(cells->get_CellSize(&w, &h), S_OK);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(cells->put_CellSize(0, 1), E_INVALIDARG);
  // NaN compares false with everything, so a check for "zero or less" alone would let it through.
  EXPECT_EQ(cells->put_CellSize(std::nan(""), 1), E_INVALIDARG);

  ComPtr<IRasterDataset> back;
  EXPECT_EQ(raster->get_RasterDataset(back.Put()), S_OK);
  // The raster hands back the very dataset that made it, not another one opened on the same path.
  EXPECT_TRUE(SameObject(back.Get(), dataset.Get()));
  auto bands = raster.As<IRasterBandCollection>();
  LONG count = 0;
  EXPECT_EQ(bands->get_BandCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  ComPtr<IRasterBand> band;
  // Band indexes count from 0, so with one band 1 is already out of range.
  EXPECT_EQ(bands->GetBand(1, band.Put()), E_INVALIDARG);
  EXPECT_EQ(bands->GetBand(-1, band.Put()), E_INVALIDARG);
}

TEST_F(HostRasterTest, ADatasetOpensFromADataElementATextValueOrAnotherRaster) {
  TestRaster t = WriteRaster(PathOf("from.tif"), RasterRecipe{});
  auto utilities = Host<IGPUtilities>(CLSID_GPUtilities);
  ComPtr<IDataElement> element;
  ASSERT_EQ(utilities->MakeDataElement(Bstr::FromUtf8(t.path).Get(), element.Put()), S_OK);
  auto text = Host<IGPString>(CLSID_GPString);
  text->put_Value(Bstr::FromUtf8(t.path).Get());
  auto raster = OpenRaster(t.path);
  ASSERT_TRUE(raster);
  // All three sources lead to the same file, so each dataset must end up with its path. The casts
  // give the braced list a single element type, which the loop needs. Each source gets a fresh
  // dataset because one that is open refuses to be opened again.
  for (IUnknown* source : {static_cast<IUnknown*>(element.Get()), static_cast<IUnknown*>(text.Get()),
                           static_cast<IUnknown*>(raster.Get())}) {
    auto dataset = Host<IRasterDataset>(CLSID_RasterDataset);
    ASSERT_EQ(dataset->OpenFrom(source), S_OK);
    Bstr path;
    dataset->get_Path(path.Out());
    EXPECT_EQ(path.Utf8(), t.path);
  }
  auto dataset = Host<IRasterDataset>(CLSID_RasterDataset);
  // No source at all is E_POINTER, while an object of a kind that leads to no raster is
  // E_INVALIDARG.
  EXPECT_EQ(dataset->OpenFrom(nullptr), E_POINTER);
  auto envelope = Host<IEnvelope>(CLSID_Envelope);
  EXPECT_EQ(dataset->OpenFrom(envelope.Get()), E_INVALIDARG);
}

TEST_F(HostRasterTest, PixelTypesFollowTheBandAndSubByteSizes) {
  // One file per row: type and option go into the recipe, code and integer are what the opened
  // raster must report. The rows of 1, 2 and 4 bits and the signed byte row are all written as
  // GDT_Byte, so only the creation option sets them apart from plain u8.
  struct Case {
    const char* name;
    GDALDataType type;
    const char* option;
    LONG code;
    bool integer;
  };
  const Case cases[] = {
      {"b1.tif", GDT_Byte, "NBITS=1", RasterPixel1Bit, true},
      {"b2.tif", GDT_Byte, "NBITS=2", RasterPixel2Bit, true},
      {"b4.tif", GDT_Byte, "NBITS=4", RasterPixel4Bit, true},
      {"u8.tif", GDT_Byte, nullptr, RasterPixelUInt8, true},
      {"i8.tif", GDT_Byte, "PIXELTYPE=SIGNEDBYTE", RasterPixelInt8, true},
      {"u16.tif", GDT_UInt16, nullptr, RasterPixelUInt16, true},
      {"i16.tif", GDT_Int16, nullptr, RasterPixelInt16, true},
      {"u32.tif", GDT_UInt32, nullptr, RasterPixelUInt32, true},
      {"i32.tif", GDT_Int32, nullptr, RasterPixelInt32, true},
      {"f32.tif", GDT_Float32, nullptr, RasterPixelFloat32, false},
      {"f64.tif", GDT_Float64, nullptr, RasterPixelFloat64, false},
      {"c64.tif", GDT_CFloat32, nullptr, RasterPixelComplex, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterRecipe recipe;
    recipe.type = c.type;
    // The value 1 fits every type in the table, down to a single bit.
    recipe.cell = [](int, int) { return 1; };
    if (c.option) recipe.options = {c.option};
    auto raster = OpenRaster(WriteRaster(PathOf(c.name), recipe).path);
    ASSERT_TRUE(raster);
    // Starts at a value the getter has to overwrite, so one that returned S_OK without writing
    // would show in the comparison.
    LONG code = -99;
    VARIANT_BOOL integer = VARIANT_FALSE;
    EXPECT_EQ(raster.As<IRasterProperties>()->get_PixelType(&code), S_OK);
    EXPECT_EQ(raster.As<IRasterProperties>()->get_IsInteger(&integer), S_OK);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(integer != VARIANT_FALSE, c.integer);
    // The type is asked again from the band, which answers through its own interface and must
    // agree with the raster object.
    auto band = FirstBand(raster.Get());
    EXPECT_EQ(band->get_PixelType(&code), S_OK);
    EXPECT_EQ(code, c.code);
  }
}

// The setting is an override that lives with the raster object and hides the file's own value, 4,
// until an empty variant removes it. Opening the file a second time while the override 2 is in
// force shows that nothing was written.
TEST_F(HostRasterTest, ABandsNoDataSettingNeverReachesTheFile) {
  RasterRecipe recipe;
  recipe.noData = 4;
  TestRaster t = WriteRaster(PathOf("nodata.tif"), recipe);
  auto raster = OpenRaster(t.path);
  auto band = FirstBand(raster.Get());
  Variant v;
  EXPECT_EQ(band->get_NoDataValue(&v), S_OK);
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 4);
  Variant two = Variant::Long(2);
  EXPECT_EQ(band->put_NoDataValue(&two), S_OK);
  // Another band object of the same raster object sees the setting ...
  auto again = FirstBand(raster.Get());
  EXPECT_EQ(again->get_NoDataValue(v.Out()), S_OK);
  EXPECT_EQ(v.dblVal, 2);
  // ... a new raster object does not.
  EXPECT_EQ(FirstBand(OpenRaster(t.path).Get())->get_NoDataValue(v.Out()), S_OK);
  EXPECT_EQ(v.dblVal, 4);
  Variant empty;
  // Clearing the override falls back to the file's 4; it does not leave the band without a NoData
  // value.
  EXPECT_EQ(band->put_NoDataValue(&empty), S_OK);
  EXPECT_EQ(band->get_NoDataValue(v.Out()), S_OK);
  EXPECT_EQ(v.dblVal, 4);
  Variant text = Variant::Text(u"none");
  // A text is refused outright and is not treated like the empty variant that clears the setting.
  EXPECT_EQ(band->put_NoDataValue(&text), E_INVALIDARG);
}

// GetStatistics hands out only what is stored with the file, so it answers S_FALSE and no object
// until StoreStatistics has run. Recalculate then replaces the figures in the statistics object
// with those of a thinned grid, one cell for each block of 2 columns by 5 rows.
TEST_F(HostRasterTest, StatisticsAreReadNotComputedAndRecalculateOnAGridOfEveryNthCell) {
  RasterRecipe recipe;
  recipe.columns = 20;
  recipe.rows = 10;
  // Each value spells out its position: 717 is column 17 of row 7. The values run up to 919, more
  // than a byte holds, hence the 32-bit type.
  recipe.cell = [](int c, int r) { return c + 100 * r; };
  recipe.type = GDT_Int32;
  TestRaster t = WriteRaster(PathOf("stats.tif"), recipe);
  {
    // The block releases the band before StoreStatistics changes the file, which is then opened
    // anew.
    auto band = FirstBand(OpenRaster(t.path).Get());
    // Starts as true so that the expected false can only come from the call.
    VARIANT_BOOL has = VARIANT_TRUE;
    EXPECT_EQ(band->get_HasStatistics(&has), S_OK);
    EXPECT_FALSE(has);
    ComPtr<IRasterStatistics> none;
    EXPECT_EQ(band->GetStatistics(none.Put()), S_FALSE);
    EXPECT_FALSE(none);
  }
  StoreStatistics(t.path);
  auto band = FirstBand(OpenRaster(t.path).Get());
  ComPtr<IRasterStatistics> stats;
  ASSERT_EQ(band->GetStatistics(stats.Put()), S_OK);
  double min = 0, max = 0;
  stats->get_Minimum(&min);
  stats->get_Maximum(&max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 919);

  // The factor is a step across the grid, and a step of 0 would never move on.
  EXPECT_EQ(stats->put_SkipFactorX(0), E_INVALIDARG);
  ASSERT_EQ(stats->put_SkipFactorX(2), S_OK);
  ASSERT_EQ(stats->put_SkipFactorY(5), S_OK);
  // Every second column (the odd ones, under each pair's centre) of rows 2
  // and 7, leaving the largest of them, 719, out.
  Variant ignored = Variant::Double(719);
  // A single number is accepted as a list of one: the getter below returns it as an array of
  // doubles.
  ASSERT_EQ(stats->put_IgnoredValues(&ignored), S_OK);
  ASSERT_EQ(stats->Recalculate(), S_OK);
  double mean = 0;
  stats->get_Minimum(&min);
  stats->get_Maximum(&max);
  stats->get_Mean(&mean);
  // With 719 left out, the cells run from column 1 of row 2, which is 201, to column 17 of row 7,
  // which is 717.
  EXPECT_EQ(min, 201);
  EXPECT_EQ(max, 717);
  double sum = 0;
  int n = 0;
  // Works out the mean over the same cells independently: 10 cells of row 2 add up to 2100 and the
  // 9 kept cells of row 7 to 6381, so the mean is 8481 / 19, about 446.37.
  for (int r : {2, 7})
    for (int c = 1; c < 20; c += 2) {
      if (c + 100 * r == 719) continue;
      sum += c + 100 * r;
      ++n;
    }
  EXPECT_DOUBLE_EQ(mean, sum / n);
  Variant got;
  EXPECT_EQ(stats->get_IgnoredValues(&got), S_OK);
  EXPECT_EQ(got.vt, VT_ARRAY | VT_R8);
  Variant none;
  // An empty variant clears the list, and the getter then answers an empty variant, not an array
  // without elements.
  EXPECT_EQ(stats->put_IgnoredValues(&none), S_OK);
  EXPECT_EQ(stats->get_IgnoredValues(got.Out()), S_OK);
  EXPECT_EQ(got.vt, VT_EMPTY);
}

// The two objects work in a fixed order: the holder is given a range, the computer counts the
// raster into it, and only then is there a histogram to fetch. Asking too early gives S_FALSE from
// the holder, and computing into a holder without a range gives E_UNEXPECTED.
TEST_F(HostRasterTest, HolderAndComputerCountTheRasterObjectAtItsWorkingSize) {
  RasterRecipe recipe;
  recipe.columns = 8;
  recipe.rows = 8;
  // Every row is alike and a cell's value is its column number, so the counts tell exactly which
  // columns were read.
  recipe.cell = [](int c, int) { return c; };
  auto raster = OpenRaster(WriteRaster(PathOf("holder.tif"), recipe).path);
  auto holder = Host<IRasterHistogramHolder>(CLSID_RasterHistogramHolder);
  auto computer = Host<IRasterHistogramComputer>(CLSID_RasterHistogramComputer);
  ComPtr<IRasterHistogram> histogram;
  EXPECT_EQ(holder->GetHistogram(histogram.Put()), S_FALSE);
  EXPECT_EQ(computer->ComputeFromRaster(raster.Get(), holder.Get()), E_UNEXPECTED);
  EXPECT_EQ(holder->SetRange(3, 1), E_INVALIDARG);
  ASSERT_EQ(holder->SetRange(0, 7), S_OK);
  // Read at 4 columns, each cell takes the source cell under its centre:
  // columns 1, 3, 5 and 7.
  ASSERT_EQ(raster.As<IRasterProperties>()->put_ColumnCount(4), S_OK);
  ASSERT_EQ(computer->ComputeFromRaster(raster.Get(), holder.Get()), S_OK);
  ASSERT_EQ(holder->GetHistogram(histogram.Put()), S_OK);
  LONG bins = 0;
  histogram->get_BinCount(&bins);
  // The range 0 to 7 gets one bin for each whole number, 8 in all.
  EXPECT_EQ(bins, 8);
  Variant counts;
  ASSERT_EQ(histogram->get_Counts(&counts), S_OK);
  void* data = nullptr;
  // The pointer may be used only until the matching SafeArrayUnaccessData, so the counts are
  // copied into a vector in between.
  SafeArrayAccessData(counts.parray, &data);
  const double* c = static_cast<const double*>(data);
  // The row count stays at 8, so the columns read, 1, 3, 5 and 7, count 8 cells each. The values
  // 0, 2, 4 and 6 keep their bins but were never read.
  EXPECT_EQ(std::vector<double>(c, c + 8), (std::vector<double>{0, 8, 0, 8, 0, 8, 0, 8}));
  SafeArrayUnaccessData(counts.parray);
  LONG bin = 0;
  // Bins are one wide and centred on their whole number, so together they span -0.5 to 7.5. Both
  // outer edges belong to the histogram: -0.5 falls in bin 0 and 7.5 in bin 7. Beyond them, as at
  // 7.6, the answer is S_FALSE with bin -1, which is not an error code.
  EXPECT_EQ(histogram->GetBinOf(-0.5, &bin), S_OK);
  EXPECT_EQ(bin, 0);
  EXPECT_EQ(histogram->GetBinOf(7.5, &bin), S_OK);
  EXPECT_EQ(bin, 7);
  EXPECT_EQ(histogram->GetBinOf(7.6, &bin), S_FALSE);
  EXPECT_EQ(bin, -1);
  auto text = Host<IGPString>(CLSID_GPString);
  EXPECT_EQ(computer->ComputeFromRaster(text.Get(), holder.Get()), E_INVALIDARG);
}

TEST_F(HostRasterTest, ABandsHistogramCoversTheExtentItIsGiven) {
  RasterRecipe recipe;
  recipe.columns = 10;
  recipe.rows = 10;
  // Value 1 fills just the upper left 5 x 5 cells. A window that is off by a cell would bring in
  // 2s or change the count of 25.
  recipe.cell = [](int c, int r) { return c < 5 && r < 5 ? 1 : 2; };
  auto raster = OpenRaster(WriteRaster(PathOf("extent.tif"), recipe).path);
  auto band = FirstBand(raster.Get()).As<IRasterBandHistogram>();
  ASSERT_TRUE(band);
  // The upper left quarter: x 1000..1050, y 1950..2000.
  auto extent = Host<IEnvelope>(CLSID_Envelope);
  extent->PutCoords(1000, 1950, 1050, 2000);
  ComPtr<IRasterHistogram> h;
  ASSERT_EQ(band->ComputeHistogram(extent.Get(), 10, 10, RasterResampleNearest, 256, h.Put()), S_OK);
  Variant counts;
  h->get_Counts(&counts);
  double lower = 0, upper = 0;
  h->get_Range(&lower, &upper);
  // All the cells read hold 1, so the range is that value with half a bin on either side. One bin
  // covers it, although 256 were asked for.
  EXPECT_EQ(lower, 0.5);  // no statistics: the range of the cells read
  EXPECT_EQ(upper, 1.5);
  LONG n = 0;
  h->get_BinCount(&n);
  EXPECT_EQ(n, 1);
  double one = 0;
  std::int32_t i = 0;
  // The function takes an array of indexes, one per dimension; for a vector the address of a
  // single index will do.
  SafeArrayGetElement(counts.parray, &i, &one);
  EXPECT_EQ(one, 25);
  // The whole raster at twice the cell size, resampled by GDAL: 5 x 5 cells.
  extent->PutCoords(1000, 1900, 1100, 2000);
  // The methods may give different values where the 1s meet the 2s, so only the total is compared.
  // An extent of 100 x 100 at a cell size of 20 makes 5 x 5 = 25 cells, each counted once. The
  // number of bins is read from the array and not assumed.
  for (LONG method : {RasterResampleBilinear, RasterResampleAverage, RasterResampleMode}) {
    ASSERT_EQ(band->ComputeHistogram(extent.Get(), 20, 20, method, 256, h.Put()), S_OK) << method;
    Variant all;
    h->get_Counts(&all);
    void* data = nullptr;
    SafeArrayAccessData(all.parray, &data);
    const double* c = static_cast<const double*>(data);
    EXPECT_EQ(std::accumulate(c, c + all.parray->rgsabound[0].cElements, 0.0), 25) << method;
    SafeArrayUnaccessData(all.parray);
  }
  // A well-formed envelope that misses the raster is E_FAIL, while a zero cell size, an unknown
  // method or zero bins is E_INVALIDARG. The last three calls keep this same envelope, so they
  // also show that the arguments are judged before the extent is.
  extent->PutCoords(0, 0, 10, 10);
  EXPECT_EQ(band->ComputeHistogram(extent.Get(), 10, 10, RasterResampleNearest, 256, h.Put()), E_FAIL);
  EXPECT_EQ(band->ComputeHistogram(extent.Get(), 0, 10, RasterResampleNearest, 256, h.Put()), E_INVALIDARG);
  EXPECT_EQ(band->ComputeHistogram(extent.Get(), 10, 10, 99, 256, h.Put()), E_INVALIDARG);
  EXPECT_EQ(band->ComputeHistogram(extent.Get(), 10, 10, RasterResampleNearest, 0, h.Put()), E_INVALIDARG);
}

TEST_F(HostRasterTest, AttributeTablesGiveFieldsAndRowsThroughACursor) {
  TestRaster t = WriteRaster(PathOf("rat.tif"), RasterRecipe{});
  ChangeRaster(t.path, true, [](GDALRasterBandH band) {
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
    GDALRATCreateColumn(rat, "Share", GFT_Real, GFU_Generic);
    // Named like a count field but holding texts, which the fill attempts at the end of the test
    // depend on.
    GDALRATCreateColumn(rat, "Count", GFT_String, GFU_Generic);
    // The rows become 1, 0.0, "many" and 2, 0.5, "many". They are not declared beforehand: setting
    // a cell just past the last row makes GDAL add that row.
    for (int i = 0; i < 2; ++i) {
      GDALRATSetValueAsInt(rat, i, 0, i + 1);
      GDALRATSetValueAsDouble(rat, i, 1, 0.5 * i);
      GDALRATSetValueAsString(rat, i, 2, "many");
    }
    // The band takes its own copy of the table, so this one remains the caller's to destroy.
    GDALSetDefaultRAT(band, rat);
    GDALDestroyRasterAttributeTable(rat);
  });
  auto raster = OpenRaster(t.path);
  ComPtr<IRasterTable> table;
  ASSERT_EQ(FirstBand(raster.Get()).As<IRasterTableSource>()->GetAttributeTable(table.Put()), S_OK);
  LONG fields = 0, rows = 0, index = 0, type = 0;
  table->get_FieldCount(&fields);
  table->get_RowCount(&rows);
  EXPECT_EQ(fields, 3);
  EXPECT_EQ(rows, 2);
  // Field names match whatever their letter case. A name that is not there is an answer, S_FALSE
  // with index -1, and not an error.
  EXPECT_EQ(table->FindField(Bstr(u"share").Get(), &index), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(table->FindField(Bstr(u"nothing").Get(), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  const LONG types[] = {GPFieldTypeInteger, GPFieldTypeDouble, GPFieldTypeString};
  for (LONG f = 0; f < 3; ++f) {
    EXPECT_EQ(table->get_FieldType(f, &type), S_OK);
    EXPECT_EQ(type, types[f]);
  }
  EXPECT_EQ(table->get_FieldType(3, &type), E_INVALIDARG);

  ComPtr<IRasterCursor> cursor;
  ASSERT_EQ(table->OpenCursor(cursor.Put()), S_OK);
  Variant v;
  EXPECT_EQ(cursor->GetValue(0, &v), E_FAIL);  // before the first row
  ASSERT_EQ(cursor->NextRow(), S_OK);
  // Two steps reach row 1, which holds 1 + 1 = 2 and 0.5 * 1 = 0.5. The third step, further down,
  // runs past the end and gives S_FALSE.
  ASSERT_EQ(cursor->NextRow(), S_OK);
  EXPECT_EQ(cursor->GetValue(0, v.Out()), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 2);
  EXPECT_EQ(cursor->GetValue(1, v.Out()), S_OK);
  EXPECT_EQ(v.dblVal, 0.5);
  EXPECT_EQ(cursor->GetValue(7, v.Out()), E_INVALIDARG);
  EXPECT_EQ(cursor->NextRow(), S_FALSE);

  // A count field that holds texts cannot fill a list.
  auto filler = Host<IValueCountListFiller>(CLSID_ValueCountListFiller);
  auto list = Host<IValueCountList>(CLSID_ValueCountList);
  ASSERT_EQ(table->OpenCursor(cursor.Put()), S_OK);
  // The second argument picks the value field and the third the count field, so swapping them lets
  // the same table fill the list.
  EXPECT_EQ(filler->Fill(cursor.Get(), 0, 2, list.Get()), E_FAIL);
  // The failed attempt may have moved the cursor, so a new one starts before the first row again.
  ASSERT_EQ(table->OpenCursor(cursor.Put()), S_OK);
  EXPECT_EQ(filler->Fill(cursor.Get(), 2, 0, list.Get()), S_OK);  // texts counted by integers
  EXPECT_EQ(EntriesOf(list.Get()).back().text, "many");
  EXPECT_EQ(filler->put_RowCount(-1), E_INVALIDARG);
}

TEST_F(HostRasterTest, ListsTakeWhatTheyAreForAndRefuseTheRest) {
  auto counts = Host<IValueCountList>(CLSID_ValueCountList);
  // A count may be 0 but not negative. The refused entry is not kept: after the two good ones
  // below, index 2 is already out of range.
  EXPECT_EQ(counts->AddInteger(1, -1), E_INVALIDARG);
  EXPECT_EQ(counts->AddReal(1.5, 3), S_OK);
  EXPECT_EQ(counts->AddText(Bstr(u"oak").Get(), 0), S_OK);
  Variant v;
  std::int64_t n = 0;
  EXPECT_EQ(counts->GetEntry(2, &v, &n), E_INVALIDARG);
  EXPECT_EQ(counts->Clear(), S_OK);
  EXPECT_TRUE(EntriesOf(counts.Get()).empty());

  auto values = Host<IValueList>(CLSID_ValueList);
  // The object offered is the list itself; a list that stored a reference to itself would keep
  // itself alive.
  Variant number = Variant::Short(3), object = Variant::Object(values.Get());
  EXPECT_EQ(values->Add(&number), S_OK);
  EXPECT_EQ(values->Add(&object), E_INVALIDARG);
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, 1);
  Variant array = Variant::Array(a, VT_R8);
  EXPECT_EQ(values->Add(&array), E_INVALIDARG);
  LONG count = 0;
  values->get_Count(&count);
  // Neither refused element was stored, so the short integer is alone in the list.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values->get_Value(0, &v), S_OK);
  // The list keeps a value's type as given, unlike the coded-value domain, which returns a short
  // code as VT_I4.
  EXPECT_EQ(v.vt, VT_I2);
  EXPECT_EQ(values->get_Value(1, v.Out()), E_INVALIDARG);
}

TEST_F(HostRasterTest, ACodedValueDomainFindsCodesAndChecksMembership) {
  auto domain = Host<ICodedValueDomain>(CLSID_CodedValueDomain);
  Variant small = Variant::Short(7), real = Variant::Double(2.5), flag = Variant::Bool(true);
  EXPECT_EQ(domain->AddCode(&small, Bstr(u"seven").Get()), S_OK);
  EXPECT_EQ(domain->AddCode(&real, Bstr(u"half").Get()), S_OK);
  // Booleans are not taken as codes, and the refused one leaves no entry: the comparison below
  // finds three codes.
  EXPECT_EQ(domain->AddCode(&flag, Bstr(u"yes").Get()), E_INVALIDARG);
  EXPECT_EQ(domain->AddTextCode(Bstr(u"MEAN").Get(), Bstr(u"Mean").Get()), S_OK);
  Variant v;
  EXPECT_EQ(domain->get_Value(0, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(CodesOf(domain.Get()),
            (std::vector<std::pair<std::string, std::string>>{{"7", "seven"}, {"2.5", "half"}, {"MEAN", "Mean"}}));
  LONG index = -2;
  // Codes are found by their meaning and not by type or spelling: the text "mean" finds "MEAN",
  // and the Long 7 finds the code that was added as a Short.
  Variant mean = Variant::Text(u"mean"), seven = Variant::Long(7);
  EXPECT_EQ(domain->FindCode(&mean, &index), S_OK);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(domain->FindCode(&seven, &index), S_OK);
  EXPECT_EQ(index, 0);

  auto members = domain.As<IGPDomain>();
  ASSERT_TRUE(members);
  struct Case {
    const char* text;
    bool member;
  };
  // The candidates are all texts, so numeric codes have to be compared as numbers: "2.50" is a
  // member because it equals 2.5.
  for (const Case& c :
       {Case{"Mean", true}, Case{"7", true}, Case{"2.50", true}, Case{"8", false}, Case{"MEDIAN", false}}) {
    auto value = Host<IGPString>(CLSID_GPString);
    value->put_Value(Bstr::FromUtf8(c.text).Get());
    ComPtr<IGPMessage> message;
    // The call returns S_OK for members and strangers alike. The verdict is in the message, where
    // anything but an error means membership.
    EXPECT_EQ(members->CheckMembership(value.As<IGPValue>().Get(), message.Put()), S_OK);
    ASSERT_TRUE(message);
    VARIANT_BOOL error = VARIANT_FALSE;
    message->IsError(&error);
    EXPECT_EQ(error == VARIANT_FALSE, c.member) << c.text;
  }
  // A GPString that was never given a text is not a member either, and is reported through the
  // message with an error code of its own to check.
  auto empty = Host<IGPValue>(CLSID_GPString);
  ComPtr<IGPMessage> message;
  EXPECT_EQ(members->CheckMembership(empty.Get(), message.Put()), S_OK);
  LONG code = 0;
  message->get_ErrorCode(&code);
  EXPECT_EQ(code, 893);
  EXPECT_EQ(domain->Empty(), S_OK);
  EXPECT_TRUE(CodesOf(domain.Get()).empty());
}

TEST_F(HostRasterTest, StoredListTextsReadPairByPairAndRefuseAnythingElse) {
  struct Case {
    std::string text;
    HRESULT status;
    std::vector<std::pair<double, std::int64_t>> entries;
  };
  // A text is value:count pairs with ";" between them. One ";" may end the text, as in "+4:0;",
  // but cannot stand alone. Counts are whole numbers from 0 up that fit 64 bits, so "-1", "1e3"
  // and " 3" fail. Values must be finite, which rules out "nan" and "1e400", too large for a
  // double. The last row gives its length so that the zero byte at its end stays part of the text.
  const Case cases[] = {
      {"", S_OK, {}},
      {"5:70;-2:3;2.5:1", S_OK, {{5, 70}, {-2, 3}, {2.5, 1}}},
      {"+4:0;", S_OK, {{4, 0}}},
      {"99999999999:2", S_OK, {{99999999999.0, 2}}},  // past 32 bits: a real entry
      {"1:2:3", E_FAIL, {}},
      {";", E_FAIL, {}},
      {"5", E_FAIL, {}},
      {"5:", E_FAIL, {}},
      {":5", E_FAIL, {}},
      {"5:-1", E_FAIL, {}},
      {"5:1e3", E_FAIL, {}},
      {"5: 3", E_FAIL, {}},
      {"nan:1", E_FAIL, {}},
      {"1e400:1", E_FAIL, {}},
      {"1:99999999999999999999", E_FAIL, {}},
      {std::string("1:2\0", 4), E_FAIL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto list = Host<IValueCountList>(CLSID_ValueCountList);
    EXPECT_EQ(host::raster::ParseStoredValueCounts(c.text, list.Get()), c.status);
    // Refused texts are judged by their status alone, so there are no entries to compare.
    if (c.status != S_OK) continue;
    std::vector<std::pair<double, std::int64_t>> got;
    // The number is compared as a double for integer and real entries alike, so both kinds fit one
    // expected list.
    for (const Entry& e : EntriesOf(list.Get())) got.emplace_back(e.number, e.count);
    EXPECT_EQ(got, c.entries);
  }
  // A long text is read in one pass, entry by entry.
  std::string longText;
  // Adds pairs such as "8:1;", since 8 % 7 is 1, over four million characters in all. Work that
  // went back to the start for each entry would grow with the square of the length.
  for (int i = 0; i < 500000; ++i) longText += std::to_string(i) + ":" + std::to_string(i % 7) + ";";
  auto list = Host<IValueCountList>(CLSID_ValueCountList);
  EXPECT_EQ(host::raster::ParseStoredValueCounts(longText, list.Get()), S_OK);
  LONG n = 0;
  list->get_Count(&n);
  EXPECT_EQ(n, 500000);
}

// Shared between a test and Record: seen collects the reported fractions in order of arrival, and
// stop, set before a read, makes the next report ask for its end.
struct ProgressLog {
  std::vector<double> seen;
  bool stop = false;
};
// Returning 0 asks the reader to stop and 1 lets it go on. The fraction is stored first, so a
// stopped read still leaves one entry. The data pointer is the ProgressLog, which must live as
// long as the sink is installed.
int Record(double complete, const char*, void* data) {
  auto* log = static_cast<ProgressLog*>(data);
  log->seen.push_back(complete);
  return log->stop ? 0 : 1;
}

TEST_F(HostRasterTest, LongReadsReportToTheThreadsSinkWhichMayStopThem) {
  RasterRecipe recipe;
  recipe.columns = 50;
  recipe.rows = 200;
  auto raster = OpenRaster(WriteRaster(PathOf("progress.tif"), recipe).path);
  auto holder = Host<IRasterHistogramHolder>(CLSID_RasterHistogramHolder);
  auto computer = Host<IRasterHistogramComputer>(CLSID_RasterHistogramComputer);
  // The computer refuses a holder without a range, so this has to come before either read.
  holder->SetRange(0, 4);
  ProgressLog log;
  // The sink belongs to the thread and not to the computer, and it points at the local log. The
  // previous sink is kept so that the last line can restore it before log goes away.
  auto previous = host::raster::SetThreadProgress({&Record, &log});
  EXPECT_EQ(computer->ComputeFromRaster(raster.Get(), holder.Get()), S_OK);
  ASSERT_FALSE(log.seen.empty());
  // One report for each percent from 0 to 100 makes at most 101, although the raster has 200 rows.
  EXPECT_LE(log.seen.size(), 101u);  // whole percents only
  EXPECT_EQ(log.seen.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(log.seen.begin(), log.seen.end()));
  // Empties the log in place. Its address does not change, so the installed sink still points at
  // it.
  log = {};
  log.stop = true;
  // The very first report answers 0, so the read ends with E_ABORT and reports nothing more.
  EXPECT_EQ(computer->ComputeFromRaster(raster.Get(), holder.Get()), E_ABORT);
  EXPECT_EQ(log.seen.size(), 1u);
  host::raster::SetThreadProgress(previous);
}

}  // namespace
}  // namespace ka::test
