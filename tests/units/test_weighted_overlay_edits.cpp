// The weighted overlay table's record edits that the host's record-editing
// interface reaches (InsertRecord, ReplaceRecord, RemoveValue and the
// column types): members of the class, run here on the library's objects
// against the real host objects.
#include <gmock/gmock.h>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/host_tables.h"
#include "library/frame/unknown.h"
#include "library/values/remap/string_remap.h"
#include "library/values/tables/weighted_overlay_table.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

using ::testing::ElementsAre;
using values::GPKaWeightedOverlayTable;

// Fixture for a table that starts each test with two records, row 0 with field a and row 1 with
// field b, both of one.tif. The tests tell rows apart by field name, which is why Fields() is the
// usual check.
class WovEditsTest : public WithSuiteFolder<> {
 protected:
  // Being static, this hides the base's function of the same name, so the base set-up has to be
  // called by hand. Both rasters come from one recipe and differ only in their path.
  static void SetUpTestSuite() {
    WithSuiteFolder<>::SetUpTestSuite();
    RasterRecipe recipe;
    recipe.epsg = 32633;
    WriteRaster(PathOf("one.tif"), recipe);
    WriteRaster(PathOf("two.tif"), recipe);
  }

  void SetUp() override {
    ASSERT_EQ(frame::Object<GPKaWeightedOverlayTable>::CreateAs<IGPKaWeightedOverlayTable>(table_.Put()), S_OK);
    // The edits are reached as a host reaches them: through the record-editing
    // interface.
    edit_ = QueryAs<IGPValueTableEdit>(table_.Get());
    ASSERT_TRUE(edit_);
    one_ = Value(CLSID_GPRasterLayer, PathOf("one.tif"));
    two_ = Value(CLSID_GPRasterLayer, PathOf("two.tif"));
    // Both records share the object one_ and differ only in the field; the removal test relies on
    // one call taking the two of them.
    for (const char* name : {"a", "b"}) Append(one_.Get(), name);
  }

  // An empty text skips SetAsText and leaves the object as it was created, which is how Influence
  // gets a bare double to fill through IGPDouble.
  static ComPtr<IGPValue> Value(REFCLSID clsid, const std::string& text) {
    ComPtr<IGPValue> v;
    EXPECT_EQ(CreateAndRun(clsid, &v), S_OK);
    ComPtr<IGPMessage> m;
    if (v && !text.empty()) v->SetAsText(Bstr::FromUtf8(text).Get(), m.Put());
    return v;
  }
  // A new remap on each call, with the single entry "1" to 1, so no two records share a remap
  // object.
  static ComPtr<IGPValue> Remap() {
    ComPtr<IGPValue> remap;
    EXPECT_EQ(frame::Object<values::GPKaStringRemap>::CreateAs<IGPValue>(remap.Put()), S_OK);
    QueryAs<IGPKaStringRemap>(remap.Get())->MapText(Bstr(u"1").Get(), 1);
    return remap;
  }
  static ComPtr<IGPValue> Influence(double d) {
    ComPtr<IGPValue> v = Value(CLSID_GPDouble, "");
    QueryAs<IGPDouble>(v.Get())->put_Value(d);
    return v;
  }
  // The order of the Add calls is the column order of the table: raster 0, influence 1, field 2,
  // remap 3.
  static ComPtr<IArray> Record(IGPValue* raster, const char* field, IGPValue* remap) {
    ComPtr<IArray> a;
    EXPECT_EQ(CreateAndRun(CLSID_Array, &a), S_OK);
    a->Add(raster);
    a->Add(Influence(0.5).Get());
    a->Add(Value(CLSID_Field, field).Get());
    a->Add(remap);
    return a;
  }
  // AppendRecord takes the field before the influence, unlike the array in Record. ASSERT_EQ
  // returns from this helper only, so the calling test goes on after a failure here.
  void Append(IGPValue* raster, const char* field) {
    auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(table_.Get());
    ASSERT_EQ(ps->AppendRecord(raster, Value(CLSID_Field, field).Get(), Influence(0.5).Get(), Remap().Get()), S_OK);
  }
  // Reads column 2 row by row. A row without a field value adds an empty name, so the list keeps
  // one entry per record.
  std::vector<std::string> Fields() const {
    std::vector<std::string> names;
    LONG n = 0;
    table_->get_RecordCount(&n);
    for (LONG r = 0; r < n; ++r) {
      ComPtr<IGPValue> f;
      table_->GetValue(r, 2, f.Put());
      Bstr text;
      if (f) f->GetAsText(text.Out());
      names.push_back(text.Utf8());
    }
    return names;
  }

