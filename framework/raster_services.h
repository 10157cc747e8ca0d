// The host's raster services as the library sees them: raster datasets,
// raster objects read at a working size, their bands with statistics,
// histograms, attribute tables and stored value-count lists, the objects
// that compute histograms, value-count lists, coded-value domains and value
// lists. The host stand-in reads everything through GDAL; what it chose
// where a choice was open is written in docs/raster_services.md.
#pragma once

#include <cstdint>

#include "framework/data_services.h"
#include "framework/host_framework.h"

struct IRaster;
struct IRasterBand;
struct IRasterCursor;
struct IRasterHistogram;
struct IRasterHistogramHolder;
struct IRasterHistogramMaker;
struct IRasterStatistics;
struct IRasterTable;
struct IValueCountList;

// Pixel type codes of the host. Sub-byte types are GDAL bytes that carry
// NBITS 1, 2 or 4.
enum RasterPixelType : LONG {
  RasterPixelUnknown = -1,
  RasterPixel1Bit = 0,
  RasterPixel2Bit = 1,
  RasterPixel4Bit = 2,
  RasterPixelUInt8 = 3,
  RasterPixelInt8 = 4,
  RasterPixelUInt16 = 5,
  RasterPixelInt16 = 6,
  RasterPixelUInt32 = 7,
  RasterPixelInt32 = 8,
  RasterPixelFloat32 = 9,
  RasterPixelFloat64 = 10,
  RasterPixelComplex = 11,  // any complex type
  RasterPixelUInt64 = 12,
  RasterPixelInt64 = 13,
};

// Resampling when a raster is read at another cell size (GDAL's RasterIO
// methods of the same names).
enum RasterResampling : LONG {
  RasterResampleNearest = 0,
  RasterResampleBilinear = 1,
  RasterResampleCubic = 2,
  RasterResampleAverage = 3,
  RasterResampleMode = 4,
};

// Largest side, in cells, a raster object may be read at, and the most bins
// a histogram holds: both bound what a reader allocates.
inline constexpr LONG kRasterMaxSide = 1 << 20;
inline constexpr LONG kRasterMaxBins = 1 << 20;

// ---- Value-count lists --------------------------------------------------------
//
// Values of a raster with how many cells hold each, in the order they were
// added. A value is a whole number, a real number or a text (the last only
// from attribute tables whose value field holds texts).

struct IValueCountList : IUnknown {
  KA_IID("0B0E5D43-1C6B-4F60-9A3C-52E0A4B1F7D1");
  virtual HRESULT get_Count(LONG* count) = 0;
  // Entry `index`: its value as VT_I4, VT_R8 or VT_BSTR written into `value`
  // (raw storage: what it held is not freed), and its count. E_INVALIDARG
  // out of range.
  virtual HRESULT GetEntry(LONG index, VARIANT* value, std::int64_t* count) = 0;
  // E_INVALIDARG for a negative count; E_OUTOFMEMORY past what the list can
  // hold.
  virtual HRESULT AddInteger(LONG value, std::int64_t count) = 0;
  virtual HRESULT AddReal(double value, std::int64_t count) = 0;
  virtual HRESULT AddText(BSTR value, std::int64_t count) = 0;
  virtual HRESULT Clear() = 0;
};

// Fills a value-count list from the rows of an attribute table.
struct IValueCountListFiller : IUnknown {
  KA_IID("C3A1F0B5-8D36-4E0C-B1F4-6A2D9E87C5B2");
  // The rows the cursor is expected to give; only a hint for reserving room
  // (bounded, never trusted for more).
  virtual HRESULT put_RowCount(LONG rows) = 0;
  // One entry per row: the value field's cell (whole numbers as integer
  // entries, reals as real entries, texts as text entries) with the count
  // field's cell truncated to a whole number. E_INVALIDARG for a field
  // index the rows lack; E_FAIL for a row whose count is not a number of 0
  // or more, or whose value is empty.
  virtual HRESULT Fill(IRasterCursor* cursor, LONG valueField, LONG countField, IValueCountList* list) = 0;
};

// ---- Value lists and coded-value domains -----------------------------------------

// Values in order.
struct IValueList : IUnknown {
  KA_IID("5E2B7C11-0F3A-4B6D-8E54-A9C1D7F32E60");
  virtual HRESULT get_Count(LONG* count) = 0;
  // A copy of value `index` written into `value` (raw storage).
  // E_INVALIDARG out of range.
  virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
  // Adds a copy; arrays and objects are refused (E_INVALIDARG).
  virtual HRESULT Add(const VARIANT* value) = 0;
  virtual HRESULT RemoveAll() = 0;
};

