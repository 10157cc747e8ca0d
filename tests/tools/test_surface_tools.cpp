// Slope, aspect and hillshade against GDAL's own DEM processing on the same
// grid and against the closed form of a plane; cast shadows against the
// shadow a wall throws; contours' levels and count; features to raster
// against GDAL's rasterization; DEM to raster against numpy.
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <set>

#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

constexpr double kPi = 3.14159265358979323846;

class SurfaceTools : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a library that
  // did not load.
  void SetUp() override { ASSERT_TRUE(ka::test::Kalmeno().Ok()); }
  ka::test::TempFolder dir_;

  // z = f(x, y) at cell centres, cells of `cell`, upper left at (0, rows × cell).
  std::string Surface(const std::string& name, int cols, int rows, double cell,
                      const std::function<double(double, double)>& f, std::optional<double> noData = std::nullopt) {
    // Row 0 is the northern edge, so y falls as r grows. With 30 rows of 10, row 0 has its centres
    // at y = 295 and row 29 at y = 5, which agrees with the top edge that WriteGrid puts at rows ×
    // cell.
    std::vector<std::vector<double>> grid(static_cast<std::size_t>(rows), std::vector<double>(cols));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = f((c + 0.5) * cell, (rows - r - 0.5) * cell);
    return WriteGrid(dir_ / name, grid, GDT_Float32, noData, cell);
  }
};

TEST_F(SurfaceTools, SlopeAspectHillshadeMatchGdal) {
  // A cone with a few NoData cells.
  const std::string cone = Surface(
      "cone.tif", 40, 30, 10,
      [](double x, double y) {
        // Centres lie 10 apart, so a distance under 6 admits only the centre (105, 55), which is
        // column 10, row 24. The value must equal the NoData argument below, or the cell would
        // count as a deep pit.
        if (std::fabs(x - 105) < 6 && std::fabs(y - 55) < 6) return -9999.0;
        // The apex (200, 150) falls on a corner between four cells, so no centre meets the point
        // where the cone has no slope direction.
        return 500 - std::hypot(x - 200, y - 150);
      },
      -9999.0);
  struct Case {
    const char* tool;
    std::vector<ComPtr<IGPValue>> extra;  // after input and output
    const char* mode;
    // GDAL's slope scale divides the heights while the tool's factor multiplies them, so factor
    // 2.5 pairs with scale 1 / 2.5 = 0.4. Hillshade's zFactor multiplies too, so there 3 pairs
    // with 3.
    const char* options;  // gdal.DEMProcessing keywords as JSON
  } cases[] = {
      {"Slope_ka", {StringValue("DEGREE"), DoubleValue(1)}, "slope", R"({"slopeFormat":"degree"})"},
      {"Slope_ka",
       {StringValue("PERCENT_RISE"), DoubleValue(2.5)},
       "slope",
       R"({"slopeFormat":"percent","scale":0.4})"},
      {"Aspect_ka", {}, "aspect", "{}"},
      {"HillShade_ka",
       {DoubleValue(315), DoubleValue(45), BoolValue(false), DoubleValue(1)},
       "hillshade",
       R"({"azimuth":315,"altitude":45})"},
      {"HillShade_ka",
       {DoubleValue(200), DoubleValue(30), BoolValue(false), DoubleValue(3)},
       "hillshade",
       R"({"azimuth":200,"altitude":30,"zFactor":3})"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.options);
    // The counter gives each case its own output, so a result is never compared with a file an
    // earlier case wrote.
    const std::string out = dir_ / ("s" + std::to_string(k++) + ".tif");
    std::vector<ComPtr<IGPValue>> values = {RasterValue(cone), OutputValue(out)};
    values.insert(values.end(), c.extra.begin(), c.extra.end());
    ToolOutcome r = RunTool(c.tool, values);
    ASSERT_EQ(r.status, S_OK) << r.messages;
    ExpectReference({"dem", c.mode, cone, out, c.options});
  }
}

