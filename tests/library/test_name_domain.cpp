// The two name domains: names short enough and made of letters, digits and
// "_", and tables whose path carries a given extension (tables made with
// GDAL in a temporary folder).
#include <gdal.h>

#include <string>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "interfaces/ka_expressions.h"
#include "support/test_tables.h"
#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

// Hands values to the two domains and compares the error code in the returned message with the
// expected one. Membership carries out that check for both, while the settings are varied through
// Names and Domain. The first half covers names, limited by length and characters; the second
// extends the same fixture with real tables on disk, accepted or refused by the extension of their
// path. Both halves then put the settings through copy, comparison, stream and XML, including
// damaged and incomplete input.
class NameDomainTest : public LeakChecked<ModuleTest> {
 protected:
  // CheckMembership succeeds even for a refused value, so the verdict is the code in the message:
  // 0 when accepted. If no message comes back the result is -2, which matches no expected code.
  static LONG Membership(IUnknown* domain, IUnknown* value) {
    ComPtr<IGPMessage> message;
    HRESULT hr = QueryAs<IGPDomain>(domain)->CheckMembership(QueryAs<IGPValue>(value).Get(), message.Put());
    EXPECT_EQ(hr, S_OK);
    LONG code = -2;
    if (message) message->get_ErrorCode(&code);
    return code;
  }
  // Wraps the characters in a string value, since the domain checks values and not bare strings.
  static ComPtr<IGPValue> Text(std::u16string_view text) {
    ComPtr<IGPString> s;
    EXPECT_EQ(CreateAndRun(CLSID_GPString, &s), S_OK);
    EXPECT_EQ(s->put_Value(Bstr(text).Get()), S_OK);
    return s.As<IGPValue>();
  }
  ComPtr<IGPKaNameDomain> Names(LONG maxLength, VARIANT_BOOL alphaNumericOnly) {
    auto d = New<IGPKaNameDomain>(CLSID_GPKaNameDomain);
    if (d) {
      d->put_MaxLength(maxLength);
      d->put_AlphaNumericOnly(alphaNumericOnly);
    }
    return d;
  }
};

