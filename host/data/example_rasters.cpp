/*
 * Writes four small example rasters through GDAL, with cells computed from column and row.
 * WriteExampleRasters passes each file to WriteAside, which has a writer build it under a
 * temporary name and then renames it into place. A writer creates the georeferenced dataset, fills
 * its band row by row, adds a table and statistics where wanted, and closes it through Finish
 * before the rename. Failures are thrown as std::string; unwinding closes the open dataset before
 * WriteAside removes the partial file.
 */
#include "host/data/example_rasters.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_rat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ka::host::data {

namespace {

// Closes a dataset left open by an exception, where a close error goes unreported. The normal path
// goes through Finish, which checks it.
struct Closer {
  void operator()(void* ds) const {
    if (ds) GDALClose(ds);
  }
};
using Dataset = std::unique_ptr<void, Closer>;

// The text starts with its own separator, or is empty when GDAL has no message, so callers can
// append it to their reason as it is.
std::string LastError() {
  const char* m = CPLGetLastErrorMsg();
  return m && *m ? std::string(": ") + m : std::string();
}

using Cell = std::function<int(int x, int y)>;

// The cells row by row, and how many cells hold each value.
std::map<int, std::int64_t> WriteCells(GDALRasterBandH band, const ExampleGrid& g, const Cell& cell,
                                       std::optional<int> noData, const std::string& path) {
  // An ordered map, so the attribute table later lists its values in ascending order.
  std::map<int, std::int64_t> counts;
  std::vector<std::int32_t> row(static_cast<std::size_t>(g.columns));
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < g.columns; ++x) {
      row[static_cast<std::size_t>(x)] = cell(x, y);
      // NoData cells are written like the others but left out of the counts, and so get no row in
      // the attribute table.
      if (!noData || row[static_cast<std::size_t>(x)] != *noData) ++counts[row[static_cast<std::size_t>(x)]];
    }
    // The buffer holds 32-bit integers and GDAL converts them to the band's type, so the cell
    // function has to stay within that type's range, 0 to 255 for a Byte band.
    if (GDALRasterIO(band, GF_Write, 0, y, g.columns, 1, row.data(), g.columns, 1, GDT_Int32, 0, 0) != CE_None)
      throw "cannot write " + path + LastError();
  }
  return counts;
}

// An attribute table of Value and Count (and Name, when names are given).
void WriteTable(GDALRasterBandH band, const std::map<int, std::int64_t>& counts,
                const std::map<int, std::string>& names, const std::string& path) {
  GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
  // The order of creation fixes the column numbers 0, 1 and 2 used for the values below.
  GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
  GDALRATCreateColumn(rat, "Count", GFT_Integer, GFU_PixelCount);
  if (!names.empty()) GDALRATCreateColumn(rat, "Name", GFT_String, GFU_Name);
  int row = 0;
  for (const auto& [value, count] : counts) {
    GDALRATSetValueAsInt(rat, row, 0, value);
    GDALRATSetValueAsInt(rat, row, 1, static_cast<int>(count));
    if (!names.empty()) {
      // A value without a name still gets its row, with an empty text.
      auto it = names.find(value);
      GDALRATSetValueAsString(rat, row, 2, it == names.end() ? "" : it->second.c_str());
    }
    ++row;
  }
  const CPLErr e = GDALSetDefaultRAT(band, rat);
  // Destroyed before the result is checked, so the throw does not leak the table.
  GDALDestroyRasterAttributeTable(rat);
  if (e != CE_None) throw "cannot give " + path + " its attribute table" + LastError();
}

// Closes the dataset; an error raised while it flushes is a failed write.
void Finish(Dataset& ds, const std::string& path) {
  // Clears older errors so that only one raised by this close counts. release() then takes the
  // handle away from the Closer, which would otherwise close it a second time.
  CPLErrorReset();
  GDALClose(ds.release());
  if (CPLGetLastErrorType() >= CE_Failure) throw "cannot finish " + path + LastError();
}

Dataset Create(const char* driverName, const std::string& path, const ExampleGrid& g, GDALDataType type,
               const std::vector<std::string>& options) {
  GDALDriverH driver = GDALGetDriverByName(driverName);
  if (!driver) throw std::string("GDAL has no ") + driverName + " driver";
  // GDAL wants a null-terminated array of char pointers. They point into `options`, which must
  // outlive the GDALCreate call.
  std::vector<char*> list;
  for (const std::string& o : options) list.push_back(const_cast<char*>(o.c_str()));
  list.push_back(nullptr);
  Dataset ds(GDALCreate(driver, path.c_str(), g.columns, g.rows, 1, type, list.data()));
  if (!ds) throw "cannot create " + path + LastError();
  // Origin and cell size in GDAL's order. The negative height makes row 0 the northernmost: with
  // the default grid the south-east corner is 500000 + 100 * 30 = 503000 and 5100000 - 80 * 30 =
  // 5097600.
  double transform[6] = {g.originX, g.cellSize, 0, g.originY, 0, -g.cellSize};
  if (GDALSetGeoTransform(ds.get(), transform) != CE_None || GDALSetProjection(ds.get(), g.wkt.c_str()) != CE_None)
    throw "cannot georeference " + path + LastError();
  return ds;
}

// Elevations from 0 in the north-west corner to 100 in the south-east.
int Elevation(const ExampleGrid& g, int x, int y) {
  // The divisor is x + y of the last cell. For 100 by 80 cells it is 178, so x + y = 89 gives 50.
  // The max avoids a division by zero for a single cell.
  return static_cast<int>(std::lround(100.0 * (x + y) / std::max(1, g.columns + g.rows - 2)));
}

