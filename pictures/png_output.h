// Pictures as PNG for reports: an SVG document rendered by librsvg onto a
// cairo image surface. The SVG is the picture; the PNG is its rendering at
// the SVG's own size (times `scale`), with the fonts the SVG names.
#pragma once

#include <string>
#include <string_view>

namespace ka::pictures {

// Pictures larger than this on either side (in pixels, after scaling), or
// of more pixels in all, are not rendered: a PNG of a 10^6-node model graph
// would need gigabytes.
inline constexpr double kMaxPngSide = 32768;
inline constexpr double kMaxPngPixels = 128.0 * 1024 * 1024;

// The PNG file's bytes. Throws PictureError when the SVG cannot be read or
// is too large to render.
std::string PngFromSvg(std::string_view svg, double scale = 1);

// True when the path names a PNG file (it ends in ".png", any letter case).
bool IsPngPath(std::string_view path);

}  // namespace ka::pictures
