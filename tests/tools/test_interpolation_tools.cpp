// IDW_ka and Spline_ka run as a model runs them: values made as a model
// holds them (the search radius as a radius value, read through its host
// radius object), points the test writes with GDAL, and every cell checked
// against an independent computation (the formula applied directly, the
// plane the points lie on); the refusals of the three distance and
// interpolation tools.
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

namespace fs = std::filesystem;

// A layer of one geometry type in a new GeoPackage: each feature's WKT and
// the value of a real field VALUE (none: null).
std::string WriteFeatures(const std::string& path, OGRwkbGeometryType type, const std::vector<std::string>& wkts,
                          const std::vector<std::optional<double>>& values = {}) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_NE(ds, nullptr) << path;
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, fs::path(path).stem().c_str(), srs, type, nullptr);
  OSRDestroySpatialReference(srs);
  OGRFieldDefnH f = OGR_Fld_Create("VALUE", OFTReal);
  OGR_L_CreateField(layer, f, TRUE);
  OGR_Fld_Destroy(f);
  for (std::size_t i = 0; i < wkts.size(); ++i) {
    OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    // An index past the end of values leaves the field unset, as for a wall layer written without
    // values; a nullopt entry writes an explicit null.
    if (i < values.size() && values[i]) OGR_F_SetFieldDouble(feat, 0, *values[i]);
    if (i < values.size() && !values[i]) OGR_F_SetFieldNull(feat, 0);
    OGRGeometryH g = nullptr;
    // The parser moves the pointer it is given past the text it reads, so it gets a local one.
    char* wkt = const_cast<char*>(wkts[i].c_str());
    EXPECT_EQ(OGR_G_CreateFromWkt(&wkt, nullptr, &g), OGRERR_NONE) << wkts[i];
    // The feature takes ownership of g, so OGR_F_Destroy frees both and g must not be destroyed
    // here.
    OGR_F_SetGeometryDirectly(feat, g);
    EXPECT_EQ(OGR_L_CreateFeature(layer, feat), OGRERR_NONE);
    OGR_F_Destroy(feat);
  }
  GDALClose(ds);
  return path;
}

// X and Y give cell centres, hence the half: with an origin of 0 and cells of 10, X(0) is 5. In a
// north-up raster gt[5] is negative, so Y falls as r grows. The rotation terms gt[2] and gt[4] are
// ignored.
struct GridOf {
  double gt[6];
  int cols, rows;
  double X(int c) const { return gt[0] + (c + 0.5) * gt[1]; }
  double Y(int r) const { return gt[3] + (r + 0.5) * gt[5]; }
};

// Reads the grid from the tool's own output, so expected values are worked out at the cells the
// tool chose and the tests need not predict its extent.
GridOf GridOfRaster(const std::string& path) {
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  EXPECT_NE(ds, nullptr) << path;
  GridOf g{};
  GDALGetGeoTransform(ds, g.gt);
  g.cols = GDALGetRasterXSize(ds);
  g.rows = GDALGetRasterYSize(ds);
  GDALClose(ds);
  return g;
}

class InterpolationTools : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ka::test::Kalmeno().Ok()); }
  ka::test::TempFolder dir_;
};

struct Point {
  double x, y, z;
};

