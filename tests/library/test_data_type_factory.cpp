// The data type factory through the loaded library: types by name, name
// objects and their enumeration, the hand-over of unknown names to the
// host's factories, and host objects that cannot be made.
#include <algorithm>
#include <cctype>

#include "framework/host_clsids.h"
#include "interfaces/ka_simple.h"
#include "interfaces/ka_tables.h"
#include "interfaces/kalmeno_ids.h"
#include "interfaces/object_interfaces.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace {

// Drives one factory object per test through IGPDataTypeFactory and compares its answers with a
// fixed table of names, types and texts. Enumeration, lookup by name and the making of types all
// walk that table, so its order and spelling are part of the expected result. A name object exists
// for table names alone, while a type can also come from the host's factories or from a class
// tried after them. Tests switch creation failures on; the fixture switches them off, releases the
// factory and lets the module drop its instance, in that order.
struct Entry {
  const char* name;
  // Asked of Module().Serves to learn whether this build can make the type. A made type is checked
  // by its name, not by this identifier.
  const CLSID* type;
  const char* display;
  const char* description;
};

// What the factory serves, in enumeration order; every group text reads
// "Data Type".
const Entry kEntries[] = {
    {"GPKaNeighborhood", &CLSID_GPKaNeighborhoodType, "Neighborhood", "Neighborhood data type"},
    {"GPKaRadius", &CLSID_GPKaRadiusType, "Radius", "Radius data type"},
    {"GPKaCellSize", &CLSID_GPKaCellSizeType, "Cell Size", "Kalmeno cell size data type"},
    {"GPKaRemap", &CLSID_GPKaRemapType, "Remap", "Remap data type"},
    {"GPKaSemiVariogram", &CLSID_GPKaSemiVariogramType, "SemiVariogram", "Semi variogram data type"},
    {"GPEvaluationScale", &CLSID_GPEvaluationScaleType, "Evaluation Scale", "Evaluation Scale Data Type"},
    {"GPKaWeightedOverlayTable", &CLSID_GPKaWeightedOverlayTableType, "Weighted Overlay Table",
     "Weighted Overlay Table Data Type"},
    {"GPKaWeightedSum", &CLSID_GPKaWeightedSumType, "Weighted Sum", "Weighted sum data type"},
    {"GPKaTopoFeatures", &CLSID_GPKaTopoFeaturesType, "Topo features", "Topo features data type"},
    {"GPKaHorizontalFactor", &CLSID_GPKaHorizontalFactorType, "Horizontal factor", "Horizontal factor data type"},
    {"GPKaVerticalFactor", &CLSID_GPKaVerticalFactorType, "Vertical factor", "Horizoanl factor data type"},
    {"GPKaTimeConfiguration", &CLSID_GPKaTimeConfigurationType, "Time configuration", "Time configuration data type"},
    {"GPKaFuzzyFunction", &CLSID_GPKaFuzzyFunctionType, "Fuzzy function", "Fuzzy function type"},
    {"GPKaExtractValues", &CLSID_GPKaExtractValuesType, "Extract Values", "Extract values data type"},
    {"GPRasterCalculatorExpression", &CLSID_GPRasterCalculatorExpressionType, "Raster Calculator Expression",
     "Raster Calculator Expression"},
};

std::string Lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Takes the getter as a member pointer, so one helper reads all four texts of a name object. A
// failing getter is recorded and the test goes on with whatever text the Bstr holds.
std::string NameText(IGPName* n, HRESULT (IGPName::*get)(BSTR*)) {
  Bstr t;
  EXPECT_EQ((n->*get)(t.Out()), S_OK);
  return t.Utf8();
}

// The fatal check on a null object leaves only this helper; a calling loop goes on with its next
// step.
void ExpectNameObject(IGPName* n, const Entry& e, IGPDataTypeFactory* factory) {
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(NameText(n, &IGPName::get_Name), e.name);
  EXPECT_EQ(NameText(n, &IGPName::get_DisplayName), e.display);
  EXPECT_EQ(NameText(n, &IGPName::get_Description), e.description);
  EXPECT_EQ(NameText(n, &IGPName::get_Category), "Data Type");
  ComPtr<IGPDataTypeFactory> back;
  EXPECT_EQ(n->get_Factory(back.Put()), S_OK);
  // Compares identity: a name object has to lead back to the very factory that handed it out, not
  // to another instance of the class.
  EXPECT_TRUE(SameObject(back.Get(), factory));
}

// Needs a type that is not null, so callers check the pointer first.
std::string TypeName(IGPDataType* type) {
  Bstr name;
  EXPECT_EQ(type->get_Name(name.Out()), S_OK);
  return name.Utf8();
}

