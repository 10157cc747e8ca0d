// The per-cell engine of the tools (reclassify, weighted overlay, the four
// arithmetic tools, DEM to raster). The grid is cut into units of work: the
// output's tiles of 256 × 256 when every input is read block by block with
// blocks that fit in a tile, else strips of 256 rows. The calling thread and
// those of a pool take units in turn, each with dataset handles of its own:
// they read the inputs' blocks straight from the driver (no block passes
// through GDAL's block cache; an input brought onto the grid through a warp,
// or of blocks too large, is read with RasterIO), compute the kernel tile by
// tile into buffers kept for the whole run, and compress each tile
// themselves. The calling thread alone writes: whenever the next units in
// order are done it hands them to the file, so no thread waits on a lock
// while another compresses and none is woken per tile. A GeoTIFF output is
// made by GDAL with no tile in it, its tiles then written through libtiff as
// they come compressed (host/tools/tile_writer.h); any other driver takes
// strips of cells through GDAL's RasterIO. The file is the same whatever
// the number of threads.
#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/data/block_reader.h"
#include "host/tools/raster_grid.h"
#include "host/tools/tile_writer.h"

namespace ka::host::tools {

namespace {

constexpr int kTile = 256;
// A block larger than this is not read whole: such inputs go through
// GDAL's RasterIO.
constexpr std::size_t kMaxBlockBytes = std::size_t(16) << 20;

// Cells of any type, 8-byte aligned.
using Buffer = std::vector<std::uint64_t>;

void Reserve(Buffer& b, std::size_t bytes) {
  const std::size_t words = (bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
  if (b.size() < words) b.resize(words);
}

std::size_t SizeOf(GDALDataType type) { return static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type)); }

// How one input is read: block by block (its blocks of blockX × blockY,
// `direct`) or through RasterIO.
struct InputPlan {
  bool direct = false;
  bool fitsTiles = false;  // its blocks tile a tile of the output
  int blockX = 0, blockY = 0;
};

InputPlan PlanInput(const CellInput& in, const Grid& grid, GDALDatasetH opened) {
  InputPlan p;
  // Read through a warp, an input off the grid is read with RasterIO.
  if (!in.info.grid.SameAs(grid)) return p;
  GDALRasterBandH band = GDALGetRasterBand(opened, 1);
  GDALGetBlockSize(band, &p.blockX, &p.blockY);
  if (p.blockX < 1 || p.blockY < 1) return p;
  const std::size_t bytes = static_cast<std::size_t>(p.blockX) * static_cast<std::size_t>(p.blockY) *
                            std::max(SizeOf(GDALGetRasterDataType(band)), SizeOf(in.readType));
  if (bytes > kMaxBlockBytes) return p;
  p.fitsTiles = kTile % p.blockX == 0 && kTile % p.blockY == 0;
  // A strip of 256 rows reads every block row it touches: blocks of rows
  // that do not divide it are read twice, which costs little while they
  // are low.
  p.direct = kTile % p.blockY == 0 || p.blockY <= 16;
  return p;
}

// One input as a worker reads it, through its own handles.
class InputReader {
 public:
  InputReader(const CellInput& in, const InputPlan& plan, const Grid& grid)
      : in_(&in), plan_(plan), handle_(OpenOnGrid(in.info, grid, in.resampling)) {
    band_ = GDALGetRasterBand(handle_.Get(), 1);
    if (!plan_.direct) return;
    if (in.readType == GDT_Int32)
      ints_.emplace(band_, GDT_Int32, plan_.blockX, plan_.blockY);
    else
      reals_.emplace(band_, GDT_Float64, plan_.blockX, plan_.blockY);
  }

