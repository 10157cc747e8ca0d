// The raster-table services on their own: datasets behind raster values,
// combined spatial reference, extent (united and intersected, across two
// spatial references) and cell size (largest and smallest), and the path of
// the first raster, on GeoTIFFs the test writes.
#include "library/values/tables/raster_table_services.h"

#include <cmath>

#include "framework/host_clsids.h"
#include "framework/host_dataset_services.h"
#include "framework/host_layers.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

using namespace ka::values::tables;

struct Box {
  double xmin, ymin, xmax, ymax;
};

Box BoxOf(IEnvelope* e) {
  Box b{};
  e->get_XMin(&b.xmin);
  e->get_YMin(&b.ymin);
  e->get_XMax(&b.xmax);
  e->get_YMax(&b.ymax);
  return b;
}

class RasterTableServicesTest : public WithSuiteFolder<> {
 protected:
  static void SetUpTestSuite() {
    WithSuiteFolder<>::SetUpTestSuite();
    // 1 km square in UTM zone 33 north, 100 m cells.
    RasterRecipe utm;
    utm.left = 500000;
    utm.top = 5000000;
    utm.cellWidth = utm.cellHeight = 100;
    utm.epsg = 32633;
    WriteRaster(PathOf("utm.tif"), utm);
    // Geographic cells of a thousandth of a degree over the same place and
    // beyond it to the west and south.
    RasterRecipe geo;
    geo.columns = geo.rows = 20;
    geo.left = 14.995;
    geo.top = 45.15;
    geo.cellWidth = geo.cellHeight = 0.001;
    geo.epsg = 4326;
    WriteRaster(PathOf("geo.tif"), geo);
    RasterRecipe bare;
    WriteRaster(PathOf("bare.tif"), bare);
  }

  static ComPtr<IGPValue> Layer(const std::string& path) {
    ComPtr<IGPValue> v;
    EXPECT_EQ(CreateAndRun(CLSID_GPRasterLayer, &v), S_OK);
    ComPtr<IGPMessage> m;
    EXPECT_EQ(v->SetAsText(Bstr::FromUtf8(path).Get(), m.Put()), S_OK);
    return v;
  }
};

TEST_F(RasterTableServicesTest, DatasetsFollowTheValuesAndSkipWhatIsNoDataset) {
  auto a = Layer(PathOf("utm.tif")), b = Layer(PathOf("geo.tif"));
  ComPtr<IGPValue> text;
  ASSERT_EQ(CreateAndRun(CLSID_GPString, &text), S_OK);
  ComPtr<IGPMessage> m;
  text->SetAsText(Bstr(u"no such raster").Get(), m.Put());
  IGPValue* values[] = {a.Get(), nullptr, text.Get(), b.Get()};
  ComPtr<IArray> datasets;
  ASSERT_EQ(CollectGeoDatasets(values, datasets.Put()), S_OK);
  LONG count = 0;
  datasets->get_Count(&count);
  EXPECT_EQ(count, 2);
}

TEST_F(RasterTableServicesTest, TheFirstKnownSpatialReferenceIsTheTables) {
  auto bare = Layer(PathOf("bare.tif")), geo = Layer(PathOf("geo.tif")), utm = Layer(PathOf("utm.tif"));
  IGPValue* values[] = {bare.Get(), geo.Get(), utm.Get()};
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(TableSpatialReference(values, sr.Put()), S_OK);
  ASSERT_TRUE(sr);
  Bstr name;
  sr->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "WGS 84");
  IGPValue* none[] = {bare.Get()};
  ASSERT_EQ(TableSpatialReference(none, sr.Put()), S_OK);
  EXPECT_FALSE(sr);
}