// Codes, each with a name, in the order they were added. A code is a
// number (VT_I4 or VT_R8) or a text; the same code may appear twice.
struct ICodedValueDomain : IUnknown {
  KA_IID("9F4D2A6E-3B71-4C08-A5E2-17D0C86B4F93");
  virtual HRESULT get_CodeCount(LONG* count) = 0;
  // A copy of code `index` written into `value` (raw storage).
  virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
  virtual HRESULT get_Name(LONG index, BSTR* name) = 0;
  // Integers of any width become VT_I4, reals VT_R8, texts stay texts;
  // anything else is E_INVALIDARG.
  virtual HRESULT AddCode(const VARIANT* value, BSTR name) = 0;
  virtual HRESULT AddTextCode(BSTR code, BSTR name) = 0;
  // Position of the first code equal to the value (texts ignoring case,
  // numbers by value); -1 and S_FALSE when none is.
  virtual HRESULT FindCode(const VARIANT* value, LONG* index) = 0;
  // Removes every code.
  virtual HRESULT Empty() = 0;
};

// ---- Raster datasets and raster objects --------------------------------------------

// A raster dataset opened read-only. It also answers IGeoDataset (extent
// and spatial reference of the whole grid).
struct IRasterDataset : IUnknown {
  KA_IID("7A3E9C52-61D4-4F8B-9B07-C2E5D1A48F36");
  // Opens the raster dataset a path names (the data services' path rules:
  // docs/data_services.md). E_FAIL when it names none; E_UNEXPECTED when
  // this object is already open.
  virtual HRESULT Open(BSTR path) = 0;
  // Opens the dataset behind a data element, a raster value or layer, a
  // text value naming a path, or another raster dataset or raster object.
  virtual HRESULT OpenFrom(IUnknown* source) = 0;
  virtual HRESULT get_Path(BSTR* path) = 0;
  // A new raster object over the whole dataset at its own size.
  // E_UNEXPECTED before Open.
  virtual HRESULT CreateRaster(IRaster** raster) = 0;
};

// A raster object: the dataset read at a working size. It answers
// IRasterBandCollection, IRasterProperties, IRasterCellSize and
// IGeoDataset as well.
struct IRaster : IUnknown {
  KA_IID("E61B4F07-2A9C-4D35-8C1E-9B74A0D3F25C");
  virtual HRESULT get_RasterDataset(IRasterDataset** dataset) = 0;
};

struct IRasterBandCollection : IUnknown {
  KA_IID("3C7D0A94-E52B-4B1F-A6D8-0F29C4E71B85");
  virtual HRESULT get_BandCount(LONG* count) = 0;
  // Band `index` (0 first); E_INVALIDARG out of range.
  virtual HRESULT GetBand(LONG index, IRasterBand** band) = 0;
};

struct IRasterProperties : IUnknown {
  KA_IID("A4F28E61-7B03-4D9C-B15A-6E3C08D2F947");
  // Rows and columns the raster object is read at; a new one has the
  // dataset's. Setting a count outside 1 to kRasterMaxSide is E_INVALIDARG.
  virtual HRESULT get_RowCount(LONG* rows) = 0;
  virtual HRESULT get_ColumnCount(LONG* columns) = 0;
  virtual HRESULT put_RowCount(LONG rows) = 0;
  virtual HRESULT put_ColumnCount(LONG columns) = 0;
  // Pixel type of the first band.
  virtual HRESULT get_PixelType(LONG* type) = 0;
  // Whether the first band holds whole numbers.
  virtual HRESULT get_IsInteger(VARIANT_BOOL* integer) = 0;
};

// Cell size of a raster object in map units. A new one has the dataset's;
// a set size is what the object reports, while reading follows the row and
// column counts. E_INVALIDARG for sizes that are not finite and positive.
struct IRasterCellSize : IUnknown {
  KA_IID("5B09D3E7-C4A1-4F62-9D8E-71A6B2C05F38");
  virtual HRESULT get_CellSize(double* width, double* height) = 0;
  virtual HRESULT put_CellSize(double width, double height) = 0;
};

// ---- Bands ----------------------------------------------------------------------------
//
// A band belongs to one raster object and is read at that object's size.
// Bands also answer IRasterTableSource, IRasterStoredValueCounts,
// IRasterBandHistogram, IRasterBandCellCounts and IRasterBandCountSettings.

