// The horizontal and vertical factor values through the loaded module:
// text forms and their cut-angle limits, remembered parameters per kind
// surviving kind changes and Empty, the setters and queries, copies and
// comparisons, the types, and stream and XML forms with hostile input.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_cost_factor_support.h"

namespace ka::test {
namespace {

// The helpers below make a new value through the module for each call, so what one value remembers
// per kind cannot reach another test.
class CostFactorValueTest : public CostFactorFixture<LeakChecked<ModuleTest>> {
 protected:
  // With no text the value stays as the module makes it, which the tests below pin as BINARY 1 45.
  ComPtr<IGPValue> Horizontal(const char* text = nullptr) { return Make(CLSID_GPKaHorizontalFactor, text); }
  // With no text the value stays at BINARY 1 -30 30.
  ComPtr<IGPValue> Vertical(const char* text = nullptr) { return Make(CLSID_GPKaVerticalFactor, text); }
  // Makes a value and optionally sets a text on it. A refused text is recorded as a failure but
  // the value is still returned, so a caller's ASSERT_TRUE on the result covers creation only.
  ComPtr<IGPValue> Make(REFCLSID clsid, const char* text) {
    auto value = New<IGPValue>(clsid);
    if (value && text) {
      EXPECT_EQ(SetText(value.Get(), text).code, 0) << text;
    }
    return value;
  }

  // One text of every kind of each factor (tables in the folder).
  std::vector<std::string> HorizontalSamples() const {
    // The samples are spelled exactly as GetAsText prints them, because the round-trip tests
    // compare the text read back with the sample itself. That is why the large side value is
    // written 1e+09 and no parameter is left out. 181 is the highest cut angle the text form
    // accepts.
    return {"BINARY 2 30", "FORWARD -4 1e+09", "LINEAR 0.5 181 0.25", "INVERSE_LINEAR 3 90 0.03125", "TABLE " + table_};
  }
  std::vector<std::string> VerticalSamples() const {
    // The angles touch the ends of both ranges: -90 and 0 for the low one, 0 and 90 for the high
    // one. A new kind needs a line here to be covered by the stream and XML round trips.
    return {"BINARY 2 -45 45",
            "LINEAR 1 -90 90 0.5",
            "SYMMETRIC_LINEAR 0 -10 0 2",
            "TABLE " + table_,
            "INVERSE_LINEAR 4 0 90 0.125",
            "SYMMETRIC_INVERSE_LINEAR 1 -1 1 1",
            "COS -60 60 2",
            "SEC -89 89 0.5",
            "COS_SEC -90 90 2 3",
            "SEC_COS -90 90 2 3"};
  }

  // Must stay declared before table_, whose initializer calls File on it; members are initialized
  // in declaration order.
  TableFolder tables_;
  std::string table_ = tables_.File("moves.csv", "0,1\n45,2\n90,4\n");
};

// One step for CheckTexts. The pointers are not owned, so the strings behind them must live until
// that call returns.
struct TextCase {
  const char* text;
  LONG code;          // 0 accepted, else the message code
  const char* shown;  // GetAsText afterwards
};

// Sets the texts one after another on the same value, so the order of the rows matters: what one
// row leaves is what the next starts from. After BINARY 2 0, the refused BINARY 2 182 must show
// BINARY 1 45, which proves that a refusal puts the default factor in place and does not keep the
// former one.
void CheckTexts(IGPValue* value, std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    TextAnswer a = SetText(value, c.text);
    // The call succeeds even for a refused text. The refusal is carried by the message, and an
    // accepted text gets a message too, with code 0.
    EXPECT_EQ(a.status, S_OK);
    EXPECT_TRUE(a.message);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.error, c.code != 0);
    EXPECT_EQ(TextOf(value), c.shown);
  }
}

