// The host bases of values, data types and domains, through small classes
// defined here the way the library defines its own.
#include <string>
#include <vector>

#include "core_test_util.h"
#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "host/host_class.h"
#include "host/message_catalog.h"
#include "platform/object.h"

namespace ka::coretest {
namespace {

// Three small host classes, a text value, its data type and a domain that limits text length, are
// registered by class identifier and then exercised through the interfaces their bases serve. The
// value and the type find each other by identifier: get_DataType makes the type, and CreateValue
// makes the value. Validation starts at the type, which checks the kind of value, unpacks holders
// and then hands the held value to the domain. Tests that force a creation failure switch it off
// again before checking results, so a failed check does not leave it on for later tests.
struct ITestValue : IUnknown {
  KA_IID("B3E0A0D1-7C55-4F0B-9A51-3E2F6D8C1A01");
};
// Has no methods of its own. A type counts as compatible by exposing this interface, so two types
// with different class identifiers can accept each other.
struct ITestValueType : IUnknown {
  KA_IID("B3E0A0D1-7C55-4F0B-9A51-3E2F6D8C1A02");
};
// Gives the tests control of the limit and a view of the last value that reached CheckMembership.
struct ITestDomain : IUnknown {
  KA_IID("B3E0A0D1-7C55-4F0B-9A51-3E2F6D8C1A03");
  virtual HRESULT put_Limit(LONG limit) = 0;
  virtual HRESULT get_Seen(IGPValue** value) = 0;
};

constexpr CLSID kTestValueClsid = MakeGuid("B3E0A0D1-7C55-4F0B-9A51-3E2F6D8C1A11");
constexpr CLSID kTestTypeClsid = MakeGuid("B3E0A0D1-7C55-4F0B-9A51-3E2F6D8C1A12");
constexpr CLSID kTestDomainClsid = MakeGuid("B3E0A0D1-7C55-4F0B-9A51-3E2F6D8C1A13");
constexpr CLSID kUpperTypeClsid = MakeGuid("B3E0A0D1-7C55-4F0B-9A51-3E2F6D8C1A14");

// A value that keeps a text and otherwise relies on the base: its stream
// record and XML form are exactly the base's.
class TestValue : public GPValue, public ITestValue {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPDescribe, IClone, IPersistStream, Alias<IPersist, IPersistStream>,
                                   IXMLSerialize, ITestValue>;
  // The second identifier names the data type that get_DataType creates, so that class must be
  // registered as well.
  TestValue() { SetClassIds(kTestValueClsid, kTestTypeClsid); }
  virtual ~TestValue() = default;

  HRESULT Empty() override {
    text_.clear();
    return GPValue::Empty();
  }
  HRESULT GetAsText(BSTR* text) override {
    *text = SysAllocStringLen(text_.data(), static_cast<std::uint32_t>(text_.size()));
    return S_OK;
  }
  // Text is accepted without any check, and no message object is made. SetModified is what makes
  // the value report dirty and no longer empty, even when the new text has no characters.
  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (message) *message = nullptr;
    text_ = View(text);
    SetModified();
    return S_OK;
  }
  // Both checks come before any change, so a refused Assign leaves the current text as it was. The
  // text is read through IGPValue, and the base then copies its own part of the state.
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    if (!QueryAs<ITestValue>(other)) return E_INVALIDARG;
    Bstr t;
    QueryAs<IGPValue>(other)->GetAsText(t.Out());
    text_ = t.View();
    return GPValue::Assign(other);
  }
  // Adds the type name and namespace, then lets the base write its IsEmpty element. The text is
  // not written, so an XML round trip carries only the empty flag.
  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    Bstr type(u"TestValue"), ns(gp::kXmlNamespace);
    data->put_TypeName(type.Get());
    data->put_TypeNamespaceURI(ns.Get());
    return GPValue::Serialize(data);
  }

 private:
  std::u16string text_;
};

