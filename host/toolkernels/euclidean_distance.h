// Straight-line distance from every cell centre to the centre of the nearest
// source cell, exact (a separable distance transform in linear time, as
// Meijster, Roerdink and Hesselink describe it, with the cell's width and
// height as its metric), and the compass direction to that source cell.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <gdal.h>

#include "host/toolkernels/grid_geometry.h"

namespace ka::toolkernels {

struct DistanceOptions {
  // Cells farther than this from every source are NoData; 0 means no limit.
  double maxDistance = 0.0;
  bool direction = false;  // also make the direction raster
  unsigned threads = 1;
};

struct DistanceRasters {
  std::vector<float> distance;   // map units, kNoData beyond the limit
  std::vector<float> direction;  // degrees, only when asked for
};

// `source` holds one byte per cell, row by row: non-zero marks a source
// cell. Throws std::invalid_argument for a mask of another size or a
// negative or non-finite maximum distance. With no source cell at all every
// cell is NoData.
DistanceRasters EuclideanDistance(const GridGeometry& grid, std::span<const std::uint8_t> source,
                                  const DistanceOptions& options);

// The compass azimuth in degrees from a cell to its source: clockwise from
// north, in (0, 360] so that north is 360 and 0 is left for the source cells
// themselves.
double CompassAzimuth(double dx, double dy);

// The source mask of line (or any) geometries burnt onto the grid with
// GDAL's rasterizer: the cells whose centre the geometry's path passes, or
// every cell it touches when `allTouched`. Geometries are in the grid's
// coordinates; a null handle is skipped.
std::vector<std::uint8_t> RasterizeSources(const GridGeometry& grid, std::span<const OGRGeometryH> geometries,
                                           bool allTouched = false);

}  // namespace ka::toolkernels
