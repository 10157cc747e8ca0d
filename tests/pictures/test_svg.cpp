// The SVG writer and its plotting vocabulary: numbers on labels, tick
// positions, shading, curves kept inside the chart, cells and calendar
// spans as a reader of the file finds them.
#include <cmath>
#include <string>
#include <vector>

#include "picture_reading.h"
#include "pictures/svg.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

using pictures::NiceTicks;
using pictures::NumberLabel;

// A third is cut to six significant digits, 1e20 switches to an exponent, and negative zero loses
// its sign so that an axis never reads "-0".
TEST(PictureNumbers, LabelsAreShortAndExact) {
  struct Case {
    double v;
    const char* label;
  } cases[] = {{0, "0"},        {0.25, "0.25"}, {1200, "1200"},    {-3, "-3"},  {1.0 / 3, "0.333333"},
               {1e20, "1e+20"}, {NAN, "NaN"},   {INFINITY, "inf"}, {-0.0, "0"}, {12.5, "12.5"}};
  for (const Case& c : cases) EXPECT_EQ(NumberLabel(c.v), c.label) << c.v;
}

TEST(PictureNumbers, TicksAreRoundStepsInsideTheRange) {
  // The third argument is a wish, not a count. 100 / 5 gives steps of 20 and six ticks; 1 / 4 =
  // 0.25 is raised to 0.5 and gives three. From -5 to 5 the step is 2, so the ticks stop at -4 and
  // 4, inside the ends.
  EXPECT_EQ(NiceTicks(0, 100, 5), (std::vector<double>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(NiceTicks(0, 1, 4), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(NiceTicks(-5, 5, 5), (std::vector<double>{-4, -2, 0, 2, 4}));
  // An empty, reversed, infinite or NaN range has no usable step, and the answer is an empty list.
  for (auto [lo, hi] : {std::pair{1.0, 1.0}, {2.0, 1.0}, {0.0, INFINITY}, {NAN, 1.0}})
    EXPECT_TRUE(NiceTicks(lo, hi).empty()) << lo << " " << hi;
  // A huge range still gives a handful of ticks, not millions.
  EXPECT_LE(NiceTicks(0, 1e300, 6).size(), 12u);
}

TEST(PictureShading, ZeroIsWhiteAndSignsHaveTheirOwnColour) {
  EXPECT_EQ(pictures::ShadeColour(0, 0, 4), "#ffffff");
  EXPECT_EQ(pictures::ShadeColour(4, 0, 4), "#1f5fa8");
  EXPECT_EQ(pictures::ShadeColour(0, -1, 8), "#ffffff");
  // Each sign is scaled by its own end of the range: -1 is the lowest value of -1 to 8 and gets
  // the full red, although 8 is far larger.
  EXPECT_EQ(pictures::ShadeColour(-1, -1, 8), "#c0392b");
  EXPECT_NE(pictures::ShadeColour(2, 0, 4), pictures::ShadeColour(3, 0, 4));
}

class PictureFileTest : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(PictureFileTest, CurvesStayInsideTheFrameAndBreakAtGaps) {
  pictures::SvgDocument doc(600, 400, "curve");
  pictures::Plot plot(doc, doc.Content(), {"x", 0, 10}, {"y", 0, 1});
  plot.DrawAxes();
  // Beyond the y range on both sides, with a gap in the middle.
  std::vector<pictures::Point> points{{0, -5}, {2, 0.5}, {4, 9}, {5, NAN}, {6, 0.2}, {10, 0.8}};
  plot.Curve(points, "curve");
  const std::string path = folder_.Path("curve.svg");
  doc.Save(path);
  pugi::xml_document svg;
  ParseSvg(path, &svg);
  auto frames = WithClass(svg, "rect", "frame");
  ASSERT_FALSE(frames.empty());
  const double fx = frames[0].attribute("x").as_double(), fy = frames[0].attribute("y").as_double();
  const double fw = frames[0].attribute("width").as_double(), fh = frames[0].attribute("height").as_double();
  auto curves = WithClass(svg, "polyline", "curve");
  // The NaN splits the six points into a run of three, x 0 to 4, and a run of two, x 6 to 10.
  ASSERT_EQ(curves.size(), 2u);  // broken at the NaN
  std::size_t count = 0;
  for (const auto& c : curves)
    for (SvgPoint p : PolylinePoints(c)) {
      ++count;
      EXPECT_GE(p.x, fx - 0.01);
      EXPECT_LE(p.x, fx + fw + 0.01);
      EXPECT_GE(p.y, fy - 0.01);
      EXPECT_LE(p.y, fy + fh + 0.01);
    }
  // 3 + 2 = 5: the values -5 and 9 do not shorten their run, they appear as points held within the
  // frame. The NaN itself leaves no point.
  EXPECT_EQ(count, 5u);
  // Ticks are labelled and both axes named.
  EXPECT_GE(WithClass(svg, "text", "ticklabel").size(), 6u);
  EXPECT_EQ(WithClass(svg, "text", "axislabel").size(), 2u);
}

TEST_F(PictureFileTest, AnAxisThatCannotBeDrawnIsRefused) {
  pictures::SvgDocument doc(600, 400, "bad");
  // The last range has finite ends, but its width of 2e308 is beyond the largest double, about
  // 1.8e308, and overflows to infinity.
  for (auto [lo, hi] : {std::pair{1.0, 1.0}, {0.0, INFINITY}, {NAN, 1.0}, {-1e308, 1e308}})
    EXPECT_THROW(pictures::Plot(doc, doc.Content(), {"x", lo, hi}, {"y", 0, 1}), pictures::PictureError);
}

TEST_F(PictureFileTest, CellsAndSpansCarryWhatTheyStandFor) {
  pictures::SvgDocument doc(700, 700, "cells & <days>");
  // Two rows of three columns, stored row by row: index 2 is row 0, column 2, with weight -1, and
  // index 4 is row 1, column 1.
  pictures::CellGrid grid{2, 3, {1, 0, -1, 0.5, 2, 0}};
  pictures::DrawCellGrid(doc, {16, 50, 500, 300}, grid);
  // The first span is a single day, as both ends are included. The second runs past the end of the
  // year and must be cut there, not dropped.
  std::vector<pictures::CalendarSpan> spans{{60, 60, "day 60"}, {300, 400, "to the end"}};
  pictures::DrawCalendarStrip(doc, {16, 400, 660, 120}, 2024, spans);
  const std::string path = folder_.Path("cells.svg");
  doc.Save(path);
  pugi::xml_document svg;
  ParseSvg(path, &svg);
  // The ampersand and angle brackets have to be escaped in the file, or it would not parse; the
  // parser turns them back.
  EXPECT_STREQ(svg.document_element().child("title").text().get(), "cells & <days>");
  auto cells = WithClass(svg.child("svg").find_child_by_attribute("g", "class", "cells"), "rect", "cell");
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_STREQ(cells[2].attribute("data-weight").value(), "-1");
  EXPECT_STREQ(cells[4].attribute("data-row").value(), "1");
  auto daySpans = WithClass(svg, "rect", "span");
  ASSERT_EQ(daySpans.size(), 2u);
  EXPECT_STREQ(daySpans[1].attribute("data-last").value(), "366");  // a leap year ends on day 366
}

TEST_F(PictureFileTest, AFileThatCannotBeWrittenLeavesNothing) {
  pictures::SvgDocument doc(100, 100, "x");
  EXPECT_THROW(doc.Save(folder_.Path("no such folder/x.svg")), pictures::PictureError);
  // An empty path names no file and is refused with the same exception as a missing folder.
  EXPECT_THROW(doc.Save(""), pictures::PictureError);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Dir()));
}

}  // namespace
}  // namespace ka::test
