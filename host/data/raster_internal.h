// What the host's raster objects share: the opened GDAL dataset, the state
// of a raster object (its working size and its bands' settings), the
// sampled reader every histogram and statistic goes through, and the
// objects one raster source hands another. Part of the data module
// (host/data_module.h).
#pragma once

#include <gdal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/raster_services.h"
#include "host/data/data_elements.h"
#include "host/data/data_open.h"
#include "host/data/raster_value_counts.h"

namespace ka::host::raster {

// One opened dataset, shared by the dataset object, its raster objects,
// their bands and tables. GDAL handles are not safe for concurrent use: the
// objects of one dataset serve one caller at a time, like every host object.
struct OpenedDataset {
  data::DatasetPtr handle;
  data::Description description;  // path, extent, spatial reference, cell size
  std::string utf8Path;
  int columns = 0;
  int rows = 0;
  int bands = 0;
  std::array<double, 6> geoTransform{0, 1, 0, 0, 0, 1};

  GDALRasterBandH Band(int index) const { return GDALGetRasterBand(handle.get(), index + 1); }
};
using SharedDataset = std::shared_ptr<const OpenedDataset>;

// Opens the raster dataset a path names (the data services' path rules).
[[nodiscard]] HRESULT OpenDatasetPath(std::u16string_view path, SharedDataset* out);
// The dataset behind a host raster object, band or dataset, a data element,
// or a value naming a raster.
[[nodiscard]] HRESULT OpenDatasetFrom(IUnknown* source, SharedDataset* out);

// Equal bins between two edges; see IRasterHistogram.
struct HistogramData {
  double lower = 0;
  double upper = 0;
  std::vector<double> counts;
};

// Settings a band object keeps for itself.
struct BandSettings {
  std::optional<double> noData;  // replaces the dataset's own NoData value
};

// A raster object: the dataset read at a working size.
struct RasterState {
  SharedDataset dataset;
  int rows = 0;
  int columns = 0;
  double cellWidth = 0;
  double cellHeight = 0;
  std::vector<BandSettings> bands;

