// SVG pictures of parameter values, written through pugixml: a document
// with one style sheet, and a small plotting vocabulary on top of it (axes
// with ticks and labels, curves, marked points and lines, shaded cells, a
// calendar strip). Every picture maker draws with these, so that all the
// pictures look alike. Coordinates are SVG user units (pixels), y down;
// a Plot converts data coordinates (y up) into them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace ka::pictures {

// A value that cannot be drawn, or a picture that cannot be written; the
// text is meant for the user.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Point {
  double x = 0;
  double y = 0;
};

// A rectangle in SVG units.
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double Right() const { return x + width; }
  double Bottom() const { return y + height; }
};

// Short text of a number for labels: at most `digits` significant digits,
// no exponent for ordinary magnitudes, no trailing zeros ("0.25", "1200",
// "-3", "1e+12").
std::string NumberLabel(double v, int digits = 6);

// Nice tick positions covering [min, max]: steps of 1, 2 or 5 times a power
// of ten, about `count` of them. Empty for a range that is not finite or not
// increasing.
std::vector<double> NiceTicks(double min, double max, int count = 6);

// Fill colour of a weight on a scale from `low` to `high`: white to blue
// for a scale at or above zero, red through white to blue when it spans
// zero (negative weights red). "#rrggbb".
std::string ShadeColour(double weight, double low, double high);

class SvgDocument {
 public:
  // A picture of the given size, with a title (the SVG <title>, and the
  // heading drawn at the top) and the shared style sheet.
  SvgDocument(double width, double height, std::string_view title);
  SvgDocument(SvgDocument&&) = default;
  SvgDocument& operator=(SvgDocument&&) = default;

  double Width() const { return width_; }
  double Height() const { return height_; }
  // The area below the heading, inside the margins.
  Box Content() const;

  pugi::xml_node Root() { return root_; }
  // A new group under the root (or under `parent`), with a class for the
  // style sheet and for readers of the file.
  pugi::xml_node Group(std::string_view cssClass, pugi::xml_node parent = {});

  // Shapes, added to `parent` (the root when null). cssClass may be empty.
  pugi::xml_node Line(Point a, Point b, std::string_view cssClass, pugi::xml_node parent = {});
  pugi::xml_node Rect(const Box& box, std::string_view cssClass, pugi::xml_node parent = {});
  pugi::xml_node Circle(Point centre, double radius, std::string_view cssClass, pugi::xml_node parent = {});
  pugi::xml_node Polyline(std::span<const Point> points, std::string_view cssClass, pugi::xml_node parent = {});
  // anchor: "start", "middle" or "end".
  pugi::xml_node Text(Point at, std::string_view text, std::string_view cssClass, std::string_view anchor = "start",
                      pugi::xml_node parent = {});
  // A caption under the heading (up to a few; each below the last). A
  // caption wider than the picture is wrapped at blanks onto further lines.
  void Caption(std::string_view text);

  // The document as text, and written to a file: aside first, then renamed
  // over the target, so that a failure leaves no partial file. A path
  // ending in ".png" is written as a PNG rendering of the document.
  std::string ToString() const;
  void Save(const std::string& path) const;

 private:
  pugi::xml_node Parent(pugi::xml_node parent) { return parent ? parent : root_; }

  std::unique_ptr<pugi::xml_document> doc_;
  pugi::xml_node root_;
  double width_ = 0;
  double height_ = 0;
  int captions_ = 0;
};

// Writes the bytes to the file whole: aside first, then renamed over the
// target; a failure removes what was written aside and throws PictureError.
void WriteWhole(const std::string& path, std::string_view content);

// Writes an SVG document's text to the file, as SVG or, for a path ending
// in ".png", as its PNG rendering.
void WriteSvgOrPng(const std::string& path, std::string_view svg);

// An axis of a plot: what it measures, and its range in data units.
struct Axis {
  std::string label;
  double min = 0;
  double max = 1;
  int ticks = 6;  // about this many labelled ticks
};

// A chart area with an x axis and a y axis. Everything drawn through it is
// given in data coordinates and kept inside the area.
class Plot {
 public:
  // `area` is the whole box of the chart, axis labels included; the frame
  // of the data lies inside it. Throws PictureError for an axis whose range
  // is not finite and increasing.
  Plot(SvgDocument& doc, const Box& area, Axis x, Axis y);

  const Box& Frame() const { return frame_; }
  const Axis& X() const { return x_; }
  const Axis& Y() const { return y_; }
  Point ToSvg(Point data) const;
  bool Inside(Point data) const;

