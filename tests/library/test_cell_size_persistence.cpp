// Stream records and XML documents of the cell size: round trips, the
// versions a reader takes, and damaged input.
#include <cstring>

#include "framework/gp_stream.h"
#include "interfaces/ka_simple.h"
#include "interfaces/kalmeno_ids.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace {

// Puts cell size values through their two stored forms and checks what comes back. Make builds a
// value from text, SaveRecord and LoadRecord carry it through a stream record, and ToXml and
// gp::ReadXmlString carry it through XML, while Document assembles XML data by hand for element
// orders and texts chosen by a test. Values that are loaded into usually start from a known text,
// so a load that did nothing, or a failed load that changed something, shows up. The text form
// gives the width without the height, so tests that care about the height compare whole records.
class CellSizePersistenceTest : public LeakChecked<ModuleTest> {
 protected:
  // A null text leaves the value as created, which is how the new-value sample is made. A refused
  // text is reported but the value is still returned, so the caller's own checks run as well.
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto value = New<IGPValue>(CLSID_GPKaCellSize);
    if (value && text) {
      EXPECT_EQ(SetText(value.Get(), text).code, 0) << text;
    }
    return value;
  }
};

// Texts whose values must survive every form; nullptr is a new value.
const char* const kSamples[] = {nullptr, "MAXOF", "MINOF", "25", "10 20", "0.125 3"};

TEST_F(CellSizePersistenceTest, SaveThenLoadGivesAnEqualValue) {
  for (const char* text : kSamples) {
    SCOPED_TRACE(text ? text : "<new>");
    // SaveRecord is called here without its second argument and still leaves the value not dirty,
    // as an explicit 1 does in the next test.
    auto saved = Make(text);
    Bytes record = SaveRecord(saved.Get());
    EXPECT_EQ(RecordVersion(record), 1);
    EXPECT_EQ(saved.As<IPersistStream>()->IsDirty(), S_FALSE);

    // The target starts as MINOF, so for the samples other than MINOF itself a load that returned
    // S_OK without reading anything would fail the comparison.
    auto loaded = Make("MINOF");
    ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
    EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
    EXPECT_EQ(IsEmptyValue(loaded.Get()), IsEmptyValue(saved.Get()));
    EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
    // The height, absent from the text, travels too.
    EXPECT_EQ(SaveRecord(loaded.Get()), record);
  }
}

