// XML data objects and documents.
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "core_test_util.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "host/xml_count.h"

namespace ka::coretest {
namespace {

class Xml : public Checked {
 protected:
  ComPtr<IXMLSerializeData> NewData() {
    ComPtr<IXMLSerializeData> d;
    EXPECT_EQ(gp::CreateXmlSerializeData(d.Put()), S_OK);
    return d;
  }
  // The document text of a data object, read back as a new one.
  ComPtr<IXMLSerializeData> RoundTrip(IXMLSerializeData* d, std::string* text = nullptr) {
    // Text and parser are both involved, so what a test reads from the result has really passed
    // through a document and is not remembered from the source object.
    std::string xml;
    EXPECT_EQ(gp::XmlDataToString(d, &xml), S_OK);
    if (text) *text = xml;
    ComPtr<IXMLSerializeData> back;
    EXPECT_EQ(gp::XmlDataFromString(xml, back.Put()), S_OK) << xml;
    return back;
  }
  LONG Index(IXMLSerializeData* d, const char16_t* name) {
    Bstr n(name);
    // Starts at -2, which Find never has a reason to give: a missing name gives -1, so an output
    // that was not written stays recognisable.
    LONG i = -2;
    EXPECT_EQ(d->Find(n.Get(), &i), S_OK) << Utf16ToUtf8(name);
    return i;
  }
};

TEST_F(Xml, ScalarElementsRoundTripAndKeepTheirOrder) {
  auto d = NewData();
  // The text value has what a careless writer or parser loses: blanks at both ends, markup
  // characters, quotes and letters outside ASCII.
  Bstr s(u"Text"), i(u"Count"), b(u"Flag"), x(u"Size"), value(u"  spaced <&> \"quoted\" äöü  ");
  ASSERT_EQ(d->AddString(s.Get(), value.Get()), S_OK);
  // Spelled as a subtraction because 2147483648 does not fit an int, so the smallest value cannot
  // be written as one int literal with a minus sign.
  ASSERT_EQ(d->AddInteger(i.Get(), -2147483647 - 1), S_OK);
  ASSERT_EQ(d->AddBoolean(b.Get(), VARIANT_TRUE), S_OK);
  ASSERT_EQ(d->AddDouble(x.Get(), 0.1), S_OK);

  auto back = RoundTrip(d.Get());
  EXPECT_EQ(Index(back.Get(), u"Text"), 0);
  EXPECT_EQ(Index(back.Get(), u"Count"), 1);
  EXPECT_EQ(Index(back.Get(), u"Flag"), 2);
  EXPECT_EQ(Index(back.Get(), u"Size"), 3);
  Bstr text;
  LONG n = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  double size = 0;
  ASSERT_EQ(back->GetString(0, text.Out()), S_OK);
  ASSERT_EQ(back->GetInteger(1, &n), S_OK);
  ASSERT_EQ(back->GetBoolean(2, &flag), S_OK);
  ASSERT_EQ(back->GetDouble(3, &size), S_OK);
  EXPECT_EQ(text.View(), value.View());
  EXPECT_EQ(n, -2147483647 - 1);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(size, 0.1);

  Bstr missing(u"Nothing");
  // Starts at 5 so that the -1 below must have been written by Find. A missing name is S_FALSE,
  // which still counts as success, so callers have to look at the index or compare the exact code.
  LONG where = 5;
  EXPECT_EQ(back->Find(missing.Get(), &where), S_FALSE);
  EXPECT_EQ(where, -1);
  // Four elements were added, so index 4 is the first one past the end. Reading by a bad index is
  // an error, unlike searching for a missing name.
  EXPECT_EQ(back->GetString(4, text.Out()), E_INVALIDARG);
  EXPECT_EQ(back->GetInteger(-1, &n), E_INVALIDARG);
}

TEST_F(Xml, DoublesReadBackExactly) {
  // The hard cases for a text form: negative zero, both ends of the normal range, the smallest
  // subnormal, the largest number below DBL_MIN, a fraction without a finite binary form, and the
  // infinities.
  const double values[] = {0.1,
                           1e-300,
                           -0.0,
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           std::numeric_limits<double>::denorm_min(),
                           2.2250738585072009e-308,
                           1.0 / 3.0,
                           123456789012345678.0,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  auto d = NewData();
  Bstr name(u"D");
  // The elements share one name, so they can be told apart by position only.
  for (double v : values) ASSERT_EQ(d->AddDouble(name.Get(), v), S_OK);
  Bstr nan(u"N");
  // NaN is kept out of the table because its bits are not promised to survive; the end of the test
  // only asks that it is still NaN.
  ASSERT_EQ(d->AddDouble(nan.Get(), std::nan("")), S_OK);
  auto back = RoundTrip(d.Get());
  for (std::size_t i = 0; i < std::size(values); ++i) {
    double v = 1;
    ASSERT_EQ(back->GetDouble(static_cast<LONG>(i), &v), S_OK);
    // Compares bytes, because == would call -0.0 and 0.0 equal and hide a lost sign.
    EXPECT_EQ(std::memcmp(&v, &values[i], sizeof v), 0) << values[i] << " read back as " << v;
  }
  double v = 0;
  ASSERT_EQ(back->GetDouble(static_cast<LONG>(std::size(values)), &v), S_OK);
  EXPECT_TRUE(std::isnan(v));
}

TEST_F(Xml, NumbersAndBooleansThatDoNotParseFail) {
  struct Case {
    const char* text;
    // What each reader makes of the same text. "2147483648" is a double but one too large for a
    // LONG, "1e400" overflows a double and is refused instead of becoming infinity, blanks around
    // 42 are ignored, and "1" is valid for all three while "42" is no boolean.
    bool isDouble, isInteger, isBoolean;
  } cases[] = {
      {"abc", false, false, false},       {"1.5x", false, false, false},  {"", false, false, false},
      {"2147483648", true, false, false}, {"1.5", true, false, false},    {" 42 ", true, true, false},
      {"true", false, false, true},       {"1", true, true, true},        {"--1", false, false, false},
      {"+-1", false, false, false},       {"1e400", false, false, false}, {"yes", false, false, false},
  };
  for (const auto& c : cases) {
    // The document is put together by hand, since the Add methods could not produce texts such as
    // "+-1" for a number.
    std::string xml = std::string("<Value><E>") + c.text + "</E></Value>";
    ComPtr<IXMLSerializeData> d;
    ASSERT_EQ(gp::XmlDataFromString(xml, d.Put()), S_OK);
    double dv = 0;
    LONG lv = 0;
    VARIANT_BOOL bv = 0;
    // The element stores text, and conversion happens when it is read. The document parses in
    // every row, and only the getter that does not fit fails.
    EXPECT_EQ(SUCCEEDED(d->GetDouble(0, &dv)), c.isDouble) << c.text;
    EXPECT_EQ(SUCCEEDED(d->GetInteger(0, &lv)), c.isInteger) << c.text;
    EXPECT_EQ(SUCCEEDED(d->GetBoolean(0, &bv)), c.isBoolean) << c.text;
  }
}

// Builds a variant of each kind; arrays through the safe array calls.
Variant Scalar(VARTYPE vt) {
  Variant v;
  // The values lie where a wrong width or sign would change them. 200 read as a signed byte would
  // be -56, 60000 exceeds the signed 16-bit range and 4000000000 the signed 32-bit range. VT_EMPTY
  // and VT_NULL reach the default branch, as they carry no value.
  v.vt = vt;
  switch (vt) {
    case VT_I1:
      v.cVal = -100;
      break;
    case VT_UI1:
      v.bVal = 200;
      break;
    case VT_I2:
      v.iVal = -30000;
      break;
    case VT_UI2:
      v.uiVal = 60000;
      break;
    case VT_I4:
      v.lVal = -2000000000;
      break;
    case VT_UI4:
      v.ulVal = 4000000000u;
      break;
    case VT_R4:
      v.fltVal = 0.1f;
      break;
    case VT_R8:
      v.dblVal = -1e-310;
      break;
    case VT_BOOL:
      v.boolVal = VARIANT_TRUE;
      break;
    default:
      break;
  }
  return v;
}

// SafeArrayPutElement takes the address of the index and, for numbers, the address of the element.
// The array is not destroyed here; the caller wraps it in a Variant.
SAFEARRAY* Doubles(std::initializer_list<double> xs) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<std::uint32_t>(xs.size()));
  std::int32_t i = 0;
  for (double x : xs) {
    SafeArrayPutElement(a, &i, &x);
    ++i;
  }
  return a;
}

// Takes views instead of plain pointers, because a view carries its length and so can pass a text
// with U+0000 inside.
SAFEARRAY* Texts(std::initializer_list<std::u16string_view> xs) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, static_cast<std::uint32_t>(xs.size()));
  std::int32_t i = 0;
  for (std::u16string_view x : xs) {
    Bstr b(x);
    // For VT_BSTR the string itself is passed, not its address. The Bstr is freed at the end of
    // each turn, so the array has to keep its own copy.
    SafeArrayPutElement(a, &i, b.Get());
    ++i;
  }
  return a;
}

