// The weighted overlay tool's checks of a table, each message reached by a
// case; the scale validity rule; and the change of evaluation scale with
// the remaps moved onto the new scale.
#include "test_weighted_overlay_support.h"

namespace ka::test {
namespace wov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WovValidateTest : public WovTest {
 protected:
  // One record of the land cover at 100 percent.
  static ComPtr<IGPKaWeightedOverlayTable> OneRecord() {
    auto t = NewTable();
    auto layer = Layer(Land());
    EXPECT_EQ(QueryAs<IGPValueTable>(t.Get())->AddRecord(Array({layer.Get()}).Get()), S_OK);
    return t;
  }
  static ComPtr<IGPEvaluationScale> Scale(IGPKaWeightedOverlayTable* t) {
    ComPtr<IGPEvaluationScale> s;
    EXPECT_EQ(t->get_EvaluationScale(s.Put()), S_OK);
    return s;
  }
  static ComPtr<IGPEvaluationScale> NewScale(double min, double max, LONG increment) {
    auto s = New<IGPEvaluationScale>(CLSID_GPEvaluationScale);
    // The increment first, so that the restricted value is min - increment.
    s->put_ScaleIncrement(increment);
    s->put_ScaleMin(min);
    s->put_ScaleMax(max);
    return s;
  }
  static ComPtr<IGPValue> StringRemap(const std::string& text) { return HostValue(CLSID_GPKaStringRemap, text); }
};

TEST_F(WovValidateTest, AGoodTableSaysNothing) {
  auto t = OneRecord();
  HRESULT hr = E_FAIL;
  EXPECT_THAT(Validate(t.Get(), &hr), IsEmpty());
  EXPECT_EQ(hr, S_OK);
}

TEST_F(WovValidateTest, EachTableWideCheckStopsWithItsMessage) {
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(NewTable().Get());
  ComPtr<IGPMessages> list;
  ASSERT_EQ(CreateAndRun(CLSID_GPMessages, &list), S_OK);
  EXPECT_EQ(ps->Validate(nullptr, list.Get()), S_FALSE);
  EXPECT_THAT(Messages(list.Get()), ElementsAre("1:Invalid Weighted Overlay Table"));
  EXPECT_EQ(ps->Validate(nullptr, nullptr), E_POINTER);

  HRESULT hr = S_OK;
  EXPECT_THAT(Validate(NewTable().Get(), &hr), ElementsAre("1:Weighted Overlay Table is empty or has no records"));
  EXPECT_EQ(hr, S_FALSE);

  auto t = OneRecord();
  auto scale = Scale(t.Get());
  scale->put_ScaleMax(10);
  scale->put_ScaleIncrement(2);
  EXPECT_THAT(Validate(t.Get(), &hr), ElementsAre("1:Evaluation scale [1,10,2] is invalid"));
  EXPECT_EQ(hr, S_FALSE);
  scale->put_ScaleMax(9);
  scale->put_ScaleIncrement(1);

  // 50 + 40, 50 + 45 and 50 + 49.4 (written 49): all short of 100.
  auto ps2 = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
  SetInfluence(t.Get(), 0, 0.5);
  ASSERT_EQ(ps2->AppendRecord(Layer(Slope()).Get(), HostValue(CLSID_Field, "Value").Get(), Double(0.4).Get(),
                              StringRemap("1 1").Get()),
            S_OK);
  for (double second : {0.4, 0.45, 0.494}) {
    SetInfluence(t.Get(), 1, second);
    EXPECT_THAT(Validate(t.Get(), &hr), ElementsAre("1:The sum of % Influence Weights must equal 100.")) << second;
    EXPECT_EQ(hr, S_FALSE);
  }
  SetInfluence(t.Get(), 1, 0.5);
  EXPECT_THAT(Validate(t.Get(), &hr), IsEmpty());
}

TEST_F(WovValidateTest, ATableWithoutScaleIsReported) {
  // A saved table whose scale object is the persisted form of no object.
  auto t = OneRecord();
  Bytes record = SaveRecord(t.Get());
  Bytes scaleRecord = SaveRecord(Scale(t.Get()).Get());
  const GUID clsid = CLSID_GPEvaluationScale;
  const auto* id = reinterpret_cast<const std::uint8_t*>(&clsid);
  auto at = std::search(record.begin(), record.end(), id, id + 16);
  ASSERT_NE(at, record.end());
  std::fill(at, at + 16, 0);
  // The identifier, then the record's 32-bit length and the record.
  record.erase(at + 16, at + 20 + static_cast<std::ptrdiff_t>(scaleRecord.size()));
  auto loaded = NewTable();
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  HRESULT hr = S_OK;
  EXPECT_THAT(Validate(loaded.Get(), &hr), ElementsAre("1:Empty evaluation scale found"));
  EXPECT_EQ(hr, S_FALSE);
}

TEST_F(WovValidateTest, TheScaleValidityRule) {
  struct Case {
    double min, max;
    LONG increment;
    bool valid;
  };
  const Case cases[] = {
      {1, 9, 1, true},  {0, 10, 2, true}, {9, 1, -1, true},   {1, 10, 2, false},
      {9, 1, 1, false}, {5, 5, 1, false}, {1, 9.5, 1, false}, {1, 9, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.max) + " " + std::to_string(c.increment));
    auto t = OneRecord();
    auto s = Scale(t.Get());
    s->put_ScaleMin(c.min);
    s->put_ScaleMax(c.max);
    s->put_ScaleIncrement(c.increment);
    HRESULT hr = E_FAIL;
    auto messages = Validate(t.Get(), &hr);
    EXPECT_EQ(hr, c.valid ? S_OK : S_FALSE);
    EXPECT_EQ(messages.empty(), c.valid);
    // A new scale that is not valid is refused by the change of scale too.
    auto fresh = NewScale(c.min, c.max, c.increment);
    auto defaults = NewScale(1, 9, 1);
    EXPECT_EQ(t->ChangeEvaluationScale(defaults.Get(), fresh.Get()), c.valid ? S_OK : S_FALSE);
  }
}

