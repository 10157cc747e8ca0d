// The whole-process floor of `kalmeno values --exact` on a band of 16-bit
// whole numbers: a bare GDAL block loop, every block read straight from the
// driver into a buffer kept across the loop, each cell counted into an
// array of 65536 counters; on N threads, each with a dataset handle of its
// own, taking blocks in turn, the counts added up at the end. Prints the
// number of distinct values and of cells, so that a run can be checked
// against the command's.
//
//   count_blocks RASTER [THREADS]
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: count_blocks RASTER [THREADS]\n");
    return 2;
  }
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  GDALAllRegister();
  GDALDatasetH first = GDALOpen(argv[1], GA_ReadOnly);
  if (!first) return 1;
  GDALRasterBandH band = GDALGetRasterBand(first, 1);
  const GDALDataType type = GDALGetRasterDataType(band);
  if (type != GDT_Int16 && type != GDT_UInt16) return 1;
  int bx = 0, by = 0;
  GDALGetBlockSize(band, &bx, &by);
  const int columns = GDALGetRasterBandXSize(band), rows = GDALGetRasterBandYSize(band);
  const int across = (columns + bx - 1) / bx, down = (rows + by - 1) / by;
  const std::int64_t total = static_cast<std::int64_t>(across) * down;
  std::vector<std::vector<std::uint64_t>> counts(static_cast<std::size_t>(threads),
                                                 std::vector<std::uint64_t>(65536, 0));
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&](int t, GDALRasterBandH b) {
    std::vector<std::uint16_t> block(static_cast<std::size_t>(bx) * static_cast<std::size_t>(by));
    std::uint64_t* c = counts[static_cast<std::size_t>(t)].data();
    for (std::int64_t i; (i = next.fetch_add(1)) < total;) {
      const int col = static_cast<int>(i % across), row = static_cast<int>(i / across);
      if (GDALReadBlock(b, col, row, block.data()) != CE_None) {
        failed = true;
        return;
      }
      const int w = std::min(bx, columns - col * bx), h = std::min(by, rows - row * by);
      for (int y = 0; y < h; ++y) {
        const std::uint16_t* p = block.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bx);
        for (int x = 0; x < w; ++x) ++c[p[x]];
      }
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t)
    workers.emplace_back([&, t] {
      GDALDatasetH own = GDALOpen(argv[1], GA_ReadOnly);
      if (!own) {
        failed = true;
        return;
      }
      work(t, GDALGetRasterBand(own, 1));
      GDALClose(own);
    });
  work(0, band);
  for (auto& w : workers) w.join();
  GDALClose(first);
  if (failed) return 1;
  std::int64_t distinct = 0;
  std::uint64_t cells = 0;
  for (std::size_t v = 0; v < 65536; ++v) {
    std::uint64_t n = 0;
    for (const auto& c : counts) n += c[v];
    distinct += n != 0;
    cells += n;
  }
  std::printf("%lld values, %llu cells\n", static_cast<long long>(distinct), static_cast<unsigned long long>(cells));
  return 0;
}
