// What every type and value of the library shares, checked on the cell
// size and the evaluation scale through the loaded library: the type
// fields, exactly the listed interfaces, identity, and validation with the
// unpacked value handed to the domain.
#include "framework/host_clsids.h"
#include "host/message_catalog.h"
#include "interfaces/ka_simple.h"
#include "interfaces/ka_tables.h"
#include "interfaces/kalmeno_ids.h"
#include "interfaces/object_interfaces.h"
#include "platform/object.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace {

// Creates the cell size and evaluation scale values and their two type classes by class ID and
// checks them through their COM interfaces, mostly by looping over tables of expected answers. The
// first tests cover what a type reports and creates, which interfaces each class answers, and
// object identity. The later ones pass candidate types and values to a type, where a refusal shows
// as a message and not as a failed status. RecordingDomain is the test's own object given to
// ValidateValue, so that the tests can see which value reached a domain and what came back from
// it.
class SkeletonTest : public LeakChecked<ModuleTest> {};

// What one type must report. `value` is the class its CreateValue must make, and `valueIid` the
// interface that sets that class apart from the other value classes.
struct TypeCase {
  const CLSID* type;
  const char* name;
  const char* display;
  const CLSID* control;
  const CLSID* value;
  const IID* valueIid;
};

const TypeCase kTypes[] = {
    {&CLSID_GPKaCellSizeType, "GPKaCellSize", "Cell Size", &CLSID_GPKaCellSizeCtrl, &CLSID_GPKaCellSize,
     &IGPKaCellSize::iid},
    {&CLSID_GPEvaluationScaleType, "GPEvaluationScale", "Evaluation Scale", &CLSID_MdStringCtrl,
     &CLSID_GPEvaluationScale, &IGPEvaluationScale::iid},
};

TEST_F(SkeletonTest, TypesCarryTheirFields) {
  for (const TypeCase& c : kTypes) {
    // Names the case in every failure below, since all cases share the same lines.
    SCOPED_TRACE(c.name);
    auto type = New<IGPDataType>(*c.type);
    ASSERT_TRUE(type);
    Bstr name, display;
    ASSERT_EQ(type->get_Name(name.Out()), S_OK);
    EXPECT_EQ(name.Utf8(), c.name);
    ASSERT_EQ(type->get_DisplayName(display.Out()), S_OK);
    EXPECT_EQ(display.Utf8(), c.display);
    CLSID control{};
    ASSERT_EQ(type->get_ControlCLSID(&control), S_OK);
    EXPECT_EQ(control, *c.control);

    // The full name is recreated through the library's factory and says the
    // category of every spatial type.
    ComPtr<IGPName> full;
    ASSERT_EQ(type->get_FullName(full.Put()), S_OK);
    Bstr category;
    full->get_Category(category.Out());
    EXPECT_EQ(category.Utf8(), "SpatialDataTypes");
    ComPtr<IGPDataTypeFactory> factory;
    ASSERT_EQ(full->get_Factory(factory.Put()), S_OK);
    ASSERT_TRUE(factory);
    CLSID factoryClass{};
    ASSERT_EQ(QueryAs<IClassID>(factory.Get())->get_ClassID(&factoryClass), S_OK);
    EXPECT_EQ(factoryClass, CLSID_GPKaDataTypeFactory);
    // The test's own references to the factory and the name go first, so that nothing here still
    // holds the factory when the module is asked to let go of it.
    factory.Reset();
    full.Reset();
    Module().CanUnloadNow();  // drop the factory's singleton again

    ComPtr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(value.Put()), S_OK);
    ASSERT_TRUE(value);
    CLSID valueClass{};
    // This is the class ID a host stores in a stream to recreate the value, so it has to be the
    // value's class and not the type's.
    ASSERT_EQ(value.As<IPersistStream>()->GetClassID(&valueClass), S_OK);
    EXPECT_EQ(valueClass, *c.value);
    ComPtr<IUnknown> own;
    EXPECT_EQ(value->QueryInterface(*c.valueIid, own.PutVoid()), S_OK);
    // The value names its type.
    ComPtr<IGPDataType> back;
    ASSERT_EQ(value->get_DataType(back.Put()), S_OK);
    Bstr backName;
    back->get_Name(backName.Out());
    EXPECT_EQ(backName.Utf8(), c.name);
  }
}

// An interface in `answered` must give S_OK and a pointer; one in `refused` must give
// E_NOINTERFACE and leave the pointer null.
struct InterfaceCase {
  const CLSID* clsid;
  const char* what;
  std::vector<const IID*> answered;
  std::vector<const IID*> refused;
};

