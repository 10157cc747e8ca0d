// Default remaps of real rasters (GeoTIFFs the tests write with GDAL) and
// the rounding of number remaps through the host number format.
#include <gdal.h>
#include <gdal_rat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/host_layers.h"
#include "platform/object.h"
#include "support/test_rasters.h"
#include "test_remap_support.h"

namespace ka::test {
namespace {

// Builds default remaps from small GeoTIFFs and rounds number remaps, checking the records, the
// kind of remap and the field that result. SetUp writes the rasters before each test through
// WriteCells, which can also attach an attribute table described by columns of text cells. Raster
// and Field make the host objects, and Build hands them to the remap value under test. The results
// are then read as text or, where exact limits matter, through INumberRemap. StretchedLayer takes
// the place of a raster in the one test that needs a display layer.
struct RatColumn {
  const char* name;
  GDALRATFieldType type;
  std::vector<std::string> cells;
};

// A one-band GeoTIFF holding `cells` row by row in cells of 30 map units,
// with an optional NoData value and attribute table.
void WriteCells(const std::string& path, GDALDataType type, int width, int height, const std::vector<double>& cells,
                const double* noData = nullptr, const std::vector<RatColumn>& rat = {}) {
  // Cells are read by index, so a short list would be read past its end. On a mismatch only this
  // function returns, and no file is written.
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) << path;
  RasterRecipe recipe;
  recipe.columns = width;
  recipe.rows = height;
  recipe.type = type;
  if (noData) recipe.noData = *noData;
  // Finds a cell by row, then column: in a raster 4 wide, column 2 of row 1 is cells[6]. The
  // references it captures stay valid because WriteRaster is called before this function returns.
  recipe.cell = [&](int c, int r) { return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + c]; };
  recipe.left = 500000;
  recipe.top = 4000000;
  recipe.cellWidth = recipe.cellHeight = 30;
  WriteRaster(path, recipe);
  if (rat.empty()) return;
  ChangeRaster(path, true, [&](GDALRasterBandH band) {
    GDALRasterAttributeTableH table = GDALCreateRasterAttributeTable();
    // All columns are made before any cell is set, since cells are addressed by column number. The
    // row count is taken from the first column, so the others need at least as many cells.
    for (const RatColumn& c : rat) GDALRATCreateColumn(table, c.name, c.type, GFU_Generic);
    for (std::size_t r = 0; r < rat[0].cells.size(); ++r)
      for (std::size_t c = 0; c < rat.size(); ++c)
        GDALRATSetValueAsString(table, static_cast<int>(r), static_cast<int>(c), rat[c].cells[r].c_str());
    // The table is set on the band before it is destroyed; the code that created it also has to
    // free it.
    EXPECT_EQ(GDALSetDefaultRAT(band, table), CE_None);
    GDALDestroyRasterAttributeTable(table);
  });
}

// A layer shown stretched: what a tool hands over for a continuous display.
class StretchedLayer : public IGPValue, public IGPLayer, public IRasterStretchRenderer {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPLayer, IRasterStretchRenderer>;
  virtual ~StretchedLayer() = default;
  // Clears the output before failing, so the caller is not left with an unset pointer.
  HRESULT get_DataType(IGPDataType** type) override {
    if (type) *type = nullptr;
    return E_NOTIMPL;
  }
  // Must report content: an empty raster input ends BuildDefaultRemap early with the remap
  // unchanged, and the case this class is made for would not be reached.
  HRESULT IsEmpty(VARIANT_BOOL* empty) override {
    *empty = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Empty() override { return S_OK; }
  // By the COM rule the caller frees the string, so a new one is allocated for each call.
  HRESULT GetAsText(BSTR* text) override {
    *text = SysAllocString(u"stretched");
    return S_OK;
  }
  // Clears the message even though the call fails, since callers may release whatever pointer they
  // find there.
  HRESULT SetAsText(BSTR, IGPMessage** message) override {
    *message = nullptr;
    return E_NOTIMPL;
  }
};

class RemapRasterTest : public RemapTest {
 protected:
  // The files are written again before each test, so a test may alter a raster without affecting
  // the next. In classes.tif the value 0 marks NoData, which leaves the classes 1, 2 and 3; its
  // table gives one row to each.
  void SetUp() override {
    RemapTest::SetUp();
    const double zero = 0;
    // Classes 1 to 3, with NoData cells.
    WriteCells(folder_ / "classes.tif", GDT_Byte, 4, 2, {1, 1, 2, 0, 3, 3, 2, 0}, &zero,
               {{"Value", GFT_Integer, {"1", "2", "3"}},
                {"Class", GFT_String, {"oak", "pine", "oak"}},
                {"Code", GFT_Integer, {"20", "10", "20"}},
                {"Weight", GFT_Real, {"0.5", "1.5", "2.5"}}});
    // The range of 0 to 100 divides into ten intervals of exactly 10.
    WriteCells(folder_ / "heights.tif", GDT_Float32, 3, 1, {0, 37.5, 100});
    std::vector<double> many(64 * 64);
    // Gives 4096 different values up to 4095 * 3 = 12285, which still fits 16 unsigned bits.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i * 3);
    WriteCells(folder_ / "many.tif", GDT_UInt16, 64, 64, many);
    WriteCells(folder_ / "complex.tif", GDT_CInt16, 2, 1, {1, 2});
    // Both cells of this raster equal its NoData value, so it has no valid cell at all.
    const double minusOne = -1;
    WriteCells(folder_ / "nothing.tif", GDT_Int16, 2, 1, {-1, -1}, &minusOne);
    // One third has no finite decimal or binary form, so limits computed from it have digits for
    // rounding to remove.
    WriteCells(folder_ / "third.tif", GDT_Float64, 2, 1, {0, 1.0 / 3.0});
  }