// Cut angles from 0 to 181 are accepted, both ends included, so 180.5 passes and 181.0001 does
// not. A bad cut angle has its own code, 10373, and nan and inf in that position fall under it.
// The same kind of number elsewhere, such as the zero factor or the side value of FORWARD, gets
// the general invalid-value code.
TEST_F(CostFactorValueTest, HorizontalTextsAndTheCutAngleLimits) {
  auto value = Horizontal();
  ASSERT_TRUE(value);
  EXPECT_EQ(TextOf(value.Get()), "BINARY 1 45");
  // Kind names are matched without regard to case and printed in capitals, repeated spaces are
  // skipped, and tokens after the last parameter are ignored.
  CheckTexts(value.Get(), {
                              {"binary 2 181", 0, "BINARY 2 181"},
                              {"BINARY 2 0", 0, "BINARY 2 0"},
                              {"BINARY 2 182", 10373, "BINARY 1 45"},
                              {"BINARY 2 -1", 10373, "BINARY 1 45"},
                              {"BINARY 2 180.5", 0, "BINARY 2 180.5"},
                              {"LINEAR 1 181.0001", 10373, "BINARY 1 45"},
                              {"INVERSE_LINEAR 2 -0.5", 10373, "BINARY 1 45"},
                              {"FORWARD 1 -500", 0, "FORWARD 1 -500"},  // no limits
                              {"FORWARD   1   2  ", 0, "FORWARD 1 2"},
                              {"LINEAR 1 90 0.5 extra tokens", 0, "LINEAR 1 90 0.5"},
                              {"BINARY 1 nan", 10373, "BINARY 1 45"},
                              {"LINEAR 1 inf", 10373, "BINARY 1 45"},
                              {"BINARY nan 30", kInvalidValueCode, "BINARY 1 45"},
                              {"BINARY -inf 30", kInvalidValueCode, "BINARY 1 45"},
                              {"FORWARD 1 1e999", kInvalidValueCode, "BINARY 1 45"},
                              {"OCTAGON 1 2", kInvalidValueCode, "BINARY 1 45"},
                              {"", kInvalidValueCode, "BINARY 1 45"},
                              {"TABLE", kInvalidValueCode, "BINARY 1 45"},
                          });
}

// The low cut angle must lie in -90 to 0 and the high one in 0 to 90, ends included, with code
// 10205 for the low one and 10203 for the high one. LINEAR 1 -10 -5 1 is refused although -5 is
// above -10, because a high cut angle may not be negative.
TEST_F(CostFactorValueTest, VerticalTextsAndTheCutAngleLimits) {
  auto value = Vertical();
  ASSERT_TRUE(value);
  EXPECT_EQ(TextOf(value.Get()), "BINARY 1 -30 30");
  // The position of a token decides its check. In COS 1 the 1 is read as the low cut angle and is
  // above 0, hence 10205. In COS_SEC -10 nan the nan is the high angle, hence 10203, but one place
  // later it is a power and gets the invalid-value code.
  CheckTexts(value.Get(), {
                              {"binary 1 -90 0", 0, "BINARY 1 -90 0"},
                              {"BINARY 1 0 90", 0, "BINARY 1 0 90"},
                              {"BINARY 1 -90.5 30", 10205, "BINARY 1 -30 30"},
                              {"BINARY 1 -30 90.5", 10203, "BINARY 1 -30 30"},
                              {"BINARY 1 5 95", 10205, "BINARY 1 -30 30"},  // the low one first
                              {"LINEAR 1 -10 -5 1", 10203, "BINARY 1 -30 30"},
                              // The power kinds take the cut angles first.
                              {"COS -90.5 0 1", 10205, "BINARY 1 -30 30"},
                              {"SEC -45 45 2", 0, "SEC -45 45 2"},
                              {"COS 1", 10205, "BINARY 1 -30 30"},
                              {"COS_SEC -10 nan", 10203, "BINARY 1 -30 30"},
                              {"COS_SEC -10 10 nan", kInvalidValueCode, "BINARY 1 -30 30"},
                              {"LINEAR inf", kInvalidValueCode, "BINARY 1 -30 30"},
                              {"TABLE", kInvalidValueCode, "BINARY 1 -30 30"},
                              {"STAIRS 1", kInvalidValueCode, "BINARY 1 -30 30"},
                          });
}