TEST_F(SkeletonTest, ClassesAnswerExactlyTheirInterfaces) {
  // Each refused list holds near misses: an interface of the other family (scale against cell
  // size) and one of the other kind (type against value). An interface in neither list goes
  // unchecked, so a class that gains one needs an entry here.
  const InterfaceCase cases[] = {
      {&CLSID_GPKaCellSize,
       "cell size",
       {&IGPKaCellSize::iid, &IGPValue::iid, &IXMLSerialize::iid, &IClone::iid, &IPersistStream::iid, &IPersist::iid,
        &IUnknown::iid, &IClassID::iid},
       {&IGPDescribe::iid, &ISupportErrorInfo::iid, &IGPEvaluationScale::iid, &IGPKaCellSizeType::iid,
        &IGPDataType::iid, &IPersistStreamInit::iid}},
      {&CLSID_GPEvaluationScale,
       "evaluation scale",
       {&IGPEvaluationScale::iid, &IGPEvaluationScalePS::iid, &IGPValue::iid, &IXMLSerialize::iid, &IClone::iid,
        &IPersistStream::iid, &IPersist::iid, &IUnknown::iid, &IClassID::iid},
       {&IGPDescribe::iid, &ISupportErrorInfo::iid, &IGPKaCellSize::iid, &IGPEvaluationScaleType::iid}},
      {&CLSID_GPKaCellSizeType,
       "cell size type",
       {&IGPDataType::iid, &IClone::iid, &IGPKaCellSizeType::iid, &IUnknown::iid, &IClassID::iid},
       {&IGPValue::iid, &IGPKaCellSize::iid, &IPersistStream::iid, &IGPEvaluationScaleType::iid,
        &ISupportErrorInfo::iid}},
      {&CLSID_GPEvaluationScaleType,
       "evaluation scale type",
       {&IGPDataType::iid, &IClone::iid, &IGPEvaluationScaleType::iid, &IUnknown::iid, &IClassID::iid},
       {&IGPValue::iid, &IGPEvaluationScale::iid, &IGPKaCellSizeType::iid, &ISupportErrorInfo::iid}},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto object = New<IUnknown>(*c.clsid);
    ASSERT_TRUE(object);
    for (const IID* iid : c.answered) {
      ComPtr<IUnknown> p;
      EXPECT_EQ(object->QueryInterface(*iid, p.PutVoid()), S_OK) << GuidToString(*iid);
      EXPECT_TRUE(p);
    }
    for (const IID* iid : c.refused) {
      ComPtr<IUnknown> p;
      EXPECT_EQ(object->QueryInterface(*iid, p.PutVoid()), E_NOINTERFACE) << GuidToString(*iid);
      // COM asks for a null out pointer when a query is refused, so the status alone is not
      // enough.
      EXPECT_FALSE(p);
    }
    CLSID clsid{};
    // The object must name the same class it was created by.
    ASSERT_EQ(QueryAs<IClassID>(object.Get())->get_ClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, *c.clsid);
  }
}