// Writes one GeoTIFF in a fixed order: NoData value, cells, table, statistics. The table needs the
// counts that WriteCells returns, and the statistics are computed from the cells already written.
void WriteGeoTiff(const std::string& path, const ExampleGrid& g, GDALDataType type, const Cell& cell,
                  const std::map<int, std::string>& names, bool statistics, std::optional<int> noData = {}) {
  Dataset ds = Create("GTiff", path, g, type, {});
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  if (noData && GDALSetRasterNoDataValue(band, *noData) != CE_None)
    throw "cannot set the NoData value of " + path + LastError();
  const auto counts = WriteCells(band, g, cell, noData, path);
  WriteTable(band, counts, names, path);
  if (statistics) {
    double min = 0, max = 0, mean = 0, sd = 0;
    // FALSE asks for exact figures from all cells rather than an estimate from a sample.
    if (GDALComputeRasterStatistics(band, FALSE, &min, &max, &mean, &sd, nullptr, nullptr) != CE_None ||
        GDALSetRasterStatistics(band, min, max, mean, sd) != CE_None)
      throw "cannot store the statistics of " + path + LastError();
  }
  Finish(ds, path);
}

// Writes two tables into one file. The first round creates it and must have closed it before the
// second reopens the same path; APPEND_SUBDATASET makes that round add a table instead of starting
// the file anew.
void WriteGeoPackage(const std::string& path, const ExampleGrid& g) {
  for (int table = 0; table < 2; ++table) {
    std::vector<std::string> options{table == 0 ? "RASTER_TABLE=elevation" : "RASTER_TABLE=slope"};
    if (table == 1) options.push_back("APPEND_SUBDATASET=YES");
    Dataset ds = Create("GPKG", path, g, GDT_Int16, options);
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    const Cell cell = table == 0 ? Cell([&g](int x, int y) { return Elevation(g, x, y); })
                                 : Cell([](int x, int y) { return 1 + (x + y) % 4; });
    WriteCells(band, g, cell, std::nullopt, path);
    Finish(ds, path);
  }
}

// Removes a file and what GDAL keeps beside it.
void RemoveWithSidecars(const std::string& path) {
  // The results are ignored because either file may well not exist.
  std::remove(path.c_str());
  std::remove((path + ".aux.xml").c_str());
}

// Writes aside under a name of its own, then moves the file (and the
// attribute table GDAL keeps beside it) into place.
void WriteAside(const std::string& folder, const std::string& name,
                const std::function<void(const std::string&)>& write) {
  const std::string target = folder + "/" + name;
  // GDAL picks the format by the extension: the aside name keeps it.
  const std::size_t dot = name.rfind('.');
  // "land use.tif" becomes ".part-land use.tif". The name must contain a dot, or substr throws.
  // Staying in the target folder keeps the rename within one directory.
  const std::string aside = folder + "/.part-" + name.substr(0, dot) + name.substr(dot);
  // Clears what an interrupted earlier run may have left under this name.
  RemoveWithSidecars(aside);
  try {
    write(aside);
  } catch (...) {
    RemoveWithSidecars(aside);
    throw;
  }
  // The old file stays until the rename replaces it; only its side file,
  // which would describe it, goes first.
  std::remove((target + ".aux.xml").c_str());
  // Opening is only a test for existence, as not every raster gets a side file.
  std::FILE* sidecar = std::fopen((aside + ".aux.xml").c_str(), "rb");
  if (sidecar) {
    std::fclose(sidecar);
    if (std::rename((aside + ".aux.xml").c_str(), (target + ".aux.xml").c_str()) != 0) {
      RemoveWithSidecars(aside);
      throw "cannot move " + name + ".aux.xml into place in " + folder;
    }
  }
  if (std::rename(aside.c_str(), target.c_str()) != 0) {
    RemoveWithSidecars(aside);
    // The new side file is already in place by now and would describe a raster that never arrived.
    std::remove((target + ".aux.xml").c_str());
    throw "cannot move " + name + " into place in " + folder;
  }
}

}  // namespace

// Refuses grids too small for the patterns; the negated comparison also catches a NaN cell size.
// The files are written one after another, so those finished before a failure stay in place.
void WriteExampleRasters(const std::string& folder, const ExampleGrid& g) {
  if (g.columns < 2 || g.rows < 2 || !(g.cellSize > 0)) throw std::string("an example raster needs 2 by 2 cells");
  WriteAside(folder, "elevation.tif", [&](const std::string& p) {
    WriteGeoTiff(
        p, g, GDT_Int16, [&g](int x, int y) { return Elevation(g, x, y); }, {}, true);
  });
  // Integer division cuts the columns into three bands: with 100 columns, x = 33 gives 1 + 99 /
  // 100 = 1, x = 34 gives 1 + 102 / 100 = 2, and x = 67 gives 1 + 201 / 100 = 3.
  WriteAside(folder, "land use.tif", [&](const std::string& p) {
    WriteGeoTiff(
        p, g, GDT_Byte, [&g](int x, int) { return 1 + 3 * x / g.columns; },
        {{1, "forest"}, {2, "farmland"}, {3, "town"}}, false);
  });
  // The last row is tested first, so it is NoData whatever half it lies in. With 80 rows, rows 0
  // to 39 are class 1, 40 to 78 class 2, and 79 is 255.
  WriteAside(folder, "slope.tif", [&](const std::string& p) {
    WriteGeoTiff(
        p, g, GDT_Byte, [&g](int, int y) { return y == g.rows - 1  ? 255
                                                  : y < g.rows / 2 ? 1
                                                                   : 2; }, {}, false, 255);
  });
  WriteAside(folder, "dem.gpkg", [&](const std::string& p) { WriteGeoPackage(p, g); });
}

}  // namespace ka::host::data
