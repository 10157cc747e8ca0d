// Host plain values and types, holders, arrays, identifiers, name objects,
// the composite data type and the core data type factory.
#include <set>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_composite.h"
#include "framework/host_parameter.h"
#include "host/message_catalog.h"

namespace ka::coretest {
namespace {

// The value after a stream round trip and after an XML round trip.
ComPtr<IGPValue> ThroughStream(IGPValue* v) {
  // Saving leaves the stream position behind the written record, so the Rewind must stand between
  // save and load. A failure is only recorded by EXPECT and the function still returns, so the
  // pointer can be null after a failed load.
  auto s = EmptyStream();
  EXPECT_EQ(gp::SaveObject(s.Get(), v), S_OK);
  Rewind(s.Get());
  ComPtr<IGPValue> back;
  EXPECT_EQ(gp::LoadObject(s.Get(), IGPValue::iid, back.PutVoid()), S_OK);
  return back;
}

// Takes the same trip through a document string. The reader makes the object itself from what the
// document says, so this also covers the type information in the XML. A failed read prints the
// whole document.
ComPtr<IGPValue> ThroughXml(IGPValue* v) {
  std::string xml;
  EXPECT_EQ(gp::WriteXmlString(v, &xml), S_OK);
  ComPtr<IGPValue> back;
  EXPECT_EQ(gp::ReadXmlObjectString(xml, IGPValue::iid, back.PutVoid()), S_OK) << xml;
  return back;
}

// One text given to a fresh value of the class. Two tests share the rows: TextForms uses every
// row, the round trip test only those with a non-null shown text.
struct TextCase {
  CLSID clsid;
  const char* text;
  const char* shown;  // GetAsText afterwards; null: the text is refused
};

// The shown text is the value's own form, not an echo: " -1e3 " comes back as "-1000", while a
// string keeps its blanks. The long rows sit on the range edge: -2147483648 is the smallest value
// that fits, and 2147483648 is one more than the largest. Empty text is accepted for a double and
// leaves it empty.
const TextCase kTextCases[] = {
    {CLSID_GPString, "  keeps blanks ", "  keeps blanks "},
    {CLSID_GPString, "", ""},
    {CLSID_GPDouble, "2.5", "2.5"},
    {CLSID_GPDouble, " -1e3 ", "-1000"},
    {CLSID_GPDouble, "0.1", "0.1"},
    {CLSID_GPDouble, "12abc", nullptr},
    {CLSID_GPDouble, "", ""},
    {CLSID_GPLong, "42", "42"},
    {CLSID_GPLong, "-2147483648", "-2147483648"},
    {CLSID_GPLong, "2147483648", nullptr},
    {CLSID_GPLong, "1.5", nullptr},
    {CLSID_GPBoolean, "TRUE", "true"},
    {CLSID_GPBoolean, "false", "false"},
    {CLSID_GPBoolean, "maybe", nullptr},
};

class PlainValues : public Checked {};

TEST_F(PlainValues, TextForms) {
  for (const auto& c : kTextCases) {
    auto v = New<IGPValue>(c.clsid);
    HRESULT hr = E_FAIL;
    // Two results come back. The HRESULT is S_OK even for a refused text, and the refusal itself
    // is the returned message code, where 0 means accepted.
    LONG code = SetText(v.Get(), c.text, &hr);
    EXPECT_EQ(hr, S_OK) << c.text;
    if (c.shown) {
      EXPECT_EQ(code, 0) << c.text;
      EXPECT_EQ(TextOf(v.Get()), c.shown);
      // Emptiness follows the input text alone: "" gives an empty value, even for a string, and "
      // -1e3 " does not.
      EXPECT_EQ(IsEmptyValue(v.Get()), std::string(c.text).empty()) << c.text;
    } else {
      EXPECT_EQ(code, host::kMsgInvalidValue) << c.text;
      // A refused text must leave nothing half parsed behind: after "12abc" the double is still
      // empty and does not hold 12.
      EXPECT_TRUE(IsEmptyValue(v.Get())) << c.text;
      EXPECT_EQ(TextOf(v.Get()), "");
    }
  }
}

TEST_F(PlainValues, StreamAndXmlRoundTrips) {
  for (const auto& c : kTextCases) {
    if (!c.shown) continue;
    auto v = PlainValue(c.clsid, c.text);
    // Both copies must match in equality, emptiness and text. Emptiness is compared on its own, so
    // a record that turned an empty double into 0 would be caught here.
    for (auto back : {ThroughStream(v.Get()), ThroughXml(v.Get())}) {
      ASSERT_TRUE(back) << c.text;
      EXPECT_TRUE(Equal(back.Get(), v.Get())) << c.text;
      EXPECT_EQ(IsEmptyValue(back.Get()), IsEmptyValue(v.Get())) << c.text;
      EXPECT_EQ(TextOf(back.Get()), c.shown);
    }
  }
}

TEST_F(PlainValues, DoublesKeepEveryBitOutsideTheirText) {
  auto v = New<IGPDouble>(CLSID_GPDouble);
  // The sum is not the double nearest to 0.3 but 0.30000000000000004, which needs 17 digits. At 15
  // digits it prints as "0.3", so a round trip that went through the text form would give a
  // different number.
  const double x = 0.1 + 0.2;
  v->put_Value(x);
  auto value = v.As<IGPValue>();
  EXPECT_EQ(TextOf(value.Get()), "0.3") << "the text form has 15 digits";
  for (auto back : {ThroughStream(value.Get()), ThroughXml(value.Get())}) {
    double got = 0;
    back.As<IGPDouble>()->get_Value(&got);
    // Exact comparison is intended: a tolerance would accept the rounded 0.3.
    EXPECT_EQ(got, x);
  }
}

TEST_F(PlainValues, AssignAndIsEqualStayWithinOneKind) {
  auto a = PlainValue(CLSID_GPLong, "5");
  auto b = PlainValue(CLSID_GPLong, "6");
  // Same text as the first value but another class, so equality has to look at the kind and not
  // only at the text.
  auto text = PlainValue(CLSID_GPString, "5");
  EXPECT_FALSE(Equal(a.Get(), b.Get()));
  EXPECT_FALSE(Equal(a.Get(), text.Get()));
  // A value of another kind is not converted, although "5" would parse as a long. The target has
  // to stay usable, as the next assignment shows.
  EXPECT_EQ(a.As<IClone>()->Assign(text.As<IClone>().Get()), E_INVALIDARG);
  ASSERT_EQ(a.As<IClone>()->Assign(b.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(Equal(a.Get(), b.Get()));
  auto empty = New<IGPValue>(CLSID_GPLong);
  // Emptiness is copied like any other state: the target held 6 and is empty afterwards, and so no
  // longer equals the value it was just assigned from.
  ASSERT_EQ(a.As<IClone>()->Assign(empty.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(a.Get()));
  EXPECT_FALSE(Equal(a.Get(), b.Get()));
}

// Pins the stored bytes, so a change to the layout shows up here even when save and load still
// agree with each other. The last four bytes are the number, lowest byte first: 258 = 2 + 1 * 256
// gives 2, 1, 0, 0. Save is called directly on the object, so the class and length that
// gp::SaveObject puts in front are absent.
TEST_F(PlainValues, StreamRecordLayout) {
  auto v = PlainValue(CLSID_GPLong, "258");
  auto s = EmptyStream();
  ASSERT_EQ(v.As<IPersistStream>()->Save(s.Get(), TRUE), S_OK);
  EXPECT_EQ(Bytes(s.Get()), (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 2, 1, 0, 0}));
  // Only the first byte differs from the record above, 2 instead of 1, and that alone makes the
  // load fail.
  EXPECT_EQ(v.As<IPersistStream>()->Load(StreamOf({2, 0, 1, 0, 0, 0, 2, 1, 0, 0}).Get()), E_FAIL);
}

class PlainTypes : public Checked {};

TEST_F(PlainTypes, NamesValuesAndValidation) {
  struct Case {
    CLSID type, value;
    const char* name;
  } cases[] = {{CLSID_GPStringType, CLSID_GPString, "GPString"},
               {CLSID_GPDoubleType, CLSID_GPDouble, "GPDouble"},
               {CLSID_GPLongType, CLSID_GPLong, "GPLong"},
               {CLSID_GPBooleanType, CLSID_GPBoolean, "GPBoolean"}};
  for (const auto& c : cases) {
    auto type = New<IGPDataType>(c.type);
    Bstr name;
    type->get_Name(name.Out());
    EXPECT_EQ(name.Utf8(), c.name);
    ComPtr<IGPValue> made;
    ASSERT_EQ(type->CreateValue(made.Put()), S_OK);
    CLSID clsid{};
    made.As<IPersist>()->GetClassID(&clsid);
    EXPECT_EQ(clsid, c.value);
    // Tries all sixteen pairs of type and value. Both loops walk the same array by reference, so
    // equal addresses mean the same row, and only those four pairs may pass.
    for (const auto& other : cases) {
      ComPtr<IGPMessage> m;
      // A mismatch is not an error of the call: it returns S_OK both times, and the verdict is
      // whether a message was put out. No message means accepted.
      ASSERT_EQ(type->ValidateValue(New<IGPValue>(other.value).Get(), nullptr, m.Put()), S_OK);
      EXPECT_EQ(!m, &other == &c) << c.name << " given " << other.name;
      ASSERT_EQ(type->ValidateDataType(New<IGPDataType>(other.type).Get(), m.Put()), S_OK);
      EXPECT_EQ(!m, &other == &c) << c.name << " given type " << other.name;
    }
  }
}

class Holders : public Checked {};

TEST_F(Holders, StandForWhatTheyHold) {
  auto variable = New<IGPVariable>(CLSID_GPVariable);
  auto asValue = variable.As<IGPValue>();
  EXPECT_TRUE(IsEmptyValue(asValue.Get()));
  EXPECT_EQ(SetText(asValue.Get(), "1"), -1) << "no value and no type: nothing to set";

  // With a declared type the variable can make its own value, so the same kind of call that was
  // just refused now succeeds although no value was ever put in.
  variable->putref_DataType(New<IGPDataType>(CLSID_GPDoubleType).Get());
  EXPECT_EQ(SetText(asValue.Get(), "3.5"), 0);
  ComPtr<IGPValue> held;
  ASSERT_EQ(variable->get_Value(held.Put()), S_OK);
  ASSERT_TRUE(held.As<IGPDouble>()) << "the value is made by the declared type";
  EXPECT_EQ(TextOf(asValue.Get()), "3.5");

  Bstr name(u"Input");
  variable->put_Name(name.Get());
  Bstr back;
  variable->get_Name(back.Out());
  EXPECT_EQ(back.Utf8(), "Input");

  auto parameter = New<IGPParameter>(CLSID_GPParameter);
  parameter.As<IGPParameterEdit>()->put_Name(name.Get());
  // The parameter now holds the variable, which holds the double. It was given no data type of its
  // own, so the type and text asked for below must come through both holders.
  parameter->putref_Value(asValue.Get());
  ComPtr<IGPDataType> type;
  ASSERT_EQ(parameter->get_DataType(type.Put()), S_OK) << "the type of what it holds";
  Bstr typeName;
  type->get_Name(typeName.Out());
  EXPECT_EQ(typeName.Utf8(), "GPDouble");
  EXPECT_EQ(TextOf(parameter.As<IGPValue>().Get()), "3.5");
}

// ---- arrays ---------------------------------------------------------------------------------

class Arrays : public Checked {};

TEST_F(Arrays, ObjectArrayEditing) {
  auto a = New<IArray>(CLSID_Array);
  auto x = PlainValue(CLSID_GPString, "x");
  auto y = PlainValue(CLSID_GPString, "y");
  ASSERT_EQ(a->Add(x.Get()), S_OK);
  ASSERT_EQ(a->Insert(0, y.Get()), S_OK);
  // An index equal to the count appends, and null is a legal element. The array is now y, x, null,
  // which makes 3 the count and index 4 the first one refused for an insert.
  ASSERT_EQ(a->Insert(2, nullptr), S_OK);
  EXPECT_EQ(a->Insert(4, x.Get()), E_INVALIDARG);
  LONG n = 0;
  a->get_Count(&n);
  ASSERT_EQ(n, 3);
  ComPtr<IUnknown> e;
  a->get_Element(0, e.Put());
  EXPECT_TRUE(SameObject(e.Get(), y.Get()));
  // The pointer still held y from the call before, so finding it null shows that a null element
  // overwrites the output.
  a->get_Element(2, e.Put());
  EXPECT_FALSE(e);
  // Reading is stricter than inserting: index 3 equals the count and is already out of range here.
  EXPECT_EQ(a->get_Element(3, e.Put()), E_INVALIDARG);
  ASSERT_EQ(a->Remove(0), S_OK);
  // Removal closes the gap, so x moves from index 1 to index 0.
  a->get_Element(0, e.Put());
  EXPECT_TRUE(SameObject(e.Get(), x.Get()));
  EXPECT_EQ(a->Remove(5), E_INVALIDARG);
  a->RemoveAll();
  a->get_Count(&n);
  EXPECT_EQ(n, 0);
}

// Builds the rows a number remap writes: an array of arrays of values.
ComPtr<IArray> Rows() {
  // Makes two rows of four values with mixed classes: two doubles, a long and a string. For r = 1
  // the texts given are "1", "1.500000", "10" and "ValueToValue"; the doubles parse them, so the
  // zeros padded by std::to_string do not matter.
  auto rows = New<IArray>(CLSID_Array);
  for (int r = 0; r < 2; ++r) {
    auto row = New<IArray>(CLSID_Array);
    row->Add(PlainValue(CLSID_GPDouble, std::to_string(r)).Get());
    row->Add(PlainValue(CLSID_GPDouble, std::to_string(r + 0.5)).Get());
    row->Add(PlainValue(CLSID_GPLong, std::to_string(10 * r)).Get());
    row->Add(PlainValue(CLSID_GPString, "ValueToValue").Get());
    rows->Add(row.Get());
  }
  return rows;
}

// Flattens the rows into one list, row by row, so the two rows above give eight texts. Comparing
// two lists checks order and content at once, but not where one row ends. Each element must itself
// be an array of values.
std::vector<std::string> Texts(IArray* rows) {
  std::vector<std::string> out;
  LONG n = 0;
  rows->get_Count(&n);
  for (LONG r = 0; r < n; ++r) {
    ComPtr<IUnknown> e;
    rows->get_Element(r, e.Put());
    auto row = e.As<IArray>();
    LONG m = 0;
    row->get_Count(&m);
    for (LONG i = 0; i < m; ++i) {
      ComPtr<IUnknown> v;
      row->get_Element(i, v.Put());
      out.push_back(TextOf(v.As<IGPValue>().Get()));
    }
  }
  return out;
}

TEST_F(Arrays, ArraysOfArraysRoundTripAndNameTheirContent) {
  auto rows = Rows();
  std::string xml;
  ASSERT_EQ(gp::WriteXmlString(rows.Get(), &xml), S_OK);
  // The outer array is named after the content of its rows. The two searches cannot satisfy each
  // other: after "typens:ArrayOf" one goes on with "Array" and the other with "GPValue", so the
  // second proves that the rows are named too.
  EXPECT_NE(xml.find("typens:ArrayOfArrayOfGPValue"), std::string::npos) << xml;
  EXPECT_NE(xml.find("typens:ArrayOfGPValue"), std::string::npos) << xml;
  ComPtr<IArray> fromXml;
  ASSERT_EQ(gp::ReadXmlObjectString(xml, IArray::iid, fromXml.PutVoid()), S_OK);
  EXPECT_EQ(Texts(fromXml.Get()), Texts(rows.Get()));

  auto s = EmptyStream();
  ASSERT_EQ(gp::SaveObject(s.Get(), rows.Get()), S_OK);
  Rewind(s.Get());
  ComPtr<IArray> fromStream;
  ASSERT_EQ(gp::LoadObject(s.Get(), IArray::iid, fromStream.PutVoid()), S_OK);
  EXPECT_EQ(Texts(fromStream.Get()), Texts(rows.Get()));
}

TEST_F(Arrays, StringArrayRoundTripsAndReadsByTypeName) {
  auto a = New<IStringArray>(CLSID_StrArray);
  // The empty text in the middle must keep its place. If a round trip dropped it, the count would
  // be 2 and "two words" would move away from index 2.
  for (const char16_t* t : {u"RECTANGLE", u"", u"two words"}) {
    Bstr b(t);
    a->Add(b.Get());
  }
  auto d = [] {
    ComPtr<IXMLSerializeData> data;
    EXPECT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
    return data;
  }();
  Bstr name(u"NbdTypeArray");
  ASSERT_EQ(d->AddObject(name.Get(), a.Get()), S_OK);
  std::string xml;
  ASSERT_EQ(gp::XmlDataToString(d.Get(), &xml), S_OK);
  EXPECT_NE(xml.find("typens:ArrayOfString"), std::string::npos) << xml;

  // Read as a hand-written document would give it: no class identifier.
  std::string bare = xml;
  auto at = bare.find(" clsid=\"");
  ASSERT_NE(at, std::string::npos);
  // Cuts the attribute with its leading blank and both quotes. The searched text is 8 characters
  // long, so at + 8 is the first character of the identifier and the next quote found is the
  // closing one. With at = 10 and that quote at 56, 47 characters go.
  bare.erase(at, bare.find('"', at + 8) + 1 - at);
  for (const std::string& doc : {xml, bare}) {
    ComPtr<IXMLSerializeData> back;
    ASSERT_EQ(gp::XmlDataFromString(doc, back.Put()), S_OK);
    Bstr ns(gp::kXmlNamespace), type(u"ArrayOfString");
    ComPtr<IUnknown> o;
    // The type name passed in is a fallback for an element without a class identifier. Both
    // documents must give the same array.
    ASSERT_EQ(back->GetObject(0, ns.Get(), type.Get(), o.Put()), S_OK) << doc;
    auto strings = o.As<IStringArray>();
    ASSERT_TRUE(strings);
    LONG n = 0;
    strings->get_Count(&n);
    ASSERT_EQ(n, 3);
    Bstr third;
    strings->get_Element(2, third.Out());
    EXPECT_EQ(third.Utf8(), "two words");
  }

  auto s = EmptyStream();
  ASSERT_EQ(gp::SaveObject(s.Get(), a.Get()), S_OK);
  Rewind(s.Get());
  ComPtr<IStringArray> back;
  ASSERT_EQ(gp::LoadObject(s.Get(), IStringArray::iid, back.PutVoid()), S_OK);
  LONG n = 0;
  back->get_Count(&n);
  EXPECT_EQ(n, 3);
  std::uint64_t size = 0;
  a.As<IPersistStream>()->GetSizeMax(&size);
  // gp::SaveObject writes 20 bytes ahead of the record: 16 for the class identifier and 4 for the
  // length. GetSizeMax must match what Save really writes.
  EXPECT_EQ(size, Bytes(s.Get()).size() - 20) << "the record alone, without class and length";
}

TEST_F(Arrays, ValueArrayIsAValue) {
  auto array = New<IGPValueArray>(CLSID_GPValueArray);
  auto value = array.As<IGPValue>();
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  // This element does two jobs: it makes the array non-empty, and its class decides what later
  // text is parsed as.
  array->Add(PlainValue(CLSID_GPDouble, "1").Get());
  EXPECT_FALSE(IsEmptyValue(value.Get()));
  // The text replaces the content and is split at the semicolons, giving three elements. The piece
  // "2" would also parse as a long, which is why its class is checked below.
  EXPECT_EQ(SetText(value.Get(), "1.5;2;-3"), 0);
  EXPECT_EQ(TextOf(value.Get()), "1.5;2;-3");
  ComPtr<IGPValue> second;
  array->get_Element(1, second.Put());
  EXPECT_TRUE(second.As<IGPDouble>()) << "pieces take the type of the first value held";
  EXPECT_EQ(SetText(value.Get(), "1;x"), host::kMsgInvalidValue);

  // Sets a known content again, since the refused text before it is not checked for what it left
  // in the array.
  EXPECT_EQ(SetText(value.Get(), "4;5"), 0);
  for (auto back : {ThroughStream(value.Get()), ThroughXml(value.Get())}) {
    ASSERT_TRUE(back);
    EXPECT_TRUE(Equal(back.Get(), value.Get()));
  }

  ComPtr<IClone> copy;
  ASSERT_EQ(value.As<IClone>()->Clone(copy.Put()), S_OK);
  ComPtr<IGPValue> first;
  array->get_Element(0, first.Put());
  // Changes an element of the original after the copy was made. A clone that shared its elements
  // would now read "99;5".
  SetText(first.Get(), "99");
  EXPECT_EQ(TextOf(copy.As<IGPValue>().Get()), "4;5") << "the copy holds copies";
}

// ---- identifiers and names --------------------------------------------------------------------

class Names : public Checked {};

TEST_F(Names, UidHoldsAnIdentifierText) {
  auto uid = New<IUID>(CLSID_UID);
  Variant text = Variant::Text(u"{b02b139b-46b9-49cd-b5c7-016e07b13872}");
  ASSERT_EQ(uid->put_Value(&text), S_OK);
  Variant back;
  ASSERT_EQ(uid->get_Value(&back), S_OK);
  ASSERT_EQ(back.vt, VT_BSTR);
  EXPECT_EQ(ToUtf8(back.bstrVal), GuidToString(CLSID_GPCoreDataTypeFactory));

  Variant bad = Variant::Text(u"{not-an-identifier}");
  // Two different failures: a text that is no identifier is a bad argument, while a variant that
  // holds no text at all is a type mismatch.
  EXPECT_EQ(uid->put_Value(&bad), E_INVALIDARG);
  Variant number = Variant::Long(3);
  EXPECT_EQ(uid->put_Value(&number), DISP_E_TYPEMISMATCH);

  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(uid->Generate(), S_OK);
    Variant g;
    uid->get_Value(&g);
    std::string s = ToUtf8(g.bstrVal);
    // In the form "{xxxxxxxx-xxxx-4xxx-..." the brace is character 0, the dashes are 9 and 14, and
    // the version digit is character 15.
    EXPECT_EQ(s[15], '4') << s << " is a random (version 4) identifier";
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(Names, NameObjectOpensThroughItsFactory) {
  auto name = New<IGPName>(CLSID_GPName);
  Bstr n(u"GPLong");
  name->put_Name(n.Get());
  ComPtr<IUnknown> opened;
  // The name object holds only a name and a factory. Open asks the factory for the type of that
  // name, so before putref_Factory there is nobody to ask and the call fails.
  EXPECT_EQ(name.As<IName>()->Open(opened.Put()), E_FAIL) << "no factory yet";
  name->putref_Factory(New<IGPDataTypeFactory>(CLSID_GPCoreDataTypeFactory).Get());
  ASSERT_EQ(name.As<IName>()->Open(opened.Put()), S_OK);
  EXPECT_TRUE(opened.As<IGPLongType>());
  Bstr nameString;
  name.As<IName>()->get_NameString(nameString.Out());
  EXPECT_EQ(nameString.Utf8(), "GPLong");
  EXPECT_TRUE(name.As<IGPDataTypeName>());
}

TEST_F(Names, CoreFactoryServesThePlainTypes) {
  auto factory = New<IGPDataTypeFactory>(CLSID_GPCoreDataTypeFactory);
  // The names are written in different cases on purpose of the check: lookup must ignore case, so
  // "gpdouble" finds the double type.
  struct Case {
    const char16_t* name;
    IID marker;
  } cases[] = {{u"GPString", IGPStringType::iid},
               {u"gpdouble", IGPDoubleType::iid},
               {u"GPLONG", IGPLongType::iid},
               {u"GPBoolean", IGPBooleanType::iid}};
  for (const auto& c : cases) {
    Bstr n(c.name);
    ComPtr<IGPDataType> type;
    ASSERT_EQ(factory->GetDataType(n.Get(), type.Put()), S_OK);
    // The interface to ask for is only known at run time, so the typed ComPtr::As does not fit. A
    // successful QueryInterface hands over a reference, which has to be released by hand.
    void* p = nullptr;
    EXPECT_EQ(type->QueryInterface(c.marker, &p), S_OK);
    if (p) static_cast<IUnknown*>(p)->Release();
    ComPtr<IGPName> nameObject;
    ASSERT_EQ(factory->GetDataTypeName(n.Get(), nameObject.Put()), S_OK);
    Bstr display;
    nameObject->get_DisplayName(display.Out());
    EXPECT_FALSE(display.Empty());
  }
  // A name the core factory does not serve fails with E_FAIL and leaves the output null, for the
  // type and for the name object alike.
  Bstr unknown(u"GPKaCellSize");
  ComPtr<IGPDataType> type;
  EXPECT_EQ(factory->GetDataType(unknown.Get(), type.Put()), E_FAIL);
  EXPECT_FALSE(type);
  ComPtr<IGPName> nameObject;
  EXPECT_EQ(factory->GetDataTypeName(unknown.Get(), nameObject.Put()), E_FAIL);

  ComPtr<IEnumGPName> names;
  ASSERT_EQ(factory->GetDataTypeNames(names.Put()), S_OK);
  std::vector<std::string> listed;
  // The second pass works only because Reset moves the enumerator back to the start. Without it,
  // Next would report the end at once and the list would be empty.
  for (int pass = 0; pass < 2; ++pass) {
    listed.clear();
    ComPtr<IGPName> item;
    while (names->Next(item.Put()) == S_OK) {
      Bstr n;
      item->get_Name(n.Out());
      listed.push_back(n.Utf8());
    }
    // The call that reports the end also clears the output, so the last name is not left behind in
    // it.
    EXPECT_FALSE(item);
    EXPECT_EQ(listed, (std::vector<std::string>{"GPString", "GPDouble", "GPLong", "GPBoolean"}));
    names->Reset();
  }

  ComPtr<IUID> id;
  ASSERT_EQ(factory->GetFactoryClassID(id.Put()), S_OK);
  Variant text;
  id->get_Value(&text);
  EXPECT_EQ(ToUtf8(text.bstrVal), GuidToString(CLSID_GPCoreDataTypeFactory));
}

// ---- composite data type -----------------------------------------------------------------------

class Composite : public Checked {
 protected:
  ComPtr<IGPCompositeDataType> composite_;
  void SetUp() override {
    Checked::SetUp();
    composite_ = New<IGPCompositeDataType>(CLSID_GPCompositeDataType);
    // The order matters to the tests: the double comes first and so makes the values, the null
    // stands at index 1, and the string behind it shows that a null member does not stop the
    // search.
    composite_->AddDataType(New<IGPDataType>(CLSID_GPDoubleType).Get());
    composite_->AddDataType(nullptr);  // a member that could not be made
    composite_->AddDataType(New<IGPDataType>(CLSID_GPStringType).Get());
  }
  void TearDown() override {
    // The fixture object is destroyed only after TearDown, so without this line the composite
    // would still be alive while the base class tears down.
    composite_ = nullptr;
    Checked::TearDown();
  }
  // Returns a borrowed pointer. The temporary ComPtr releases its reference on return, so the
  // result is good only while composite_ holds the object.
  IGPDataType* Type() { return composite_.As<IGPDataType>().Get(); }
};

TEST_F(Composite, AcceptsWhatAnyMemberAccepts) {
  auto type = composite_.As<IGPDataType>();
  struct Case {
    CLSID value, valueType;
    bool accepted;
  } cases[] = {{CLSID_GPDouble, CLSID_GPDoubleType, true},
               {CLSID_GPString, CLSID_GPStringType, true},
               {CLSID_GPLong, CLSID_GPLongType, false},
               {CLSID_GPBoolean, CLSID_GPBooleanType, false}};
  for (const auto& c : cases) {
    ComPtr<IGPMessage> m;
    ASSERT_EQ(type->ValidateValue(New<IGPValue>(c.value).Get(), nullptr, m.Put()), S_OK);
    EXPECT_EQ(!m, c.accepted) << GuidToString(c.value);
    ASSERT_EQ(type->ValidateDataType(New<IGPDataType>(c.valueType).Get(), m.Put()), S_OK);
    EXPECT_EQ(!m, c.accepted) << GuidToString(c.valueType);
  }
  LONG n = 0;
  composite_->get_Count(&n);
  // The null member counts and keeps its index: 1 gives S_OK with no type, while 3 is past the end
  // and gives an error.
  EXPECT_EQ(n, 3);
  ComPtr<IGPDataType> gap;
  ASSERT_EQ(composite_->get_DataType(1, gap.Put()), S_OK);
  EXPECT_FALSE(gap);
  EXPECT_EQ(composite_->get_DataType(3, gap.Put()), E_INVALIDARG);
}

TEST_F(Composite, ClonesAndCompareMemberByMember) {
  ComPtr<IClone> copy;
  ASSERT_EQ(composite_.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), composite_.Get()));
  // Changes only the clone. The original must not gain the member, and one extra member is enough
  // to make the two unequal.
  copy.As<IGPCompositeDataType>()->AddDataType(New<IGPDataType>(CLSID_GPLongType).Get());
  EXPECT_FALSE(Equal(copy.Get(), composite_.Get()));
  ComPtr<IGPValue> made;
  ASSERT_EQ(Type()->CreateValue(made.Put()), S_OK);
  EXPECT_TRUE(made.As<IGPDouble>()) << "the first member makes values";
}

TEST_F(Composite, AMemberThatIsTheCompositeItselfEndsTheCheck) {
  // No member accepts a boolean, so the check passes the double, the null and the string and then
  // reaches the composite itself. It must end there with a message instead of calling itself
  // without end.
  composite_->AddDataType(Type());
  ComPtr<IGPMessage> m;
  EXPECT_EQ(Type()->ValidateDataType(New<IGPDataType>(CLSID_GPBooleanType).Get(), m.Put()), S_OK);
  EXPECT_TRUE(m);
  // Break the cycle the test made.
  composite_.As<IClone>()->Assign(New<IClone>(CLSID_GPCompositeDataType).Get());
}

}  // namespace
}  // namespace ka::coretest
