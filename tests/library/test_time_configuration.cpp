// The time configuration through the loaded module: the four kinds in text,
// the memories of each kind, the bounded number, document version support,
// and copying and comparing through the host configuration.
#include <string>

#include "test_surface_models_support.h"

namespace ka::test {
namespace {

// Puts texts into a time configuration value and reads the outcome back as text, as a kind number
// from 1 to 4, and through the interface that exposes the remembered parameters. The fixture makes
// a value, optionally from a text whose answer it does not check, so tests that care about the
// answer call SetText themselves. State carries over from case to case inside several tests, which
// makes the order of their tables matter. The last test switches on a creation failure and has to
// switch it off again.
class TimeConfigurationTest : public LeakChecked<ModuleTest> {
 protected:
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto v = New<IGPValue>(CLSID_GPKaTimeConfiguration);
    if (v && text) SetText(v.Get(), text);
    return v;
  }
  // The local starts at 0, which is none of the kinds, so a call that writes nothing cannot pass
  // for one of them.
  static LONG KindOf(IUnknown* v) {
    LONG kind = 0;
    EXPECT_EQ(QueryAs<IGPKaTimeConfiguration>(v)->get_ConfigurationKind(&kind), S_OK);
    return kind;
  }
};

TEST_F(TimeConfigurationTest, TextsOfTheFourKinds) {
  struct Case {
    const char* text;
    // 0 for a text that is taken, otherwise the code in the answer's message; the call's own
    // status is S_OK in both cases.
    LONG code;
    const char* shown;
    LONG kind;
  } cases[] = {
      {"SolsticeDays", 0, "SOLSTICEDAYS", 1},
      {"SOLSTICEDAYS 2026 ignored", 0, "SOLSTICEDAYS", 1},
      {"WithinDay 172 6 18", 0, "WITHINDAY 172 6 18", 2},
      {"WITHINDAY 3.7 6.25 18.125", 0, "WITHINDAY 3 6.25 18.125", 2},  // the day truncates, times keep fractions
      {"withinday 366 0 24", 0, "WITHINDAY 366 0 24", 2},
      {"MultiDay 2026 5 160", 0, "MULTIDAY 2026 5 160", 3},
      {"MULTIYEAR 2024 1 366 extra", 0, "MULTIDAY 2024 1 366", 3},
      {"MULTIDAY 2024.9 5.9 6.1", 0, "MULTIDAY 2024 5 6", 3},
      {"WholeYear 2026", 0, "WHOLEYEAR 2026", 4},
      {"WHOLEYEAR 0", 0, "WHOLEYEAR 0", 4},
      {"WHOLEYEAR 2024.9", 0, "WHOLEYEAR 2024", 4},
      // Every parameter must be given; nothing is filled from memory.
      {"WITHINDAY 172 6", kInvalidValue, "SOLSTICEDAYS", 1},
      {"MULTIDAY 2026 5", kInvalidValue, "SOLSTICEDAYS", 1},
      {"WHOLEYEAR", kInvalidValue, "SOLSTICEDAYS", 1},
      {"WHOLEYEAR -1", kNegativeYear, "SOLSTICEDAYS", 1},
      {"WHOLEYEAR -0.5", kNegativeYear, "SOLSTICEDAYS", 1},
      // What the host configuration refuses.
      {"WITHINDAY 172 18 6", kInvalidValue, "SOLSTICEDAYS", 1},
      {"WITHINDAY 0 6 18", kInvalidValue, "SOLSTICEDAYS", 1},
      {"WITHINDAY 172 6 25", kInvalidValue, "SOLSTICEDAYS", 1},
      {"WITHINDAY 172 nan 6", kInvalidValue, "SOLSTICEDAYS", 1},
      {"MULTIDAY 2026 1 366", kInvalidValue, "SOLSTICEDAYS", 1},  // not a leap year
      {"MULTIDAY 2026 160 5", kInvalidValue, "SOLSTICEDAYS", 1},
      {"WHOLEYEAR 1e12", kInvalidValue, "SOLSTICEDAYS", 1},
      {"WHOLEYEAR inf", kInvalidValue, "SOLSTICEDAYS", 1},
      {"SOMEDAY", kInvalidValue, "SOLSTICEDAYS", 1},
      {"", kInvalidValue, "SOLSTICEDAYS", 1},
  };
  // One value runs through the whole table. The first refused text, WITHINDAY 172 6, follows
  // WHOLEYEAR 2024, so the expected SOLSTICEDAYS shows that a refusal resets the value instead of
  // keeping the year. Moving the refused cases to the front would change what is shown.
  auto value = Make("WHOLEYEAR 1999");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextAnswer a = SetText(value.Get(), c.text);
    EXPECT_EQ(a.status, S_OK);
    // An accepted text also comes back with a message, whose code is then 0.
    ASSERT_TRUE(a.message);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    EXPECT_EQ(KindOf(value.Get()), c.kind);
    EXPECT_FALSE(IsEmptyValue(value.Get()));
    // The host's rendering reads back to the same configuration.
    auto again = Make(c.shown);
    EXPECT_TRUE(Equal(again.Get(), value.Get()));
  }
}

