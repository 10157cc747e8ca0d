// Weighted overlay table records: default remaps made from the rasters'
// values, influences, the record operations and the text form both ways.
#include <cmath>
#include <filesystem>

#include "framework/raster_services.h"
#include "platform/object.h"
#include "test_weighted_overlay_support.h"

namespace ka::test {
namespace wov {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The fixture adds nothing to WovTest. Its own name makes these tests one googletest suite, so the
// three rasters are written once in SetUpTestSuite and shared; a test that altered one would
// change what the later tests read.
class WovRecordsTest : public WovTest {};

// Column numbers used throughout: 0 is the raster, 1 the influence as a fraction, 2 the field, 3
// the remap. Records count from 0 as well.
std::string TextOfCell(IGPKaWeightedOverlayTable* t, LONG record, LONG column) {
  return TextOf(Cell(t, record, column).Get());
}

TEST_F(WovRecordsTest, DefaultRemapsPlaceTheRastersValuesOnTheScale) {
  auto t = ThreeRasters();
  LONG n = 0;
  ASSERT_EQ(t->get_RecordCount(&n), S_OK);
  ASSERT_EQ(n, 3);
  // The land cover's attribute table: its values, 12 off the scale at its
  // lowest value, then the NODATA entry at the restricted value minus 1.
  EXPECT_THAT(RemapEntries(Cell(t.Get(), 0, 3).Get()), ElementsAre("1 1", "2 2", "3 3", "4 4", "12 1", "NODATA -1"));
  // Slope classes from the band's values: 10 and 11 are off the scale.
  EXPECT_THAT(RemapEntries(Cell(t.Get(), 1, 3).Get()),
              ElementsAre("1 1", "2 2", "3 3", "4 4", "5 5", "6 6", "7 7", "8 8", "9 9", "10 1", "11 1", "NODATA -1"));
  // Distances: reals, each written as its whole part, on the scale when
  // between 1 and 9, else at 1.
  auto distance = RemapEntries(Cell(t.Get(), 2, 3).Get());
  ASSERT_GT(distance.size(), 10u);
  EXPECT_EQ(distance.front(), "0 1");
  EXPECT_EQ(distance.back(), "NODATA -1");
  for (std::size_t i = 0; i + 1 < distance.size(); ++i) {
    const int from = std::stoi(distance[i]);
    const int to = std::stoi(distance[i].substr(distance[i].find(' ') + 1));
    // A real just above 9 is off the scale although its whole part is not.
    if (from >= 1 && from <= 8) {
      EXPECT_EQ(to, from) << distance[i];
    } else if (from != 9) {
      EXPECT_EQ(to, 1) << distance[i];
    }
  }
  // Every record names the raster's own "Value" field.
  for (LONG r = 0; r < 3; ++r) EXPECT_EQ(TextOfCell(t.Get(), r, 2), "Value");
}

TEST_F(WovRecordsTest, ATextFieldGivesItsTextsAtTheLowestValue) {
  auto t = NewTable();
  auto vt = QueryAs<IGPValueTable>(t.Get());
  auto layer = Layer(Land());
  auto field = HostValue(CLSID_Field, "Class");
  QueryAs<IGPField>(field.Get())->put_Type(GPFieldTypeString);
  // The record has no fourth value, so the table makes the remap itself from the named field. None
  // of the class names starts with a number, so each one goes to 1; compare the code "7 trees" in
  // ACodedFieldGivesItsCodesOnTheScale, which is placed at 7.
  ASSERT_EQ(vt->AddRecord(Array({layer.Get(), Double(1).Get(), field.Get()}).Get()), S_OK);
  EXPECT_THAT(RemapEntries(Cell(t.Get(), 0, 3).Get()),
              ElementsAre("water 1", "forest 1", "urban 1", "farm 1", "ice 1", "NODATA -1"));
}

TEST_F(WovRecordsTest, TheFirstRecordTakesTheWholeInfluence) {
  auto t = ThreeRasters();
  EXPECT_EQ(InfluenceAt(t.Get(), 0), 1.0);
  EXPECT_EQ(InfluenceAt(t.Get(), 1), 0.0);
  LONG sum = -1;
  ASSERT_EQ(t->get_InfluenceSum(&sum), S_OK);
  EXPECT_EQ(sum, 100);
  // Influences are summed as the whole percents the text writes: 24.9
  // percent is written 25 and counts 25; 24.4 is written 24.
  SetInfluence(t.Get(), 0, 0.5);
  SetInfluence(t.Get(), 1, 0.25);
  SetInfluence(t.Get(), 2, 0.249);
  ASSERT_EQ(t->get_InfluenceSum(&sum), S_OK);
  EXPECT_EQ(sum, 100);
  SetInfluence(t.Get(), 2, 0.244);
  ASSERT_EQ(t->get_InfluenceSum(&sum), S_OK);
  EXPECT_EQ(sum, 99);

  auto other = NewTable();
  auto land = Layer(Land()), slope = Layer(Slope());
  auto value = HostValue(CLSID_Field, "Value");
  ASSERT_EQ(other->AddRasterField(land.Get(), value.Get()), S_OK);
  ASSERT_EQ(other->AddRasterField(slope.Get(), value.Get()), S_OK);
  EXPECT_EQ(InfluenceAt(other.Get(), 0), 1.0);
  EXPECT_EQ(InfluenceAt(other.Get(), 1), 0.0);
  auto emptyField = HostValue(CLSID_Field);
  EXPECT_EQ(other->AddRasterField(land.Get(), emptyField.Get()), E_FAIL);
  EXPECT_EQ(other->AddRasterField(nullptr, value.Get()), E_POINTER);
}

TEST_F(WovRecordsTest, AddRecordNeedsARasterAndKeepsOneRecordPerRasterAndField) {
  auto t = NewTable();
  auto vt = QueryAs<IGPValueTable>(t.Get());
  EXPECT_EQ(vt->AddRecord(Array({}).Get()), E_FAIL);
  EXPECT_EQ(vt->AddRecord(nullptr), E_FAIL);
  auto text = HostValue(CLSID_GPString, "not a raster");
  EXPECT_EQ(vt->AddRecord(Array({text.Get()}).Get()), E_FAIL);
  // Starting at -1 shows that the count of 0 was really written by the table, and so that none of
  // the three refused calls left a partial record behind.
  LONG n = -1;
  t->get_RecordCount(&n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(IsEmptyValue(t.Get()));

  auto land = Layer(Land());
  ASSERT_EQ(vt->AddRecord(Array({land.Get()}).Get()), S_OK);
  EXPECT_FALSE(IsEmptyValue(t.Get()));
  // The same raster and field, the texts differing in case only.
  std::string upper = Land();
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold for the non-ASCII bytes of a path.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The raster is given as a plain string value this time, not as a layer, so the match with the
  // first record has to come from the text of the two values.
  auto same = HostValue(CLSID_GPString, upper);
  auto field = HostValue(CLSID_Field, "VALUE");
  QueryAs<IGPField>(field.Get())->put_Type(GPFieldTypeInteger);
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
  auto remap = Cell(t.Get(), 0, 3);
  // A repeated raster and field is not an error: the status is S_OK and the record count stays at
  // 1. A caller that must know whether a record was added has to compare counts.
  ASSERT_EQ(ps->AppendRecord(same.Get(), field.Get(), Double(0.5).Get(), remap.Get()), S_OK);
  t->get_RecordCount(&n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ps->AppendRecord(land.Get(), field.Get(), nullptr, remap.Get()), E_FAIL);
}

TEST_F(WovRecordsTest, GetRecordGivesTheColumnsInOrderAndAddRecordRebuildsIt) {
  auto t = ThreeRasters();
  auto vt = QueryAs<IGPValueTable>(t.Get());
  ComPtr<IArray> record;
  ASSERT_EQ(vt->GetRecord(1, record.Put()), S_OK);
  LONG count = 0;
  record->get_Count(&count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(vt->GetRecord(3, record.Put()), E_FAIL);
  // Fetched again so that the rebuild below does not depend on what the failed call left in the
  // pointer.
  ASSERT_EQ(vt->GetRecord(1, record.Put()), S_OK);
  auto copy = NewTable();
  // All four values are given, so nothing is defaulted. The source record has influence 0.0, and
  // the comparison of column 1 shows that it stays 0.0 although the record is the first of its new
  // table, where a record given by raster alone would get 1.0.
  ASSERT_EQ(QueryAs<IGPValueTable>(copy.Get())->AddRecord(record.Get()), S_OK);
  for (LONG c = 0; c < 4; ++c) EXPECT_TRUE(Equal(Cell(t.Get(), 1, c).Get(), Cell(copy.Get(), 0, c).Get())) << c;

  ComPtr<IGPValue> value;
  EXPECT_EQ(t->GetValue(7, 0, value.Put()), E_FAIL);
  // An unknown column is treated differently from an unknown record: the call succeeds and hands
  // back a null value. Callers must test the pointer as well as the status.
  EXPECT_EQ(t->GetValue(0, 9, value.Put()), S_OK);
  EXPECT_FALSE(value);
  EXPECT_EQ(t->SetValue(7, 0, Double(1).Get()), E_FAIL);
  EXPECT_EQ(t->SetValue(0, 0, nullptr), E_POINTER);
  LONG columns = 0;
  EXPECT_EQ(vt->get_ColumnCount(&columns), S_OK);
  EXPECT_EQ(columns, 4);
}

// Records named by their raster's file name.
std::vector<std::string> Order(IGPKaWeightedOverlayTable* t) {
  std::vector<std::string> names;
  LONG n = 0;
  t->get_RecordCount(&n);
  // The name comes from column 2, the field, so the callers must give each record a field name of
  // its own for the order to be readable.
  for (LONG r = 0; r < n; ++r) names.push_back(TextOf(Cell(t, r, 2).Get()));
  return names;
}

TEST_F(WovRecordsTest, MoveRecordPutsARecordFirstOrAfterAnother) {
  struct Case {
    LONG from, to;
    HRESULT status;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {0, 2, S_OK, {"b", "c", "a", "d"}},   {3, 1, S_OK, {"a", "b", "d", "c"}},    {2, 0, S_OK, {"c", "a", "b", "d"}},
      {1, 1, E_FAIL, {"a", "b", "c", "d"}}, {0, 0, E_FAIL, {"a", "b", "c", "d"}},  {1, 4, E_FAIL, {"a", "b", "c", "d"}},
      {4, 0, E_FAIL, {"a", "b", "c", "d"}}, {1, -1, E_FAIL, {"a", "b", "c", "d"}}, {3, 2, S_OK, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    // Four records of one raster told apart by their field names.
    auto t = NewTable();
    auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
    auto layer = Layer(Land());
    auto remap = HostValue(CLSID_GPKaStringRemap, "1 1");
    for (const char* name : {"a", "b", "c", "d"})
      ASSERT_EQ(ps->AppendRecord(layer.Get(), HostValue(CLSID_Field, name).Get(), Double(0.25).Get(), remap.Get()),
                S_OK);
    EXPECT_EQ(ps->MoveRecord(c.from, c.to), c.status);
    EXPECT_EQ(Order(t.Get()), c.order);
  }
}

TEST_F(WovRecordsTest, RemoveRecordRenumbersAndIgnoresUnknownPositions) {
  auto t = NewTable();
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
  auto land = Layer(Land()), slope = Layer(Slope());
  auto remap = HostValue(CLSID_GPKaStringRemap, "1 1");
  ps->AppendRecord(land.Get(), HostValue(CLSID_Field, "a").Get(), Double(0.5).Get(), remap.Get());
  ps->AppendRecord(slope.Get(), HostValue(CLSID_Field, "b").Get(), Double(0.25).Get(), remap.Get());
  ps->AppendRecord(land.Get(), HostValue(CLSID_Field, "c").Get(), Double(0.25).Get(), remap.Get());
  auto vt = QueryAs<IGPValueTable>(t.Get());
  // Removing a position that does not exist succeeds and changes nothing, unlike MoveRecord,
  // GetRecord and GetValue, which fail on an unknown record.
  EXPECT_EQ(vt->RemoveRecord(9), S_OK);
  EXPECT_THAT(Order(t.Get()), ElementsAre("a", "b", "c"));
  ASSERT_EQ(t->RemoveRecord(1), S_OK);
  // Record c moved from position 2 to 1, so positions a caller kept from before a removal no
  // longer name the same records.
  EXPECT_THAT(Order(t.Get()), ElementsAre("a", "c"));
}

TEST_F(WovRecordsTest, TheTextOfATableReadsBackToTheSameText) {
  auto t = ThreeRasters();
  SetInfluence(t.Get(), 0, 0.5);
  SetInfluence(t.Get(), 1, 0.3);
  SetInfluence(t.Get(), 2, 0.2);
  // On the scale 1 9 1 the restricted value is 0 and NODATA is -1, which is why the default
  // remap's entry "NODATA -1" is written as "NODATA NODATA". The remap's own NoData part follows
  // it, so the pair stands twice at the end of each default remap.
  const std::string written = TextOf(t.Get());
  // Paths hold a space: the quotes keep them whole.
  EXPECT_EQ(written.rfind("('" + Land() + "' 50 'Value' (1 1; 2 2; 3 3; 4 4; 12 1;NODATA NODATA;NODATA NODATA); '" +
                              Slope() + "' 30 'Value' (1 1;",
                          0),
            0u)
      << written;
  EXPECT_EQ(written.substr(written.size() - 8), "));1 9 1");
  // Read back, the default remaps' NODATA entries become their remaps'
  // (unmapped) NoData: from then on text and value agree.
  auto back = NewTable();
  TextAnswer a = SetText(back.Get(), written);
  ASSERT_EQ(a.status, S_OK);
  EXPECT_EQ(a.code, 0);
  const std::string canonical = TextOf(back.Get());
  std::string expected = written;
  // Erases the first of each doubled pair: ";NODATA NODATA" is 14 characters, so the second pair
  // stays. Each pass shortens the text and searches from its start, and the loop ends when no
  // doubled pair is left, here after one pass for each of the three records.
  for (std::size_t at; (at = expected.find(";NODATA NODATA;NODATA NODATA")) != std::string::npos;)
    expected.erase(at, 14);
  EXPECT_EQ(canonical, expected);
  auto again = NewTable();
  // The canonical text has to be a fixed point: reading and writing it once more changes neither
  // the text nor the value.
  ASSERT_EQ(SetText(again.Get(), canonical).code, 0);
  EXPECT_EQ(TextOf(again.Get()), canonical);
  EXPECT_TRUE(Equal(again.Get(), back.Get()));
  LONG n = 0;
  back->get_RecordCount(&n);
  EXPECT_EQ(n, 3);
  EXPECT_DOUBLE_EQ(InfluenceAt(back.Get(), 1), 0.3);
  // The explicit NODATA entry comes back as the remap's NoData mapping.
  EXPECT_THAT(RemapEntries(Cell(back.Get(), 0, 3).Get()), ElementsAre("1 1", "2 2", "3 3", "4 4", "12 1"));
}

// A text that fails answers the invalid-value message of the table as it
// was before the text, naming the text the table held then (its records
// under its scale then), whatever the failing text did to the table.
TEST_F(WovRecordsTest, AFailedTextNamesTheTableAsItWas) {
  auto t = ThreeRasters();
  SetInfluence(t.Get(), 0, 0.5);
  ComPtr<IGPMessageBuilder> builder;
  ASSERT_EQ(CreateAndRun(CLSID_GPMessageBuilder, &builder), S_OK);
  // No record at all, after the scale piece changed the scale; and no
  // tokenizer to read the text with.
  for (bool tokenizer : {true, false}) {
    SCOPED_TRACE(tokenizer);
    auto copy = NewTable();
    ASSERT_EQ(SetText(copy.Get(), TextOf(t.Get())).code, 0);
    const std::string before = TextOf(copy.Get());
    ASSERT_EQ(before.substr(before.size() - 7), ");1 9 1");
    ComPtr<IGPMessage> expected;
    ASSERT_EQ(builder->InvalidValueMessage(copy.As<IGPValue>().Get(), expected.Put()), S_OK);
    Bstr expectedText;
    ASSERT_EQ(expected->get_Description(expectedText.Out()), S_OK);
    EXPECT_NE(expectedText.Utf8().find(before), std::string::npos) << expectedText.Utf8();
    LONG expectedCode = 0;
    expected->get_ErrorCode(&expectedCode);
    EXPECT_NE(expectedCode, 0);

    if (!tokenizer) SetCreationFailure(CLSID_GPTokenizer, true);
    ComPtr<IGPMessage> message;
    const HRESULT hr = copy.As<IGPValue>()->SetAsText(Bstr::FromUtf8("no record here;3 7 1").Get(), message.Put());
    SetCreationFailure(CLSID_GPTokenizer, false);
    EXPECT_EQ(hr, E_FAIL);
    ASSERT_TRUE(message);
    Bstr said;
    ASSERT_EQ(message->get_Description(said.Out()), S_OK);
    EXPECT_EQ(said.Utf8(), expectedText.Utf8());
    LONG code = 0;
    message->get_ErrorCode(&code);
    EXPECT_EQ(code, expectedCode);
    // Read up to the failure: the scale changed and no record; refused at
    // once, the table as it was.
    LONG records = -1;
    copy->get_RecordCount(&records);
    EXPECT_EQ(records, tokenizer ? 0 : 3);
  }
}

// A table read from a text keeps what it read of each raster file, so that
// the next text naming the same unchanged file copies it: what the second
// text gives is what a fresh table gives, and a file changed, removed or a
// raster class refused in between is read (or fails) as if nothing had been
// kept.
TEST_F(WovRecordsTest, ASecondTextCopiesUnchangedRastersAndReadsChangedOnesAgain) {
  const std::string path = PathOf("changing.tif");
  WriteLandCover(path);
  const std::string text = "('" + path + "' 100 'Class' (water 1; forest 2; urban 3; farm 4; ice 5));1 9 1";
  auto fieldType = [](IGPKaWeightedOverlayTable* t) {
    LONG type = -1;
    if (auto f = QueryAs<IGPField>(Cell(t, 0, 2).Get())) f->get_Type(&type);
    return type;
  };
  // The west edge of the record's raster, as the raster value describes it.
  auto west = [](IGPKaWeightedOverlayTable* t) {
    double x = std::nan("");
    ComPtr<IEnvelope> extent;
    if (auto g = QueryAs<IGeoDataset>(Cell(t, 0, 0).Get()); g && SUCCEEDED(g->get_Extent(extent.Put())) && extent)
      extent->get_XMin(&x);
    return x;
  };
  auto t = NewTable();
  ASSERT_EQ(SetText(t.Get(), text).code, 0);
  const std::string first = TextOf(t.Get());
  EXPECT_EQ(fieldType(t.Get()), GPFieldTypeString) << "the attribute table's text field";
  EXPECT_EQ(west(t.Get()), 500000);
  auto fresh = NewTable();
  ASSERT_EQ(SetText(fresh.Get(), text).code, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(SetText(t.Get(), text).code, 0);
    EXPECT_EQ(TextOf(t.Get()), first);
    EXPECT_EQ(fieldType(t.Get()), GPFieldTypeString);
    EXPECT_TRUE(Equal(t.Get(), fresh.Get()));
  }
  // The record's raster belongs to the table: changing it changes nothing
  // kept for the next text.
  ASSERT_EQ(SetText(Cell(t.Get(), 0, 0).Get(), Slope()).code, 0);
  ASSERT_EQ(SetText(t.Get(), text).code, 0);
  EXPECT_EQ(TextOf(t.Get()), first);

  // The file rewritten as another raster: what is read is the new file,
  // as a fresh table reads it.
  std::filesystem::remove(path);
  WriteSlope(path);
  ASSERT_EQ(SetText(t.Get(), text).code, 0);
  auto after = NewTable();
  ASSERT_EQ(SetText(after.Get(), text).code, 0);
  EXPECT_DOUBLE_EQ(west(t.Get()), 14.99);
  EXPECT_EQ(west(t.Get()), west(after.Get()));
  EXPECT_EQ(fieldType(t.Get()), fieldType(after.Get()));
  EXPECT_EQ(TextOf(t.Get()), TextOf(after.Get()));
  EXPECT_TRUE(Equal(t.Get(), after.Get()));

  // A raster class that cannot be made fails the text, kept copy or not.
  ASSERT_EQ(SetText(t.Get(), text).code, 0);
  SetCreationFailure(CLSID_GPRasterLayer, true);
  const TextAnswer refused = SetText(t.Get(), text);
  SetCreationFailure(CLSID_GPRasterLayer, false);
  EXPECT_NE(refused.code, 0);
  EXPECT_EQ(SetText(t.Get(), text).code, 0);

  // The file removed: the text fails as it does on a fresh table.
  std::filesystem::remove(path);
  const TextAnswer gone = SetText(t.Get(), text);
  const TextAnswer goneFresh = SetText(NewTable().Get(), text);
  EXPECT_NE(gone.code, 0);
  EXPECT_EQ(gone.code, goneFresh.code);
  EXPECT_EQ(gone.status, goneFresh.status);
}

TEST_F(WovRecordsTest, RemapEntriesAreWrittenInTheTablesOwnForm) {
  const std::string land = "'" + Land() + "'";
  struct Case {
    const char* remap;    // as read
    const char* written;  // as written back
  };
  const Case cases[] = {
      {"'1.5' 3; -5 2; 3-7 4", "('1.5' 3; -5 2; 3-7 4;NODATA NODATA)"},
      {"1 0; 2 -1; 'Forest' Restricted; x NODATA",
       "(1 Restricted; 2 NODATA; 'Forest' Restricted; 'x' NODATA;NODATA NODATA)"},
      {"1 1;NODATA 4", "(1 1;NODATA 4)"},
      {"1 1;NODATA Restricted", "(1 1;NODATA Restricted)"},
      {"1 1;NODATA NODATA", "(1 1;NODATA NODATA)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remap);
    auto t = NewTable();
    TextAnswer a = SetText(t.Get(), "(" + land + " 100 'Value' (" + c.remap + "));1 9 1");
    ASSERT_EQ(a.status, S_OK);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(TextOf(t.Get()), "(" + land + " 100 'Value' " + std::string(c.written) + ");1 9 1");
  }
}

}  // namespace
}  // namespace wov
}  // namespace ka::test

namespace ka::test {
namespace wov {
namespace {

TEST_F(WovRecordsTest, EnsureRemapGivesAnEmptyRecordItsDefault) {
  auto t = NewTable();
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
  auto land = Layer(Land());
  auto field = HostValue(CLSID_Field, "Value");
  QueryAs<IGPField>(field.Get())->put_Type(GPFieldTypeInteger);
  auto empty = HostValue(CLSID_GPKaStringRemap);
  ASSERT_EQ(ps->AppendRecord(land.Get(), field.Get(), Double(1).Get(), empty.Get()), S_OK);
  // A remap with entries is left alone.
  auto full = HostValue(CLSID_GPKaStringRemap, "1 9");
  ASSERT_EQ(ps->EnsureRemap(land.Get(), field.Get(), full.Get()), S_OK);
  EXPECT_THAT(RemapEntries(Cell(t.Get(), 0, 3).Get()), ElementsAre());
  ASSERT_EQ(ps->EnsureRemap(land.Get(), field.Get(), empty.Get()), S_OK);
  EXPECT_THAT(RemapEntries(Cell(t.Get(), 0, 3).Get()), ElementsAre("1 1", "2 2", "3 3", "4 4", "12 1", "NODATA -1"));
  // Set through SetValue, it is checked by the next Validate (and is in order).
  HRESULT hr = E_FAIL;
  EXPECT_THAT(Validate(t.Get(), &hr), ElementsAre());
  EXPECT_EQ(ps->EnsureRemap(Layer(Slope()).Get(), field.Get(), empty.Get()), E_FAIL);
  EXPECT_EQ(ps->EnsureRemap(nullptr, field.Get(), empty.Get()), E_POINTER);
}

TEST_F(WovRecordsTest, ResetAndEmptyDropTheRecordsAndModesButKeepTheScale) {
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "Reset" : "Empty");
    auto t = ThreeRasters();
    ComPtr<IGPEvaluationScale> scale;
    t->get_EvaluationScale(scale.Put());
    // The maximum is moved off its default of 9 so that the check for "1 5 1" can tell a kept
    // scale from a newly made one. The two modes below are likewise set to values other than the 2
    // and 1 expected after the call.
    scale->put_ScaleMax(5);
    QueryAs<IGPKaGeoValueTablePS>(t.Get())->put_ExtentMode(1);
    QueryAs<IGPRasterValueTablePS>(t.Get())->put_CellSizeMode(2);
    ASSERT_EQ(reset ? t->Reset() : QueryAs<IGPValue>(t.Get())->Empty(), S_OK);
    EXPECT_TRUE(IsEmptyValue(t.Get()));
    // Each variable starts at a value other than the expected one, so a getter that wrote nothing
    // would be noticed.
    LONG n = -1, extent = 0, cell = 0;
    t->get_RecordCount(&n);
    QueryAs<IGPKaGeoValueTablePS>(t.Get())->get_ExtentMode(&extent);
    QueryAs<IGPRasterValueTablePS>(t.Get())->get_CellSizeMode(&cell);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(extent, 2);
    EXPECT_EQ(cell, 1);
    ComPtr<IGPEvaluationScale> kept;
    t->get_EvaluationScale(kept.Put());
    // The scale must be the same object, not an equal copy, so a caller that holds it keeps acting
    // on this table's scale.
    EXPECT_TRUE(SameObject(kept.Get(), scale.Get()));
    EXPECT_EQ(TextOf(kept.Get()), "1 5 1");
    // An empty table writes no text.
    Bstr text;
    // The call succeeds and yields a null string, so callers must not take S_OK to mean that there
    // is text.
    ASSERT_EQ(QueryAs<IGPValue>(t.Get())->GetAsText(text.Out()), S_OK);
    EXPECT_EQ(text.Get(), nullptr);
  }
}

TEST_F(WovRecordsTest, TheTableAnswersItsInterfacesAndNamesItsErrorSource) {
  auto t = NewTable();
  EXPECT_FALSE(QueryAs<IGPDescribe>(t.Get()));
  EXPECT_TRUE(QueryAs<IDEGeoDataset>(t.Get()));
  EXPECT_TRUE(QueryAs<IGPValueTable>(t.Get()));
  EXPECT_TRUE(QueryAs<IPersist>(t.Get()));
  EXPECT_TRUE(QueryAs<IXMLSerialize>(t.Get()));
  auto errors = QueryAs<ISupportErrorInfo>(t.Get());
  ASSERT_TRUE(errors);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IGPKaWeightedOverlayTable::iid), S_OK);
  EXPECT_FALSE(QueryAs<ISupportErrorInfo>(New<IUnknown>(CLSID_GPEvaluationScale).Get()));
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
  // The host object may be null or an object of an unrelated kind; the table accepts both.
  EXPECT_EQ(ps->putref_HostObject(nullptr), S_OK);
  EXPECT_EQ(ps->putref_HostObject(Double(1).Get()), S_OK);
  ComPtr<IGPDataType> type;
  ASSERT_EQ(QueryAs<IGPValue>(t.Get())->get_DataType(type.Put()), S_OK);
  Bstr name, display;
  type->get_Name(name.Out());
  type->get_DisplayName(display.Out());
  EXPECT_EQ(name.Utf8(), "GPKaWeightedOverlayTable");
  EXPECT_EQ(display.Utf8(), "Weighted Overlay Table");
}

}  // namespace
}  // namespace wov
}  // namespace ka::test