  // A text the host refuses is recorded as a failure, but the object is still returned and the
  // test goes on.
  ComPtr<IGPValue> Raster(const char* name) {
    auto raster = HostObject<IGPValue>(CLSID_DERasterDataset);
    EXPECT_EQ(SetText(raster.Get(), folder_ / name).code, 0) << name;
    return raster;
  }

  // Without a name the field is left as created, which stands for a parameter the user has not
  // filled in. The type is set only together with a name.
  ComPtr<IGPValue> Field(const char* name = nullptr, LONG type = GPFieldTypeInteger) {
    auto field = HostObject<IGPValue>(CLSID_Field);
    if (field && name) {
      auto f = field.As<IGPField>();
      f->put_Name(Bstr::FromUtf8(name).Get());
      f->put_Type(type);
    }
    return field;
  }

  static std::string FieldName(IGPValue* field) {
    Bstr name;
    QueryAs<IGPField>(field)->get_Name(name.Out());
    return name.Utf8();
  }
  static LONG FieldType(IGPValue* field) {
    LONG type = -1;
    QueryAs<IGPField>(field)->get_Type(&type);
    return type;
  }

  // Takes the raster as a plain IUnknown so that datasets, texts and layers go through the same
  // call. The interface pointers are temporaries that last until BuildDefaultRemap returns.
  HRESULT Build(IGPValue* remap, IUnknown* raster, IGPValue* field, bool useField) {
    return QueryAs<IGPKaRemapPS>(remap)->BuildDefaultRemap(QueryAs<IGPValue>(raster).Get(), nullptr, field,
                                                           useField ? VARIANT_TRUE : VARIANT_FALSE);
  }