TEST_F(TimeConfigurationTest, EachKindRemembersItsLastParameters) {
  auto value = Make();
  EXPECT_FALSE(IsEmptyValue(value.Get()));
  EXPECT_EQ(TextOf(value.Get()), "SOLSTICEDAYS");
  auto ps = value.As<IGPKaTimeConfigurationPS>();
  // Each text switches the kind, so a memory shared between kinds would be overwritten by the next
  // line. The values differ, and 9.5 shows that times keep their fraction.
  ASSERT_EQ(SetText(value.Get(), "WITHINDAY 100 8 9.5").code, 0);
  ASSERT_EQ(SetText(value.Get(), "MULTIDAY 2020 10 20").code, 0);
  ASSERT_EQ(SetText(value.Get(), "WHOLEYEAR 1990").code, 0);
  ASSERT_EQ(value->Empty(), S_OK);  // the memories outlive Empty
  EXPECT_EQ(TextOf(value.Get()), "SOLSTICEDAYS");
  LONG a = 0, b = 0, c = 0;
  double start = 0, end = 0;
  // The value is back at kind 1 here, so these answers come from the memories and not from the
  // current configuration.
  ASSERT_EQ(ps->QueryWithinDay(&a, &start, &end), S_OK);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(start, 8);
  EXPECT_EQ(end, 9.5);
  ASSERT_EQ(ps->QueryMultiDay(&a, &b, &c), S_OK);
  EXPECT_EQ(a, 2020);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(c, 20);
  ASSERT_EQ(ps->QueryWholeYear(&a), S_OK);
  EXPECT_EQ(a, 1990);
  // A value that never used a kind answers its current configuration's
  // (the host's defaults).
  auto fresh = Make();
  ASSERT_EQ(fresh.As<IGPKaTimeConfigurationPS>()->QueryWholeYear(&a), S_OK);
  EXPECT_EQ(a, 2000);
  // The setters answer the current configuration's status.
  auto tc = value.As<IGPKaTimeConfiguration>();
  EXPECT_EQ(tc->SetWholeYear(-3), E_INVALIDARG);
  EXPECT_EQ(KindOf(value.Get()), 1);
  // Equal start and end days are a valid span of one day.
  EXPECT_EQ(tc->SetMultiDay(2024, 60, 60), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "MULTIDAY 2024 60 60");
  LONG days = 0;
  // The answer follows the current configuration: 1 while MULTIDAY 2024 60 60 is set, 4 once
  // SetKind1 has replaced it.
  EXPECT_EQ(ps->QueryHostDetail(&days), S_OK);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(tc->SetKind1(), S_OK);
  EXPECT_EQ(ps->QueryHostDetail(&days), S_OK);
  EXPECT_EQ(days, 4);
  ComPtr<ITimeConfiguration> host;
  EXPECT_EQ(ps->QueryHostConfiguration(host.Put()), S_OK);
  ASSERT_TRUE(host);
  LONG kind = 0;
  EXPECT_EQ(host->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(ps->get_HostConfiguration(nullptr), E_POINTER);
}

TEST_F(TimeConfigurationTest, TheBoundedNumberStaysWithinItsBounds) {
  auto value = Make();
  auto ps = value.As<IGPKaTimeConfigurationPS>();
  double n = 0;
  ASSERT_EQ(ps->get_BoundedNumber(&n), S_OK);
  EXPECT_EQ(n, -120);
  struct Case {
    double put;
    HRESULT status;
    double held;
  } cases[] = {{180, S_OK, 180},    {-180, S_OK, -180}, {0.5, S_OK, 0.5},       {180.0001, E_FAIL, 0.5},
               {-181, E_FAIL, 0.5}, {NAN, E_FAIL, 0.5}, {INFINITY, E_FAIL, 0.5}};
  // Both bounds are inclusive, and a refused number leaves the last accepted one, 0.5, in place.
  // NaN needs its own case because it compares false with either bound, so a check for being too
  // small or too large would let it through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.put);
    EXPECT_EQ(ps->put_BoundedNumber(c.put), c.status);
    ASSERT_EQ(ps->get_BoundedNumber(&n), S_OK);
    EXPECT_EQ(n, c.held);
  }
  EXPECT_EQ(ps->get_BoundedNumber(nullptr), E_POINTER);
  // Copied by Assign, not compared.
  auto other = Make();
  // The two hold -120 and 0.5 at this point and still compare equal.
  EXPECT_TRUE(Equal(other.Get(), value.Get()));
  ASSERT_EQ(other.As<IClone>()->Assign(value.As<IClone>().Get()), S_OK);
  ASSERT_EQ(other.As<IGPKaTimeConfigurationPS>()->get_BoundedNumber(&n), S_OK);
  EXPECT_EQ(n, 0.5);
}