TEST_F(CellSizePersistenceTest, SaveClearsTheDirtyFlagOnlyWhenAsked) {
  auto value = Make("25");
  auto persist = value.As<IPersistStream>();
  // Setting the text made the value dirty. The save with 0 must leave that standing, so it has to
  // come before the save with 1, which clears it.
  EXPECT_EQ(persist->IsDirty(), S_OK);
  SaveRecord(value.Get(), 0);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  SaveRecord(value.Get(), 1);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST_F(CellSizePersistenceTest, VersionZeroIsReadAndVersionTwoRefused) {
  auto saved = Make("10 20");
  Bytes record = SaveRecord(saved.Get());
  // The same bytes are offered under four version numbers. Versions 0 and 1 must give the same
  // value, and 0xFFFF checks that a refusal covers the top of the 16-bit range and not just the
  // next number.
  struct Case {
    std::uint16_t version;
    HRESULT status;
  } cases[] = {{0, S_OK}, {1, S_OK}, {2, E_FAIL}, {0xFFFF, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes changed = record;
    SetRecordVersion(&changed, c.version);
    auto loaded = Make("MINOF");
    EXPECT_EQ(LoadRecord(loaded.Get(), changed), c.status);
    if (c.status == S_OK) {
      EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
    } else {
      // A refused version must leave the earlier value in place: still MINOF, and not turned
      // empty.
      EXPECT_EQ(TextOf(loaded.Get()), "MINOF");
      EXPECT_FALSE(IsEmptyValue(loaded.Get()));
    }
  }
}

TEST_F(CellSizePersistenceTest, EveryTruncatedRecordFailsAndChangesNothing) {
  for (const char* text : kSamples) {
    SCOPED_TRACE(text ? text : "<new>");
    Bytes record = SaveRecord(Make(text).Get());
    // Guards against a record so short that the loop below would try next to nothing.
    ASSERT_GT(record.size(), 2u);
    // Cuts the record at each length from 0 bytes up to one byte short of whole, so a cut falls
    // inside each stored field as well as between fields.
    for (std::size_t n = 0; n < record.size(); ++n) {
      SCOPED_TRACE(n);
      Bytes prefix(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
      auto loaded = Make("7 8");
      auto persist = loaded.As<IPersistStream>();
      EXPECT_EQ(LoadRecord(loaded.Get(), prefix), E_FAIL);
      // "7 8" is shown as "7" because the text has the width alone.
      EXPECT_EQ(TextOf(loaded.Get()), "7");
      EXPECT_FALSE(IsEmptyValue(loaded.Get()));
      // The value was dirty from its text, and a failed load must not mark it as saved.
      EXPECT_EQ(persist->IsDirty(), S_OK);
    }
  }
}

TEST_F(CellSizePersistenceTest, StoredKindsOutsideTheTextFormsLoadButDoNotSerialize) {
  // Kind 9 has no text form. It can be set and stored in a record, but the text comes out as ""
  // and XML, which writes the kind as text, has to fail.
  auto value = Make();
  ASSERT_EQ(value.As<IGPKaCellSize>()->SetCellSize(9, nullptr), S_OK);
  Bytes record = SaveRecord(value.Get());
  auto loaded = Make("MINOF");
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), "");
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  EXPECT_EQ(loaded.As<IXMLSerialize>()->Serialize(data.Get()), E_FAIL);
}

TEST_F(CellSizePersistenceTest, XmlRoundTripGivesAnEqualValue) {
  for (const char* text : kSamples) {
    SCOPED_TRACE(text ? text : "<new>");
    auto saved = Make(text);
    std::string xml = ToXml(saved.Get());
    ASSERT_FALSE(xml.empty());
    auto loaded = Make("MINOF");
    ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
    EXPECT_EQ(IsEmptyValue(loaded.Get()), IsEmptyValue(saved.Get()));
    // For an empty value only the emptiness has to survive XML. The stream test above is stricter
    // and compares those values too.
    if (!IsEmptyValue(saved.Get())) {
      EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
      // Comparing the records also covers the height.
      EXPECT_EQ(SaveRecord(loaded.Get()), SaveRecord(saved.Get())) << xml;
    }
  }
}

// A hand-made document: the base's element saying the value is set, and
// the cell size elements given.
struct Element {
  const char16_t* name;
  const char16_t* text;  // text element when set, else a double
  double number;
};

// Elements are added in the order given, which lets a test check that order does not matter.
// Failures use EXPECT because the ASSERT macros cannot be used in a function that returns a value.
ComPtr<IXMLSerializeData> Document(const std::vector<Element>& elements) {
  ComPtr<IXMLSerializeData> data;
  EXPECT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  data->put_TypeName(Bstr(u"GPKaCellSize").Get());
  data->put_TypeNamespaceURI(Bstr(gp::kXmlNamespace).Get());
  data->AddBoolean(Bstr(u"IsEmpty").Get(), VARIANT_FALSE);
  for (const Element& e : elements) {
    // A set text decides the element's type, and the number beside it is then ignored.
    if (e.text)
      data->AddString(Bstr(e.name).Get(), Bstr(e.text).Get());
    else
      data->AddDouble(Bstr(e.name).Get(), e.number);
  }
  return data;
}

TEST_F(CellSizePersistenceTest, DeserializeReadsElementsByName) {
  // The second case puts the width first and the kind last, in lower case, and must show the width
  // 6 rather than the height 4. The MAXOF and MINOF cases carry no size elements, so sizes are
  // needed for VALUE alone.
  struct Case {
    std::vector<Element> elements;
    const char* shown;
  } cases[] = {
      {{{u"CellSizeType", u"VALUE", 0}, {u"CellHeight", nullptr, 4}, {u"CellWidth", nullptr, 3}}, "3"},
      {{{u"CellWidth", nullptr, 6}, {u"CellHeight", nullptr, 4}, {u"CellSizeType", u"value", 0}}, "6"},
      {{{u"CellSizeType", u"maxof", 0}}, "MAXOF"},
      {{{u"CellSizeType", u"MINOF", 0}}, "MINOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto value = Make();
    ASSERT_EQ(value.As<IXMLSerialize>()->Deserialize(Document(c.elements).Get()), S_OK);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    EXPECT_FALSE(IsEmptyValue(value.Get()));
  }
}

TEST_F(CellSizePersistenceTest, AnUnknownKindTextKeepsTheKind) {
  // The value starts as MINOF and the document names a kind that does not exist. Deserialize still
  // answers S_OK, so a caller cannot tell from the status that the kind was not taken.
  auto value = Make("MINOF");
  auto doc = Document({{u"CellSizeType", u"SOMETIMES", 0}});
  EXPECT_EQ(value.As<IXMLSerialize>()->Deserialize(doc.Get()), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "MINOF");
}

TEST_F(CellSizePersistenceTest, DeserializeWithoutARequiredElementFails) {
  const Element all[] = {{u"CellSizeType", u"VALUE", 0}, {u"CellHeight", nullptr, 4}, {u"CellWidth", nullptr, 3}};
  // Leaves out one element per round, first the kind, then the height, then the width. Each is
  // required when the kind is VALUE.
  for (std::size_t missing = 0; missing < std::size(all); ++missing) {
    SCOPED_TRACE(Utf16ToUtf8(all[missing].name));
    ComPtr<IXMLSerializeData> data;
    ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
    data->AddBoolean(Bstr(u"IsEmpty").Get(), VARIANT_FALSE);
    for (std::size_t i = 0; i < std::size(all); ++i) {
      if (i == missing) continue;
      if (all[i].text)
        data->AddString(Bstr(all[i].name).Get(), Bstr(all[i].text).Get());
      else
        data->AddDouble(Bstr(all[i].name).Get(), all[i].number);
    }
    auto value = Make();
    EXPECT_EQ(value.As<IXMLSerialize>()->Deserialize(data.Get()), E_FAIL);
  }
  // A size that is no number is as good as missing.
  auto value = Make();
  // The height is present under the right name but as the string "tall", so finding the element is
  // not enough.
  auto doc = Document({{u"CellSizeType", u"VALUE", 0}, {u"CellHeight", u"tall", 0}, {u"CellWidth", nullptr, 3}});
  EXPECT_EQ(value.As<IXMLSerialize>()->Deserialize(doc.Get()), E_FAIL);
}

TEST_F(CellSizePersistenceTest, AnEmptyDocumentLeavesTheValueEmpty) {
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  // With IsEmpty true no cell size element is looked for: the same document with IsEmpty false
  // would lack the required kind. The earlier "25" has to go.
  data->AddBoolean(Bstr(u"IsEmpty").Get(), VARIANT_TRUE);
  auto value = Make("25");
  ASSERT_EQ(value.As<IXMLSerialize>()->Deserialize(data.Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
}

}  // namespace
}  // namespace ka::test
