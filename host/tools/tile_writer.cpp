/*
 * Compresses raster tiles with libdeflate and stores the resulting bytes unchanged in an existing
 * TIFF through libtiff. The compressor and the writer share no state: the bytes one appends, with
 * the count it returns, are what the other takes. Open checks the file's layout because a raw
 * write does not look at what the bytes hold, so a mismatch would only show on reading. After it
 * come the writes, then one Close, which reports a tile index that could not be saved. Libtiff's
 * messages reach the thrown errors through a string in the writer's handle, cleared before each
 * write and before the final flush.
 */
#include "host/tools/tile_writer.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <new>

#include "host/tools/tool_base.h"

namespace ka::host::tools {

TileCompressor::TileCompressor(std::size_t maxBytes) {
  compressor_ = libdeflate_alloc_compressor(kDeflateLevel);
  if (!compressor_) throw std::bad_alloc();
  // Sized for the worst case of maxBytes, so that Append need not grow the buffer for tiles up to
  // that size.
  buffer_.resize(libdeflate_zlib_compress_bound(compressor_, maxBytes));
}

TileCompressor::~TileCompressor() { libdeflate_free_compressor(compressor_); }

// Compresses into the scratch buffer, then adds just the n bytes produced to the end of out. Tiles
// can so lie back to back in one vector: after results of 900 and 700 bytes in an empty one, the
// second starts at offset 900.
std::size_t TileCompressor::Append(const void* data, std::size_t bytes, std::vector<unsigned char>& out) {
  if (libdeflate_zlib_compress_bound(compressor_, bytes) > buffer_.size())
    buffer_.resize(libdeflate_zlib_compress_bound(compressor_, bytes));
  const std::size_t n = libdeflate_zlib_compress(compressor_, data, bytes, buffer_.data(), buffer_.size());
  if (n == 0) Fail("cannot compress a tile of the output");  // the buffer holds the bound: not seen
  out.insert(out.end(), buffer_.data(), buffer_.data() + n);
  return n;
}

struct TileWriter::Handle {
  TIFF* tiff = nullptr;
  std::string path;
  std::string error;  // libtiff's last error message on this file
};

namespace {

// libtiff's messages on the file: errors kept for the refusal, warnings
// (tags of GDAL's it does not know of itself) dropped.
int KeepError(TIFF*, void* data, const char* module, const char* format, va_list args) {
  char text[512];
  // A message longer than 511 characters is cut here, and a later error replaces an earlier one.
  std::vsnprintf(text, sizeof text, format, args);
  auto* error = static_cast<std::string*>(data);
  *error = module && *module ? std::string(module) + ": " + text : std::string(text);
  // Non-zero tells libtiff that the message is dealt with, so it does not go on to the global
  // handler.
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The sample format and size `type` is stored with.
bool Stored(GDALDataType type, std::uint16_t* format, std::uint16_t* bits) {
  switch (type) {
    case GDT_Int32:
      *format = SAMPLEFORMAT_INT;
      *bits = 32;
      return true;
    case GDT_Float32:
      *format = SAMPLEFORMAT_IEEEFP;
      *bits = 32;
      return true;
    case GDT_Float64:
      *format = SAMPLEFORMAT_IEEEFP;
      *bits = 64;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<TileWriter> TileWriter::Open(const std::string& path, const std::string& shown, int tileSize,
                                             GDALDataType type, int across, int down) {
  std::uint16_t wantFormat = 0, wantBits = 0;
  if (!Stored(type, &wantFormat, &wantBits)) return nullptr;
  std::unique_ptr<TileWriter> writer(new TileWriter());
  // The handle has its own heap allocation, so the address of its error string, which libtiff
  // keeps below, holds while the file is open.
  writer->handle_ = std::make_unique<Handle>();
  Handle& h = *writer->handle_;
  h.path = shown;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &KeepError, &h.error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &DropWarning, nullptr);
  h.tiff = TIFFOpenExt(path.c_str(), "r+", options);
  // Libtiff has taken the handlers over into the open file, so the options can go at once, whether
  // the open succeeded or not.
  TIFFOpenOptionsFree(options);
  if (!h.tiff) return nullptr;
  TIFF* t = h.tiff;
  std::uint32_t width = 0, length = 0, tileWidth = 0, tileLength = 0;
  std::uint16_t samples = 0, bits = 0, format = 0, compression = 0, predictor = PREDICTOR_NONE;
  const bool described =
      TIFFIsTiled(t) && TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length) &&
      TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth) && TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength) &&
      TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples) &&
      TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits) &&
      TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format) &&
      TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  // The predictor tag belongs to the codec, and libtiff knows it only when such a codec is in use,
  // so it is asked for after the compression is known.
  if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
  // Order matters: the tile size is compared before the divisions, which keeps a zero tileWidth
  // out of them for any positive tileSize. They round up, so a width of 1000 in tiles of 256 needs
  // (1000 + 255) / 256 = 4 across. A byte-swapped file is turned down because raw tiles are
  // written without swapping.
  const bool laidOut = described && samples == 1 && bits == wantBits && format == wantFormat &&
                       compression == COMPRESSION_ADOBE_DEFLATE && predictor == PREDICTOR_NONE &&
                       tileWidth == static_cast<std::uint32_t>(tileSize) &&
                       tileLength == static_cast<std::uint32_t>(tileSize) && !TIFFIsByteSwapped(t) &&
                       TIFFNumberOfTiles(t) == static_cast<std::uint32_t>(across) * static_cast<std::uint32_t>(down) &&
                       (width + tileWidth - 1) / tileWidth == static_cast<std::uint32_t>(across) &&
                       (length + tileLength - 1) / tileLength == static_cast<std::uint32_t>(down);
  if (!laidOut) return nullptr;  // closed by the destructor
  return writer;
}

// Covers a writer turned down by Open or dropped before Close; nothing is reported from here.
TileWriter::~TileWriter() {
  if (handle_ && handle_->tiff) TIFFClose(handle_->tiff);
}

void TileWriter::Write(std::uint32_t index, const unsigned char* data, std::size_t bytes) {
  Handle& h = *handle_;
  h.error.clear();
  if (TIFFWriteRawTile(h.tiff, index, const_cast<unsigned char*>(data), static_cast<tmsize_t>(bytes)) !=
      static_cast<tmsize_t>(bytes))
    Fail("cannot write " + h.path + ": " + (h.error.empty() ? std::string("the tile was not written") : h.error));
}

void TileWriter::Close() {
  Handle& h = *handle_;
  h.error.clear();
  // libtiff rewrites the tile index in place, or, where it does not fit
  // (it may report why), the whole directory at the end of the file: its
  // answer says whether the file is whole.
  const bool flushed = TIFFFlush(h.tiff) == 1;
  TIFFClose(h.tiff);
  // Keeps the destructor from closing the file a second time, also when the failure below throws.
  // Write must not be called from here on.
  h.tiff = nullptr;
  if (!flushed)
    Fail("cannot write " + h.path + ": " + (h.error.empty() ? std::string("its tile index was not written") : h.error));
}

}  // namespace ka::host::tools
