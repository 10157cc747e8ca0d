/*
 * Checks grids and converts them to and from GDAL's six-number geotransform, where the row step is
 * negative for a north-up raster while cellHeight is kept positive.
 */
#include "host/toolkernels/grid_geometry.h"

#include <cmath>
#include <stdexcept>

namespace ka::toolkernels {

void GridGeometry::ToGeoTransform(double transform[6]) const {
  transform[0] = originX;
  transform[1] = cellWidth;
  transform[2] = 0.0;
  transform[3] = originY;
  transform[4] = 0.0;
  transform[5] = -cellHeight;
}

void GridGeometry::Check() const {
  if (columns <= 0 || rows <= 0) throw std::invalid_argument("the grid has no cells");
  // Negated, so that NaN fails too.
  if (!(std::isfinite(cellWidth) && cellWidth > 0.0 && std::isfinite(cellHeight) && cellHeight > 0.0))
    throw std::invalid_argument("the cell size must be positive");
  if (!(std::isfinite(originX) && std::isfinite(originY)))
    throw std::invalid_argument("the grid's origin is not finite");
}

GridGeometry GridFromGeoTransform(const double transform[6], int columns, int rows) {
  if (transform[2] != 0.0 || transform[4] != 0.0) throw std::invalid_argument("a rotated grid is not supported");
  // Must come before the sign is turned below, where a step of -30 becomes a cell height of 30.
  if (!(transform[5] < 0.0)) throw std::invalid_argument("the grid must be north up");
  GridGeometry g{transform[0], transform[3], transform[1], -transform[5], columns, rows};
  g.Check();
  return g;
}

}  // namespace ka::toolkernels
