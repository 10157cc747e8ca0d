// The host's radius, semivariogram and time configuration objects, made by
// class identifier as the values make them: their setters' limits, their
// texts, the semivariogram's model, and persistence and equality.
#include <cmath>
#include <string>
#include <tuple>

#include "platform/creation.h"
#include "test_surface_models_support.h"

namespace ka::test {
namespace {

// Exercises three host objects (a search radius, a semivariogram and a time configuration) through
// their interfaces. Host creates each one by class identifier and reports a failed creation
// without stopping, so callers check the pointer before using it. The tests then run tables of
// calls against a single object and read its text or computed value after each call. In the radius
// and time tables a refused call must leave what an earlier row set, so row order matters.
// ExpectPersistsItself finally takes whatever state the object is left in and checks saving,
// loading and cloning on it.
template <class T>
ComPtr<T> Host(REFCLSID clsid) {
  ComPtr<T> p;
  EXPECT_EQ(CreateAndRun(clsid, &p), S_OK);
  return p;
}

// Saved with its class identifier, read back as a new object of its class
// that compares equal; every truncation of the record is refused.
void ExpectPersistsItself(IUnknown* object, REFCLSID clsid) {
  // A failed ASSERT leaves only this helper. The calling test carries on with its next line.
  CLSID id{};
  ASSERT_EQ(QueryAs<IPersistStream>(object)->GetClassID(&id), S_OK);
  EXPECT_EQ(id, clsid);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateMemoryStream(s.Put()), S_OK);
  ASSERT_EQ(gp::SaveObject(s.Get(), object), S_OK);
  Bytes bytes;
  ASSERT_EQ(StreamContent(s.Get(), &bytes), S_OK);
  ComPtr<IStream> in;
  ASSERT_EQ(CreateMemoryStream(bytes.data(), bytes.size(), in.Put()), S_OK);
  ComPtr<IClone> loaded;
  ASSERT_EQ(gp::LoadObject(in.Get(), IClone::iid, loaded.PutVoid()), S_OK);
  ASSERT_TRUE(loaded);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(loaded->IsEqual(QueryAs<IClone>(object).Get(), &equal), S_OK);
  EXPECT_TRUE(equal);
  EXPECT_EQ(QueryAs<IPersistStream>(loaded.Get())->IsDirty(), S_FALSE);
  // The object's own record is what follows the identifier and length.
  Bytes own(bytes.begin() + 20, bytes.end());
  // The 20 bytes cut off above are a 16-byte class identifier and a 4-byte length, which the
  // object's own size does not count. GetSizeMax is held to the exact size here, not just to an
  // upper bound.
  std::uint64_t size = 0;
  ASSERT_EQ(QueryAs<IPersistStream>(object)->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size, own.size());
  // The loop starts with an empty stream and stops one byte short of the whole record. Load gets
  // the bare record, without the identifier, and the same loaded object takes every failure so
  // that the comparison below can show any damage.
  for (std::size_t n = 0; n < own.size(); ++n) {
    ComPtr<IStream> cut;
    ASSERT_EQ(CreateMemoryStream(own.data(), n, cut.Put()), S_OK);
    EXPECT_EQ(QueryAs<IPersistStream>(loaded.Get())->Load(cut.Get()), E_FAIL) << n;
  }
  // The clone is equal too, and a failed load left the loaded object whole.
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(object)->Clone(copy.Put()), S_OK);
  EXPECT_EQ(copy->IsEqual(loaded.Get(), &equal), S_OK);
  EXPECT_TRUE(equal);
}