  // Window `w` of the grid into `dest`: w.width × w.height cells of the
  // read type, row after row.
  void Read(const raster::Window& w, void* dest) {
    if (ints_) return ReadBlocks(*ints_, w, static_cast<std::int32_t*>(dest));
    if (reals_) return ReadBlocks(*reals_, w, static_cast<double*>(dest));
    if (GDALRasterIO(band_, GF_Read, w.x, w.y, w.width, w.height, dest, w.width, w.height, in_->readType, 0, 0) !=
        CE_None)
      Fail("cannot read " + in_->info.path + ": " + GdalReason());
  }

 private:
  template <class T>
  void ReadBlocks(raster::BlockReader<T>& reader, const raster::Window& w, T* dest) {
    const int bx = plan_.blockX, by = plan_.blockY;
    for (int row = w.y / by; row <= (w.y + w.height - 1) / by; ++row)
      for (int column = w.x / bx; column <= (w.x + w.width - 1) / bx; ++column) {
        // The reader hands the rows of the block inside the window from
        // the top, each from the block's left edge or the window's.
        const std::size_t x0 = static_cast<std::size_t>(std::max(column * bx, w.x) - w.x);
        std::size_t y = static_cast<std::size_t>(std::max(row * by, w.y) - w.y);
        const auto width = static_cast<std::size_t>(w.width);
        if (!reader.Read(column, row, w, [&](const T* cells, std::size_t n) {
              std::memcpy(dest + y * width + x0, cells, n * sizeof(T));
              ++y;
            }))
          Fail("cannot read " + in_->info.path + ": " + GdalReason());
      }
  }

  const CellInput* in_;
  InputPlan plan_;
  GridHandle handle_;
  GDALRasterBandH band_ = nullptr;
  std::optional<raster::BlockReader<std::int32_t>> ints_;
  std::optional<raster::BlockReader<double>> reals_;
};

// The units of work over the grid and what every unit needs.
struct Plan {
  int cols = 0, rows = 0, across = 0, down = 0;
  bool tileUnits = false;  // units of one tile; else strips of a tile row
  bool raw = false;        // tiles compressed here and written through libtiff
  std::size_t outSize = 0;
  std::vector<InputPlan> inputs;
  std::vector<unsigned char> fillRow;  // a tile's row of the output's NoData (or 0)

