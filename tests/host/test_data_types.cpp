// Data types of data elements, layers and fields, and their factory.
#include <set>
#include <string>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

// Checks the data types that describe elements, layers and fields, and the factory that makes them
// by name. One table pairs each name with the class of value its type creates, and the factory
// test follows it from name to type to value and back through get_DataType. Other tests make types
// by class identifier and ask them to accept or refuse values and other types. Such a call is
// expected to return S_OK even for a refusal; the verdict is in the message, where no message or
// code 0 means accepted.
struct TypeCase {
  const char* name;
  const CLSID* typeClsid;
  const CLSID* valueClsid;
  bool geo;
};

// This is also the full set of names the factory must list, so a type added to the factory needs a
// row here or NamesAndFactoryIdentifier fails.
const TypeCase kTypeCases[] = {
    {"DERasterDataset", &CLSID_DERasterDatasetType, &CLSID_DERasterDataset, true},
    {"DEFeatureClass", &CLSID_DEFeatureClassType, &CLSID_DEFeatureClass, true},
    {"DETable", &CLSID_DETableType, &CLSID_DETable, false},
    {"DEFile", &CLSID_DEFileType, &CLSID_DEFile, false},
    {"DEFolder", &CLSID_DEFolderType, &CLSID_DEFolder, false},
    {"GPRasterLayer", &CLSID_GPRasterLayerType, &CLSID_GPRasterLayer, false},
    {"GPFeatureLayer", &CLSID_GPFeatureLayerType, &CLSID_GPFeatureLayer, false},
    {"Field", &CLSID_FieldType, &CLSID_Field, false},
};

ComPtr<IGPDataTypeFactory> Factory() { return Make<IGPDataTypeFactory>(CLSID_GPDataElementTypeFactory); }

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class DataElementTypes : public DataTest {};

TEST_F(DataElementTypes, FactoryMakesEachTypeByNameInAnyCase) {
  auto factory = Factory();
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(c.name);
    // Asks twice, for instance with "DETable" and "detable". Both must return a type that reports
    // the spelling of the table.
    for (const std::string& asked : {std::string(c.name), Lower(c.name)}) {
      ComPtr<IGPDataType> type;
      ASSERT_EQ(factory->GetDataType(Bstr::FromUtf8(asked).Get(), type.Put()), S_OK);
      Bstr name;
      type->get_Name(name.Out());
      EXPECT_EQ(name.Utf8(), c.name);
      CLSID clsid{};
      // The type is the class of its identifier, and makes values of its
      // value class.
      ComPtr<IGPValue> value;
      ASSERT_EQ(type->CreateValue(value.Put()), S_OK);
      ASSERT_EQ(QueryAs<IPersist>(value.Get())->GetClassID(&clsid), S_OK);
      EXPECT_EQ(clsid, *c.valueClsid);
      ComPtr<IGPDataType> back;
      // Closes the circle: the value made by the type must report a type of the same name.
      ASSERT_EQ(value->get_DataType(back.Put()), S_OK);
      back->get_Name(name.Out());
      EXPECT_EQ(name.Utf8(), c.name);
      // The pointer becomes a yes or no: the interface must be there for the rows marked geo and
      // absent for the others.
      EXPECT_EQ(static_cast<bool>(QueryAs<IDEGeoDatasetType>(type.Get())), c.geo);
    }
  }
  // "DERaster" is the beginning of a known name and "DERasterDatasetX" runs past one, so only a
  // match of the whole name may count.
  for (const char* unknown : {"", "GPRasterDataset", "DERaster", "DERasterDatasetX"}) {
    ComPtr<IGPDataType> type;
    EXPECT_EQ(factory->GetDataType(Bstr::FromUtf8(unknown).Get(), type.Put()), E_FAIL) << unknown;
    EXPECT_FALSE(type);
  }
}