TEST_F(Xml, VariantsOfEveryKindRoundTrip) {
  std::vector<Variant> values;
  for (VARTYPE vt : {VT_EMPTY, VT_NULL, VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R4, VT_R8, VT_BOOL})
    values.push_back(Scalar(vt));
  values.push_back(Variant::Text(u"text <b>"));
  values.push_back(Variant::Array(Doubles({1.5, -0.0, 1e300}), VT_R8));
  values.push_back(Variant::Array(Texts({u"a", u"", u"c d"}), VT_BSTR));
  // An array without elements still has an element kind, and that kind must come back too.
  values.push_back(Variant::Array(SafeArrayCreateVector(VT_I4, 0, 0), VT_I4));
  {
    // Mixed array: a number, a text, an array of texts, an object.
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 4);
    Variant items[] = {Variant::Double(2.5), Variant::Text(u"x"), Variant::Array(Texts({u"in"}), VT_BSTR),
                       Variant::Object(PlainValue(CLSID_GPLong, "7").Get())};
    // In an array of variants the address of the whole variant is passed, so one array can mix a
    // number, a text, another array and an object.
    for (std::int32_t i = 0; i < 4; ++i) SafeArrayPutElement(a, &i, &items[i]);
    values.push_back(Variant::Array(a, VT_VARIANT));
  }
  values.push_back(Variant::Object(PlainValue(CLSID_GPString, "held").Get()));
  // A null object is a value of its own: it must come back as VT_UNKNOWN with a null pointer and
  // not as VT_EMPTY.
  values.push_back(Variant::Object(nullptr));

  auto d = NewData();
  Bstr name(u"V");
  for (auto& v : values) ASSERT_EQ(d->AddVariant(name.Get(), &v), S_OK) << v.vt;
  auto back = RoundTrip(d.Get());
  for (std::size_t i = 0; i < values.size(); ++i) {
    Variant got;
    ASSERT_EQ(back->GetVariant(static_cast<LONG>(i), &got), S_OK) << i;
    const Variant& want = values[i];
    // The kind itself has to survive. A 16-bit number that came back as a 32-bit one would fail
    // here even with the same value.
    ASSERT_EQ(got.vt, want.vt) << i;
    if (want.vt == VT_UNKNOWN) {
      EXPECT_EQ(!got.punkVal, !want.punkVal);
      if (want.punkVal) {
        // Reading makes a new object, so content is compared and not the pointer.
        EXPECT_TRUE(Equal(got.punkVal, want.punkVal));
      }
    } else if (want.vt & VT_ARRAY) {
      std::vector<std::uint8_t> a, b;
      // Arrays compare through their stream form, which is exact.
      auto sa = EmptyStream(), sb = EmptyStream();
      ASSERT_EQ(gp::WriteVariant(sa.Get(), &got), S_OK);
      ASSERT_EQ(gp::WriteVariant(sb.Get(), &want), S_OK);
      EXPECT_EQ(Bytes(sa.Get()), Bytes(sb.Get())) << i;
    } else if (want.vt == VT_BSTR) {
      EXPECT_EQ(View(got.bstrVal), View(want.bstrVal));
    } else if (want.vt != VT_EMPTY && want.vt != VT_NULL) {
      // Compares all eight bytes of the payload whatever the kind. This keeps -0.0 and subnormals
      // exact, and it also means that the bytes a small kind such as VT_I1 does not use must
      // agree.
      EXPECT_EQ(std::memcmp(&got.dblVal, &want.dblVal, 8), 0) << i;
    }
  }
}