  int Units() const { return tileUnits ? across * down : down; }
  int StripOf(int unit) const { return tileUnits ? unit / across : unit; }
  int FirstTile(int unit) const { return tileUnits ? unit % across : 0; }
  int TilesIn(int) const { return tileUnits ? 1 : across; }
  raster::Window Strip(int unit) const {
    const int s = StripOf(unit);
    return {0, s * kTile, cols, std::min(kTile, rows - s * kTile)};
  }
  raster::Window Tile(int strip, int tile) const {
    return {tile * kTile, strip * kTile, std::min(kTile, cols - tile * kTile), std::min(kTile, rows - strip * kTile)};
  }
  std::size_t TileBytes() const { return outSize * kTile * kTile; }
};

// A unit's result, from the worker that computed it to the writer.
struct Slot {
  int unit = -1;                     // the unit it holds, once computed
  std::vector<unsigned char> bytes;  // compressed tiles one after the other
  std::vector<std::size_t> sizes;    // each tile's compressed size
  Buffer flat;                       // or the strip's cells, row after row
};

// A worker's readers and buffers, kept from unit to unit.
class Worker {
 public:
  Worker(const Plan& plan, const std::vector<CellInput>& inputs, const Grid& grid, const CellKernel& kernel)
      : plan_(plan), inputs_(inputs), kernel_(kernel) {
    readers_.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) readers_.emplace_back(inputs[i], plan.inputs[i], grid);
    strips_.resize(inputs.size());
    tiles_.resize(inputs.size());
    views_.resize(inputs.size());
    const auto stripCells = static_cast<std::size_t>(plan.cols) * kTile;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::size_t size = SizeOf(inputs[i].readType);
      if (!plan.tileUnits) Reserve(strips_[i], size * stripCells);
      Reserve(tiles_[i], size * kTile * kTile);
    }
    if (plan.raw) {
      Reserve(out_, plan.TileBytes());
      compressor_.emplace(plan.TileBytes());
    }
  }

  // Computes unit `unit` into `slot`.
  void Compute(int unit, Slot& slot) {
    slot.bytes.clear();
    slot.sizes.clear();
    const raster::Window strip = plan_.Strip(unit);
    if (!plan_.tileUnits) {
      for (std::size_t i = 0; i < readers_.size(); ++i) {
        readers_[i].Read(strip, strips_[i].data());
        views_[i] = strips_[i].data();
      }
    }
    if (!plan_.raw) {
      Reserve(slot.flat, plan_.outSize * static_cast<std::size_t>(plan_.cols) * kTile);
      kernel_(strip.height, strip.width, views_, slot.flat.data());
      return;
    }
    const int s = plan_.StripOf(unit), first = plan_.FirstTile(unit);
    for (int t = first; t < first + plan_.TilesIn(unit); ++t) {
      const raster::Window tile = plan_.Tile(s, t);
      for (std::size_t i = 0; i < readers_.size(); ++i) {
        if (plan_.tileUnits)
          readers_[i].Read(tile, tiles_[i].data());
        else
          Gather(strips_[i].data(), SizeOf(inputs_[i].readType), tile, tiles_[i].data());
        views_[i] = tiles_[i].data();
      }
      kernel_(tile.height, tile.width, views_, out_.data());
      Pad(tile);
      slot.sizes.push_back(compressor_->Append(out_.data(), plan_.TileBytes(), slot.bytes));
    }
  }

 private:
  // The tile's cells out of a strip read whole.
  void Gather(const void* strip, std::size_t size, const raster::Window& tile, void* dest) const {
    const auto* from = static_cast<const unsigned char*>(strip);
    auto* to = static_cast<unsigned char*>(dest);
    const std::size_t rowBytes = size * static_cast<std::size_t>(tile.width);
    for (int r = 0; r < tile.height; ++r)
      std::memcpy(to + rowBytes * static_cast<std::size_t>(r),
                  from + size * (static_cast<std::size_t>(r) * static_cast<std::size_t>(plan_.cols) +
                                 static_cast<std::size_t>(tile.x)),
                  rowBytes);
  }

  // A tile at the right or bottom edge computed as tile.height rows of
  // tile.width cells, laid out as the file's whole tile: its rows spread
  // to the tile's width, the cells beyond the grid NoData.
  void Pad(const raster::Window& tile) {
    if (tile.width == kTile && tile.height == kTile) return;
    auto* base = reinterpret_cast<unsigned char*>(out_.data());
    const std::size_t size = plan_.outSize, n = static_cast<std::size_t>(tile.width);
    const std::size_t rowBytes = size * kTile, cellsBytes = size * n;
    for (int r = tile.height - 1; r >= 0; --r) {
      unsigned char* row = base + rowBytes * static_cast<std::size_t>(r);
      if (r > 0 && n < kTile) std::memmove(row, base + cellsBytes * static_cast<std::size_t>(r), cellsBytes);
      std::memcpy(row + cellsBytes, plan_.fillRow.data(), rowBytes - cellsBytes);
    }
    for (int r = tile.height; r < kTile; ++r)
      std::memcpy(base + rowBytes * static_cast<std::size_t>(r), plan_.fillRow.data(), rowBytes);
  }

  const Plan& plan_;
  const std::vector<CellInput>& inputs_;
  const CellKernel& kernel_;
  std::vector<InputReader> readers_;
  std::vector<Buffer> strips_, tiles_;
  std::vector<const void*> views_;
  Buffer out_;
  std::optional<TileCompressor> compressor_;
};

// Where finished units go: the tiles through libtiff, or strips through
// GDAL.
struct Sink {
  const Plan& plan;
  const std::string& shown;  // the output's path, for messages
  TileWriter* tiles = nullptr;
  GDALRasterBandH band = nullptr;
  GDALDataType type = GDT_Unknown;