TEST_F(DataElementTypes, MarkerInterfaces) {
  struct Case {
    const CLSID* clsid;
    const IID* marker;
  };
  const Case cases[] = {
      {&CLSID_DERasterDatasetType, &IDERasterDatasetType::iid},
      {&CLSID_DEFeatureClassType, &IDEFeatureClassType::iid},
      {&CLSID_DETableType, &IDETableType::iid},
      {&CLSID_DEFileType, &IDEFileType::iid},
      {&CLSID_DEFolderType, &IDEFolderType::iid},
      {&CLSID_GPRasterLayerType, &IGPRasterLayerType::iid},
      {&CLSID_GPFeatureLayerType, &IGPFeatureLayerType::iid},
      {&CLSID_FieldType, &IFieldType::iid},
  };
  for (const Case& c : cases) {
    auto type = Make<IGPDataType>(*c.clsid);
    // Tries each of the 8 types against all 8 markers, 64 queries in all, of which just the 8 with
    // a type's own marker may succeed.
    for (const Case& other : cases) {
      ComPtr<IUnknown> probe;
      HRESULT hr = type->QueryInterface(*other.marker, probe.PutVoid());
      // Comparing the addresses is enough, since both pointers come from the same table and each
      // row names a different marker.
      EXPECT_EQ(SUCCEEDED(hr), c.marker == other.marker) << GuidToString(*c.clsid);
    }
  }
}