TEST_F(Xml, VariantsOfUnsupportedKindsAreRefused) {
  auto d = NewData();
  Bstr name(u"V");
  Variant error;
  error.vt = VT_ERROR;
  EXPECT_TRUE(FAILED(d->AddVariant(name.Get(), &error)));
  LONG at = 0;
  EXPECT_EQ(d->Find(name.Get(), &at), S_FALSE) << "a refused element is not left behind";

  // XML cannot hold U+0000: a text holding one is refused wherever it
  // stands, not cut short there.
  const std::u16string_view withNul(u"ab\0cd", 5);
  std::vector<Variant> texts;
  texts.push_back(Variant::Text(withNul));
  // The bad text comes second, after an element that can be written. The refusal therefore hits a
  // half-built array, and the whole element has to be taken back.
  texts.push_back(Variant::Array(Texts({u"a", withNul}), VT_BSTR));
  {
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    Variant items[] = {Variant::Double(1), Variant::Text(withNul)};
    for (std::int32_t i = 0; i < 2; ++i) SafeArrayPutElement(a, &i, &items[i]);
    texts.push_back(Variant::Array(a, VT_VARIANT));
  }
  for (const Variant& v : texts) {
    EXPECT_EQ(d->AddVariant(name.Get(), &v), E_INVALIDARG) << v.vt;
    // Checked after each refusal, so a rest left by one kind cannot be mistaken for the work of
    // the next.
    EXPECT_EQ(d->Find(name.Get(), &at), S_FALSE) << v.vt;
  }
}