  void Write(const Slot& slot) const {
    if (tiles) {
      const auto s = static_cast<std::uint32_t>(plan.StripOf(slot.unit));
      const auto first = static_cast<std::uint32_t>(plan.FirstTile(slot.unit));
      std::size_t at = 0;
      for (std::size_t k = 0; k < slot.sizes.size(); ++k) {
        tiles->Write(s * static_cast<std::uint32_t>(plan.across) + first + static_cast<std::uint32_t>(k),
                     slot.bytes.data() + at, slot.sizes[k]);
        at += slot.sizes[k];
      }
      return;
    }
    const raster::Window w = plan.Strip(slot.unit);
    if (GDALRasterIO(band, GF_Write, 0, w.y, w.width, w.height, const_cast<std::uint64_t*>(slot.flat.data()), w.width,
                     w.height, type, 0, 0) != CE_None)
      Fail("cannot write " + shown + ": " + GdalReason());
  }
};

// Progress told to the run: the fraction of the units written, at most
// 200 times, the same steps however the writing went (a step the calling
// thread did not see as it was written is told when it sees a later one);
// throws when the run asks to stop.
class Steps {
 public:
  Steps(const ToolRun& run, int units) : run_(run), units_(units) {}

  // `done` units are written.
  void Done(int done) {
    for (; told_ < done; ++told_) {
      const int k = told_ + 1;
      const int step = static_cast<int>(static_cast<std::int64_t>(k) * 200 / units_);
      if (step == step_ && k < units_) continue;
      step_ = step;
      run_.Progress(static_cast<double>(k) / units_);
    }
  }

 private:
  const ToolRun& run_;
  int units_;
  int told_ = 0;   // units told of
  int step_ = -1;  // the last step told
};