TEST_F(CostFactorValueTest, ATableTextTakesTheFirstTokenAsTheFile) {
  auto h = Horizontal();
  auto v = Vertical();
  ASSERT_TRUE(h && v);
  // The c_str() pointers come from temporary strings that live until the end of this full
  // statement, which covers the whole CheckTexts call. Moving the list into a variable of its own
  // would leave them dangling.
  CheckTexts(h.Get(), {{("table " + table_ + " and more").c_str(), 0, ("TABLE " + table_).c_str()},
                       {"TABLE /no/such/table.txt", kInvalidValueCode, "BINARY 1 45"}});
  // The host's reason stays with the thread for whoever asks.
  EXPECT_NE(ThreadError().find("cannot open the table file /no/such/table.txt"), std::string::npos);
  CheckTexts(v.Get(), {{("TABLE " + table_).c_str(), 0, ("TABLE " + table_).c_str()}});
  Bstr path;
  // The refused path has just put h back on BINARY, so this answer comes from what the value
  // remembers for the table kind: the last path that was accepted, not the one that failed.
  ASSERT_EQ(h.As<IGPKaHorizontalFactorPS>()->QueryTable(path.Out()), S_OK);
  EXPECT_EQ(path.Utf8(), table_);
  EXPECT_EQ(KindOf<IGPKaVerticalFactor>(v.Get()), RasterVfTable);
}

TEST_F(CostFactorValueTest, LeftOutParametersKeepWhatTheKindWasLastGiven) {
  auto h = Horizontal();
  ASSERT_TRUE(h);
  // The rows build on each other. LINEAR 4 replaces only the first of 2 100 0.5, and a # skips a
  // position, so LINEAR # # 0.25 keeps 4 and 100 and changes the last. After the refused BINARY 3
  // 200, a bare BINARY gives 3 45: neither the 200 nor the default 1 45 shown in between was
  // remembered.
  CheckTexts(h.Get(), {
                          {"LINEAR", 0, "LINEAR 0.5 181 0.01"},  // never given: the host's defaults
                          {"LINEAR 2 100 0.5", 0, "LINEAR 2 100 0.5"},
                          {"BINARY 3", 0, "BINARY 3 45"},
                          {"LINEAR", 0, "LINEAR 2 100 0.5"},
                          {"LINEAR 4", 0, "LINEAR 4 100 0.5"},
                          {"LINEAR # # 0.25", 0, "LINEAR 4 100 0.25"},
                          {"BINARY 3 200", 10373, "BINARY 1 45"},  // refused: nothing remembered
                          {"BINARY", 0, "BINARY 3 45"},
                      });
  // Empty makes the default factor; the memories stay.
  ASSERT_EQ(h->Empty(), S_OK);
  EXPECT_EQ(TextOf(h.Get()), "BINARY 1 45");
  // Empty leaves a usable default factor behind, so the value does not count as empty afterwards.
  EXPECT_FALSE(IsEmptyValue(h.Get()));
  // A bare BINARY brings back 3 45 although Empty has just made 1 45 current, so resetting the
  // factor does not write the default into the memory.
  CheckTexts(h.Get(), {{"BINARY", 0, "BINARY 3 45"}, {"LINEAR", 0, "LINEAR 4 100 0.25"}});

  auto v = Vertical();
  ASSERT_TRUE(v);
  // COS_SEC and SEC_COS have the same parameter layout but separate memories: after COS_SEC -80 80
  // 2 3, a bare SEC_COS still takes the defaults -90 90 1 1.
  CheckTexts(v.Get(), {
                          {"COS_SEC -80 80 2 3", 0, "COS_SEC -80 80 2 3"},
                          {"SEC_COS", 0, "SEC_COS -90 90 1 1"},
                          {"COS_SEC # # 5", 0, "COS_SEC -80 80 5 3"},
                          {"BINARY 9", 0, "BINARY 9 -30 30"},
                      });
  ASSERT_EQ(v->Empty(), S_OK);
  // For BINARY only the 9 was given; the angles -30 and 30 are the defaults it was completed with,
  // and they come back with it.
  CheckTexts(v.Get(), {{"COS_SEC", 0, "COS_SEC -80 80 5 3"}, {"BINARY", 0, "BINARY 9 -30 30"}});
}