namespace ka::test {
namespace wov {
namespace {

// A field whose values are coded: a host field seen through, with a coded
// value domain of the test's.
class CodedField : public IGPValue, public IGPField, public IGPFieldDomain {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPField, IGPFieldDomain>;
  // The field type is fixed here, since put_Type accepts a value and ignores it. One domain can
  // therefore serve fields of both types in the test.
  CodedField(LONG type, ICodedValueDomain* domain) : type_(type), domain_(domain) {}
  virtual ~CodedField() = default;

  HRESULT get_DataType(IGPDataType** type) override {
    ComPtr<IGPDataType> made;
    HRESULT hr = CreateAndRun(CLSID_FieldType, &made);
    *type = made.Detach();
    return hr;
  }
  HRESULT IsEmpty(VARIANT_BOOL* empty) override { return Answer(empty, VARIANT_FALSE); }
  HRESULT Empty() override { return S_OK; }
  HRESULT GetAsText(BSTR* text) override { return get_Name(text); }
  HRESULT SetAsText(BSTR, IGPMessage**) override { return E_NOTIMPL; }
  // Detach hands the string over to the caller, who must free it. GetAsText and get_AliasName go
  // through this method too, so all three answer "Code".
  HRESULT get_Name(BSTR* name) override {
    *name = Bstr(u"Code").Detach();
    return S_OK;
  }
  HRESULT put_Name(BSTR) override { return S_OK; }
  HRESULT get_AliasName(BSTR* alias) override { return get_Name(alias); }
  HRESULT put_AliasName(BSTR) override { return S_OK; }
  HRESULT get_Type(LONG* type) override { return Answer(type, type_); }
  HRESULT put_Type(LONG) override { return S_OK; }
  HRESULT get_Domain(IUnknown** domain) override { return domain_.As<IUnknown>().CopyTo(domain); }

