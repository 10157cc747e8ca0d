// What the weighted overlay table tests share: three rasters the suite
// writes once (an integer land cover with an attribute table, integer slope
// classes in another spatial reference, a floating-point distance), tables
// made through the loaded library, and readers of what a table holds.
#pragma once

#include <gdal.h>
#include <gdal_rat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "framework/gp_bases.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "interfaces/ka_raster_tables.h"
#include "interfaces/ka_remap.h"
#include "interfaces/ka_weighted_overlay.h"
#include "interfaces/kalmeno_ids.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace wov {

// Land cover: 100 m cells of UTM zone 33 north, values 1 to 4 and 12, an
// attribute table with "Value", "Class" and "COUNT".
inline const int kLandValues[] = {1, 2, 3, 4, 12};
inline const char* const kLandClasses[] = {"water", "forest", "urban", "farm", "ice"};

inline void WriteLandCover(const std::string& path) {
  RasterRecipe recipe;
  recipe.type = GDT_Int32;
  recipe.left = 500000;
  recipe.top = 5000000;
  recipe.cellWidth = recipe.cellHeight = 100;
  recipe.epsg = 32633;
  recipe.cell = [](int c, int r) { return kLandValues[(c + r) % 5]; };
  TestRaster t = WriteRaster(path, recipe);
  ChangeRaster(path, true, [&](GDALRasterBandH band) {
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
    GDALRATCreateColumn(rat, "Class", GFT_String, GFU_Name);
    GDALRATCreateColumn(rat, "COUNT", GFT_Integer, GFU_PixelCount);
    for (int i = 0; i < 5; ++i) {
      GDALRATSetValueAsInt(rat, i, 0, kLandValues[i]);
      GDALRATSetValueAsString(rat, i, 1, kLandClasses[i]);
      GDALRATSetValueAsInt(rat, i, 2, static_cast<int>(t.counts[kLandValues[i]]));
    }
    GDALSetDefaultRAT(band, rat);
    GDALDestroyRasterAttributeTable(rat);
  });
}

// Slope classes 1 to 11, geographic cells of 0.002 degrees over the same
// place, reaching beyond the land cover to the west and south.
inline void WriteSlope(const std::string& path) {
  RasterRecipe recipe;
  recipe.type = GDT_Int32;
  recipe.left = 14.99;
  recipe.top = 45.15;
  recipe.cellWidth = recipe.cellHeight = 0.002;
  recipe.epsg = 4326;
  recipe.cell = [](int c, int r) { return (c * 3 + r) % 11 + 1; };
  WriteRaster(path, recipe);
  StoreStatistics(path);
}

// Distances 0 to 99 * 2.5 in 50 m cells of zone 33, inside the land cover.
inline void WriteDistance(const std::string& path) {
  RasterRecipe recipe;
  recipe.type = GDT_Float32;
  recipe.left = 500200;
  recipe.top = 4999800;
  recipe.cellWidth = recipe.cellHeight = 50;
  recipe.epsg = 32633;
  recipe.cell = [](int c, int r) { return (r * 10 + c) * 2.5; };
  WriteRaster(path, recipe);
  StoreStatistics(path);
}

inline ComPtr<IGPValue> HostValue(REFCLSID clsid, const std::string& text = {}) {
  ComPtr<IGPValue> v;
  EXPECT_EQ(CreateAndRun(clsid, &v), S_OK);
  if (v && !text.empty()) {
    ComPtr<IGPMessage> m;
    EXPECT_EQ(v->SetAsText(Bstr::FromUtf8(text).Get(), m.Put()), S_OK);
  }
  return v;
}

inline ComPtr<IGPValue> Layer(const std::string& path) { return HostValue(CLSID_GPRasterLayer, path); }

inline ComPtr<IGPValue> Double(double d) {
  ComPtr<IGPValue> v = HostValue(CLSID_GPDouble);
  if (auto x = QueryAs<IGPDouble>(v.Get())) x->put_Value(d);
  return v;
}