TEST_F(WovValidateTest, RemapsSetByHandAreCheckedOnceInOrder) {
  auto t = OneRecord();
  auto ps = QueryAs<IGPKaWeightedOverlayTablePS>(t.Get());
  ASSERT_EQ(ps->AppendRecord(Layer(Slope()).Get(), HostValue(CLSID_Field, "Value").Get(), Double(0).Get(),
                             StringRemap("1 1").Get()),
            S_OK);
  HRESULT hr = E_FAIL;
  // Remaps from defaults or text are not checked until replaced.
  ASSERT_EQ(t->SetValue(1, 3, StringRemap("1 1").Get()), S_OK);
  auto slopeField = HostValue(CLSID_Field, "Value");
  QueryAs<IGPField>(slopeField.Get())->put_Type(GPFieldTypeInteger);
  ASSERT_EQ(t->SetValue(1, 2, slopeField.Get()), S_OK);

  struct Case {
    std::string remap;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"3 1; 1 2; 2 3; NODATA 4", {"1:Invalid Remap in record 2: field values must be in ascending sort order\n"}},
      {"", {"1:Invalid weighted overlay record. Contains no remap classes.\n"}},
      // Equal neighbours are in order; the last entry is not looked at.
      {"1 1; 1 2; 5 3; 0 4", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remap);
    ASSERT_EQ(t->SetValue(1, 3, StringRemap(c.remap).Get()), S_OK);
    EXPECT_EQ(Validate(t.Get(), &hr), c.messages);
    EXPECT_EQ(hr, S_OK);
  }
  // Once found in order, a remap is not checked again: an out-of-order
  // remap set outside the table goes unseen.
  auto remap = Cell(t.Get(), 1, 3);
  QueryAs<IGPKaStringRemap>(remap.Get())->MapText(Bstr(u"0").Get(), 1);
  QueryAs<IGPKaStringRemap>(remap.Get())->MapText(Bstr(u"NODATA").Get(), 1);
  EXPECT_THAT(Validate(t.Get(), &hr), IsEmpty());

  // A value that is no remap leaves the record without one.
  ASSERT_EQ(t->SetValue(1, 3, Double(1).Get()), S_OK);
  EXPECT_THAT(Validate(t.Get(), &hr), ElementsAre("1:Empty Remap in record 2"));

  // A text field's remap is not looked into.
  auto textField = HostValue(CLSID_Field, "Class");
  ASSERT_EQ(t->SetValue(1, 2, textField.Get()), S_OK);
  ASSERT_EQ(t->SetValue(1, 3, StringRemap("3 1; 1 2; NODATA 3").Get()), S_OK);
  EXPECT_THAT(Validate(t.Get(), &hr), IsEmpty());
}