// The IDW value of a cell by the definition, every point tried.
double DirectIdw(double x, double y, const std::vector<Point>& pts, double power, bool fixed, double distance,
                 int count, const std::vector<std::pair<Point, Point>>& walls = {}) {
  std::vector<std::pair<double, double>> seen;  // distance, value
  for (const Point& p : pts) {
    bool hidden = false;
    for (const auto& w : walls) {
      // A cross product: its sign tells on which side of the line from a to b the point lies, and
      // 0 means on the line.
      auto side = [](const Point& a, const Point& b, double px, double py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
      };
      // A wall hides p only when the two segments properly cross, each having its ends on opposite
      // sides of the other. For a wall from (-10, 55) to (110, 55), a cell at (52.5, 57.5) and p
      // at (20, 20), s1 is 300, s2 is -4200, s3 is -2262.5 and s4 is 2237.5, so p is hidden. A
      // mere touch makes a product 0 and hides nothing.
      const double s1 = side(w.first, w.second, x, y), s2 = side(w.first, w.second, p.x, p.y);
      const Point cell{x, y, 0};
      const double s3 = side(cell, p, w.first.x, w.first.y), s4 = side(cell, p, w.second.x, w.second.y);
      hidden = hidden || (s1 * s2 < 0 && s3 * s4 < 0);
    }
    if (!hidden) seen.push_back({std::hypot(p.x - x, p.y - y), p.z});
  }
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<double, double>> used;
  // Because seen is sorted, a variable search takes the nearest points up to count; a distance of
  // 0 or less sets it no limit. A fixed search takes every point within distance.
  for (const auto& s : seen)
    if (fixed ? s.first <= distance
              : (used.size() < static_cast<std::size_t>(count) && (distance <= 0 || s.first <= distance)))
      used.push_back(s);
  // The count of a fixed search is a minimum: when the radius holds fewer, the nearest count
  // points are used however far away, or all visible ones if there are not enough.
  if (fixed && used.size() < static_cast<std::size_t>(count))
    used.assign(seen.begin(), seen.begin() + std::min<std::size_t>(count, seen.size()));
  if (used.empty()) return std::numeric_limits<double>::quiet_NaN();
  // A point at the cell centre gives its value outright; its weight below would divide by zero.
  if (used.front().first == 0) return used.front().second;
  double s = 0, w = 0;
  // With power 2, a 10 at distance 1 and a 40 at distance 2 give (10 + 10) / (1 + 0.25) = 16.
  for (const auto& u : used) {
    s += u.second / std::pow(u.first, power);
    w += 1 / std::pow(u.first, power);
  }
  return s / w;
}

// Scattered but repeatable points: x from 7 to 300, y from 3 to 194, z from 10 to 60. The one for
// i = 1 is (44.3, 74.9, 23.7).
std::vector<Point> WellPoints() {
  std::vector<Point> p;
  for (int i = 0; i < 40; ++i)
    p.push_back({7.0 + std::fmod(i * 37.3, 293.0), 3.0 + std::fmod(i * 71.9, 191.0), 10.0 + std::fmod(i * 13.7, 50.0)});
  return p;
}

std::string WritePoints(const std::string& path, const std::vector<Point>& pts, bool withNull) {
  std::vector<std::string> wkts;
  std::vector<std::optional<double>> values;
  for (const Point& p : pts) {
    wkts.push_back("POINT (" + std::to_string(p.x) + " " + std::to_string(p.y) + ")");
    values.push_back(p.z);
  }
  if (withNull) {
    wkts.push_back("POINT (150 100)");  // no value: left out
    values.push_back(std::nullopt);
  }
  return WriteFeatures(path, wkbPoint, wkts, values);
}

// The radius value's host radius object decides the search: fixed with a
// minimum, variable with a maximum distance; the power as given; a point
// without a value left out.
TEST_F(InterpolationTools, IdwAsTheFormulaSays) {
  // Points written with 6 decimals: the test reads back the same numbers.
  std::vector<Point> pts = WellPoints();
  for (Point& p : pts) p.x = std::stod(std::to_string(p.x)), p.y = std::stod(std::to_string(p.y));
  const std::string wells = WritePoints(dir_ / "wells.gpkg", pts, true);
  // The other fields restate the radius text for DirectIdw, so the two must agree. A count of 0
  // means no minimum, a distance of 0 no limit.
  struct Case {
    const char* radius;
    bool fixed;
    double distance;
    int count;
    double power;
  } cases[] = {{"FIXED 40", true, 40, 0, 2.0},
               {"FIXED 25 4", true, 25, 4, 1.5},
               {"VARIABLE 5", false, 0, 5, 2.0},
               {"VARIABLE 8 50", false, 50, 8, 3.0}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    const std::string out = dir_ / ("idw" + std::to_string(k++) + ".tif");
    ToolOutcome r =
        RunTool("IDW_ka",
                {FeatureValue(wells), FieldValue("VALUE", 3), OutputValue(out), ValueFromText(CLSID_GPKaCellSize, "10"),
                 DoubleValue(c.power), ValueFromText(CLSID_GPKaRadius, c.radius)},
                2);
    ASSERT_EQ(r.status, S_OK) << r.messages;
    const GridOf g = GridOfRaster(out);
    const Cells v = ReadCells(out);
    std::size_t empty = 0;
    for (int rr = 0; rr < g.rows; ++rr)
      for (int cc = 0; cc < g.cols; ++cc) {
        const double want = DirectIdw(g.X(cc), g.Y(rr), pts, c.power, c.fixed, c.distance, c.count);
        // Empty cells are checked apart, since EXPECT_NEAR fails on NaN even when both sides are
        // NaN.
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(v.At(cc, rr))) << cc << "," << rr;
          ++empty;
        } else {
          EXPECT_NEAR(v.At(cc, rr), want, 1e-3) << cc << "," << rr;
        }
      }
    // Makes sure the empty branch above was really reached. "FIXED 25 4" cannot reach it, as its
    // minimum brings in the four nearest points.
    if (std::string(c.radius) == "FIXED 40") {
      EXPECT_GT(empty, 0u) << "cells no point is near";
    }
  }
}

