// IDW_ka against the direct formula at every cell (a brute force over all
// points in numpy), exact at its data points, with fixed and variable
// searches, and a barrier that changes the answer.
#include <ogr_api.h>

#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

class Idw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ka::test::Kalmeno().Ok());
    GDALAllRegister();
    // A 6 × 6 grid of 10 over 0..60; three points on cell centres, none at
    // equal distances from a cell centre (so that every search is one).
    WriteLayer(points_, {"wells", wkbPoint, "DEPTH"},
               {{"POINT (5 5)", 10},
                {"POINT (35 15)", 40},
                {"POINT (14 47)", 25},
                {"POINT (55 55)", 70},
                {"POINT (46 23)", 55},
                {"POINT (23 26)", 5}});
    WriteLayer(barrier_, {"wall", wkbLineString, "DEPTH"}, {{"LINESTRING (30 -10, 30 70)", 0}});
  }

  ka::test::TempFolder dir_;
  std::string points_ = dir_ / "wells.gpkg", barrier_ = dir_ / "wall.gpkg";
};

TEST_F(Idw, MatchesTheDirectFormula) {
  struct Case {
    const char* radius;
    const char* kind;
    double distance;
    int count;
    double power;
    bool barrier;
  } cases[] = {
      {"FIXED 60", "fixed", 60, 0, 2, false},      {"FIXED 20 2", "fixed", 20, 2, 2, false},
      {"VARIABLE 3", "variable", 0, 3, 1, false},  {"VARIABLE 2 25", "variable", 25, 2, 3, false},
      {"VARIABLE 12", "variable", 0, 12, 2, true}, {"FIXED 30 1", "fixed", 30, 1, 2, true},
  };
  ComPtr<IGPEnvironmentList> settings = Settings("10", "0 0 60 60");
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius + std::string(c.barrier ? " with the barrier" : ""));
    const std::string out = dir_ / ("idw" + std::to_string(k++) + ".tif");
    ToolOutcome r =
        RunTool("IDW_ka",
                {FeatureValue(points_), FieldValue("DEPTH", 3), OutputValue(out), nullptr, DoubleValue(c.power),
                 ValueFromText(CLSID_GPKaRadius, c.radius), c.barrier ? FeatureValue(barrier_) : nullptr},
                2, settings.Get());
    ASSERT_EQ(r.status, S_OK) << r.messages;
    ExpectReference({"idw", points_, "DEPTH", out, std::to_string(c.power), c.kind, std::to_string(c.distance),
                     std::to_string(c.count), c.barrier ? barrier_ : ""});
    // Exact at the data points.
    const Cells cells = ReadCells(out);
    EXPECT_FLOAT_EQ(cells.At(0, 5), 10);
    EXPECT_FLOAT_EQ(cells.At(3, 4), 40);
    EXPECT_FLOAT_EQ(cells.At(5, 0), 70);
  }
}

TEST_F(Idw, ABarrierChangesTheAnswer) {
  ComPtr<IGPEnvironmentList> settings = Settings("10", "0 0 60 60");
  const std::string open = dir_ / "open.tif", walled = dir_ / "walled.tif";
  for (const auto& [out, barrier] : {std::pair{open, false}, std::pair{walled, true}}) {
    ToolOutcome r =
        RunTool("IDW_ka",
                {FeatureValue(points_), FieldValue("DEPTH", 3), OutputValue(out), nullptr, DoubleValue(2),
                 ValueFromText(CLSID_GPKaRadius, "VARIABLE 12"), barrier ? FeatureValue(barrier_) : nullptr},
                1, settings.Get());
    ASSERT_EQ(r.status, S_OK) << r.messages;
  }
  const Cells a = ReadCells(open), b = ReadCells(walled);
  // West of the wall (x = 30) only the three western points count: the
  // cell at (15, 25) from (5, 5), (14, 47) and (23, 26), power 2.
  const double west[][3] = {{5, 5, 10}, {14, 47, 25}, {23, 26, 5}};
  double sum = 0, weights = 0;
  for (const auto& p : west) {
    const double w = 1 / ((p[0] - 15) * (p[0] - 15) + (p[1] - 25) * (p[1] - 25));
    sum += w * p[2];
    weights += w;
  }
  EXPECT_NEAR(b.At(1, 3), sum / weights, 1e-4) << "the cell at (15, 25)";
  EXPECT_GT(std::fabs(a.At(1, 3) - b.At(1, 3)), 1.0);
}

}  // namespace
}  // namespace ka::tooltest