TEST_F(CostFactorValueTest, KindsNineAndTenTakeTheTwoPowersInOppositeOrders) {
  auto cosSec = Vertical("COS_SEC -90 90 2 3");
  auto secCos = Vertical("SEC_COS -90 90 2 3");
  ASSERT_TRUE(cosSec && secCos);
  double low = 0, high = 0, first = 0, second = 0;
  // The two powers come back in the order of the kind's name, the same order as in the text, so
  // kinds 9 and 10 both answer 2 and 3 here with opposite meanings.
  ASSERT_EQ(cosSec.As<IGPKaVerticalFactorPS>()->QueryKind9(&low, &high, &first, &second), S_OK);
  EXPECT_EQ(first, 2);   // cos power
  EXPECT_EQ(second, 3);  // sec power
  ASSERT_EQ(secCos.As<IGPKaVerticalFactorPS>()->QueryKind10(&low, &high, &first, &second), S_OK);
  EXPECT_EQ(first, 2);   // sec power
  EXPECT_EQ(second, 3);  // cos power
  // Upward moves: the sec power of kind 9, the cos power of kind 10.
  auto up9 = HostOf<IGPKaVerticalFactorPS, IRasterVerticalFactor>(cosSec.Get());
  auto up10 = HostOf<IGPKaVerticalFactorPS, IRasterVerticalFactor>(secCos.Get());
  // At 60 degrees the cosine is 0.5 and the secant 2. Upward, kind 9 gives 2 to the power 3, which
  // is 8, and kind 10 gives 0.5 to the power 3, which is 0.125. Downward, kind 9 gives 0.5
  // squared, 0.25, and kind 10 gives 2 squared, 4. The tolerance absorbs rounding in the
  // trigonometric functions.
  EXPECT_NEAR(Evaluate(up9.Get(), 60), 8, 1e-12);
  EXPECT_NEAR(Evaluate(up10.Get(), 60), 0.125, 1e-12);
  EXPECT_NEAR(Evaluate(up9.Get(), -60), 0.25, 1e-12);
  EXPECT_NEAR(Evaluate(up10.Get(), -60), 4, 1e-12);
}

TEST_F(CostFactorValueTest, SettersTakeVariantsAndCheckNoAngles) {
  auto value = New<IGPKaHorizontalFactor>(CLSID_GPKaHorizontalFactor);
  ASSERT_TRUE(value);
  // The setters convert what the variant holds: a double, an integer and a numeric text all end up
  // as numbers.
  Variant zero = Variant::Double(1.5), cut = Variant::Long(500), slope = Variant::Text(u"0.25");
  // 500 is far beyond the 181 that the text form allows and is still accepted, because the angle
  // limits belong to the text form and not to the factor.
  EXPECT_EQ(value->SetKind3(&zero, &cut, &slope), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "LINEAR 1.5 500 0.25");
  LONG kind = 0;
  EXPECT_EQ(value->get_FactorKind(&kind), S_OK);
  EXPECT_EQ(kind, RasterHfLinear);
  Variant word = Variant::Text(u"steep"), nan = Variant::Double(kNaN);
  // A text that is no number and a number that is not finite are both E_INVALIDARG, while a
  // missing pointer is E_POINTER.
  EXPECT_EQ(value->SetKind1(&zero, &word), E_INVALIDARG);
  EXPECT_EQ(value->SetKind1(&nan, &zero), E_INVALIDARG);
  EXPECT_EQ(value->SetKind1(nullptr, &zero), E_POINTER);
  EXPECT_EQ(value->get_FactorKind(nullptr), E_POINTER);
  // A refused setter leaves the current factor as it was, unlike a refused text, which puts the
  // default in its place.
  EXPECT_EQ(TextOf(value.Get()), "LINEAR 1.5 500 0.25");
  // The failed setter returns E_FAIL, and the host's reason stays on the thread's error object,
  // where the next line reads it.
  EXPECT_EQ(value->SetTable(Bstr(u"/no/such/file").Get()), E_FAIL);
  EXPECT_NE(ThreadError().find("cannot open"), std::string::npos);
  EXPECT_EQ(value->SetDefault(), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "BINARY 1 45");

  auto vertical = New<IGPKaVerticalFactor>(CLSID_GPKaVerticalFactor);
  ASSERT_TRUE(vertical);
  Variant a = Variant::Double(-60), b = Variant::Double(60), c = Variant::Short(2), d = Variant::Double(0.5);
  // The order is low angle, high angle, sec power, cos power, as in the text form; a short integer
  // is accepted as well.
  EXPECT_EQ(vertical->SetKind10(&a, &b, &c, &d), S_OK);
  EXPECT_EQ(TextOf(vertical.Get()), "SEC_COS -60 60 2 0.5");
  double q[4] = {0, 0, 0, 0};
  EXPECT_EQ(QueryAs<IGPKaVerticalFactorPS>(vertical.Get())->QueryKind10(&q[0], &q[1], &q[2], &q[3]), S_OK);
  EXPECT_EQ(std::vector<double>(q, q + 4), (std::vector<double>{-60, 60, 2, 0.5}));
  // One null output pointer among valid ones is enough to have the query refused.
  EXPECT_EQ(QueryAs<IGPKaVerticalFactorPS>(vertical.Get())->QueryKind7(&q[0], nullptr, &q[2]), E_POINTER);
}

