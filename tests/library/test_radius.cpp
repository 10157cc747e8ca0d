// The search radius through the loaded module: its text form, the
// parameters each kind remembers, the host radius object it builds, and
// copying and comparing.
#include <limits>
#include <string>

#include "framework/remap_services.h"
#include "test_surface_models_support.h"

namespace ka::test {
namespace {

// Drives radius values through their COM interfaces and reads the effect of a call back as text,
// as stored numbers or as a host object. Most tests obtain a value from Make, set it by text or by
// typed setters, and check it with TextOf, SearchesOf or get_HostRadius. A value has one current
// kind, fixed or variable, and still holds the numbers of the other, so steps on a shared value
// depend on those before them. Tables of cases carry many of the expectations, and the traced
// input names the failing row.
class RadiusTest : public LeakChecked<ModuleTest> {
 protected:
  // With a null text the value stays untouched. The answer of SetText is dropped here, so a test
  // that cares about the code has to call SetText itself.
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto v = New<IGPValue>(CLSID_GPKaRadius);
    if (v && text) SetText(v.Get(), text);
    return v;
  }
};

TEST_F(RadiusTest, TextsAndWhatTheyLeave) {
  // A code of 0 means the text was accepted. The columns shown and type also hold for refused
  // texts, which all leave the kind variable: "FIXED -5" ends as "VARIABLE 12 -5", the refused
  // distance turning up as the maximum, while "VARIABLE -4 100" keeps its count and loses the 100.
  struct Case {
    const char* text;
    LONG code;
    const char* shown;
    LONG type;
    LONG count;
    double distance;
  } cases[] = {
      {"fixed 500 3", 0, "FIXED 500 3", GPKaRadiusFixed, 3, 500},
      {"FIXED 500", 0, "FIXED 500", GPKaRadiusFixed, 0, 500},
      {"Fixed 75.5 2.9", 0, "FIXED 75.5 2", GPKaRadiusFixed, 2, 75.5},  // counts truncate toward zero
      {"FIXED 10 -2.9", 0, "FIXED 10 -2", GPKaRadiusFixed, -2, 10},     // and are not limited
      {"FIXED 10 many", 0, "FIXED 10", GPKaRadiusFixed, 0, 10},         // a count that is no number is 0
      {"FIXED 10 3 and more", 0, "FIXED 10 3", GPKaRadiusFixed, 3, 10},
      {"FIXED 0", kBadSearch, "VARIABLE 12", GPKaRadiusVariable, 12, 0},
      {"FIXED -5", kBadSearch, "VARIABLE 12 -5", GPKaRadiusVariable, 12, -5},
      {"FIXED nan", kBadSearch, "VARIABLE 12 NaN", GPKaRadiusVariable, 12, std::numeric_limits<double>::quiet_NaN()},
      {"FIXED inf", kBadSearch, "VARIABLE 12 Infinity", GPKaRadiusVariable, 12, INFINITY},
      {"FIXED", kInvalidValue, "VARIABLE 12", GPKaRadiusVariable, 12, 0},
      {"VARIABLE", 0, "VARIABLE 12", GPKaRadiusVariable, 12, 0},
      {"variable 8 75.5", 0, "VARIABLE 8 75.5", GPKaRadiusVariable, 8, 75.5},
      {"VARIABLE 8 -3", 0, "VARIABLE 8 -3", GPKaRadiusVariable, 8, -3},  // the maximum is not limited
      {"VARIABLE 0", kBadSearch, "VARIABLE 0", GPKaRadiusVariable, 0, 0},
      {"VARIABLE -4 100", kBadSearch, "VARIABLE -4", GPKaRadiusVariable, -4, 0},
      {"VARIABLE 99999999999", 0, "VARIABLE 2147483647", GPKaRadiusVariable, 2147483647, 0},
      {"", kInvalidValue, "VARIABLE 12", GPKaRadiusVariable, 12, 0},
      {"   ", kInvalidValue, "VARIABLE 12", GPKaRadiusVariable, 12, 0},
      {"NEAREST 5", kInvalidValue, "VARIABLE 12", GPKaRadiusVariable, 12, 0},
  };
  // One value takes the rows in turn, so a row also shows that the text before it leaves no trace:
  // "FIXED" after "FIXED inf" reads "VARIABLE 12", without the Infinity.
  auto value = Make();
  ASSERT_TRUE(value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextAnswer a = SetText(value.Get(), c.text);
    // A refused text still returns S_OK and an accepted one still brings a message, so the outcome
    // has to be read from the message's code and error flag.
    EXPECT_EQ(a.status, S_OK);
    ASSERT_TRUE(a.message);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.error, c.code != 0);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    // The current search is what the host radius object is built from.
    ComPtr<IRasterRadius> host;
    auto ps = value.As<IGPKaRadiusPS>();
    LONG type = 0;
    EXPECT_EQ(value.As<IGPKaRadius>()->get_RadiusType(&type), S_OK);
    EXPECT_EQ(type, c.type);
    // The host object is asked for after accepted texts alone. Its text is compared on five
    // letters, "FIXED" or "VARIA", which is enough to tell the kinds apart.
    if (c.code == 0) {
      ASSERT_EQ(ps->get_HostRadius(host.Put()), S_OK);
      Bstr hostText;
      ASSERT_EQ(host->AsText(hostText.Out()), S_OK);
      // The host writes exactly what it was given; the value's "0" count is no count.
      EXPECT_EQ(hostText.Utf8().substr(0, 5), std::string(c.shown).substr(0, 5));
    }
    // Holds after a refusal too: being given a text, even a bad one, ends the empty state.
    EXPECT_FALSE(IsEmptyValue(value.Get()));
  }
}