TEST_F(DataElementTypes, ValidateValueAcceptsItsKindAndWhatStandsForIt) {
  const DataFiles& f = Files();
  auto raster = Make<IGPValue>(CLSID_DERasterDataset);
  ASSERT_EQ(SetText(raster.Get(), f.raster).code, 0);
  auto points = Make<IGPValue>(CLSID_DEFeatureClass);
  ASSERT_EQ(SetText(points.Get(), Join(f.gpkg, "points")).code, 0);
  auto table = Make<IGPValue>(CLSID_DETable);
  ASSERT_EQ(SetText(table.Get(), f.csv).code, 0);
  auto rasterLayer = Make<IGPValue>(CLSID_GPRasterLayer);
  ASSERT_EQ(SetText(rasterLayer.Get(), f.raster).code, 0);
  // Gets no text, to show that a value not yet filled in passes for its own kind.
  auto emptyRaster = Make<IGPValue>(CLSID_DERasterDataset);
  struct Case {
    const char* label;
    const CLSID* type;
    // Borrowed from the ComPtr variables above, which keep the values alive through the loop.
    IGPValue* value;
    bool accepted;
  };
  // Acceptance can be one-sided: the table type takes a feature class, but the feature class type
  // refuses a table. A raster and a raster layer stand for each other in both directions.
  const Case cases[] = {
      {"raster type, raster", &CLSID_DERasterDatasetType, raster.Get(), true},
      {"raster type, empty raster", &CLSID_DERasterDatasetType, emptyRaster.Get(), true},
      {"raster type, raster layer", &CLSID_DERasterDatasetType, rasterLayer.Get(), true},
      {"raster type, feature class", &CLSID_DERasterDatasetType, points.Get(), false},
      {"feature class type, table", &CLSID_DEFeatureClassType, table.Get(), false},
      {"table type, table", &CLSID_DETableType, table.Get(), true},
      {"table type, feature class", &CLSID_DETableType, points.Get(), true},
      {"table type, raster", &CLSID_DETableType, raster.Get(), false},
      {"raster layer type, raster", &CLSID_GPRasterLayerType, raster.Get(), true},
      {"feature layer type, raster layer", &CLSID_GPFeatureLayerType, rasterLayer.Get(), false},
      {"folder type, raster", &CLSID_DEFolderType, raster.Get(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto type = Make<IGPDataType>(*c.type);
    ComPtr<IGPMessage> message;
    ASSERT_EQ(type->ValidateValue(c.value, nullptr, message.Put()), S_OK);
    // Stays 0 if there is no message, and the message is tested before use because acceptance may
    // come without one.
    LONG code = 0;
    if (message) message->get_ErrorCode(&code);
    EXPECT_EQ(!message || code == 0, c.accepted);
  }
}

TEST_F(DataElementTypes, ValidateDataType) {
  struct Case {
    const CLSID* type;
    const CLSID* candidate;
    bool accepted;
  };
  // The same one-sided rule as for values, now between types: a feature class type will do where a
  // table type is wanted, but not the reverse.
  const Case cases[] = {
      {&CLSID_DERasterDatasetType, &CLSID_DERasterDatasetType, true},
      {&CLSID_DERasterDatasetType, &CLSID_GPRasterLayerType, true},
      {&CLSID_DERasterDatasetType, &CLSID_DEFeatureClassType, false},
      {&CLSID_DETableType, &CLSID_DEFeatureClassType, true},
      {&CLSID_DEFeatureClassType, &CLSID_DETableType, false},
      {&CLSID_DEFolderType, &CLSID_DEFileType, false},
      {&CLSID_FieldType, &CLSID_FieldType, true},
  };
  for (const Case& c : cases) {
    auto type = Make<IGPDataType>(*c.type);
    auto candidate = Make<IGPDataType>(*c.candidate);
    ComPtr<IGPMessage> message;
    ASSERT_EQ(type->ValidateDataType(candidate.Get(), message.Put()), S_OK);
    LONG code = 0;
    if (message) message->get_ErrorCode(&code);
    EXPECT_EQ(!message || code == 0, c.accepted) << GuidToString(*c.type) << " " << GuidToString(*c.candidate);
  }
}

TEST_F(DataElementTypes, NamesAndFactoryIdentifier) {
  auto factory = Factory();
  ComPtr<IEnumGPName> names;
  ASSERT_EQ(factory->GetDataTypeNames(names.Put()), S_OK);
  std::set<std::string> seen;
  ComPtr<IGPName> n;
  // Runs until the first result other than S_OK. The same pointer takes each name in turn, so
  // anything needed later is copied out within the loop.
  while (names->Next(n.Put()) == S_OK) {
    Bstr name;
    n->get_Name(name.Out());
    seen.insert(name.Utf8());
    ComPtr<IGPDataTypeFactory> owner;
    ASSERT_EQ(n->get_Factory(owner.Put()), S_OK);
    // Compares identity, not just kind: each name must lead back to the very factory that listed
    // it.
    EXPECT_TRUE(SameObject(owner.Get(), factory.Get()));
  }
  std::set<std::string> want;
  for (const TypeCase& c : kTypeCases) want.insert(c.name);
  // Sets are compared, so the order in which the factory lists its names is left open.
  EXPECT_EQ(seen, want);
  // The loop above has used up the enumerator; after Reset it must deliver again.
  ASSERT_EQ(names->Reset(), S_OK);
  EXPECT_EQ(names->Next(n.Put()), S_OK);

  ComPtr<IGPName> one;
  // The lookup ignores case, but the name found carries the declared spelling, and the display
  // name is a separate text.
  ASSERT_EQ(factory->GetDataTypeName(Bstr(u"detable").Get(), one.Put()), S_OK);
  Bstr text;
  one->get_Name(text.Out());
  EXPECT_EQ(text.Utf8(), "DETable");
  one->get_DisplayName(text.Out());
  EXPECT_EQ(text.Utf8(), "Table");
  EXPECT_EQ(factory->GetDataTypeName(Bstr(u"nothing").Get(), one.Put()), E_FAIL);

  ComPtr<IUID> id;
  ASSERT_EQ(factory->GetFactoryClassID(id.Put()), S_OK);
  Variant v;
  ASSERT_EQ(id->get_Value(v.Out()), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  GUID g;
  // Parses the text before comparing, so the check does not hang on how the identifier is written.
  // It has to stop on failure because g has no value until the parse succeeds.
  ASSERT_TRUE(GuidFromString(ToUtf8(v.bstrVal), &g));
  EXPECT_EQ(g, CLSID_GPDataElementTypeFactory);
}

}  // namespace
}  // namespace ka::test