  // Frame, grid lines, ticks with their numbers and both axis labels.
  void DrawAxes();
  // A curve through data points; points outside the area are clamped to
  // its edge, points that are not finite break the curve.
  void Curve(std::span<const Point> points, std::string_view cssClass, pugi::xml_node parent = {});
  // f sampled at `samples` evenly spaced x from `from` to `to`.
  std::vector<Point> Sample(const std::function<double(double)>& f, double from, double to, int samples) const;
  // A dashed line across the area at x (vertical) or y (horizontal), with a
  // label at its end.
  void MarkX(double x, std::string_view label, std::string_view cssClass = "mark");
  void MarkY(double y, std::string_view label, std::string_view cssClass = "mark");
  // A dot at a data point with a label beside it; `hollow` draws a ring.
  void MarkPoint(Point p, std::string_view label, std::string_view cssClass = "mark", bool hollow = false);
  // A short tick below the frame at x, for marks along the x axis (lags).
  void TickX(double x, std::string_view cssClass = "lag");
  // A legend entry: a line sample in the curve's class and its text, on a
  // light backing (rect.legendback) that fits the measured text. Entries
  // stack downwards in the top right corner of the frame, or below the x
  // axis's label with LegendsBelow(). Mark labels are kept clear of the
  // legend whichever comes first, and of the mark labels before them.
  void Legend(std::string_view text, std::string_view cssClass);
  // Legends go under the chart, outside the frame, where they cover no
  // data; the area given to the plot must leave LegendRoom() at its foot.
  void LegendsBelow() { legendsBelow_ = true; }
  static double LegendRoom(int entries) { return 8 + 18.0 * entries; }
  // The boxes the legend entries cover, in SVG units.
  const std::vector<Box>& LegendBoxes() const { return legendBoxes_; }
  // A circle around a data point, its radius in x units (round when both
  // axes have the same scale), clipped to the frame.
  pugi::xml_node Circle(Point centre, double radius, std::string_view cssClass);
  // A dot at a data point without a label (many of them: samples).
  pugi::xml_node Dot(Point p, double svgRadius, std::string_view cssClass);

 private:
  SvgDocument& doc_;
  Box frame_;
  Axis x_;
  Axis y_;
  // A mark's label, kept so that a legend drawn later can move it clear.
  struct MarkLabel {
    pugi::xml_node node;
    Box box;
    bool vertical = false;  // of a line across the chart at an x (else at a y)
  };
  // Moves the label off every legend box, and off the labels placed before
  // it when `fromLabels` (down along a vertical mark's line, left along a
  // horizontal one), staying inside the frame.
  void KeepClear(MarkLabel& label, bool fromLabels);

  pugi::xml_node group_;
  int legends_ = 0;
  bool legendsBelow_ = false;
  std::vector<Box> legendBoxes_;
  std::vector<MarkLabel> markLabels_;
};

// A grid of cells shaded by weight, row 0 at the top.
struct CellGrid {
  int rows = 0;
  int columns = 0;
  std::vector<double> weights;  // rows × columns, row after row
};

struct CellGridStyle {
  bool showNumbers = true;  // write each cell's weight in it (when the cells are big enough)
  bool markCentre = true;   // outline the centre cell
  std::string legendLabel = "weight";
};

// Weights a grid with this many distinct values or fewer has its legend
// list exactly those values; more make a five-step scale.
inline constexpr std::size_t kMaxListedShades = 6;

// Draws the grid into `area` as squares (kept square, centred), each a
// <rect> of class "cell" with data-row, data-column and data-weight
// attributes, plus a legend (rect.swatch with data-weight): the weights the
// cells hold when they are few, else a strip of the shading scale. Answers
// the box the cells cover.
Box DrawCellGrid(SvgDocument& doc, const Box& area, const CellGrid& grid, const CellGridStyle& style = {});

// A span of days on a calendar strip: from the start of day `first` to the
// end of day `last` (day numbers of the year, 1 = 1 January; fractions are
// dropped, days beyond the year's are drawn at its end), drawn as one band.
struct CalendarSpan {
  double first = 1;
  double last = 1;
  std::string label;
};

// A year as a strip of twelve months (with month names and day ticks),
// the spans shaded on it (<rect> of class "span" with data-first and
// data-last), each labelled. Leap years have 366 days.
// `heading` replaces the "Year 2026 (365 days)" line above the strip.
void DrawCalendarStrip(SvgDocument& doc, const Box& area, int year, std::span<const CalendarSpan> spans,
                       std::string_view heading = {});

// A day as a strip of 24 hours, a span of hours shaded (class "span").
void DrawHourStrip(SvgDocument& doc, const Box& area, double fromHour, double toHour, std::string_view label);

bool IsLeapYear(int year);
int DaysInYear(int year);
// "21 Jun" for day 172 of a common year; the day is held within the year.
std::string DayOfYearLabel(int year, int day);

}  // namespace ka::pictures
