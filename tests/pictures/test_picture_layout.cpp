// Layout facts of the pictures, read back from the files: text measured in
// the font the pictures name, labels clear of legends, legends that list
// the shades a window uses and cover no example point, a membership curve
// that reaches its peak, titles with the numbers drawn, PNG renderings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "picture_reading.h"
#include "pictures/png_output.h"
#include "pictures/svg.h"
#include "pictures/text_measure.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

using pictures::Box;

// The font size a text class is set in (the style sheet's).
double FontPx(const pugi::xml_node& text) {
  // BoxOf measures with the number returned here. If it differs from the style sheet's size, the
  // overlap and margin checks run on boxes of the wrong size, so the two must change together.
  std::string cls = text.attribute("class").value();
  if (cls == "title") return 18;
  if (cls == "caption" || cls == "axislabel") return 13;
  // A search that may start only at position 0 is a prefix test, so "cellnumber" followed by
  // further words still gives 11.
  if (cls.rfind("cellnumber", 0) == 0) return 11;
  return 12;
}

// The box a <text> element covers, measured in the pictures' font.
Box BoxOf(const pugi::xml_node& text) {
  // SVG's own default anchor is start. A text without the attribute therefore extends to the right
  // from x and has to be measured that way.
  const char* anchor = text.attribute("text-anchor") ? text.attribute("text-anchor").value() : "start";
  return pictures::TextBox({text.attribute("x").as_double(), text.attribute("y").as_double()}, text.text().get(),
                           FontPx(text), anchor, std::string(text.attribute("class").value()) == "title");
}

Box RectOf(const pugi::xml_node& rect) {
  // A missing attribute reads as 0, which is also SVG's default for the x and y of a rect.
  return {rect.attribute("x").as_double(), rect.attribute("y").as_double(), rect.attribute("width").as_double(),
          rect.attribute("height").as_double()};
}

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, which the byte comparisons and the PNG header
  // need. A file that can't be opened gives an empty string and no error, so callers check for
  // that.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG file's header chunk.
bool PngSize(const std::string& bytes, std::uint32_t* width, std::uint32_t* height) {
  // 24 bytes are the least that hold both numbers: 8 of signature, 4 of chunk length, 4 of "IHDR",
  // then 4 each for width and height. On false the outputs are left untouched.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return false;
  // PNG stores its numbers with the high byte first: 00 00 02 F8 is 2 * 256 + 248 = 760. The cast
  // to uint8_t comes first because char may be signed, and F8 would otherwise spread ones over the
  // higher bytes.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  *width = be32(16);
  *height = be32(20);
  return true;
}

TEST(PictureText, WidthsComeFromTheFontThePicturesName) {
  // The widths below say something about the layout only when the family measured is the one the
  // pictures are set in.
  EXPECT_EQ(pictures::MeasuredFamily(), pictures::kPictureFont);
  // A guess per byte gives these the same width; the font does not.
  EXPECT_GT(pictures::TextWidth("WWWW", 12), 1.8 * pictures::TextWidth("iiii", 12));
  // Twice the size, twice the width (to a pixel's rounding).
  EXPECT_NEAR(pictures::TextWidth("range 100", 24), 2 * pictures::TextWidth("range 100", 12), 1.5);
  // A character of two bytes is one glyph wide, not two.
  EXPECT_NEAR(pictures::TextWidth("\xCE\xB3\xCE\xB3", 12), 2 * pictures::TextWidth("\xCE\xB3", 12), 0.5);
  EXPECT_GT(pictures::TextWidth("\xff\xfe broken", 12), 0);  // invalid UTF-8 is measured, not refused
  EXPECT_EQ(pictures::TextWidth("", 12), 0);
  // The style sheet names the font first, so the file is drawn with it.
  pictures::SvgDocument doc(100, 100, "font");
  const std::string svg = doc.ToString();
  EXPECT_NE(svg.find(std::string("font-family: '") + pictures::kPictureFont + "'"), std::string::npos);
}

