// The tool-support operations of GPKaUtil that name things: statistics
// lists per tool and the fuzzy membership, hedge and overlay vocabularies.
#include <array>
#include <utility>

#include "library/utility/keyword_lists.h"
#include "library/utility/util.h"

namespace ka::utility {

namespace {

using Name = std::pair<const char16_t*, LONG>;

// The size must equal the number of rows: a spare element would hold a null name that CodeOfName
// then compares.
constexpr std::array<Name, 7> kFuzzyFunctions{{
    {u"Gaussian", GPKaFuzzyGaussian},
    {u"Small", GPKaFuzzySmall},
    {u"Large", GPKaFuzzyLarge},
    {u"Near", GPKaFuzzyNear},
    {u"MSSmall", GPKaFuzzyMSSmall},
    {u"MSLarge", GPKaFuzzyMSLarge},
    {u"Linear", GPKaFuzzyLinear},
}};
// Codes start at 1, which keeps them apart from the 0 that CodeOfName leaves for an unknown name.
constexpr std::array<Name, 3> kHedges{{{u"None", 1}, {u"Somewhat", 2}, {u"Very", 3}}};
constexpr std::array<Name, 5> kOverlayTypes{{{u"And", 1}, {u"Or", 2}, {u"Sum", 3}, {u"Product", 4}, {u"Gamma", 5}}};

constexpr std::array<std::pair<const char16_t*, std::u16string_view>, 2> kToolLists{{
    {u"FocalStatistics", kFocalStatistics},
    {u"BlockStatistics", kBlockStatistics},
}};

// Tries the names in table order and answers the first match. An unknown name leaves 0 in *code
// and fails with E_FAIL.
template <std::size_t N>
[[nodiscard]] HRESULT CodeOfName(BSTR name, const std::array<Name, N>& names, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  const std::u16string_view given = View(name);
  for (const auto& [text, value] : names) {
    if (SameKeyword(given, text)) {
      *code = value;
      return S_OK;
    }
  }
  return E_FAIL;
}

}  // namespace

HRESULT GPKaUtil::FillToolStatisticsTypes(BSTR tool, ICodedValueDomain* domain) {
  if (!domain) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // Emptied before the tool is looked up, so an unknown tool fails with an empty domain rather
    // than with the entries of an earlier call.
    HRESULT hr = domain->Empty();
    if (FAILED(hr)) return hr;
    for (const auto& [name, list] : kToolLists)
      if (EqualsNoCase(View(tool), name)) return FillKeywordDomain(list, domain);
    return E_FAIL;
  });
}

HRESULT GPKaUtil::FuzzyFunctionCode(BSTR name, LONG* code) { return CodeOfName(name, kFuzzyFunctions, code); }
HRESULT GPKaUtil::HedgeCode(BSTR name, LONG* code) { return CodeOfName(name, kHedges, code); }
HRESULT GPKaUtil::FuzzyOverlayTypeCode(BSTR name, LONG* code) { return CodeOfName(name, kOverlayTypes, code); }

// Unpacks the object to a value, reads that value's text and hands it to FuzzyFunctionCode, so
// both operations accept the same names. A failure on the way, an empty text included, leaves 0 in
// *code.
HRESULT GPKaUtil::FuzzyFunctionCodeOfValue(IUnknown* object, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  return skel::Guarded([&]() -> HRESULT {
    if (!utilities_) return E_FAIL;
    ComPtr<IGPValue> value;
    HRESULT hr = utilities_->UnpackGPValue(object, value.Put());
    if (FAILED(hr)) return hr;
    auto text = value.As<IGPString>();
    if (!text) return E_FAIL;
    Bstr keyword;
    hr = text->get_Value(keyword.Out());
    if (FAILED(hr)) return hr;
    if (keyword.Empty()) return E_FAIL;
    return FuzzyFunctionCode(keyword.Get(), code);
  });
}

// The answer is a newly allocated string that the caller must free with SysFreeString.
HRESULT GPKaUtil::FuzzyFunctionKeyword(LONG code, BSTR* keyword) {
  if (!keyword) return E_POINTER;
  const char16_t* text = u"MSSMALL";  // also for 5 and every code without a keyword
  switch (code) {
    case GPKaFuzzyGaussian:
      text = u"GAUSSIAN";
      break;
    case GPKaFuzzySmall:
      text = u"SMALL";
      break;
    case GPKaFuzzyLarge:
      text = u"LARGE";
      break;
    case GPKaFuzzyNear:
      text = u"NEAR";
      break;
    case GPKaFuzzyMSLarge:
      text = u"MSLARGE";
      break;
    case GPKaFuzzyLinear:
      text = u"LINEAR";
      break;
    // GPKaFuzzyMSSmall has no case of its own and comes here too, so the answer does not tell it
    // from an unknown code.
    default:
      break;
  }
  *keyword = SysAllocString(text);
  return *keyword ? S_OK : E_OUTOFMEMORY;
}

}  // namespace ka::utility
