/*
 * Builds the class raster in two steps: WriteRaster makes and closes the file, then ChangeRaster
 * opens it again for update to attach the table.
 */
#include "support/test_class_raster.h"

#include <gdal_rat.h>

#include "support/test_rasters.h"

namespace ka::test {

std::string WriteClassRaster(const std::string& path) {
  RasterRecipe classes;
  classes.columns = 6;
  classes.rows = 4;
  classes.type = GDT_Int32;
  // Columns 0 to 5 get 1, 2, 3, 1, 2, 3, so each class covers 8 of the 24 cells.
  classes.cell = [](int c, int) { return c % 3 + 1; };
  classes.epsg = 32633;
  WriteRaster(path, classes);
  ChangeRaster(path, true, [](GDALRasterBandH band) {
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
    GDALRATCreateColumn(rat, "Class", GFT_String, GFU_Name);
    const char* names[] = {"forest", "water", "town"};
    for (int i = 0; i < 3; ++i) {
      GDALRATSetValueAsInt(rat, i, 0, i + 1);
      GDALRATSetValueAsString(rat, i, 1, names[i]);
    }
    GDALSetDefaultRAT(band, rat);
    GDALDestroyRasterAttributeTable(rat);
  });
  return path;
}

}  // namespace ka::test