TEST_F(SkeletonTest, IsSameObjectComparesIdentity) {
  for (const CLSID* clsid :
       {&CLSID_GPKaCellSize, &CLSID_GPEvaluationScale, &CLSID_GPKaCellSizeType, &CLSID_GPEvaluationScaleType}) {
    SCOPED_TRACE(GuidToString(*clsid));
    auto a = New<IClone>(*clsid);
    auto b = New<IClone>(*clsid);
    ASSERT_TRUE(a && b);
    // The same object reached through another of its interfaces.
    ComPtr<IClone> again = QueryAs<IUnknown>(a.Get()).As<IClone>();
    VARIANT_BOOL same = VARIANT_FALSE;
    ASSERT_EQ(a->IsSameObject(again.Get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_TRUE);
    // `same` still holds VARIANT_TRUE from the call before, so this also shows that the answer is
    // written when the objects differ. Two objects of one class, both freshly made, are still not
    // the same object.
    ASSERT_EQ(a->IsSameObject(b.Get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_FALSE);
    // Neither argument may be null: a null object is an error, not a plain "not the same".
    EXPECT_EQ(a->IsSameObject(nullptr, &same), E_POINTER);
    EXPECT_EQ(a->IsSameObject(b.Get(), nullptr), E_POINTER);
  }
}

// One question to ValidateDataType: may `candidate` be used where `type` is expected?
struct DataTypeCase {
  const CLSID* type;
  const CLSID* candidate;
  bool accepted;
};

TEST_F(SkeletonTest, ValidateDataTypeAcceptsTheListedTypes) {
  // Acceptance is not symmetric or general: a cell size type takes raster dataset and feature
  // class types but not a table, while the scale type takes its own type and refuses the datasets'
  // and the cell size's.
  const DataTypeCase cases[] = {
      {&CLSID_GPKaCellSizeType, &CLSID_GPKaCellSizeType, true},
      {&CLSID_GPKaCellSizeType, &CLSID_DERasterDatasetType, true},  // a dataset stands in for a cell size
      {&CLSID_GPKaCellSizeType, &CLSID_DEFeatureClassType, true},
      {&CLSID_GPKaCellSizeType, &CLSID_DETableType, false},
      {&CLSID_GPKaCellSizeType, &CLSID_GPDoubleType, false},
      {&CLSID_GPKaCellSizeType, &CLSID_GPEvaluationScaleType, false},
      {&CLSID_GPEvaluationScaleType, &CLSID_GPEvaluationScaleType, true},
      {&CLSID_GPEvaluationScaleType, &CLSID_GPKaCellSizeType, false},
      {&CLSID_GPEvaluationScaleType, &CLSID_DERasterDatasetType, false},
      {&CLSID_GPEvaluationScaleType, &CLSID_GPStringType, false},
  };
  for (const DataTypeCase& c : cases) {
    SCOPED_TRACE(GuidToString(*c.type) + " <- " + GuidToString(*c.candidate));
    auto type = New<IGPDataType>(*c.type);
    ComPtr<IGPDataType> candidate;
    ASSERT_EQ(CreateAndRun(*c.candidate, &candidate), S_OK);
    ComPtr<IGPMessage> message;
    // The status is S_OK either way. Acceptance leaves the message null, and a refusal fills it,
    // so a caller that looks at the status alone misses the refusal.
    EXPECT_EQ(type->ValidateDataType(candidate.Get(), message.Put()), S_OK);
    EXPECT_EQ(static_cast<bool>(message), !c.accepted);
    if (message) {
      LONG code = 0;
      message->get_ErrorCode(&code);
      EXPECT_EQ(code, host::kMsgDataTypeRejected);
    }
  }
  auto type = New<IGPDataType>(CLSID_GPKaCellSizeType);
  ComPtr<IGPMessage> message;
  // A null argument, unlike a refused type, does fail the call.
  EXPECT_EQ(type->ValidateDataType(nullptr, message.Put()), E_POINTER);
  EXPECT_EQ(type->ValidateDataType(type.Get(), nullptr), E_POINTER);
}

// A domain that records what it was asked about and answers a status and
// a message of its own, so that the test can see both handed through.
class RecordingDomain : public IGPDomain {
 public:
  using Interfaces = InterfaceList<IGPDomain>;
  // Being neither S_OK (0) nor S_FALSE (1), it can be told apart from a status the type gives by
  // itself, yet FAILED does not take it for an error.
  static constexpr HRESULT kAnswer = 2;  // a success code no library path makes

  // Keeps the value it was given for a later identity check and hands out `answer`. A test must
  // fill `answer` before an accepted value gets here.
  HRESULT CheckMembership(IGPValue* value, IGPMessage** message) override {
    ++calls;
    seen = value;
    return answer.CopyTo(message) == S_OK ? kAnswer : E_POINTER;
  }

  // Stays 0 when a refused value is stopped before the domain is asked.
  int calls = 0;
  ComPtr<IGPValue> seen;
  ComPtr<IGPMessage> answer;
};

// One value offered to a type, either directly or wrapped in a variable when `held` is set.
struct ValueCase {
  const char* what;
  const CLSID* type;
  const CLSID* value;  // made and set from `text`
  const char* text;
  bool held;  // handed over inside a host variable
  bool accepted;
};

TEST_F(SkeletonTest, ValidateValueUnpacksAndHandsTheHeldValueToTheDomain) {
  // The class of the value decides, not its text: "25" is accepted as a cell size but refused as a
  // string. Wrapping does not change the outcome either: the scale "1 5 1" is refused for a cell
  // size both bare and inside a variable.
  const ValueCase cases[] = {
      {"cell size", &CLSID_GPKaCellSizeType, &CLSID_GPKaCellSize, "25", false, true},
      {"cell size in a variable", &CLSID_GPKaCellSizeType, &CLSID_GPKaCellSize, "MINOF", true, true},
      {"scale for a cell size", &CLSID_GPKaCellSizeType, &CLSID_GPEvaluationScale, "1 5 1", false, false},
      {"scale in a variable for a cell size", &CLSID_GPKaCellSizeType, &CLSID_GPEvaluationScale, "1 5 1", true, false},
      {"text for a cell size", &CLSID_GPKaCellSizeType, &CLSID_GPString, "25", false, false},
      {"scale", &CLSID_GPEvaluationScaleType, &CLSID_GPEvaluationScale, "1 5 1", false, true},
      {"scale in a variable", &CLSID_GPEvaluationScaleType, &CLSID_GPEvaluationScale, "0 4 2", true, true},
      {"cell size for a scale", &CLSID_GPEvaluationScaleType, &CLSID_GPKaCellSize, "25", true, false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto type = New<IGPDataType>(*c.type);
    ComPtr<IGPValue> value;
    ASSERT_EQ(CreateAndRun(*c.value, &value), S_OK);
    SetText(value.Get(), c.text);
    // `given` is what the type receives; `value` stays the inner object, so that the two can be
    // told apart when the domain is checked.
    ComPtr<IGPValue> given = value;
    if (c.held) {
      ComPtr<IGPVariable> variable;
      ASSERT_EQ(CreateAndRun(CLSID_GPVariable, &variable), S_OK);
      ASSERT_EQ(variable->putref_Value(value.Get()), S_OK);
      given = variable.As<IGPValue>();
      ASSERT_TRUE(given);
    }

    // Without a domain: nothing to say when accepted.
    ComPtr<IGPMessage> message;
    // As with data types, a refused value still gives S_OK and is told by the message alone.
    EXPECT_EQ(type->ValidateValue(given.Get(), nullptr, message.Put()), S_OK);
    EXPECT_EQ(static_cast<bool>(message), !c.accepted);
    if (message) {
      LONG code = 0;
      message->get_ErrorCode(&code);
      EXPECT_EQ(code, host::kMsgValueRejected);
    }

    // With one: an accepted value goes to it unpacked, and its answer is
    // the answer.
    auto domain = MakeObject<RecordingDomain>();
    ASSERT_EQ(CreateAndRun(CLSID_GPMessage, &domain->answer), S_OK);
    HRESULT hr = type->ValidateValue(given.Get(), domain.Get(), message.Put());
    if (c.accepted) {
      EXPECT_EQ(hr, RecordingDomain::kAnswer);
      EXPECT_EQ(domain->calls, 1);
      // For a held value this compares with the inner object, so a domain that was handed the
      // variable itself would fail here.
      EXPECT_TRUE(SameObject(domain->seen.Get(), value.Get()));
      EXPECT_TRUE(SameObject(message.Get(), domain->answer.Get()));
    } else {
      // A refusal never reaches the domain: the status is S_OK instead of kAnswer, and the message
      // comes from the type.
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(domain->calls, 0);
      EXPECT_TRUE(message);
    }
    domain->seen.Reset();
    domain->answer.Reset();
  }
}

TEST_F(SkeletonTest, ACellSizeTypeTakesADatasetValue) {
  // A raster dataset value is accepted in place of a cell size and handed
  // to the domain as it is.
  ComPtr<IGPValue> raster;
  // The dataset is given no text, so it is accepted for its class alone.
  ASSERT_EQ(CreateAndRun(CLSID_DERasterDataset, &raster), S_OK);
  auto type = New<IGPDataType>(CLSID_GPKaCellSizeType);
  auto domain = MakeObject<RecordingDomain>();
  ASSERT_EQ(CreateAndRun(CLSID_GPMessage, &domain->answer), S_OK);
  ComPtr<IGPMessage> message;
  EXPECT_EQ(type->ValidateValue(raster.Get(), domain.Get(), message.Put()), RecordingDomain::kAnswer);
  EXPECT_TRUE(SameObject(domain->seen.Get(), raster.Get()));
  domain->seen.Reset();
  domain->answer.Reset();
  message.Reset();

  auto scaleType = New<IGPDataType>(CLSID_GPEvaluationScaleType);
  // The same dataset is refused by the scale type, so the exception belongs to cell sizes.
  EXPECT_EQ(scaleType->ValidateValue(raster.Get(), nullptr, message.Put()), S_OK);
  EXPECT_TRUE(message);
  // The value and the message pointer are required. The domain is optional, as the call above
  // passes null for it and succeeds.
  EXPECT_EQ(type->ValidateValue(nullptr, nullptr, message.Put()), E_POINTER);
  EXPECT_EQ(type->ValidateValue(raster.Get(), nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace ka::test
