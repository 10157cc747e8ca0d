// Rasters the tests write for themselves through GDAL: one-band GeoTIFFs
// filled by a rule, with the true count of each of their values, and small
// changes made to them afterwards.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ka::test {

// A raster the test made, and how many cells hold each value (NoData cells
// left out).
struct TestRaster {
  std::string path;
  std::map<double, std::int64_t> counts;
};

// How to fill a raster: the value of cell (column, row).
using CellRule = std::function<double(int column, int row)>;

struct RasterRecipe {
  int columns = 10;
  int rows = 10;
  GDALDataType type = GDT_Byte;
  std::vector<std::string> options;  // creation options, "NAME=VALUE"
  std::optional<double> noData;
  CellRule cell = [](int c, int r) { return (c + r) % 5; };
  // The upper left corner and the cell size, in map units.
  double left = 1000, top = 2000;
  double cellWidth = 10, cellHeight = 10;
  int epsg = 0;  // the coordinate system's EPSG code; 0 for none
};

// A GeoTIFF at `path` as the recipe says, written row by row (real values
// into a complex band give real parts only), closed before it is returned.
TestRaster WriteRaster(const std::string& path, const RasterRecipe& recipe);

// Opens a finished raster in update mode (or read-only, for settings GDAL
// then keeps beside it) and lets `change` act on its first band.
void ChangeRaster(const std::string& path, bool update, const std::function<void(GDALRasterBandH)>& change);

// Stores statistics with the band (exact ones, computed by GDAL).
void StoreStatistics(const std::string& path);

}  // namespace ka::test