TEST_F(TimeConfigurationTest, CopiesComparisonsAndDocumentVersions) {
  auto source = Make("MULTIDAY 2026 5 160");
  // The targets start in the three other kinds, so Assign has to change the kind as well as the
  // parameters.
  for (const char* before : {"SOLSTICEDAYS", "WITHINDAY 1 2 3", "WHOLEYEAR 7"}) {
    SCOPED_TRACE(before);
    auto target = Make(before);
    ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
    EXPECT_EQ(TextOf(target.Get()), "MULTIDAY 2026 5 160");
    EXPECT_TRUE(Equal(target.Get(), source.Get()));
  }
  ASSERT_EQ(source.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);  // itself
  EXPECT_EQ(TextOf(source.Get()), "MULTIDAY 2026 5 160");
  // WHOLEYEAR 2026 and MULTIDAY 2026 1 365 cover the same days but differ in kind, which is enough
  // to make them unequal.
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  } pairs[] = {
      {"WITHINDAY 172 6 18", "withinday 172 6 18", true},
      {"WITHINDAY 172 6 18", "WITHINDAY 172 6 18.5", false},
      {"WHOLEYEAR 2026", "WHOLEYEAR 2025", false},
      {"WHOLEYEAR 2026", "MULTIDAY 2026 1 365", false},
      {"SOLSTICEDAYS", "SOLSTICEDAYS", true},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    EXPECT_EQ(Equal(Make(p.a).Get(), Make(p.b).Get()), p.equal);
  }
  auto radius = New<IGPValue>(CLSID_GPKaRadius);
  EXPECT_FALSE(Equal(source.Get(), radius.Get()));
  EXPECT_EQ(source.As<IClone>()->Assign(radius.As<IClone>().Get()), E_INVALIDARG);

  auto versions = source.As<IDocumentVersionSupport>();
  ASSERT_TRUE(versions);
  // Support starts at code 2: codes 0 and 1 answer false, 2 to 5 true, and the call succeeds for
  // each.
  for (LONG code = 0; code <= 5; ++code) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(versions->IsSupportedAt(code, &ok), S_OK);
    EXPECT_EQ(ok != VARIANT_FALSE, code >= 2) << code;
  }
  // For the unsupported version 1 the conversion succeeds but hands back no replacement object.
  ComPtr<IUnknown> converted;
  EXPECT_EQ(versions->ConvertForVersion(1, converted.Put()), S_OK);
  EXPECT_FALSE(converted);
  EXPECT_FALSE(source.As<IGPDescribe>());
}

TEST_F(TimeConfigurationTest, WithoutItsHostConfigurationNoValueIsMade) {
  auto factory = [] {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(Kalmeno().Factory(CLSID_GPKaTimeConfiguration, &f), S_OK);
    return f;
  }();
  ASSERT_TRUE(factory);
  // The factory is already in hand, so the failure strikes while the value creates its host
  // configuration. The check that follows is an EXPECT, not an ASSERT, so that a mismatch still
  // reaches the line that clears the failure.
  SetCreationFailure(CLSID_TimeConfiguration, true);
  ComPtr<IGPValue> value;
  EXPECT_EQ(factory->CreateInstance(nullptr, IGPValue::iid, value.PutVoid()), E_FAIL);
  SetCreationFailure(CLSID_TimeConfiguration, false);
  EXPECT_EQ(factory->CreateInstance(nullptr, IGPValue::iid, value.PutVoid()), S_OK);
}

}  // namespace
}  // namespace ka::test
