// The host's remap services as the library reaches them by class
// identifier: remap objects, the number format and the utilities that turn
// remaps into texts and back.
#include <string>
#include <vector>

#include "test_remap_support.h"

namespace ka::test {
namespace {

// Exercises remap, number format and utility objects made with HostObject, through their COM
// interfaces, comparing statuses, output arguments and record texts. The fixture's two helpers
// carry most of the record traffic: Add writes a record from two UTF-8 texts and RecordTexts reads
// a whole remap back as a list, so one comparison covers both content and order. Each test makes
// its own objects, so no state passes from one test to another. Within a test the order of calls
// matters, since later expectations build on the records and settings left by earlier steps.
class RemapHostTest : public RemapTest {
 protected:
  // Joins each record as "in>out", so range 2 to 5 mapped to NoData reads "2 5>NODATA". The NoData
  // mapping is not counted as a record and so never shows up here; tests ask QueryNoData for it.
  // The checks are EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a
  // value.
  static std::vector<std::string> RecordTexts(IRemap* remap) {
    std::vector<std::string> texts;
    LONG n = 0;
    EXPECT_EQ(remap->get_Count(&n), S_OK);
    for (LONG i = 0; i < n; ++i) {
      Bstr in, out;
      EXPECT_EQ(remap->QueryRecordText(i, in.Out(), out.Out()), S_OK);
      texts.push_back(in.Utf8() + ">" + out.Utf8());
    }
    return texts;
  }
  // Returns the status unchecked so that callers can expect a refusal as well as success. Both
  // temporary Bstr objects live until the call has returned.
  static HRESULT Add(IRemap* remap, const char* in, const char* out) {
    return remap->AddRecordText(Bstr::FromUtf8(in).Get(), Bstr::FromUtf8(out).Get());
  }
};

TEST_F(RemapHostTest, RecordTextsReadBackAsTheyWereWritten) {
  // Spacing is normalised, so " 2   5 " reads back as "2 5". 0.1 comes back with 17 significant
  // digits, enough for the text to read as the same double again. Number remaps refuse three
  // inputs, a fractional output and an output beyond 32 bits such as 99999999999.
  struct Case {
    const CLSID* clsid;
    const char* in;
    const char* out;
    HRESULT status;
    const char* record;  // as the remap gives it back; nullptr: none added
  } cases[] = {
      {&CLSID_NumberRemap, "1", "10", S_OK, "1>10"},
      {&CLSID_NumberRemap, " 2   5 ", "nodata", S_OK, "2 5>NODATA"},
      {&CLSID_NumberRemap, "0.1", "-3", S_OK, "0.10000000000000001>-3"},
      {&CLSID_NumberRemap, "x", "1", E_INVALIDARG, nullptr},
      {&CLSID_NumberRemap, "1 2 3", "1", E_INVALIDARG, nullptr},
      {&CLSID_NumberRemap, "1", "2.5", E_INVALIDARG, nullptr},
      {&CLSID_NumberRemap, "1", "99999999999", E_INVALIDARG, nullptr},
      {&CLSID_StringRemap, "red pine", "2", S_OK, "red pine>2"},
      {&CLSID_StringRemap, "oak", "NODATA", S_OK, "oak>NODATA"},
      {&CLSID_StringRemap, "oak", "", E_INVALIDARG, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " / " + c.out);
    // A new remap for each case keeps a record accepted earlier out of the later comparisons.
    auto remap = HostObject<IRemap>(*c.clsid);
    EXPECT_EQ(Add(remap.Get(), c.in, c.out), c.status);
    std::vector<std::string> expected;
    // For a refused case the list stays empty, which also proves that a failed Add leaves no
    // partial record behind.
    if (c.record) expected.push_back(c.record);
    EXPECT_EQ(RecordTexts(remap.Get()), expected);
  }
  // The input NODATA stands for the NoData mapping.
  auto remap = HostObject<IRemap>(CLSID_NumberRemap);
  ASSERT_EQ(Add(remap.Get(), "NODATA", "7"), S_OK);
  VARIANT_BOOL mapped = VARIANT_FALSE;
  LONG value = 0;
  ASSERT_EQ(remap->QueryNoData(&mapped, &value), S_OK);
  EXPECT_EQ(mapped, VARIANT_TRUE);
  EXPECT_EQ(value, 7);
  // The same variable now receives the count, overwriting the 7. Zero shows that the NoData
  // mapping is kept apart from the records.
  EXPECT_EQ(remap->get_Count(&value), S_OK);
  EXPECT_EQ(value, 0);
}

TEST_F(RemapHostTest, RecordsKeepTheirOrderThroughEdits) {
  auto remap = HostObject<IRemap>(CLSID_NumberRemap);
  for (const char* r : {"1", "2", "3", "4"}) ASSERT_EQ(Add(remap.Get(), r, r), S_OK);
  // The target index counts in the list as it stands after the move. Taking "1" out of 1 2 3 4
  // leaves 2 3 4, and index 2 there gives 2 3 1 4.
  ASSERT_EQ(remap->MoveRecord(0, 2), S_OK);
  EXPECT_EQ(RecordTexts(remap.Get()), (std::vector<std::string>{"2>2", "3>3", "1>1", "4>4"}));
  ASSERT_EQ(remap->MoveRecord(3, 0), S_OK);
  EXPECT_EQ(RecordTexts(remap.Get()), (std::vector<std::string>{"4>4", "2>2", "3>3", "1>1"}));
  ASSERT_EQ(remap->RemoveRecord(1), S_OK);
  EXPECT_EQ(RecordTexts(remap.Get()), (std::vector<std::string>{"4>4", "3>3", "1>1"}));
  // Three records remain, so index 3 is one past the end. The two edits and the query refuse bad
  // indexes with E_INVALIDARG rather than clamping them.
  EXPECT_EQ(remap->RemoveRecord(3), E_INVALIDARG);
  EXPECT_EQ(remap->MoveRecord(-1, 0), E_INVALIDARG);
  Bstr in, out;
  EXPECT_EQ(remap->QueryRecordText(3, in.Out(), out.Out()), E_INVALIDARG);

  LONG largest = 0, smallest = 0;
  // A record that maps to NoData has no new value to compare. The extremes still come from 4, 3
  // and 1; were it counted as 0, the smallest would be 0.
  ASSERT_EQ(Add(remap.Get(), "9", "NODATA"), S_OK);
  EXPECT_EQ(remap->get_MaxNewValue(&largest), S_OK);
  EXPECT_EQ(remap->get_MinNewValue(&smallest), S_OK);
  EXPECT_EQ(largest, 4);
  EXPECT_EQ(smallest, 1);
  remap->MapNoData(5);
  ASSERT_EQ(remap->UnmapNoData(), S_OK);
  // Starts as VARIANT_TRUE so that the expected VARIANT_FALSE must have been written by
  // QueryNoData.
  VARIANT_BOOL mapped = VARIANT_TRUE;
  LONG value = -1;
  remap->QueryNoData(&mapped, &value);
  EXPECT_EQ(mapped, VARIANT_FALSE);
  // The mapping is set again so that Clear has one to drop: it must remove the mapping along with
  // the records.
  remap->MapNoData(5);
  ASSERT_EQ(remap->Clear(), S_OK);
  EXPECT_TRUE(RecordTexts(remap.Get()).empty());
  remap->QueryNoData(&mapped, &value);
  EXPECT_EQ(mapped, VARIANT_FALSE);
  // Still holds 4 from the earlier query, so reading 0 shows that an empty remap succeeds and
  // writes 0.
  EXPECT_EQ(remap->get_MaxNewValue(&largest), S_OK);
  EXPECT_EQ(largest, 0);
}

TEST_F(RemapHostTest, NumberRemapsLookUpRangesInOrder) {
  auto remap = HostObject<INumberRemap>(CLSID_NumberRemap);
  // The first two ranges overlap on purpose. 7 lies in both and takes 1 from the earlier record,
  // while 12 lies only in the second and takes 2.
  remap->MapRange(0, 10, 1);
  remap->MapRange(5, 15, 2);
  remap->MapRangeToNoData(20, 30);
  remap->MapValue(-4, 9);
  struct Case {
    double value;
    HRESULT status;
    LONG newValue;
    bool toNoData;
  } cases[] = {
      {7, S_OK, 1, false}, {12, S_OK, 2, false}, {25, S_OK, 0, true}, {-4, S_OK, 9, false}, {17, S_FALSE, 0, false}};
  for (const Case& c : cases) {
    // The starting values differ from what a miss must give. 17 lies between 15 and 20, so Lookup
    // returns S_FALSE and still sets the value to 0 and the flag to false.
    LONG v = -1;
    VARIANT_BOOL nd = VARIANT_TRUE;
    EXPECT_EQ(remap->Lookup(c.value, &v, &nd), c.status) << c.value;
    EXPECT_EQ(v, c.newValue) << c.value;
    EXPECT_EQ(nd != VARIANT_FALSE, c.toNoData) << c.value;
  }
  double lo = 0, hi = 0;
  // The bounds span all kinds of records: -4 comes from the single value and 30 from the range
  // that maps to NoData.
  EXPECT_EQ(remap->get_Range(&lo, &hi), S_OK);
  EXPECT_EQ(lo, -4);
  EXPECT_EQ(hi, 30);
  VARIANT_BOOL overlaps = VARIANT_FALSE;
  EXPECT_EQ(remap->HasOverlaps(&overlaps), S_OK);
  EXPECT_EQ(overlaps, VARIANT_TRUE);
  auto apart = HostObject<INumberRemap>(CLSID_NumberRemap);
  // Without records there are no bounds to give, which is reported as S_FALSE and not as an error.
  EXPECT_EQ(apart->get_Range(&lo, &hi), S_FALSE);
  // Added out of order, the ranges 10 to 20, 0 to 9.5 and 21 to 25 do not touch. The answer must
  // not depend on the order of the records.
  apart->MapRange(10, 20, 1);
  apart->MapRange(0, 9.5, 1);
  apart->MapRange(25, 21, 1);  // a reversed range counts the same
  EXPECT_EQ(apart->HasOverlaps(&overlaps), S_OK);
  EXPECT_EQ(overlaps, VARIANT_FALSE);
  // 22 falls inside the range given as 25 to 21, so a single value can overlap a range, and a
  // reversed one is compared by its true bounds.
  apart->MapValue(22, 3);
  EXPECT_EQ(apart->HasOverlaps(&overlaps), S_OK);
  EXPECT_EQ(overlaps, VARIANT_TRUE);
}

TEST_F(RemapHostTest, StringRemapsFindTheFirstRecordOfAText) {
  auto remap = HostObject<IStringRemap>(CLSID_StringRemap);
  remap->MapText(Bstr(u"oak").Get(), 1);
  remap->MapTextToNoData(Bstr(u"pine").Get());
  // A repeated text is added as a third record, not merged with the first. Lookup then gives 1
  // from record 0 and never reaches the 3.
  remap->MapText(Bstr(u"oak").Get(), 3);
  LONG index = -1, value = -1;
  VARIANT_BOOL nd = VARIANT_TRUE;
  EXPECT_EQ(remap->FindText(Bstr(u"pine").Get(), &index), S_OK);
  EXPECT_EQ(index, 1);
  // Matching respects case. The index held 1 from the previous search, so -1 shows that a miss
  // overwrites it.
  EXPECT_EQ(remap->FindText(Bstr(u"Oak").Get(), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(remap->Lookup(Bstr(u"oak").Get(), &value, &nd), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(nd, VARIANT_FALSE);
}

// Records added from a held text are the records MapText and
// MapTextToNoData add, the embedded NUL and the NoData value included.
TEST_F(RemapHostTest, StringRecordsFromHeldTextsEqualThoseFromTexts) {
  auto byText = HostObject<IStringRemap>(CLSID_StringRemap);
  auto bySpan = HostObject<IStringRemap>(CLSID_StringRemap);
  auto fill = bySpan.As<IStringRemapFill>();
  ASSERT_TRUE(fill);
  // The length is given because construction from the pointer alone would stop at the NUL and keep
  // only "a".
  const std::u16string withNul(u"a\0b", 3);
  ASSERT_EQ(byText->MapText(Bstr(u"red pine").Get(), 7), S_OK);
  ASSERT_EQ(byText->MapTextToNoData(Bstr(withNul).Get()), S_OK);
  ASSERT_EQ(byText->MapText(Bstr(u"").Get(), -2), S_OK);
  // Longer than the text to be added: only the first 8 characters, "red pine", are passed, so the
  // span's length must be obeyed and no terminator expected.
  const std::u16string_view pine = u"red pine and more";
  // Room made ahead adds no record.
  ASSERT_EQ(bySpan.As<IRemapReserve>()->ReserveRecords(3), S_OK);
  ASSERT_EQ(fill->MapTextSpan(pine.data(), 8, 7, VARIANT_FALSE), S_OK);
  // With the NoData flag set the 99 must have no effect, or this record would differ from the one
  // MapTextToNoData made.
  ASSERT_EQ(fill->MapTextSpan(withNul.data(), 3, 99, VARIANT_TRUE), S_OK);
  // A null pointer is accepted with length 0 and means the empty text. With length 2 it is
  // refused, and the comparison below shows that no record was added.
  ASSERT_EQ(fill->MapTextSpan(nullptr, 0, -2, VARIANT_FALSE), S_OK);
  EXPECT_EQ(fill->MapTextSpan(nullptr, 2, 1, VARIANT_FALSE), E_POINTER);
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(byText.As<IClone>()->IsEqual(bySpan.As<IClone>().Get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(RemapHostTest, ClonesAreEqualOnlyWithinTheirKind) {
  auto numbers = HostObject<IRemap>(CLSID_NumberRemap);
  Add(numbers.Get(), "1 2", "3");
  numbers->MapNoData(4);
  ComPtr<IClone> copy;
  ASSERT_EQ(numbers.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), numbers.Get()));
  // Changes the copy alone. The two then differ, so the clone has its own NoData mapping and
  // equality takes that mapping into account.
  copy.As<IRemap>()->UnmapNoData();
  EXPECT_FALSE(Equal(copy.Get(), numbers.Get()));
  // Assign replaces the whole content, bringing back the mapping just removed.
  ASSERT_EQ(copy->Assign(numbers.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), numbers.Get()));
  auto strings = HostObject<IRemap>(CLSID_StringRemap);
  Add(strings.Get(), "1 2", "3");
  EXPECT_FALSE(Equal(strings.Get(), numbers.Get()));
  // Assigning across kinds is refused even though both hold the record text "1 2>3", and the
  // target keeps its record.
  EXPECT_EQ(strings.As<IClone>()->Assign(numbers.As<IClone>().Get()), E_INVALIDARG);
  EXPECT_EQ(RecordTexts(strings.Get()), (std::vector<std::string>{"1 2>3"}));
}

TEST_F(RemapHostTest, TheNumberFormatRoundsAndReads) {
  auto format = HostObject<INumberFormat>(CLSID_NumberFormat);
  LONG option = -1, digits = -1;
  format->get_RoundingOption(&option);
  format->get_RoundingValue(&digits);
  // A new format rounds to 6 decimal places until told otherwise.
  EXPECT_EQ(option, NumberRoundDecimalPlaces);
  EXPECT_EQ(digits, 6);
  // Option 0 counts decimal places and option 1 significant digits. With option 1, 1234.5678 at 3
  // digits turns to exponent form, 1.23e+03, and 0 digits works as 1, so 0.77 gives 0.8. A
  // negative value that rounds to zero loses its sign.
  struct Case {
    LONG option, digits;
    double value;
    const char* text;
  } cases[] = {{0, 2, 3.14159, "3.14"},
               {0, 0, 2.7, "3"},
               {0, 6, -0.0000001, "0.000000"},
               {1, 3, 1234.5678, "1.23e+03"},
               {1, 4, -0.000123456, "-0.0001235"},
               {1, 0, 0.77, "0.8"},
               {0, 17, 0.5, "0.50000000000000000"}};
  for (const Case& c : cases) {
    ASSERT_EQ(format->put_RoundingOption(c.option), S_OK);
    ASSERT_EQ(format->put_RoundingValue(c.digits), S_OK);
    Bstr text;
    ASSERT_EQ(format->ValueToString(c.value, text.Out()), S_OK);
    EXPECT_EQ(text.Utf8(), c.text) << c.value;
    double back = 0;
    // Only the status is checked, because the rounded text need not give the value back: 3.14159
    // was written as 3.14.
    EXPECT_EQ(format->StringToValue(text.Get(), &back), S_OK);
  }
  EXPECT_EQ(format->put_RoundingOption(2), E_INVALIDARG);
  EXPECT_EQ(format->put_RoundingValue(18), E_INVALIDARG);
  EXPECT_EQ(format->put_RoundingValue(-1), E_INVALIDARG);
  format->get_RoundingValue(&digits);
  // The last case set 17, the largest count accepted. The refused 18 and -1 must leave it in
  // place.
  EXPECT_EQ(digits, 17);
  double value = 0;
  // Spaces around a number are ignored, but the comma is not taken as a decimal sign.
  EXPECT_EQ(format->StringToValue(Bstr(u" 1.5e3 ").Get(), &value), S_OK);
  EXPECT_EQ(value, 1500);
  EXPECT_EQ(format->StringToValue(Bstr(u"1,5").Get(), &value), E_INVALIDARG);
}

TEST_F(RemapHostTest, RemapTextsRebuildAllOrNothing) {
  auto utilities = HostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
  auto remap = HostObject<IRemap>(CLSID_NumberRemap);
  Add(remap.Get(), "0.333333 0.666666", "1");
  Add(remap.Get(), "5", "NODATA");
  remap->MapNoData(8);
  auto format = HostObject<INumberFormat>(CLSID_NumberFormat);
  // With one decimal place 0.333333 becomes 0.3 and 5 becomes 5.0. The outputs are whole numbers
  // and stay unformatted.
  format->put_RoundingValue(1);
  ComPtr<IStringArray> inputs, outputs;
  ASSERT_EQ(utilities->FillStringsFromRemap(remap.Get(), format.Get(), inputs.Put(), outputs.Put()), S_OK);
  LONG n = 0;
  inputs->get_Count(&n);
  std::vector<std::string> texts;
  for (LONG i = 0; i < n; ++i) {
    Bstr in, out;
    inputs->get_Element(i, in.Out());
    outputs->get_Element(i, out.Out());
    texts.push_back(in.Utf8() + ">" + out.Utf8());
  }
  // The NoData mapping travels as a last pair after the records, so three pairs come from two
  // records.
  EXPECT_EQ(texts, (std::vector<std::string>{"0.3 0.7>1", "5.0>NODATA", "NODATA>8"}));
  // Rebuilding from rounded texts makes the rounding permanent: the limits are now the doubles
  // nearest to 0.3 and 0.7. The NODATA pair becomes the mapping again, which leaves two records.
  ASSERT_EQ(utilities->FillRemapFromStrings(remap.Get(), inputs.Get(), outputs.Get()), S_OK);
  EXPECT_EQ(RecordTexts(remap.Get()),
            (std::vector<std::string>{"0.29999999999999999 0.69999999999999996>1", "5>NODATA"}));
  // A text that does not read changes nothing.
  inputs->Add(Bstr(u"oak").Get());
  outputs->Add(Bstr(u"1").Get());
  EXPECT_EQ(utilities->FillRemapFromStrings(remap.Get(), inputs.Get(), outputs.Get()), E_INVALIDARG);
  EXPECT_EQ(RecordTexts(remap.Get()).size(), 2u);
  // There are now five outputs for four inputs, with "oak" still among the inputs.
  outputs->Add(Bstr(u"1").Get());
  EXPECT_EQ(utilities->FillRemapFromStrings(remap.Get(), inputs.Get(), outputs.Get()), E_INVALIDARG);
}

TEST_F(RemapHostTest, VariantConversions) {
  auto utilities = HostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
  // The two conversions are judged separately because they can differ: 3e10 does not fit a LONG
  // yet is a valid double, and 2.25 loses its fraction only as a LONG.
  struct Case {
    Variant value;
    HRESULT longStatus;
    LONG asLong;
    HRESULT doubleStatus;
    double asDouble;
  } cases[] = {{Variant::Text(u"12"), S_OK, 12, S_OK, 12},
               {Variant::Double(2.25), S_OK, 2, S_OK, 2.25},
               {Variant::Double(3e10), DISP_E_OVERFLOW, 0, S_OK, 3e10},
               {Variant::Text(u"oak"), E_INVALIDARG, 0, E_INVALIDARG, 0},
               {Variant::Short(-4), S_OK, -4, S_OK, -4}};
  for (const Case& c : cases) {
    LONG l = 0;
    double d = 0;
    EXPECT_EQ(utilities->VariantToLong(&c.value, &l), c.longStatus);
    EXPECT_EQ(utilities->VariantToDouble(&c.value, &d), c.doubleStatus);
    // The zeros in the failing rows are not promised results, so a value is compared only after
    // S_OK.
    if (c.longStatus == S_OK) {
      EXPECT_EQ(l, c.asLong);
    }
    if (c.doubleStatus == S_OK) {
      EXPECT_EQ(d, c.asDouble);
    }
  }
  EXPECT_EQ(utilities->VariantToLong(nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace ka::test