TEST_F(NameDomainTest, ANewNameDomainTakes128LettersAndDigits) {
  auto d = New<IGPKaNameDomain>(CLSID_GPKaNameDomain);
  LONG length = 0;
  VARIANT_BOOL only = VARIANT_FALSE;
  ASSERT_EQ(d->get_MaxLength(&length), S_OK);
  ASSERT_EQ(d->get_AlphaNumericOnly(&only), S_OK);
  EXPECT_EQ(length, 128);
  EXPECT_EQ(only, VARIANT_TRUE);
  EXPECT_EQ(d->get_MaxLength(nullptr), E_POINTER);
  // Null for the result is refused; a null name by itself is accepted, as a later test shows.
  EXPECT_EQ(d->IsValidName(nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(d.As<IGPDomain>() && d.As<IXMLSerialize>() && d.As<IClone>() && d.As<IPersistStream>() &&
              d.As<IPersist>());
}

TEST_F(NameDomainTest, NamesAreCheckedForLengthAndCharacters) {
  // Exactly 128 characters, so it just fits the default limit and one more character goes over it.
  const std::u16string letters128 = std::u16string(64, u'a') + std::u16string(64, u'7');
  struct Case {
    LONG maxLength;
    // Passed on as raw 16 bits, so that a value such as 1 can be tried.
    VARIANT_BOOL only;
    std::u16string name;
    LONG code;
  } cases[] = {
      {128, VARIANT_TRUE, letters128, 0},
      {128, VARIANT_TRUE, letters128 + u"b", 10381},
      {128, VARIANT_TRUE, u"ab cd efgh", 10383},
      {128, VARIANT_TRUE, u"Z\u00FCrich_2", 0},
      {128, VARIANT_TRUE, u"\u0416\u0435\u043B_\u03A9", 0},
      {128, VARIANT_TRUE, u"a-b", 10383},
      {128, VARIANT_TRUE, u"emoji\U0001F600", 10383},
      {128, VARIANT_FALSE, u"my file.v2", 0},
      {5, VARIANT_FALSE, u"a b c", 0},
      {5, VARIANT_FALSE, u"a b cd", 10381},
      // Only 0xFFFF counts as true.
      {128, 1, u"a b", 0},
      {-1, VARIANT_FALSE, u"x", 10381},
  };
  // Code 10381 means too long and 10383 a character not allowed. "a b cd" has 6 characters against
  // a limit of 5, and a limit of -1 refuses even one. Letters outside ASCII pass, while the blank,
  // the hyphen and the emoji do not.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    auto d = Names(c.maxLength, c.only);
    EXPECT_EQ(Membership(d.Get(), Text(c.name).Get()), c.code);
    // The direct call and the membership check must agree for each name.
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(d->IsValidName(Bstr(c.name).Get(), &valid), S_OK);
    EXPECT_EQ(valid, c.code == 0 ? VARIANT_TRUE : VARIANT_FALSE);
  }
  // The empty name is valid; an empty value is answered as such.
  auto d = Names(128, VARIANT_TRUE);
  VARIANT_BOOL valid = VARIANT_FALSE;
  // A null string counts as the empty name, which breaks neither rule.
  ASSERT_EQ(d->IsValidName(nullptr, &valid), S_OK);
  EXPECT_EQ(valid, VARIANT_TRUE);
  EXPECT_EQ(Membership(d.Get(), New<IUnknown>(CLSID_GPKaMapAlgebraExp).Get()), 893);
  // A value that is no string.
  auto cellSize = New<IGPValue>(CLSID_GPKaCellSize);
  ASSERT_EQ(SetText(cellSize.Get(), "10").code, 0);
  // "10" would pass as a name, so the refusal comes from the kind of value; it shares the code
  // used for names that are too long.
  EXPECT_EQ(Membership(d.Get(), cellSize.Get()), 10381);
}

TEST_F(NameDomainTest, NameDomainCopyCompareAndPersist) {
  auto a = Names(20, VARIANT_FALSE);
  auto b = Names(128, VARIANT_TRUE);
  EXPECT_FALSE(Equal(a.Get(), b.Get()));
  ASSERT_EQ(b.As<IClone>()->Assign(a.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(Equal(a.Get(), b.Get()));
  auto other = New<IClone>(CLSID_GPKaTextTableNameDomain);
  // The two domain classes do not copy into each other, nor do they compare as equal.
  EXPECT_EQ(b.As<IClone>()->Assign(other.Get()), E_INVALIDARG);
  EXPECT_FALSE(Equal(b.Get(), other.Get()));

  Bytes record = SaveRecord(a.Get());
  // Two bytes of version, four of length limit and two of flag, 8 in all. A change in this sum
  // means that the stored layout has changed.
  EXPECT_EQ(record.size(), 2u + 4 + 2);
  auto loaded = Names(128, VARIANT_TRUE);
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_TRUE(Equal(loaded.Get(), a.Get()));
  for (std::size_t n = 0; n < record.size(); ++n) {
    auto damaged = Names(128, VARIANT_TRUE);
    EXPECT_EQ(LoadRecord(damaged.Get(), Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n))),
              E_FAIL);
    // A record cut short must leave the domain as it was, so values may be taken over only after
    // the whole record has been read.
    EXPECT_TRUE(Equal(damaged.Get(), Names(128, VARIANT_TRUE).Get()));
  }
  Bytes future = record;
  SetRecordVersion(&future, 2);
  EXPECT_EQ(LoadRecord(loaded.Get(), future), E_FAIL);

  auto fromXml = Names(128, VARIANT_TRUE);
  ASSERT_EQ(gp::ReadXmlString(ToXml(a.Get()), fromXml.Get()), S_OK);
  EXPECT_TRUE(Equal(fromXml.Get(), a.Get()));
  // Supplies one of the two settings at a time; whichever is missing, reading must fail, so
  // neither has a silent default.
  for (const char16_t* keep : {u"AlphaNumericOnly", u"MaxLength"}) {
    SCOPED_TRACE(Utf16ToUtf8(keep));
    ComPtr<IXMLSerializeData> data;
    ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
    if (keep[0] == u'A')
      data->AddBoolean(Bstr(keep).Get(), VARIANT_FALSE);
    else
      data->AddInteger(Bstr(keep).Get(), 5);
    EXPECT_EQ(Names(1, VARIANT_TRUE).As<IXMLSerialize>()->Deserialize(data.Get()), E_FAIL);
  }
}

// Only 0xFFFF restricts the characters, so a saved domain must accept after
// loading exactly what it accepted before, whatever 16 bits its flag holds.
TEST_F(NameDomainTest, TheFlagKeepsItsMeaningThroughStreamAndXml) {
  // 1 and 0x7FFF are non-zero yet not VARIANT_TRUE, which is 0xFFFF; code that tested for non-zero
  // would treat them as a restriction.
  const VARIANT_BOOL flags[] = {VARIANT_FALSE, 1, 0x7FFF, VARIANT_TRUE};
  for (VARIANT_BOOL flag : flags) {
    SCOPED_TRACE(flag);
    auto saved = Names(40, flag);
    VARIANT_BOOL before = VARIANT_FALSE;
    // The blank in "a b" makes the answer depend on the flag alone: it is valid for the first
    // three flags and invalid for VARIANT_TRUE.
    ASSERT_EQ(saved->IsValidName(Bstr(u"a b").Get(), &before), S_OK);

    auto fromStream = Names(128, VARIANT_TRUE);
    ASSERT_EQ(LoadRecord(fromStream.Get(), SaveRecord(saved.Get())), S_OK);
    VARIANT_BOOL stored = 0;
    ASSERT_EQ(fromStream->get_AlphaNumericOnly(&stored), S_OK);
    // The stream keeps the exact 16 bits. For XML just the behaviour is compared further down,
    // because a boolean there need not keep them.
    EXPECT_EQ(stored, flag);
    EXPECT_TRUE(Equal(fromStream.Get(), saved.Get()));

    auto fromXml = Names(128, VARIANT_TRUE);
    ASSERT_EQ(gp::ReadXmlString(ToXml(saved.Get()), fromXml.Get()), S_OK);
    VARIANT_BOOL after = VARIANT_TRUE;
    ASSERT_EQ(fromXml->IsValidName(Bstr(u"a b").Get(), &after), S_OK);
    EXPECT_EQ(after, before);
  }
}

// Tables made through GDAL: a CSV file, a dBase file, and a table named
// inside a folder (a path without extension).
class TextTableNameDomainTest : public NameDomainTest {
 protected:
  // The drivers must be registered before MakeTable asks for one by name, and the folder must
  // exist before a table is written into it.
  void SetUp() override {
    NameDomainTest::SetUp();
    GDALAllRegister();
    csv_ = MakeTable("CSV", folder_.Path("scores.csv"), "scores");
    std::filesystem::create_directory(folder_.Path("tables"));
    MakeTable("ESRI Shapefile", folder_.Path("tables"), "attrs");
    dbf_ = folder_.Path("tables") + "/attrs.dbf";
    // The same table as dbf_, named by layer and without an extension, so the two differ in their
    // path alone.
    inFolder_ = folder_.Path("tables") + "/attrs";
    notATable_ = folder_.File("notes.txt", "not a table\n");
  }
  // A table of one integer column, "score", and one row.
  static std::string MakeTable(const char* driverName, const std::string& path, const char* layerName) {
    WriteTable(driverName, path, layerName, {{"score", OFTInteger}}, {{"7"}});
    return path;
  }
  // Goes through the utility service, which decides from the path what kind of element to make, so
  // the domain sees tables as a tool would receive them.
  ComPtr<IGPValue> Element(const std::string& path) {
    ComPtr<IGPUtilities> utilities;
    EXPECT_EQ(CreateAndRun(CLSID_GPUtilities, &utilities), S_OK);
    ComPtr<IDataElement> element;
    EXPECT_EQ(utilities->MakeDataElement(Bstr::FromUtf8(path).Get(), element.Put()), S_OK) << path;
    return element.As<IGPValue>();
  }
  // A null extension leaves the new domain untouched, which is the state that accepts only paths
  // without one.
  ComPtr<IGPKaTextTableNameDomain> Domain(const char16_t* extension) {
    auto d = New<IGPKaTextTableNameDomain>(CLSID_GPKaTextTableNameDomain);
    if (d && extension) d->put_Extension(Bstr(extension).Get());
    return d;
  }

  TempFolder folder_;
  std::string csv_, dbf_, inFolder_, notATable_;
};

TEST_F(TextTableNameDomainTest, TablesAreCheckedByTheirPathsExtension) {
  struct Case {
    const char16_t* extension;
    // Points at fixture members, which SetUp has filled before the test body runs.
    const std::string* path;
    LONG code;
  } cases[] = {
      {nullptr, &inFolder_, 0}, {nullptr, &csv_, 10387}, {u".csv", &csv_, 0},          {u".CSV", &csv_, 0},
      {u".Dbf", &dbf_, 0},      {u".csv", &dbf_, 10387}, {u".csv", &inFolder_, 10387}, {u".txt", &notATable_, 10386},
  };
  // Code 10387 means that the extension does not match and 10386 that the value is no table.
  // Letter case is ignored, so .Dbf accepts attrs.dbf. An unset extension refuses scores.csv, and
  // notes.txt is refused although its extension matches.
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.path);
    auto domain = Domain(c.extension);
    auto element = Element(*c.path);
    ASSERT_TRUE(element);
    EXPECT_EQ(Membership(domain.Get(), element.Get()), c.code);
  }
  EXPECT_EQ(Membership(Domain(nullptr).Get(), New<IUnknown>(CLSID_GPKaMapAlgebraExp).Get()), 893);
}