TEST_F(WovValidateTest, ChangingTheScaleMovesEveryOutputByItsPlace) {
  auto t = NewTable();
  auto land = Layer(Land());
  const std::string text = "('" + Land() + "' 100 'Value' (1 1; 2 2; 3 5; 4 9; 12 Restricted;NODATA NODATA));1 9 1";
  ASSERT_EQ(SetText(t.Get(), text).code, 0);
  // The same table, its remap set by hand with a NoData mapping to the old
  // restricted code and a NODATA entry.
  auto remap = StringRemap("1 1; 2 2; 3 5; 4 9; 12 0; 7 NODATA");
  QueryAs<IGPKaStringRemap>(remap.Get())->MapText(Bstr(u"NODATA").Get(), -1);
  QueryAs<IGPKaRemap>(remap.Get())->MapNoData(0);
  ASSERT_EQ(t->SetValue(0, 3, remap.Get()), S_OK);

  struct Case {
    double min, max;
    LONG increment;
    std::vector<std::string> entries;
    std::string text;
  };
  // 1 to 5 by 1: q = 4/8; output 9 (place 8) becomes B[4] = 5, 2 (place 1)
  // B[1] = 2, the old restricted 0 the new one, 0. 0 to 10 by 2: q = 5/8,
  // restricted -2. The old NoData mapping (the old restricted code) is
  // carried over last. The text form writes the scale's restricted code as
  // "Restricted" whatever the increment, so at 0 to 10 by 2 the new
  // restricted -2 still reads Restricted.
  const Case cases[] = {
      {1,
       5,
       1,
       {"1 1", "2 2", "3 3", "4 5", "12 0", "7 NODATA", "NODATA 0"},
       "(1 1; 2 2; 3 3; 4 5; 12 Restricted; 7 NODATA;NODATA Restricted));1 5 1"},
      {0,
       10,
       2,
       {"1 0", "2 2", "3 6", "4 10", "12 -2", "7 NODATA", "NODATA -2"},
       "(1 0; 2 2; 3 6; 4 10; 12 Restricted; 7 NODATA;NODATA Restricted));0 10 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + " to " + std::to_string(c.max));
    auto copy = NewTable();
    ASSERT_EQ(QueryAs<IClone>(copy.Get())->Assign(QueryAs<IClone>(t.Get()).Get()), S_OK);
    auto before = Scale(copy.Get());
    auto after = NewScale(c.min, c.max, c.increment);
    ASSERT_EQ(copy->ChangeEvaluationScale(before.Get(), after.Get()), S_OK);
    // The table keeps the caller's scale object.
    EXPECT_TRUE(SameObject(Scale(copy.Get()).Get(), after.Get()));
    EXPECT_EQ(RemapEntries(Cell(copy.Get(), 0, 3).Get()), c.entries);
    const std::string written = TextOf(copy.Get());
    EXPECT_EQ(written.substr(written.find("' 100 'Value' ") + 14), c.text);
  }
}

TEST_F(WovValidateTest, AnInvalidNewScaleTakesTheOldNumbersAndIsAdopted) {
  auto t = OneRecord();
  const std::string before = TextOf(t.Get());
  auto old = Scale(t.Get());
  auto bad = NewScale(1, 10, 2);
  EXPECT_EQ(t->ChangeEvaluationScale(old.Get(), bad.Get()), S_FALSE);
  EXPECT_EQ(TextOf(bad.Get()), "1 9 1");
  EXPECT_TRUE(SameObject(Scale(t.Get()).Get(), bad.Get()));
  EXPECT_EQ(TextOf(t.Get()), before);
  EXPECT_EQ(t->ChangeEvaluationScale(nullptr, bad.Get()), E_FAIL);
  EXPECT_EQ(t->ChangeEvaluationScale(old.Get(), nullptr), E_FAIL);
  // An output that is no code of the old scale cannot be placed.
  ASSERT_EQ(t->SetValue(0, 3, StringRemap("1 42").Get()), S_OK);
  auto good = NewScale(1, 5, 1);
  EXPECT_EQ(t->ChangeEvaluationScale(old.Get(), good.Get()), E_FAIL);
}

// Any table whose written percents add up to 100 validates: every split of
// 100 into two and into three whole percents, as a host sets them (a
// fraction of 1 per influence), sums to 100; 29 + 57 + 14 in particular,
// whose fractions add up to less than 1 in doubles.
TEST_F(WovValidateTest, EverySplitOfAHundredIntoWholePercentsValidates) {
  auto t = ThreeRasters();
  HRESULT hr = E_FAIL;
  SetInfluence(t.Get(), 0, 0.29);
  SetInfluence(t.Get(), 1, 0.57);
  SetInfluence(t.Get(), 2, 0.14);
  EXPECT_THAT(Validate(t.Get(), &hr), IsEmpty());
  EXPECT_EQ(hr, S_OK);
  std::vector<std::string> failed;
  for (int a = 0; a <= 100; ++a) {
    for (int b = 0; a + b <= 100; ++b) {
      SetInfluence(t.Get(), 0, a / 100.0);
      SetInfluence(t.Get(), 1, b / 100.0);
      SetInfluence(t.Get(), 2, (100 - a - b) / 100.0);
      LONG sum = -1;
      ASSERT_EQ(t->get_InfluenceSum(&sum), S_OK);
      if (sum != 100) failed.push_back(std::to_string(a) + "+" + std::to_string(b) + "+" + std::to_string(100 - a - b));
    }
  }
  EXPECT_THAT(failed, IsEmpty());
  auto two = NewTable();
  auto vt = QueryAs<IGPValueTable>(two.Get());
  for (const std::string& p : {Land(), Slope()}) ASSERT_EQ(vt->AddRecord(Array({Layer(p).Get()}).Get()), S_OK);
  for (int a = 0; a <= 100; ++a) {
    SetInfluence(two.Get(), 0, a / 100.0);
    SetInfluence(two.Get(), 1, (100 - a) / 100.0);
    EXPECT_THAT(Validate(two.Get(), &hr), IsEmpty()) << a << "+" << 100 - a;
    EXPECT_EQ(hr, S_OK) << a;
  }
  // Percents that do not add up still fail: 33 + 33 + 33.
  for (LONG r = 0; r < 3; ++r) SetInfluence(t.Get(), r, 0.33);
  EXPECT_THAT(Validate(t.Get(), &hr), ElementsAre("1:The sum of % Influence Weights must equal 100."));
  EXPECT_EQ(hr, S_FALSE);
}

// What the user excluded stays excluded after a change of scale, whatever
// the new increment: the text names the table's restricted code
// "Restricted", and the text, the stream record and the XML of the
// rescaled table all read back as written.
TEST_F(WovValidateTest, RestrictedStaysRestrictedAfterAChangeOfScale) {
  struct Case {
    double min, max;
    LONG increment;
    const char* tail;
  } cases[] = {
      {0, 10, 2, "(1 0; 2 6; 3 Restricted;NODATA NODATA));0 10 2"},
      {1, 5, 1, "(1 1; 2 3; 3 Restricted;NODATA NODATA));1 5 1"},
      {0, 100, 25, "(1 0; 2 50; 3 Restricted;NODATA NODATA));0 100 25"},
      {1, 9, 2, "(1 1; 2 5; 3 Restricted;NODATA NODATA));1 9 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    auto t = NewTable();
    ASSERT_FALSE(SetText(t.Get(), "('" + Land() + "' 100 'Value' (1 1; 2 5; 3 Restricted));1 9 1").error);
    ASSERT_EQ(t->ChangeEvaluationScale(Scale(t.Get()).Get(), NewScale(c.min, c.max, c.increment).Get()), S_OK);
    const std::string expected = "('" + Land() + "' 100 'Value' " + c.tail;
    EXPECT_EQ(TextOf(t.Get()), expected);

    auto fromText = NewTable();
    ASSERT_FALSE(SetText(fromText.Get(), expected).error);
    EXPECT_EQ(TextOf(fromText.Get()), expected);
    auto fromStream = NewTable();
    ASSERT_EQ(LoadRecord(fromStream.Get(), SaveRecord(t.Get())), S_OK);
    EXPECT_EQ(TextOf(fromStream.Get()), expected);
    ComPtr<IGPValue> fromXml;
    ASSERT_EQ(gp::ReadXmlObjectString(ToXml(t.Get()), IGPValue::iid, fromXml.PutVoid()), S_OK);
    EXPECT_EQ(TextOf(fromXml.Get()), expected);
  }
}

}  // namespace
}  // namespace wov
}  // namespace ka::test
