// The output grid of a distance or interpolation tool: a north-up grid of
// cells named by column and row from the top-left corner, with the cell
// centres where values are computed.
#pragma once

#include <cstddef>
#include <limits>

namespace ka::toolkernels {

// The NoData value of every real raster the kernels make.
inline constexpr float kNoData = -std::numeric_limits<float>::max();

struct GridGeometry {
  double originX = 0.0;  // left edge
  double originY = 0.0;  // top edge
  double cellWidth = 1.0;
  double cellHeight = 1.0;  // positive: rows run southwards
  int columns = 0;
  int rows = 0;

  double CenterX(int column) const { return originX + (column + 0.5) * cellWidth; }
  double CenterY(int row) const { return originY - (row + 0.5) * cellHeight; }
  std::size_t CellCount() const { return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows); }
  // The affine transform GDAL keeps with a raster of this grid.
  void ToGeoTransform(double transform[6]) const;
  // Throws std::invalid_argument for an empty grid or a cell that is not a
  // positive finite size.
  void Check() const;
};

// A grid from a GDAL geotransform; a rotated or south-up transform is
// refused (std::invalid_argument).
GridGeometry GridFromGeoTransform(const double transform[6], int columns, int rows);

struct Vertex {
  double x = 0.0;
  double y = 0.0;
};

}  // namespace ka::toolkernels
