// Tables the tests write for themselves through GDAL's vector drivers:
// named columns of a given field type and rows of text cells.
#pragma once

#include <ogr_api.h>

#include <optional>
#include <string>
#include <vector>

namespace ka::test {

struct Column {
  const char* name;
  OGRFieldType type;
};
using Cell = std::optional<std::string>;  // none: an empty cell
using Rows = std::vector<std::vector<Cell>>;

// A table `layerName` written through the driver into `path`, added to the
// dataset there when there is one (a GeoPackage, a folder of shapefiles),
// otherwise in a new one. Cells are read as the column's type.
void WriteTable(const char* driverName, const std::string& path, const char* layerName,
                const std::vector<Column>& columns, const Rows& rows);

}  // namespace ka::test