TEST_F(Xml, NestedObjectsRoundTrip) {
  auto array = New<IGPValueArray>(CLSID_GPValueArray);
  array->Add(PlainValue(CLSID_GPDouble, "1.25").Get());
  array->Add(PlainValue(CLSID_GPString, "two words").Get());
  array->Add(PlainValue(CLSID_GPBoolean, "true").Get());

  auto d = NewData();
  Bstr a(u"Array"), s(u"Single"), none(u"Nothing");
  ASSERT_EQ(d->AddObject(a.Get(), array.Get()), S_OK);
  ASSERT_EQ(d->AddObject(s.Get(), PlainValue(CLSID_GPLong, "-12").Get()), S_OK);
  // A null object is written as an element, not skipped. It therefore takes index 2 and reads back
  // as S_OK with no object.
  ASSERT_EQ(d->AddObject(none.Get(), nullptr), S_OK);
  std::string xml;
  auto back = RoundTrip(d.Get(), &xml);
  EXPECT_NE(xml.find("xsi:type=\"typens:GPValueArray\""), std::string::npos) << xml;

  ComPtr<IUnknown> first, second, third;
  // No type name is passed, so each object must be made from what its own element says.
  ASSERT_EQ(back->GetObject(0, nullptr, nullptr, first.Put()), S_OK);
  ASSERT_EQ(back->GetObject(1, nullptr, nullptr, second.Put()), S_OK);
  ASSERT_EQ(back->GetObject(2, nullptr, nullptr, third.Put()), S_OK);
  EXPECT_TRUE(Equal(first.Get(), array.Get()));
  EXPECT_EQ(TextOf(second.As<IGPValue>().Get()), "-12");
  EXPECT_FALSE(third);
}