// Each instance is a separate class with its own name and identifier, while the value class and
// both interface identifiers are shared. The arguments are an array and an address, so they must
// refer to objects with static storage.
template <const char16_t* Name, const CLSID* Clsid>
class TestTypeOf : public GPDataType, public ITestValueType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, ITestValueType>;
  // The base works from these fields alone: valueClsid is what CreateValue makes, typeIid is what
  // ValidateDataType looks for in a candidate, and valueIid is what ValidateValue looks for in a
  // value.
  TestTypeOf() {
    Fields f;
    f.name = Name;
    f.displayName = u"Test value";
    f.category = u"Tests";
    f.typeClsid = *Clsid;
    f.factoryClsid = CLSID_GPCoreDataTypeFactory;
    f.valueClsid = kTestValueClsid;
    f.typeIid = ITestValueType::iid;
    f.valueIid = ITestValue::iid;
    SetFields(std::move(f));
  }
  virtual ~TestTypeOf() = default;
};
// The two names differ only in case, which lets the comparison test show that type names match
// without regard to it.
constexpr char16_t kTestName[] = u"TestValue";
constexpr char16_t kUpperName[] = u"TESTVALUE";
using TestType = TestTypeOf<kTestName, &kTestTypeClsid>;
using UpperType = TestTypeOf<kUpperName, &kUpperTypeClsid>;

// A domain that admits texts no longer than its limit and remembers what it
// was asked about.
class TestDomain : public GPDomain, public ITestDomain {
 public:
  using Interfaces =
      InterfaceList<IGPDomain, IXMLSerialize, IClone, IPersistStream, Alias<IPersist, IPersistStream>, ITestDomain>;
  TestDomain() { SetClassId(kTestDomainClsid); }
  virtual ~TestDomain() = default;

  // Raises the inherited dirty flag even when the limit is unchanged; IsDirty then answers S_OK
  // until a Load or a clearing Save.
  HRESULT put_Limit(LONG limit) override {
    limit_ = limit;
    dirty_ = true;
    return S_OK;
  }
  HRESULT get_Seen(IGPValue** value) override { return seen_.CopyTo(value); }

  // The value is remembered before the verdict, so refused values show up in get_Seen too. A
  // message is built in both cases: with the default limit of 3, "ab" has length 2 and gets code
  // 0, while "abcdef" has length 6 and gets 893.
  HRESULT CheckMembership(IGPValue* value, IGPMessage** message) override {
    seen_ = value;
    auto builder = New<IGPMessageBuilder>(CLSID_GPMessageBuilder);
    Bstr t;
    value->GetAsText(t.Out());
    bool ok = static_cast<LONG>(t.Length()) <= limit_;
    return builder->Message(ok ? S_OK : E_FAIL, ok ? 0 : 893, message);
  }
  HRESULT Serialize(IXMLSerializeData*) override { return S_OK; }
  HRESULT Deserialize(IXMLSerializeData*) override { return S_OK; }
  // The cast from the interface relies on TestDomain being the class that implements ITestDomain.
  // Only the limit is copied; the remembered value stays with its own domain.
  HRESULT Assign(IClone* other) override {
    auto d = QueryAs<ITestDomain>(other);
    if (!d) return E_INVALIDARG;
    limit_ = static_cast<TestDomain*>(d.Get())->limit_;
    return S_OK;
  }
  // Equality rests on the limit alone, and an object of another class is answered as unequal with
  // S_OK, not as an error.
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    auto d = QueryAs<ITestDomain>(other);
    *equal = d && static_cast<TestDomain*>(d.Get())->limit_ == limit_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Load(IStream* s) override {
    dirty_ = false;
    return gp::ReadI32(s, &limit_);
  }
  // The whole record is the limit as one 32-bit integer, the same four bytes Load reads. Without
  // the clear request the dirty flag stays, as for a save that only makes a copy.
  HRESULT Save(IStream* s, BOOL clear) override {
    if (clear) dirty_ = false;
    return gp::WriteI32(s, limit_);
  }

