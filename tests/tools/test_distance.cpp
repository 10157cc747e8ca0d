// EucDistance_ka against brute force on small grids (raster sources and
// line sources), and its direction at a few cells worked out by hand.
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <filesystem>

#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

class Distance : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no tool is called when Ok() is
  // false.
  void SetUp() override { ASSERT_TRUE(ka::test::Kalmeno().Ok()); }
  ka::test::TempFolder dir_;
};

// Both the filler of empty cells and the NoData value handed to WriteGrid; it fits the Int16 grids
// written here.
constexpr double N = -9999;

TEST_F(Distance, RasterSourcesMatchBruteForce) {
  // Sources are the cells holding a value, zero included.
  const std::vector<std::vector<double>> cells = {
      {N, N, N, N, N, N, N, N, N, N, N, N}, {N, 0, N, N, N, N, N, N, N, N, N, N}, {N, N, N, N, N, N, N, 4, N, N, N, N},
      {N, N, N, N, N, N, N, N, N, N, N, N}, {N, N, N, N, N, N, N, N, N, N, N, N}, {N, N, N, 2, N, N, N, N, N, N, 7, 7},
      {N, N, N, N, N, N, N, N, N, N, N, N}, {N, N, N, N, N, N, N, N, N, N, N, N}, {N, N, N, N, N, N, N, N, N, N, N, N},
      {1, N, N, N, N, N, N, N, N, N, N, N}};
  const std::string src = WriteGrid(dir_ / "sources.tif", cells, GDT_Int16, N, 10);
  // A maxDistance of 0 stands for no limit and goes to the tool as a null value. The limits fall
  // between the distances possible on cells of 10 (25 lies between 22.36 and 28.28, 35.5 between
  // 31.62 and 36.06), so no cell sits exactly on a limit, where rounding would decide.
  struct Case {
    double maxDistance;
    int threads;
  } cases[] = {{0, 1}, {0, 4}, {25, 1}, {35.5, 3}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k);
    // Both names take the same number: the first initializer is complete before the k++ in the
    // second runs.
    const std::string dist = dir_ / ("d" + std::to_string(k) + ".tif"),
                      dir = dir_ / ("a" + std::to_string(k++) + ".tif");
    ToolOutcome r = RunTool("EucDistance_ka",
                            {RasterValue(src), OutputValue(dist),
                             c.maxDistance > 0 ? DoubleValue(c.maxDistance) : nullptr, nullptr, OutputValue(dir)},
                            c.threads);
    ASSERT_EQ(r.status, S_OK) << r.messages;
    // The reference gets the limit as text, with 0 for none, where the tool got null.
    ExpectReference({"distance", src, dist, dir, std::to_string(c.maxDistance)});
  }
}

TEST_F(Distance, BothOutputsOnOneFileAreRefused) {
  std::vector<std::vector<double>> cells(4, std::vector<double>(4, N));
  cells[1][1] = 3;
  const std::string src = WriteGrid(dir_ / "one.tif", cells, GDT_Int16, N, 10);
  const std::string dist = dir_ / "d.tif";
  // The second path names the same file through a "." that operator/ keeps, so comparing the two
  // strings alone would miss it.
  const std::string same[] = {dist, (dir_.Dir() / "." / "d.tif").string()};
  for (const std::string& dir : same) {
    SCOPED_TRACE(dir);
    ToolOutcome r =
        RunTool("EucDistance_ka", {RasterValue(src), OutputValue(dist), nullptr, nullptr, OutputValue(dir)});
    EXPECT_NE(r.status, S_OK);
    EXPECT_NE(r.messages.find("same file"), std::string::npos) << r.messages;
    EXPECT_FALSE(std::filesystem::exists(dist));
  }
}

TEST_F(Distance, DirectionByHand) {
  // One source at column 2, row 2 of a 6 × 6 grid of 10.
  std::vector<std::vector<double>> cells(6, std::vector<double>(6, N));
  cells[2][2] = 5;
  const std::string src = WriteGrid(dir_ / "one.tif", cells, GDT_Int16, N, 10);
  const std::string dist = dir_ / "d.tif", dir = dir_ / "a.tif";
  ToolOutcome r = RunTool("EucDistance_ka", {RasterValue(src), OutputValue(dist), nullptr, nullptr, OutputValue(dir)});
  ASSERT_EQ(r.status, S_OK) << r.messages;
  const Cells d = ReadCells(dist), a = ReadCells(dir);
  // Directions are degrees clockwise from north, pointing from the cell to its source; north is
  // 360 because 0 marks the source itself. For column 0, row 5 the source is 2 columns east and 3
  // rows up: atan2(20, 30) is about 33.69 degrees and the distance is sqrt(400 + 900), about
  // 36.06.
  struct At {
    int col, row;
    double direction, distance;
  } at[] = {
      {2, 2, 0, 0},                   // the source itself
      {2, 0, 180, 20},                // north of it: the source lies south
      {5, 2, 270, 30},                // east: west
      {2, 5, 360, 30},                // south: north
      {0, 2, 90, 20},                 // west: east
      {3, 1, 225, std::sqrt(200.0)},  // north-east: south-west
      // South-west of it: the source is 20 east and 30 north.
      {0, 5, std::atan2(20.0, 30.0) * 180 / 3.14159265358979323846, std::sqrt(1300.0)},
  };
  for (const At& p : at) {
    // At takes the column before the row, the reverse of cells[row][column] above.
    EXPECT_NEAR(a.At(p.col, p.row), p.direction, 1e-4) << p.col << "," << p.row;
    EXPECT_NEAR(d.At(p.col, p.row), p.distance, 1e-4) << p.col << "," << p.row;
  }
}

TEST_F(Distance, LineSourcesMatchBruteForce) {
  const std::string roads = dir_ / "roads.gpkg";
  WriteLayer(roads, {"roads", wkbLineString},
             {{"LINESTRING (0 0, 120 80)", 0}, {"LINESTRING (20 100, 200 100, 200 20)", 0}});
  const std::string dist = dir_ / "d.tif", dir = dir_ / "a.tif";
  ToolOutcome r = RunTool("EucDistance_ka", {FeatureValue(roads), OutputValue(dist), nullptr,
                                             ValueFromText(CLSID_GPKaCellSize, "5"), OutputValue(dir)});
  ASSERT_EQ(r.status, S_OK) << r.messages;
  const Cells d = ReadCells(dist);
  // The lines span 0 to 200 by 0 to 100, so cells of 5 give 40 columns and 20 rows.
  EXPECT_EQ(d.cols, 40);
  EXPECT_EQ(d.rows, 20);
  ExpectReference({"distance", roads, dist, dir, "0", "roads"});
}

TEST_F(Distance, NoSourceIsRefused) {
  // All four cells hold the NoData value, so the raster can be read but offers no source.
  const std::string src = WriteGrid(dir_ / "none.tif", {{N, N}, {N, N}}, GDT_Int16, N, 10);
  ToolOutcome r = RunTool("EucDistance_ka", {RasterValue(src), OutputValue(dir_ / "d.tif")});
  EXPECT_EQ(r.status, E_INVALIDARG);
  EXPECT_NE(r.messages.find("no cell"), std::string::npos) << r.messages;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "d.tif"));
}

}  // namespace
}  // namespace ka::tooltest