TEST(PictureText, LongCaptionsWrapWithinThePicture) {
  pictures::SvgDocument doc(300, 300, "wrap");
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  doc.Caption(words);
  // The content area is asked for after Caption, so that its top takes the wrapped lines into
  // account.
  const double top = doc.Content().y;
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_string(doc.ToString().c_str()));
  auto captions = WithClass(svg, "text", "caption");
  ASSERT_GE(captions.size(), 3u);
  std::string joined;
  for (const auto& c : captions) {
    const Box b = BoxOf(c);
    // 16 is the margin at the right edge, so a line may reach 284 at most. The 0.01 allows for
    // rounding in the written coordinates.
    EXPECT_LE(b.Right(), 300 - 16 + 0.01) << c.text().get();
    EXPECT_LT(b.Bottom(), top) << "the content starts below every caption line";
    joined += std::string(c.text().get()) + " ";
  }
  // The space added after each line stands for the one given up at the break, and the last for the
  // trailing space of the input. Equality then shows that no word was lost, repeated, split or
  // moved.
  EXPECT_EQ(joined, words);
}

TEST(PictureText, LegendBackingsFitTheirWords) {
  pictures::SvgDocument doc(600, 400, "legend");
  pictures::Plot plot(doc, doc.Content(), {"x", 0, 10}, {"y", 0, 1});
  plot.DrawAxes();
  plot.Legend("a short one", "curve");
  plot.Legend("a much longer legend entry than the first", "curve2");
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_string(doc.ToString().c_str()));
  auto backs = WithClass(svg, "rect", "legendback");
  auto texts = WithClass(svg, "text", "legendtext");
  ASSERT_EQ(backs.size(), 2u);
  ASSERT_EQ(texts.size(), 2u);
  // Backings and texts are paired by their order in the document, so an entry's rect and its text
  // must be written in the same sequence.
  for (std::size_t i = 0; i < 2; ++i) {
    const Box back = RectOf(backs[i]), text = BoxOf(texts[i]);
    EXPECT_LE(back.x, text.x);
    EXPECT_GE(back.Right(), text.Right());
    // 60 is the slack allowed beside the words. One common width that fits the long entry would
    // exceed it for the short one.
    EXPECT_LT(back.width, text.width + 60) << "the backing is as wide as the words need, not a guess";
  }
}

class PictureLayoutTest : public ::testing::Test {
 protected:
  // Draws the value through the command and parses the picture.
  void Draw(std::vector<std::string> args, pugi::xml_document* svg) {
    // Each call overwrites the same file, so a test that draws in a loop works on the parsed
    // document and not on the file of an earlier pass.
    const std::string path = folder_.Path("picture.svg");
    // The arguments are taken by value so that they can be completed here: {"GPKaRadius", "FIXED 3
    // 20"} becomes value GPKaRadius "FIXED 3 20" --svg and the path.
    args.insert(args.begin(), "value");
    args.push_back("--svg");
    args.push_back(path);
    CommandResult r = RunKalmeno(args);
    // A failed ASSERT returns from Draw alone, and needs a void function to do so. That is why the
    // document comes back through a pointer; the calling test goes on with an empty one.
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    ParseSvg(path, svg);
  }
  // The rasters of the derived fixture are written here too, so a listing of this folder shows
  // them next to the picture.
  TempFolder folder_;
};

TEST_F(PictureLayoutTest, SemivariogramMarkLabelsStayClearOfTheLegend) {
  for (const char* text : {"Spherical 12 100 50 0", "QuadraticDrift 1 10 4 1", "LinearDrift 1 10 4 1",
                           "Exponential # 5 1 0.25", "Gaussian 3 30 2 0.5", "Circular"}) {
    SCOPED_TRACE(text);
    pugi::xml_document svg;
    Draw({"GPKaSemiVariogram", text}, &svg);
    auto backs = WithClass(svg, "rect", "legendback");
    // The legend must have a single backing here, so one box is enough to compare with the labels.
    ASSERT_EQ(backs.size(), 1u);
    const Box legend = RectOf(backs[0]);
    auto labels = WithClass(svg, "text", "marklabel");
    // "Circular" gives no numbers at all, yet it too must have three labels or more. Without this
    // minimum, a picture with no labels would pass the overlap loop.
    ASSERT_GE(labels.size(), 3u);
    bool range = false;
    for (const auto& label : labels) {
      const Box b = BoxOf(label);
      range = range || std::string(label.text().get()).rfind("range ", 0) == 0;
      EXPECT_FALSE(pictures::Overlap(b, legend))
          << label.text().get() << " at " << b.x << "," << b.y << " " << b.width << "x" << b.height
          << " under the legend at " << legend.x << "," << legend.y << " " << legend.width << "x" << legend.height;
    }
    // The range label has to be present, since dropping it would be an easy way to keep it clear
    // of the legend.
    EXPECT_TRUE(range);
  }
}

