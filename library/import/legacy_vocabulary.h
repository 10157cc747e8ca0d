// The element vocabulary of legacy model documents, the scalar readers that
// turn element texts into values, and the path helper of intermediate
// variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "platform/com.h"

namespace ka::import {

// Every tag the importer recognizes. Tags compare without regard to case.
// (Laid out by hand: the formatter does not settle on one layout of it.)
// clang-format off
#define KA_LEGACY_TAGS(X)                                                                          \
  X(MDDOC) X(NAME) X(WORKDIR) X(MDSPATIALENV) X(MDNODELIST) X(MDNODEDOC) X(MDLAYERNODE)            \
  X(MDDEMNODE) X(MDDERIVEDDATA) X(FILENAME) X(MDFIELD) X(MDLAYER) X(MDDEM) X(FILE) X(INPUTLIST)    \
  X(OUTPUTLIST) X(MDDATACONVERSION) X(MDDEMCONVERSION) X(MDINTERPOLATION) X(MDSLOPE) X(MDASPECT)   \
  X(MDHILLSHADE) X(MDCONTOUR) X(MDRECLASS) X(MDBUFFER) X(MDADDITIVEOVERLAY) X(MDWEIGHTEDOVERLAY)   \
  X(INTERPOLATIONTYPE) X(MDIDW) X(MDSPLINE) X(SLOPETYPE) X(LAYERTYPE) X(ZFACTOR) X(CONVERTUNITS)   \
  X(UNITSTYPE) X(MDRECLASSTABLE) X(CONTOURINTERVAL) X(BASECONTOUR) X(MDOVERLAYTABLE)               \
  X(MDEVALUATIONSCALE) X(CELLSIZE) X(DERIVED) X(MDEXTENT) X(MDFIELDLIST) X(MAPUNITSTYPE)           \
  X(USERNAME) X(FIELDNAME) X(FIELDTYPE) X(XMIN) X(YMIN) X(XMAX) X(YMAX) X(CELLSIZETYPE)            \
  X(EXTENTTYPE) X(RADIUSTYPE) X(RADIUS) X(MAXIMUMRADIUS) X(USEMAXIMUMRADIUS) X(NUMBEROFPOINTS)     \
  X(MINIMUMNUMBEROFPOINTS) X(POWER) X(BARRIER) X(SPLINETYPE) X(NUMBERNEIGHBORS) X(WEIGHT)          \
  X(RECLASSTYPE) X(MDCLASSBREAK) X(MIN) X(MAX) X(INVALUE) X(OUTVALUE) X(MDOVERLAYELEMENT)          \
  X(DATATYPE) X(OPERATOR) X(TRANSFORM) X(INCREMENT) X(RESTRICTEDVALUE) X(MDTEXT) X(MDREFURL)       \
  X(TEXT) X(URL) X(DESCRIPTION)
// clang-format on

enum class Tag : std::uint8_t {
  Unknown,  // any other tag, and the empty one
#define KA_TAG_ENUM(t) t,
  KA_LEGACY_TAGS(KA_TAG_ENUM)
#undef KA_TAG_ENUM
};

// The tag a text names, or Tag::Unknown.
Tag ClassifyTag(std::u16string_view text);
// The tag's text as written in documents ("MDDOC"); empty for Unknown.
std::u16string_view TagName(Tag tag);
// The same as a BSTR that lives as long as the module (for FindChild).
BSTR TagBstr(Tag tag);

// Case folding used for every comparison "without regard to case": two
// texts are equal without regard to case exactly when their foldings are.
std::u16string FoldCase(std::u16string_view text);
// The same into a string the caller keeps (its buffer reused).
void FoldCaseInto(std::u16string_view text, std::u16string* out);

// A setting equals a keyword: case ignored, and an empty setting equals no
// keyword.
bool IsKeyword(std::u16string_view text, std::u16string_view keyword);

// Scalar readers of element texts.
// "TRUE" in any case; everything else (the empty text too) is false.
bool ReadBool(std::u16string_view text);
// Leading blanks, an optional sign, then decimal digits up to the first
// other character; 0 when there are none. Out of the 32-bit range the
// result saturates.
LONG ReadLong(std::u16string_view text);
// Leading blanks, then the longest leading decimal number (C locale form,
// with exponent, "inf" and "nan"); 0.0 when there is none.
double ReadDouble(std::u16string_view text);
// "MAXOF" 1, "MINOF" 2, anything else 3.
LONG ExtentTypeCode(std::u16string_view text);
// Units keyword to the host's units code: S_OK for the empty text and for
// a keyword of the table, S_FALSE (code 0) for any other text.
[[nodiscard]] HRESULT UnitsCode(std::u16string_view text, LONG* code);

// The path with its base name (file name without folder and extension)
// followed by the number, the base cut so that both fit in 13 characters.
std::u16string MakeIntermediatePath(std::u16string_view path, LONG number);

// Folder joined with a file name as a file-system path: "/" between them
// unless the folder already ends with a separator; an empty folder or an
// absolute file name gives the file name alone.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view file);

}  // namespace ka::import