TEST_F(SurfaceTools, SlopeAndAspectOfAPlaneAreItsClosedForm) {
  // z = 3x + 4y: slope atan(5), 500 percent; it rises to the north-east, so
  // it faces south-west: aspect 180 + atan(3 / 4).
  const std::string plane = Surface("plane.tif", 12, 9, 10, [](double x, double y) { return 3 * x + 4 * y; });
  // The gradient is (3, 4), of length 5. A factor of 0.5 halves it to 2.5, hence atan(2.5), about
  // 68.2 degrees, against 78.7 for the full slope; the aspect is about 216.9. Cases without a
  // number leave the factor out of the list and expect it to act as 1.
  struct Case {
    const char* tool;
    std::vector<ComPtr<IGPValue>> extra;
    double expected;
  } cases[] = {
      {"Slope_ka", {StringValue("DEGREE")}, std::atan(5.0) * 180 / kPi},
      {"Slope_ka", {StringValue("PERCENT_RISE")}, 500},
      {"Slope_ka", {StringValue("DEGREE"), DoubleValue(0.5)}, std::atan(2.5) * 180 / kPi},
      {"Aspect_ka", {}, 180 + std::atan(0.75) * 180 / kPi},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string out = dir_ / ("p" + std::to_string(k++) + ".tif");
    std::vector<ComPtr<IGPValue>> values = {RasterValue(plane), OutputValue(out)};
    values.insert(values.end(), c.extra.begin(), c.extra.end());
    ToolOutcome r = RunTool(c.tool, values);
    ASSERT_EQ(r.status, S_OK) << r.messages;
    const Cells cells = ReadCells(out);
    // The outermost rows and columns are left out, as their cells lack some of the eight
    // neighbours and need not follow the closed form. That leaves 10 × 7 cells of the 12 × 9.
    for (int row = 1; row + 1 < cells.rows; ++row)
      for (int col = 1; col + 1 < cells.cols; ++col)
        EXPECT_NEAR(cells.At(col, row), c.expected, 1e-3) << c.tool << " at " << col << "," << row;
  }
}

TEST_F(SurfaceTools, HillshadeModelsTheShadowAWallCasts) {
  // A flat plain with a wall 100 high along column 10; the sun in the west
  // at 45 degrees throws its shadow 100 map units (10 cells) to the east.
  const std::string wall =
      Surface("wall.tif", 40, 6, 10, [](double x, double) { return (x > 100 && x < 110) ? 100.0 : 0.0; });
  const std::string lit = dir_ / "lit.tif", shaded = dir_ / "shaded.tif";
  // The two runs differ only in the shadow switch, so a difference between the grids comes from
  // the cast shadow alone and not from the shading of the wall's own faces.
  for (const auto& [out, shadows] : {std::pair{lit, false}, std::pair{shaded, true}}) {
    ToolOutcome r = RunTool("HillShade_ka", {RasterValue(wall), OutputValue(out), DoubleValue(270), DoubleValue(45),
                                             BoolValue(shadows), DoubleValue(1)});
    ASSERT_EQ(r.status, S_OK) << r.messages;
  }
  const Cells a = ReadCells(lit), b = ReadCells(shaded);
  // Column 35 is far from the wall and past the end of its shadow, so this cell shows level ground
  // in full sun.
  const double flat = a.At(35, 3);
  // The formula gives 1 + 254 × 0.7071 = 180.6; the tolerance of 1 accepts it rounded either way,
  // to 180 or 181.
  EXPECT_NEAR(flat, 1 + 254 * std::sin(45 * kPi / 180), 1.0);
  for (int row = 0; row < 6; ++row) {
    // Column 11 touches the wall, so its own slope is not flat. Column 20 has its centre exactly
    // 100 units from the wall's, at the tip of the shadow, where rounding could decide either way.
    // Both are left unchecked.
    for (int col = 12; col <= 19; ++col) {
      EXPECT_EQ(a.At(col, row), flat) << col;
      EXPECT_EQ(b.At(col, row), 1) << "in the wall's shadow: " << col;
    }
    for (int col = 21; col < 40; ++col) EXPECT_EQ(b.At(col, row), flat) << "beyond the shadow: " << col;
    // Column 9 is skipped because the wall is among its neighbours.
    for (int col = 0; col < 9; ++col) EXPECT_EQ(b.At(col, row), a.At(col, row)) << "west of the wall: " << col;
  }
}

// Returns the distinct contour levels in rising order and the number of features through `count`.
// When the file does not open, `count` is left untouched, so the caller must set it first.
std::vector<double> Levels(const std::string& path, int* count) {
  std::vector<double> levels;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << path;
  if (!ds) return levels;
  OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
  *count = static_cast<int>(OGR_L_GetFeatureCount(layer, TRUE));
  // The set merges lines of equal level, so a contour broken into pieces shows only in the count.
  std::set<double> seen;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    seen.insert(OGR_F_GetFieldAsDouble(f, OGR_F_GetFieldIndex(f, "Contour")));
    // The geometry belongs to the feature, so it has to be examined before the feature is
    // destroyed. Flattening the type lets lines with Z values pass as plain line strings.
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    EXPECT_EQ(wkbFlatten(OGR_G_GetGeometryType(g)), wkbLineString);
    OGR_F_Destroy(f);
  }
  GDALClose(ds);
  return {seen.begin(), seen.end()};
}

