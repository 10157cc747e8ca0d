// Tiles of a GeoTIFF compressed by the threads that computed them and
// handed to the file in order by one writer: GDAL makes the file (its
// georeferencing, NoData and layout, no tile yet), libtiff then takes the
// tiles as they are compressed, so that no thread waits for another's
// compression and no lock of GDAL's is taken per tile. Internal to the tool
// module.
#pragma once

#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace ka::host::tools {

// The compression level of the tools' GeoTIFFs: libdeflate's level that
// libtiff takes for GDAL's default DEFLATE level (ZLEVEL 6 in zlib's terms
// is asked of libdeflate as 7, which compresses as well as zlib's 6), so
// the tiles are those GDAL would write.
inline constexpr int kDeflateLevel = 7;

// One thread's DEFLATE compressor (the zlib stream a TIFF's DEFLATE tiles
// hold), with a buffer for tiles of up to `maxBytes` bytes.
class TileCompressor {
 public:
  explicit TileCompressor(std::size_t maxBytes);
  ~TileCompressor();
  TileCompressor(const TileCompressor&) = delete;
  TileCompressor& operator=(const TileCompressor&) = delete;
  // Compresses `bytes` bytes and appends them to `out`; the number of
  // bytes appended.
  std::size_t Append(const void* data, std::size_t bytes, std::vector<unsigned char>& out);

 private:
  libdeflate_compressor* compressor_ = nullptr;
  std::vector<unsigned char> buffer_;
};

// The tiles of a GeoTIFF that GDAL created and closed with no tile written
// (SPARSE_OK), written as compressed bytes. Belongs to one thread.
class TileWriter {
 public:
  // The file at `path` opened for its tiles; null when it is not laid out
  // as the tools write it (single band, tiles of `tileSize`, DEFLATE, no
  // predictor, `type`'s cells in this machine's byte order, `across` ×
  // `down` tiles), for the caller to write it through GDAL instead.
  // Messages name the file `shown`.
  static std::unique_ptr<TileWriter> Open(const std::string& path, const std::string& shown, int tileSize,
                                          GDALDataType type, int across, int down);
  ~TileWriter();
  TileWriter(const TileWriter&) = delete;
  TileWriter& operator=(const TileWriter&) = delete;
  // Writes tile `index` (row by row over the tile grid) of `bytes`
  // compressed bytes; refuses (ToolError) when the file takes them not.
  void Write(std::uint32_t index, const unsigned char* data, std::size_t bytes);
  // Writes the tile index of the file and closes it; refuses when that
  // fails.
  void Close();

 private:
  TileWriter() = default;
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace ka::host::tools
