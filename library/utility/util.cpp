// GPKaUtil: construction, and the keyword service of IGPKaUtil: keywords to
// codes, the statistics lists, the topo feature vocabulary, and the domain
// and remap made from a remap and from a list of values.
#include "library/utility/util.h"

#include <array>
#include <cmath>
#include <limits>

#include "interfaces/ka_remap.h"
#include "library/frame/class_table.h"
#include "library/utility/keyword_lists.h"

namespace ka::utility {

namespace {

constexpr std::array<LONG, 2> kSplineCodes{2, 1};  // 3 minus the position
// Parallel to kExtendedStatistics: MEAN, first in the list, gets 3 and MAJORITY, second, gets 1. A
// list and its codes must be changed together, or the keywords after the change get their
// neighbours' codes.
constexpr std::array<LONG, 10> kExtendedStatisticsCodes{3, 1, 2, 4, 5, 6, 7, 8, 9, 10};
// A keyword has the same code here as in the extended list: MAXIMUM is 2, MINIMUM 5 and SUM 9 in
// both.
constexpr std::array<LONG, 6> kBasicStatisticsCodes{3, 2, 5, 7, 8, 9};

constexpr KeywordTable kSpline{kSplineTypes, kSplineCodes, 1};
// Without codes the position is the code, so reordering such a list changes what callers receive:
// in kSlope, PERCENT_RISE is 2 only because it stands second.
constexpr KeywordTable kLinear{kLinearLogistic, {}, 1};
constexpr KeywordTable kVisibility{kVisibilityTypes, {}, 1};
constexpr KeywordTable kSlope{kSlopeMeasurements, {}, 1};
constexpr KeywordTable kClassification{kClassificationMethods, {}, 1};
constexpr KeywordTable kLowHighTable{kLowHigh, {}, 1};
constexpr KeywordTable kExtended{kExtendedStatistics, kExtendedStatisticsCodes, GPKaStatisticsMean};
constexpr KeywordTable kBasic{kBasicStatistics, kBasicStatisticsCodes, GPKaStatisticsMean};
constexpr KeywordTable kSemivariogram{kSemivariogramModels, {}, 1};
constexpr KeywordTable kStreamOrder{kStreamOrders, {}, 1};
constexpr KeywordTable kPathType{kPathTypes, {}, 1};
constexpr KeywordTable kSortOrder{kSortOrders, {}, 1};
constexpr KeywordTable kGeometryMeasure{kGeometryMeasures, {}, 1};
constexpr KeywordTable kEqualSample{kEqualSampleFile, {}, 1};

// Names by code 1 to 9.
constexpr std::array<const char16_t*, 9> kTopoNames{u"PointElevation", u"Contour", u"Sink",      u"Stream", u"Boundary",
                                                    u"Lake",           u"Cliff",   u"Exclusion", u"Coast"};
// The order names are matched in, with their codes.
constexpr std::array<std::pair<const char16_t*, LONG>, 9> kTopoMatchOrder{{
    {u"PointElevation", GPKaTopoPointElevation},
    {u"Contour", GPKaTopoContour},
    {u"Stream", GPKaTopoStream},
    {u"Sink", GPKaTopoSink},
    {u"Boundary", GPKaTopoBoundary},
    {u"Lake", GPKaTopoLake},
    {u"Cliff", GPKaTopoCliff},
    {u"Exclusion", GPKaTopoExclusion},
    {u"Coast", GPKaTopoCoast},
}};

// Writes the table's notFound before the lookup, so an unknown keyword fails with E_FAIL yet
// leaves a default in *code. For kSpline that default is 1, also the code of TENSION, so only the
// result tells the two cases apart.
[[nodiscard]] HRESULT Translate(BSTR keyword, const KeywordTable& table, LONG* code) {
  if (!code) return E_POINTER;
  *code = table.notFound;
  return skel::Guarded([&]() -> HRESULT {
    std::optional<LONG> found = KeywordCode(View(keyword), table);
    if (!found) return E_FAIL;
    *code = *found;
    return S_OK;
  });
}

// Toward zero, saturating at the 32-bit range (NaN gives 0).
LONG TruncateToLong(double d) {
  // Both range tests below are false for NaN, which would then reach the cast, where its
  // conversion is undefined.
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d <= std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  if (d >= std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(d);
}

}  // namespace

// utilities_ can be null after construction; FuzzyFunctionCodeOfValue tests for that before using
// it.
GPKaUtil::GPKaUtil() { utilities_ = skel::MakeHostObject<IGPUtilities>(CLSID_GPUtilities); }

[[nodiscard]] HRESULT FillKeywordDomain(std::u16string_view list, ICodedValueDomain* domain) {
  HRESULT hr = domain->Empty();
  if (FAILED(hr)) return hr;
  // The lambda shares hr with the function: a refused item ends the walk and its error is
  // returned, with the items before it left in the domain.
  ForEachKeyword(list, [&](const std::u16string& item) {
    Bstr text(item);
    hr = domain->AddTextCode(text.Get(), text.Get());
    return SUCCEEDED(hr);
  });
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GPKaUtil::FillStatisticsTypes(VARIANT_BOOL extended, ICodedValueDomain* domain) {
  if (!domain) return E_POINTER;
  return skel::Guarded([&] { return FillKeywordDomain(extended ? kExtendedStatistics : kBasicStatistics, domain); });
}

HRESULT GPKaUtil::SplineTypeCode(BSTR k, LONG* c) { return Translate(k, kSpline, c); }
HRESULT GPKaUtil::LinearLogisticCode(BSTR k, LONG* c) { return Translate(k, kLinear, c); }
HRESULT GPKaUtil::VisibilityTypeCode(BSTR k, LONG* c) { return Translate(k, kVisibility, c); }
HRESULT GPKaUtil::SlopeMeasurementCode(BSTR k, LONG* c) { return Translate(k, kSlope, c); }
HRESULT GPKaUtil::ClassificationMethodCode(BSTR k, LONG* c) { return Translate(k, kClassification, c); }
HRESULT GPKaUtil::LowHighCode(BSTR k, LONG* c) { return Translate(k, kLowHighTable, c); }
// The flag selects the list just as in FillStatisticsTypes, so both calls need the same one:
// MEDIAN is in the extended list only and fails with the basic one.
HRESULT GPKaUtil::StatisticsTypeCode(BSTR k, VARIANT_BOOL extended, LONG* c) {
  return Translate(k, extended ? kExtended : kBasic, c);
}
HRESULT GPKaUtil::SemivariogramModelCode(BSTR k, LONG* c) { return Translate(k, kSemivariogram, c); }
HRESULT GPKaUtil::StreamOrderCode(BSTR k, LONG* c) { return Translate(k, kStreamOrder, c); }
HRESULT GPKaUtil::PathTypeCode(BSTR k, LONG* c) { return Translate(k, kPathType, c); }
HRESULT GPKaUtil::SortOrderCode(BSTR k, LONG* c) { return Translate(k, kSortOrder, c); }
HRESULT GPKaUtil::GeometryMeasureCode(BSTR k, LONG* c) { return Translate(k, kGeometryMeasure, c); }
HRESULT GPKaUtil::EqualSampleFileCode(BSTR k, LONG* c) { return Translate(k, kEqualSample, c); }

HRESULT GPKaUtil::TopoFeatureName(LONG code, BSTR* name) {
  if (!name) return E_POINTER;
  // A code outside the range is answered with S_OK and *name is not written, so the caller must
  // set it beforehand.
  if (code < GPKaTopoPointElevation || code > GPKaTopoCoast) return S_OK;
  BSTR made = SysAllocString(kTopoNames[static_cast<std::size_t>(code - 1)]);
  if (!made) return E_OUTOFMEMORY;
  *name = made;
  return S_OK;
}

// Unlike the operations built on Translate, an unknown name gives S_OK with -1, so the caller has
// to test the code.
HRESULT GPKaUtil::TopoFeatureCode(BSTR name, LONG* code) {
  if (!code) return E_POINTER;
  *code = -1;
  for (const auto& [text, value] : kTopoMatchOrder) {
    if (EqualsNoCase(View(name), text)) {
      *code = value;
      break;
    }
  }
  return S_OK;
}

// Builds the domain in a local pointer and hands it over after the last record; a failure midway
// releases it and leaves *domain null.
HRESULT GPKaUtil::CodedDomainFromRemap(IUnknown* remap, ICodedValueDomain** domain) {
  if (!remap) return E_FAIL;
  if (!domain) return E_POINTER;
  *domain = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    auto records = QueryAs<IGPKaRemap>(remap);
    if (!records) return E_FAIL;
    LONG count = 0;
    HRESULT hr = records->get_Count(&count);
    if (FAILED(hr)) return hr;
    ComPtr<ICodedValueDomain> made;
    hr = CreateAndRun(CLSID_CodedValueDomain, &made);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      Bstr input, output;
      hr = records->QueryRecordText(i, input.Out(), output.Out());
      if (FAILED(hr)) return hr;
      // The input is not used: a code is the record's output.
      Variant code = Variant::Long(TextToLong(output.View()));
      // An output of "12" is added as code 12 named "12"; one that does not start with a number
      // becomes code 0 under its own text.
      hr = made->AddCode(&code, output.Get());
      if (FAILED(hr)) return hr;
    }
    *domain = made.Detach();
    return S_OK;
  });
}

