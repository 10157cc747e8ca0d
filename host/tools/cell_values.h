// Cell values as the per-cell tools see them: NoData tests of an input in
// its read type, the attribute table of a raster by a field, and a look-up
// table over the values an integer raster can hold. Internal to the tool
// module.
#pragma once

#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/tools/raster_grid.h"

namespace ka::host::tools {

// NoData of integer outputs.
inline constexpr std::int32_t kIntNoData = std::numeric_limits<std::int32_t>::min();

// Whether a value read in the input's read type is its NoData.
struct NoDataTest {
  bool has = false;
  bool isNan = false;
  double value = 0;
  std::int32_t intValue = 0;
  bool intRepresentable = false;
  explicit NoDataTest(const RasterInfo& info) {
    has = info.hasNoData;
    value = info.noData;
    isNan = std::isnan(value);
    intRepresentable = has && !isNan && value >= -2147483648.0 && value <= 2147483647.0 && value == std::floor(value);
    intValue = intRepresentable ? static_cast<std::int32_t>(value) : 0;
  }
  bool Int(std::int32_t v) const { return intRepresentable && v == intValue; }
  bool Real(double v) const { return std::isnan(v) || (has && !isNan && v == value); }
};

// The range of values an integer raster's cells can hold, when small
// enough for a table indexed by value (types of 16 bits and less).
struct IntRange {
  std::int64_t lo = 0, hi = -1;
  bool Small() const { return hi >= lo && hi - lo < (1 << 17); }
};
IntRange RangeOf(GDALDataType type);

// A raster attribute table field: cell value → the field's value.
struct AttributeField {
  bool isText = false;
  std::unordered_map<std::int64_t, std::string> texts;
  std::unordered_map<std::int64_t, double> numbers;
};
// Reads the field `field` of the raster's attribute table; refuses a
// raster without one or a field it does not have.
AttributeField ReadAttributeField(const std::string& path, const std::string& field);
// Whether the raster's first band has an attribute table.
bool HasAttributeTable(const std::string& path);

}  // namespace ka::host::tools
