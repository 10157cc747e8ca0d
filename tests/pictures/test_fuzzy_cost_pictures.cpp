// The pictures of fuzzy functions and of horizontal and vertical factors
// through the command: each file parses as SVG, its curve stays inside the
// chart's frame, and what it draws follows the value (the membership at a
// midpoint, the angles at which no move is possible).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "picture_reading.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
  bool Holds(const SvgPoint& p) const {
    const double e = 0.01;  // coordinates are written to two decimals
    return p.x >= x - e && p.x <= x + width + e && p.y >= y - e && p.y <= y + height + e;
  }
};

Frame FrameOf(const pugi::xml_node& svg) {
  auto frames = WithClass(svg, "rect", "frame");
  if (frames.empty()) {
    ADD_FAILURE() << "no frame";
    return {};
  }
  const pugi::xml_node f = frames.front();
  return {f.attribute("x").as_double(), f.attribute("y").as_double(), f.attribute("width").as_double(),
          f.attribute("height").as_double()};
}

// The curve's points, each checked to lie inside the frame.
std::vector<SvgPoint> CurveInsideFrame(const std::string& path, pugi::xml_document* doc) {
  ParseSvg(path, doc);
  const pugi::xml_node svg = doc->document_element();
  const Frame frame = FrameOf(svg);
  std::vector<SvgPoint> all;
  auto curves = WithClass(svg, "polyline", "curve");
  EXPECT_FALSE(curves.empty()) << "no curve in " << path;
  for (const auto& c : curves) {
    std::vector<SvgPoint> points = PolylinePoints(c);
    EXPECT_GE(points.size(), 2u);
    for (const SvgPoint& p : points) EXPECT_TRUE(frame.Holds(p)) << p.x << "," << p.y << " outside the frame";
    all.insert(all.end(), points.begin(), points.end());
  }
  return all;
}

// The curve's height (0 at the bottom, 1 at the top of the frame) at the
// point nearest to a fraction of the frame's width.
double HeightAt(const pugi::xml_document& doc, const std::vector<SvgPoint>& curve, double across) {
  const Frame frame = FrameOf(doc.document_element());
  const double x = frame.x + across * frame.width;
  const SvgPoint* best = nullptr;
  for (const SvgPoint& p : curve)
    if (!best || std::fabs(p.x - x) < std::fabs(best->x - x)) best = &p;
  return best ? (frame.y + frame.height - best->y) / frame.height : -1;
}

class FuzzyCostPictures : public ::testing::Test {
 protected:
  TempFolder folder_;
  std::string svg_ = folder_.Path("picture.svg");
};

TEST_F(FuzzyCostPictures, FuzzyFunctionCurvesStayInsideTheChart) {
  for (const char* text : {"Gaussian 10 0.5", "Small 3 5", "Large 50 3", "Near 5 0.1", "MSSmall 1 2", "MSLarge 2 1",
                           "Linear 0 255", "Linear 5 -5", "Linear 4 4"}) {
    SCOPED_TRACE(text);
    CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", text, "--svg", svg_});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    pugi::xml_document doc;
    std::vector<SvgPoint> curve = CurveInsideFrame(svg_, &doc);
    EXPECT_NE(std::string(doc.document_element().child_value("title")).find("Fuzzy function"), std::string::npos);
  }
}

// Membership 0.5 at the midpoint; the y axis runs to 1.05.
TEST_F(FuzzyCostPictures, AFuzzyFunctionIsDrawnOverTheRastersRange) {
  RasterRecipe recipe;
  recipe.columns = 101;
  recipe.rows = 1;
  recipe.cell = [](int c, int) { return c; };
  const std::string raster = folder_.Path("elevation.tif");
  WriteRaster(raster, recipe);
  StoreStatistics(raster);
  CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", "Small # #", "--raster", raster, "--svg", svg_});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.OutLines().at(1), "defaults: 50 5");
  pugi::xml_document doc;
  std::vector<SvgPoint> curve = CurveInsideFrame(svg_, &doc);
  EXPECT_NEAR(HeightAt(doc, curve, 0.5), 0.5 / 1.05, 0.01);  // midpoint 50 of 0 to 100
  EXPECT_NEAR(HeightAt(doc, curve, 0.0), 1 / 1.05, 0.01);
  std::vector<std::string> labels;
  for (const auto& t : WithClass(doc.document_element(), "text", "ticklabel")) labels.push_back(t.child_value());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "100"), labels.end());
  bool captioned = false;
  for (const auto& t : WithClass(doc.document_element(), "text", "caption"))
    captioned = captioned || std::string(t.child_value()).find("0 to 100") != std::string::npos;
  EXPECT_TRUE(captioned);
}

TEST_F(FuzzyCostPictures, AnOpenMidpointNeedsARaster) {
  CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", "Gaussian # 0.5", "--svg", svg_});
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("--raster"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(svg_));
}

struct Band {
  std::string from, to;
  friend bool operator==(const Band&, const Band&) = default;
};

std::vector<Band> ImpossibleBands(const pugi::xml_document& doc) {
  std::vector<Band> bands;
  for (const auto& b : WithClass(doc.document_element(), "rect", "impossible"))
    bands.push_back({b.attribute("data-from").value(), b.attribute("data-to").value()});
  return bands;
}

TEST_F(FuzzyCostPictures, FactorCurvesShowWhereNoMoveIsPossible) {
  struct Case {
    const char* type;
    std::string text;
    std::vector<Band> bands;
  } cases[] = {
      {"GPKaHorizontalFactor", "BINARY 2 90", {{"90", "180"}}},
      {"GPKaHorizontalFactor", "BINARY 2 181", {}},
      {"GPKaHorizontalFactor", "FORWARD 0.5 1.5", {{"135", "180"}}},
      {"GPKaHorizontalFactor", "INVERSE_LINEAR 2 180 0.01", {{"180", "180"}}},
      {"GPKaVerticalFactor", "BINARY 1 -30 45", {{"-90", "-30"}, {"45", "90"}}},
      {"GPKaVerticalFactor", "SEC -89 89 1", {{"-90", "-89"}, {"89", "90"}}},  // steep: clamped at the top
      {"GPKaVerticalFactor", "COS_SEC -90 90 2 3", {{"-90", "-90"}, {"90", "90"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandResult r = RunKalmeno({"value", c.type, c.text, "--svg", svg_});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    pugi::xml_document doc;
    CurveInsideFrame(svg_, &doc);
    EXPECT_EQ(ImpossibleBands(doc), c.bands);
  }
  // A table file (without spaces in its path: the text form splits there).
  TempFolder plain("kalmeno_pictures");
  const std::string file = plain.File("factors.txt", "0 1\n60 2\n120 5\n");
  CommandResult r = RunKalmeno({"value", "GPKaHorizontalFactor", "TABLE " + file, "--svg", svg_});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  pugi::xml_document doc;
  std::vector<SvgPoint> curve = CurveInsideFrame(svg_, &doc);
  EXPECT_EQ(ImpossibleBands(doc), (std::vector<Band>{{"120.5", "180"}}));
}

}  // namespace
}  // namespace ka::test
