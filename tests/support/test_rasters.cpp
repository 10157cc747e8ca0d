/*
 * Writes one-band GeoTIFFs from a recipe and reopens them for later changes. WriteRaster counts
 * the values as it writes them, so tests have expected counts that do not come from reading the
 * file back. Problems are reported as GoogleTest failures, not as return values.
 */
#include "support/test_rasters.h"

#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

namespace ka::test {

namespace {

void SetCoordinateSystem(GDALDatasetH ds, int epsg) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  EXPECT_EQ(OSRImportFromEPSG(srs, epsg), OGRERR_NONE) << "EPSG " << epsg;
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  EXPECT_EQ(GDALSetProjection(ds, wkt), CE_None);
  // The text was allocated by GDAL and has to go back through its own free function.
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
}

}  // namespace

TestRaster WriteRaster(const std::string& path, const RasterRecipe& recipe) {
  GDALAllRegister();
  TestRaster out;
  out.path = path;
  std::vector<const char*> options;
  for (const std::string& o : recipe.options) options.push_back(o.c_str());
  options.push_back(nullptr);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), recipe.columns, recipe.rows, 1, recipe.type,
                               const_cast<char**>(options.data()));
  if (!ds) {
    ADD_FAILURE() << "cannot create " << path << ": " << CPLGetLastErrorMsg();
    return out;
  }
  // Rows run downwards from the top edge, hence the negative height: with the defaults, row 1
  // starts at 2000 - 10 = 1990.
  double gt[6] = {recipe.left, recipe.cellWidth, 0, recipe.top, 0, -recipe.cellHeight};
  GDALSetGeoTransform(ds, gt);
  if (recipe.epsg) SetCoordinateSystem(ds, recipe.epsg);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (recipe.noData) GDALSetRasterNoDataValue(band, *recipe.noData);
  std::vector<double> row(static_cast<std::size_t>(recipe.columns));
  for (int r = 0; r < recipe.rows; ++r) {
    for (int c = 0; c < recipe.columns; ++c) {
      const double v = recipe.cell(c, r);
      row[static_cast<std::size_t>(c)] = v;
      // Counted as the rule gives it, before GDAL converts it to the band's type; a rule should
      // therefore yield values the type can hold. The default recipe gives 0 to 4, 20 cells each.
      if (!recipe.noData || v != *recipe.noData) ++out.counts[v];
    }
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, r, recipe.columns, 1, row.data(), recipe.columns, 1, GDT_Float64, 0, 0),
              CE_None);
  }
  GDALClose(ds);
  return out;
}

void ChangeRaster(const std::string& path, bool update, const std::function<void(GDALRasterBandH)>& change) {
  GDALDatasetH ds = GDALOpen(path.c_str(), update ? GA_Update : GA_ReadOnly);
  // A fatal failure only leaves this function: `change` is not called, but the calling test goes
  // on.
  ASSERT_NE(ds, nullptr) << path;
  change(GDALGetRasterBand(ds, 1));
  GDALClose(ds);
}

void StoreStatistics(const std::string& path) {
  ChangeRaster(path, true, [](GDALRasterBandH band) {
    double min, max, mean, std;
    EXPECT_EQ(GDALComputeRasterStatistics(band, FALSE, &min, &max, &mean, &std, nullptr, nullptr), CE_None);
  });
}

}  // namespace ka::test
