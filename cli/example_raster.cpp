#include "cli/example_raster.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "cli/cli_error.h"

namespace ka::cli {

namespace {

struct DatasetCloser {
  void operator()(void* ds) const { GDALClose(ds); }
};
struct SrsDestroyer {
  void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};

std::string ProjectionWkt(int epsg) {
  std::unique_ptr<void, SrsDestroyer> srs(OSRNewSpatialReference(nullptr));
  if (!srs || OSRImportFromEPSG(srs.get(), epsg) != OGRERR_NONE)
    throw CliError("the spatial reference EPSG:" + std::to_string(epsg) + " is unknown to PROJ");
  char* wkt = nullptr;
  if (OSRExportToWkt(srs.get(), &wkt) != OGRERR_NONE || !wkt) {
    CPLFree(wkt);
    throw CliError("cannot describe EPSG:" + std::to_string(epsg));
  }
  std::string text = wkt;
  CPLFree(wkt);
  return text;
}

void Write(const std::string& path, const ExampleRaster& r) {
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) throw CliError("GDAL has no GeoTIFF driver");
  std::unique_ptr<void, DatasetCloser> ds(GDALCreate(driver, path.c_str(), r.columns, r.rows, 1, GDT_Float32, nullptr));
  if (!ds) throw CliError("cannot create " + path + ": " + CPLGetLastErrorMsg());
  double transform[6] = {r.originX, r.cellSize, 0, r.originY, 0, -r.cellSize};
  if (GDALSetGeoTransform(ds.get(), transform) != CE_None ||
      GDALSetProjection(ds.get(), ProjectionWkt(r.epsg).c_str()) != CE_None)
    throw CliError("cannot georeference " + path + ": " + CPLGetLastErrorMsg());
  std::vector<float> row(static_cast<std::size_t>(r.columns));
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x) row[static_cast<std::size_t>(x)] = static_cast<float>(200.0 + 1.5 * x + 0.75 * y);
    if (GDALRasterIO(band, GF_Write, 0, y, r.columns, 1, row.data(), r.columns, 1, GDT_Float32, 0, 0) != CE_None)
      throw CliError("cannot write " + path + ": " + CPLGetLastErrorMsg());
  }
  // Closing flushes; an error raised there is a failed write too.
  CPLErrorReset();
  GDALClose(ds.release());
  if (CPLGetLastErrorType() >= CE_Failure) throw CliError("cannot finish " + path + ": " + CPLGetLastErrorMsg());
}

}  // namespace

void WriteExampleRaster(const std::string& path, const ExampleRaster& raster) {
  GDALAllRegister();
  const std::string aside = path + ".part";
  try {
    Write(aside, raster);
  } catch (...) {
    std::remove(aside.c_str());
    throw;
  }
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    std::remove(aside.c_str());
    throw CliError("cannot move the raster into place at " + path);
  }
}

}  // namespace ka::cli