struct IRasterBand : IUnknown {
  KA_IID("C82A5F10-9E3D-4B47-A0C6-D35E18B7F4A2");
  virtual HRESULT get_Position(LONG* index) = 0;
  virtual HRESULT get_PixelType(LONG* type) = 0;
  // The value treated as NoData when this band is read through host
  // objects: VT_R8, or VT_EMPTY when there is none.
  virtual HRESULT get_NoDataValue(VARIANT* value) = 0;
  // A number replaces the dataset's own NoData value for this band object;
  // VT_EMPTY goes back to the dataset's own. The file is never written.
  virtual HRESULT put_NoDataValue(const VARIANT* value) = 0;
  // Whether the band carries statistics (read, never computed).
  virtual HRESULT get_HasStatistics(VARIANT_BOOL* has) = 0;
  // The band's statistics as a new object; S_FALSE and none without.
  virtual HRESULT GetStatistics(IRasterStatistics** statistics) = 0;
  // Whether the band carries a stored (default) histogram.
  virtual HRESULT get_HasStoredHistogram(VARIANT_BOOL* has) = 0;
  // S_FALSE and none without one.
  virtual HRESULT GetStoredHistogram(IRasterHistogram** histogram) = 0;
};

// Statistics of a band. The skip factors and ignored values are the
// settings Recalculate reads with.
struct IRasterStatistics : IUnknown {
  KA_IID("1D6E8B23-F07A-4C95-B3D1-8A42E9C60F7B");
  virtual HRESULT get_Minimum(double* value) = 0;
  virtual HRESULT get_Maximum(double* value) = 0;
  virtual HRESULT get_Mean(double* value) = 0;
  virtual HRESULT get_StandardDeviation(double* value) = 0;
  // Every n-th column and row is read; E_INVALIDARG below 1.
  virtual HRESULT get_SkipFactorX(LONG* factor) = 0;
  virtual HRESULT put_SkipFactorX(LONG factor) = 0;
  virtual HRESULT get_SkipFactorY(LONG* factor) = 0;
  virtual HRESULT put_SkipFactorY(LONG factor) = 0;
  // Values left out besides NoData: VT_ARRAY | VT_R8 (raw storage), or
  // VT_EMPTY when there are none. Setting VT_EMPTY clears them; a number or
  // an array of numbers sets them.
  virtual HRESULT get_IgnoredValues(VARIANT* values) = 0;
  virtual HRESULT put_IgnoredValues(const VARIANT* values) = 0;
  // Reads the band again with the settings (at the raster object's size)
  // and replaces the four numbers; the file is not written. E_FAIL when no
  // cell counts.
  virtual HRESULT Recalculate() = 0;
};

// ---- Histograms --------------------------------------------------------------------------
//
// Equal bins between a lower and an upper edge. A value at the upper edge
// falls in the last bin.

struct IRasterHistogram : IUnknown {
  KA_IID("6F3A0C98-B2E4-4D17-8A5C-E90D73B1F264");
  virtual HRESULT get_BinCount(LONG* count) = 0;
  virtual HRESULT get_Range(double* lower, double* upper) = 0;
  // Cells per bin as VT_ARRAY | VT_R8 (raw storage).
  virtual HRESULT get_Counts(VARIANT* counts) = 0;
  // The bin a value falls in; S_FALSE and -1 outside the edges.
  virtual HRESULT GetBinOf(double value, LONG* bin) = 0;
};

// Holds the histogram a computer makes for a range of values.
struct IRasterHistogramHolder : IUnknown {
  KA_IID("B47E2D05-91C8-4A3F-9E6B-2C58F0A7D913");
  // The values to count, min to max (finite, min <= max); drops any
  // histogram held. E_INVALIDARG otherwise.
  virtual HRESULT SetRange(double min, double max) = 0;
  virtual HRESULT GetRange(double* min, double* max) = 0;
  // The histogram, once computed; S_FALSE and none before.
  virtual HRESULT GetHistogram(IRasterHistogram** histogram) = 0;
};

// Counts the first band of a raster object, read at its row and column
// counts, over the holder's range. A band of whole numbers gets one bin per
// whole number of the range when that is at most kRasterMaxBins bins; any
// other band 256 equal bins. NoData cells (as the band object sees NoData)
// and NaN are not counted, nor are values outside the range.
struct IRasterHistogramComputer : IUnknown {
  KA_IID("E20C7A9B-5D46-4F1E-B8A3-04F6C9D2E751");
  // E_UNEXPECTED when the holder has no range.
  virtual HRESULT ComputeFromRaster(IUnknown* raster, IRasterHistogramHolder* holder) = 0;
};