// A wall between the cells and the points across it: those points no
// longer count, and the answer is the one without them.
TEST_F(InterpolationTools, IdwHonoursBarriers) {
  // Two points of 10 lie south of y = 55 and three of 100 north of it. The wall runs past them at
  // both ends, from -10 to 110 against their 20 to 80.
  const std::vector<Point> pts = {{20, 20, 10}, {80, 30, 10}, {50, 75, 100}, {30, 90, 100}, {70, 95, 100}};
  const std::string wells = WritePoints(dir_ / "wells.gpkg", pts, false);
  const std::string wall = WriteFeatures(dir_ / "wall.gpkg", wkbLineString, {"LINESTRING (-10 55, 110 55)"});
  auto run = [&](const std::string& out, bool barrier) {
    std::vector<ComPtr<IGPValue>> values = {FeatureValue(wells), FieldValue("VALUE", 3),
                                            OutputValue(out),    ValueFromText(CLSID_GPKaCellSize, "5"),
                                            DoubleValue(2),      ValueFromText(CLSID_GPKaRadius, "VARIABLE 5")};
    if (barrier) values.push_back(FeatureValue(wall));
    ToolOutcome r = RunTool("IDW_ka", values);
    EXPECT_EQ(r.status, S_OK) << r.messages;
    return ReadCells(out);
  };
  const Cells open = run(dir_ / "open.tif", false), walled = run(dir_ / "walled.tif", true);
  // Both rasters are indexed with this grid, so the runs with and without the wall must produce
  // the same cells.
  const GridOf g = GridOfRaster(dir_ / "walled.tif");
  std::size_t changed = 0;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.cols; ++c) {
      const double want = DirectIdw(g.X(c), g.Y(r), pts, 2, false, 0, 5, {{{-10, 55, 0}, {110, 55, 0}}});
      EXPECT_NEAR(walled.At(c, r), want, 1e-3) << c << "," << r;
      changed += std::abs(walled.At(c, r) - open.At(c, r)) > 1.0;
      // Each side of the wall sees only its own values.
      EXPECT_NEAR(walled.At(c, r), g.Y(r) < 55 ? 10.0 : 100.0, 1e-3) << c << "," << r;
    }
  EXPECT_GT(changed, static_cast<std::size_t>(g.cols * g.rows / 2));
}

