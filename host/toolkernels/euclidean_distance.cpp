/*
 * Computes exact distances to the nearest source cell in two passes, and burns geometries into the
 * source mask such a run takes. The first pass finds the nearest source row within each column;
 * the second combines the columns along each row and writes distance and, on request, direction.
 * The passes share the nearestRow table: the first fills it by column ranges, the second reads
 * whole rows across all columns, so the first must be complete before the second begins.
 */
#include "host/toolkernels/euclidean_distance.h"

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

#include <gdal_alg.h>
#include <gdal_priv.h>

#include "host/toolkernels/parallel_ranges.h"

namespace ka::toolkernels {

namespace {

// Negative, so it cannot be mistaken for a row number.
constexpr std::int32_t kNone = -1;

// For every cell, the row of the nearest source cell in its column (kNone
// when the column has none): a sweep down and a sweep up, row by row so
// that memory is read in order, over the columns [c0, c1).
void NearestRowInColumn(const GridGeometry& g, std::span<const std::uint8_t> source, std::int32_t* nearestRow,
                        std::size_t c0, std::size_t c1) {
  const std::size_t cols = static_cast<std::size_t>(g.columns);
  for (std::size_t r = 0; r < static_cast<std::size_t>(g.rows); ++r) {
    const std::uint8_t* s = source.data() + r * cols;
    std::int32_t* n = nearestRow + r * cols;
    const std::int32_t* above = r > 0 ? n - cols : nullptr;
    for (std::size_t c = c0; c < c1; ++c) n[c] = s[c] ? static_cast<std::int32_t>(r) : (above ? above[c] : kNone);
  }
  // The nearest source row at or below the current one, one entry for each column of this range.
  std::vector<std::int32_t> below(c1 - c0, kNone);
  // The upward sweep compares its own candidate with the row the downward sweep left in n. With
  // sources in rows 0 and 4, row 2 is a tie and keeps 0, while row 3 changes to 4.
  for (std::size_t r = static_cast<std::size_t>(g.rows); r-- > 0;) {
    const std::uint8_t* s = source.data() + r * cols;
    std::int32_t* n = nearestRow + r * cols;
    const auto row = static_cast<std::int32_t>(r);
    for (std::size_t c = c0; c < c1; ++c) {
      std::int32_t& b = below[c - c0];
      if (s[c]) b = row;
      // The one above wins a tie, so the choice does not depend on threads.
      if (b != kNone && (n[c] == kNone || b - row < row - n[c])) n[c] = b;
    }
  }
}

}  // namespace

// Taking dx (east) as the first argument of atan2 turns the angle clockwise from north. East (1,
// 0) gives 90, west (-1, 0) gives -90 and so 270, north (0, 1) gives 0 and so 360.
double CompassAzimuth(double dx, double dy) {
  double az = std::atan2(dx, dy) * (180.0 / std::numbers::pi);
  if (az <= 0.0) az += 360.0;
  return az;
}

DistanceRasters EuclideanDistance(const GridGeometry& grid, std::span<const std::uint8_t> source,
                                  const DistanceOptions& options) {
  grid.Check();
  if (source.size() != grid.CellCount()) throw std::invalid_argument("the source mask does not match the grid");
  // The negated form also rejects NaN.
  if (!(std::isfinite(options.maxDistance) && options.maxDistance >= 0.0))
    throw std::invalid_argument("the maximum distance must be zero or positive");
  const std::size_t cols = static_cast<std::size_t>(grid.columns), rows = static_cast<std::size_t>(grid.rows);
  std::vector<std::int32_t> nearestRow(grid.CellCount());
  // Columns do not depend on each other here, so each range writes only its own columns of
  // nearestRow.
  ParallelRanges(cols, options.threads, [&](std::size_t c0, std::size_t c1, unsigned) {
    NearestRowInColumn(grid, source, nearestRow.data(), c0, c1);
  });

  DistanceRasters out;
  out.distance.assign(grid.CellCount(), kNoData);
  if (options.direction) out.direction.assign(grid.CellCount(), kNoData);
  const double w2 = grid.cellWidth * grid.cellWidth, h = grid.cellHeight;
  // Kept squared, so that it compares with d2 before any square root is taken.
  const double limit2 =
      options.maxDistance > 0.0 ? options.maxDistance * options.maxDistance : std::numeric_limits<double>::infinity();

  // Along each row, the lower envelope of the parabolas w^2 (x - i)^2 + G(i)
  // of the columns i that have a source, G(i) the squared distance to the
  // column's nearest source.
  ParallelRanges(rows, options.threads, [&](std::size_t r0, std::size_t r1, unsigned) {
    // v[0..k] are the columns whose parabolas form the envelope, from left to right; v[k] is the
    // lowest between z[k] and z[k + 1]. The extra place in z holds the closing infinity.
    std::vector<std::int32_t> v(cols);
    std::vector<double> z(cols + 1), G(cols);
    for (std::size_t r = r0; r < r1; ++r) {
      const std::int32_t* n = nearestRow.data() + r * cols;
      const auto row = static_cast<double>(r);
      std::size_t k = 0;
      bool any = false;
      for (std::size_t q = 0; q < cols; ++q) {
        if (n[q] == kNone) continue;
        const double dy = (row - n[q]) * h, fq = dy * dy + w2 * static_cast<double>(q) * static_cast<double>(q);
        // Set only for columns that have a source. Other entries may be left from an earlier row,
        // but only columns listed in v are read.
        G[q] = dy * dy;
        if (!any) {
          any = true;
          v[0] = static_cast<std::int32_t>(q);
          z[0] = -std::numeric_limits<double>::infinity();
          z[1] = std::numeric_limits<double>::infinity();
          continue;
        }
        // Where the new parabola meets the last one kept; z[0] is minus
        // infinity, so the first one always stays.
        auto meet = [&](std::size_t p) {
          const double fp = G[p] + w2 * static_cast<double>(p) * static_cast<double>(p);
          // Columns arrive in rising order, so q is greater than p and the divisor is positive.
          // With unit cells and G = 0 at columns 0 and 4, they meet at 16 / 8 = 2; with G(4) = 8
          // they meet at 24 / 8 = 3.
          return (fq - fp) / (2.0 * w2 * (static_cast<double>(q) - static_cast<double>(p)));
        };
        // If the new parabola takes over at or before the point where the last kept one begins,
        // that one is nowhere the lowest and is dropped; the test then repeats with the one before
        // it.
        double s = meet(static_cast<std::size_t>(v[k]));
        while (s <= z[k]) s = meet(static_cast<std::size_t>(v[--k]));
        ++k;
        v[k] = static_cast<std::int32_t>(q);
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
      }
      if (!any) continue;  // no source anywhere
      float* d = out.distance.data() + r * cols;
      float* dir = options.direction ? out.direction.data() + r * cols : nullptr;
      // x only grows, so j only moves right and the row takes linear time. A cell exactly on a
      // meeting point stays with the left column: column 2 between sources in 0 and 4 takes 0.
      std::size_t j = 0;
      for (std::size_t x = 0; x < cols; ++x) {
        while (z[j + 1] < static_cast<double>(x)) ++j;
        const auto i = static_cast<std::size_t>(v[j]);
        const double dx = (static_cast<double>(i) - static_cast<double>(x)) * grid.cellWidth;
        const double d2 = dx * dx + G[i];
        // Leaves both rasters at NoData; a cell exactly at the limit still gets a value.
        if (d2 > limit2) continue;
        d[x] = static_cast<float>(std::sqrt(d2));
        if (dir) {
          // Row numbers grow southwards, so a source in a smaller row gives a positive value.
          const double north = (row - n[i]) * h;
          dir[x] = (i == x && north == 0.0) ? 0.0f : static_cast<float>(CompassAzimuth(dx, north));
        }
      }
    }
  });
  return out;
}

std::vector<std::uint8_t> RasterizeSources(const GridGeometry& grid, std::span<const OGRGeometryH> geometries,
                                           bool allTouched) {
  grid.Check();
  std::vector<std::uint8_t> mask(grid.CellCount(), 0);
  std::vector<OGRGeometryH> present;
  for (OGRGeometryH g : geometries)
    if (g) present.push_back(g);
  // With nothing to burn the mask is all zero, and GDAL is not needed.
  if (present.empty()) return mask;
  GDALDriverH mem = GDALGetDriverByName("MEM");
  if (!mem) throw std::runtime_error("GDAL's MEM driver is missing");
  // The MEM band is the mask itself: GDAL burns straight into it.
  std::unique_ptr<GDALDataset> ds(
      GDALDataset::FromHandle(GDALCreate(mem, "", grid.columns, grid.rows, 0, GDT_Byte, nullptr)));
  if (!ds) throw std::runtime_error("a MEM dataset cannot be made");
  const std::string pointer = "DATAPOINTER=" + std::to_string(reinterpret_cast<std::uintptr_t>(mask.data()));
  // Offsets are in bytes: one per cell and one row of cells per line, the same layout
  // EuclideanDistance reads.
  const std::string lineOffset = "LINEOFFSET=" + std::to_string(grid.columns);
  const char* bandOptions[] = {pointer.c_str(), "PIXELOFFSET=1", lineOffset.c_str(), nullptr};
  if (ds->AddBand(GDT_Byte, const_cast<char**>(bandOptions)) != CE_None)
    throw std::runtime_error("a MEM band cannot be made");
  double gt[6];
  grid.ToGeoTransform(gt);
  // The rasterizer needs this to turn the geometries' map coordinates into cells.
  ds->SetGeoTransform(gt);
  int band = 1;
  // One value per geometry for the single band; 1 marks a source cell.
  std::vector<double> burn(present.size(), 1.0);
  const char* rasterizeOptions[] = {allTouched ? "ALL_TOUCHED=TRUE" : "ALL_TOUCHED=FALSE", nullptr};
  const CPLErr err = GDALRasterizeGeometries(GDALDataset::ToHandle(ds.get()), 1, &band,
                                             static_cast<int>(present.size()), present.data(), nullptr, nullptr,
                                             burn.data(), const_cast<char**>(rasterizeOptions), nullptr, nullptr);
  if (err != CE_None)
    throw std::runtime_error("the source features cannot be rasterized: " + std::string(CPLGetLastErrorMsg()));
  return mask;
}

}  // namespace ka::toolkernels