// A band's histogram over any extent and cell size.
struct IRasterBandHistogram : IUnknown {
  KA_IID("83D5F1C6-0A7E-4B92-9C4D-F61E2B8A07C5");
  // The band read over `extent` (map units, clipped to the dataset) at the
  // given cell size with a resampling method. The range is the band's
  // statistics when it carries them, else the values read; whole-number
  // bands get one bin per whole number when that is at most kRasterMaxBins
  // bins, other bands `binCount` bins. E_FAIL when the extent misses the
  // dataset or no cell counts.
  virtual HRESULT ComputeHistogram(IEnvelope* extent, double cellWidth, double cellHeight, LONG resampling,
                                   LONG binCount, IRasterHistogram** histogram) = 0;
};

// Every cell of a band counted, none sampled: the dataset's own cells at
// its own size, whatever working size the raster object has. Nothing is
// ever written beside the dataset. `noDataCells` receives the cells left
// out as NoData (equal to the band's NoData value, or NaN).
struct IRasterBandCellCounts : IUnknown {
  KA_IID("9C4E2B17-5D80-4A63-B1F9-07E6A3D5C28B");
  // Bands of whole numbers (pixel types 0 to 8, 12, 13): one entry per value
  // some cell holds, in ascending order, as integer entries (real entries
  // for 64-bit values outside 32 bits). E_INVALIDARG for other bands.
  virtual HRESULT CountValues(IValueCountList** list, std::int64_t* noDataCells) = 0;
  // Any band: `binCount` equal bins (1 to kRasterMaxBins) between the
  // smallest and the largest cell, a cell on the upper edge in the last
  // bin; one bin when all cells are equal. E_FAIL when no cell holds a value.
  virtual HRESULT CountBins(LONG binCount, IRasterHistogram** histogram, std::int64_t* noDataCells) = 0;
  // Minimum, maximum, mean and standard deviation of every cell, computed
  // in memory (the band's own statistics are neither read nor written).
  // E_FAIL when no cell holds a value.
  virtual HRESULT ComputeStatistics(IRasterStatistics** statistics) = 0;
};

// How a band's IRasterBandCellCounts counts: on how many threads, and
// which cells. Kept by the band object for the calls that follow.
struct IRasterBandCountSettings : IUnknown {
  KA_IID("2FFAC097-77F6-4DE6-BBD6-33A352ADF84E");
  // Threads that count whole numbers (CountValues) and bins (CountBins):
  // 0, the default, for one per processor the process may run on; 1 for
  // the calling thread alone. Each thread opens the dataset again for
  // itself and takes whole blocks; the counts are the same on any number.
  // Statistics are computed on the calling thread. E_INVALIDARG below 0.
  virtual HRESULT put_Threads(LONG threads) = 0;
  virtual HRESULT get_Threads(LONG* threads) = 0;
  // The cells CountValues and CountBins count: columns [column, column +
  // width) and rows [row, row + height) of the dataset at its own size.
  // E_INVALIDARG when the window is empty or reaches outside the dataset.
  // A width and a height of 0 (with column and row 0) count the whole
  // dataset again, as at the start.
  virtual HRESULT SetWindow(LONG column, LONG row, LONG width, LONG height) = 0;
};

// A raster value seen as the source of histograms at an analysis cell size:
// its two settings are the resampling method (first) and the bin count of
// bands of reals (second). It also answers IRasterHistogramProvider.
struct IRasterHistogramSource : IUnknown {
  KA_IID("D19B64E2-7C35-4A0F-B6E8-5A03C1F79D24");
  // The raster, as IRasterDataset::OpenFrom takes it.
  virtual HRESULT OpenFrom(IUnknown* raster) = 0;
  // Starts at RasterResampleNearest; E_INVALIDARG outside RasterResampling.
  virtual HRESULT get_Resampling(LONG* method) = 0;
  virtual HRESULT put_Resampling(LONG method) = 0;
  // Starts at 256; E_INVALIDARG outside 1 to kRasterMaxBins.
  virtual HRESULT get_BinCount(LONG* count) = 0;
  virtual HRESULT put_BinCount(LONG count) = 0;
};

struct IRasterHistogramProvider : IUnknown {
  KA_IID("4A8C2F73-E961-4D0B-A7F5-3B1E6D09C482");
  // E_UNEXPECTED before OpenFrom.
  virtual HRESULT GetHistogramMaker(IRasterHistogramMaker** maker) = 0;
};

