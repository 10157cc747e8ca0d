// The library's built-in string table: display names, descriptions and
// group texts of the data types, column captions and other texts loaded by
// resource id. A localized satellite may translate any of them.
//
// Keep the ids ascending; the check below refuses duplicates at compile time.
#include "library/frame/module.h"

namespace ka::frame {

namespace {

constexpr StringEntry kStrings[] = {
    {1010, u"Data Type"},
    {1011, u"Kalmeno cell size data type"},
    {1012, u"Cell Size"},
    {1013, u"Raster Calculator Expression"},
    {1014, u"Raster Calculator Expression"},
    {1015, u"Data Type"},
    {1028, u"Data Type"},
    {1029, u"Evaluation Scale Data Type"},
    {1030, u"Evaluation Scale"},
    {1031, u"Fuzzy function"},
    {1032, u"Fuzzy function type"},
    {1033, u"Data Type"},
    {1051, u"MapAlgebra Expression"},
    {1052, u"Data Type"},
    {1053, u"Neighborhood data type"},
    {1054, u"Neighborhood"},
    {1055, u"Data Type"},
    {1056, u"Radius data type"},
    {1057, u"Radius"},
    {1070, u"Data Type"},
    {1071, u"Remap data type"},
    {1072, u"Remap"},
    {1077, u"Data Type"},
    {1078, u"Semi variogram data type"},
    {1079, u"SemiVariogram"},
    {1080, u"Data Type"},
    {1081, u"Topo features data type"},
    {1082, u"Topo features"},
    {1083, u"Data Type"},
    {1084, u"Weighted Overlay Table Data Type"},
    {1085, u"Weighted Overlay Table"},
    {1086, u"Data Type"},
    // The vertical factor's description has always read this way; saved
    // tool descriptions and translations match it.
    {1087, u"Horizoanl factor data type"},
    {1088, u"Vertical factor"},
    {1089, u"Data Type"},
    {1090, u"Horizontal factor data type"},
    {1091, u"Horizontal factor"},
    {1099, u"Data Type"},
    {1100, u"Time configuration data type"},
    {1101, u"Time configuration"},
    {1102, u"Data Type"},
    {1103, u"Weighted sum data type"},
    {1104, u"Weighted Sum"},
    {1105, u"Extract values data type"},
    {1106, u"Extract Values"},
    {2517, u"Raster"},
    {2518, u"Field"},
    {2519, u"Weight"},
    {2521, u"Output field name"},
    {2522, u"Feature layer"},
    {2523, u"Type"},
};

constexpr bool IdsAscending() {
  for (std::size_t i = 1; i < std::size(kStrings); ++i)
    if (kStrings[i - 1].id >= kStrings[i].id) return false;
  return true;
}
static_assert(IdsAscending(), "string ids must be ascending and unique");

}  // namespace

std::span<const StringEntry> BuiltInStrings() { return kStrings; }

}  // namespace ka::frame
