// GPKaUtil's domain and remap builders through the loaded library: the
// statistics lists filled into host coded-value domains, per-tool lists,
// coded-value domains made from remap values and string remaps made from
// value lists, with and without an evaluation scale.
#include "interfaces/ka_remap.h"
#include "test_util_support.h"

namespace ka::test {
namespace {

using Codes = std::vector<std::pair<std::string, std::string>>;

// Checks the calls that fill coded-value domains and build string remaps by turning each result
// into a plain list that compares in one step. Domains are read with CodesOf as pairs of code and
// name; Named writes the expected pairs for keywords, where both halves are the same text. Remaps
// are read with MappingsOf, record by record in order. The inputs come from RemapFromText, ListOf
// and a domain that starts out with a stale entry.
Codes Named(std::initializer_list<const char*> keywords) {
  Codes out;
  for (const char* k : keywords) out.emplace_back(k, k);
  return out;
}

class DomainTest : public UtilTest {
 protected:
  // A domain that already holds something, so that emptying shows.
  ComPtr<ICodedValueDomain> FilledDomain() {
    auto domain = Host<ICodedValueDomain>(CLSID_CodedValueDomain);
    if (domain) domain->AddTextCode(Bstr(u"OLD").Get(), Bstr(u"Old").Get());
    return domain;
  }
};

TEST_F(DomainTest, StatisticsListsReplaceWhatTheDomainHeldThroughEitherInterface) {
  const Codes basic = Named({"MEAN", "MAXIMUM", "MINIMUM", "RANGE", "STD", "SUM"});
  const Codes extended =
      Named({"MEAN", "MAJORITY", "MAXIMUM", "MEDIAN", "MINIMUM", "MINORITY", "RANGE", "STD", "SUM", "VARIETY"});
  for (bool viaPS : {false, true}) {
    SCOPED_TRACE(viaPS ? "IGPKaUtilPS" : "IGPKaUtil");
    // Both interfaces offer the same call, so the loop runs one set of checks through each of
    // them.
    auto fill = [&](VARIANT_BOOL ext, ICodedValueDomain* d) {
      return viaPS ? ps_->FillStatisticsTypes(ext, d) : util_->FillStatisticsTypes(ext, d);
    };
    auto domain = FilledDomain();
    ASSERT_TRUE(domain);
    EXPECT_EQ(fill(VARIANT_FALSE, domain.Get()), S_OK);
    EXPECT_EQ(CodesOf(domain.Get()), basic);
    // The domain now holds the six basic entries. Expecting exactly the ten extended ones shows
    // that filling replaces the list and does not append to it.
    EXPECT_EQ(fill(VARIANT_TRUE, domain.Get()), S_OK);
    EXPECT_EQ(CodesOf(domain.Get()), extended);
    EXPECT_EQ(fill(VARIANT_TRUE, nullptr), E_POINTER);
  }
}

TEST_F(DomainTest, ToolStatisticsListsByToolNameInAnyCase) {
  struct Case {
    const char* tool;
    HRESULT status;
    Codes codes;
  };
  const Case cases[] = {
      {"focalstatistics", S_OK, Named({"MEAN", "STD", "SUM"})},
      {"FocalStatistics", S_OK, Named({"MEAN", "STD", "SUM"})},
      {"BlockStatistics", S_OK, Named({"MEAN", "MEDIAN", "MINORITY", "STD", "SUM"})},
      {"ZonalStatistics", E_FAIL, {}},
      {"", E_FAIL, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    auto domain = FilledDomain();
    ASSERT_TRUE(domain);
    // An unknown tool name fails, yet the expected list is empty and not OLD: the domain is
    // cleared in that case too.
    EXPECT_EQ(ps_->FillToolStatisticsTypes(Bstr::FromUtf8(c.tool).Get(), domain.Get()), c.status);
    EXPECT_EQ(CodesOf(domain.Get()), c.codes);
  }
  EXPECT_EQ(ps_->FillToolStatisticsTypes(Bstr(u"FocalStatistics").Get(), nullptr), E_POINTER);
}

// Returns null when the value cannot be made. A refused text is recorded as a failure but the
// value is still returned, so callers test just for null.
ComPtr<IGPValue> RemapFromText(REFCLSID clsid, const char* text) {
  ComPtr<IGPValue> remap;
  EXPECT_EQ(Kalmeno().Create(clsid, &remap), S_OK);
  if (!remap) return remap;
  TextAnswer a = SetText(remap.Get(), text);
  EXPECT_FALSE(a.error) << text << ": code " << a.code;
  return remap;
}

TEST_F(DomainTest, CodedDomainFromRemapTakesEachRecordsOutputAsCodeAndName) {
  struct Case {
    const CLSID* clsid;
    const char* text;
    Codes codes;
  };
  // The output is the last part of a record, so "1 5 7" gives 7. NODATA has no number of its own
  // and gets code 0 with the name NODATA, which is the one case here where code and name differ.
  const Case cases[] = {
      {&CLSID_GPKaRemap, "1 10;2 20", {{"10", "10"}, {"20", "20"}}},
      {&CLSID_GPKaNumberRemap, "1 5 7;6 NODATA;9 -3", {{"7", "7"}, {"0", "NODATA"}, {"-3", "-3"}}},
      {&CLSID_GPKaStringRemap, "oak 3;'red pine' 4", {{"3", "3"}, {"4", "4"}}},
      {&CLSID_GPKaRemap, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto remap = RemapFromText(*c.clsid, c.text);
    ASSERT_TRUE(remap);
    ComPtr<ICodedValueDomain> domain;
    ASSERT_EQ(util_->CodedDomainFromRemap(remap.Get(), domain.Put()), S_OK);
    ASSERT_TRUE(domain);
    EXPECT_EQ(CodesOf(domain.Get()), c.codes);
    // Codes are numbers.
    if (!c.codes.empty()) {
      // CodesOf compares codes as text, so the stored type needs its own check.
      Variant first;
      EXPECT_EQ(domain->get_Value(0, &first), S_OK);
      EXPECT_EQ(first.vt, VT_I4);
    }
  }
}

TEST_F(DomainTest, CodedDomainFromRemapRefusesWhatIsNoRemap) {
  ComPtr<ICodedValueDomain> domain;
  // A missing or unsuitable input answers E_FAIL, while a missing place for the result answers
  // E_POINTER.
  EXPECT_EQ(util_->CodedDomainFromRemap(nullptr, domain.Put()), E_FAIL);
  auto text = Host<IGPString>(CLSID_GPString);
  ASSERT_TRUE(text);
  EXPECT_EQ(util_->CodedDomainFromRemap(text.Get(), domain.Put()), E_FAIL);
  EXPECT_FALSE(domain);
  auto remap = RemapFromText(CLSID_GPKaRemap, "1 10");
  EXPECT_EQ(util_->CodedDomainFromRemap(remap.Get(), nullptr), E_POINTER);
}

struct Mapping {
  std::string text;
  LONG value;
  friend bool operator==(const Mapping&, const Mapping&) = default;
};
// Lets a failed comparison print its mappings readably, such as oak -> 3; GoogleTest finds the
// operator through the namespace of the type.
std::ostream& operator<<(std::ostream& os, const Mapping& m) { return os << m.text << " -> " << m.value; }

std::vector<Mapping> MappingsOf(IGPValue* value) {
  std::vector<Mapping> out;
  // Two interfaces of the same object are needed: one gives the number of records, the other reads
  // them.
  auto remap = QueryAs<IGPKaRemap>(value);
  auto strings = QueryAs<IGPKaStringRemap>(value);
  if (!remap || !strings) {
    ADD_FAILURE() << "not a string remap";
    return out;
  }
  LONG n = 0;
  EXPECT_EQ(remap->get_Count(&n), S_OK);
  for (LONG i = 0; i < n; ++i) {
    Bstr text;
    LONG v = 0;
    // Starts as true so that a call that leaves it unwritten fails the check below. The NODATA
    // entry also has to answer false, since it maps to an ordinary number.
    VARIANT_BOOL toNoData = VARIANT_TRUE;
    EXPECT_EQ(strings->QueryRecord(i, text.Out(), &v, &toNoData), S_OK);
    EXPECT_FALSE(toNoData);
    out.push_back({text.Utf8(), v});
  }
  return out;
}

// May return null when the host list cannot be made, so callers assert the result before using it.
ComPtr<IValueList> ListOf(const std::vector<Variant>& values) {
  auto list = Host<IValueList>(CLSID_ValueList);
  for (const Variant& v : values)
    if (list) {
      EXPECT_EQ(list->Add(&v), S_OK);
    }
  return list;
}

TEST_F(DomainTest, StringRemapFromValuesWithoutAScaleKeepsOneToNine) {
  auto list = ListOf({Variant::Long(0), Variant::Long(5), Variant::Long(12)});
  ASSERT_TRUE(list);
  ComPtr<IGPValue> value;
  ASSERT_EQ(util_->StringRemapFromValues(list.Get(), nullptr, value.Put()), S_OK);
  ASSERT_TRUE(value);
  // Values from 1 to 9 map to themselves and those outside, here 0 and 12, fall to 1. A NODATA
  // record is added at the end with -1.
  EXPECT_EQ(MappingsOf(value.Get()), (std::vector<Mapping>{{"0", 1}, {"5", 5}, {"12", 1}, {"NODATA", -1}}));
  EXPECT_TRUE(QueryAs<IGPKaStringRemap>(value.Get()));
}

TEST_F(DomainTest, StringRemapFromValuesFollowsTheScaleAndItsRestrictedValue) {
  auto scale = New<IGPEvaluationScale>(CLSID_GPEvaluationScale);
  ASSERT_TRUE(scale);
  // Minimum 2 moves the restricted value to 2 - 1 = 1; NoData becomes 0.
  ASSERT_EQ(scale->put_ScaleMin(2.9), S_OK);
  // Fractions are cut, so the scale runs from 2 to 6. Of the inputs, 1 and 7 lie outside and
  // become 2, 4.7 becomes 4, and " 3x" counts as its leading number 3 while its text is kept as it
  // was given.
  ASSERT_EQ(scale->put_ScaleMax(6.5), S_OK);
  auto list = ListOf({Variant::Long(1), Variant::Long(2), Variant::Double(4.7), Variant::Text(u"6"), Variant::Long(7),
                      Variant::Text(u" 3x")});
  ASSERT_TRUE(list);
  ComPtr<IGPValue> value;
  ASSERT_EQ(util_->StringRemapFromValues(list.Get(), scale.Get(), value.Put()), S_OK);
  EXPECT_EQ(MappingsOf(value.Get()),
            (std::vector<Mapping>{{"1", 2}, {"2", 2}, {"4.7", 4}, {"6", 6}, {"7", 2}, {" 3x", 3}, {"NODATA", 0}}));
}

TEST_F(DomainTest, StringRemapFromValuesNeedsAList) {
  ComPtr<IGPValue> value;
  EXPECT_EQ(util_->StringRemapFromValues(nullptr, nullptr, value.Put()), E_FAIL);
  auto list = ListOf({});
  ASSERT_TRUE(list);
  EXPECT_EQ(util_->StringRemapFromValues(list.Get(), nullptr, nullptr), E_POINTER);
  // An empty list still gives the NoData mapping.
  ASSERT_EQ(util_->StringRemapFromValues(list.Get(), nullptr, value.Put()), S_OK);
  EXPECT_EQ(MappingsOf(value.Get()), (std::vector<Mapping>{{"NODATA", -1}}));
}

}  // namespace
}  // namespace ka::test