TEST(SurfaceHostObjects, TheRadiusKeepsBothSearches) {
  auto radius = Host<IRasterRadius>(CLSID_RasterRadius);
  ASSERT_TRUE(radius);
  LONG kind = -1;
  ASSERT_EQ(radius->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, RasterRadiusNone);
  Bstr text;
  EXPECT_EQ(radius->AsText(text.Out()), E_FAIL);
  // The rows share one radius and run in order. A refused row therefore expects the text of the
  // last accepted one: the NAN row still reads "FIXED 2 4" from the row before it.
  struct Case {
    bool fixed;
    double distance;
    Variant optional;
    HRESULT status;
    const char* text;
  } cases[] = {
      {true, 500, Variant(), S_OK, "FIXED 500"},
      {true, 0.1, Variant::Double(3.0), S_OK, "FIXED 0.1 3"},
      {true, 2, Variant::Text(u"4"), S_OK, "FIXED 2 4"},
      {true, NAN, Variant(), E_INVALIDARG, "FIXED 2 4"},
      {true, INFINITY, Variant::Long(1), E_INVALIDARG, "FIXED 2 4"},
      {true, 2, Variant::Long(-1), E_INVALIDARG, "FIXED 2 4"},
      {true, 2, Variant::Text(u"four"), E_INVALIDARG, "FIXED 2 4"},
      {false, 12, Variant(), S_OK, "VARIABLE 12"},
      {false, 8, Variant::Double(75.5), S_OK, "VARIABLE 8 75.5"},
      {false, 8, Variant::Double(NAN), E_INVALIDARG, "VARIABLE 8 75.5"},
      {false, -1, Variant(), E_INVALIDARG, "VARIABLE 8 75.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // For a variable search the distance field carries the point count. Only the chosen branch is
    // evaluated, so the NAN and INFINITY rows, all of them fixed, never reach the cast to LONG,
    // which would be undefined for them.
    HRESULT hr = c.fixed ? radius->SetFixed(c.distance, &c.optional)
                         : radius->SetVariable(static_cast<LONG>(c.distance), &c.optional);
    EXPECT_EQ(hr, c.status);
    ASSERT_EQ(radius->AsText(text.Out()), S_OK);
    EXPECT_EQ(text.Utf8(), c.text);
  }
  // The fixed search is still what it was.
  double d = 0;
  Variant count;
  ASSERT_EQ(radius->QueryFixed(&d, &count), S_OK);
  EXPECT_EQ(d, 2);
  // The count went in as the text "4" and comes back as a 32-bit integer, so the setter converts
  // it and does not keep the caller's variant.
  EXPECT_EQ(count.vt, VT_I4);
  ExpectPersistsItself(radius.Get(), CLSID_RasterRadius);
  auto other = Host<IClone>(CLSID_RasterSemiVariogram);
  EXPECT_EQ(QueryAs<IClone>(radius.Get())->Assign(other.Get()), E_INVALIDARG);
}

TEST(SurfaceHostObjects, TheSemiVariogramEvaluatesItsModel) {
  auto sv = Host<IRasterSemiVariogram>(CLSID_RasterSemiVariogram);
  ASSERT_TRUE(sv);
  LONG type = 0;
  double v = 0;
  ASSERT_EQ(sv->get_VariogramType(&type), S_OK);
  EXPECT_EQ(type, RasterVariogramNone);
  for (auto get : {&IRasterSemiVariogram::get_Lag, &IRasterSemiVariogram::get_MajorRange,
                   &IRasterSemiVariogram::get_PartialSill, &IRasterSemiVariogram::get_Nugget}) {
    ASSERT_EQ((sv.Get()->*get)(&v), S_OK);
    EXPECT_TRUE(std::isnan(v));  // never given
  }
  EXPECT_EQ(sv->Evaluate(1, &v), E_FAIL);  // model None
  // Every row uses range 10, partial sill 4 and nugget 2. Spherical at 5 gives 1.5 * 0.5 - 0.5 *
  // 0.125 = 0.6875 of the partial sill, so 2 + 2.75 = 4.75. At distance 0 the result is 0, not the
  // nugget. Far out it is 6, even at 1e300, where cubing the ratio would overflow a double.
  struct Case {
    LONG model;
    double h;  // distance over a range of 10
    double expected;
  } cases[] = {
      {RasterVariogramSpherical, 0, 0},
      {RasterVariogramSpherical, 5, 2 + 4 * 0.6875},
      {RasterVariogramSpherical, 10, 6},
      {RasterVariogramSpherical, 1e300, 6},
      {RasterVariogramCircular, 10, 6},
      {RasterVariogramCircular, 5, 2 + 4 * (1 - 2 / M_PI * std::acos(0.5) + 2 / M_PI * 0.5 * std::sqrt(0.75))},
      {RasterVariogramExponential, 10, 2 + 4 * (1 - std::exp(-3.0))},
      {RasterVariogramGaussian, 5, 2 + 4 * (1 - std::exp(-0.75))},
      {RasterVariogramLinear, 2.5, 3},
      {RasterVariogramLinearDrift, 20, 6},
      {RasterVariogramQuadraticDrift, 5, 4},
      {RasterVariogramExponential, INFINITY, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " at " + std::to_string(c.h));
    ASSERT_EQ(sv->DefineVariogram(c.model, 10, 4, 2), S_OK);
    ASSERT_EQ(sv->Evaluate(c.h, &v), S_OK);
    EXPECT_NEAR(v, c.expected, 1e-12);
  }
  EXPECT_EQ(sv->Evaluate(-1, &v), E_INVALIDARG);
  EXPECT_EQ(sv->Evaluate(NAN, &v), E_INVALIDARG);
  // Only the first entry names std::tuple; the element type is deduced from it and the other
  // braces convert to it. DefineVariogram accepts all of these numbers, and it is Evaluate that
  // refuses them.
  for (auto [range, sill, nugget] : {std::tuple{0.0, 1.0, 0.0},
                                     {-1.0, 1.0, 0.0},
                                     {NAN, 1.0, 0.0},
                                     {INFINITY, 1.0, 0.0},
                                     {1.0, INFINITY, 0.0},
                                     {1.0, 1.0, NAN}}) {
    ASSERT_EQ(sv->DefineVariogram(RasterVariogramSpherical, range, sill, nugget), S_OK);
    EXPECT_EQ(sv->Evaluate(1, &v), E_FAIL) << range << " " << sill << " " << nugget;
  }
  ASSERT_EQ(sv->DefineVariogram(42, 1, 2, 3), S_OK);  // any code is kept
  ASSERT_EQ(sv->get_VariogramType(&type), S_OK);
  EXPECT_EQ(type, 42);
  EXPECT_EQ(sv->Evaluate(1, &v), E_FAIL);
  // With a NaN lag the object must still equal its loaded copy, so its equality has to treat two
  // NaN lags as the same.
  ASSERT_EQ(sv->put_Lag(NAN), S_OK);
  ExpectPersistsItself(sv.Get(), CLSID_RasterSemiVariogram);
}

TEST(SurfaceHostObjects, TheTimeConfigurationsKeywordsAndLimits) {
  auto tc = Host<ITimeConfiguration>(CLSID_TimeConfiguration);
  auto q = QueryAs<ITimeConfigurationQuery>(tc.Get());
  ASSERT_TRUE(tc && q);
  // The keyword is lowered before it is looked up, so the way back from keyword to kind must
  // ignore case.
  for (LONG kind = 1; kind <= 4; ++kind) {
    Bstr keyword;
    ASSERT_EQ(q->KindKeyword(kind, keyword.Out()), S_OK);
    LONG back = 0;
    EXPECT_EQ(q->KeywordKind(Bstr(ToLower(keyword.View())).Get(), &back), S_OK);
    EXPECT_EQ(back, kind) << keyword.Utf8();
  }
  Bstr none;
  EXPECT_EQ(q->KindKeyword(5, none.Out()), E_INVALIDARG);
  LONG kind = -1;
  // An unknown keyword is not an error: the call answers S_FALSE and overwrites the -1 with 0.
  EXPECT_EQ(q->KeywordKind(Bstr(u"SOMEDAY").Get(), &kind), S_FALSE);
  EXPECT_EQ(kind, 0);
  // Lambdas without captures convert to the plain function pointer. As with the radius, refused
  // rows repeat the text and day count of the last accepted one. Day 366 passes for 2024 but not
  // for 1900, which is no leap year, and the count includes both ends: 1 to 366 is 366 days.
  struct Case {
    HRESULT (*set)(ITimeConfiguration*);
    HRESULT status;
    const char* text;
    LONG days;
  } cases[] = {
      {[](ITimeConfiguration* t) { return t->SetWithinDay(172, 6, 18.5); }, S_OK, "WITHINDAY 172 6 18.5", 1},
      {[](ITimeConfiguration* t) { return t->SetWithinDay(367, 6, 18); }, E_INVALIDARG, "WITHINDAY 172 6 18.5", 1},
      {[](ITimeConfiguration* t) { return t->SetWithinDay(1, -0.5, 18); }, E_INVALIDARG, "WITHINDAY 172 6 18.5", 1},
      {[](ITimeConfiguration* t) { return t->SetMultiDay(2024, 1, 366); }, S_OK, "MULTIDAY 2024 1 366", 366},
      {[](ITimeConfiguration* t) { return t->SetMultiDay(1900, 1, 366); }, E_INVALIDARG, "MULTIDAY 2024 1 366", 366},
      {[](ITimeConfiguration* t) { return t->SetMultiDay(2000, 0, 3); }, E_INVALIDARG, "MULTIDAY 2024 1 366", 366},
      {[](ITimeConfiguration* t) { return t->SetWholeYear(1900); }, S_OK, "WHOLEYEAR 1900", 365},
      {[](ITimeConfiguration* t) { return t->SetWholeYear(10000); }, E_INVALIDARG, "WHOLEYEAR 1900", 365},
      {[](ITimeConfiguration* t) { return t->SetSolsticeDays(); }, S_OK, "SOLSTICEDAYS", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.set(tc.Get()), c.status);
    Bstr text;
    ASSERT_EQ(q->AsText(text.Out()), S_OK);
    EXPECT_EQ(text.Utf8(), c.text);
    LONG days = 0;
    ASSERT_EQ(q->QueryDayCount(&days), S_OK);
    EXPECT_EQ(days, c.days);
  }
  ASSERT_EQ(tc->SetWithinDay(3, 0.1, 23.9), S_OK);
  ExpectPersistsItself(tc.Get(), CLSID_TimeConfiguration);
  // Equal configurations of one kind ignore what the other kinds hold.
  auto other = Host<ITimeConfiguration>(CLSID_TimeConfiguration);
  // The two objects now hold different whole years, 1900 from the table and 1 here, while their
  // current kind and its numbers agree.
  ASSERT_EQ(other->SetWholeYear(1), S_OK);
  ASSERT_EQ(other->SetWithinDay(3, 0.1, 23.9), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(QueryAs<IClone>(tc.Get())->IsEqual(QueryAs<IClone>(other.Get()).Get(), &equal), S_OK);
  EXPECT_TRUE(equal);
  ASSERT_EQ(other->SetDefault(), S_OK);
  ASSERT_EQ(QueryAs<IClone>(tc.Get())->IsEqual(QueryAs<IClone>(other.Get()).Get(), &equal), S_OK);
  EXPECT_FALSE(equal);
}

}  // namespace
}  // namespace ka::test
