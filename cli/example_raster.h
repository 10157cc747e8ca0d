// The small GeoTIFF the example command shows its cell size from.
#pragma once

#include <string>

namespace ka::cli {

struct ExampleRaster {
  int columns = 100;
  int rows = 80;
  double cellSize = 30;
  int epsg = 32633;
  // Upper-left corner in the projection's units.
  double originX = 500000;
  double originY = 5100000;
};

// Writes the raster to `path` (aside first, then renamed over it); a gentle
// slope of elevations so that the file holds real data. Throws CliError.
void WriteExampleRaster(const std::string& path, const ExampleRaster& raster);

}  // namespace ka::cli
