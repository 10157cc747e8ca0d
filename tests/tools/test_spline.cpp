// Spline_ka: a plane reproduced exactly, the surface through its points,
// the same as the formula solved by numpy at a few cells, and tension
// different from regularized.
#include <ogr_api.h>

#include <cmath>

#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

// Each test writes point features with a known height to a GeoPackage, runs Spline_ka over them
// and checks the raster that comes back. Points takes the surface as a function, so a test knows
// the true height at every location. Run then fixes the grid at cell size 10 over 0..100 and
// returns the cells, which are compared with the surface, with a reference solution or with each
// other. SetUp must come first, as it registers the GDAL drivers that Points needs.
class Spline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ka::test::Kalmeno().Ok());
    GDALAllRegister();
  }
  // Points at (x, y) with z; several on cell centres of the 10 × 10 grid
  // of 10 over 0..100.
  std::string Points(const std::string& name, const std::function<double(double, double)>& z) {
    const std::string path = dir_ / name;
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "pts", nullptr, wkbPoint, nullptr);
    OGRFieldDefnH f = OGR_Fld_Create("Z", OFTReal);
    EXPECT_EQ(OGR_L_CreateField(layer, f, TRUE), OGRERR_NONE);
    OGR_Fld_Destroy(f);
    // Centres lie at 5, 15, ... 95, so eleven of these can be compared with a cell directly; (45,
    // 33), (62, 78) and (38, 62) fall off centre.
    const double xy[][2] = {{5, 5},   {35, 15}, {65, 5},  {95, 25}, {15, 45}, {55, 55}, {85, 65},
                            {25, 85}, {75, 95}, {45, 33}, {5, 95},  {95, 95}, {62, 78}, {38, 62}};
    for (const auto& p : xy) {
      OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldDouble(feat, 0, z(p[0], p[1]));
      OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(g, 0, p[0], p[1]);
      // The feature takes ownership of the geometry here, so only the feature is destroyed below.
      OGR_F_SetGeometryDirectly(feat, g);
      EXPECT_EQ(OGR_L_CreateFeature(layer, feat), OGRERR_NONE);
      OGR_F_Destroy(feat);
    }
    // Closing flushes the GeoPackage to disk, which has to happen before the tool opens it by
    // path.
    GDALClose(ds);
    return path;
  }
  Cells Run(const std::string& points, const char* type, double weight, int count, const std::string& out) {
    ComPtr<IGPEnvironmentList> settings = Settings("10", "0 0 100 100");
    ComPtr<IGPValue> n = Make<IGPValue>(CLSID_GPLong);
    EXPECT_EQ(n.As<IGPLong>()->put_Value(count), S_OK);
    ToolOutcome r = RunTool("Spline_ka",
                            {FeatureValue(points), FieldValue("Z", 3), OutputValue(out), nullptr, StringValue(type),
                             DoubleValue(weight), n},
                            2, settings.Get());
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(r.status, S_OK) << r.messages;
    return ReadCells(out);
  }
  // googletest builds a new fixture for each test, so file names need to be unique only within one
  // test.
  ka::test::TempFolder dir_;
};

TEST_F(Spline, APlaneIsReproducedExactly) {
  const std::string plane = Points("plane.gpkg", [](double x, double y) { return 3 + 0.5 * x - 0.25 * y; });
  int k = 0;
  // A plane has no curvature to smooth, so neither the type nor the weight may change the result.
  for (const char* type : {"REGULARIZED", "TENSION"})
    for (double weight : {0.1, 5.0}) {
      SCOPED_TRACE(std::string(type) + " " + std::to_string(weight));
      const Cells c = Run(plane, type, weight, 8, dir_ / ("plane" + std::to_string(k++) + ".tif"));
      // Row 0 is the northern edge, so y falls as r grows: column 3, row 2 is (35, 75), where the
      // plane gives 3 + 17.5 - 18.75 = 1.75.
      for (int r = 0; r < c.rows; ++r)
        for (int col = 0; col < c.cols; ++col)
          EXPECT_NEAR(c.At(col, r), 3 + 0.5 * (col * 10 + 5) - 0.25 * (95 - r * 10), 1e-3) << col << "," << r;
    }
}

TEST_F(Spline, PassesThroughItsPointsAndMatchesTheFormula) {
  const std::string hill =
      Points("hill.gpkg", [](double x, double y) { return 50 + 20 * std::sin(x * 0.05) * std::cos(y * 0.04); });
  // Must stay the same formula as the one given to Points above, or the checks at the points fail.
  const auto z = [](double x, double y) { return 50 + 20 * std::sin(x * 0.05) * std::cos(y * 0.04); };
  const std::string cells = "[[0,9],[3,8],[4,4],[7,2],[9,0],[2,1],[6,6]]";
  std::vector<Cells> results;
  int k = 0;
  // The first two entries must remain the two types at one weight, since results[0] and results[1]
  // are compared below.
  for (const auto& [type, weight] : {std::pair{"REGULARIZED", 0.1}, std::pair{"TENSION", 0.1},
                                     std::pair{"REGULARIZED", 0.0}, std::pair{"TENSION", 2.0}}) {
    SCOPED_TRACE(std::string(type) + " " + std::to_string(weight));
    const std::string out = dir_ / ("hill" + std::to_string(k++) + ".tif");
    const Cells c = Run(hill, type, weight, 6, out);
    // Cell centres on points: (5, 5) is column 0, row 9; (55, 55) column 5, row 4.
    EXPECT_NEAR(c.At(0, 9), z(5, 5), 1e-3);
    EXPECT_NEAR(c.At(5, 4), z(55, 55), 1e-3);
    EXPECT_NEAR(c.At(9, 0), z(95, 95), 1e-3);
    // The "6" repeats the count passed to Run; change both together.
    ExpectReference({"spline", hill, "Z", out, EqualsNoCaseAscii(type, "TENSION") ? "tension" : "regularized",
                     std::to_string(weight), "6", cells});
    results.push_back(c);
  }
  // Tension and regularized are different surfaces between the points.
  double most = 0;
  for (std::size_t i = 0; i < results[0].values.size(); ++i)
    most = std::max(most, std::fabs(results[0].values[i] - results[1].values[i]));
  EXPECT_GT(most, 0.01);
}

TEST_F(Spline, RefusesWhatItCannotUse) {
  const std::string plane = Points("p.gpkg", [](double x, double) { return x; });
  ComPtr<IGPEnvironmentList> settings = Settings("10", "0 0 100 100");
  ToolOutcome r =
      RunTool("Spline_ka",
              {FeatureValue(plane), FieldValue("Z", 3), OutputValue(dir_ / "x.tif"), nullptr, StringValue("CUBIC")}, 1,
              settings.Get());
  EXPECT_EQ(r.status, E_INVALIDARG);
  EXPECT_NE(r.messages.find("REGULARIZED or TENSION"), std::string::npos) << r.messages;
  // A refused type must leave no output behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.tif"));
}

}  // namespace
}  // namespace ka::tooltest
