// Reading a band block by block, straight from the driver (GDALReadBlock)
// into a buffer of the reader's own, so that no block passes through GDAL's
// block cache: what the exact counts read with, and the tool module's
// per-cell engine. Each thread reads through a dataset handle of its own.
// Part of the data module; header only.
#pragma once

#include <gdal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ka::host::raster {

// The cells counted, in pixels of the band.
struct Window {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One thread's reader of whole blocks, in the band's own type or converted
// to `type` row by row.
template <class T>
class BlockReader {
 public:
  BlockReader(GDALRasterBandH band, GDALDataType type, int blockX, int blockY)
      : band_(band),
        type_(type),
        native_(GDALGetRasterDataType(band)),
        nativeBytes_(GDALGetDataTypeSizeBytes(native_)),
        blockX_(blockX),
        blockY_(blockY) {
    const std::size_t bytes = static_cast<std::size_t>(blockX) * static_cast<std::size_t>(blockY) * nativeBytes_;
    block_.resize((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (native_ != type_) row_.resize(static_cast<std::size_t>(blockX));
  }

  // Block (column, row) of the block grid; the part of each of its rows
  // inside `w` goes to take(cells, n), row after row from the top, each
  // from column max(block's left, w.x). False when GDAL cannot read it.
  template <class Take>
  bool Read(int column, int row, const Window& w, Take&& take) {
    if (GDALReadBlock(band_, column, row, block_.data()) != CE_None) return false;
    const int left = column * blockX_, top = row * blockY_;
    const int x0 = std::max(left, w.x), x1 = std::min(left + blockX_, w.x + w.width);
    const int y0 = std::max(top, w.y), y1 = std::min(top + blockY_, w.y + w.height);
    if (x0 >= x1) return true;
    const auto n = static_cast<std::size_t>(x1 - x0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block_.data());
    for (int y = y0; y < y1; ++y) {
      const std::size_t at =
          static_cast<std::size_t>(y - top) * static_cast<std::size_t>(blockX_) + static_cast<std::size_t>(x0 - left);
      if (native_ == type_) {
        take(reinterpret_cast<const T*>(bytes + at * nativeBytes_), n);
      } else {
        GDALCopyWords64(bytes + at * nativeBytes_, native_, nativeBytes_, row_.data(), type_,
                        static_cast<int>(sizeof(T)), static_cast<GPtrDiff_t>(n));
        take(row_.data(), n);
      }
    }
    return true;
  }

 private:
  GDALRasterBandH band_;
  GDALDataType type_;
  GDALDataType native_;
  std::size_t nativeBytes_;
  int blockX_;
  int blockY_;
  std::vector<std::uint64_t> block_;  // 8-byte aligned for every cell type
  std::vector<T> row_;
};

}  // namespace ka::host::raster
