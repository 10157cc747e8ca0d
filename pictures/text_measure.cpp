#include "pictures/text_measure.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace ka::pictures {

namespace {

// One font map and one layout for the process, behind a lock: pango's
// objects are not to be shared between threads unguarded, and the pictures
// are drawn from any thread (the Python module's callers).
class Measure {
 public:
  Measure() {
    map_ = pango_cairo_font_map_new();
    // The pictures are drawn at 96 units to the inch, as SVG user units are.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map_), 96);
    context_ = pango_font_map_create_context(map_);
    // Unhinted metrics and unrounded positions: the width a scalable
    // renderer gives the text, not one fitted to a screen's pixel grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    layout_ = pango_layout_new(context_);
  }

  struct Extent {
    double width = 0, ascent = 0, height = 0;
  };

  // The logical extent of one line of text: its advance width, the
  // baseline's depth below the line's top, the line's height.
  Extent Of(std::string_view text, double px, bool bold) {
    std::lock_guard lock(mutex_);
    SetFont(px, bold);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout_, valid, -1);
    g_free(valid);
    PangoRectangle logical{};
    pango_layout_get_extents(layout_, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE,
            static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE,
            static_cast<double>(logical.height) / PANGO_SCALE};
  }

  std::string Family() {
    std::lock_guard lock(mutex_);
    PangoFontDescription* wanted = pango_font_description_from_string(kPictureFont);
    pango_font_description_set_absolute_size(wanted, 12 * PANGO_SCALE);
    PangoFont* font = pango_font_map_load_font(map_, context_, wanted);
    pango_font_description_free(wanted);
    if (!font) return {};
    PangoFontDescription* used = pango_font_describe(font);
    std::string family = used && pango_font_description_get_family(used) ? pango_font_description_get_family(used) : "";
    if (used) pango_font_description_free(used);
    g_object_unref(font);
    return family;
  }

 private:
  void SetFont(double px, bool bold) {
    if (px == px_ && bold == bold_) return;
    PangoFontDescription* d = pango_font_description_from_string(kPictureFont);
    pango_font_description_set_absolute_size(d, std::clamp(px, 1.0, 1000.0) * PANGO_SCALE);
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout_, d);
    pango_font_description_free(d);
    px_ = px;
    bold_ = bold;
  }

  std::mutex mutex_;
  PangoFontMap* map_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  double px_ = -1;
  bool bold_ = false;
};

// Made on first use and kept for the process's life: font maps hold
// fontconfig state that is not worth tearing down at exit.
Measure& TheMeasure() {
  static Measure* measure = new Measure();
  return *measure;
}

}  // namespace

double TextWidth(std::string_view text, double px, bool bold) {
  if (text.empty()) return 0;
  return TheMeasure().Of(text, px, bold).width;
}

Box TextBox(Point at, std::string_view text, double px, std::string_view anchor, bool bold) {
  // An empty text still has the line's height, so that it has a place.
  const auto e = TheMeasure().Of(text.empty() ? std::string_view(" ") : text, px, bold);
  const double width = text.empty() ? 0 : e.width;
  const double left = anchor == "middle" ? at.x - width / 2 : anchor == "end" ? at.x - width : at.x;
  return {left, at.y - e.ascent, width, e.height};
}

std::string MeasuredFamily() { return TheMeasure().Family(); }

bool Overlap(const Box& a, const Box& b) {
  return a.x < b.Right() && b.x < a.Right() && a.y < b.Bottom() && b.y < a.Bottom();
}

}  // namespace ka::pictures
