// GPKaUtil's keyword operations through the loaded library: every keyword
// of every list with its code, letter case, blanks, unknown keywords and
// their codes, the topo feature vocabulary and the fuzzy vocabularies.
#include <thread>

#include "test_util_support.h"

namespace ka::test {
namespace {

using KeywordOp = HRESULT (IGPKaUtil::*)(BSTR, LONG*);

// One call with its expected answer. Holding the method as a member pointer lets a single loop run
// all the operations that turn a keyword into a code, and operation is the method's name for the
// failure trace. Rows that fail have a code as well, because the methods write one for unknown
// keywords too.
struct KeywordCase {
  const char* operation;
  KeywordOp op;
  const char* keyword;
  HRESULT status;
  LONG code;
};

// Fills the first two fields from one name, so the name in the trace and the method called cannot
// drift apart.
#define OP(name) #name, &IGPKaUtil::name

// Matching ignores letter case and nothing else: "HIGH " with its blank, "AREA," with its comma
// and "EACH", the mere beginning of two keywords, are refused. An unknown keyword gives E_FAIL
// with code 1, which is also the code of a real keyword in every list, so only the HRESULT tells
// the two apart.
const KeywordCase kKeywordCases[] = {
    {OP(SplineTypeCode), "REGULARIZED", S_OK, 2},
    {OP(SplineTypeCode), "TENSION", S_OK, 1},
    {OP(SplineTypeCode), "tension", S_OK, 1},
    {OP(SplineTypeCode), "SPLINE", E_FAIL, 1},
    {OP(LinearLogisticCode), "LINEAR", S_OK, 1},
    {OP(LinearLogisticCode), "Logistic", S_OK, 2},
    {OP(LinearLogisticCode), "", E_FAIL, 1},
    {OP(VisibilityTypeCode), "FREQUENCY", S_OK, 1},
    {OP(VisibilityTypeCode), "OBSERVERS", S_OK, 2},
    {OP(VisibilityTypeCode), "FREQUENCYUSECURVATURE", S_OK, 3},
    {OP(VisibilityTypeCode), "observersusecurvature", S_OK, 4},
    {OP(VisibilityTypeCode), "OBSERVER", E_FAIL, 1},
    {OP(SlopeMeasurementCode), "DEGREE", S_OK, 1},
    {OP(SlopeMeasurementCode), "percent_rise", S_OK, 2},
    {OP(SlopeMeasurementCode), "PERCENT RISE", E_FAIL, 1},
    {OP(ClassificationMethodCode), "EQUAL_INTERVAL", S_OK, 1},
    {OP(ClassificationMethodCode), "EQUAL_AREA", S_OK, 2},
    {OP(ClassificationMethodCode), "natural_breaks", S_OK, 3},
    {OP(ClassificationMethodCode), "EQUAL_INTERVAL,EQUAL_AREA", E_FAIL, 1},
    {OP(LowHighCode), "LOW", S_OK, 1},
    {OP(LowHighCode), "High", S_OK, 2},
    {OP(LowHighCode), "HIGH ", E_FAIL, 1},
    {OP(SemivariogramModelCode), "NONE", S_OK, 1},
    {OP(SemivariogramModelCode), "SPHERICAL", S_OK, 2},
    {OP(SemivariogramModelCode), "CIRCULAR", S_OK, 3},
    {OP(SemivariogramModelCode), "EXPONENTIAL", S_OK, 4},
    {OP(SemivariogramModelCode), "GAUSSIAN", S_OK, 5},
    {OP(SemivariogramModelCode), "LINEAR", S_OK, 6},
    {OP(SemivariogramModelCode), "UNIVERSAL1", S_OK, 7},
    {OP(SemivariogramModelCode), "universal2", S_OK, 8},
    {OP(SemivariogramModelCode), "UNIVERSAL", E_FAIL, 1},
    {OP(StreamOrderCode), "STRAHLER", S_OK, 1},
    {OP(StreamOrderCode), "shreve", S_OK, 2},
    {OP(StreamOrderCode), " STRAHLER", E_FAIL, 1},
    {OP(PathTypeCode), "EACH_CELL", S_OK, 1},
    {OP(PathTypeCode), "EACH_ZONE", S_OK, 2},
    {OP(PathTypeCode), "best_single", S_OK, 3},
    {OP(PathTypeCode), "EACH", E_FAIL, 1},
    {OP(SortOrderCode), "NO_SORT", S_OK, 1},
    {OP(SortOrderCode), "DESCEND", S_OK, 2},
    {OP(SortOrderCode), "Ascend", S_OK, 3},
    {OP(SortOrderCode), "ASCENDING", E_FAIL, 1},
    {OP(GeometryMeasureCode), "AREA", S_OK, 1},
    {OP(GeometryMeasureCode), "PERIMETER", S_OK, 2},
    {OP(GeometryMeasureCode), "THICKNESS", S_OK, 3},
    {OP(GeometryMeasureCode), "centroid", S_OK, 4},
    {OP(GeometryMeasureCode), "AREA,", E_FAIL, 1},
    {OP(EqualSampleFileCode), "EQUAL", S_OK, 1},
    {OP(EqualSampleFileCode), "SAMPLE", S_OK, 2},
    {OP(EqualSampleFileCode), "file", S_OK, 3},
    {OP(EqualSampleFileCode), "FILES", E_FAIL, 1},
};

#undef OP

using KeywordTest = UtilTest;

TEST_F(KeywordTest, EveryListGivesItsCodesAndItsCodeForUnknownKeywords) {
  for (const KeywordCase& c : kKeywordCases) {
    SCOPED_TRACE(std::string(c.operation) + "(\"" + c.keyword + "\")");
    // No row expects -99, so a method that left the code unwritten would be caught, on the failing
    // rows too.
    LONG code = -99;
    // A member pointer is applied to the interface itself, hence *util_. The outer parentheses are
    // needed because the call would otherwise bind before the .* does.
    EXPECT_EQ(((*util_).*c.op)(Bstr::FromUtf8(c.keyword).Get(), &code), c.status);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(KeywordTest, ANullKeywordIsUnknownAndAMissingOutIsAPointerError) {
  for (const KeywordCase& c : kKeywordCases) {
    SCOPED_TRACE(c.operation);
    LONG code = -99;
    // COM treats a null BSTR as an empty string, so it gets the answer of an unknown keyword and
    // not E_POINTER.
    EXPECT_EQ(((*util_).*c.op)(nullptr, &code), E_FAIL);
    EXPECT_EQ(code, 1);  // every list's code for an unknown keyword
    // LINEAR is known to some of these lists and unknown to others. E_POINTER is expected from all
    // of them, so the missing out parameter outweighs the keyword.
    EXPECT_EQ(((*util_).*c.op)(Bstr(u"LINEAR").Get(), nullptr), E_POINTER);
  }
}

// The same keyword may appear twice, once for each value of extended, which chooses the list it is
// looked up in.
struct StatisticsCase {
  const char* keyword;
  bool extended;
  HRESULT status;
  LONG code;
};

// The basic list lacks MAJORITY, MEDIAN, MINORITY and VARIETY; the other keywords have the same
// code in both lists. Unknown keywords give 3, which is also the code of MEAN, so "AVERAGE"
// differs from "MEAN" only by its E_FAIL.
const StatisticsCase kStatisticsCases[] = {
    {"MEAN", true, S_OK, 3},        {"MEAN", false, S_OK, 3},      {"MAJORITY", true, S_OK, 1},
    {"MAJORITY", false, E_FAIL, 3}, {"MAXIMUM", true, S_OK, 2},    {"maximum", false, S_OK, 2},
    {"MEDIAN", true, S_OK, 4},      {"MEDIAN", false, E_FAIL, 3},  {"MINIMUM", true, S_OK, 5},
    {"MINIMUM", false, S_OK, 5},    {"MINORITY", true, S_OK, 6},   {"MINORITY", false, E_FAIL, 3},
    {"RANGE", true, S_OK, 7},       {"Range", false, S_OK, 7},     {"STD", true, S_OK, 8},
    {"STD", false, S_OK, 8},        {"SUM", true, S_OK, 9},        {"SUM", false, S_OK, 9},
    {"VARIETY", true, S_OK, 10},    {"VARIETY", false, E_FAIL, 3}, {"AVERAGE", true, E_FAIL, 3},
};

// The extended rows pass 1 and not VARIANT_TRUE, which is -1. A method that compared the flag with
// VARIANT_TRUE would look in the basic list and fail on MEDIAN.
TEST_F(KeywordTest, StatisticsKeywordsMapToTheHostCodesOfTheirList) {
  for (const StatisticsCase& c : kStatisticsCases) {
    SCOPED_TRACE(std::string(c.keyword) + (c.extended ? " extended" : " basic"));
    LONG code = -99;
    // Any non-zero flag counts as true.
    VARIANT_BOOL flag = c.extended ? VARIANT_BOOL(1) : VARIANT_FALSE;
    EXPECT_EQ(util_->StatisticsTypeCode(Bstr::FromUtf8(c.keyword).Get(), flag, &code), c.status);
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(util_->StatisticsTypeCode(Bstr(u"MEAN").Get(), VARIANT_TRUE, nullptr), E_POINTER);
}

struct TopoCase {
  const char* name;
  LONG code;
};

// The codes run from 1 to 9 without a gap, and the table is used in both directions.
const TopoCase kTopo[] = {
    {"PointElevation", 1}, {"Contour", 2}, {"Sink", 3},      {"Stream", 4}, {"Boundary", 5},
    {"Lake", 6},           {"Cliff", 7},   {"Exclusion", 8}, {"Coast", 9},
};

TEST_F(KeywordTest, TopoFeatureNamesAndCodesAnswerEachOther) {
  for (const TopoCase& c : kTopo) {
    SCOPED_TRACE(c.name);
    Bstr name;
    EXPECT_EQ(util_->TopoFeatureName(c.code, name.Out()), S_OK);
    EXPECT_EQ(name.Utf8(), c.name);
    LONG code = 0;
    // Feeds back the name just received, so the pair of calls has to return to the code it began
    // with.
    EXPECT_EQ(util_->TopoFeatureCode(name.Get(), &code), S_OK);
    EXPECT_EQ(code, c.code);
  }
  LONG code = 0;
  EXPECT_EQ(util_->TopoFeatureCode(Bstr(u"coast").Get(), &code), S_OK);
  EXPECT_EQ(code, 9);
  // An unknown name is no failure here, unlike in the keyword lists: the call gives S_OK and code
  // -1. Part of a name does not match, and a leading blank is not trimmed.
  EXPECT_EQ(util_->TopoFeatureCode(Bstr(u"POINT").Get(), &code), S_OK);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(util_->TopoFeatureCode(Bstr(u" Sink").Get(), &code), S_OK);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(util_->TopoFeatureCode(Bstr(u"Sink").Get(), nullptr), E_POINTER);
}

TEST_F(KeywordTest, TopoFeatureNameOutsideOneToNineLeavesTheTextAlone) {
  for (LONG code : {0, 10, -1}) {
    // A marker that is only compared, never read or freed. It is a raw BSTR because an owning
    // string would try to free it. A method that set the out parameter to null would change the
    // marker, so callers must give the text a value of their own before the call.
    BSTR untouched = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(util_->TopoFeatureName(code, &untouched), S_OK);
    EXPECT_EQ(untouched, reinterpret_cast<BSTR>(0x1));
  }
  EXPECT_EQ(util_->TopoFeatureName(1, nullptr), E_POINTER);
}

using NameOp = HRESULT (IGPKaUtilPS::*)(BSTR, LONG*);

// The counterpart of KeywordCase for methods of IGPKaUtilPS, which need a member pointer type of
// their own.
struct NameCase {
  NameOp op;
  const char* name;
  HRESULT status;
  LONG code;
};

// Unknown names give E_FAIL with code 0, which no known name has, so here the code alone is enough
// to tell. The lists are separate vocabularies: "Logistic" is a keyword of LinearLogisticCode but
// no fuzzy function.
const NameCase kNames[] = {
    {&IGPKaUtilPS::FuzzyFunctionCode, "Gaussian", S_OK, 1},
    {&IGPKaUtilPS::FuzzyFunctionCode, "SMALL", S_OK, 2},
    {&IGPKaUtilPS::FuzzyFunctionCode, "large", S_OK, 3},
    {&IGPKaUtilPS::FuzzyFunctionCode, "Near", S_OK, 4},
    {&IGPKaUtilPS::FuzzyFunctionCode, "MSSmall", S_OK, 5},
    {&IGPKaUtilPS::FuzzyFunctionCode, "mslarge", S_OK, 6},
    {&IGPKaUtilPS::FuzzyFunctionCode, "Linear", S_OK, 7},
    {&IGPKaUtilPS::FuzzyFunctionCode, "Logistic", E_FAIL, 0},
    {&IGPKaUtilPS::HedgeCode, "None", S_OK, 1},
    {&IGPKaUtilPS::HedgeCode, "SOMEWHAT", S_OK, 2},
    {&IGPKaUtilPS::HedgeCode, "very", S_OK, 3},
    {&IGPKaUtilPS::HedgeCode, "Extremely", E_FAIL, 0},
    {&IGPKaUtilPS::FuzzyOverlayTypeCode, "And", S_OK, 1},
    {&IGPKaUtilPS::FuzzyOverlayTypeCode, "OR", S_OK, 2},
    {&IGPKaUtilPS::FuzzyOverlayTypeCode, "sum", S_OK, 3},
    {&IGPKaUtilPS::FuzzyOverlayTypeCode, "Product", S_OK, 4},
    {&IGPKaUtilPS::FuzzyOverlayTypeCode, "GAMMA", S_OK, 5},
    {&IGPKaUtilPS::FuzzyOverlayTypeCode, "Xor", E_FAIL, 0},
};

TEST_F(KeywordTest, FuzzyVocabulariesIgnoreCaseAndAnswerZeroForOtherNames) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    LONG code = -99;
    EXPECT_EQ(((*ps_).*c.op)(Bstr::FromUtf8(c.name).Get(), &code), c.status);
    EXPECT_EQ(code, c.code);
    // Known and unknown names alike give E_POINTER when there is nowhere to put the code.
    EXPECT_EQ(((*ps_).*c.op)(Bstr::FromUtf8(c.name).Get(), nullptr), E_POINTER);
  }
}

// Names that come near ours: each is answered as the full case folding
// compares it with every name of the list.
TEST_F(KeywordTest, FuzzyNamesNearOursAreAnsweredAsTheFullFoldingComparesThem) {
  // The expected codes are not written down for each odd name but worked out by running
  // EqualsNoCase over this list, so the library is held to the same comparison.
  const std::pair<const char16_t*, LONG> ours[] = {{u"Gaussian", 1}, {u"Small", 2},   {u"Large", 3}, {u"Near", 4},
                                                   {u"MSSmall", 5},  {u"MSLarge", 6}, {u"Linear", 7}};
  // These are names that a shortcut for plain letters could get wrong. The character \x01 shares
  // its low five bits with A, so comparing masked bits would mistake it for that letter. U+017F,
  // the long s, has S as its upper case, so its answer depends on the folding rules. The last two
  // names carry an explicit length because a zero character would otherwise end them.
  const std::u16string near[] = {u"gAuSsIaN",
                                 u"Gaussia",
                                 u"Gaussiann",
                                 u"GAUSSIAN ",
                                 u"G@USSIAN",
                                 u"Gaussi\x01n",
                                 u"NEA\x12",
                                 u"Lineaq",
                                 u"LINEAR\x7F",
                                 u"MSsmall",
                                 u"MS\x0Dmall",
                                 u"Ne\x01r",
                                 u"Gau\u017F\u017Fian",
                                 u"\u017Fmall",
                                 u"Sma\u013Dl",
                                 u"\u0130inear",
                                 u"",
                                 std::u16string(u"Near\0", 5),
                                 std::u16string(u"N\0ar", 4)};
  for (const std::u16string& name : near) {
    SCOPED_TRACE(Bstr(name).Utf8());
    // Stays 0 when nothing matches, so it serves both as the expected code and as the choice
    // between S_OK and E_FAIL.
    LONG expected = 0;
    for (const auto& [text, code] : ours)
      if (EqualsNoCase(name, text)) expected = code;
    LONG code = -1;
    EXPECT_EQ(ps_->FuzzyFunctionCode(Bstr(name).Get(), &code), expected ? S_OK : E_FAIL);
    EXPECT_EQ(code, expected);
  }
}

// The way back from code to keyword is not exact: 0, 99 and -3 succeed with MSSMALL just as 5
// does, so that keyword does not prove that the code was 5.
TEST_F(KeywordTest, FuzzyKeywordsAreUpperCaseAndMSSmallStandsForAnyOtherCode) {
  const std::pair<LONG, const char*> cases[] = {{1, "GAUSSIAN"}, {2, "SMALL"},   {3, "LARGE"},  {4, "NEAR"},
                                                {5, "MSSMALL"},  {6, "MSLARGE"}, {7, "LINEAR"}, {0, "MSSMALL"},
                                                {99, "MSSMALL"}, {-3, "MSSMALL"}};
  for (const auto& [code, keyword] : cases) {
    Bstr text;
    EXPECT_EQ(ps_->FuzzyFunctionKeyword(code, text.Out()), S_OK);
    EXPECT_EQ(text.Utf8(), keyword) << code;
  }
  EXPECT_EQ(ps_->FuzzyFunctionKeyword(1, nullptr), E_POINTER);
}

// Wraps a text in a host string object and returns it as the IGPValue that
// FuzzyFunctionCodeOfValue takes.
ComPtr<IGPValue> TextValue(const char* text) {
  auto value = Host<IGPString>(CLSID_GPString);
  if (value) value->put_Value(Bstr::FromUtf8(text).Get());
  return value.As<IGPValue>();
}

TEST_F(KeywordTest, FuzzyCodeOfAValueReadsItsTextThroughVariablesToo) {
  LONG code = -1;
  auto large = TextValue("Large");
  ASSERT_TRUE(large);
  EXPECT_EQ(ps_->FuzzyFunctionCodeOfValue(large.Get(), &code), S_OK);
  EXPECT_EQ(code, 3);

  auto variable = Host<IGPVariable>(CLSID_GPVariable);
  ASSERT_TRUE(variable);
  auto linear = TextValue("linear");
  // The variable only holds the value, so the operation has to look inside it to reach the text
  // "linear".
  ASSERT_EQ(variable->putref_Value(linear.Get()), S_OK);
  EXPECT_EQ(ps_->FuzzyFunctionCodeOfValue(variable.Get(), &code), S_OK);
  EXPECT_EQ(code, 7);

  // An unknown name, an empty text and a value that holds no text all fail.
  EXPECT_EQ(ps_->FuzzyFunctionCodeOfValue(TextValue("Cubic").Get(), &code), E_FAIL);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ps_->FuzzyFunctionCodeOfValue(TextValue("").Get(), &code), E_FAIL);
  auto number = Host<IGPDouble>(CLSID_GPDouble);
  ASSERT_TRUE(number);
  // The number 3 is the code of "Large", yet the value fails: only a text is looked up, and a
  // number is not taken as a code.
  number->put_Value(3);
  EXPECT_EQ(ps_->FuzzyFunctionCodeOfValue(number.Get(), &code), E_FAIL);
  EXPECT_EQ(code, 0);
  // For a null value any failing HRESULT will do, whereas a null out parameter has to give
  // E_POINTER exactly.
  EXPECT_TRUE(FAILED(ps_->FuzzyFunctionCodeOfValue(nullptr, &code)));
  EXPECT_EQ(ps_->FuzzyFunctionCodeOfValue(large.Get(), nullptr), E_POINTER);
}

TEST_F(KeywordTest, FuzzyCodeOfAValueFailsWithoutTheHostDataUtilities) {
  // The utilities are made when the instance is; a new instance is needed.
  util_.Reset();
  ps_.Reset();
  // With both references released, this lets the library drop the instance it keeps for the
  // thread. Otherwise New would return the old one, whose utilities already exist.
  Module().CanUnloadNow();
  // Has to come before New, because the utilities are created along with the instance. The
  // instance itself is still expected to be made without them.
  SetCreationFailure(CLSID_GPUtilities, true);
  auto ps = New<IGPKaUtilPS>(CLSID_GPKaUtil);
  ASSERT_TRUE(ps);
  LONG code = -1;
  // Only the utilities' class is made to fail, so TextValue can still create its string and the
  // failure comes from the operation.
  EXPECT_EQ(ps->FuzzyFunctionCodeOfValue(TextValue("Large").Get(), &code), E_FAIL);
  EXPECT_EQ(code, 0);
  // The keyword operations need no host object.
  EXPECT_EQ(ps->FuzzyFunctionCode(Bstr(u"Large").Get(), &code), S_OK);
}

TEST_F(KeywordTest, OneInstancePerThreadAnswersBothInterfacesAndNoAggregation) {
  auto again = New<IGPKaUtilPS>(CLSID_GPKaUtil);
  ASSERT_TRUE(again);
  // Creating the class again on the same thread returns the existing object, and asking for the
  // other interface leads to that object too.
  EXPECT_TRUE(SameObject(again.Get(), util_.Get()));
  EXPECT_TRUE(SameObject(ps_.Get(), util_.Get()));
  EXPECT_FALSE(util_.As<IGPValue>());
  ComPtr<IUnknown> aggregated;
  // A non-null outer object asks for aggregation, which the class refuses.
  EXPECT_EQ(Module().Create(CLSID_GPKaUtil, &aggregated, util_.Get()), CLASS_E_NOAGGREGATION);
  ComPtr<IUnknown> mine = util_.As<IUnknown>(), theirs;
  std::thread other([&] {
    ComPtr<IGPKaUtil> there;
    EXPECT_EQ(Module().Create(CLSID_GPKaUtil, &there), S_OK);
    theirs = there.As<IUnknown>();
    // Both objects are still referenced here. Had one been released, its address could have been
    // used again and the comparison would mean nothing.
    EXPECT_FALSE(SameObject(theirs.Get(), mine.Get()));
    // Both references are dropped before CanUnloadNow, and on the thread that obtained them, so
    // that nothing still holds the instance when the library is asked to let it go.
    there.Reset();
    theirs.Reset();
    Module().CanUnloadNow();  // that thread's instance goes with it
  });
  // The thread uses mine and theirs by reference, so it has to finish before they go out of scope.
  other.join();
}

}  // namespace
}  // namespace ka::test