// A tool sees the current factor's parameters for the kind it stands for,
// and what the value remembers for the others.
TEST_F(CostFactorValueTest, QueriesAnswerTheCurrentFactorOverTheMemory) {
  auto value = Horizontal("LINEAR 2 100 0.5");
  ASSERT_TRUE(value);
  ASSERT_EQ(SetText(value.Get(), "BINARY 3 50").code, 0);
  auto ps = value.As<IGPKaHorizontalFactorPS>();
  double a = 0, b = 0, c = 0;
  // The current factor is BINARY by now, so the LINEAR numbers can only come from the value's
  // memory.
  ASSERT_EQ(ps->QueryKind3(&a, &b, &c), S_OK);
  EXPECT_EQ(std::vector<double>({a, b, c}), (std::vector<double>{2, 100, 0.5}));
  ASSERT_EQ(ps->QueryKind1(&a, &b), S_OK);
  EXPECT_EQ(std::vector<double>({a, b}), (std::vector<double>{3, 50}));
  // Emptying makes the two sources disagree: the memory for BINARY still holds 3 50, while the
  // current factor is the default 1 45. The query must give the current factor's numbers.
  ASSERT_EQ(value->Empty(), S_OK);
  ASSERT_EQ(ps->QueryKind1(&a, &b), S_OK);
  EXPECT_EQ(std::vector<double>({a, b}), (std::vector<double>{1, 45}));
}

TEST_F(CostFactorValueTest, CopiesComparisonsTypesAndInterfaces) {
  for (const std::string& text : HorizontalSamples()) {
    SCOPED_TRACE(text);
    auto a = Horizontal(text.c_str());
    // The target starts as the default factor, so the equality below can only come from the
    // assignment.
    auto b = Horizontal();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b.As<IClone>()->Assign(a.As<IClone>().Get()), S_OK);
    EXPECT_TRUE(Equal(a.Get(), b.Get()));
    EXPECT_EQ(TextOf(b.Get()), text);
    ComPtr<IClone> copy;
    ASSERT_EQ(a.As<IClone>()->Clone(copy.Put()), S_OK);
    EXPECT_TRUE(Equal(copy.Get(), a.Get()));
    // Assigning a value to itself must not lose its factor, as it would if the target were cleared
    // before the source was read.
    ASSERT_EQ(a.As<IClone>()->Assign(a.As<IClone>().Get()), S_OK);  // itself
    EXPECT_EQ(TextOf(a.Get()), text);
  }
  // These two differ in the cut angle alone, so the comparison has to look at the parameters and
  // not just at the kind.
  auto cut = Horizontal("BINARY 2 30");
  auto other = Horizontal("BINARY 2 31");
  auto vertical = Vertical("BINARY 2 -30 30");
  ASSERT_TRUE(cut && other && vertical);
  EXPECT_FALSE(Equal(cut.Get(), other.Get()));
  // Comparing across the two factor types answers "not equal", but assigning across them is an
  // error that leaves the target unchanged.
  EXPECT_FALSE(Equal(cut.Get(), vertical.Get()));
  EXPECT_EQ(cut.As<IClone>()->Assign(vertical.As<IClone>().Get()), E_INVALIDARG);
  EXPECT_EQ(TextOf(cut.Get()), "BINARY 2 30");

  struct TypeCase {
    CLSID type, value, otherValue;
    const char* name;
    const char* display;
  } types[] = {{CLSID_GPKaHorizontalFactorType, CLSID_GPKaHorizontalFactor, CLSID_GPKaVerticalFactor,
                "GPKaHorizontalFactor", "Horizontal factor"},
               {CLSID_GPKaVerticalFactorType, CLSID_GPKaVerticalFactor, CLSID_GPKaHorizontalFactor,
                "GPKaVerticalFactor", "Vertical factor"}};
  for (const TypeCase& t : types) {
    SCOPED_TRACE(t.name);
    auto type = New<IGPDataType>(t.type);
    ASSERT_TRUE(type);
    Bstr name, display;
    ASSERT_EQ(type->get_Name(name.Out()), S_OK);
    ASSERT_EQ(type->get_DisplayName(display.Out()), S_OK);
    EXPECT_EQ(name.Utf8(), t.name);
    EXPECT_EQ(display.Utf8(), t.display);
    ComPtr<IGPValue> made;
    ASSERT_EQ(type->CreateValue(made.Put()), S_OK);
    // A value made by its type already holds the default factor, so it is not empty.
    EXPECT_FALSE(IsEmptyValue(made.Get()));
    EXPECT_FALSE(made.As<IGPDescribe>());
    EXPECT_TRUE(made.As<IPersist>());
    ComPtr<IGPMessage> message;
    EXPECT_EQ(type->ValidateValue(made.Get(), nullptr, message.Put()), S_OK);
    EXPECT_FALSE(message);
    auto stranger = New<IGPValue>(t.otherValue);
    // Validation reports a value of the wrong type through an error message; the call itself still
    // returns S_OK.
    EXPECT_EQ(type->ValidateValue(stranger.Get(), nullptr, message.Put()), S_OK);
    ASSERT_TRUE(message);
    // Starts as false so that a failing IsError call, whose status is not looked at, makes the
    // expectation below fail.
    VARIANT_BOOL error = VARIANT_FALSE;
    message->IsError(&error);
    EXPECT_TRUE(error);
    EXPECT_EQ(type->ValidateDataType(type.Get(), message.Put()), S_OK);
    // The pointer held the stranger's error before this call, so finding it null shows that the
    // type's check of itself cleared it and reported nothing.
    EXPECT_FALSE(message);
  }
}

