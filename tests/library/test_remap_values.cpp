// The remap values as objects: the interfaces they answer, their tool-side
// operations, forwarding to the held remap, copies and comparisons, and
// their XML form.
#include <initializer_list>
#include <string>
#include <utility>

#include "framework/gp_xml.h"
#include "interfaces/ka_simple.h"
#include "test_remap_support.h"

namespace ka::test {
namespace {

// Runs the remap value and type classes through tables of cases, with objects made by class
// identifier and judged from outside. Most tests fill a value from its text form, act on it
// through an interface and read the result back as text, kind, held remap or status. The XML tests
// save a value, edit the saved string with the small helpers between them and load it into another
// value. Those edits match the writer's exact layout, line breaks and indentation included, so a
// change of layout has to be followed in the search strings here.
class RemapValuesTest : public RemapTest {};

// An interface counts as answered only when the call returns S_OK and also fills the pointer. A
// success code with a null pointer is taken as a no.
bool Answers(IUnknown* object, const IID& iid) {
  ComPtr<IUnknown> p;
  return object->QueryInterface(iid, p.PutVoid()) == S_OK && p;
}

// The rows that expect false carry as much weight as the others: a number remap that also answered
// the string interface, or the reverse, would be taken for the wrong class by callers that tell
// them apart by query.
TEST_F(RemapValuesTest, EachClassAnswersItsInterfacesAndNoOthers) {
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    bool answered;
  } cases[] = {
      {&CLSID_GPKaRemap, &IGPKaRemap::iid, true},
      {&CLSID_GPKaRemap, &IGPKaRemapPS::iid, true},
      {&CLSID_GPKaRemap, &IDocumentVersionSupport::iid, true},
      {&CLSID_GPKaRemap, &IPersist::iid, true},
      {&CLSID_GPKaRemap, &IGPDescribe::iid, false},
      {&CLSID_GPKaRemap, &IGPKaNumberRemap::iid, false},
      {&CLSID_GPKaNumberRemap, &IGPKaNumberRemap::iid, true},
      {&CLSID_GPKaNumberRemap, &IGPKaStringRemap::iid, false},
      {&CLSID_GPKaNumberRemap, &IGPDescribe::iid, false},
      {&CLSID_GPKaNumberRemap, &IXMLSerialize::iid, true},
      {&CLSID_GPKaStringRemap, &IGPKaStringRemap::iid, true},
      {&CLSID_GPKaStringRemap, &IGPKaNumberRemap::iid, false},
      {&CLSID_GPKaStringRemap, &IDocumentVersionSupportGEN::iid, false},
      {&CLSID_GPKaRemapType, &IGPKaRemapType::iid, true},
      {&CLSID_GPKaRemapType, &IGPKaNumberRemapType::iid, false},
      {&CLSID_GPKaNumberRemapType, &IGPKaNumberRemapType::iid, true},
      {&CLSID_GPKaStringRemapType, &IGPKaStringRemapType::iid, true},
      {&CLSID_GPKaStringRemapType, &IClone::iid, true},
  };
  for (const Case& c : cases) {
    auto object = New<IUnknown>(*c.clsid);
    // The class is printed first and the interface second, which is the only way to tell which row
    // failed.
    EXPECT_EQ(Answers(object.Get(), *c.iid), c.answered) << GuidToString(*c.clsid) << " " << GuidToString(*c.iid);
  }
}

// The three types differ in name and in the class they create, but share the display name "Remap"
// and the control class.
TEST_F(RemapValuesTest, TypesNameTheirValuesAndShareOneControl) {
  struct Case {
    const CLSID* type;
    const char* name;
    const CLSID* value;
  } cases[] = {{&CLSID_GPKaRemapType, "GPKaRemap", &CLSID_GPKaRemap},
               {&CLSID_GPKaNumberRemapType, "GPKaNumberRemap", &CLSID_GPKaNumberRemap},
               {&CLSID_GPKaStringRemapType, "GPKaStringRemap", &CLSID_GPKaStringRemap}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto type = New<IGPDataType>(*c.type);
    Bstr name, display;
    ASSERT_EQ(type->get_Name(name.Out()), S_OK);
    EXPECT_EQ(name.Utf8(), c.name);
    ASSERT_EQ(type->get_DisplayName(display.Out()), S_OK);
    EXPECT_EQ(display.Utf8(), "Remap");
    CLSID control{};
    ASSERT_EQ(type->get_ControlCLSID(&control), S_OK);
    EXPECT_EQ(GuidToString(control), GuidToString(CLSID_GPKaRemapCtrl));
    ComPtr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(value.Put()), S_OK);
    CLSID made{};
    // CreateValue hands back an IGPValue, so the class is asked for through IPersist. The
    // identifier starts zeroed, so a GetClassID that fails shows up as a mismatch in the next
    // line.
    value.As<IPersist>()->GetClassID(&made);
    EXPECT_EQ(GuidToString(made), GuidToString(*c.value));
  }
  // The remap type's base rule takes every remap value (they share
  // IGPKaRemap's sibling interfaces) but no other value.
  auto type = New<IGPDataType>(CLSID_GPKaRemapType);
  // The narrower type for contrast. Acceptance runs one way: the remap type takes a number remap
  // value, but the number remap type refuses a plain remap value as well as a string one.
  auto numbers = New<IGPDataType>(CLSID_GPKaNumberRemapType);
  struct Check {
    const CLSID* value;
    IGPDataType* type;
    bool accepted;
  } checks[] = {{&CLSID_GPKaRemap, type.Get(), true},           {&CLSID_GPKaNumberRemap, type.Get(), true},
                {&CLSID_GPKaCellSize, type.Get(), false},       {&CLSID_GPKaNumberRemap, numbers.Get(), true},
                {&CLSID_GPKaStringRemap, numbers.Get(), false}, {&CLSID_GPKaRemap, numbers.Get(), false}};
  for (const Check& c : checks) {
    auto value = New<IGPValue>(*c.value);
    ComPtr<IGPMessage> message;
    ASSERT_EQ(c.type->ValidateValue(value.Get(), nullptr, message.Put()), S_OK);
    // A refusal is not a failed call. ValidateValue returns S_OK either way, and the verdict is
    // whether it left a message: null means accepted.
    EXPECT_EQ(message == nullptr, c.accepted) << GuidToString(*c.value);
  }
}