 private:
  LONG type_;
  ComPtr<ICodedValueDomain> domain_;
};

TEST_F(WovRecordsTest, ACodedFieldGivesItsCodesOnTheScale) {
  ComPtr<ICodedValueDomain> domain;
  ASSERT_EQ(CreateAndRun(CLSID_CodedValueDomain, &domain), S_OK);
  for (const char16_t* code : {u"3", u"7 trees", u"15"}) domain->AddTextCode(Bstr(code).Get(), Bstr(u"name").Get());
  struct Case {
    LONG type;
    std::vector<std::string> entries;
  };
  // A text field keeps the codes' texts; a number field their numbers. 15
  // is off the scale.
  const Case cases[] = {
      {GPFieldTypeString, {"3 3", "7 trees 7", "15 1", "NODATA -1"}},
      {GPFieldTypeInteger, {"3 3", "7 7", "15 1", "NODATA -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ComPtr<IGPValue> field =
        ComPtr<IGPValue>::Adopt(static_cast<IGPValue*>(new ComObject<CodedField>(c.type, domain.Get())));
    auto t = NewTable();
    auto land = Layer(Land());
    ASSERT_EQ(QueryAs<IGPValueTable>(t.Get())->AddRecord(Array({land.Get(), Double(1).Get(), field.Get()}).Get()),
              S_OK);
    EXPECT_EQ(RemapEntries(Cell(t.Get(), 0, 3).Get()), c.entries);
  }
}

}  // namespace
}  // namespace wov
}  // namespace ka::test

namespace ka::test {
namespace wov {
namespace {

TEST_F(WovRecordsTest, InfluencesAreWrittenInWholePercentsRoundedEitherSide) {
  struct Case {
    double influence;
    const char* written;
  };
  // Percents are rounded to the nearest whole number, with the same result on both sides of zero:
  // 57.4 gives 57, 57.6 gives 58, and -57.6 gives -58. This differs from get_InfluenceSum, which
  // truncates.
  const Case cases[] = {{0.5, "50"}, {0.574, "57"}, {0.576, "58"}, {-0.6, "-60"}, {-0.576, "-58"}, {0.004, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.influence);
    auto t = NewTable();
    auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
    ASSERT_EQ(ps->AppendRecord(Layer(Land()).Get(), HostValue(CLSID_Field, "Value").Get(), Double(c.influence).Get(),
                               HostValue(CLSID_GPKaStringRemap, "1 1").Get()),
              S_OK);
    const std::string text = TextOf(t.Get());
    EXPECT_EQ(text, "('" + Land() + "' " + c.written + " 'Value' (1 1;NODATA NODATA));1 9 1");
    // Read back, the text stays as it is.
    auto back = NewTable();
    ASSERT_EQ(SetText(back.Get(), text).code, 0);
    EXPECT_EQ(TextOf(back.Get()), text);
  }
}

}  // namespace
}  // namespace wov
}  // namespace ka::test

namespace ka::test {
namespace wov {
namespace {

TEST_F(WovRecordsTest, AScaleBeyondThirtyTwoBitsStillWrites) {
  // A minimum past the 32-bit range truncates to its lowest value; the
  // restricted and NoData codes below it meet no output.
  auto t = NewTable();
  // 3000000000 is above 2147483647, the largest 32-bit value. The second output equals the lowest
  // value that the minimum is written as, so it must come back as a number, not as Restricted or
  // NODATA.
  ASSERT_EQ(SetText(t.Get(), "('" + Land() + "' 100 'Value' (1 1; 2 -2147483648));3000000000 9 1").code, 0);
  EXPECT_EQ(TextOf(t.Get()), "('" + Land() + "' 100 'Value' (1 1; 2 -2147483648;NODATA NODATA));-2147483648 9 1");
}

}  // namespace
}  // namespace wov
}  // namespace ka::test