// The units on `threads` threads: the calling thread and threads - 1 of
// a pool compute them in turn. The thread that finishes the next unit in
// order, when no other is writing, writes it and every unit done after it,
// so that no thread waits for a writer that another process has taken the
// processor from, and none is woken per unit. The calling thread alone
// tells the progress.
void Run(const ToolRun& run, const Plan& plan, const std::vector<CellInput>& inputs, const Grid& grid,
         const CellKernel& kernel, const Sink& sink, int threads) {
  const int units = plan.Units();
  // Units computed ahead of the writing: each slot holds one.
  const int slotCount = threads == 1 ? 1 : (plan.tileUnits ? 8 : 2) * threads;
  std::vector<Slot> slots(static_cast<std::size_t>(slotCount));
  std::mutex m;
  std::condition_variable room;  // a slot was handed back, or the run stops
  int next = 0, written = 0;
  bool writing = false, stop = false;
  std::exception_ptr failure;
  auto slotOf = [&](int unit) -> Slot& { return slots[static_cast<std::size_t>(unit % slotCount)]; };
  auto fail = [&](std::exception_ptr e) {
    if (!failure) failure = e;
    stop = true;
    room.notify_all();
  };
  // Unit `unit` is done: it and those after it that are done are written,
  // in order, unless another thread is writing them. Under the lock.
  auto done = [&](int unit, std::unique_lock<std::mutex>& lock) {
    slotOf(unit).unit = unit;
    if (writing) return;
    writing = true;
    while (!stop && written < units && slotOf(written).unit == written) {
      Slot& slot = slotOf(written);
      // The slot is the writer's until it is handed back.
      lock.unlock();
      std::exception_ptr error;
      try {
        sink.Write(slot);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) {
        fail(error);
        break;
      }
      slot.unit = -1;
      ++written;
      room.notify_all();
    }
    writing = false;
  };
  // Computes units until none is left (or the run stops); the calling
  // thread tells the progress after each.
  auto work = [&](Worker& worker, Steps* steps) {
    for (;;) {
      int unit, seen;
      {
        std::unique_lock lock(m);
        room.wait(lock, [&] { return stop || next >= units || next < written + slotCount; });
        if (stop || next >= units) return;
        unit = next++;
      }
      worker.Compute(unit, slotOf(unit));
      {
        std::unique_lock lock(m);
        done(unit, lock);
        if (stop) return;
        seen = written;
      }
      if (steps) steps->Done(seen);
    }
  };
  std::vector<std::thread> pool;
  auto finish = [&] {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    room.notify_all();
    for (std::thread& t : pool) t.join();
    pool.clear();
  };
  try {
    for (int i = 1; i < threads; ++i) {
      try {
        pool.emplace_back([&] {
          try {
            Worker worker(plan, inputs, grid, kernel);
            work(worker, nullptr);
          } catch (...) {
            std::lock_guard lock(m);
            fail(std::current_exception());
          }
        });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: fewer do the work
      }
    }
    Worker worker(plan, inputs, grid, kernel);
    Steps steps(run, units);
    work(worker, &steps);
    // Every unit is taken: the last are written by the threads that finish
    // them, as this one tells.
    std::unique_lock lock(m);
    for (;;) {
      const int seen = written;
      lock.unlock();
      steps.Done(seen);
      lock.lock();
      if (failure || seen == units) break;
      room.wait(lock, [&] { return failure || written > seen; });
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void RunPerCell(const ToolRun& run, const std::vector<CellInput>& inputs, const Grid& grid, const CellOutput& output,
                const CellKernel& kernel) {
  Plan plan;
  plan.cols = grid.cols;
  plan.rows = grid.rows;
  plan.across = (grid.cols + kTile - 1) / kTile;
  plan.down = (grid.rows + kTile - 1) / kTile;
  plan.outSize = SizeOf(output.type);
  plan.tileUnits = !inputs.empty();
  for (const CellInput& in : inputs) {
    const DatasetPtr opened = OpenRasterInput(in.info.path, in.info.path.c_str());
    plan.inputs.push_back(PlanInput(in, grid, opened.get()));
    plan.tileUnits = plan.tileUnits && plan.inputs.back().direct && plan.inputs.back().fitsTiles;
  }

  // A GeoTIFF is made by GDAL with no tile, its tiles written through
  // libtiff; should it not be laid out as expected, GDAL writes it.
  const std::string& part = output.file.PartPath();
  const std::string& shown = output.file.Path();
  DatasetPtr ds;
  std::unique_ptr<TileWriter> tiles;
  if (output.driver == "GTiff" &&
      (output.type == GDT_Int32 || output.type == GDT_Float32 || output.type == GDT_Float64)) {
    CloseWritten(CreateRaster(part, output.driver, grid, output.type, output.noData, 1, {"SPARSE_OK=TRUE"}), shown);
    tiles = TileWriter::Open(part, shown, kTile, output.type, plan.across, plan.down);
    if (!tiles) {
      CPLErrorReset();
      ds = DatasetPtr(GDALOpen(part.c_str(), GA_Update));
      if (!ds) Fail("cannot write " + shown + ": " + GdalReason());
    }
  } else {
    ds = CreateRaster(part, output.driver, grid, output.type, output.noData, run.Threads());
  }
  plan.raw = tiles != nullptr;
  if (!plan.raw) plan.tileUnits = false;  // GDAL takes strips
  if (plan.raw) {
    plan.fillRow.assign(plan.outSize * kTile, 0);
    if (output.noData) {
      const double nd = *output.noData;
      GDALCopyWords64(&nd, GDT_Float64, 0, plan.fillRow.data(), output.type, static_cast<int>(plan.outSize), kTile);
    }
  }
  const Sink sink{plan, shown, tiles.get(), ds ? GDALGetRasterBand(ds.get(), 1) : nullptr, output.type};

  const int units = plan.Units();
  const int threads = std::max(1, std::min(run.Threads(), units));
  Run(run, plan, inputs, grid, kernel, sink, threads);
  if (tiles)
    tiles->Close();
  else
    CloseWritten(std::move(ds), shown);
}

}  // namespace ka::host::tools
