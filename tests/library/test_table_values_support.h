// What the tests of the table values on the host's table bases share: the
// rasters and feature layers they read, made once per suite through GDAL,
// and small helpers over the table interfaces.
#pragma once

#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "framework/host_tables.h"
#include "interfaces/ka_raster_tables.h"
#include "interfaces/ka_table_values.h"
#include "interfaces/kalmeno_ids.h"
#include "support/temp_folder.h"
#include "support/test_class_raster.h"
#include "support/test_rasters.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace table_values {

// Three rasters: land use (integers with an attribute table, 6 x 4 cells of
// 10 m from (1000, 2000) down, EPSG:32633), slope (reals, 10 x 10 cells of
// 5 m from (1020, 1990), EPSG:32633) and distance (reals, 4 x 4 cells of
// 0.001 degrees, EPSG:4326). A text file, a folder, and a GeoPackage of
// point and line layers in EPSG:32633 whose extents do not overlap.
struct Files {
  TempFolder folder;
  std::string landuse, slope, distance, plain, dir, gpkg;

  Files() {
    landuse = WriteClassRaster(folder / "land use.tif");
    RasterRecipe degrees;
    degrees.type = GDT_Float32;
    degrees.cell = [](int c, int r) { return c * 0.5 + r; };
    degrees.left = 1020;
    degrees.top = 1990;
    degrees.cellWidth = degrees.cellHeight = 5;
    degrees.epsg = 32633;
    slope = WriteRaster(folder / "slope.tif", degrees).path;
    RasterRecipe metres;
    metres.columns = metres.rows = 4;
    metres.type = GDT_Float64;
    metres.cell = [](int c, int r) { return c * 100.0 + r; };
    metres.left = 15;
    metres.top = 0.02;
    metres.cellWidth = metres.cellHeight = 0.001;
    metres.epsg = 4326;
    distance = WriteRaster(folder / "distance.tif", metres).path;
    plain = folder.File("notes.txt", "not a raster");
    dir = folder.Path("a folder");
    std::filesystem::create_directory(dir);
    gpkg = folder / "terrain.gpkg";
    WriteLayers();
  }

  // Layers "spots" (points with "elev"), "contours" (lines with "height")
  // and "rivers" (lines), far apart.
  void WriteLayers() {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), gpkg.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_TRUE(ds);
    OGRSpatialReferenceH sr = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(sr, 32633);
    struct LayerRecipe {
      const char* name;
      OGRwkbGeometryType type;
      const char* field;
      double x;
    } recipes[] = {{"spots", wkbPoint, "elev", 0},
                   {"contours", wkbLineString, "height", 1000},
                   {"rivers", wkbLineString, "name", 5000}};
    for (const LayerRecipe& l : recipes) {
      OGRLayerH layer = GDALDatasetCreateLayer(ds, l.name, sr, l.type, nullptr);
      OGRFieldDefnH field = OGR_Fld_Create(l.field, OFTReal);
      OGR_L_CreateField(layer, field, TRUE);
      OGR_Fld_Destroy(field);
      for (int i = 0; i < 2; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldDouble(f, 0, 10.0 * i);
        OGRGeometryH g = OGR_G_CreateGeometry(l.type);
        if (l.type == wkbPoint) {
          OGR_G_SetPoint_2D(g, 0, l.x + 10 * i, 100 + 10 * i);
        } else {
          OGR_G_AddPoint_2D(g, l.x, 100.0 * i);
          OGR_G_AddPoint_2D(g, l.x + 50, 100.0 * i + 50);
        }
        OGR_F_SetGeometryDirectly(f, g);
        EXPECT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
        OGR_F_Destroy(f);
      }
    }
    OSRDestroySpatialReference(sr);
    GDALClose(ds);
  }

  std::string Layer(const char* name) const { return gpkg + "/" + name; }
};

inline const Files& Data() {
  static Files files;
  return files;
}

// "'<path>'": a path as a table text names it.
inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

inline LONG Records(IUnknown* table) {
  LONG n = -1;
  auto t = QueryAs<IGPValueTable>(table);
  if (!t || FAILED(t->get_RecordCount(&n))) ADD_FAILURE() << "get_RecordCount failed";
  return n;
}

inline std::string CellText(IUnknown* table, LONG record, LONG column) {
  ComPtr<IGPValue> v;
  if (FAILED(QueryAs<IGPValueTable>(table)->GetValue(record, column, v.Put()))) return "<fail>";
  return v ? TextOf(v.Get()) : "<none>";
}

inline std::vector<std::string> ColumnNames(IUnknown* type) {
  std::vector<std::string> names;
  auto t = QueryAs<IGPValueTableType>(type);
  LONG n = 0;
  if (!t || FAILED(t->get_ColumnCount(&n))) return names;
  for (LONG i = 0; i < n; ++i) {
    Bstr name;
    t->get_DisplayName(i, name.Out());
    names.push_back(name.Utf8());
  }
  return names;
}

// Extent corners (xmin, ymin, xmax, ymax); empty when there is none.
inline std::vector<double> Corners(IEnvelope* e) {
  if (!e) return {};
  double v[4] = {};
  e->get_XMin(&v[0]);
  e->get_YMin(&v[1]);
  e->get_XMax(&v[2]);
  e->get_YMax(&v[3]);
  return {v[0], v[1], v[2], v[3]};
}

// Bytes a Save writes into a stream made for a document version.
inline Bytes SaveForDocument(IUnknown* object, LONG documentVersion, HRESULT* status = nullptr) {
  ComPtr<IStream> s;
  EXPECT_EQ(gp::CreateDocumentStream(documentVersion, s.Put()), S_OK);
  HRESULT hr = QueryAs<IPersistStream>(object)->Save(s.Get(), TRUE);
  if (status) *status = hr;
  Bytes bytes;
  StreamContent(s.Get(), &bytes);
  return bytes;
}

// A host variable of the given name holding the value.
inline ComPtr<IGPVariable> Variable(const char16_t* name, IGPValue* value) {
  ComPtr<IGPVariable> v;
  EXPECT_EQ(CreateAndRun(CLSID_GPVariable, &v), S_OK);
  if (v) {
    v->put_Name(Bstr(name).Get());
    v->putref_Value(value);
  }
  return v;
}

// Every proper prefix of a record fails to load and leaves the value's text
// as it was.
inline void ExpectEveryTruncationFails(IUnknown* target, const Bytes& record) {
  const std::string before = TextOf(target);
  for (std::size_t n = 0; n < record.size(); ++n) {
    Bytes prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(LoadRecord(target, prefix), E_FAIL) << "prefix of " << n << " bytes";
    ASSERT_EQ(TextOf(target), before) << "prefix of " << n << " bytes";
  }
}

// The 32-bit count at `at` replaced.
inline Bytes WithCount(Bytes record, std::size_t at, std::uint32_t count) {
  std::memcpy(record.data() + at, &count, 4);
  return record;
}

}  // namespace table_values
}  // namespace ka::test