TEST_F(Xml, ObjectTypeComesFromClsidThenTypeNameThenTheCallersName) {
  // One element for each source of the type: A names its own, B has none, C names an unknown one,
  // D has a broken class identifier, and E has a class identifier and a type name that disagree.
  // The prefixes are not declared anywhere, and the document must still parse.
  const char* doc =
      "<Value>"
      "<A xsi:type='typens:GPDouble'><IsEmpty>false</IsEmpty><Value>2.5</Value></A>"
      "<B><IsEmpty>false</IsEmpty><Value>9</Value></B>"
      "<C xsi:type='typens:NoSuchType'/>"
      "<D clsid='{not an id}'/>"
      "<E xsi:type='typens:gplong' clsid='{B184B61C-346A-4BD2-9531-5C951556837A}'>"
      "<IsEmpty>false</IsEmpty><Value>3</Value></E>"
      "</Value>";
  ComPtr<IXMLSerializeData> d;
  ASSERT_EQ(gp::XmlDataFromString(doc, d.Put()), S_OK);
  Bstr longType(u"GPLong");
  ComPtr<IUnknown> o;
  ASSERT_EQ(d->GetObject(0, nullptr, longType.Get(), o.Put()), S_OK);
  EXPECT_TRUE(o.As<IGPDouble>()) << "the element's own type wins";
  ASSERT_EQ(d->GetObject(1, nullptr, longType.Get(), o.Put()), S_OK);
  EXPECT_TRUE(o.As<IGPLong>());
  EXPECT_EQ(d->GetObject(1, nullptr, nullptr, o.Put()), E_FAIL) << "no type anywhere";
  // The caller's name would make a long here, yet it is not used: it only fills in for a missing
  // type. A type that is present but cannot be resolved is an error, for C and for D.
  EXPECT_EQ(d->GetObject(2, nullptr, longType.Get(), o.Put()), E_FAIL);
  EXPECT_EQ(d->GetObject(3, nullptr, longType.Get(), o.Put()), E_FAIL);
  ASSERT_EQ(d->GetObject(4, nullptr, nullptr, o.Put()), S_OK);
  EXPECT_TRUE(o.As<IGPDouble>()) << "the class identifier wins over the type name";
}

TEST_F(Xml, TypeNameAndNamespaceRoundTrip) {
  struct Case {
    const char16_t* ns;
    const char16_t* expected;
  } cases[] = {{gp::kXmlNamespace, gp::kXmlNamespace}, {u"urn:other", u"urn:other"}};
  for (const auto& c : cases) {
    auto d = NewData();
    Bstr type(u"Thing"), ns(c.ns);
    ASSERT_EQ(d->put_TypeName(type.Get()), S_OK);
    ASSERT_EQ(d->put_TypeNamespaceURI(ns.Get()), S_OK);
    auto back = RoundTrip(d.Get());
    Bstr gotType, gotNs;
    back->get_TypeName(gotType.Out());
    back->get_TypeNamespaceURI(gotNs.Out());
    EXPECT_EQ(gotType.Utf8(), "Thing");
    EXPECT_EQ(gotNs.View(), std::u16string_view(c.expected));
  }
  auto d = NewData();
  // A blank cannot stand in an XML name, so it is refused on entry, for type names and element
  // names alike, before it could spoil a document.
  Bstr bad(u"two words");
  EXPECT_EQ(d->put_TypeName(bad.Get()), E_INVALIDARG);
  EXPECT_EQ(d->AddString(bad.Get(), nullptr), E_INVALIDARG);
}

TEST_F(Xml, MalformedDocumentsFail) {
  const char* docs[] = {"",
                        "   ",
                        "<Value>",
                        "<Value></Other>",
                        "not xml at all",
                        "<Value a='1' b/>",
                        "<Value><![CDATA[x</Value>",
                        "<?xml version='1.0'?>"};
  // The three ways to read a text must agree: a data object, filling an existing value, and making
  // a new one. The last row is a declaration with no root element, which is not a document either.
  for (const char* doc : docs) {
    ComPtr<IXMLSerializeData> d;
    EXPECT_EQ(gp::XmlDataFromString(doc, d.Put()), E_FAIL) << doc;
    auto v = New<IGPValue>(CLSID_GPString);
    EXPECT_EQ(gp::ReadXmlString(doc, v.Get()), E_FAIL) << doc;
    ComPtr<IGPValue> made;
    EXPECT_EQ(gp::ReadXmlObjectString(doc, IGPValue::iid, made.PutVoid()), E_FAIL) << doc;
  }
}