// Labels placed first and a legend drawn after them: the legend moves
// them clear as well.
TEST(PictureLayout, ALegendDrawnLastMovesTheLabelsItWouldCover) {
  pictures::SvgDocument doc(600, 400, "late legend");
  pictures::Plot plot(doc, doc.Content(), {"x", 0, 10}, {"y", 0, 1});
  plot.DrawAxes();
  // 8.5 of 10 across and 0.97 of 1 up put the two labels near the top right, where the legend
  // drawn afterwards would cover them.
  plot.MarkX(8.5, "a label near the right");
  plot.MarkY(0.97, "a level near the top");
  plot.Legend("a legend entry of some length", "curve");
  pugi::xml_document svg;
  // The document is written out after the legend is placed, so the positions read back are the
  // labels' final ones.
  ASSERT_TRUE(svg.load_string(doc.ToString().c_str()));
  // at(0) throws when there is no legend, which fails the test instead of reading past the end of
  // an empty vector.
  const Box legend = RectOf(WithClass(svg, "rect", "legendback").at(0));
  auto labels = WithClass(svg, "text", "marklabel");
  ASSERT_EQ(labels.size(), 2u);
  for (const auto& label : labels) EXPECT_FALSE(pictures::Overlap(BoxOf(label), legend)) << label.text().get();
}

TEST(PictureLayout, LabelsOfMarksCloseTogetherDoNotCoverEachOther) {
  pictures::SvgDocument doc(600, 400, "close marks");
  pictures::Plot plot(doc, doc.Content(), {"x", 0, 100}, {"y", 0, 1});
  plot.DrawAxes();
  // Two units of 100 on a picture 600 wide are less than 12 pixels, much narrower than the labels'
  // words. Left beside their marks at one height, the labels would run into each other.
  plot.MarkX(40, "low cut angle 40");
  plot.MarkX(42, "high cut angle 42");
  plot.MarkX(44, "a third mark");
  plot.MarkPoint({41, 0.9}, "a point");
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_string(doc.ToString().c_str()));
  auto labels = WithClass(svg, "text", "marklabel");
  ASSERT_EQ(labels.size(), 4u);
  // Starting j after i compares each pair once, six pairs for four labels, and never a label with
  // itself.
  for (std::size_t i = 0; i < labels.size(); ++i)
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(pictures::Overlap(BoxOf(labels[i]), BoxOf(labels[j])))
          << labels[i].text().get() << " / " << labels[j].text().get();
}

TEST_F(PictureLayoutTest, NeighborhoodLegendsListTheShadesTheWindowUses) {
  struct Case {
    const char* text;
    std::set<std::string> shades;  // empty: a scale of five steps
  } cases[] = {
      {"ANNULUS 1 2", {"0", "1"}}, {"WEDGE 3 0 90", {"0", "1"}},
      {"RECTANGLE 3 5", {"1"}},    {"WEIGHT 3 3 1 2 1;2 4 2;1 2 1", {"1", "2", "4"}},
      {"CIRCLE 100", {}},  // drawn in blocks: mean weights of many values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pugi::xml_document svg;
    Draw({"GPKaNeighborhood", c.text}, &svg);
    std::set<std::string> used;
    for (const auto& cell : WithClass(svg, "rect", "cell")) used.insert(cell.attribute("data-weight").value());
    std::vector<std::string> swatches;
    for (const auto& s : WithClass(svg, "rect", "swatch")) swatches.push_back(s.attribute("data-weight").value());
    // The steps of a scale need not equal the mean weight of any block, so the comparison with the
    // cells' weights below does not apply to it.
    if (c.shades.empty()) {
      EXPECT_EQ(swatches.size(), 5u);
      continue;
    }
    EXPECT_EQ(std::set<std::string>(swatches.begin(), swatches.end()), c.shades);
    // The set above hides repeats; the count finds a shade listed twice.
    EXPECT_EQ(swatches.size(), c.shades.size()) << "each shade once";
    // Weights are compared as text, so the legend and the cells must format a number alike: "1"
    // and "1.0" would not match.
    for (const std::string& s : swatches) EXPECT_TRUE(used.count(s)) << s << " is no cell's weight";
  }
}