TEST_F(RemapValuesTest, ToolSideOperationsByClass) {
  struct Case {
    const CLSID* clsid;
    LONG kind, code;
    // The status expected from all four rounding calls below, the three reads and the write.
    HRESULT rounding;
  } cases[] = {{&CLSID_GPKaRemap, GPKaRemapKindNumber, 0, S_OK},
               {&CLSID_GPKaNumberRemap, GPKaRemapKindNumber, 9, E_NOTIMPL},
               {&CLSID_GPKaStringRemap, GPKaRemapKindString, 0, E_NOTIMPL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidToString(*c.clsid));
    auto ps = New<IGPKaRemapPS>(*c.clsid);
    // The starting values differ from every expected result, so an output that was never written
    // is noticed. For the same reason the flag starts as VARIANT_TRUE, where VARIANT_FALSE is
    // expected.
    LONG kind = -1, code = -1, option = -1, digits = -1;
    VARIANT_BOOL use = VARIANT_TRUE;
    EXPECT_EQ(ps->get_RemapKind(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(ps->get_RemapCode(&code), S_OK);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ps->get_RoundingUse(&use), c.rounding);
    EXPECT_EQ(ps->get_RoundingOption(&option), c.rounding);
    EXPECT_EQ(ps->get_RoundingValue(&digits), c.rounding);
    // The write comes after the three reads, so the 6 digits checked below are the value's initial
    // setting and not the 2 stored here.
    EXPECT_EQ(ps->put_RoundingValue(2), c.rounding);
    // The outputs are judged only where the calls succeed; after E_NOTIMPL their content is left
    // open.
    if (c.rounding == S_OK) {
      EXPECT_EQ(use, VARIANT_FALSE);
      EXPECT_EQ(option, 0);
      EXPECT_EQ(digits, 6);
      EXPECT_EQ(ps->get_RoundingUse(nullptr), E_POINTER);
    }
    auto support = ps.As<IDocumentVersionSupport>();
    // Versions 0 to 5 are all reported as supported, whatever the class.
    for (LONG v = 0; v <= 5; ++v) {
      VARIANT_BOOL supported = VARIANT_FALSE;
      EXPECT_EQ(support->IsSupportedAt(v, &supported), S_OK);
      EXPECT_EQ(supported, VARIANT_TRUE);
    }
    ComPtr<IUnknown> converted;
    EXPECT_EQ(support->ConvertForVersion(0, converted.Put()), S_OK);
    // Conversion succeeds without producing an object, so a caller must check the pointer and not
    // only the status.
    EXPECT_FALSE(converted);
  }
}

TEST_F(RemapValuesTest, ForwardingFollowsEachClassRule) {
  // Without a remap a remap value answers S_OK and does nothing.
  auto remap = New<IGPKaRemap>(CLSID_GPKaRemap);
  // Starting at -1 proves that the zeros below were written by the calls, even though no remap is
  // held.
  LONG count = -1, largest = -1;
  EXPECT_EQ(remap->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(remap->get_MaxNewValue(&largest), S_OK);
  EXPECT_EQ(largest, 0);
  EXPECT_EQ(remap->MapNoData(3), S_OK);
  EXPECT_EQ(remap->put_Remap(nullptr), S_OK);
  EXPECT_TRUE(IsEmptyValue(remap.Get()));
  // With one, the remap's failures are not passed on...
  SetText(remap.Get(), "1 10;2 20");
  Bstr in, out;
  // Two records are held, so index 5 is out of range, yet the answer is S_OK. The status alone
  // therefore does not tell whether the texts were filled.
  EXPECT_EQ(remap->QueryRecordText(5, in.Out(), out.Out()), S_OK);
  // Indexes count from zero: 1 is the second record, which gives "2/20".
  EXPECT_EQ(remap->QueryRecordText(1, in.Out(), out.Out()), S_OK);
  EXPECT_EQ(in.Utf8() + "/" + out.Utf8(), "2/20");
  // ...while a number remap value passes them on, and E_FAIL without one.
  auto numbers = New<IGPKaRemap>(CLSID_GPKaNumberRemap);
  // The value is new and was given no text, yet the answer is E_INVALIDARG and not the E_FAIL of a
  // value without a remap. That is why the next step has to take the remap away with a null
  // put_Remap.
  EXPECT_EQ(numbers->QueryRecordText(5, in.Out(), out.Out()), E_INVALIDARG);
  ASSERT_EQ(numbers->put_Remap(nullptr), S_OK);
  EXPECT_EQ(numbers->get_Count(&count), E_FAIL);
  EXPECT_EQ(numbers.As<IGPKaNumberRemap>()->MapValue(1, 2), E_FAIL);
  // put_Remap of a string remap into a number remap value holds no number remap.
  auto strings = Value(CLSID_GPKaStringRemap, "oak 1");
  ASSERT_EQ(numbers->put_Remap(HeldRemap(strings.Get()).Get()), S_OK);
  // Counting works for any held remap, so the one record "oak 1" is counted, while MapValue needs
  // a number remap and fails.
  EXPECT_EQ(numbers->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(numbers.As<IGPKaNumberRemap>()->MapValue(1, 2), E_FAIL);
}

TEST_F(RemapValuesTest, PutRemapSetsTheKindFromTheRemap) {
  auto remap = New<IGPKaRemap>(CLSID_GPKaRemap);
  struct Case {
    // The string remap comes first because a new remap value already reports the number kind. The
    // first row thus shows a change to string and the second a change back.
    const CLSID* host;
    LONG kind;
  } cases[] = {{&CLSID_StringRemap, GPKaRemapKindString}, {&CLSID_NumberRemap, GPKaRemapKindNumber}};
  for (const Case& c : cases) {
    auto host = HostObject<IRemap>(*c.host);
    ASSERT_EQ(remap->put_Remap(host.Get()), S_OK);
    // No records were added to the host remap here, so a value counts as filled once it holds a
    // remap, even one without records.
    EXPECT_FALSE(IsEmptyValue(remap.Get()));
    EXPECT_EQ(KindOf(remap.Get()), c.kind);
    // The value keeps the very object it was given, not a copy, so changes made through either
    // reference are seen by both.
    EXPECT_TRUE(SameObject(HeldRemap(remap.Get()).Get(), host.Get()));
  }
  ASSERT_EQ(remap.As<IGPValue>()->Empty(), S_OK);
  EXPECT_FALSE(HeldRemap(remap.Get()));
  EXPECT_EQ(KindOf(remap.Get()), GPKaRemapKindNumber);  // the kind stays
}

TEST_F(RemapValuesTest, CopiesAreEqualAndIndependent) {
  struct Case {
    const CLSID* clsid;
    const char* text;
    // A text that must compare unequal to the first. In the first row it holds the same records
    // with the first two swapped, so the order of records is part of equality.
    const char* other;
  } cases[] = {{&CLSID_GPKaRemap, "1 10;2 5 20;NODATA 0", "2 5 20;1 10;NODATA 0"},
               {&CLSID_GPKaRemap, "oak 1;'red pine' 2", "oak 1;'red pine' 3"},
               {&CLSID_GPKaNumberRemap, "1 10;NODATA 0", "1 10;NODATA 1"},
               {&CLSID_GPKaStringRemap, "oak 1", "oak NODATA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Value(*c.clsid, c.text);
    ComPtr<IClone> copy;
    ASSERT_EQ(value.As<IClone>()->Clone(copy.Put()), S_OK);
    EXPECT_TRUE(Equal(copy.Get(), value.Get()));
    EXPECT_EQ(TextOf(copy.Get()), c.text);
    // The copy holds a remap of its own.
    EXPECT_FALSE(SameObject(HeldRemap(copy.Get()).Get(), HeldRemap(value.Get()).Get()));
    // Only the original is changed. If both shared one remap, the copy's text would change with it
    // and the two checks below would fail.
    SetText(value.Get(), c.other);
    EXPECT_FALSE(Equal(copy.Get(), value.Get()));
    EXPECT_EQ(TextOf(copy.Get()), c.text);
    VARIANT_BOOL same = VARIANT_FALSE;
    // The second pointer comes from a fresh query, so the test is about the identity of the object
    // and not about comparing one pointer with itself.
    EXPECT_EQ(value.As<IClone>()->IsSameObject(QueryAs<IClone>(value.Get()).Get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_TRUE);
  }
}

// Assignment is one-way like validation: a remap value takes a number remap value, but a number
// remap value refuses a plain remap value.
TEST_F(RemapValuesTest, AssignAcceptsOnlyItsOwnKinds) {
  struct Case {
    const CLSID* target;
    const CLSID* source;
    HRESULT status;
  } cases[] = {
      {&CLSID_GPKaRemap, &CLSID_GPKaNumberRemap, S_OK},
      {&CLSID_GPKaRemap, &CLSID_GPKaCellSize, E_INVALIDARG},
      {&CLSID_GPKaNumberRemap, &CLSID_GPKaRemap, E_INVALIDARG},
      {&CLSID_GPKaNumberRemap, &CLSID_GPKaStringRemap, E_INVALIDARG},
      {&CLSID_GPKaStringRemap, &CLSID_GPKaStringRemap, S_OK},
      {&CLSID_GPKaStringRemap, &CLSID_GPKaRemapDomain, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidToString(*c.target) + " <- " + GuidToString(*c.source));
    // Plain numbers are used because number and string remap values both read them, so one text
    // serves every target.
    auto target = Value(*c.target, "7 70");
    auto source = New<IClone>(*c.source);
    // The status is not checked, since some sources are no remap values and the text is not meant
    // for them.
    if (auto v = source.As<IGPValue>()) SetText(v.Get(), "5 50");
    EXPECT_EQ(target.As<IClone>()->Assign(source.Get()), c.status);
    // A refused assignment must leave the target as it was: "7 70" stays, and "5 50" appears only
    // after S_OK.
    EXPECT_EQ(TextOf(target.Get()), c.status == S_OK ? "5 50" : "7 70");
  }
  // Null has a status of its own, apart from the E_INVALIDARG given for an object of the wrong
  // class.
  EXPECT_EQ(New<IClone>(CLSID_GPKaRemap)->Assign(nullptr), E_POINTER);
}

TEST_F(RemapValuesTest, RemapEqualityCountsTheRounding) {
  auto a = Value(CLSID_GPKaRemap, "1 10");
  auto b = Value(CLSID_GPKaRemap, "1 10");
  EXPECT_TRUE(Equal(a.Get(), b.Get()));
  // The records stay the same and only the rounding option moves from its initial 0 to 1, so the
  // inequality can come from nothing else.
  b.As<IGPKaRemapPS>()->put_RoundingOption(1);
  EXPECT_FALSE(Equal(a.Get(), b.Get()));
  // Assign copies the rounding too.
  ASSERT_EQ(a.As<IClone>()->Assign(b.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(Equal(a.Get(), b.Get()));
  // A number remap value keeps no rounding and a remap value is no number
  // remap value: they never compare equal.
  auto numbers = Value(CLSID_GPKaNumberRemap, "1 10");
  // Asked from both sides, so that a rule kept by only one of the two classes would show.
  EXPECT_FALSE(Equal(a.Get(), numbers.Get()));
  EXPECT_FALSE(Equal(numbers.Get(), a.Get()));
  // Two new remap values hold no remap and are equal.
  EXPECT_TRUE(Equal(New<IUnknown>(CLSID_GPKaRemap).Get(), New<IUnknown>(CLSID_GPKaRemap).Get()));
  EXPECT_FALSE(Equal(New<IUnknown>(CLSID_GPKaRemap).Get(), a.Get()));
}

// ---- XML ------------------------------------------------------------------------------

struct XmlSample {
  const CLSID* clsid;
  // Must be spelled exactly as TextOf writes it, quotes and order included, because the reloaded
  // value's text is compared with it character by character.
  const char* text;
};
// Between them the samples cover ranges, fractions, negative bounds, NODATA on either side, a
// number remap without records, and names with spaces, markup characters, a quote and a letter
// beyond ASCII.
const XmlSample kXmlSamples[] = {
    {&CLSID_GPKaRemap, "1 10;2 5 20;0.5 NODATA;NODATA 0"},
    {&CLSID_GPKaRemap, "oak 1;'red pine' NODATA;NODATA 3"},
    {&CLSID_GPKaNumberRemap, "-1.25 7.5 3;NODATA 2"},
    {&CLSID_GPKaNumberRemap, ""},
    {&CLSID_GPKaStringRemap, "oak 1;'red pine' NODATA"},
    {&CLSID_GPKaStringRemap, "'a&b <c>' 1;Z\u00fcrich\"s 2;NODATA 4"},
};

TEST_F(RemapValuesTest, XmlComesBackEqual) {
  for (const XmlSample& s : kXmlSamples) {
    SCOPED_TRACE(s.text);
    auto saved = Value(*s.clsid, s.text);
    // Moves the digits off their initial 6. With 6 on both sides, a rounding lost on the way would
    // go unnoticed by Equal.
    if (*s.clsid == CLSID_GPKaRemap) saved.As<IGPKaRemapPS>()->put_RoundingValue(2);
    std::string xml = ToXml(saved.Get());
    // The target starts with a record of its own that no sample contains, so loading has to
    // replace the records and not add to them.
    auto loaded = Value(*s.clsid, *s.clsid == CLSID_GPKaStringRemap ? "fir 9" : "9 9");
    ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
    EXPECT_TRUE(Equal(loaded.Get(), saved.Get())) << xml;
    EXPECT_EQ(TextOf(loaded.Get()), s.text);
  }
  // An empty remap value writes nothing of its own and reads back empty.
  auto empty = New<IGPValue>(CLSID_GPKaRemap);
  std::string xml = ToXml(empty.Get());
  EXPECT_EQ(xml.find("Rounding"), std::string::npos);
  // Starts filled for the same reason: reading the empty document must drop the remap already
  // held.
  auto loaded = Value(CLSID_GPKaRemap, "1 2");
  ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(loaded.Get()));
  EXPECT_FALSE(HeldRemap(loaded.Get()));
}

// Removes the element of that name (its whole line) from a document.
std::string Without(const std::string& xml, const std::string& element) {
  // The name is matched as a prefix because attributes may follow it. The first match wins, so the
  // name passed in must not begin that of an earlier element.
  std::size_t at = xml.find("<" + element);
  if (at == std::string::npos) return xml;
  // Cuts from the line break before the element up to the one after its end tag, which is kept. An
  // element spanning several lines goes as a whole, but it must start and end on lines of its own.
  std::size_t begin = xml.rfind('\n', at);
  std::size_t close = xml.find("</" + element + ">", at);
  std::size_t end = xml.find('\n', close);
  return xml.substr(0, begin) + xml.substr(end);
}

// Removes the first object element of that type.
std::string WithoutItem(const std::string& xml, const std::string& type) {
  // The closing quote is part of the search, so a longer type name starting the same way does not
  // match.
  std::size_t at = xml.find("typens:" + type + "\"");
  if (at == std::string::npos) return xml;
  // The match lies inside the start tag, so the cut begins at the nearest item before it. It ends
  // at the first item end tag that follows, which suits an item with no items nested inside.
  std::size_t begin = xml.rfind("<Item", at);
  std::size_t end = xml.find("</Item>", at) + std::string("</Item>").size();
  return xml.substr(0, begin) + xml.substr(end);
}

// Changes the first occurrence only, and returns the text unchanged when there is none.
std::string Replaced(std::string xml, const std::string& from, const std::string& to) {
  std::size_t at = xml.find(from);
  if (at != std::string::npos) xml.replace(at, from.size(), to);
  return xml;
}

// The row without the GPKaRemap element is the one that expects S_OK, as a remap value may hold no
// remap. The two RemapType rows swap the codes: number documents carry 1 and string documents 2.
// For the rows that expect E_FAIL, an edit that finds nothing to change leaves a sound document,
// which loads and so fails the row.
TEST_F(RemapValuesTest, DamagedXmlIsRefused) {
  std::string remap = ToXml(Value(CLSID_GPKaRemap, "1 10").Get());
  std::string numbers = ToXml(Value(CLSID_GPKaNumberRemap, "1 10").Get());
  std::string strings = ToXml(Value(CLSID_GPKaStringRemap, "oak 1").Get());
  struct Case {
    const char* what;
    const CLSID* clsid;
    std::string xml;
    HRESULT status;
  } cases[] = {
      {"no RoundingUse", &CLSID_GPKaRemap, Without(remap, "RoundingUse"), E_FAIL},
      {"no RoundingOption", &CLSID_GPKaRemap, Without(remap, "RoundingOption"), E_FAIL},
      {"no RoundingValue", &CLSID_GPKaRemap, Without(remap, "RoundingValue"), E_FAIL},
      {"bad RoundingValue", &CLSID_GPKaRemap, Replaced(remap, ">6<", ">six<"), E_FAIL},
      {"no GPKaRemap", &CLSID_GPKaRemap, Without(remap, "GPKaRemap"), S_OK},
      {"number RemapType 2", &CLSID_GPKaNumberRemap,
       Replaced(numbers, "RemapType xsi:type=\"xs:int\">1", "RemapType xsi:type=\"xs:int\">2"), E_FAIL},
      {"string RemapType 1", &CLSID_GPKaStringRemap,
       Replaced(strings, "RemapType xsi:type=\"xs:int\">2", "RemapType xsi:type=\"xs:int\">1"), E_FAIL},
      {"no HasNoDataTo", &CLSID_GPKaNumberRemap, Without(numbers, "HasNoDataTo"), E_FAIL},
      {"no NoDataValue", &CLSID_GPKaStringRemap, Without(strings, "NoDataValue"), E_FAIL},
      {"no RemapArray", &CLSID_GPKaNumberRemap, Without(numbers, "RemapArray"), E_FAIL},
      {"a row short of a value", &CLSID_GPKaNumberRemap, WithoutItem(numbers, "GPLong"), E_FAIL},
      {"nested in a remap", &CLSID_GPKaRemap, Without(remap, "NoDataValue"), E_FAIL},
      {"cut short", &CLSID_GPKaNumberRemap, numbers.substr(0, numbers.size() / 2), E_FAIL},
      {"not XML", &CLSID_GPKaRemap, "<<<>", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new value for each row, so nothing loaded by one can affect the next.
    auto value = New<IGPValue>(*c.clsid);
    EXPECT_EQ(gp::ReadXmlString(c.xml, value.Get()), c.status) << c.xml;
  }
}

std::string ReplacedAll(std::string xml, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text. The class identifier edit below replaces an
  // attribute by itself plus more, and searching again from the same place would find it for ever.
  for (std::size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
    xml.replace(at, from.size(), to);
  return xml;
}

// Record rows as documents written before hold them (every item with its
// class identifier) or as written by hand read as the host's arrays and
// values read them; what those refuse stays refused.
TEST_F(RemapValuesTest, RecordRowsInEveryFormTheHostReadsComeBack) {
  // Three kinds of row: a range with a new value, a single value mapped to NODATA, and the value
  // given to NODATA itself.
  const char* text = "1 2 5;3 NODATA;NODATA 0";
  const std::string xml = ToXml(Value(CLSID_GPKaNumberRemap, text).Get());
  std::string withClassIds = xml;
  for (const auto& [type, clsid] : std::initializer_list<std::pair<const char*, const char*>>{
           {"ArrayOfGPValue", "{F065C064-4FBA-4087-BED5-7C99D51DEFD8}"},
           {"GPDouble", "{B184B61C-346A-4BD2-9531-5C951556837A}"},
           {"GPLong", "{397059E8-3340-4769-9BE7-AE3636137743}"},
           {"GPString", "{FEF39AB5-F72E-47F2-8DD5-C5554274B989}"}}) {
    const std::string attr = std::string("xsi:type=\"typens:") + type + "\"";
    withClassIds = ReplacedAll(withClassIds, attr, attr + " clsid=\"" + clsid + "\"");
  }
  // The mapping word is the fourth and last value of a row, after two bounds and the new value.
  // Text placed behind this item's end tag therefore still lies inside the row and becomes a fifth
  // value.
  const std::string firstRowEnd = "ValueToValue</Value>\n      </Item>";
  const std::string extra = "<Item xsi:type=\"typens:GPLong\"><Value xsi:type=\"xs:int\">8</Value></Item>";
  // An unknown mapping word is not refused but turns the row's result into NODATA, so "1 2 5"
  // reads as "1 2 NODATA". The fifth value, 8, is ignored. The new value 5000000000 is refused
  // because it exceeds 2147483647, the largest 32-bit integer.
  struct Case {
    const char* what;
    std::string xml;
    HRESULT status;
    std::string text;
  } cases[] = {
      {"as written", xml, S_OK, "1 2 5;3 NODATA;NODATA 0"},
      {"class identifiers on every item", withClassIds, S_OK, "1 2 5;3 NODATA;NODATA 0"},
      {"type names in another case", ReplacedAll(xml, "typens:GPDouble", "typens:gpDOUBLE"), S_OK,
       "1 2 5;3 NODATA;NODATA 0"},
      {"values without IsEmpty", ReplacedAll(xml, "<IsEmpty xsi:type=\"xs:boolean\">false</IsEmpty>", ""), S_OK,
       "1 2 5;3 NODATA;NODATA 0"},
      {"a whole number as a bound",
       Replaced(xml,
                "typens:GPDouble\">\n        <IsEmpty xsi:type=\"xs:boolean\">false</IsEmpty>\n        <Value "
                "xsi:type=\"xs:double\">1<",
                "typens:GPLong\"><Value>1<"),
       S_OK, "1 2 5;3 NODATA;NODATA 0"},
      {"a fifth value in a row", Replaced(xml, firstRowEnd, firstRowEnd + extra), S_OK, "1 2 5;3 NODATA;NODATA 0"},
      {"a mapping word in capitals", Replaced(xml, ">ValueToValue<", ">VALUETOVALUE<"), S_OK,
       "1 2 5;3 NODATA;NODATA 0"},
      {"another mapping word", Replaced(xml, ">ValueToValue<", ">Elsewhere<"), S_OK, "1 2 NODATA;3 NODATA;NODATA 0"},
      {"a bound that is no number", Replaced(xml, "xs:double\">2<", "xs:double\">two<"), E_FAIL, ""},
      {"a new value out of range", Replaced(xml, "xs:int\">5<", "xs:int\">5000000000<"), E_FAIL, ""},
      {"a nil value", Replaced(xml, "typens:GPLong\"", "typens:GPLong\" xsi:nil=\"true\""), E_FAIL, ""},
      {"a value of another class", Replaced(xml, "typens:GPLong\"", "typens:GPBoolean\""), E_FAIL, ""},
      {"an unreadable IsEmpty",
       Replaced(xml, "false</IsEmpty>\n        <Value xsi:type=\"xs:int\"",
                "maybe</IsEmpty>\n        <Value xsi:type=\"xs:int\""),
       E_FAIL, ""},
      {"a broken class identifier", Replaced(withClassIds, "{B184B61C", "{XYZ"), E_FAIL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Guards against an edit whose search text no longer occurs: the document would stay as
    // written, and a row expecting S_OK would pass without testing anything. The first row is
    // exempt because it is the unedited document.
    EXPECT_TRUE(&c == &cases[0] || c.xml != xml) << "the case changes nothing";
    auto value = New<IGPValue>(CLSID_GPKaNumberRemap);
    ASSERT_EQ(gp::ReadXmlString(c.xml, value.Get()), c.status) << c.xml;
    if (c.status == S_OK) {
      EXPECT_EQ(TextOf(value.Get()), c.text) << c.xml;
    }
  }
}

TEST_F(RemapValuesTest, DeeplyNestedXmlIsRefusedWithoutHarm) {
  // The records wrapped in twenty thousand arrays of arrays.
  std::string xml = ToXml(Value(CLSID_GPKaNumberRemap, "1 10").Get());
  // Start and end tags are added in equal number, so the document stays balanced and the refusal
  // cannot come from a missing end tag.
  std::string open, close;
  for (int i = 0; i < 20000; ++i) {
    open += "<Item xsi:type=\"typens:ArrayOfAnyType\">";
    close += "</Item>";
  }
  // The position just behind the array's start tag, whatever attributes that tag carries.
  std::size_t start = xml.find('>', xml.find("<RemapArray")) + 1;
  xml.insert(start, open);
  // The end tag is looked up only now, because the insertion above has moved it.
  xml.insert(xml.find("</RemapArray>"), close);
  auto value = New<IGPValue>(CLSID_GPKaNumberRemap);
  EXPECT_EQ(gp::ReadXmlString(xml, value.Get()), E_FAIL);
  // After the refusal the value shows no records, so nothing read before the failure was kept.
  EXPECT_EQ(TextOf(value.Get()), "");
}

}  // namespace
}  // namespace ka::test