TEST_F(CostFactorValueTest, AValueWithoutItsHostFactorIsNotMade) {
  for (auto [value, host] : {std::pair{CLSID_GPKaHorizontalFactor, CLSID_RasterHorizontalFactor},
                             std::pair{CLSID_GPKaVerticalFactor, CLSID_RasterVerticalFactor}}) {
    // Makes creation of the host class fail, so the value's own creation has to fail and hand out
    // no half-made object.
    SetCreationFailure(host, true);
    ComPtr<IGPValue> made;
    EXPECT_EQ(Module().Create(value, &made), E_FAIL);
    EXPECT_FALSE(made);
    // The failure must be lifted again before the next pass and the next test. The checks above
    // are EXPECTs, which do not return early, so this line is reached even when they fail.
    SetCreationFailure(host, false);
  }
}

TEST_F(CostFactorValueTest, EveryKindRoundTripsThroughTheStreamRecord) {
  for (bool vertical : {false, true}) {
    for (const std::string& text : vertical ? VerticalSamples() : HorizontalSamples()) {
      SCOPED_TRACE(text);
      auto saved = vertical ? Vertical(text.c_str()) : Horizontal(text.c_str());
      ASSERT_TRUE(saved);
      Bytes record = SaveRecord(saved.Get());
      EXPECT_EQ(RecordVersion(record), 1);
      // Saving clears the dirty mark; S_FALSE is the COM answer for "unchanged since the last
      // save".
      EXPECT_EQ(saved.As<IPersistStream>()->IsDirty(), S_FALSE);
      // The target begins with a factor that is not among the samples, so a load that left it
      // alone would show up in the comparison.
      auto loaded = vertical ? Vertical("BINARY 5 -1 1") : Horizontal("FORWARD 5 5");
      ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
      EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
      EXPECT_EQ(TextOf(loaded.Get()), text);
      EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
      // Comparing bytes catches a difference that neither the comparison nor the text form would
      // show.
      EXPECT_EQ(SaveRecord(loaded.Get()), record);
    }
  }
}

