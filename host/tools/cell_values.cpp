/*
 * Tells the value range of small integer types and reads the attribute table of a raster's first
 * band. Each table function opens the raster for itself, and the values are copied into maps, so
 * the result does not depend on an open dataset.
 */
#include "host/tools/cell_values.h"

#include <cmath>

#include "platform/bstr.h"

namespace ka::host::tools {

IntRange RangeOf(GDALDataType type) {
  switch (type) {
    case GDT_Byte:
      return {0, 255};
    case GDT_UInt16:
      return {0, 65535};
    case GDT_Int16:
      return {-32768, 32767};
#if GDAL_VERSION_NUM >= 3070000
    case GDT_Int8:
      return {-128, 127};
#endif
    // The default range is 0 to -1, which is empty, so Small() is false for other types.
    default:
      return {};
  }
}

bool HasAttributeTable(const std::string& path) {
  DatasetPtr ds = OpenRasterInput(path, "in_raster");
  return GDALGetDefaultRAT(GDALGetRasterBand(ds.get(), 1)) != nullptr;
}

AttributeField ReadAttributeField(const std::string& path, const std::string& field) {
  DatasetPtr ds = OpenRasterInput(path, "in_raster");
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  GDALRasterAttributeTableH rat = GDALGetDefaultRAT(band);
  if (!rat) Refuse(path + " has no attribute table, so it has no field " + field);
  const int columns = GDALRATGetColumnCount(rat);
  int valueColumn = -1, fieldColumn = -1;
  for (int c = 0; c < columns; ++c) {
    const char* name = GDALRATGetNameOfCol(rat, c);
    const std::string n = name ? name : "";
    // The first column matching by name or by usage wins, even when a later one is named Value.
    if (valueColumn < 0 && (EqualsNoCaseAscii(n, "Value") || GDALRATGetUsageOfCol(rat, c) == GFU_MinMax))
      valueColumn = c;
    // The same column may serve as both, so asking for Value maps each value to itself.
    if (fieldColumn < 0 && EqualsNoCaseAscii(n, field)) fieldColumn = c;
  }
  if (valueColumn < 0) Refuse(path + ": its attribute table has no Value column");
  if (fieldColumn < 0) Refuse(path + ": its attribute table has no field " + field);
  AttributeField out;
  out.isText = GDALRATGetTypeOfCol(rat, fieldColumn) == GFT_String;
  const int rows = GDALRATGetRowCount(rat);
  for (int r = 0; r < rows; ++r) {
    const double v = GDALRATGetValueAsDouble(rat, r, valueColumn);
    // Only whole values a 64-bit key holds; a cell is never any other.
    if (!std::isfinite(v) || v != std::floor(v) || v < -0x1p63 || v >= 0x1p63) continue;
    // The upper test excludes 2^63 itself, which is one past the largest key and could not be
    // converted.
    const auto key = static_cast<std::int64_t>(v);
    if (out.isText) {
      const char* t = GDALRATGetValueAsString(rat, r, fieldColumn);
      // emplace keeps the first row when a value occurs twice, and a null text is stored as empty.
      out.texts.emplace(key, t ? t : "");
    } else {
      out.numbers.emplace(key, GDALRATGetValueAsDouble(rat, r, fieldColumn));
    }
  }
  return out;
}

}  // namespace ka::host::tools