class DataTypeFactoryTest : public LeakChecked<ModuleTest> {
 protected:
  void SetUp() override {
    LeakChecked::SetUp();
    factory_ = New<IGPDataTypeFactory>(CLSID_GPKaDataTypeFactory);
    // A fatal failure here skips the test body, but TearDown still runs, so TearDown must cope
    // with an empty factory_.
    ASSERT_TRUE(factory_);
  }
  void TearDown() override {
    // Failures set with SetCreationFailure are not tied to the fixture object, so they are taken
    // back here before another test starts.
    ClearCreationFailures();
    // Has to come before CanUnloadNow: as long as the fixture holds the factory, the singleton
    // stays in use and would not be dropped.
    factory_.Reset();
    // The per-thread singleton instance is dropped once nobody holds it.
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }

  // Hands back status and pointer separately because S_OK with an empty pointer is a valid answer:
  // a known type whose class could not be made.
  ComPtr<IGPDataType> TypeFor(const std::string& name, HRESULT* status) {
    ComPtr<IGPDataType> type;
    *status = factory_->GetDataType(Bstr::FromUtf8(name).Get(), type.Put());
    return type;
  }

  ComPtr<IGPDataTypeFactory> factory_;
};

TEST_F(DataTypeFactoryTest, EnumeratesTheFifteenTypesInOrder) {
  ComPtr<IEnumGPName> names;
  ASSERT_EQ(factory_->GetDataTypeNames(names.Put()), S_OK);
  ASSERT_TRUE(names);
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.name);
    ComPtr<IGPName> n;
    // Fatal, because after one missing name each later entry would be compared with the wrong row.
    ASSERT_EQ(names->Next(n.Put()), S_OK);
    ExpectNameObject(n.Get(), e, factory_.Get());
  }
  ComPtr<IGPName> past;
  EXPECT_EQ(names->Next(past.Put()), S_FALSE);
  EXPECT_FALSE(past);
  // Asking again after the end must still give S_FALSE; the enumerator neither wraps round nor
  // restarts by itself.
  EXPECT_EQ(names->Next(past.Put()), S_FALSE);

  // Reset is tried on an exhausted enumerator, so the next name has to be the first of the table
  // again.
  ASSERT_EQ(names->Reset(), S_OK);
  ComPtr<IGPName> first;
  ASSERT_EQ(names->Next(first.Put()), S_OK);
  EXPECT_EQ(NameText(first.Get(), &IGPName::get_Name), "GPKaNeighborhood");
  EXPECT_EQ(names->Next(nullptr), E_POINTER);
}

TEST_F(DataTypeFactoryTest, EnumeratorsAreIndependentCopies) {
  ComPtr<IEnumGPName> a, b;
  ASSERT_EQ(factory_->GetDataTypeNames(a.Put()), S_OK);
  ASSERT_EQ(factory_->GetDataTypeNames(b.Put()), S_OK);
  EXPECT_FALSE(SameObject(a.Get(), b.Get()));
  ComPtr<IGPName> n;
  // Moves only the first enumerator, by two names. If both shared a position, the second would
  // answer with the third name, GPKaRadius's successor, instead of the first.
  a->Next(n.Put());
  a->Next(n.Put());
  ASSERT_EQ(b->Next(n.Put()), S_OK);
  EXPECT_EQ(NameText(n.Get(), &IGPName::get_Name), "GPKaNeighborhood");
  // The enumerator has no class identifier of its own, only identity.
  EXPECT_FALSE(QueryAs<IGPDataTypeFactory>(a.Get()));
  auto classId = QueryAs<IClassID>(a.Get());
  ASSERT_TRUE(classId);
  // Preset to a recognisable identifier, since the call answers S_OK without writing; a zeroed
  // variable could not tell that from a written null identifier.
  CLSID clsid = CLSID_GPKaCellSize;
  EXPECT_EQ(classId->get_ClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_GPKaCellSize);  // nothing written
}

TEST_F(DataTypeFactoryTest, NameObjectsForEveryServedNameInAnyCase) {
  for (const Entry& e : kEntries) {
    // The name object is compared with the table row, so a lookup in lower or upper case must
    // still report the table's own spelling.
    for (const std::string& spelling : {std::string(e.name), Lower(e.name), Upper(e.name)}) {
      SCOPED_TRACE(spelling);
      ComPtr<IGPName> n;
      ASSERT_EQ(factory_->GetDataTypeName(Bstr::FromUtf8(spelling).Get(), n.Put()), S_OK);
      ExpectNameObject(n.Get(), e, factory_.Get());
    }
  }
}