TEST_F(PictureLayoutTest, SearchRadiusLegendsCoverNoPoint) {
  for (const char* text : {"VARIABLE 12 5", "FIXED 3 20", "VARIABLE 30", "FIXED 500"}) {
    SCOPED_TRACE(text);
    pugi::xml_document svg;
    Draw({"GPKaRadius", text}, &svg);
    const double height = svg.document_element().attribute("height").as_double();
    auto backs = WithClass(svg, "rect", "legendback");
    ASSERT_FALSE(backs.empty());
    auto points = WithClass(svg, "circle", "sample");
    // With few or no points, a legend would be clear of them by chance and the loop below would
    // prove nothing.
    ASSERT_GE(points.size(), 100u);
    for (const auto& back : backs) {
      const Box legend = RectOf(back);
      EXPECT_LE(legend.Bottom(), height);
      for (const auto& p : points) {
        const double cx = p.attribute("cx").as_double(), cy = p.attribute("cy").as_double();
        const double r = p.attribute("r").as_double();
        // The circle is tested by the square around it: a centre of 100,50 with radius 3 gives
        // 97,47 and 6 by 6. This is slightly stricter than the disc, as the square's corners count
        // too.
        EXPECT_FALSE(pictures::Overlap({cx - r, cy - r, 2 * r, 2 * r}, legend)) << cx << "," << cy;
      }
    }
  }
}

class FuzzyLayoutTest : public PictureLayoutTest {
 protected:
  // A raster whose cells run from 0 to 1000 in steps of 10, with statistics
  // stored or not.
  std::string Raster(bool statistics) {
    RasterRecipe recipe;
    recipe.columns = 101;
    recipe.rows = 2;
    recipe.type = GDT_Float32;
    // The row is ignored, so both rows hold the same values: column 0 is 0, column 1 is 10 and
    // column 100 is 1000.
    recipe.cell = [](int c, int) { return 10.0 * c; };
    const std::string path = folder_.Path(statistics ? "with.tif" : "without.tif");
    WriteRaster(path, recipe);
    // The statistics are added to a file that exists already, so this has to follow WriteRaster.
    if (statistics) StoreStatistics(path);
    return path;
  }
  // Gives the highest membership the curve reaches, worked back from pixels. With a frame 420 high
  // whose bottom is at 470, a curve whose top is at 70 gives 400 / 420 * 1.05 = 1.
  static double Peak(const pugi::xml_document& svg) {
    const Box frame = RectOf(WithClass(svg, "rect", "frame").at(0));
    // SVG's y grows downwards, so the highest point has the smallest y. The search starts at the
    // frame's bottom, and a picture without a curve gives a peak of 0.
    double top = frame.Bottom();
    for (const auto& line : WithClass(svg, "polyline", "curve"))
      for (SvgPoint p : PolylinePoints(line)) top = std::min(top, p.y);
    return (frame.Bottom() - top) / frame.height * 1.05;  // the membership axis runs to 1.05
  }
};

TEST_F(FuzzyLayoutTest, ANarrowCurveReachesItsPeakOverAWideRange) {
  const std::string raster = Raster(false);
  // The spreads are narrow against a range of 1000. Points taken every 5 units would come no
  // nearer to 303.875 than 305, so even steps can pass the peak by and draw the curve too low.
  for (const char* text : {"Near 303.875 2", "Gaussian 303.875 2", "Near 500 50", "Gaussian 1.5 0.01"}) {
    SCOPED_TRACE(text);
    pugi::xml_document svg;
    Draw({"GPKaFuzzyFunction", text, "--raster", raster}, &svg);
    EXPECT_NEAR(Peak(svg), 1.0, 0.005);
  }
}