TEST_F(CostFactorValueTest, DamagedRecordsAreRefused) {
  for (bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    // Both texts differ from the default factor, so the fallback text below proves that nothing of
    // a damaged record was kept.
    auto saved = vertical ? Vertical("COS_SEC -80 80 2 3") : Horizontal("LINEAR 2 100 0.5");
    const std::string fallback = vertical ? "BINARY 1 -30 30" : "BINARY 1 45";
    ASSERT_TRUE(saved);
    Bytes record = SaveRecord(saved.Get());
    auto loaded = vertical ? Vertical() : Horizontal();
    // Tries every shorter length, from the empty record to one byte less than the full one, so a
    // cut inside any field must be noticed.
    for (std::size_t n = 0; n < record.size(); ++n) {
      EXPECT_EQ(LoadRecord(loaded.Get(), Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n))),
                E_FAIL)
          << n << " bytes";
      EXPECT_EQ(TextOf(loaded.Get()), fallback);  // a load starts from the default factor
    }
    Bytes newer = record;
    // The value writes version 1; a record marked 2 is refused even though the rest of it is
    // intact.
    SetRecordVersion(&newer, 2);
    EXPECT_EQ(LoadRecord(loaded.Get(), newer), E_FAIL);
    // A record holding the other factor's host object.
    auto stranger = vertical ? Horizontal() : Vertical();
    // This record is complete and well formed. It is refused for what it holds, not for its length
    // or version.
    Bytes foreign = SaveRecord(stranger.Get());
    EXPECT_EQ(LoadRecord(loaded.Get(), foreign), E_FAIL);
    EXPECT_EQ(TextOf(loaded.Get()), fallback);
  }
}

// A record of a table factor whose file has gone since does not load: the
// value would otherwise stand for a table nobody can read.
TEST_F(CostFactorValueTest, ATableRecordNeedsItsFile) {
  // The name has a space, which the text form cannot express, so the path goes in through
  // SetTable, which takes it whole.
  const std::string file = tables_.File("soon gone.txt", "0 1\n90 2\n");
  auto saved = Horizontal();
  ASSERT_EQ(saved.As<IGPKaHorizontalFactor>()->SetTable(Bstr::FromUtf8(file).Get()), S_OK);
  Bytes record = SaveRecord(saved.Get());
  // The file has to exist while the factor is set and saved, and is removed before the load, which
  // has to open it again.
  std::filesystem::remove(file);
  auto loaded = Horizontal();
  EXPECT_EQ(LoadRecord(loaded.Get(), record), E_FAIL);
  EXPECT_EQ(TextOf(loaded.Get()), "BINARY 1 45");
}

TEST_F(CostFactorValueTest, EveryKindRoundTripsThroughXml) {
  for (bool vertical : {false, true}) {
    for (const std::string& text : vertical ? VerticalSamples() : HorizontalSamples()) {
      SCOPED_TRACE(text);
      auto saved = vertical ? Vertical(text.c_str()) : Horizontal(text.c_str());
      ASSERT_TRUE(saved);
      const std::string xml = ToXml(saved.Get());
      // As in the stream test, the target starts with a factor outside the samples, so an unread
      // document cannot pass for a loaded one.
      auto loaded = vertical ? Vertical("BINARY 5 -1 1") : Horizontal("FORWARD 5 5");
      ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
      EXPECT_TRUE(Equal(loaded.Get(), saved.Get())) << xml;
      EXPECT_EQ(TextOf(loaded.Get()), text);
    }
  }
  // The element names and their order.
  auto forward = Horizontal("FORWARD 1 2");
  std::string xml = ToXml(forward.Get());
  EXPECT_NE(xml.find("typens:GPKaHorizontalFactor"), std::string::npos);
  EXPECT_LT(xml.find("<HorizontalFactorType xsi:type=\"xs:string\">FORWARD<"), xml.find("<ZeroFactor"));
  EXPECT_LT(xml.find("<ZeroFactor"), xml.find("<SideValue"));
  auto secCos = Vertical("SEC_COS -90 90 2 3");
  xml = ToXml(secCos.Get());
  EXPECT_NE(xml.find("<VerticalFactorType xsi:type=\"xs:string\">SEC_COS<"), std::string::npos);
  // The powers are written in the order of the kind's name, so in SEC_COS the first number, 2,
  // must appear as SecPower and the 3 after it as CosPower.
  EXPECT_LT(xml.find("<HighCutAngle"), xml.find("<SecPower"));
  EXPECT_LT(xml.find("<SecPower xsi:type=\"xs:double\">2<"), xml.find("<CosPower xsi:type=\"xs:double\">3<"));
  auto table = Vertical(("TABLE " + table_).c_str());
  EXPECT_NE(ToXml(table.Get()).find("<Table xsi:type=\"xs:string\">" + table_ + "<"), std::string::npos);
}