// The names include ones that GetDataType can serve through other routes, such as GPString, and
// one with a trailing space, which shows that input is not trimmed before the comparison.
TEST_F(DataTypeFactoryTest, NamesOutsideTheTableHaveNoNameObject) {
  for (const char* name :
       {"GPKaMapAlgebraExp", "GPKaNumberRemap", "GPKaStringRemap", "GPString", "", "GPKaCellSize "}) {
    SCOPED_TRACE(name);
    ComPtr<IGPName> n;
    EXPECT_EQ(factory_->GetDataTypeName(Bstr::FromUtf8(name).Get(), n.Put()), E_FAIL);
    EXPECT_FALSE(n);
  }
  // Uses a served name, so that the error can only come from the null output.
  EXPECT_EQ(factory_->GetDataTypeName(Bstr(u"GPKaCellSize").Get(), nullptr), E_POINTER);
}

TEST_F(DataTypeFactoryTest, TypesOfTheTableAreMadeByNameInAnyCase) {
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(e.name);
    HRESULT status = E_UNEXPECTED;
    auto type = TypeFor(Lower(e.name), &status);
    EXPECT_EQ(status, S_OK);
    // A type whose class this build lacks is simply not made.
    if (Module().Serves(*e.type)) {
      ASSERT_TRUE(type);
      EXPECT_EQ(TypeName(type.Get()), e.name);
    } else {
      EXPECT_FALSE(type);
    }
  }
  HRESULT status = E_UNEXPECTED;
  auto cell = TypeFor("gpkacellsize", &status);
  ASSERT_TRUE(cell);
  // The type-specific interface shows that the right class was made, which the name alone would
  // not prove.
  EXPECT_TRUE(QueryAs<IGPKaCellSizeType>(cell.Get()));
  auto scale = TypeFor("GPEVALUATIONSCALE", &status);
  ASSERT_TRUE(scale);
  EXPECT_TRUE(QueryAs<IGPEvaluationScaleType>(scale.Get()));
  // Every call makes a new type.
  auto again = TypeFor("GPKaCellSize", &status);
  // The first type is still held here, so two identities mean two live objects and not a reused
  // address.
  EXPECT_FALSE(SameObject(again.Get(), cell.Get()));
}

// For a table type the creation failure is swallowed: S_OK and no object. Callers must test the
// pointer as well as the status, whereas an unknown name gives E_FAIL.
TEST_F(DataTypeFactoryTest, ATypeThatCannotBeMadeIsNoTypeAndNoError) {
  SetCreationFailure(CLSID_GPKaCellSizeType, true);
  HRESULT status = E_UNEXPECTED;
  auto type = TypeFor("GPKaCellSize", &status);
  EXPECT_EQ(status, S_OK);
  EXPECT_FALSE(type);
}