// Points on a plane make the plane, both kinds; a step shows how the two
// kinds differ: the regularized spline swings farther past the data.
TEST_F(InterpolationTools, SplineKinds) {
  std::vector<Point> plane = WellPoints();
  for (Point& p : plane) {
    p.x = std::stod(std::to_string(p.x)), p.y = std::stod(std::to_string(p.y));
    // Computed after the rounding, so each value lies on the plane at the position actually
    // written.
    p.z = 100 + 0.25 * p.x - 0.4 * p.y;
  }
  // The added point without a value sits where the plane is 97.5; counted as 0 it would dent the
  // surface.
  const std::string in = WritePoints(dir_ / "plane.gpkg", plane, true);
  // The lower-case spelling checks that the keyword is taken without regard to case.
  for (const char* kind : {"REGULARIZED", "TENSION", "tension"}) {
    const std::string out = dir_ / (std::string(kind) + ".tif");
    ToolOutcome r = RunTool("Spline_ka", {FeatureValue(in), FieldValue("VALUE", 3), OutputValue(out),
                                          ValueFromText(CLSID_GPKaCellSize, "10"), StringValue(kind), DoubleValue(0.5),
                                          ValueFromText(CLSID_GPLong, "9")});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    const GridOf g = GridOfRaster(out);
    const Cells v = ReadCells(out);
    for (int rr = 0; rr < g.rows; ++rr)
      for (int c = 0; c < g.cols; ++c) EXPECT_NEAR(v.At(c, rr), 100 + 0.25 * g.X(c) - 0.4 * g.Y(rr), 1e-2);
  }
  std::vector<Point> step;
  for (int i = 0; i < 60; ++i) {
    const double x = std::fmod(i * 37.3, 200.0), y = std::fmod(i * 71.9, 200.0);
    // A disc of 100 with radius 50 around (100, 100), and 0 outside. For i = 7 the point (61.1,
    // 103.3) is about 39 from the centre and gets 100.
    step.push_back({x, y, std::hypot(x - 100, y - 100) < 50 ? 100.0 : 0.0});
  }
  const std::string stepIn = WritePoints(dir_ / "step.gpkg", step, false);
  double peak[2];
  for (int t = 0; t < 2; ++t) {
    const std::string out = dir_ / ("step" + std::to_string(t) + ".tif");
    ToolOutcome r =
        RunTool("Spline_ka", {FeatureValue(stepIn), FieldValue("VALUE", 3), OutputValue(out),
                              ValueFromText(CLSID_GPKaCellSize, "2"), StringValue(t ? "TENSION" : "REGULARIZED")});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    const Cells v = ReadCells(out);
    peak[t] = *std::max_element(v.values.begin(), v.values.end());
  }
  // No input exceeds 100, so a higher cell is the spline's own overshoot. The tension spline,
  // peak[1], only has to peak lower; it may still pass 100.
  EXPECT_GT(peak[0], 100.0);
  EXPECT_LT(peak[1], peak[0]);
}

TEST_F(InterpolationTools, RefusalsLeaveNothing) {
  const std::string wells = WritePoints(dir_ / "wells.gpkg", WellPoints(), false);
  const std::string few = WritePoints(dir_ / "few.gpkg", {{1, 1, 1}, {5, 5, 2}}, false);
  // Shared by all the cases, so a file left by one would fail those after it too.
  const std::string out = dir_ / "out.tif";
  // The text in says must appear in the messages, so a refusal for another reason does not pass.
  // In the first case a cell size stands in sixth place, where the search radius belongs; in the
  // "three points" case the layer holds only two.
  struct Bad {
    const char* tool;
    std::vector<ComPtr<IGPValue>> values;
    const char* says;
  } bad[] = {
      {"IDW_ka",
       {FeatureValue(wells), FieldValue("VALUE", 3), OutputValue(out), nullptr, DoubleValue(2),
        ValueFromText(CLSID_GPKaCellSize, "10")},
       "search_radius"},
      {"IDW_ka", {FeatureValue(wells), FieldValue("NONE", 3), OutputValue(out)}, "NONE"},
      {"IDW_ka", {FeatureValue(wells), FieldValue("VALUE", 3), OutputValue(out), nullptr, DoubleValue(-1)}, "power"},
      {"Spline_ka",
       {FeatureValue(wells), FieldValue("VALUE", 3), OutputValue(out), nullptr, StringValue("CUBIC")},
       "spline_type"},
      {"Spline_ka",
       {FeatureValue(wells), FieldValue("VALUE", 3), OutputValue(out), nullptr, nullptr, nullptr,
        ValueFromText(CLSID_GPLong, "2")},
       "number_points"},
      {"Spline_ka", {FeatureValue(few), FieldValue("VALUE", 3), OutputValue(out)}, "three points"},
      {"EucDistance_ka", {FeatureValue(wells), OutputValue(out), DoubleValue(-5)}, "maximum_distance"},
      {"EucDistance_ka", {StringValue(dir_ / "nothing.tif"), OutputValue(out)}, "in_source_data"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.tool) + " " + b.says);
    ToolOutcome r = RunTool(b.tool, b.values);
    EXPECT_EQ(r.status, E_INVALIDARG);
    EXPECT_NE(r.messages.find(b.says), std::string::npos) << r.messages;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace ka::tooltest
