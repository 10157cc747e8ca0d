// The picture of a value, by its data type name: one maker per type, kept in
// one table (pictures/picture_table.cpp). A maker reads the value through
// its interfaces only, like any host code, and draws it with pictures/svg.h.
//
// To draw another type: write `SvgDocument DrawThing(const PictureRequest&)`
// in its own file, declare it below and add one entry to the table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/host_framework.h"
#include "pictures/svg.h"

namespace ka::pictures {

// What a maker is given.
struct PictureRequest {
  IGPValue* value = nullptr;  // filled and accepted; the maker adds no reference it keeps
  std::string typeName;       // the data type name as typed on the command line
  std::string text;           // the value's text form, for the caption
  std::string raster;         // a raster named by the user for the picture, or empty
};

// Throws PictureError when the value cannot be drawn.
using PictureMaker = SvgDocument (*)(const PictureRequest& request);

struct PictureEntry {
  const char* typeName;  // data type name, compared without regard to case
  PictureMaker make;
  const char* shows;  // what the picture shows, for the documentation and --help
};

std::span<const PictureEntry> PictureMakers();
const PictureEntry* FindPictureMaker(std::string_view typeName);

// Draws the value with its type's maker and writes the file (aside, then
// renamed), as PNG when its name ends in ".png", else as SVG. Throws PictureError when the type has no picture, the
// value cannot be drawn or the file cannot be written.
void WritePicture(const PictureRequest& request, const std::string& path);

// The picture drawn with its type's maker, not yet written. Throws
// PictureError as WritePicture does.
SvgDocument DrawPicture(const PictureRequest& request);

// The PNG rendering of the picture written to the file, whatever its name.
void WritePicturePng(const PictureRequest& request, const std::string& path);

// A picture drawn once, for every form and file asked of it: the SVG text,
// and its PNG rendering, made from that very text when first asked for.
// Throws PictureError as WritePicture does.
class DrawnPicture {
 public:
  explicit DrawnPicture(const PictureRequest& request);

  const std::string& Svg() const { return svg_; }
  const std::string& Png() const;
  // As WritePicture writes it: as PNG when the name ends in ".png".
  void WriteSvg(const std::string& path) const;
  // As WritePicturePng writes it: as PNG whatever the name.
  void WritePng(const std::string& path) const;

 private:
  std::string svg_;
  mutable std::string png_;
};

// The makers.
SvgDocument DrawNeighborhood(const PictureRequest& request);
SvgDocument DrawRadius(const PictureRequest& request);
SvgDocument DrawSemiVariogram(const PictureRequest& request);
SvgDocument DrawTimeConfiguration(const PictureRequest& request);
SvgDocument DrawFuzzyFunction(const PictureRequest& request);
SvgDocument DrawHorizontalFactor(const PictureRequest& request);
SvgDocument DrawVerticalFactor(const PictureRequest& request);

}  // namespace ka::pictures