// Host point (x, y).
struct IPoint : IUnknown {
  KA_IID("F5E17B39-2C80-4A6D-9E13-B04D8A6C2F71");
  virtual HRESULT get_X(double* x) = 0;
  virtual HRESULT get_Y(double* y) = 0;
  virtual HRESULT PutCoords(double x, double y) = 0;
};

struct IRasterHistogramMaker : IUnknown {
  KA_IID("29F6D0B4-83A7-4E5C-B1D9-C7E04A5F3B68");
  // One histogram per band, in band order, as IRasterBandHistogram gives
  // them, with the cell size as (x width, y height) of the point.
  virtual HRESULT ComputeHistograms(IEnvelope* extent, LONG resampling, IPoint* cellSize, LONG binCount,
                                    IArray** histograms) = 0;
};

// ---- Attribute tables and stored value-count lists ------------------------------------------

// Answered by bands: the band's attribute table (GDAL's raster attribute
// table). A raster whose format keeps one table for the whole raster
// answers it too; GDAL keeps tables on bands, so the host's rasters do not.
struct IRasterTableSource : IUnknown {
  KA_IID("70C3E58A-D12B-4F94-8A6E-2D5B9F01C7E3");
  // S_FALSE and none when there is no table.
  virtual HRESULT GetAttributeTable(IRasterTable** table) = 0;
};

struct IRasterTable : IUnknown {
  KA_IID("BE5A1D27-46F3-4C80-9F2B-E83C70D6A159");
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  virtual HRESULT get_FieldName(LONG index, BSTR* name) = 0;
  // GPFieldType code (framework/host_layers.h).
  virtual HRESULT get_FieldType(LONG index, LONG* type) = 0;
  // Index of a field by name (any case); -1 and S_FALSE when none.
  virtual HRESULT FindField(BSTR name, LONG* index) = 0;
  virtual HRESULT get_RowCount(LONG* rows) = 0;
  // A new cursor over all rows, before the first.
  virtual HRESULT OpenCursor(IRasterCursor** cursor) = 0;
};

struct IRasterCursor : IUnknown {
  KA_IID("13E9F6A0-B5C2-4D78-8E41-9A7D0C3B5F26");
  // Moves to the next row: S_OK, or S_FALSE past the last one.
  virtual HRESULT NextRow() = 0;
  // A cell of the current row: VT_I4, VT_R8 or VT_BSTR (raw storage).
  // E_FAIL when there is no current row, E_INVALIDARG for a bad field.
  virtual HRESULT GetValue(LONG field, VARIANT* value) = 0;
};

// A value-count list kept with a band (docs/raster_services.md: band
// metadata), and whether it still describes the file.
struct IRasterStoredValueCounts : IUnknown {
  KA_IID("8C4B7E16-0D59-4A23-B6F0-E1A9D35C8702");
  // A new list holding the stored entries; S_FALSE and none when nothing is
  // stored; E_FAIL when what is stored does not read.
  virtual HRESULT GetValueCounts(IValueCountList** list) = 0;
  // True when the stored list was made from the file as it is now.
  virtual HRESULT get_ValueCountsCurrent(VARIANT_BOOL* current) = 0;
};

// ---- Class identifiers ------------------------------------------------------------------

inline constexpr CLSID CLSID_RasterDataset = ka::MakeGuid("C1F04B7A-3E85-4D29-A6B0-5D72E8F19C34");
inline constexpr CLSID CLSID_RasterHistogramHolder = ka::MakeGuid("2E7B9D41-C06A-4F53-8B2E-94D1F3A7C608");
inline constexpr CLSID CLSID_RasterHistogramComputer = ka::MakeGuid("95A3C7E0-1B4F-4E86-9D27-C8F05B2E3A71");
inline constexpr CLSID CLSID_RasterHistogramSource = ka::MakeGuid("47D8E2B6-A913-4C5F-B07E-3F6A9C1D8E25");
inline constexpr CLSID CLSID_Point = ka::MakeGuid("B6E0A3F9-5D27-4B81-A4C3-0E9F72D5B148");
inline constexpr CLSID CLSID_ValueCountList = ka::MakeGuid("D3F8C125-6A0E-4B97-8E4D-1B7A50C9F263");
inline constexpr CLSID CLSID_ValueCountListFiller = ka::MakeGuid("61A9E4D0-F73B-4C28-95E6-A0D2B8C47F19");
inline constexpr CLSID CLSID_ValueList = ka::MakeGuid("8E25B07C-D4A1-4F6E-B39D-5C81E0F2A746");
inline constexpr CLSID CLSID_CodedValueDomain = ka::MakeGuid("F0C6D9A3-2B58-4E17-A8F4-73E1C5B09D62");