  ComPtr<IGPKaWeightedOverlayTable> table_;
  ComPtr<IGPValueTableEdit> edit_;
  ComPtr<IGPValue> one_, two_;
};

// Position 0 means the front; a higher one means after the row of that index. With x, a, b,
// position 2 is the row of b, so y lands last; position 1 then puts the second x behind a.
TEST_F(WovEditsTest, InsertRecordPutsTheRecordFirstOrAfterThePosition) {
  ASSERT_EQ(edit_->InsertRecord(0, Record(two_.Get(), "x", Remap().Get()).Get()), S_OK);
  EXPECT_THAT(Fields(), ElementsAre("x", "a", "b"));
  ASSERT_EQ(edit_->InsertRecord(2, Record(two_.Get(), "y", Remap().Get()).Get()), S_OK);
  EXPECT_THAT(Fields(), ElementsAre("x", "a", "b", "y"));
  // No duplicate check; an unknown position or no array fails.
  ASSERT_EQ(edit_->InsertRecord(1, Record(two_.Get(), "x", Remap().Get()).Get()), S_OK);
  EXPECT_THAT(Fields(), ElementsAre("x", "a", "x", "b", "y"));
  // The five records are rows 0 to 4, so 5 is the first position that names no row.
  EXPECT_EQ(edit_->InsertRecord(5, Record(two_.Get(), "z", Remap().Get()).Get()), E_FAIL);
  EXPECT_EQ(edit_->InsertRecord(0, nullptr), E_FAIL);
  EXPECT_THAT(Fields(), ElementsAre("x", "a", "x", "b", "y"));
}

// Here the number is a plain row index, so 1 is the record of b. The array holds two values, so
// columns 0 and 1 change and the field b stays.
TEST_F(WovEditsTest, ReplaceRecordTakesTheColumnsTheArrayHolds) {
  ComPtr<IArray> two;
  ASSERT_EQ(CreateAndRun(CLSID_Array, &two), S_OK);
  two->Add(two_.Get());
  two->Add(Value(CLSID_GPString, "no influence").Get());
  ASSERT_EQ(edit_->ReplaceRecord(1, two.Get()), S_OK);
  ComPtr<IGPValue> raster, influence, field;
  table_->GetValue(1, 0, raster.Put());
  table_->GetValue(1, 1, influence.Put());
  table_->GetValue(1, 2, field.Put());
  // The table hands back the very object the array held, not a copy of it.
  EXPECT_TRUE(SameObject(raster.Get(), two_.Get()));
  EXPECT_TRUE(influence);  // a value, though no double: columns 0 to 2 keep any value
  EXPECT_THAT(Fields(), ElementsAre("a", "b"));
  EXPECT_EQ(edit_->ReplaceRecord(2, two.Get()), E_FAIL);
  // The raster and field pair now differs: a record of one.tif and b can
  // be added again.
  Append(one_.Get(), "b");
  EXPECT_THAT(Fields(), ElementsAre("a", "b", "b"));
}

// One call with a variable wrapping one_ takes out both a and b, so the match is made on the value
// inside the variable. Only the record of two.tif stays.
TEST_F(WovEditsTest, RemoveValueTakesEveryRecordOfTheRasterThroughVariables) {
  Append(two_.Get(), "c");
  ComPtr<IGPVariable> variable;
  ASSERT_EQ(CreateAndRun(CLSID_GPVariable, &variable), S_OK);
  variable->putref_Value(one_.Get());
  ASSERT_EQ(edit_->RemoveValue(QueryAs<IGPValue>(variable.Get()).Get()), S_OK);
  EXPECT_THAT(Fields(), ElementsAre("c"));
  ASSERT_EQ(edit_->RemoveValue(two_.Get()), S_OK);
  VARIANT_BOOL empty = VARIANT_FALSE;
  QueryAs<IGPValue>(table_.Get())->IsEmpty(&empty);
  EXPECT_TRUE(empty);
  EXPECT_EQ(edit_->RemoveValue(nullptr), E_POINTER);
}

// Columns run from 0 to 3, so 4 is the first index refused.
TEST_F(WovEditsTest, ColumnTypesAreMadeAnewForEachRequest) {
  ComPtr<IGPDataType> a, b;
  ASSERT_EQ(edit_->get_DataType(0, a.Put()), S_OK);
  ASSERT_EQ(edit_->get_DataType(0, b.Put()), S_OK);
  EXPECT_FALSE(SameObject(a.Get(), b.Get()));
  EXPECT_TRUE(QueryAs<IGPRasterLayerType>(a.Get()));
  EXPECT_EQ(edit_->get_DataType(4, a.Put()), E_FAIL);
}

}  // namespace
}  // namespace ka::test
