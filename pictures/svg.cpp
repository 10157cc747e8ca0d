/*
 * Builds pictures as an SVG tree in pugixml and writes them to disk as SVG or PNG. A maker creates
 * an SvgDocument, adds its captions and only then asks for Content(), since every caption line
 * takes height from the area left for drawing. That area goes to a Plot, which maps data
 * coordinates into a frame, or to one of the functions that draw cells, a calendar or hours.
 * Shapes carry class names and get their look from the one style sheet, and later shapes paint
 * over earlier ones. A Plot also remembers the boxes of its labels and legend entries, so that new
 * text can be moved clear of them.
 */
#include "pictures/svg.h"

#include "pictures/png_output.h"
#include "pictures/text_measure.h"

#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

namespace ka::pictures {

namespace {

// One style sheet for every picture: what a shape is follows from its class.
constexpr char kStyle[] = R"(
svg { font-family: 'DejaVu Sans', 'Liberation Sans', Arial, sans-serif; }
.background { fill: #ffffff; }
.title { font-size: 18px; font-weight: bold; fill: #1b1b1b; }
.caption { font-size: 13px; fill: #444444; }
.frame { fill: #fbfbfc; stroke: #555555; stroke-width: 1; }
.grid { stroke: #e3e6ea; stroke-width: 1; }
.tick { stroke: #555555; stroke-width: 1; }
.ticklabel { font-size: 12px; fill: #333333; }
.axislabel { font-size: 13px; fill: #1b1b1b; }
.curve { fill: none; stroke: #1f5fa8; stroke-width: 2.5; stroke-linejoin: round; stroke-linecap: round; }
.curve2 { fill: none; stroke: #c0392b; stroke-width: 2.5; stroke-linejoin: round; }
.curve3 { fill: none; stroke: #2e8b57; stroke-width: 2.5; stroke-linejoin: round; }
.mark { fill: none; stroke: #d35400; stroke-width: 1.5; stroke-dasharray: 6 4; }
.mark2 { fill: none; stroke: #7d3c98; stroke-width: 1.5; stroke-dasharray: 2 3; }
.marklabel { font-size: 12px; fill: #a04000; }
.markpoint { fill: #d35400; stroke: #ffffff; stroke-width: 1.5; }
.markpoint.hollow { fill: #ffffff; stroke: #d35400; stroke-width: 2; }
.lag { stroke: #6c7a89; stroke-width: 1.5; }
.legendtext { font-size: 12px; fill: #333333; }
.cell, .swatch { stroke: #9aa5b1; stroke-width: 1; }
.centre { fill: none; stroke: #d35400; stroke-width: 2.5; }
.cellnumber { font-size: 11px; fill: #1b1b1b; }
.cellnumber.light { fill: #ffffff; }
.month { fill: #f4f6f8; stroke: #a9b2bd; stroke-width: 1; }
.monthlabel { font-size: 12px; fill: #333333; }
.span { fill: #f39c12; fill-opacity: 0.85; stroke: #b9770e; stroke-width: 1; }
.spanlabel { font-size: 12px; fill: #7e5109; }
.disc { fill: #eaf2fb; stroke: #1f5fa8; stroke-width: 2; }
.sample { fill: #1f5fa8; }
.sample.chosen { fill: #c0392b; }
.legendback { fill: #ffffff; fill-opacity: 0.85; stroke: none; }
)";

// Blank border at the left, right and bottom of the content, in SVG units, and the left edge of
// title and captions.
constexpr double kMargin = 16;
// Font sizes of the style sheet's text classes, for measuring.
constexpr double kCaptionPx = 13;
// This size and the two beside it must follow the font sizes in kStyle. If they drift apart,
// wrapping, label boxes and legend widths are computed for text of another size.
constexpr double kMarkLabelPx = 12;
constexpr double kLegendPx = 12;
// Height kept for the title; the captions and the content start below it.
constexpr double kHeading = 40;
constexpr double kCaptionLine = 18;

// SVG numbers: two decimals at most, no trailing zeros.
std::string Num(double v) {
  // "nan" and "inf" are no SVG numbers, so such a value is written as 0.
  if (!std::isfinite(v)) v = 0;
  char buffer[64];
  // std::to_chars ignores the locale, so the decimal separator is a point everywhere, as SVG
  // requires. A value too long for the buffer ends as "0".
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::round(v * 100) / 100, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0";
  // The text has two decimals at this point, so stripping zeros stops at the point and 100.00
  // becomes 100, not 1. A tiny negative such as -0.001 rounds to -0.00, strips to "-0" and is then
  // written as 0.
  std::string s(buffer, end);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// pugixml copies the strings it is given, so the temporary made by Num may die at the end of the
// statement.
void SetNum(pugi::xml_node node, const char* name, double v) { node.append_attribute(name).set_value(Num(v).c_str()); }

void SetClass(pugi::xml_node node, std::string_view cssClass) {
  if (!cssClass.empty()) node.append_attribute("class").set_value(std::string(cssClass).c_str());
}

// The clamp keeps each channel to two hex digits, which makes the text fit the buffer exactly:
// '#', six digits and the closing null.
std::string Hex(int r, int g, int b) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                std::clamp(b, 0, 255));
  return buffer;
}

// Blends channel by channel from the first colour at t = 0 to the second at t = 1. Halfway from
// 255 to 31 gives 255 - 112 = 143, which Hex writes as 8f.
std::string Mix(double t, int r0, int g0, int b0, int r1, int g1, int b1) {
  t = std::clamp(t, 0.0, 1.0);
  auto lerp = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return Hex(lerp(r0, r1), lerp(g0, g1), lerp(b0, b1));
}

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// ---- Numbers and colours ---------------------------------------------------------

std::string NumberLabel(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return "0";
  // Seventeen significant digits are enough to tell any two doubles apart; more would only show
  // noise.
  digits = std::clamp(digits, 1, 17);
  char buffer[64];
  const double magnitude = std::fabs(v);
  // Digits before the point are never rounded away. With 4 digits, 0.5 needs 4 decimals, prints as
  // 0.5000 and is stripped to 0.5; 1234.56 needs none and prints as 1235; 123456 needs none either
  // and stays whole. Outside these bounds the exponent form below takes over.
  if (magnitude >= 1e-4 && magnitude < 1e15) {
    // Fixed notation with as many decimals as the significant digits need.
    int decimals = std::max(0, digits - 1 - static_cast<int>(std::floor(std::log10(magnitude))));
    decimals = std::min(decimals, 17);
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s(buffer);
    // Zeros are stripped only behind a decimal point; otherwise 100 would turn into 1.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
  }
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

// Picks a step of 1, 2 or 5 times a power of ten that gives no more than count intervals. For 0 to
// 1.5 with count 7 the raw step is 0.214 and the power 0.1; 0.1 and 0.2 are too small, so the step
// is 0.5 and the ticks are 0, 0.5, 1 and 1.5. An empty or non-finite range gives no ticks.
std::vector<double> NiceTicks(double min, double max, int count) {
  std::vector<double> ticks;
  if (!std::isfinite(min) || !std::isfinite(max) || !(max > min)) return ticks;
  count = std::clamp(count, 2, 50);
  const double raw = (max - min) / count;
  // The difference of two finite ends can still overflow to infinity, and a minute one can become
  // 0 when divided; neither has a usable logarithm.
  if (!(raw > 0) || !std::isfinite(raw)) return ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double f : {1.0, 2.0, 5.0, 10.0}) {
    step = f * power;
    if (step >= raw) break;
  }
  // The small allowance keeps a tick on the lower end when rounding makes the quotient a hair too
  // large: 3.0000000000000004 must give 3, not 4.
  const double first = std::ceil(min / step - 1e-9) * step;
  // Each tick is computed from the first one, so rounding errors do not add up. The cap ends the
  // loop even when the step is too small to change t.
  for (int i = 0; i < 200; ++i) {
    double t = first + i * step;
    if (t > max + step * 1e-9) break;
    // A rounding residue next to zero would otherwise be labelled as a tiny number in exponent
    // form.
    if (std::fabs(t) < step * 1e-9) t = 0;
    ticks.push_back(t);
  }
  return ticks;
}

// Zero is white in each scale, and the extremes low and high get the full colour. Expects low and
// high to span the finite weights; a weight that is not finite is grey.
std::string ShadeColour(double weight, double low, double high) {
  if (!std::isfinite(weight)) return "#dddddd";
  if (low < 0 && high > 0) {
    // Negative weights red, positive blue, zero white.
    if (weight < 0) return Mix(weight / low, 255, 255, 255, 192, 57, 43);
    // Each sign is scaled by its own extreme: with low -2 and high 8, both -1 and 4 are blended
    // halfway.
    return Mix(weight / high, 255, 255, 255, 31, 95, 168);
  }
  if (high <= 0 && low < 0) return Mix(weight / low, 255, 255, 255, 192, 57, 43);
  // Only ranges without negative weights get this far, so base is 0 and not low: in a range of 5
  // to 10, the weight 5 is half blue, not white.
  const double base = std::min(low, 0.0);
  const double span = high - base;
  // With no span there is nothing to divide by: zero stays white, and another weight gets the full
  // blue.
  if (!(span > 0)) return weight == 0 ? "#ffffff" : Hex(31, 95, 168);
  return Mix((weight - base) / span, 255, 255, 255, 31, 95, 168);
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
int DaysInYear(int year) { return IsLeapYear(year) ? 366 : 365; }

// ---- Document ---------------------------------------------------------------------

SvgDocument::SvgDocument(double width, double height, std::string_view title)
    : doc_(std::make_unique<pugi::xml_document>()), width_(width), height_(height) {
  // The tree lives behind a pointer, so root_ and the nodes handed out stay valid when that
  // pointer passes to another owner.
  root_ = doc_->append_child("svg");
  root_.append_attribute("xmlns").set_value("http://www.w3.org/2000/svg");
  root_.append_attribute("version").set_value("1.1");
  SetNum(root_, "width", width);
  SetNum(root_, "height", height);
  root_.append_attribute("viewBox").set_value(("0 0 " + Num(width) + " " + Num(height)).c_str());
  root_.append_child("title").text().set(std::string(title).c_str());
  // In a CDATA section the style sheet is written as it stands, with no escaping of its
  // characters.
  root_.append_child("style").append_child(pugi::node_cdata).set_value(kStyle);
  // Must be the first shape: SVG paints in document order, and a background added later would
  // cover the rest.
  Rect({0, 0, width, height}, "background");
  Text({kMargin, 27}, title, "title");
}

// What is left under the title and the captions added so far. Two captions put the top at 40 + 2 *
// 18 + 8 = 84; without captions it is 40. Call it after the last Caption, or later captions run
// into the drawing.
Box SvgDocument::Content() const {
  const double top = kHeading + captions_ * kCaptionLine + (captions_ ? 8 : 0);
  return {kMargin, top, std::max(0.0, width_ - 2 * kMargin), std::max(0.0, height_ - top - kMargin)};
}

pugi::xml_node SvgDocument::Group(std::string_view cssClass, pugi::xml_node parent) {
  pugi::xml_node g = Parent(parent).append_child("g");
  SetClass(g, cssClass);
  return g;
}

pugi::xml_node SvgDocument::Line(Point a, Point b, std::string_view cssClass, pugi::xml_node parent) {
  pugi::xml_node n = Parent(parent).append_child("line");
  SetNum(n, "x1", a.x);
  SetNum(n, "y1", a.y);
  SetNum(n, "x2", b.x);
  SetNum(n, "y2", b.y);
  SetClass(n, cssClass);
  return n;
}

pugi::xml_node SvgDocument::Rect(const Box& box, std::string_view cssClass, pugi::xml_node parent) {
  pugi::xml_node n = Parent(parent).append_child("rect");
  SetNum(n, "x", box.x);
  SetNum(n, "y", box.y);
  // SVG does not allow negative sizes; a rectangle of width or height 0 is simply not drawn.
  SetNum(n, "width", std::max(0.0, box.width));
  SetNum(n, "height", std::max(0.0, box.height));
  SetClass(n, cssClass);
  return n;
}

pugi::xml_node SvgDocument::Circle(Point centre, double radius, std::string_view cssClass, pugi::xml_node parent) {
  pugi::xml_node n = Parent(parent).append_child("circle");
  SetNum(n, "cx", centre.x);
  SetNum(n, "cy", centre.y);
  SetNum(n, "r", std::max(0.0, radius));
  SetClass(n, cssClass);
  return n;
}

pugi::xml_node SvgDocument::Polyline(std::span<const Point> points, std::string_view cssClass, pugi::xml_node parent) {
  std::string list;
  // About 14 characters for each point, as in "123.45,678.91 "; a guess that saves reallocations,
  // not a limit.
  list.reserve(points.size() * 14);
  for (const Point& p : points) {
    if (!list.empty()) list += ' ';
    list += Num(p.x);
    list += ',';
    list += Num(p.y);
  }
  pugi::xml_node n = Parent(parent).append_child("polyline");
  n.append_attribute("points").set_value(list.c_str());
  SetClass(n, cssClass);
  return n;
}

pugi::xml_node SvgDocument::Text(Point at, std::string_view text, std::string_view cssClass, std::string_view anchor,
                                 pugi::xml_node parent) {
  pugi::xml_node n = Parent(parent).append_child("text");
  SetNum(n, "x", at.x);
  SetNum(n, "y", at.y);
  // "start" is SVG's default anchor, so the attribute is left out.
  if (anchor != "start") n.append_attribute("text-anchor").set_value(std::string(anchor).c_str());
  SetClass(n, cssClass);
  n.text().set(std::string(text).c_str());
  return n;
}

void SvgDocument::Caption(std::string_view text) {
  // Wrapped at blanks to the picture's width, as measured in its font; a
  // single word wider than that stays whole.
  const double room = std::max(40.0, width_ - 2 * kMargin);
  std::string line;
  auto flush = [&] {
    // Baselines step down by 18 from 46. The counter raised here is what Content() and the next
    // Caption go by, so lines of separate calls stack.
    Text({kMargin, kHeading + 6 + captions_ * kCaptionLine}, line, "caption");
    ++captions_;
    line.clear();
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    at = end + 1;
    // Neighbouring blanks give empty words; skipping them joins the run into a single blank.
    if (word.empty()) continue;
    std::string longer = line.empty() ? std::string(word) : line + ' ' + std::string(word);
    // The test for a line already begun keeps an overlong first word from flushing an empty line
    // before it.
    if (!line.empty() && TextWidth(longer, kCaptionPx) > room) {
      flush();
      longer = std::string(word);
    }
    line = std::move(longer);
  }
  // An empty text still takes up one blank line, while a text of blanks alone adds nothing.
  if (!line.empty() || text.empty()) flush();
}

std::string SvgDocument::ToString() const {
  std::ostringstream out;
  // pugixml's own declaration is switched off because the one added below names the encoding as
  // well.
  doc_->save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + out.str();
}

void SvgDocument::Save(const std::string& path) const { WriteSvgOrPng(path, ToString()); }

void WriteSvgOrPng(const std::string& path, std::string_view svg) {
  if (path.empty()) throw PictureError("no file named for the picture");
  if (IsPngPath(path))
    WriteWhole(path, PngFromSvg(svg));
  else
    WriteWhole(path, svg);
}

// Writes to a file beside the target and renames it over the target at the end, so a failed write
// leaves an existing picture as it was. Sharing the directory keeps both names on one file system,
// which rename needs.
void WriteWhole(const std::string& path, std::string_view content) {
  if (path.empty()) throw PictureError("no file named for the picture");
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path aside = target;
  // The process number keeps two programs that write the same picture from sharing one file:
  // "a.svg" is written as "a.svg.part-" and that number.
  aside += ".part-" + std::to_string(::getpid());
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    if (!out) throw PictureError("cannot write the picture " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Buffered bytes may fail only when they reach the disk; flushing first lets the check below
    // see a full disk. The block then closes the stream before the rename.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      // The overload with an error code does not throw, so a failed removal cannot hide the error
      // being reported.
      fs::remove(aside, ignored);
      throw PictureError("cannot write the picture " + path);
    }
  }
  std::error_code ec;
  fs::rename(aside, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(aside, ignored);
    throw PictureError("cannot write the picture " + path + ": " + ec.message());
  }
}

// ---- Plot ---------------------------------------------------------------------------

Plot::Plot(SvgDocument& doc, const Box& area, Axis x, Axis y) : doc_(doc), x_(std::move(x)), y_(std::move(y)) {
  // ToSvg divides by max - min, so the span must be positive and finite. Two finite ends can still
  // overflow: -1e308 to 1e308 is refused.
  for (const Axis* a : {&x_, &y_})
    if (!std::isfinite(a->min) || !std::isfinite(a->max) || !(a->max > a->min) || !std::isfinite(a->max - a->min))
      throw PictureError("the " + (a->label.empty() ? std::string("axis") : a->label) +
                         " range cannot be drawn: it must be finite and increasing");
  // Room on the left for the numbers and the turned y label, below for the
  // numbers and the x label.
  constexpr double left = 70, bottom = 50, top = 10, right = 20;
  // The frame is 90 units narrower and 60 lower than the area. DrawRadius relies on this: it
  // passes an area 30 wider than high to get a square frame. The floor of 10 keeps a frame even in
  // a tiny area.
  frame_ = {area.x + left, area.y + top, std::max(10.0, area.width - left - right),
            std::max(10.0, area.height - top - bottom)};
  group_ = doc_.Group("plot");
}

// SVG's y grows downwards, so heights are taken off the frame's bottom: on an axis from 0 to 10 in
// a frame 200 high, 2.5 lies 50 above the bottom. Nothing is clamped here; a point beyond the axes
// lands outside the frame.
Point Plot::ToSvg(Point d) const {
  const double fx = (d.x - x_.min) / (x_.max - x_.min);
  const double fy = (d.y - y_.min) / (y_.max - y_.min);
  return {frame_.x + fx * frame_.width, frame_.Bottom() - fy * frame_.height};
}

// The ends of both axes count as inside; NaN does not.
bool Plot::Inside(Point d) const { return d.x >= x_.min && d.x <= x_.max && d.y >= y_.min && d.y <= y_.max; }

// Call it before drawing data: the frame is a filled rectangle and would cover whatever the plot
// already holds.
void Plot::DrawAxes() {
  pugi::xml_node axes = doc_.Group("axes", group_);
  doc_.Rect(frame_, "frame", axes);
  for (double t : NiceTicks(x_.min, x_.max, x_.ticks)) {
    // Only the x of the result is used; y_.min just fills the other coordinate.
    const double sx = ToSvg({t, y_.min}).x;
    doc_.Line({sx, frame_.y}, {sx, frame_.Bottom()}, "grid", axes);
    doc_.Line({sx, frame_.Bottom()}, {sx, frame_.Bottom() + 5}, "tick", axes);
    doc_.Text({sx, frame_.Bottom() + 19}, NumberLabel(t, 4), "ticklabel", "middle", axes);
  }
  for (double t : NiceTicks(y_.min, y_.max, y_.ticks)) {
    const double sy = ToSvg({x_.min, t}).y;
    doc_.Line({frame_.x, sy}, {frame_.Right(), sy}, "grid", axes);
    doc_.Line({frame_.x - 5, sy}, {frame_.x, sy}, "tick", axes);
    doc_.Text({frame_.x - 8, sy + 4}, NumberLabel(t, 4), "ticklabel", "end", axes);
  }
  // The frame again on top of the grid lines.
  doc_.Rect(frame_, "frame", axes).append_attribute("fill").set_value("none");
  doc_.Text({frame_.x + frame_.width / 2, frame_.Bottom() + 40}, x_.label, "axislabel", "middle", axes);
  const Point yl{frame_.x - 54, frame_.y + frame_.height / 2};
  pugi::xml_node label = doc_.Text(yl, y_.label, "axislabel", "middle", axes);
  // Turned about its own anchor point, so the label stays centred on the frame's height and reads
  // upwards.
  label.append_attribute("transform").set_value(("rotate(-90 " + Num(yl.x) + " " + Num(yl.y) + ")").c_str());
}

// Joins the points into polylines, starting a new one after each point that is not finite, so
// undefined stretches show as gaps. A run of a single point draws nothing.
void Plot::Curve(std::span<const Point> points, std::string_view cssClass, pugi::xml_node parent) {
  if (!parent) parent = group_;
  std::vector<Point> run;
  auto flush = [&] {
    if (run.size() >= 2) doc_.Polyline(run, cssClass, parent);
    run.clear();
  };
  for (const Point& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      flush();
      continue;
    }
    // Points beyond an axis are moved to its end, so the curve runs along the frame's edge there:
    // with a maximum of 10, a value of 12 is drawn at 10.
    Point c{std::clamp(p.x, x_.min, x_.max), std::clamp(p.y, y_.min, y_.max)};
    run.push_back(ToSvg(c));
  }
  flush();
}

std::vector<Point> Plot::Sample(const std::function<double(double)>& f, double from, double to, int samples) const {
  std::vector<Point> points;
  // At least two samples, since the step divides by samples - 1.
  samples = std::clamp(samples, 2, 100000);
  points.reserve(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    // Both ends are included: five samples from 0 to 10 fall on 0, 2.5, 5, 7.5 and 10. Where f
    // gives NaN, Curve leaves a gap.
    const double x = from + (to - from) * i / (samples - 1);
    points.push_back({x, f(x)});
  }
  return points;
}

// Draws a line across the frame's height at x. A value off the axis is skipped without an error,
// so callers need not test it first.
void Plot::MarkX(double x, std::string_view label, std::string_view cssClass) {
  if (!std::isfinite(x) || x < x_.min || x > x_.max) return;
  pugi::xml_node g = doc_.Group("marker", group_);
  const double sx = ToSvg({x, y_.min}).x;
  doc_.Line({sx, frame_.y}, {sx, frame_.Bottom()}, cssClass, g);
  if (label.empty()) return;
  // A label that would run past the frame's right edge goes to the left
  // of the line.
  // Measured once, at the right of the line; moved whole when it goes left.
  Box box = TextBox({sx + 4, frame_.y + 14}, label, kMarkLabelPx);
  const bool leftSide = box.Right() > frame_.Right() - 2;
  if (leftSide) box.x = sx - 4 - box.width;
  const Point at{leftSide ? sx - 4 : sx + 4, frame_.y + 14};
  // The true marks a label beside an upright line, which KeepClear moves down; MarkY's labels lie
  // along a level line and move left.
  MarkLabel mark{doc_.Text(at, label, "marklabel", leftSide ? "end" : "start", g), box, true};
  // Must come before the label joins markLabels_, or it would count as an obstacle to itself.
  KeepClear(mark, true);
  markLabels_.push_back(mark);
}

void Plot::MarkY(double y, std::string_view label, std::string_view cssClass) {
  if (!std::isfinite(y) || y < y_.min || y > y_.max) return;
  pugi::xml_node g = doc_.Group("marker", group_);
  const double sy = ToSvg({x_.min, y}).y;
  doc_.Line({frame_.x, sy}, {frame_.Right(), sy}, cssClass, g);
  if (label.empty()) return;
  // At the right end of the line and 5 units above it, so the line does not strike through the
  // text.
  const Point at{frame_.Right() - 4, sy - 5};
  MarkLabel mark{doc_.Text(at, label, "marklabel", "end", g), TextBox(at, label, kMarkLabelPx, "end"), false};
  KeepClear(mark, true);
  markLabels_.push_back(mark);
}

void Plot::KeepClear(MarkLabel& label, bool fromLabels) {
  // What the label must not cover: the legend boxes, and for a new label
  // the labels placed before it.
  std::vector<Box> obstacles = legendBoxes_;
  // Off when Legend checks labels that are already in the list: each would overlap its own box.
  if (fromLabels)
    for (const MarkLabel& other : markLabels_) obstacles.push_back(other.box);
  // Each move clears one box; as many rounds as boxes settle any stack.
  for (std::size_t round = 0; round <= obstacles.size(); ++round) {
    const Box* in = nullptr;
    for (const Box& b : obstacles)
      if (Overlap(label.box, b)) in = &b;
    // Clear of every obstacle, so the label stays where it is.
    if (!in) return;
    double dx = 0, dy = 0;
    if (label.vertical)
      dy = in->Bottom() + 2 - label.box.y;  // down the line, under the box
    else
      dx = in->x - 4 - label.box.Right();  // along the line, left of the box
    // Never out of the frame: a label with no room left stays where it is.
    if (label.box.Bottom() + dy > frame_.Bottom() || label.box.x + dx < frame_.x) return;
    // The box moves along with the text so that the next round tests the new place. A label whose
    // top is at 100, over a box that ends at 112, moves by 14 to 114.
    label.box.x += dx;
    label.box.y += dy;
    // The text is shifted by the difference, because its anchor is not the corner of its box and
    // depends on the alignment.
    pugi::xml_attribute ax = label.node.attribute("x"), ay = label.node.attribute("y");
    ax.set_value(Num(ax.as_double() + dx).c_str());
    ay.set_value(Num(ay.as_double() + dy).c_str());
  }
}

void Plot::MarkPoint(Point p, std::string_view label, std::string_view cssClass, bool hollow) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !Inside(p)) return;
  pugi::xml_node g = doc_.Group("marker", group_);
  const Point s = ToSvg(p);
  // "mark" styles dashed lines without a fill, so a point asked for in that class gets the
  // matching point class instead. Other names pass unchanged, and "hollow" is added as a second
  // class that the style sheet combines with markpoint.
  std::string cls = cssClass == "mark" ? "markpoint" : std::string(cssClass);
  if (hollow) cls += " hollow";
  doc_.Circle(s, 4.5, cls, g);
  if (label.empty()) return;
  const Point at{s.x + 8, s.y - 6};
  MarkLabel mark{doc_.Text(at, label, "marklabel", "start", g), TextBox(at, label, kMarkLabelPx), true};
  KeepClear(mark, true);
  markLabels_.push_back(mark);
}

void Plot::TickX(double x, std::string_view cssClass) {
  if (!std::isfinite(x) || x < x_.min || x > x_.max) return;
  const double sx = ToSvg({x, y_.min}).x;
  // Stands 7 units up inside the frame, while the ticks of the axis numbers hang below it.
  doc_.Line({sx, frame_.Bottom() - 7}, {sx, frame_.Bottom()}, cssClass, group_);
}

void Plot::Legend(std::string_view text, std::string_view cssClass) {
  pugi::xml_node g = doc_.Group("legend", group_);
  const double textWidth = TextWidth(text, kLegendPx);
  Box back;
  if (legendsBelow_) {
    // Under the x axis's label, left-aligned with the frame: sample, text.
    const double y = frame_.Bottom() + 64 + legends_ * 18;
    const double x = frame_.x;
    back = {x - 6, y - 13, 36 + textWidth, 18};
    doc_.Rect(back, "legendback", g);
    doc_.Line({x, y - 4}, {x + 24, y - 4}, cssClass, g);
    doc_.Text({x + 30, y}, text, "legendtext", "start", g);
  } else {
    // In the frame's top right corner: text, then the sample. A light
    // backing keeps the entry readable over whatever lies beneath.
    const double y = frame_.y + 16 + legends_ * 18;
    const double x = frame_.Right() - 12;
    // Six units of backing on either side: the text ends at x - 30, and the sample line runs from
    // x - 24 to x.
    back = {x - 36 - textWidth, y - 13, textWidth + 42, 18};
    doc_.Rect(back, "legendback", g);
    doc_.Line({x - 24, y - 4}, {x, y - 4}, cssClass, g);
    doc_.Text({x - 30, y}, text, "legendtext", "end", g);
  }
  legendBoxes_.push_back(back);
  ++legends_;
  // Labels placed earlier are moved off the legend, but not off each other. Adding the legend
  // before the marks lets each new label avoid both.
  for (MarkLabel& label : markLabels_) KeepClear(label, false);
}

pugi::xml_node Plot::Circle(Point centre, double radius, std::string_view cssClass) {
  const Point c = ToSvg(centre);
  // The radius is in data units and is scaled by the x axis alone: 10 on an axis from -15 to 15 in
  // a frame 550 wide gives 183.33. It fits the y axis only when both axes have the same scale.
  const double r = std::fabs(radius) * frame_.width / (x_.max - x_.min);
  // Clipped to the frame, so that a circle larger than the chart stays in it.
  pugi::xml_node clip = doc_.Root().find_child_by_attribute("clipPath", "id", "plot-frame");
  // The first circle creates the clip path, and later ones find it by its id and share it.
  if (!clip) {
    clip = doc_.Root().insert_child_after("clipPath", doc_.Root().child("style"));
    clip.append_attribute("id").set_value("plot-frame");
    doc_.Rect(frame_, "", clip);
  }
  pugi::xml_node n = doc_.Circle(c, r, cssClass, group_);
  n.append_attribute("clip-path").set_value("url(#plot-frame)");
  return n;
}

pugi::xml_node Plot::Dot(Point p, double svgRadius, std::string_view cssClass) {
  // The radius is in SVG units, so dots keep their size whatever the axes span.
  return doc_.Circle(ToSvg(p), svgRadius, cssClass, group_);
}

// ---- Cells ----------------------------------------------------------------------------

Box DrawCellGrid(SvgDocument& doc, const Box& area, const CellGrid& grid, const CellGridStyle& style) {
  // Weights lie row by row, one for each cell; the indexing below relies on this count.
  if (grid.rows < 1 || grid.columns < 1 ||
      grid.weights.size() != static_cast<std::size_t>(grid.rows) * static_cast<std::size_t>(grid.columns))
    throw PictureError("a grid of cells needs at least one row and one column and one weight per cell");
  double low = 0, high = 0;
  bool any = false;
  for (double w : grid.weights) {
    if (!std::isfinite(w)) continue;
    // The first finite weight sets both ends, so the starting zeros do not count as weights.
    low = any ? std::min(low, w) : w;
    high = any ? std::max(high, w) : w;
    any = true;
  }
  // Brings zero into the range of grids that hold only positive weights, matching ShadeColour's
  // white zero: weights from 2 to 6 are shaded from 0 to 6.
  low = std::min(low, 0.0);
  // The legend's entries: the weights the cells hold when they are few
  // (an annulus holds 0 and 1, and shows no shade between), else the scale
  // from the highest to the lowest weight in five steps.
  std::vector<double> shades;
  for (double w : grid.weights) {
    if (!std::isfinite(w) || std::find(shades.begin(), shades.end(), w) != shades.end()) continue;
    shades.push_back(w);
    // One value over the limit is enough to know that the list is too long, so a large grid is not
    // searched further.
    if (shades.size() > kMaxListedShades) break;
  }
  const bool listed = shades.size() <= kMaxListedShades;
  if (listed) {
    std::sort(shades.begin(), shades.end(), std::greater<>());
  } else {
    constexpr int steps = 5;
    shades.clear();
    // Evenly spaced from high to low: 1 and 0 give 1, 0.75, 0.5, 0.25 and 0.
    for (int i = 0; i < steps; ++i) shades.push_back(high - (high - low) * i / (steps - 1));
  }
  std::vector<std::string> shadeLabels;
  double labelWidth = TextWidth(style.legendLabel, kLegendPx);
  for (double w : shades) {
    shadeLabels.push_back(NumberLabel(w, listed ? 6 : 3));
    // The 24 is the swatch of 18 and a gap of 6, the same offset at which the label is drawn
    // below.
    labelWidth = std::max(labelWidth, 24 + TextWidth(shadeLabels.back(), kLegendPx));
  }
  // Keep room on the right for the legend: its gap, swatches and words.
  const double legendWidth = 24 + labelWidth + 8;
  // The largest square cell that fits both ways: 500 units for 5 columns allow 100, but 300 for 5
  // rows allow 60, so the side is 60. A very large grid still gets cells of 1 unit, and may then
  // outgrow the area.
  const double side = std::max(1.0, std::min((area.width - legendWidth) / grid.columns, area.height / grid.rows));
  const Box cells{area.x + std::max(0.0, (area.width - legendWidth - side * grid.columns) / 2), area.y,
                  side * grid.columns, side * grid.rows};
  pugi::xml_node g = doc.Group("cells");
  const bool numbers = style.showNumbers && side >= 26;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.columns; ++c) {
      const double w = grid.weights[static_cast<std::size_t>(r) * grid.columns + c];
      const Box b{cells.x + c * side, cells.y + r * side, side, side};
      pugi::xml_node rect = doc.Rect(b, "cell", g);
      // The style sheet must leave .cell and .swatch without a fill, because a class rule wins
      // over this attribute.
      rect.append_attribute("fill").set_value(ShadeColour(w, low, high).c_str());
      rect.append_attribute("data-row").set_value(r);
      rect.append_attribute("data-column").set_value(c);
      // The data attributes are not drawn; they keep each cell's place and its weight to ten
      // digits in the SVG.
      rect.append_attribute("data-weight").set_value(NumberLabel(w, 10).c_str());
      if (numbers) {
        // Dark cells carry light numbers.
        const bool dark = std::isfinite(w) && w != 0 && std::fabs(w) > 0.6 * std::max(std::fabs(low), std::fabs(high));
        const double size = std::clamp(side / 3.2, 11.0, 18.0);
        doc.Text({b.x + side / 2, b.y + side / 2 + size / 3}, NumberLabel(w, 3),
                 dark ? "cellnumber light" : "cellnumber", "middle", g)
            .append_attribute("font-size")
            .set_value((Num(size) + "px").c_str());
      }
    }
  }
  // A centre cell exists only when both counts are odd; with 3 columns it is index 1.
  if (style.markCentre && grid.rows % 2 == 1 && grid.columns % 2 == 1) {
    const Box centre{cells.x + (grid.columns / 2) * side, cells.y + (grid.rows / 2) * side, side, side};
    doc.Rect(centre, "centre", g);
  }
  pugi::xml_node legend = doc.Group("legend");
  const double lx = cells.Right() + 24;
  doc.Text({lx, area.y + 12}, style.legendLabel, "legendtext", "start", legend);
  for (std::size_t i = 0; i < shades.size(); ++i) {
    const Box swatch{lx, area.y + 22 + static_cast<double>(i) * 22, 18, 18};
    pugi::xml_node rect = doc.Rect(swatch, "swatch", legend);
    rect.append_attribute("fill").set_value(ShadeColour(shades[i], low, high).c_str());
    rect.append_attribute("data-weight").set_value(NumberLabel(shades[i], 10).c_str());
    doc.Text({lx + 24, swatch.y + 14}, shadeLabels[i], "legendtext", "start", legend);
  }
  // Returns the box the cells really cover, which may be smaller than the area given.
  return cells;
}

// ---- Calendar -------------------------------------------------------------------------

namespace {
// February has its 28 days here; the functions that use the table add the leap day themselves.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}  // namespace

std::string DayOfYearLabel(int year, int day) {
  // Bringing the day into the year first means the loop below finds its month.
  day = std::clamp(day, 1, DaysInYear(year));
  for (int m = 0; m < 12; ++m) {
    const int days = kMonthDays[m] + (m == 1 && IsLeapYear(year) ? 1 : 0);
    if (day <= days) return std::to_string(day) + " " + kMonths[m];
    // Takes off the months passed: day 61 of 2024 loses 31 and 29 and is "1 Mar", while in 2023 it
    // loses 31 and 28 and is "2 Mar".
    day -= days;
  }
  return "31 Dec";
}

void DrawCalendarStrip(SvgDocument& doc, const Box& area, int year, std::span<const CalendarSpan> spans,
                       std::string_view heading) {
  const int* kDays = kMonthDays;
  const int total = DaysInYear(year);
  pugi::xml_node g = doc.Group("calendar");
  // The 50 units above the strip hold the heading, at 12, and two rows of span labels, at 31 and
  // 44.
  const double stripTop = area.y + 50;
  const double stripHeight = std::max(20.0, std::min(60.0, area.height - 60));
  // Maps a count of days passed, not a day number: 0 is the left edge and the year's length the
  // right one. In a common year drawn 730 wide, 31 days end at 62.
  auto dayX = [&](double d) { return area.x + area.width * std::clamp(d, 0.0, static_cast<double>(total)) / total; };
  doc.Text(
      {area.x, area.y + 12},
      heading.empty() ? "Year " + std::to_string(year) + " (" + std::to_string(total) + " days)" : std::string(heading),
      "axislabel", "start", g);
  // Days before the current month, so its first day has the number start + 1.
  int start = 0;
  for (int m = 0; m < 12; ++m) {
    const int days = kDays[m] + (m == 1 && IsLeapYear(year) ? 1 : 0);
    const double x0 = dayX(start), x1 = dayX(start + days);
    doc.Rect({x0, stripTop, x1 - x0, stripHeight}, "month", g);
    doc.Text({(x0 + x1) / 2, stripTop + stripHeight + 16}, kMonths[m], "monthlabel", "middle", g);
    doc.Text({x0 + 2, stripTop + stripHeight + 30}, "day " + std::to_string(start + 1), "ticklabel", "start", g)
        .append_attribute("font-size")
        .set_value("9px");
    start += days;
  }
  pugi::xml_node spansGroup = doc.Group("spans", g);
  int index = 0;
  for (const CalendarSpan& s : spans) {
    // Ends given in reverse are swapped, fractions dropped and days outside the year moved to its
    // first or last day: 10.7 counts as day 10.
    double first = std::clamp(std::floor(std::min(s.first, s.last)), 1.0, static_cast<double>(total));
    double last = std::clamp(std::floor(std::max(s.first, s.last)), 1.0, static_cast<double>(total));
    // Day d covers [d-1, d) of the strip: a span runs from the start of its
    // first day to the end of its last.
    double x0 = dayX(first - 1), x1 = dayX(last);
    // A single day can be thinner than 2 units, so a span is widened to 3 to stay visible.
    if (x1 - x0 < 3) x1 = x0 + 3;
    pugi::xml_node rect = doc.Rect({x0, stripTop + 4, x1 - x0, stripHeight - 8}, "span", spansGroup);
    rect.append_attribute("data-first").set_value(NumberLabel(first, 10).c_str());
    rect.append_attribute("data-last").set_value(NumberLabel(last, 10).c_str());
    if (!s.label.empty()) {
      // Labels alternate above the strip so that neighbours do not overlap.
      const double ly = stripTop - 6 - (index % 2) * 13;
      // Keeps the label's centre 40 units from either end of the strip. The area must be at least
      // 80 wide, since std::clamp needs its lower bound not to exceed the upper.
      const double cx = std::clamp((x0 + x1) / 2, area.x + 40, area.Right() - 40);
      doc.Text({cx, ly}, s.label, "spanlabel", "middle", spansGroup);
    }
    // Spans without a label count too, so the row of a label follows from its span's place in the
    // list.
    ++index;
  }
}

// Draws one day from 0 to 24 hours with the given period as a bar. The hours may come in either
// order, and the bar is cut off at the ends of the day.
void DrawHourStrip(SvgDocument& doc, const Box& area, double fromHour, double toHour, std::string_view label) {
  pugi::xml_node g = doc.Group("hours");
  const double top = area.y + 22;
  const double height = std::max(16.0, std::min(40.0, area.height - 44));
  auto hourX = [&](double h) { return area.x + area.width * std::clamp(h, 0.0, 24.0) / 24.0; };
  doc.Rect({area.x, top, area.width, height}, "month", g);
  for (int h = 0; h <= 24; h += 3) {
    const double x = hourX(h);
    doc.Line({x, top + height}, {x, top + height + 5}, "tick", g);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:00", h);
    // The outermost labels are anchored inwards, so that "00:00" and "24:00" do not stick out past
    // the strip.
    doc.Text({x, top + height + 18}, text, "ticklabel", h == 0 ? "start" : h == 24 ? "end" : "middle", g);
  }
  const double a = std::min(fromHour, toHour), b = std::max(fromHour, toHour);
  double x0 = hourX(a), x1 = hourX(b);
  if (x1 - x0 < 3) x1 = x0 + 3;
  pugi::xml_node rect = doc.Rect({x0, top + 3, x1 - x0, height - 6}, "span", g);
  // The hours are recorded as given, before hourX limits them to the day.
  rect.append_attribute("data-first").set_value(NumberLabel(a, 10).c_str());
  rect.append_attribute("data-last").set_value(NumberLabel(b, 10).c_str());
  if (!label.empty())
    doc.Text({std::clamp((x0 + x1) / 2, area.x + 40, area.Right() - 40), top - 6}, label, "spanlabel", "middle", g);
}

}  // namespace ka::pictures