TEST_F(FuzzyLayoutTest, TheTitleShowsTheNumbersDrawnAndTheSpreadIsLabelled) {
  struct Case {
    const char* text;
    bool raster;
    const char* title;
    const char* caption;  // a part of the numbers' caption
    const char* spreadLabel;
  } cases[] = {
      {"Near 303.875 2", false, "Fuzzy function NEAR 303.875 2", "midpoint 303.875, spread 2", "spread 2: one half at"},
      {"Small # #", true, "Fuzzy function SMALL 500 5", "midpoint 500 (the default from", "spread 5"},
      {"Gaussian 10 0.5", false, "Fuzzy function GAUSSIAN 10 0.5", "spread 0.5", "spread 0.5: one half at"},
      {"Large 50 3", false, "Fuzzy function LARGE 50 3", "midpoint 50, spread 3", "spread 3"},
      {"MSLarge 2 1", false, "Fuzzy function MSLARGE 2 1", "standard deviation multiple 1",
       "standard deviation multiple 1"},
  };
  const std::string raster = Raster(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    pugi::xml_document svg;
    std::vector<std::string> args{"GPKaFuzzyFunction", c.text};
    // The one case with a raster leaves both numbers open. Its midpoint comes out as 500, the
    // middle of cells that run from 0 to 1000, and its spread as 5.
    if (c.raster) args.insert(args.end(), {"--raster", raster});
    Draw(args, &svg);
    // This is the SVG's title element, not the text of class "title" drawn on the picture.
    EXPECT_STREQ(svg.document_element().child_value("title"), c.title);
    bool caption = false, spread = false;
    // Each line of a wrapped caption is a text element of its own, so the expected part has to
    // stand within one line to be found.
    for (const auto& t : WithClass(svg, "text", "caption"))
      caption = caption || std::string(t.text().get()).find(c.caption) != std::string::npos;
    // The label has to begin with the expected words; what follows them, such as the places after
    // "one half at", is not checked.
    for (const auto& t : WithClass(svg, "text", "marklabel"))
      spread = spread || std::string(t.text().get()).rfind(c.spreadLabel, 0) == 0;
    EXPECT_TRUE(caption) << c.caption;
    EXPECT_TRUE(spread) << c.spreadLabel;
  }
}

// A raster without stored statistics is drawn over its range all the same,
// computed in memory: nothing is written beside it.
TEST_F(FuzzyLayoutTest, StatisticsAreComputedInMemoryWhenTheRasterHasNone) {
  const std::string raster = Raster(false);
  pugi::xml_document svg;
  Draw({"GPKaFuzzyFunction", "Linear 100 900", "--raster", raster}, &svg);
  bool range = false;
  for (const auto& t : WithClass(svg, "text", "caption"))
    range = range || std::string(t.text().get()).find(": 0 to 1000") != std::string::npos;
  EXPECT_TRUE(range);
  // The whole folder is compared, because GDAL can keep computed statistics in an .aux.xml file
  // beside a raster. Such a file would appear here as a third entry.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder_.Dir())) left.push_back(e.path().filename());
  // A directory is listed in no particular order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"picture.svg", "without.tif"}));
}