TEST_F(DataTypeFactoryTest, HostNamesGoToTheHostFactories) {
  struct Case {
    const char* name;
    // An interface specific to the expected host type; answering it shows which class stands
    // behind the name.
    const IID* marker;
  } cases[] = {
      {"GPString", &IGPStringType::iid},
      {"GPDouble", &IGPDoubleType::iid},
      {"DERasterDataset", &IDERasterDatasetType::iid},
      {"DEFeatureClass", &IDEFeatureClassType::iid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT status = E_UNEXPECTED;
    auto type = TypeFor(c.name, &status);
    EXPECT_EQ(status, S_OK);
    ASSERT_TRUE(type);
    ComPtr<IUnknown> marker;
    EXPECT_EQ(type->QueryInterface(*c.marker, marker.PutVoid()), S_OK);
    EXPECT_EQ(TypeName(type.Get()), c.name);
  }
  // With the host factories unavailable the same names are unknown.
  SetCreationFailure(CLSID_GPCoreDataTypeFactory, true);
  // These names were served a moment ago by the same factory object. That they now fail means the
  // host factories are created anew for a lookup and not kept from the first one.
  SetCreationFailure(CLSID_GPDataElementTypeFactory, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT status = S_OK;
    auto type = TypeFor(c.name, &status);
    EXPECT_EQ(status, E_FAIL);
    EXPECT_FALSE(type);
  }
}

TEST_F(DataTypeFactoryTest, MapAlgebraIsMadeByNameOnlyAfterTheHostFactories) {
  // The same outcome as making the class directly: a new type when this
  // build has it, the creation failure otherwise.
  ComPtr<IGPDataType> direct;
  // The direct attempt supplies the expected status, so the test holds whether or not the build
  // contains the class.
  HRESULT directStatus =
      CoCreateInstance(CLSID_GPKaMapAlgebraExpType, nullptr, CLSCTX_INPROC_SERVER, IGPDataType::iid, direct.PutVoid());
  for (const char* spelling : {"GPKaMapAlgebraExp", "gpkamapalgebraexp"}) {
    SCOPED_TRACE(spelling);
    HRESULT status = E_UNEXPECTED;
    auto type = TypeFor(spelling, &status);
    // Here the creation status is passed on, unlike for table types, where a failed creation is
    // reported as S_OK without an object.
    EXPECT_EQ(status, directStatus);
    EXPECT_EQ(static_cast<bool>(type), static_cast<bool>(direct));
    if (type) {
      EXPECT_EQ(TypeName(type.Get()), "GPKaMapAlgebraExp");
    }
  }
  // Described by no name object (checked above) and asked of the host
  // factories first: refusing them changes nothing.
  SetCreationFailure(CLSID_GPCoreDataTypeFactory, true);
  SetCreationFailure(CLSID_GPDataElementTypeFactory, true);
  HRESULT status = E_UNEXPECTED;
  auto type = TypeFor("GPKaMapAlgebraExp", &status);
  EXPECT_EQ(status, directStatus);
}

TEST_F(DataTypeFactoryTest, UnknownNamesFail) {
  // GPKaCellSizes is a served name plus one letter, so matching must cover the whole name and not
  // a prefix.
  for (const char* name : {"NoSuchDataType", "GPKaNumberRemap", "GPKaStringRemap", "", "GPKaCellSizes"}) {
    SCOPED_TRACE(name);
    HRESULT status = S_OK;
    auto type = TypeFor(name, &status);
    EXPECT_EQ(status, E_FAIL);
    EXPECT_FALSE(type);
  }
  EXPECT_EQ(factory_->GetDataType(Bstr(u"GPKaCellSize").Get(), nullptr), E_POINTER);
}

TEST_F(DataTypeFactoryTest, FactoryClassIdIsAnIdentifierObject) {
  ComPtr<IUID> id;
  ASSERT_EQ(factory_->GetFactoryClassID(id.Put()), S_OK);
  ASSERT_TRUE(id);
  Variant value;
  ASSERT_EQ(id->get_Value(&value), S_OK);
  // Fatal, because bstrVal may be read only when the variant really holds a text.
  ASSERT_EQ(value.vt, VT_BSTR);
  GUID parsed{};
  ASSERT_TRUE(GuidFromString(ToUtf8(value.bstrVal), &parsed));
  // Compares parsed identifiers, so the letter case of the text plays no part.
  EXPECT_EQ(parsed, CLSID_GPKaDataTypeFactory);
  EXPECT_EQ(factory_->GetFactoryClassID(nullptr), E_POINTER);
}

TEST_F(DataTypeFactoryTest, HostObjectsThatCannotBeMadeFail) {
  SetCreationFailure(CLSID_UID, true);
  ComPtr<IUID> id;
  EXPECT_EQ(factory_->GetFactoryClassID(id.Put()), E_FAIL);
  EXPECT_FALSE(id);

  SetCreationFailure(CLSID_GPName, true);
  ComPtr<IGPName> n;
  EXPECT_EQ(factory_->GetDataTypeName(Bstr(u"GPKaCellSize").Get(), n.Put()), E_FAIL);
  EXPECT_FALSE(n);
  ComPtr<IEnumGPName> names;
  // One name object that cannot be made fails the whole request. The error shows here and not at a
  // later Next, so no shortened list is handed out.
  EXPECT_EQ(factory_->GetDataTypeNames(names.Put()), E_FAIL);
  EXPECT_FALSE(names);
  // The creation failure is still in force, so E_POINTER shows that the null output is noticed
  // before any name object is made.
  EXPECT_EQ(factory_->GetDataTypeNames(nullptr), E_POINTER);
}

TEST_F(DataTypeFactoryTest, AnswersOnlyTheFactoryInterface) {
  EXPECT_FALSE(QueryAs<IGPDataType>(factory_.Get()));
  EXPECT_FALSE(QueryAs<IGPValue>(factory_.Get()));
  // The class identifier interface is the one extra interface expected here; the type, value and
  // error-info interfaces are refused.
  EXPECT_TRUE(QueryAs<IClassID>(factory_.Get()));
  EXPECT_FALSE(QueryAs<ISupportErrorInfo>(factory_.Get()));
}

}  // namespace
}  // namespace ka::test