inline ComPtr<IArray> Array(std::initializer_list<IUnknown*> items) {
  ComPtr<IArray> a;
  EXPECT_EQ(CreateAndRun(CLSID_Array, &a), S_OK);
  for (IUnknown* i : items) a->Add(i);
  return a;
}

// The remap of a record as its entries "from output" ("from NODATA" for a
// NoData entry), then "NODATA n" when input NoData is mapped.
inline std::vector<std::string> RemapEntries(IUnknown* remapValue) {
  std::vector<std::string> out;
  auto remap = QueryAs<IGPKaRemap>(remapValue);
  if (!remap) return {"<no remap>"};
  LONG n = 0;
  remap->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    Bstr from, to;
    remap->QueryRecordText(i, from.Out(), to.Out());
    out.push_back(from.Utf8() + " " + to.Utf8());
  }
  VARIANT_BOOL mapped = VARIANT_FALSE;
  LONG value = 0;
  remap->QueryNoData(&mapped, &value);
  if (mapped) out.push_back("NODATA " + std::to_string(value));
  return out;
}

// A record's value of a column.
inline ComPtr<IGPValue> Cell(IGPKaWeightedOverlayTable* t, LONG record, LONG column) {
  ComPtr<IGPValue> v;
  EXPECT_EQ(t->GetValue(record, column, v.Put()), S_OK);
  return v;
}

inline std::vector<std::string> Messages(IGPMessages* list) {
  std::vector<std::string> out;
  LONG n = 0;
  list->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IGPMessage> m;
    list->GetMessage(i, m.Put());
    Bstr d;
    LONG code = -1;
    m->get_Description(d.Out());
    m->get_ErrorCode(&code);
    out.push_back(std::to_string(code) + ":" + d.Utf8());
  }
  return out;
}

class WovTest : public WithSuiteFolder<LeakChecked<ModuleTest>> {
 protected:
  static void SetUpTestSuite() {
    WithSuiteFolder<LeakChecked<ModuleTest>>::SetUpTestSuite();
    WriteLandCover(PathOf("land cover.tif"));
    WriteSlope(PathOf("slope.tif"));
    WriteDistance(PathOf("distance.tif"));
  }
  void TearDown() override {
    // The tables' per-thread utility service goes once nobody holds it.
    Module().CanUnloadNow();
    WithSuiteFolder<LeakChecked<ModuleTest>>::TearDown();
  }
  static std::string Land() { return PathOf("land cover.tif"); }
  static std::string Slope() { return PathOf("slope.tif"); }
  static std::string Distance() { return PathOf("distance.tif"); }

  static ComPtr<IGPKaWeightedOverlayTable> NewTable() {
    return New<IGPKaWeightedOverlayTable>(CLSID_GPKaWeightedOverlayTable);
  }
  // A table of the three rasters added with AddRecord (raster only): the
  // first gets 100 percent.
  static ComPtr<IGPKaWeightedOverlayTable> ThreeRasters() {
    auto t = NewTable();
    auto vt = QueryAs<IGPValueTable>(t.Get());
    for (const std::string& p : {Land(), Slope(), Distance()}) {
      auto layer = Layer(p);
      EXPECT_EQ(vt->AddRecord(Array({layer.Get()}).Get()), S_OK) << p;
    }
    return t;
  }
  static double InfluenceAt(IGPKaWeightedOverlayTable* t, LONG record) {
    double d = -1;
    if (auto x = QueryAs<IGPDouble>(Cell(t, record, 1).Get())) x->get_Value(&d);
    return d;
  }
  static void SetInfluence(IGPKaWeightedOverlayTable* t, LONG record, double d) {
    EXPECT_EQ(t->SetValue(record, 1, Double(d).Get()), S_OK);
  }
  static std::vector<std::string> Validate(IGPKaWeightedOverlayTable* t, HRESULT* status) {
    ComPtr<IGPMessages> list;
    EXPECT_EQ(CreateAndRun(CLSID_GPMessages, &list), S_OK);
    auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t);
    *status = ps->Validate(t, list.Get());
    return Messages(list.Get());
  }
};

}  // namespace wov
}  // namespace ka::test