TEST_F(SurfaceTools, ContourLevelsAndCount) {
  // z = x over x from 5 to 195 (cell centres): one straight line per level.
  const std::string ramp = Surface("ramp.tif", 20, 8, 10, [](double x, double) { return x; });
  struct Case {
    // Levels are base + n × interval within the heights after multiplying by z. With z = 2 the
    // ramp runs from 10 to 390 and interval 100 gives 100, 200 and 300. With base -20 and interval
    // 40 the base itself lies below the ramp and 220 above it, leaving 20 to 180.
    double interval, base, z;
    std::vector<double> levels;
  } cases[] = {
      {25, 0, 1, {25, 50, 75, 100, 125, 150, 175}},
      {25, 10, 1, {10, 35, 60, 85, 110, 135, 160, 185}},
      {100, 0, 2, {100, 200, 300}},
      {40, -20, 1, {20, 60, 100, 140, 180}},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k);
    const std::string out = dir_ / ("contours" + std::to_string(k++) + ".gpkg");
    ToolOutcome r = RunTool("Contour_ka", {RasterValue(ramp), OutputValue(out, DataElementFeatureClass),
                                           DoubleValue(c.interval), DoubleValue(c.base), DoubleValue(c.z)});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    int count = 0;
    EXPECT_EQ(Levels(out, &count), c.levels);
    // An equal count means that each level is one unbroken line.
    EXPECT_EQ(count, static_cast<int>(c.levels.size()));
  }
  // An interval of 0 would never advance from one level to the next; the tool has to refuse it and
  // leave no output file behind.
  ToolOutcome bad =
      RunTool("Contour_ka", {RasterValue(ramp), OutputValue(dir_ / "x.gpkg", DataElementFeatureClass), DoubleValue(0)});
  EXPECT_EQ(bad.status, E_INVALIDARG);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.gpkg"));
}

// Parcels 10 and 20 overlap in x 40 to 100, y 30 to 60, so the result there depends on which
// feature is burnt last. The triangle stretches the extent to 200 × 90 and leaves uncovered ground
// around it.
std::string WritePolygons(const std::string& path) {
  WriteLayer(path, {"parcels", wkbPolygon, "ZONE", OFTInteger, 32633},
             {{"POLYGON ((0 0, 100 0, 100 60, 0 60, 0 0))", 10},
              {"POLYGON ((40 30, 180 30, 180 90, 40 90, 40 30))", 20},
              {"POLYGON ((150 0, 200 0, 175 25, 150 0))", 30}});
  return path;
}

TEST_F(SurfaceTools, FeatureToRasterMatchesGdalRasterize) {
  const std::string parcels = WritePolygons(dir_ / "parcels.gpkg");
  for (const char* cell : {"", "7"}) {
    SCOPED_TRACE(cell);
    const std::string out = dir_ / ("zones" + std::string(cell) + ".tif");
    // The empty text becomes a null value, which stands for a parameter not given, so the tool
    // picks the cell size itself: 90 / 250 = 0.36.
    ComPtr<IGPValue> size = *cell ? ValueFromText(CLSID_GPKaCellSize, cell) : nullptr;
    ToolOutcome r =
        RunTool("FeatureToRaster_conversion", {FeatureValue(parcels), FieldValue("ZONE", 1), OutputValue(out), size});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    const Cells cells = ReadCells(out);
    if (*cell) {
      EXPECT_EQ(cells.cols, 29);  // 200 / 7, whole cells
      EXPECT_EQ(cells.rows, 13);  // 90 / 7
    } else {
      EXPECT_EQ(cells.rows, 250);  // the shorter side over 250
    }
    ExpectReference({"rasterize", parcels, "parcels", "ZONE", out});
  }
  ToolOutcome bad = RunTool("FeatureToRaster_conversion",
                            {FeatureValue(parcels), FieldValue("NOPE", 1), OutputValue(dir_ / "bad.tif")});
  EXPECT_EQ(bad.status, E_INVALIDARG);
  // The message must name the missing field, so that a user can tell which parameter is wrong.
  EXPECT_NE(bad.messages.find("NOPE"), std::string::npos) << bad.messages;
}

TEST_F(SurfaceTools, DemToRasterScalesAndRounds) {
  // Heights run from -15.4 to 93.2 with fractions, so rounding to integers is tested on both sides
  // of zero.
  const std::string dem = Surface(
      "survey.tif", 9, 7, 30, [](double x, double y) { return x * 0.37 - y * 0.11 + 0.5; }, std::nullopt);
  for (bool integer : {false, true}) {
    const std::string out = dir_ / (integer ? "dem-int.tif" : "dem-real.tif");
    ToolOutcome r =
        RunTool("DEMToRaster_conversion", {ValueFromText(CLSID_DEFile, dem), OutputValue(out),
                                           StringValue(integer ? "INTEGER" : "FLOAT"), DoubleValue(0.3048)});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    // The factor is passed here as text and must stay the same number as the one given to the tool
    // above.
    ExpectReference({"dem-to-raster", dem, out, "0.3048", integer ? "true" : "false"});
  }
}

}  // namespace
}  // namespace ka::tooltest