// Emptiness cannot be read from the text: "VARIABLE 12" is shown by an untouched value, which is
// empty, and by a value that refused "NEAREST 5", which is not.
TEST_F(RadiusTest, ANewValueIsEmptyVariableTwelve) {
  auto value = Make();
  ASSERT_TRUE(value);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  EXPECT_EQ(TextOf(value.Get()), "VARIABLE 12");
  // Empty keeps the value a search: not empty afterwards.
  ASSERT_EQ(value->Empty(), S_OK);
  EXPECT_FALSE(IsEmptyValue(value.Get()));
}

TEST_F(RadiusTest, EachKindRemembersWhatItWasLastGiven) {
  auto value = Make();
  auto radius = value.As<IGPKaRadius>();
  auto ps = value.As<IGPKaRadiusPS>();
  Variant four = Variant::Long(4), three00 = Variant::Double(300);
  ASSERT_EQ(radius->SetFixed(100, &four), S_OK);
  ASSERT_EQ(radius->SetVariable(6, &three00), S_OK);
  // The fields run current kind, fixed distance, fixed count, variable maximum, variable count.
  // SetVariable came last, so its kind is current while 100 and 4 are still held.
  EXPECT_EQ(SearchesOf(value.Get()), (Searches{GPKaRadiusVariable, 100, 4, 300, 6}));
  // Other kinds answer nothing.
  double d = -1;
  // Both outputs start at -1, so the zeros below must have been written by the call.
  LONG n = -1;
  EXPECT_EQ(ps->QueryRadius(7, &d, &n), S_OK);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(n, 0);
  // A text empties the value first: the fixed distance and the variable
  // count go back to 0 and 12, while the remembered texts (the fixed count
  // and the variable distance) survive.
  ASSERT_EQ(SetText(value.Get(), "FIXED 250").code, 0);
  EXPECT_EQ(SearchesOf(value.Get()), (Searches{GPKaRadiusFixed, 250, 0, 300, 12}));
  // A refused text leaves the emptied value: VARIABLE 12.
  ASSERT_EQ(SetText(value.Get(), "NEAREST 5").code, kInvalidValue);
  // The 250 accepted just before is back to 0, so a refusal does not restore the former search.
  EXPECT_EQ(SearchesOf(value.Get()), (Searches{GPKaRadiusVariable, 0, 0, 300, 12}));
  // Variants that hold no number count as 0.
  Variant nothing, word = Variant::Text(u"many");
  ASSERT_EQ(radius->SetFixed(50, &nothing), S_OK);
  // A count of 0 is left out of the text, and so is a maximum of 0 below: "VARIABLE 9".
  EXPECT_EQ(TextOf(value.Get()), "FIXED 50");
  ASSERT_EQ(radius->SetVariable(9, &word), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "VARIABLE 9");
  // The variant pointer is required even when there is no count; an empty variant is the way to
  // say so.
  EXPECT_EQ(radius->SetFixed(1, nullptr), E_POINTER);
  EXPECT_EQ(ps->QueryRadius(1, nullptr, &n), E_POINTER);
  EXPECT_EQ(ps->SetRadius(GPKaRadiusFixed, 30, 5), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "FIXED 30 5");
  EXPECT_EQ(ps->SetRadius(42, 30, 5), S_OK);  // any other kind is variable
  // SetRadius takes distance before count for both kinds, but the variable text writes the count
  // first, so 30 and 5 appear swapped against "FIXED 30 5".
  EXPECT_EQ(TextOf(value.Get()), "VARIABLE 5 30");
}

