// The table of picture makers, one entry per data type that can be drawn.
#include "pictures/picture_makers.h"
#include "pictures/png_output.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::pictures {

namespace {

// The order of the rows is the order in which DrawPicture lists the drawable types in its error
// text. A new type needs its row here to be found at all.
constexpr PictureEntry kMakers[] = {
    {"GPKaNeighborhood", &DrawNeighborhood, "the window's cells, shaded by weight"},
    {"GPKaRadius", &DrawRadius, "the points a search takes around a cell"},
    {"GPKaSemiVariogram", &DrawSemiVariogram, "the model curve with its range, sill and nugget"},
    {"GPKaTimeConfiguration", &DrawTimeConfiguration, "the period on a calendar strip"},
    {"GPKaFuzzyFunction", &DrawFuzzyFunction, "the membership curve over the --raster's range or the parameters' span"},
    {"GPKaHorizontalFactor", &DrawHorizontalFactor, "the factor over the horizontal moving angle"},
    {"GPKaVerticalFactor", &DrawVerticalFactor, "the factor over the vertical moving angle"},
};

}  // namespace

std::span<const PictureEntry> PictureMakers() { return kMakers; }

const PictureEntry* FindPictureMaker(std::string_view typeName) {
  // Both names go to UTF-16 for the comparison, which ignores letter case. The pointer returned
  // points into the constant table, so it stays valid and nobody frees it; an unknown name gives
  // null, which the caller must test.
  for (const PictureEntry& e : kMakers)
    if (EqualsNoCase(Utf8ToUtf16(e.typeName), Utf8ToUtf16(typeName))) return &e;
  return nullptr;
}

SvgDocument DrawPicture(const PictureRequest& request) {
  const PictureEntry* entry = FindPictureMaker(request.typeName);
  if (!entry) {
    std::string known;
    for (const PictureEntry& e : kMakers) known += (known.empty() ? "" : ", ") + std::string(e.typeName);
    throw PictureError("no picture for a " + request.typeName + " (pictures are drawn for " + known + ")");
  }
  // Tested after the type, so that an unknown type is reported as such even when the value is
  // missing too.
  if (!request.value) throw PictureError("no value to draw");
  SvgDocument drawn = entry->make(request);
  Trace(std::string("picture of a ") + entry->typeName + " drawn");
  return drawn;
}

void WritePicture(const PictureRequest& request, const std::string& path) { DrawnPicture(request).WriteSvg(path); }

void WritePicturePng(const PictureRequest& request, const std::string& path) { DrawnPicture(request).WritePng(path); }

// The drawing happens here, once, and only its text is kept: errors of the maker surface at
// construction, those of PNG rendering not before Png() is called.
DrawnPicture::DrawnPicture(const PictureRequest& request) : svg_(DrawPicture(request).ToString()) {}

// Renders on the first call and hands out the kept bytes after that. When PngFromSvg throws, png_
// stays empty and the next call tries again.
const std::string& DrawnPicture::Png() const {
  // A PNG file is never empty: empty means not rendered yet.
  if (png_.empty()) png_ = PngFromSvg(svg_);
  return png_;
}

void DrawnPicture::WriteSvg(const std::string& path) const {
  if (path.empty()) throw PictureError("no file named for the picture");
  WriteWhole(path, IsPngPath(path) ? Png() : svg_);
}

// Writes PNG bytes whatever the path ends in, while WriteSvg goes by the ending.
void DrawnPicture::WritePng(const std::string& path) const { WriteWhole(path, Png()); }

}  // namespace ka::pictures
