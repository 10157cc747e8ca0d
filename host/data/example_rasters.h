// The rasters of the command's worked examples (`kalmeno example --keep`):
// small files that hold what the README's commands read, written through
// GDAL by the data module.
#pragma once

#include <string>

namespace ka::host::data {

struct ExampleGrid {
  int columns = 100;
  int rows = 80;
  double cellSize = 30;
  double originX = 500000;
  double originY = 5100000;
  std::string wkt;  // the spatial reference
};

// Writes into the folder, each file aside first and then renamed into
// place:
//   elevation.tif  Int16 elevations 0 to 100 with their statistics and an
//                  attribute table (Value, Count)
//   land use.tif   Byte classes 1 to 3 with an attribute table (Value, Count, Name)
//   slope.tif      Byte classes 1 and 2 with an attribute table (Value,
//                  Count); its last row is NoData (255)
//   dem.gpkg       a GeoPackage of two Int16 raster tables, "elevation" and
//                  "slope" (classes 1 to 4)
// Throws the reason as a std::string; what was written aside is removed.
void WriteExampleRasters(const std::string& folder, const ExampleGrid& grid);

}  // namespace ka::host::data