// The count that bounds a document before it is parsed: opening tags only.
TEST_F(Xml, ElementsAreCountedFromTheBytes) {
  struct Case {
    const char* xml;
    std::size_t count;
  };
  // What counts is a "<" that begins an opening tag, so "</", "<?" and "<!" add nothing. The
  // second nested row has <a, <b and <c, which makes 3. Comments and CDATA are not recognised, so
  // the result can be too high but an element is not missed, which is what a bound needs.
  const Case cases[] = {
      {"", 0},
      {"<a/>", 1},
      {"<a><b>x</b><c/></a>", 3},
      {"<?xml version='1.0'?><!DOCTYPE a><!-- <b/> --><a></a>", 2},  // the "<b/>" of the comment counts
      {"<a t='&lt;b&gt;'>&lt;c/&gt;</a>", 1},
      {"<a><![CDATA[<b>]]></a>", 2},  // an upper bound for CDATA
      {"<a>text ending in <", 1},
      {"<", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(host::XmlElementCount(c.xml), c.count) << c.xml;
  // Counting stops past the bound it is given.
  EXPECT_EQ(host::XmlElementCount("<a><b><c><d/></c></b></a>", 1), 2u);
}

// A document of more elements than the cap is refused before it is parsed
// (a 52-million-element document took 4.25 GB); one at the cap parses.
TEST_F(Xml, DocumentsAboveTheElementCapAreRefused) {
  auto document = [](std::size_t elements) {
    std::string doc = "<Value>";
    // Each "<a/>" takes 4 bytes, and the root's two tags take 15, which the extra 16 cover. The
    // loop starts at 1 because the root counts as an element: for 3 it adds two children.
    doc.reserve(elements * 4 + 16);
    for (std::size_t i = 1; i < elements; ++i) doc += "<a/>";
    return doc + "</Value>";
  };
  ComPtr<IXMLSerializeData> d;
  // Both sides of the limit are tried, so a cap that is off by one fails one of these two lines.
  EXPECT_EQ(gp::XmlDataFromString(document(gp::kMaxXmlElements + 1), d.Put()), E_FAIL);
  ASSERT_EQ(gp::XmlDataFromString(document(gp::kMaxXmlElements), d.Put()), S_OK);

  // What is written reads back: a document at the cap is written, one
  // element more is refused and nothing is written.
  std::string xml;
  EXPECT_EQ(gp::XmlDataToString(d.Get(), &xml), S_OK);
  EXPECT_FALSE(xml.empty());
  Bstr name(u"One");
  // The data object was read at exactly the cap, so this one element puts it over. Adding still
  // succeeds; the limit applies when the text is made.
  ASSERT_EQ(d->AddInteger(name.Get(), 1), S_OK);
  EXPECT_EQ(gp::XmlDataToString(d.Get(), &xml), E_FAIL);
  // The string still held the document written before, so finding it empty shows that a failed
  // write clears its output.
  EXPECT_TRUE(xml.empty());
}

TEST_F(Xml, DeeplyNestedObjectsAreRefusedAndDeepPlainTreesParse) {
  const int depth = 5000;
  std::string bomb;
  // Each level is an array that holds the next one, so reading it would nest object loads 5000
  // deep. It must end in an error and not exhaust the stack.
  for (int i = 0; i < depth; ++i) bomb += "<GPValue xsi:type='typens:GPValueArray'>";
  for (int i = 0; i < depth; ++i) bomb += "</GPValue>";
  ComPtr<IGPValue> made;
  EXPECT_EQ(gp::ReadXmlObjectString(bomb, IGPValue::iid, made.PutVoid()), E_FAIL);

  std::string plain = "<Value>";
  // Twenty times deeper than the objects above, yet accepted: these elements are parsed but never
  // turned into objects, so the depth limit for objects does not apply. The parser must not
  // recurse per level.
  for (int i = 0; i < 100000; ++i) plain += "<a>";
  for (int i = 0; i < 100000; ++i) plain += "</a>";
  plain += "<S>end</S></Value>";
  ComPtr<IXMLSerializeData> d;
  ASSERT_EQ(gp::XmlDataFromString(plain, d.Put()), S_OK);
  Bstr s;
  // The root has two children, the outermost <a> at 0 and <S> at 1. Finding the text there shows
  // that the deep tree was closed at the right level.
  ASSERT_EQ(d->GetString(1, s.Out()), S_OK);
  EXPECT_EQ(s.Utf8(), "end");
}

TEST_F(Xml, ACycleOfObjectsIsRefusedWhenWriting) {
  auto array = New<IArray>(CLSID_Array);
  // The array now holds a reference to itself. Writing would descend into it for ever without a
  // limit, and the object could never be released, which is why it is emptied at the end.
  array->Add(array.Get());
  std::string xml;
  EXPECT_EQ(gp::WriteXmlString(array.Get(), &xml), E_FAIL);
  array->RemoveAll();
}

TEST_F(Xml, DocumentsOfOneObject) {
  auto value = PlainValue(CLSID_GPDouble, "0.3");
  std::string xml;
  ASSERT_EQ(gp::WriteXmlString(value.Get(), &xml), S_OK);
  // The first "<" after the end of the XML declaration must be where "<Value " begins, so the root
  // element has that name and carries attributes.
  EXPECT_EQ(xml.find("<Value "), xml.find('<', xml.find("?>"))) << xml;
  ComPtr<IGPValue> made;
  ASSERT_EQ(gp::ReadXmlObjectString(xml, IGPValue::iid, made.PutVoid()), S_OK);
  EXPECT_TRUE(Equal(made.Get(), value.Get()));
  // The second way to read: the caller supplies the object and the document only fills it. Both
  // ways must give an equal value.
  auto filled = New<IGPValue>(CLSID_GPDouble);
  ASSERT_EQ(gp::ReadXmlString(xml, filled.Get()), S_OK);
  EXPECT_TRUE(Equal(filled.Get(), value.Get()));
  EXPECT_EQ(gp::WriteXmlString(New<IUnknown>(CLSID_GPTokenizer).Get(), &xml), E_INVALIDARG);
}

TEST_F(Xml, FilesAreWrittenWholeAndRead) {
  // The process id in the name keeps test runs at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("ka_core_xml_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "value.xml").string();
  auto value = PlainValue(CLSID_GPString, "on disk");
  ASSERT_EQ(gp::WriteXmlFile(value.Get(), path), S_OK);
  auto back = New<IGPValue>(CLSID_GPString);
  ASSERT_EQ(gp::ReadXmlFile(path, back.Get()), S_OK);
  EXPECT_EQ(TextOf(back.Get()), "on disk");

  // A failing write leaves the old file untouched.
  auto tokenizer = New<IUnknown>(CLSID_GPTokenizer);
  // The tokenizer cannot be written as XML, so this write fails after a good file already exists
  // under the same path.
  EXPECT_TRUE(FAILED(gp::WriteXmlFile(tokenizer.Get(), path)));
  ASSERT_EQ(gp::ReadXmlFile(path, back.Get()), S_OK);
  EXPECT_EQ(TextOf(back.Get()), "on disk");
  int entries = 0;
  // Only value.xml may be there, after one good and one failed write.
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1) << "no partial file is left beside the target";

  EXPECT_EQ(gp::ReadXmlFile((dir / "missing.xml").string(), back.Get()), E_FAIL);
  // Missing directories are not created on the way; the write fails instead.
  EXPECT_EQ(gp::WriteXmlFile(value.Get(), (dir / "no" / "such" / "dir.xml").string()), E_FAIL);
  std::filesystem::remove_all(dir);
}

TEST_F(Xml, TypeNamesResolveWithoutCase) {
  constexpr CLSID kSomething = MakeGuid("4D1F4C8A-21E3-4C55-9B1D-7A0E5C2B9F10");
  ASSERT_EQ(gp::RegisterXmlType(u"CoreTestThing", kSomething), S_OK);
  CLSID found{};
  // The name is looked up in another case than it was registered in. A built-in name resolves
  // through the same call.
  ASSERT_EQ(gp::ResolveXmlType(u"coretestTHING", &found), S_OK);
  EXPECT_EQ(found, kSomething);
  ASSERT_EQ(gp::ResolveXmlType(u"GPString", &found), S_OK);
  EXPECT_EQ(found, CLSID_GPString);
  EXPECT_TRUE(FAILED(gp::ResolveXmlType(u"NoSuchTypeAnywhere", &found)));
  // The variable still held the GPString class from the lookup before, so a null identifier here
  // shows that a failed lookup resets its output.
  EXPECT_TRUE(found.IsNull());
}

}  // namespace
}  // namespace ka::coretest