// Numbers are written by the automation rule (15 significant digits), and
// the remembered distance answers what its text reads back as, not the
// number given; the remembered count, a whole number, reads back as itself.
TEST_F(RadiusTest, NumbersAreWrittenAndRememberedAsTheirTexts) {
  struct Case {
    const char* text;
    const char* shown;
    double variableDistance;  // what QueryRadius kind 2 answers
    LONG fixedCount;          // what QueryRadius kind 1 answers
  } cases[] = {
      {"FIXED 1e-7 3", "FIXED 1E-07 3", 0, 3},
      {"FIXED 1e21", "FIXED 1E+21", 0, 0},
      {"FIXED 12345678901234567 2", "FIXED 1.23456789012346E+16 2", 0, 2},
      {"FIXED 0.1 1e10", "FIXED 0.1 2147483647", 0, 2147483647},
      {"FIXED 0.1 -1e10", "FIXED 0.1 -2147483648", 0, -2147483647 - 1},
      {"VARIABLE 8 -0", "VARIABLE 8", -0.0, 0},
      {"VARIABLE 8 0.30000000000000004", "VARIABLE 8 0.3", 0.3, 0},
      {"VARIABLE 3 1e-5", "VARIABLE 3 0.00001", 1e-5, 0},
      {"VARIABLE 3 123456789012345.6", "VARIABLE 3 123456789012346", 123456789012346, 0},
      {"VARIABLE 3 12345678901234567", "VARIABLE 3 1.23456789012346E+16", 1.23456789012346e16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make();
    ASSERT_EQ(SetText(value.Get(), c.text).code, 0);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    auto ps = value.As<IGPKaRadiusPS>();
    double d = -1;
    LONG n = -1;
    ASSERT_EQ(ps->QueryRadius(GPKaRadiusVariable, &d, &n), S_OK);
    EXPECT_EQ(d, c.variableDistance);
    ASSERT_EQ(ps->QueryRadius(GPKaRadiusFixed, &d, &n), S_OK);
    EXPECT_EQ(n, c.fixedCount);
  }
}

// The counts and distances a record, a document or a copy carries are
// numbers: they read back whole when the host's utility library (part of
// its data module) cannot be made, and a variant that only that library
// could convert is then refused, never taken for "no number".
TEST_F(RadiusTest, NumbersDoNotDependOnTheDataModule) {
  auto fixed = Make("FIXED 500 3");
  auto variable = Make("VARIABLE 8 75.5");
  ASSERT_TRUE(fixed && variable);
  const Bytes fixedRecord = SaveRecord(fixed.Get());
  const Bytes variableRecord = SaveRecord(variable.Get());
  const std::string fixedXml = ToXml(fixed.Get());
  const std::string variableXml = ToXml(variable.Get());
  SetCreationFailure(CLSID_RasterAnalysisUtilities, true);
  struct Case {
    const Bytes* record;
    const std::string* xml;
    const char* shown;
  } cases[] = {{&fixedRecord, &fixedXml, "FIXED 500 3"}, {&variableRecord, &variableXml, "VARIABLE 8 75.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto fromRecord = Make();
    ASSERT_EQ(LoadRecord(fromRecord.Get(), *c.record), S_OK);
    EXPECT_EQ(TextOf(fromRecord.Get()), c.shown);
    auto fromXml = Make();
    ASSERT_EQ(gp::ReadXmlString(*c.xml, fromXml.Get()), S_OK);
    EXPECT_EQ(TextOf(fromXml.Get()), c.shown);
    auto copy = Make();
    ASSERT_EQ(copy.As<IClone>()->Assign(QueryAs<IClone>(fromXml.Get()).Get()), S_OK);
    EXPECT_EQ(TextOf(copy.Get()), c.shown);
  }
  // Every kind of number a variant may hold.
  auto value = Make();
  auto radius = value.As<IGPKaRadius>();
  Variant small;
  small.vt = VT_I2;
  small.iVal = 4;
  ASSERT_EQ(radius->SetFixed(20, &small), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "FIXED 20 4");
  Variant single;
  single.vt = VT_R4;
  single.fltVal = 2.5f;
  ASSERT_EQ(radius->SetVariable(3, &single), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "VARIABLE 3 2.5");
  // A text only the utility library converts: refused, the value kept.
  Variant word = Variant::Text(u"7");
  EXPECT_TRUE(FAILED(radius->SetFixed(60, &word)));
  EXPECT_EQ(TextOf(value.Get()), "VARIABLE 3 2.5");
  EXPECT_TRUE(FAILED(radius->SetVariable(5, &word)));
  EXPECT_EQ(TextOf(value.Get()), "VARIABLE 3 2.5");
  // An empty variant is no number, with or without the library.
  Variant nothing;
  ASSERT_EQ(radius->SetFixed(60, &nothing), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "FIXED 60");
  SetCreationFailure(CLSID_RasterAnalysisUtilities, false);
  ASSERT_EQ(radius->SetFixed(60, &word), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "FIXED 60 7");
}

TEST_F(RadiusTest, TheHostRadiusIsBuiltFromTheCurrentSearch) {
  struct Case {
    const char* text;
    LONG kind;
    double distance;   // fixed distance
    VARTYPE optional;  // the count or maximum variant's type
    double optionalValue;
    LONG count;  // variable count
  } cases[] = {
      {"FIXED 500", RasterRadiusFixed, 500, VT_EMPTY, 0, 0},
      {"FIXED 500 3", RasterRadiusFixed, 500, VT_I4, 3, 0},
      {"VARIABLE 8 75.5", RasterRadiusVariable, 0, VT_R8, 75.5, 8},
      {"VARIABLE 8", RasterRadiusVariable, 0, VT_EMPTY, 0, 8},
      {"VARIABLE 8 -1", RasterRadiusVariable, 0, VT_EMPTY, 0, 8},
      {"VARIABLE 8 inf", RasterRadiusVariable, 0, VT_EMPTY, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make(c.text);
    ComPtr<IRasterRadius> a, b;
    auto ps = value.As<IGPKaRadiusPS>();
    ASSERT_EQ(ps->get_HostRadius(a.Put()), S_OK);
    ASSERT_EQ(ps->get_HostRadius(b.Put()), S_OK);
    EXPECT_NE(static_cast<void*>(a.Get()), static_cast<void*>(b.Get()));  // a new object every call
    LONG kind = 0;
    ASSERT_EQ(a->get_Kind(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    Variant optional;
    if (kind == RasterRadiusFixed) {
      double d = 0;
      ASSERT_EQ(a->QueryFixed(&d, &optional), S_OK);
      EXPECT_EQ(d, c.distance);
    } else {
      LONG n = 0;
      ASSERT_EQ(a->QueryVariable(&n, &optional), S_OK);
      EXPECT_EQ(n, c.count);
    }
    EXPECT_EQ(optional.vt, c.optional);
    if (c.optional == VT_I4) {
      EXPECT_EQ(optional.lVal, c.optionalValue);
    } else if (c.optional == VT_R8) {
      EXPECT_EQ(optional.dblVal, c.optionalValue);
    }
  }
  EXPECT_EQ(Make().As<IGPKaRadiusPS>()->get_HostRadius(nullptr), E_POINTER);
}

TEST_F(RadiusTest, CopiesCarryBothKindsAndCompareOnTheCurrentOne) {
  auto source = Make();
  auto radius = source.As<IGPKaRadius>();
  Variant four = Variant::Long(4), three00 = Variant::Double(300);
  ASSERT_EQ(radius->SetVariable(6, &three00), S_OK);
  ASSERT_EQ(radius->SetFixed(100, &four), S_OK);
  for (const char* other : {"VARIABLE 12", "FIXED 9 9"}) {
    SCOPED_TRACE(other);
    auto target = Make(other);
    ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
    EXPECT_EQ(SearchesOf(target.Get()), SearchesOf(source.Get()));
    EXPECT_TRUE(Equal(target.Get(), source.Get()));
    EXPECT_FALSE(IsEmptyValue(target.Get()));
  }
  // Assigned to itself, a value keeps what it holds.
  ASSERT_EQ(source.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
  EXPECT_EQ(SearchesOf(source.Get()), (Searches{GPKaRadiusFixed, 100, 4, 300, 6}));

  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  } pairs[] = {
      {"FIXED 500 3", "fixed 500 3", true},   {"FIXED 500 3", "FIXED 500", false},
      {"FIXED 500", "FIXED 500.5", false},    {"VARIABLE 8 75.5", "VARIABLE 8 75.5", true},
      {"VARIABLE 8", "VARIABLE 9", false},    {"FIXED 12", "VARIABLE 12", false},
      {"VARIABLE 12", "VARIABLE 12 0", true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    EXPECT_EQ(Equal(Make(p.a).Get(), Make(p.b).Get()), p.equal);
  }
  // Another kind of value: not equal, and no copy.
  auto cell = New<IGPValue>(CLSID_GPKaCellSize);
  EXPECT_FALSE(Equal(source.Get(), cell.Get()));
  EXPECT_EQ(source.As<IClone>()->Assign(cell.As<IClone>().Get()), E_INVALIDARG);
  EXPECT_EQ(TextOf(source.Get()), "FIXED 100 4");
}

TEST_F(RadiusTest, TheTypeMakesAndChecksRadii) {
  auto type = New<IGPDataType>(CLSID_GPKaRadiusType);
  ASSERT_TRUE(type);
  Bstr name;
  ASSERT_EQ(type->get_Name(name.Out()), S_OK);
  EXPECT_EQ(name.Utf8(), "GPKaRadius");
  Bstr display;
  ASSERT_EQ(type->get_DisplayName(display.Out()), S_OK);
  EXPECT_EQ(display.Utf8(), "Radius");
  ComPtr<IGPValue> made;
  ASSERT_EQ(type->CreateValue(made.Put()), S_OK);
  EXPECT_TRUE(made.As<IGPKaRadius>());
  EXPECT_FALSE(made.As<IGPDescribe>());
  ComPtr<IGPMessage> message;
  // The status is S_OK for good and bad values alike. The verdict is the message: null when the
  // value fits, an error message when it does not, as for the cell size below.
  EXPECT_EQ(type->ValidateValue(made.Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  auto cell = New<IGPValue>(CLSID_GPKaCellSize);
  EXPECT_EQ(type->ValidateValue(cell.Get(), nullptr, message.Put()), S_OK);
  ASSERT_TRUE(message);
  VARIANT_BOOL error = VARIANT_FALSE;
  message->IsError(&error);
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace ka::test
