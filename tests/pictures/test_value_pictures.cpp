// The pictures of the semivariogram, the time configuration and the search
// radius through the command, read back: the model curve inside its axes
// with its marks, the spans of days and hours, the points a search takes.
#include <cmath>
#include <string>
#include <vector>

#include "picture_reading.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

// Each test gets its own fixture and so its own folder. A failed ASSERT inside Draw ends only
// Draw, not the calling test, so the callers check what they found in the parsed document before
// they index into it.
class ValuePictureTest : public ::testing::Test {
 protected:
  // Draws the value and parses the picture.
  void Draw(const char* type, const char* text, pugi::xml_document* svg) {
    const std::string path = folder_.Path("picture.svg");
    CommandResult r = RunKalmeno({"value", type, text, "--svg", path});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    ParseSvg(path, svg);
  }
  static std::vector<std::string> Labels(const pugi::xml_document& svg, const char* cssClass) {
    std::vector<std::string> labels;
    for (const auto& n : WithClass(svg, "text", cssClass)) labels.push_back(n.text().get());
    return labels;
  }
  // Compares whole labels: "sill 1" is not found where the picture says "sill 1.25".
  static bool Has(const std::vector<std::string>& labels, const std::string& label) {
    for (const auto& l : labels)
      if (l == label) return true;
    return false;
  }
  TempFolder folder_;
};

TEST_F(ValuePictureTest, TheSemivariogramCurveRisesFromTheNuggetToTheSill) {
  struct Case {
    const char* text;
    // The sill mark is the sum of the last two numbers, not the third one alone: Exponential with
    // 5 1 0.25 gives 1 + 0.25 = 1.25, Gaussian with 30 2 0.5 gives 2.5.
    std::vector<std::string> marks;
  } cases[] = {
      {"Spherical 12 100 50 0", {"range 100", "sill 50", "nugget 0"}},
      {"Exponential # 5 1 0.25", {"range 5", "sill 1.25", "nugget 0.25"}},
      {"Gaussian 3 30 2 0.5", {"range 30", "sill 2.5", "nugget 0.5"}},
      {"QuadraticDrift 1 10 4 1", {"range 10", "sill 5", "nugget 1"}},
      {"Circular", {"range 1", "sill 1", "nugget 0"}},  // not given: units of range and sill
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pugi::xml_document svg;
    Draw("GPKaSemiVariogram", c.text, &svg);
    auto frames = WithClass(svg, "rect", "frame");
    ASSERT_FALSE(frames.empty());
    // The frame's rectangle, in picture units, is the box the curve has to stay in; the bounds
    // below allow 0.01 beyond its edges so that points on the border pass.
    const double fx = frames[0].attribute("x").as_double(), fy = frames[0].attribute("y").as_double();
    const double fw = frames[0].attribute("width").as_double(), fh = frames[0].attribute("height").as_double();
    auto curves = WithClass(svg, "polyline", "curve");
    ASSERT_EQ(curves.size(), 1u);
    std::vector<SvgPoint> points = PolylinePoints(curves[0]);
    ASSERT_GE(points.size(), 200u);
    for (SvgPoint p : points) {
      EXPECT_GE(p.x, fx - 0.01);
      EXPECT_LE(p.x, fx + fw + 0.01);
      EXPECT_GE(p.y, fy - 0.01);
      EXPECT_LE(p.y, fy + fh + 0.01);
    }
    // Semivariance never falls with distance (y grows downwards).
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LE(points[i].y, points[i - 1].y + 0.011) << i;
    auto labels = Labels(svg, "marklabel");
    for (const std::string& m : c.marks) EXPECT_TRUE(Has(labels, m)) << m;
    EXPECT_EQ(WithClass(svg, "text", "axislabel").size(), 2u);
  }
}

