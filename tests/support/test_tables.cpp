/*
 * Writes one attribute table through a named GDAL vector driver: opens or creates the dataset,
 * adds a layer without geometry, then its fields, then one feature per row. A cell's position in
 * its row is its field's index, so a row may be shorter than the column list but never longer.
 */
#include "support/test_tables.h"

#include <gdal.h>

#include <gtest/gtest.h>

namespace ka::test {

void WriteTable(const char* driverName, const std::string& path, const char* layerName,
                const std::vector<Column>& columns, const Rows& rows) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName(driverName);
  ASSERT_NE(driver, nullptr) << driverName;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  if (!ds) ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr) << path;
  OGRLayerH layer = GDALDatasetCreateLayer(ds, layerName, nullptr, wkbNone, nullptr);
  EXPECT_NE(layer, nullptr) << path << " " << layerName;
  // Without a layer both loops are skipped, and control still reaches the close at the end.
  for (std::size_t i = 0; layer && i < columns.size(); ++i) {
    OGRFieldDefnH f = OGR_Fld_Create(columns[i].name, columns[i].type);
    // TRUE lets the driver adapt a field it cannot store exactly as asked, instead of refusing it.
    EXPECT_EQ(OGR_L_CreateField(layer, f, TRUE), OGRERR_NONE) << columns[i].name;
    OGR_Fld_Destroy(f);
  }
  for (std::size_t r = 0; layer && r < rows.size(); ++r) {
    const auto& row = rows[r];
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A missing cell leaves its field unset, which differs from writing an empty text or a zero.
      if (!row[i]) continue;
      int index = static_cast<int>(i);
      switch (columns[i].type) {
        case OFTInteger:
          OGR_F_SetFieldInteger(feature, index, std::stoi(*row[i]));
          break;
        case OFTReal:
          OGR_F_SetFieldDouble(feature, index, std::stod(*row[i]));
          break;
        default:
          OGR_F_SetFieldString(feature, index, row[i]->c_str());
          break;
      }
    }
    EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE) << path << " row " << r;
    OGR_F_Destroy(feature);
  }
  // Closed on every path, so that nothing is left half written for the next test.
  GDALClose(ds);
}

}  // namespace ka::test