HRESULT GPKaUtil::StringRemapFromValues(IValueList* values, IGPEvaluationScale* scale, IGPValue** value) {
  if (!values) return E_FAIL;
  if (!value) return E_POINTER;
  *value = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // Used when no scale is given: values run from 1 to 9, and the restricted value 0 makes NODATA
    // map to -1.
    double min = 1.0, max = 9.0, restricted = 0.0;
    if (scale) {
      HRESULT hr = scale->get_ScaleMin(&min);
      if (SUCCEEDED(hr)) hr = scale->get_ScaleMax(&max);
      if (SUCCEEDED(hr)) hr = scale->get_RestrictedValue(&restricted);
      if (FAILED(hr)) return hr;
    }
    const LONG lowest = TruncateToLong(min), highest = TruncateToLong(max);
    // The subtraction precedes the truncation: a restricted value of 0.5 gives -0.5 and so 0.
    const LONG noData = TruncateToLong(restricted - 1.0);
    ComPtr<IGPKaStringRemap> remap;
    HRESULT hr = CreateAndRun(CLSID_GPKaStringRemap, &remap);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    hr = values->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      Variant item, text;
      hr = values->get_Value(i, &item);
      if (SUCCEEDED(hr)) hr = VariantChangeType(&text, &item, 0, VT_BSTR);
      if (FAILED(hr)) return hr;
      const LONG n = TextToLong(View(text.bstrVal));
      // The whole text is the key, but only its leading number counts. A number outside the scale
      // on either side maps to lowest: with 1 to 9, "12" gives 1, and so does a text without
      // digits, which reads as 0.
      hr = remap->MapText(text.bstrVal, n < lowest || n > highest ? lowest : n);
      if (FAILED(hr)) return hr;
    }
    hr = remap->MapText(Bstr(u"NODATA").Get(), noData);
    if (FAILED(hr)) return hr;
    // Gives the caller a reference of its own, since remap releases its one on return.
    return remap->QueryInterface(IGPValue::iid, reinterpret_cast<void**>(value));
  });
}

}  // namespace ka::utility

KA_DEFINE_CLASS(GPKaUtil, ::ka::utility::GPKaUtil)
