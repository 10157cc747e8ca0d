// Text measured in the pictures' font through pango, so that labels are
// placed by the room they really take: a legend's backing fits its words, a
// label moves clear of a legend, a caption wraps before the picture's edge.
// The font is DejaVu Sans (installed by the set-up, named first in every
// picture's style sheet, so the file is drawn with the font it was measured
// with).
#pragma once

#include <string>
#include <string_view>

#include "pictures/svg.h"

namespace ka::pictures {

inline constexpr char kPictureFont[] = "DejaVu Sans";

// Width in SVG units of the text (UTF-8; invalid bytes measured as U+FFFD)
// set in the pictures' font at `px` pixels. Safe from any thread.
double TextWidth(std::string_view text, double px, bool bold = false);

// The box a <text> element covers: `at` is its baseline point and `anchor`
// "start", "middle" or "end", as SvgDocument::Text takes them.
Box TextBox(Point at, std::string_view text, double px, std::string_view anchor = "start", bool bold = false);

// The family fontconfig gave the measure for kPictureFont: the font named
// when it is installed, a stand-in otherwise.
std::string MeasuredFamily();

// True when the boxes share some area.
bool Overlap(const Box& a, const Box& b);

}  // namespace ka::pictures
