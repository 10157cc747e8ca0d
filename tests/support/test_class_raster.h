// A small integer raster of land-use classes with an attribute table, as the
// table tests read it: 6 x 4 cells of 10 map units from (1000, 2000) down in
// EPSG:32633, cell values 1 to 3 by column, and a default attribute table
// of "Value" (1 to 3) and "Class" ("forest", "water", "town").
#pragma once

#include <string>

namespace ka::test {

// Writes the raster at `path` (closed when it returns) and answers the path.
std::string WriteClassRaster(const std::string& path);

}  // namespace ka::test
