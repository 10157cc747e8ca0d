// The legacy site model of tests/data/legacy run end to end with the data
// the test writes: slope classes, hillshade, contours, the distance to the
// roads reclassified in metres (the model gives kilometres) with cells in
// both classes and beyond them, the wells' depth by IDW and the additive
// overlay of the three, every output written and each checked against its
// own computation.
#include <gdal_alg.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>

#include "support/run_command.h"
#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

namespace fs = std::filesystem;

// A raster's cells with its transform, sampled at map coordinates.
struct Raster {
  Cells cells;
  double gt[6] = {};
  explicit Raster(const std::string& path) : cells(ReadCells(path)) {
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(ds, nullptr) << path;
    if (ds) GDALGetGeoTransform(ds, gt), GDALClose(ds);
  }
  double X(int c) const { return gt[0] + (c + 0.5) * gt[1]; }
  double Y(int r) const { return gt[3] + (r + 0.5) * gt[5]; }
  // The cell holding (x, y), NaN outside or at NoData.
  double At(double x, double y) const {
    const int c = static_cast<int>(std::floor((x - gt[0]) / gt[1])),
              r = static_cast<int>(std::floor((y - gt[3]) / gt[5]));
    if (c < 0 || r < 0 || c >= cells.cols || r >= cells.rows) return std::numeric_limits<double>::quiet_NaN();
    const double v = cells.At(c, r);
    return (cells.hasNoData && v == cells.noData) ? std::numeric_limits<double>::quiet_NaN() : v;
  }
};

TEST(SiteModel, EachOutputAgainstItsOwnComputation) {
  ASSERT_TRUE(ka::test::Kalmeno().Ok());
  ka::test::TempFolder dir;
  const ModelRunFolders folders(dir.Dir());
  const fs::path &data = folders.data, &out = folders.out;
  // The elevation the model names "elev": 20 x 10 cells of 30 m.
  WriteSurface((data / "elev.tif").string(), 20, 10, 30,
               [](int c, int r) { return 100 + 2.0 * c + 3.0 * r + 5 * std::sin(c / 3.0); });
  // Roads far enough apart that some cells are beyond 500 m of both.
  const std::vector<std::string> roads = {"LINESTRING (0 0, 3000 60)", "LINESTRING (2400 3000, 3000 2000)"};
  WriteLayer((data / "roads.gpkg").string(), {"", wkbLineString, "CLASS", OFTInteger, 32633},
             {{roads[0], 1}, {roads[1], 2}});
  const std::vector<std::array<double, 3>> wells = {{50, 50, 12.5},   {500, 80, 30.0},  {250, 250, 18.25},
                                                    {400, 200, 41.0}, {120, 270, 22.0}, {580, 290, 9.5}};
  std::vector<std::pair<std::string, double>> wellFeatures;
  for (const auto& w : wells)
    wellFeatures.push_back({"POINT (" + std::to_string(w[0]) + " " + std::to_string(w[1]) + ")", w[2]});
  WriteLayer((data / "wells.gpkg").string(), {"", wkbPoint, "DEPTH", OFTReal, 32633}, wellFeatures);

  const auto r = ka::test::RunKalmeno({"import", KA_SOURCE_DIR "/tests/data/legacy/site_model.xml", "--run", "--data",
                                       data.string(), "--out", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"contours.gpkg", "depth.tif", "roaddist.tif", "shade.tif",
                                               "slopeclass.tif", "suitability.tif"}))
      << "every output, no intermediate and no part file left";

  // The distance in metres through the remap the model gives in km: up
  // to 0.5 km class 3, to 2 km class 1, beyond NoData. Expected from brute
  // force over the cells GDAL's rasterization burns the roads into on the
  // same grid.
  const Raster roaddist((out / "roaddist.tif").string());
  const int cols = roaddist.cells.cols, rows = roaddist.cells.rows;
  std::vector<unsigned char> burnt(static_cast<std::size_t>(cols) * rows, 0);
  {
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", cols, rows, 1, GDT_Byte, nullptr);
    GDALSetGeoTransform(mem, const_cast<double*>(roaddist.gt));
    GDALDatasetH src = GDALOpenEx((data / "roads.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(src, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(src, 0);
    int band = 1;
    double one = 1;
    ASSERT_EQ(GDALRasterizeLayers(mem, 1, &band, 1, &layer, nullptr, nullptr, &one, nullptr, nullptr, nullptr),
              CE_None);
    ASSERT_EQ(
        GDALRasterIO(GDALGetRasterBand(mem, 1), GF_Read, 0, 0, cols, rows, burnt.data(), cols, rows, GDT_Byte, 0, 0),
        CE_None);
    GDALClose(src);
    GDALClose(mem);
  }
  std::size_t near = 0, far = 0, beyond = 0;
  for (int rr = 0; rr < rows; ++rr)
    for (int c = 0; c < cols; ++c) {
      double d = std::numeric_limits<double>::infinity();
      for (int sr = 0; sr < rows; ++sr)
        for (int sc = 0; sc < cols; ++sc)
          if (burnt[static_cast<std::size_t>(sr) * cols + sc])
            d = std::min(d, std::hypot((sc - c) * roaddist.gt[1], (sr - rr) * roaddist.gt[5]));
      if (std::abs(d - 500) < 1e-3 || std::abs(d - 2000) < 1e-3) continue;
      const double want = d <= 500 ? 3 : d <= 2000 ? 1 : std::numeric_limits<double>::quiet_NaN();
      const double got = roaddist.At(roaddist.X(c), roaddist.Y(rr));
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << c << "," << rr;
        ++beyond;
      } else {
        EXPECT_EQ(got, want) << c << "," << rr << " at " << d << " m";
        (want == 3 ? near : far) += 1;
      }
    }
  EXPECT_GT(near, 100u);
  EXPECT_GT(far, 100u);
  EXPECT_GT(beyond, 0u);

  // The depth: FIXED 500 3, power 2, over the wells.
  const Raster depth((out / "depth.tif").string());
  for (int rr = 0; rr < depth.cells.rows; ++rr)
    for (int c = 0; c < depth.cells.cols; ++c) {
      double s = 0, w = 0;
      for (const auto& p : wells) {
        const double d = std::hypot(p[0] - depth.X(c), p[1] - depth.Y(rr));
        if (d <= 500) s += p[2] / (d * d), w += 1 / (d * d);
      }
      EXPECT_NEAR(depth.cells.At(c, rr), s / w, 1e-3) << c << "," << rr;
    }

  // The overlay: slope class + 2 x road class - depth, where all three are.
  const Raster slope((out / "slopeclass.tif").string()), suitability((out / "suitability.tif").string());
  std::size_t both = 0;
  for (int rr = 0; rr < suitability.cells.rows; ++rr)
    for (int c = 0; c < suitability.cells.cols; ++c) {
      const double x = suitability.X(c), y = suitability.Y(rr);
      const double want = slope.At(x, y) + 2 * roaddist.At(x, y) - depth.At(x, y);
      const double got = suitability.At(x, y);
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << c << "," << rr;
      } else {
        EXPECT_NEAR(got, want, 1e-3) << c << "," << rr;
        ++both;
      }
    }
  EXPECT_GT(both, 50u);
}

}  // namespace
}  // namespace ka::tooltest
