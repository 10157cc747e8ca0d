// The table of picture makers, one entry per data type that can be drawn.
#include "pictures/picture_makers.h"
#include "pictures/png_output.h"
#include "platform/bstr.h"

namespace ka::pictures {

namespace {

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
  if (!request.value) throw PictureError("no value to draw");
  return entry->make(request);
}

void WritePicture(const PictureRequest& request, const std::string& path) { DrawPicture(request).Save(path); }

void WritePicturePng(const PictureRequest& request, const std::string& path) {
  WriteWhole(path, PngFromSvg(DrawPicture(request).ToString()));
}

}  // namespace ka::pictures