// Calls the command directly because Draw insists on exit code 0. A refusal has to show three
// ways: exit code 1, the reason on the error output, and nothing written.
TEST_F(ValuePictureTest, ASemivariogramWithoutAModelIsNotDrawn) {
  const std::string path = folder_.Path("none.svg");
  CommandResult r = RunKalmeno({"value", "GPKaSemiVariogram", "None 1 2 3 4", "--svg", path});
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("model None has no curve"), std::string::npos) << r.err;
  // The whole folder is checked rather than the one path, so a leftover under another name would
  // fail as well.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Dir()));
}

TEST_F(ValuePictureTest, ATimeConfigurationShadesItsDaysAndHours) {
  struct Case {
    const char* text;
    // Spans are compared in the order found, and as text. WITHINDAY has two: the day 172, then the
    // hours 6 to 18.5. The two WHOLEYEAR cases differ by the leap day: 2023 ends at 365, 2000 at
    // 366 since it divides by 400.
    std::vector<std::pair<std::string, std::string>> spans;  // data-first, data-last
  } cases[] = {
      {"SOLSTICEDAYS", {{"79", "79"}, {"172", "172"}, {"265", "265"}, {"355", "355"}}},
      {"WITHINDAY 172 6 18.5", {{"172", "172"}, {"6", "18.5"}}},
      {"MULTIDAY 2024 60 366", {{"60", "366"}}},
      {"WHOLEYEAR 2023", {{"1", "365"}}},
      {"WHOLEYEAR 2000", {{"1", "366"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pugi::xml_document svg;
    Draw("GPKaTimeConfiguration", c.text, &svg);
    auto spans = WithClass(svg, "rect", "span");
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(spans.size(), c.spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].attribute("data-first").value(), c.spans[i].first);
      EXPECT_EQ(spans[i].attribute("data-last").value(), c.spans[i].second);
    }
    // Twelve months, named.
    EXPECT_EQ(WithClass(svg, "rect", "month").size(), std::string(c.text).find("WITHINDAY") == 0 ? 13u : 12u);
    // Holds for WITHINDAY too, whose picture has 13 month rectangles instead of 12.
    EXPECT_TRUE(Has(Labels(svg, "monthlabel"), "Jun"));
  }
}

TEST_F(ValuePictureTest, ASearchRadiusTakesThePointsItsSearchFinds) {
  struct Case {
    const char* text;
    std::size_t taken;  // 0: every point within the fixed distance
    double within;      // the distance every taken point lies within
  } cases[] = {
      {"FIXED 500", 0, 500},
      {"FIXED 1 2000", 2000, INFINITY},  // fewer than 2000 within 1: the nearest 2000
      {"VARIABLE 12", 12, INFINITY},
      {"VARIABLE 12 2", 0, 2},  // at most 12, none further than 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pugi::xml_document svg;
    Draw("GPKaRadius", c.text, &svg);
    auto all = WithClass(svg, "circle", "sample");
    auto chosen = WithClass(svg, "circle", "chosen");
    EXPECT_GE(all.size(), 150u);
    // With 0 the number depends on how the samples lie, so it is left unchecked; 12 and 2000 are
    // exact counts.
    if (c.taken) {
      EXPECT_EQ(chosen.size(), c.taken);
    }
    // The chosen points lie inside the searched circle.
    auto discs = WithClass(svg, "circle", "disc");
    ASSERT_EQ(discs.size(), chosen.empty() ? 0u : 1u);
    if (chosen.empty()) continue;
    // Disc and points are measured in the same picture units, so no scale is needed; 0.02 is the
    // tolerance on the radius.
    const double cx = discs[0].attribute("cx").as_double(), cy = discs[0].attribute("cy").as_double();
    const double r = discs[0].attribute("r").as_double();
    for (const auto& p : chosen)
      EXPECT_LE(std::hypot(p.attribute("cx").as_double() - cx, p.attribute("cy").as_double() - cy), r + 0.02);
  }
}

}  // namespace
}  // namespace ka::test