TEST_F(PictureLayoutTest, PngFilesAreRenderingsAtThePicturesSize) {
  struct Case {
    std::vector<std::string> args;
    std::uint32_t width, height;
  } cases[] = {
      {{"GPKaSemiVariogram", "Spherical 12 100 50 0"}, 760, 500},
      {{"GPKaNeighborhood", "ANNULUS 1 2"}, 660, 630},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The name's ending, in capitals here, selects the PNG form although the option is --svg. Draw
    // is not used because it would parse the file as SVG.
    const std::string path = folder_.Path("picture.PNG");
    std::vector<std::string> args{"value"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--svg", path});
    CommandResult r = RunKalmeno(args);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(PngSize(ReadBytes(path), &width, &height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

TEST(PicturePng, ARenderingPaintsWhatTheDocumentDraws) {
  // Red on white: the PNG is not blank, and its size is the document's
  // times the scale.
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
      "<rect x='0' y='0' width='20' height='20' fill='#ff0000'/></svg>";
  std::uint32_t width = 0, height = 0;
  const std::string once = pictures::PngFromSvg(svg);
  ASSERT_TRUE(PngSize(once, &width, &height));
  EXPECT_EQ(width, 40u);
  EXPECT_EQ(height, 20u);
  // 40 * 2.5 = 100 and 20 * 2.5 = 50. The call above passes no scale and keeps the document's
  // size.
  ASSERT_TRUE(PngSize(pictures::PngFromSvg(svg, 2.5), &width, &height));
  EXPECT_EQ(width, 100u);
  EXPECT_EQ(height, 50u);
  // The second document has the same size but no rectangle, so the bytes can differ only if the
  // red was painted.
  EXPECT_NE(once, pictures::PngFromSvg("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'/>"));
  for (const char* bad : {"", "<not svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1e9' height='1e9'/>"})
    EXPECT_THROW(pictures::PngFromSvg(bad), pictures::PictureError) << bad;
  // A scale of 0 would leave an image without pixels, so it is refused and not rounded up to
  // something.
  EXPECT_THROW(pictures::PngFromSvg(svg, 0), pictures::PictureError);
  EXPECT_TRUE(pictures::IsPngPath("a.PnG"));
  // The ending counts with its dot: a file simply called "png" has no extension.
  EXPECT_FALSE(pictures::IsPngPath("png"));
  EXPECT_FALSE(pictures::IsPngPath("a.svg"));
}

// How many pictures a run of the command drew, from its trace.
std::size_t PicturesDrawn(const CommandResult& r) {
  std::size_t n = 0;
  // Stepping at on by one after a hit keeps find from returning the same place again; npos ends
  // the loop.
  for (std::size_t at = 0; (at = r.err.find("kalmeno: picture of a ", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(PicturePng, BothFormsOfOneRunAreOnePictureDrawnOnceAndAsTwoRunsWriteThem) {
  TempFolder folder;
  // Passed to each run below, because PicturesDrawn counts lines of the trace on the error stream.
  const std::map<std::string, std::string> trace{{"KALMENO_TRACE", "1"}};
  const struct {
    const char* type;
    const char* text;
  } cases[] = {
      {"GPKaNeighborhood", "CIRCLE 3 CELL"},
      {"GPKaSemiVariogram", "Spherical 12 100 50 0"},
      {"GPKaFuzzyFunction", "Gaussian 5 0.5"},
      {"GPKaTimeConfiguration", "WholeYear 2009"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // These two files, each from a run of its own, are the reference for the rest of the loop.
    // Comparing bytes requires that drawing one value twice gives identical output, so nothing
    // that varies between runs may enter a picture.
    const std::string svg = folder.Path("alone.svg"), png = folder.Path("alone.png");
    CommandResult r = RunKalmeno({"value", c.type, c.text, "--svg", svg}, trace);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(PicturesDrawn(r), 1u);
    r = RunKalmeno({"value", c.type, c.text, "--png", png}, trace);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::string aloneSvg = ReadBytes(svg), alonePng = ReadBytes(png);
    // ReadBytes gives an empty string for a missing file, so without this check two missing files
    // would count as equal.
    ASSERT_FALSE(aloneSvg.empty());
    ASSERT_TRUE(alonePng.starts_with("\x89PNG"));

    const std::string bothSvg = folder.Path("both.svg"), bothPng = folder.Path("both.png");
    r = RunKalmeno({"value", c.type, c.text, "--svg", bothSvg, "--png", bothPng}, trace);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(PicturesDrawn(r), 1u) << "drawn once for both files";
    EXPECT_EQ(ReadBytes(bothSvg), aloneSvg);
    EXPECT_EQ(ReadBytes(bothPng), alonePng);
    // Either form on standard output, the other in a file.
    r = RunKalmeno({"value", c.type, c.text, "--svg", "-", "--png", bothPng}, trace);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(PicturesDrawn(r), 1u);
    // Equality also shows that the picture is the sole content of standard output, with the trace
    // kept apart on the error stream.
    EXPECT_EQ(r.out, aloneSvg);
    EXPECT_EQ(ReadBytes(bothPng), alonePng);
    r = RunKalmeno({"value", c.type, c.text, "--svg", bothSvg, "--png", "-"}, trace);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(PicturesDrawn(r), 1u);
    // PNG data holds zero bytes and line ends, and it has to pass through standard output
    // unchanged.
    EXPECT_EQ(r.out, alonePng);
    EXPECT_EQ(ReadBytes(bothSvg), aloneSvg);
    // An --svg file named .png is a rendering too, the same one.
    const std::string named = folder.Path("named.png");
    // Both options now ask for a PNG, and the command still draws once and writes the same bytes
    // to each name.
    r = RunKalmeno({"value", c.type, c.text, "--svg", named, "--png", bothPng}, trace);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(PicturesDrawn(r), 1u);
    EXPECT_EQ(ReadBytes(named), alonePng);
    EXPECT_EQ(ReadBytes(bothPng), alonePng);
  }
}

TEST(PicturePng, AFailedWriteLeavesNothing) {
  TempFolder folder;
  pictures::SvgDocument doc(50, 50, "x");
  // Save does not create missing folders; it throws, and the check below finds neither a folder
  // nor a partial file.
  EXPECT_THROW(doc.Save(folder.Path("no such folder/x.png")), pictures::PictureError);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Dir()));
  doc.Save(folder.Path("x.png"));
  std::uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(ReadBytes(folder.Path("x.png")), &width, &height));
  EXPECT_EQ(width, 50u);
}

}  // namespace
}  // namespace ka::test