// Returns the status of Deserialize unchanged, since the cases tell S_FALSE from S_OK. If the text
// gives no data the result is E_UNEXPECTED, which no case expects.
HRESULT DeserializeText(IUnknown* value, const std::string& xml) {
  ComPtr<IXMLSerializeData> data;
  EXPECT_EQ(gp::XmlDataFromString(xml, data.Put()), S_OK) << xml;
  if (!data) return E_UNEXPECTED;
  return QueryAs<IXMLSerialize>(value)->Deserialize(data.Get());
}

// Wraps the elements in a root that declares the xsi and xs prefixes used by Element and names the
// value's type. The elements go in as they are, without escaping.
std::string Document(const char* type, const std::string& elements) {
  return std::string(
             "<Value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
             "xmlns:typens=\"http://kalmeno.org/xml/geoprocessing\" xsi:type=\"typens:") +
         type + "\">" + elements + "</Value>";
}

// The text is not checked against the type, which lets a case claim that "two" is a double. It is
// not escaped either, so it must not contain markup characters.
std::string Element(const char* name, const char* type, const char* text) {
  return std::string("<") + name + " xsi:type=\"xs:" + type + "\">" + text + "</" + name + ">";
}

TEST_F(CostFactorValueTest, XmlThatIsIncompleteOrHostile) {
  const std::string h = "GPKaHorizontalFactor", v = "GPKaVerticalFactor";
  // The status depends on what is wrong: without the kind element reading fails with E_FAIL, a
  // missing parameter gives only S_FALSE, and an unknown kind gives S_OK. In these three
  // situations the value ends as the default factor. The cut angle of 400, which a text would have
  // refused with 10373, is kept here.
  struct Case {
    bool vertical;
    std::string elements;
    HRESULT status;
    const char* shown;
  } cases[] = {
      // A parameter missing ends the reading with nothing set.
      {false, Element("HorizontalFactorType", "string", "BINARY") + Element("ZeroFactor", "double", "2"), S_FALSE,
       "BINARY 1 45"},
      {true,
       Element("VerticalFactorType", "string", "BINARY") + Element("ZeroFactor", "double", "2") +
           Element("LowCutAngle", "double", "-5"),
       S_FALSE, "BINARY 1 -30 30"},
      {false, Element("ZeroFactor", "double", "2"), E_FAIL, "BINARY 1 45"},
      {true, "", E_FAIL, "BINARY 1 -30 30"},
      // An unknown kind reads nothing more.
      {false, Element("HorizontalFactorType", "string", "SPIRAL") + Element("ZeroFactor", "double", "2"), S_OK,
       "BINARY 1 45"},
      // The host refuses what is not finite; XML checks no angles.
      {false,
       Element("HorizontalFactorType", "string", "binary") + Element("ZeroFactor", "double", "NaN") +
           Element("CutAngle", "double", "30"),
       E_INVALIDARG, "BINARY 1 45"},
      {false,
       Element("HorizontalFactorType", "string", "BINARY") + Element("ZeroFactor", "double", "2") +
           Element("CutAngle", "double", "400"),
       S_OK, "BINARY 2 400"},
      {true,
       Element("VerticalFactorType", "string", "COS") + Element("LowCutAngle", "double", "-INF") +
           Element("HighCutAngle", "double", "5") + Element("Power", "double", "1"),
       E_INVALIDARG, "BINARY 1 -30 30"},
      {false, Element("HorizontalFactorType", "string", "BINARY") + Element("ZeroFactor", "double", "two"), E_FAIL,
       "BINARY 1 45"},
      {true, Element("VerticalFactorType", "string", "TABLE") + Element("Table", "string", "/no/such/table"), E_FAIL,
       "BINARY 1 -30 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    // Starts from a factor other than the default, so a shown BINARY 1 45 or BINARY 1 -30 30
    // proves that the failed reading replaced the former factor and did not leave it standing.
    auto value = c.vertical ? Vertical("SEC 0 10 2") : Horizontal("FORWARD 7 7");
    ASSERT_TRUE(value);
    EXPECT_EQ(DeserializeText(value.Get(), Document(c.vertical ? v.c_str() : h.c_str(), c.elements)), c.status);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
  }
}

}  // namespace
}  // namespace ka::test