  TempFolder folder_{"kalmeno-remap"};
};

TEST_F(RemapRasterTest, DefaultRemapsOfTheCellValues) {
  // The small whole-number raster gets one class per value, each mapped to itself. The float
  // raster gets ten equal intervals numbered from 1, each starting where the one before ends.
  struct Case {
    const char* raster;
    const char* text;
  } cases[] = {
      {"classes.tif", "1 1;2 2;3 3"},
      {"heights.tif", "0 10 1;10 20 2;20 30 3;30 40 4;40 50 5;50 60 6;60 70 7;70 80 8;80 90 9;90 100 10"},
      {"many.tif", nullptr},  // too many values for one class each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raster);
    auto remap = New<IGPValue>(CLSID_GPKaRemap);
    auto field = Field();
    ASSERT_EQ(Build(remap.Get(), Raster(c.raster).Get(), field.Get(), false), S_OK);
    EXPECT_EQ(KindOf(remap.Get()), GPKaRemapKindNumber);
    if (c.text) {
      EXPECT_EQ(TextOf(remap.Get()), c.text);
    } else {
      ASSERT_EQ(RecordCount(remap.Get()), 10);
      double from = 0, to = 0;
      LONG value = 0;
      VARIANT_BOOL toNoData = VARIANT_FALSE;
      auto numbers = QueryAs<INumberRemap>(HeldRemap(remap.Get()).Get());
      // Record 9 is the last of the ten, so its upper limit must be the raster's largest value,
      // 12285, and its new value 10.
      ASSERT_EQ(numbers->QueryRecord(9, &from, &to, &value, &toNoData), S_OK);
      EXPECT_EQ(to, 64.0 * 64.0 * 3 - 3);
      EXPECT_EQ(value, 10);
    }
    // The field follows the remap: the cell values.
    EXPECT_EQ(FieldName(field.Get()), "Value");
    // The type is integer for all three rasters, the one with float cells included.
    EXPECT_EQ(FieldType(field.Get()), GPFieldTypeInteger);
  }
  // Reading a raster writes nothing beside it.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "heights.tif.aux.xml"));
  // GDAL keeps such things as computed statistics in a .aux.xml file, so its absence shows that
  // looking for the classes left the folder unchanged.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "many.tif.aux.xml"));
}

TEST_F(RemapRasterTest, DefaultRemapsOfAttributeFields) {
  // Names match without regard to case, and the field keeps its own spelling: "code" finds the
  // column Code. Repeated cells give one class, so 20, 10, 20 becomes "10 10;20 20". In the last
  // row the column exists, yet without the request the cell values are used and the field is
  // renamed to Value.
  struct Case {
    const char* field;
    LONG type;
    bool useField;
    const char* text;
    LONG kind;
    const char* fieldAfter;
  } cases[] = {
      {"Class", GPFieldTypeString, true, "oak 1;pine 2", GPKaRemapKindString, "Class"},
      {"code", GPFieldTypeInteger, true, "10 10;20 20", GPKaRemapKindNumber, "code"},
      {"Weight", GPFieldTypeDouble, true, nullptr, GPKaRemapKindNumber, "Weight"},
      // A field the raster lacks: with the field asked for, the classes of
      // the cell values fit no field and the remap stays empty...
      {"Missing", GPFieldTypeInteger, true, "", GPKaRemapKindNumber, "Missing"},
      // ...without, the field becomes the cell values.
      {"Missing", GPFieldTypeInteger, false, "1 1;2 2;3 3", GPKaRemapKindNumber, "Value"},
      {"Code", GPFieldTypeInteger, false, "1 1;2 2;3 3", GPKaRemapKindNumber, "Value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.useField ? " asked" : ""));
    // The existing record must disappear in every case, also in the one that ends with an empty
    // remap.
    auto remap = Value(CLSID_GPKaRemap, "9 99");
    auto field = Field(c.field, c.type);
    ASSERT_EQ(Build(remap.Get(), Raster("classes.tif").Get(), field.Get(), c.useField), S_OK);
    EXPECT_EQ(KindOf(remap.Get()), c.kind);
    if (c.text) {
      EXPECT_EQ(TextOf(remap.Get()), c.text);
    } else {
      EXPECT_EQ(RecordCount(remap.Get()), 10);  // equal intervals of 0.5 to 2.5
    }
    EXPECT_EQ(FieldName(field.Get()), c.fieldAfter);
  }
}

// A raster element's fields are those of the file as it is when they are
// asked for: an attribute table changed or removed since the element was
// made is what the look-up sees.
TEST_F(RemapRasterTest, RasterFieldsFollowTheFileAsItIsNow) {
  auto utilities = HostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
  ASSERT_TRUE(utilities);
  // This one element serves the whole test. Making a new one after each change would not show
  // whether it holds on to old fields.
  ComPtr<IGPValue> raster = Raster("classes.tif");
  // Resets the type to -1 unless a field was found, so a result from an earlier search cannot pass
  // for the present one.
  auto find = [&](const char16_t* name, LONG* type) {
    ComPtr<IGPField> field;
    HRESULT hr = utilities->FindRasterField(raster.Get(), Bstr(name).Get(), field.Put());
    *type = -1;
    if (hr == S_OK && field) field->get_Type(type);
    return hr;
  };
  LONG type = -1;
  // The column is called Weight; the lower-case name must find it too.
  EXPECT_EQ(find(u"weight", &type), S_OK);
  EXPECT_EQ(type, GPFieldTypeDouble);
  EXPECT_EQ(find(u"Class", &type), S_OK);
  EXPECT_EQ(type, GPFieldTypeString);
  EXPECT_EQ(find(u"Missing", &type), S_FALSE);

  // The table alone changed (GDAL keeps it beside the file).
  const std::string path = folder_ / "classes.tif";
  ChangeRaster(path, true, [&](GDALRasterBandH band) {
    GDALRasterAttributeTableH table = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(table, "Value", GFT_Integer, GFU_Generic);
    // Weight returns as text instead of a real number and Class is left out, so both a changed
    // type and a vanished column have to be noticed.
    GDALRATCreateColumn(table, "Weight", GFT_String, GFU_Generic);
    GDALRATSetValueAsString(table, 0, 0, "1");
    GDALRATSetValueAsString(table, 0, 1, "heavy");
    EXPECT_EQ(GDALSetDefaultRAT(band, table), CE_None);
    GDALDestroyRasterAttributeTable(table);
  });
  EXPECT_EQ(find(u"Weight", &type), S_OK);
  EXPECT_EQ(type, GPFieldTypeString);
  EXPECT_EQ(find(u"Class", &type), S_FALSE);

  // The file written anew, without a table, with real cells.
  std::filesystem::remove(path + ".aux.xml");
  WriteCells(path, GDT_Float32, 2, 1, {0.5, 1.5});
  EXPECT_EQ(find(u"Weight", &type), S_FALSE);
  // With no attribute table the cell values still count as the field Value, whose type now follows
  // the float cells.
  EXPECT_EQ(find(u"Value", &type), S_OK);
  EXPECT_EQ(type, GPFieldTypeDouble);
}

TEST_F(RemapRasterTest, RastersWithoutClassesGiveAnEmptyNumberRemap) {
  // Names a raster by text only, and the file does not exist. That must give an empty remap and
  // not an error.
  auto missing = HostObject<IGPValue>(CLSID_GPString);
  ComPtr<IGPMessage> ignored;
  missing->SetAsText(Bstr::FromUtf8(folder_ / "missing.tif").Get(), ignored.Put());
  // Adopt takes over the reference that the new object starts with, so none is added.
  auto stretched = ComPtr<ComObject<StretchedLayer>>::Adopt(new ComObject<StretchedLayer>());
  // The layer inherits IUnknown through three interfaces, so it is first cast to one of them to
  // make the conversion unambiguous.
  const ComPtr<IUnknown> rasters[] = {Raster("complex.tif").As<IUnknown>(), missing.As<IUnknown>(),
                                      QueryAs<IUnknown>(static_cast<IGPValue*>(stretched.Get()))};
  for (const auto& raster : rasters) {
    // Starts from a string remap, so both the kind and the record count have to change.
    auto remap = Value(CLSID_GPKaRemap, "oak 3");
    ASSERT_EQ(Build(remap.Get(), raster.Get(), Field().Get(), false), S_OK);
    EXPECT_EQ(KindOf(remap.Get()), GPKaRemapKindNumber);
    EXPECT_EQ(RecordCount(remap.Get()), 0);
  }
  // A raster whose every cell is NoData gives no classes at all.
  auto remap = Value(CLSID_GPKaRemap, "oak 3");
  // Here the call fails, and unlike in the cases above the earlier remap stays.
  EXPECT_EQ(Build(remap.Get(), Raster("nothing.tif").Get(), Field().Get(), false), E_FAIL);
  EXPECT_EQ(TextOf(remap.Get()), "oak 3");
}

TEST_F(RemapRasterTest, EmptyInputsAndMissingArguments) {
  auto remap = Value(CLSID_GPKaRemap, "5 50");
  auto emptyRaster = HostObject<IGPValue>(CLSID_DERasterDataset);
  auto field = Field();
  // A raster parameter without a value is no error: the call succeeds and leaves both the remap
  // and the field alone.
  EXPECT_EQ(Build(remap.Get(), emptyRaster.Get(), field.Get(), false), S_OK);
  EXPECT_EQ(TextOf(remap.Get()), "5 50");
  EXPECT_EQ(FieldName(field.Get()), "");
  auto ps = remap.As<IGPKaRemapPS>();
  // Called directly, so that the null raster reaches the method without passing through the
  // interface queries in Build.
  EXPECT_EQ(ps->BuildDefaultRemap(nullptr, nullptr, field.Get(), VARIANT_FALSE), E_POINTER);
  EXPECT_EQ(ps->BuildDefaultRemap(Raster("classes.tif").Get(), nullptr, nullptr, VARIANT_FALSE), E_POINTER);
  // The number and string remap values leave default remaps to GPKaRemap.
  for (const CLSID* clsid : {&CLSID_GPKaNumberRemap, &CLSID_GPKaStringRemap}) {
    auto value = New<IGPValue>(*clsid);
    // Succeeds without adding records, so a caller cannot tell from the status alone that no remap
    // was built.
    EXPECT_EQ(Build(value.Get(), Raster("classes.tif").Get(), field.Get(), false), S_OK);
    EXPECT_EQ(RecordCount(value.Get()), 0);
  }
}

// ---- Rounding ---------------------------------------------------------------------------

TEST_F(RemapRasterTest, RoundingRewritesTheRangesThroughTheNumberFormat) {
  // The limits start as 0.123456789 and 1.987654321. Two decimals give 0.12 and 1.99 and three
  // significant digits 0.123 and 1.99; no decimals give 0 and 2, and one significant digit 0.1 and
  // 2.
  struct Case {
    LONG option, digits;
    double from, to;
  } cases[] = {{0, 2, 0.12, 1.99}, {1, 3, 0.123, 1.99}, {0, 0, 0, 2}, {1, 1, 0.1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + "/" + std::to_string(c.digits));
    auto remap = Value(CLSID_GPKaRemap, "0.123456789 1.987654321 1;2 NODATA;NODATA 4");
    auto ps = remap.As<IGPKaRemapPS>();
    // RoundingUse is not set here, and ApplyRounding rounds all the same.
    ps->put_RoundingOption(c.option);
    ps->put_RoundingValue(c.digits);
    ASSERT_EQ(ps->ApplyRounding(nullptr), S_OK);
    auto numbers = QueryAs<INumberRemap>(HeldRemap(remap.Get()).Get());
    double from = -1, to = -1;
    LONG value = 0;
    VARIANT_BOOL toNoData = VARIANT_TRUE;
    ASSERT_EQ(numbers->QueryRecord(0, &from, &to, &value, &toNoData), S_OK);
    // Exact comparison works because a limit read back from the text 0.12 is the same double as
    // the literal.
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(toNoData, VARIANT_FALSE);
    // The other records and the NoData mapping stay what they were.
    std::string text = TextOf(remap.Get());
    // The search text begins with the separator after the first record, so it matches whatever
    // that record's limits became.
    EXPECT_NE(text.find(";2 NODATA;NODATA 4"), std::string::npos) << text;
  }
}

TEST_F(RemapRasterTest, RoundingADefaultRemapOfARealRaster) {
  auto remap = New<IGPValue>(CLSID_GPKaRemap);
  ASSERT_EQ(Build(remap.Get(), Raster("third.tif").Get(), Field().Get(), false), S_OK);
  auto ps = remap.As<IGPKaRemapPS>();
  // The option stays at its default, decimal places, so the first inner limit, 0.0333..., becomes
  // 0.033.
  ps->put_RoundingValue(3);
  ASSERT_EQ(ps->ApplyRounding(nullptr), S_OK);
  auto numbers = QueryAs<INumberRemap>(HeldRemap(remap.Get()).Get());
  ASSERT_EQ(RecordCount(remap.Get()), 10);
  for (LONG i = 0; i < 10; ++i) {
    double from = 0, to = 0;
    LONG value = 0;
    VARIANT_BOOL toNoData = VARIANT_FALSE;
    ASSERT_EQ(numbers->QueryRecord(i, &from, &to, &value, &toNoData), S_OK);
    // A limit with three decimals is a whole number once multiplied by 1000. The product may be
    // off in the last bits, so the comparison allows for a few units there.
    for (double d : {from, to}) EXPECT_DOUBLE_EQ(d * 1000, std::round(d * 1000)) << d;
    // Rounding moves only the limits; the new values still run from 1 to 10.
    EXPECT_EQ(value, i + 1);
  }
}

TEST_F(RemapRasterTest, OnlyNumberRemapsAreRounded) {
  auto strings = Value(CLSID_GPKaRemap, "oak 1");
  // S_FALSE is a success code: there was nothing to round, and the remap is unchanged.
  EXPECT_EQ(strings.As<IGPKaRemapPS>()->ApplyRounding(nullptr), S_FALSE);
  EXPECT_EQ(TextOf(strings.Get()), "oak 1");
  // A newly made value holds an empty number remap and gives the same answer as a string remap.
  EXPECT_EQ(New<IGPKaRemapPS>(CLSID_GPKaRemap)->ApplyRounding(nullptr), S_FALSE);
  // Without a number format there is no rounding at all.
  auto numbers = Value(CLSID_GPKaRemap, "0.25 1");
  // The switch outlives the objects of this test, so it has to be cleared again. The check in
  // between is an EXPECT, which does not leave the test on failure, so the clearing is still
  // reached.
  SetCreationFailure(CLSID_NumberFormat, true);
  EXPECT_EQ(numbers.As<IGPKaRemapPS>()->ApplyRounding(nullptr), E_FAIL);
  ClearCreationFailures();
  // The failure must come before any limit is rewritten, so the remap still reads as it did.
  EXPECT_EQ(TextOf(numbers.Get()), "0.25 1");
}

}  // namespace
}  // namespace ka::test