TEST_F(TextTableNameDomainTest, CopyCompareAndPersist) {
  auto none = Domain(nullptr);
  // A non-null start value shows that the unset extension is written out as a null string.
  BSTR text = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(none->get_Extension(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(none->get_Extension(nullptr), E_POINTER);

  auto csv = Domain(u".csv");
  EXPECT_TRUE(Equal(csv.Get(), Domain(u".CSV").Get()));
  EXPECT_FALSE(Equal(csv.Get(), none.Get()));
  ASSERT_EQ(none.As<IClone>()->Assign(csv.As<IClone>().Get()), S_OK);
  Bstr copied;
  ASSERT_EQ(none->get_Extension(copied.Out()), S_OK);
  EXPECT_EQ(copied.Utf8(), ".csv");
  EXPECT_EQ(none.As<IClone>()->Assign(New<IClone>(CLSID_GPKaNameDomain).Get()), E_INVALIDARG);

  Bytes record = SaveRecord(csv.Get());
  auto loaded = Domain(u".dbf");
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_TRUE(Equal(loaded.Get(), csv.Get()));
  // Here the refusal alone is checked for each shortened record, on a fresh domain every time.
  for (std::size_t n = 0; n < record.size(); ++n)
    EXPECT_EQ(LoadRecord(Domain(nullptr).Get(), Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n))),
              E_FAIL);
  Bytes future = record;
  SetRecordVersion(&future, 2);
  EXPECT_EQ(LoadRecord(loaded.Get(), future), E_FAIL);

  auto fromXml = Domain(nullptr);
  ASSERT_EQ(gp::ReadXmlString(ToXml(csv.Get()), fromXml.Get()), S_OK);
  EXPECT_TRUE(Equal(fromXml.Get(), csv.Get()));
  // The empty extension is a setting too: it reads back over another one.
  auto emptied = Domain(u".dbf");
  ASSERT_EQ(gp::ReadXmlString(ToXml(Domain(nullptr).Get()), emptied.Get()), S_OK);
  EXPECT_TRUE(Equal(emptied.Get(), Domain(nullptr).Get()));
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  // Data without an extension entry is refused, which keeps a missing setting distinct from an
  // empty one.
  EXPECT_EQ(Domain(u".csv").As<IXMLSerialize>()->Deserialize(data.Get()), E_FAIL);
}

}  // namespace
}  // namespace ka::test