TEST_F(RasterTableServicesTest, ExtentsUniteOrIntersectInTheFirstRastersReference) {
  auto utm = Layer(PathOf("utm.tif")), geo = Layer(PathOf("geo.tif"));
  IGPValue* values[] = {utm.Get(), geo.Get()};
  ComPtr<IEnvelope> united, common;
  ASSERT_EQ(TableExtent(values, GPKaRasterTableMaxOf, united.Put()), S_OK);
  ASSERT_EQ(TableExtent(values, GPKaRasterTableMinOf, common.Put()), S_OK);
  ASSERT_TRUE(united && common);
  Box u = BoxOf(united.Get()), c = BoxOf(common.Get());
  // In metres of zone 33: the union reaches west of the UTM raster, the
  // intersection stays inside it.
  EXPECT_LT(u.xmin, 500000 - 100);
  EXPECT_GE(c.xmin, 500000 - 1e-6);
  EXPECT_LE(c.xmax, 501000 + 1e-6);
  EXPECT_LT(c.xmax - c.xmin, u.xmax - u.xmin);
  EXPECT_GT(c.xmax - c.xmin, 0);
  // One raster alone is its own extent in both modes.
  IGPValue* one[] = {utm.Get()};
  ComPtr<IEnvelope> alone;
  ASSERT_EQ(TableExtent(one, GPKaRasterTableMinOf, alone.Put()), S_OK);
  Box a = BoxOf(alone.Get());
  EXPECT_DOUBLE_EQ(a.xmin, 500000);
  EXPECT_DOUBLE_EQ(a.ymax, 5000000);
  EXPECT_DOUBLE_EQ(a.xmax, 501000);
  EXPECT_DOUBLE_EQ(a.ymin, 4999000);
  // No rasters: no extent.
  ASSERT_EQ(TableExtent({}, GPKaRasterTableMaxOf, alone.Put()), S_OK);
  EXPECT_FALSE(alone);
}

TEST_F(RasterTableServicesTest, CellSizesAreTakenInTheTablesReference) {
  auto utm = Layer(PathOf("utm.tif")), geo = Layer(PathOf("geo.tif"));
  IGPValue* values[] = {utm.Get(), geo.Get()};
  double largest = 0, smallest = 0;
  ASSERT_EQ(TableCellSize(values, GPKaRasterTableMaxOf, nullptr, &largest), S_OK);
  ASSERT_EQ(TableCellSize(values, GPKaRasterTableMinOf, nullptr, &smallest), S_OK);
  EXPECT_DOUBLE_EQ(largest, 100);
  // A thousandth of a degree near 45 degrees north: about 79 m by 111 m.
  EXPECT_GT(smallest, 85);
  EXPECT_LT(smallest, 100);
  // In the geographic reference the UTM cells are the ones converted.
  ComPtr<ISpatialReference> wgs;
  IGPValue* geoOnly[] = {geo.Get()};
  ASSERT_EQ(TableSpatialReference(geoOnly, wgs.Put()), S_OK);
  double inDegrees = 0;
  ASSERT_EQ(TableCellSize(values, GPKaRasterTableMinOf, wgs.Get(), &inDegrees), S_OK);
  EXPECT_DOUBLE_EQ(inDegrees, 0.001);
  double none = -1;
  ASSERT_EQ(TableCellSize({}, GPKaRasterTableMaxOf, nullptr, &none), S_OK);
  EXPECT_EQ(none, 0);
}

TEST_F(RasterTableServicesTest, TheFirstRasterIsNamedByItsPath) {
  auto utm = Layer(PathOf("utm.tif")), geo = Layer(PathOf("geo.tif"));
  IGPValue* values[] = {utm.Get(), geo.Get()};
  Bstr path;
  ASSERT_EQ(TableFirstRaster(values, path.Out()), S_OK);
  EXPECT_EQ(path.Utf8(), PathOf("utm.tif"));
  ASSERT_EQ(TableFirstRaster({}, path.Out()), S_OK);
  EXPECT_TRUE(path.Empty());
}

TEST_F(RasterTableServicesTest, ADescriptionIsCompletedOnlyWhenAskedInFull) {
  ComPtr<IGPDatasetServices> services;
  ASSERT_EQ(CreateAndRun(CLSID_GPDatasetServices, &services), S_OK);
  ComPtr<IGPDescribeOptions> options;
  ASSERT_EQ(CreateAndRun(CLSID_GPDescribeOptions, &options), S_OK);
  auto layer = Layer(PathOf("utm.tif"));
  ComPtr<IDataElement> element;
  ASSERT_EQ(QueryAs<IGPLayerAccess>(layer.Get())->get_DataElement(element.Put()), S_OK);
  EXPECT_EQ(services->CompleteDescription(element.Get(), nullptr), S_OK);
  ASSERT_EQ(options->put_RetrieveFullProperties(VARIANT_TRUE), S_OK);
  EXPECT_EQ(services->CompleteDescription(element.Get(), options.Get()), S_OK);
  ComPtr<IGPValue> text;
  ASSERT_EQ(CreateAndRun(CLSID_GPString, &text), S_OK);
  EXPECT_EQ(services->CompleteDescription(text.Get(), options.Get()), E_INVALIDARG);
  double cell = 0;
  EXPECT_EQ(services->CellSizeIn(text.Get(), nullptr, &cell), E_FAIL);
  EXPECT_EQ(services->CellSizeIn(element.Get(), nullptr, &cell), S_OK);
  EXPECT_EQ(cell, 100);
}

}  // namespace
}  // namespace ka::test