  // The value treated as NoData for band `index`, when there is one.
  std::optional<double> NoData(int index) const;
};
using SharedRaster = std::shared_ptr<RasterState>;

// A new raster state over the whole dataset at its own size.
SharedRaster NewRasterState(const SharedDataset& dataset);

// Answered by the host's raster datasets, raster objects and bands, so that
// one host raster object can reach the state behind another.
struct IRasterInternal : IUnknown {
  KA_IID("0E4C9A71-B3D2-4F58-A6E0-5C17D82B93F4");
  virtual SharedDataset Dataset() = 0;
  // The raster state, for raster objects and bands; null for datasets.
  virtual SharedRaster Raster() = 0;
  // The band's position for bands; -1 otherwise.
  virtual int BandIndex() = 0;
};

// New host objects over shared state.
[[nodiscard]] HRESULT NewDatasetObject(const SharedDataset& dataset, IRasterDataset** out);
[[nodiscard]] HRESULT NewRasterObject(const SharedRaster& raster, IRasterDataset* dataset, IRaster** out);
[[nodiscard]] HRESULT NewBandObject(const SharedRaster& raster, int index, IRasterBand** out);
[[nodiscard]] HRESULT NewStatistics(const SharedRaster& raster, int index, double min, double max, double mean,
                                    double std, IRasterStatistics** out);
[[nodiscard]] HRESULT NewAttributeTable(const SharedDataset& dataset, GDALRasterAttributeTableH table,
                                        IRasterTable** out);

// Answered by the host's value-count lists: room for entries to come.
struct IValueCountListReserve : IUnknown {
  KA_IID("5A1F83C6-E042-4B9D-8C75-2D6E09B1F4A8");
  virtual void Reserve(std::size_t entries) = 0;
};

// Extent and spatial reference of a dataset (the unknown coordinate system
// when it has none).
[[nodiscard]] HRESULT DatasetExtent(const OpenedDataset& dataset, IEnvelope** out);
[[nodiscard]] HRESULT DatasetSpatialReference(const OpenedDataset& dataset, ISpatialReference** out);

// The band's stored value-count list (docs/raster_services.md) and whether
// it still describes the file.
[[nodiscard]] HRESULT ReadStoredValueCounts(const OpenedDataset& dataset, int band, IValueCountList** out);

bool StoredValueCountsCurrent(const OpenedDataset& dataset, int band);

// The band's stored (default) histogram; false when it has none that a
// reader may take (bins within kRasterMaxBins, finite edges).
bool ReadDefaultHistogram(GDALRasterBandH band, HistogramData* out);

// IRasterBandHistogram::ComputeHistogram of band `index` of a raster.
[[nodiscard]] HRESULT ComputeBandHistogram(const SharedRaster& raster, int index, IEnvelope* extent, double cellWidth,
                                           double cellHeight, LONG resampling, LONG binCount, IRasterHistogram** out);

// How a band object counts (IRasterBandCountSettings): threads (0 for one
// per processor the process may run on) and the window of cells, in
// pixels of the dataset; an empty window is the whole dataset.
struct CellCountSettings {
  int threads = 0;
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
};

// IRasterBandCellCounts of band `index` of a raster: every cell of the
// dataset (or of the settings' window), read block by block in its own
// data type (host/data/raster_cell_counts.cpp).
[[nodiscard]] HRESULT CountBandValues(const RasterState& raster, int index, const CellCountSettings& settings,
                                      IValueCountList** list, std::int64_t* noDataCells);
[[nodiscard]] HRESULT CountBandBins(const RasterState& raster, int index, const CellCountSettings& settings,
                                    LONG binCount, IRasterHistogram** out, std::int64_t* noDataCells);
[[nodiscard]] HRESULT ComputeBandStatistics(const SharedRaster& raster, int index, IRasterStatistics** out);

// ---- Pixel types ---------------------------------------------------------------

LONG PixelTypeOf(GDALRasterBandH band);
bool IsIntegerPixelType(LONG type);

// ---- Histograms -----------------------------------------------------------------

[[nodiscard]] HRESULT NewHistogram(HistogramData data, IRasterHistogram** out);

// The bins a histogram of [min, max] gets: one per whole number for a band
// of whole numbers when they are at most kRasterMaxBins, else `realBins`.
// Reals just outside the range go to the end bins: a range read back from
// stored statistics may have lost the last digits of the extreme cells.
struct BinPlan {
  double lower = 0;
  double upper = 0;
  int count = 1;
  bool clampOutside = false;
};
BinPlan PlanBins(double min, double max, bool integerBand, int realBins);

// Counts values into the bins of a plan; NaN, the NoData value and values
// outside the plan (unless it clamps them) are left out.
class BinCounter {
 public:
  BinCounter(const BinPlan& plan, std::optional<double> noData);
  void Add(const double* values, int n);
  // `cells` cells of one value.
  void Add(double value, std::uint64_t cells) {
    if (noData_ && value == *noData_) return;
    if (value >= plan_.lower && value <= plan_.upper) {
      const int bin = static_cast<int>((value - plan_.lower) * scale_);
      counts_[static_cast<std::size_t>(std::min(bin, plan_.count - 1))] += cells;
    } else if (plan_.clampOutside && std::isfinite(value)) {
      counts_[value < plan_.lower ? 0 : static_cast<std::size_t>(plan_.count - 1)] += cells;
    }
    // NaN fails every comparison and is left out.
  }
  HistogramData Finish() &&;

 private:
  BinPlan plan_;
  std::optional<double> noData_;
  double scale_ = 0;
  std::vector<std::uint64_t> counts_;
};

// ---- Sampled reading ---------------------------------------------------------------

// The part of a band read, in pixels of the dataset (fractions allowed), and
// the grid it is read onto.
struct SampleWindow {
  double xOffset = 0;
  double yOffset = 0;
  double xSize = 0;
  double ySize = 0;
  int columns = 0;
  int rows = 0;
  GDALRIOResampleAlg resampling = GRIORA_NearestNeighbour;
};

// The whole dataset onto a grid of the raster object's size.
SampleWindow WholeWindow(const RasterState& raster);

// Reads the window row by row (in chunks of bounded size) as doubles and
// hands each row to `take`. Reports progress to the calling thread's sink.
// E_FAIL when GDAL cannot read; E_ABORT when the sink asks to stop.
[[nodiscard]] HRESULT ReadSampled(GDALRasterBandH band, const SampleWindow& window,
                                  const std::function<void(const double* values, int n)>& take);

// As ReadSampled into `counter`, at less cost: a nearest-neighbour window
// of whole numbers or reals is read in the band's own type, straight from
// its blocks into one buffer, the sampled columns picked before anything is
// converted, and whole numbers of 8 and 16 bits counted by value first.
[[nodiscard]] HRESULT CountSampled(GDALRasterBandH band, const SampleWindow& window, BinCounter* counter);

// The band's stored statistics (read, never computed): S_OK when it has
// them, S_FALSE when it has none, and a failure when GDAL could not read
// them (E_OUTOFMEMORY when memory ran short, else E_FAIL with GDAL's reason
// posted): a read that failed is not a band without statistics.
[[nodiscard]] HRESULT StoredStatistics(GDALRasterBandH band, double* min, double* max, double* mean, double* std);

}  // namespace ka::host::raster