 private:
  LONG limit_ = 3;
  // Holds a reference, so the last checked value lives until the next check or the end of the
  // domain.
  ComPtr<IGPValue> seen_;
};

}  // namespace
}  // namespace ka::coretest

// The tests create these classes, and the classes create one another, by identifier alone, so each
// needs an entry here.
KA_HOST_CLASS(ka::coretest::kTestValueClsid, ka::coretest::TestValue)
KA_HOST_CLASS(ka::coretest::kTestTypeClsid, ka::coretest::TestType)
KA_HOST_CLASS(ka::coretest::kUpperTypeClsid, ka::coretest::UpperType)
KA_HOST_CLASS(ka::coretest::kTestDomainClsid, ka::coretest::TestDomain)

namespace ka::coretest {
namespace {

class ValueBase : public Checked {
 protected:
  // An empty text skips SetText altogether, which leaves the value in its initial empty state.
  // Setting "" would instead mark it as set and dirty.
  ComPtr<IGPValue> Value(const std::string& text = {}) {
    auto v = New<IGPValue>(kTestValueClsid);
    if (!text.empty()) SetText(v.Get(), text);
    return v;
  }
};

// ---- stream base record ------------------------------------------------------------------

TEST_F(ValueBase, BaseRecordHoldsVersionAndEmptyFlag) {
  // The first two bytes are the version, 1 in little-endian order. The last two are the empty flag
  // as a VARIANT_BOOL: FF FF is VARIANT_TRUE (-1) and 00 00 is VARIANT_FALSE.
  struct Case {
    std::string text;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"", {1, 0, 0xFF, 0xFF}}, {"set", {1, 0, 0, 0}}};
  for (const auto& c : cases) {
    auto v = Value(c.text);
    auto s = EmptyStream();
    ASSERT_EQ(v.As<IPersistStream>()->Save(s.Get(), TRUE), S_OK);
    EXPECT_EQ(Bytes(s.Get()), c.bytes) << c.text;

    std::uint64_t size = 0;
    EXPECT_EQ(v.As<IPersistStream>()->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size, c.bytes.size());

    // Starts in the opposite state from the record, so the flag check passes only if Load really
    // changes it.
    auto fresh = Value(c.text.empty() ? "other" : "");
    auto persist = fresh.As<IPersistStream>();
    ASSERT_EQ(persist->Load(StreamOf(c.bytes).Get()), S_OK);
    EXPECT_EQ(IsEmptyValue(fresh.Get()), c.text.empty());
    EXPECT_EQ(persist->IsDirty(), S_FALSE) << "Load clears the dirty flag";
  }
}

TEST_F(ValueBase, SaveClearsDirtyOnlyWhenAsked) {
  auto v = Value("x");
  auto persist = v.As<IPersistStream>();
  EXPECT_EQ(persist->IsDirty(), S_OK);
  ASSERT_EQ(persist->Save(EmptyStream().Get(), FALSE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  ASSERT_EQ(persist->Save(EmptyStream().Get(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST_F(ValueBase, BaseRecordRefusesShortAndNewerRecords) {
  const std::vector<std::uint8_t> good = {1, 0, 0, 0};
  // The interface pointer keeps the value alive after the temporary returned by Value() is gone.
  auto persist = Value().As<IPersistStream>();
  // Tries each prefix of 0 to 3 bytes, which covers an empty stream, half a version, a version
  // without a flag, and half a flag.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_EQ(persist->Load(StreamOf(cut).Get()), E_FAIL) << n << " bytes";
  }
  EXPECT_EQ(persist->Load(StreamOf({2, 0, 0, 0}).Get()), E_FAIL);
  EXPECT_EQ(persist->Load(StreamOf({0, 0, 0, 0}).Get()), S_OK) << "version 0 has the same layout";
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
}

// ---- XML base element --------------------------------------------------------------------------

TEST_F(ValueBase, XmlBaseElementIsEmptyFlag) {
  for (bool empty : {true, false}) {
    auto v = Value(empty ? "" : "x");
    std::string xml;
    ASSERT_EQ(gp::WriteXmlString(v.Get(), &xml), S_OK);
    // The search starts at the closing bracket of the opening tag, so attributes on that tag do
    // not matter.
    EXPECT_NE(xml.find(empty ? ">true</IsEmpty>" : ">false</IsEmpty>"), std::string::npos) << xml;
    auto back = Value(empty ? "y" : "");
    ASSERT_EQ(gp::ReadXmlString(xml, back.Get()), S_OK);
    EXPECT_EQ(IsEmptyValue(back.Get()), empty);
  }
}

TEST_F(ValueBase, XmlBaseElementAbsentMeansSetAndUnreadableFails) {
  // Starts empty, so reading an element without IsEmpty must actively turn the value into a set
  // one; leaving the flag alone would fail the next check.
  auto v = Value();
  EXPECT_EQ(gp::ReadXmlString("<Value/>", v.Get()), S_OK);
  EXPECT_FALSE(IsEmptyValue(v.Get()));
  EXPECT_EQ(gp::ReadXmlString("<Value><IsEmpty>perhaps</IsEmpty></Value>", v.Get()), E_FAIL);
  EXPECT_EQ(v.As<IXMLSerialize>()->Serialize(nullptr), E_POINTER);
}

// ---- copying and comparing ------------------------------------------------------------------------

TEST_F(ValueBase, CloneMakesAnEqualSeparateObject) {
  auto v = Value("abc");
  ComPtr<IClone> copy;
  ASSERT_EQ(v.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(v.Get(), copy.Get()));
  // Starts as true so that the check below fails if IsSameObject never writes its answer.
  VARIANT_BOOL same = VARIANT_TRUE;
  EXPECT_EQ(v.As<IClone>()->IsSameObject(copy.Get(), &same), S_OK);
  EXPECT_FALSE(same);
  EXPECT_EQ(copy.As<IPersistStream>()->IsDirty(), S_OK) << "Assign marks the copy dirty";
}

TEST_F(ValueBase, AssignChecksItsArgument) {
  auto v = Value("abc");
  // A data type also implements IClone but not ITestValue, so it passes the null check and is
  // stopped by the class check.
  auto type = New<IClone>(kTestTypeClsid);
  EXPECT_EQ(v.As<IClone>()->Assign(nullptr), E_POINTER);
  EXPECT_EQ(v.As<IClone>()->Assign(type.Get()), E_INVALIDARG);
  EXPECT_EQ(TextOf(v.Get()), "abc");
}

TEST_F(ValueBase, IsEqualNeedsSameClassAndText) {
  auto v = Value("abc");
  auto clone = v.As<IClone>();
  // The last case holds the same text in another value class, which shows that matching text is
  // not enough.
  struct Case {
    ComPtr<IGPValue> other;
    bool equal;
  } cases[] = {
      {Value("abc"), true},
      {Value("abd"), false},
      {PlainValue(CLSID_GPString, "abc"), false},
  };
  for (auto& c : cases) {
    VARIANT_BOOL eq = VARIANT_FALSE;
    ASSERT_EQ(clone->IsEqual(c.other.As<IClone>().Get(), &eq), S_OK);
    EXPECT_EQ(eq != VARIANT_FALSE, c.equal) << TextOf(c.other.Get());
  }
}

TEST_F(ValueBase, IsSameObjectThroughTwoInterfaces) {
  auto v = Value();
  VARIANT_BOOL same = VARIANT_FALSE;
  // Going through IPersistStream and back checks identity by object, which must hold whichever
  // interface the pointer came from.
  ASSERT_EQ(v.As<IClone>()->IsSameObject(v.As<IPersistStream>().As<IClone>().Get(), &same), S_OK);
  EXPECT_TRUE(same);
  EXPECT_EQ(v.As<IClone>()->IsSameObject(nullptr, &same), E_POINTER);
}

TEST_F(ValueBase, DescribeAnswersTextEmptyFlagAndTypeName) {
  auto v = Value("hello");
  auto d = v.As<IGPDescribe>();
  // The variant type selects which check runs below, so the text given for IsEmpty is not used.
  struct Case {
    const char16_t* name;
    VARTYPE vt;
    std::string text;
  } cases[] = {{u"Text", VT_BSTR, "hello"}, {u"DataType", VT_BSTR, "TestValue"}, {u"IsEmpty", VT_BOOL, ""}};
  for (const auto& c : cases) {
    Variant out;
    Bstr name(c.name);
    ASSERT_EQ(d->Describe(name.Get(), &out), S_OK);
    ASSERT_EQ(out.vt, c.vt);
    if (c.vt == VT_BSTR) {
      EXPECT_EQ(ToUtf8(out.bstrVal), c.text);
    }
    if (c.vt == VT_BOOL) {
      EXPECT_EQ(out.boolVal, VARIANT_FALSE);
    }
  }
  Variant out;
  Bstr unknown(u"Colour");
  EXPECT_EQ(d->Describe(unknown.Get(), &out), E_INVALIDARG);
}

TEST_F(ValueBase, DataTypeIsMadeFromItsClassIdentifier) {
  ComPtr<IGPDataType> type;
  ASSERT_EQ(Value()->get_DataType(type.Put()), S_OK);
  EXPECT_TRUE(type.As<ITestValueType>());
  // The type pointer still holds the object from the first call, so finding it null afterwards
  // shows that a failed call does not leave the old result behind.
  SetCreationFailure(kTestTypeClsid, true);
  HRESULT hr = Value()->get_DataType(type.Put());
  SetCreationFailure(kTestTypeClsid, false);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(type);
}

// ---- data type base ------------------------------------------------------------------------------

class TypeBase : public Checked {
 protected:
  ComPtr<IGPDataType> type_ = New<IGPDataType>(kTestTypeClsid);

  // Code 0 stands for both no message and a message without an error. A call that fails outright
  // also yields 0 when it leaves no message, so such cases must look at the status instead.
  LONG ValidateValue(IGPValue* value, IGPDomain* domain = nullptr, HRESULT* status = nullptr) {
    ComPtr<IGPMessage> m;
    HRESULT hr = type_->ValidateValue(value, domain, m.Put());
    if (status) *status = hr;
    LONG code = 0;
    if (m) m->get_ErrorCode(&code);
    return code;
  }
};

TEST_F(TypeBase, FieldsAndDefaults) {
  Bstr name, display, help, metadata;
  // The context and control identifier start with values other than the expected defaults, so a
  // getter that wrote nothing would be noticed.
  LONG context = -1;
  CLSID control = CLSID_GPString;
  ASSERT_EQ(type_->get_Name(name.Out()), S_OK);
  ASSERT_EQ(type_->get_DisplayName(display.Out()), S_OK);
  ASSERT_EQ(type_->get_HelpFile(help.Out()), S_OK);
  ASSERT_EQ(type_->get_MetadataFile(metadata.Out()), S_OK);
  ASSERT_EQ(type_->get_HelpContext(&context), S_OK);
  ASSERT_EQ(type_->get_ControlCLSID(&control), S_OK);
  EXPECT_EQ(name.Utf8(), "TestValue");
  EXPECT_EQ(display.Utf8(), "Test value");
  EXPECT_TRUE(help.Empty());
  EXPECT_TRUE(metadata.Empty());
  EXPECT_EQ(context, 0);
  EXPECT_TRUE(control.IsNull());
  EXPECT_EQ(type_->get_Name(nullptr), E_POINTER);
}

TEST_F(TypeBase, FullNameCarriesTextsAndAFactoryWhenOneCanBeMade) {
  // A factory that cannot be made does not fail get_FullName: the texts are still filled in, and
  // get_Factory answers S_OK with a null pointer.
  for (bool factoryMade : {true, false}) {
    SetCreationFailure(CLSID_GPCoreDataTypeFactory, !factoryMade);
    ComPtr<IGPName> full;
    HRESULT hr = type_->get_FullName(full.Put());
    SetCreationFailure(CLSID_GPCoreDataTypeFactory, false);
    ASSERT_EQ(hr, S_OK);
    Bstr name, display, category;
    full->get_Name(name.Out());
    full->get_DisplayName(display.Out());
    full->get_Category(category.Out());
    EXPECT_EQ(name.Utf8(), "TestValue");
    EXPECT_EQ(display.Utf8(), "Test value");
    EXPECT_EQ(category.Utf8(), "Tests");
    ComPtr<IGPDataTypeFactory> factory;
    ASSERT_EQ(full->get_Factory(factory.Put()), S_OK);
    EXPECT_EQ(static_cast<bool>(factory), factoryMade);
    EXPECT_TRUE(full.As<IGPDataTypeName>());
  }
}

TEST_F(TypeBase, CreateValueMakesTheValueClass) {
  ComPtr<IGPValue> v;
  ASSERT_EQ(type_->CreateValue(v.Put()), S_OK);
  EXPECT_TRUE(v.As<ITestValue>());
  SetCreationFailure(kTestValueClsid, true);
  HRESULT hr = type_->CreateValue(v.Put());
  SetCreationFailure(kTestValueClsid, false);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(v);
}

TEST_F(TypeBase, ValidateDataTypeByTypeInterface) {
  // The second candidate is a different class that exposes the same type interface, so it is
  // accepted; the string type lacks that interface.
  struct Case {
    CLSID candidate;
    bool accepted;
  } cases[] = {{kTestTypeClsid, true}, {kUpperTypeClsid, true}, {CLSID_GPStringType, false}};
  for (const auto& c : cases) {
    auto candidate = New<IGPDataType>(c.candidate);
    ComPtr<IGPMessage> m;
    // A rejection is not a failed call: the result stays S_OK, and the presence of a message is
    // what tells refusal from acceptance.
    ASSERT_EQ(type_->ValidateDataType(candidate.Get(), m.Put()), S_OK);
    EXPECT_EQ(!m, c.accepted) << GuidToString(c.candidate);
    if (m) {
      LONG code = 0, kind = 0;
      m->get_ErrorCode(&code);
      m->get_Type(&kind);
      EXPECT_EQ(code, host::kMsgDataTypeRejected);
      EXPECT_EQ(kind, GPMessageTypeError);
    }
  }
  ComPtr<IGPMessage> m;
  EXPECT_EQ(type_->ValidateDataType(nullptr, m.Put()), E_POINTER);
  EXPECT_EQ(type_->ValidateDataType(type_.Get(), nullptr), E_POINTER);
}

TEST_F(TypeBase, ValidateValueByValueInterfaceThenDomain) {
  auto domain = New<IGPDomain>(kTestDomainClsid);
  EXPECT_EQ(ValidateValue(New<IGPValue>(kTestValueClsid).Get()), 0);
  EXPECT_EQ(ValidateValue(PlainValue(CLSID_GPString, "x").Get()), host::kMsgValueRejected);
  EXPECT_EQ(ValidateValue(PlainValue(CLSID_GPString, "x").Get(), domain.Get()), host::kMsgValueRejected)
      << "a value of the wrong kind never reaches the domain";
  // Nothing was remembered, which proves CheckMembership was not called for the string value.
  ComPtr<IGPValue> seen;
  domain.As<ITestDomain>()->get_Seen(seen.Put());
  EXPECT_FALSE(seen);

  auto shortText = New<IGPValue>(kTestValueClsid);
  SetText(shortText.Get(), "ab");
  auto longText = New<IGPValue>(kTestValueClsid);
  SetText(longText.Get(), "abcdef");
  EXPECT_EQ(ValidateValue(shortText.Get(), domain.Get()), 0);
  EXPECT_EQ(ValidateValue(longText.Get(), domain.Get()), 893);

  HRESULT hr = S_OK;
  ValidateValue(nullptr, nullptr, &hr);
  EXPECT_EQ(hr, E_POINTER);
}

TEST_F(TypeBase, ValidateValueUnpacksHoldersAndHandsTheHeldValueToTheDomain) {
  auto held = New<IGPValue>(kTestValueClsid);
  SetText(held.Get(), "ab");
  // Builds two layers, a parameter holding a variable holding the value, so unpacking has to go on
  // past the first holder.
  auto variable = New<IGPVariable>(CLSID_GPVariable);
  variable->putref_Value(held.Get());
  auto parameter = New<IGPParameter>(CLSID_GPParameter);
  parameter->putref_Value(variable.As<IGPValue>().Get());

  auto domain = New<IGPDomain>(kTestDomainClsid);
  EXPECT_EQ(ValidateValue(parameter.As<IGPValue>().Get(), domain.Get()), 0);
  ComPtr<IGPValue> seen;
  domain.As<ITestDomain>()->get_Seen(seen.Put());
  EXPECT_TRUE(SameObject(seen.Get(), held.Get()));
}

TEST(UnpackValue, StopsOnAHolderThatHoldsItself) {
  auto variable = New<IGPVariable>(CLSID_GPVariable);
  // The variable now refers to itself, so unpacking would never reach a plain value. The reference
  // must be cleared before the test ends, or the variable would keep itself alive.
  variable->putref_Value(variable.As<IGPValue>().Get());
  ComPtr<IGPValue> out;
  EXPECT_EQ(gp::UnpackValue(variable.As<IGPValue>().Get(), out.Put()), E_FAIL);
  EXPECT_FALSE(out);
  variable->putref_Value(nullptr);  // breaks the cycle
  // An empty holder stands for itself.
  ASSERT_EQ(gp::UnpackValue(variable.As<IGPValue>().Get(), out.Put()), S_OK);
  EXPECT_TRUE(SameObject(out.Get(), variable.Get()));
}

TEST_F(TypeBase, TypesCloneAndCompareByName) {
  ComPtr<IClone> copy;
  ASSERT_EQ(type_.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(copy.As<ITestValueType>());
  EXPECT_FALSE(SameObject(copy.Get(), type_.Get()));
  EXPECT_TRUE(Equal(type_.Get(), copy.Get()));
  EXPECT_TRUE(Equal(type_.Get(), New<IGPDataType>(kUpperTypeClsid).Get())) << "names compare without case";
  EXPECT_FALSE(Equal(type_.Get(), New<IGPDataType>(CLSID_GPStringType).Get()));
  // A value implements IClone but is not a data type, so the type must refuse to copy from it.
  EXPECT_EQ(type_.As<IClone>()->Assign(New<IClone>(kTestValueClsid).Get()), E_INVALIDARG);
}

// ---- domain base ----------------------------------------------------------------------------------

class DomainBase : public Checked {};

TEST_F(DomainBase, ClonesPersistsAndReportsDirty) {
  auto domain = New<ITestDomain>(kTestDomainClsid);
  auto persist = domain.As<IPersistStream>();
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // A limit other than the default 3 makes the later equality check meaningful: a clone that
  // missed Assign would still have 3 and compare unequal.
  domain->put_Limit(7);
  EXPECT_EQ(persist->IsDirty(), S_OK);

  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kTestDomainClsid);
  std::uint64_t size = 0;
  ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
  // Matches the single 32-bit limit that Save writes.
  EXPECT_EQ(size, 4u);

  ComPtr<IClone> copy;
  ASSERT_EQ(domain.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(domain.Get(), copy.Get()));
  VARIANT_BOOL same = VARIANT_TRUE;
  domain.As<IClone>()->IsSameObject(copy.Get(), &same);
  EXPECT_FALSE(same);
}

}  // namespace
}  // namespace ka::coretest
