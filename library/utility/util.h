// GPKaUtil, the tool utility service: one per thread (a singleton of the
// class table), holding nothing between calls but the host's data
// utilities. The keyword operations are in util.cpp, the tool-support
// operations in tool_support.cpp and value_counts.cpp.
#pragma once

#include "framework/data_services.h"
#include "interfaces/ka_utility.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::utility {

class GPKaUtil : public frame::Unknown, public IGPKaUtil, public IGPKaUtilPS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaUtil;
  static constexpr char16_t kClassName[] = u"GPKaUtil";
  using Interfaces = InterfaceList<IGPKaUtil, IGPKaUtilPS>;

  GPKaUtil();

  // Both interfaces' first operation.
  HRESULT FillStatisticsTypes(VARIANT_BOOL extended, ICodedValueDomain* domain) override;

  // IGPKaUtil
  HRESULT SplineTypeCode(BSTR keyword, LONG* code) override;
  HRESULT LinearLogisticCode(BSTR keyword, LONG* code) override;
  HRESULT VisibilityTypeCode(BSTR keyword, LONG* code) override;
  HRESULT SlopeMeasurementCode(BSTR keyword, LONG* code) override;
  HRESULT ClassificationMethodCode(BSTR keyword, LONG* code) override;
  HRESULT LowHighCode(BSTR keyword, LONG* code) override;
  HRESULT StatisticsTypeCode(BSTR keyword, VARIANT_BOOL extended, LONG* code) override;
  HRESULT SemivariogramModelCode(BSTR keyword, LONG* code) override;
  HRESULT StreamOrderCode(BSTR keyword, LONG* code) override;
  HRESULT PathTypeCode(BSTR keyword, LONG* code) override;
  HRESULT SortOrderCode(BSTR keyword, LONG* code) override;
  HRESULT GeometryMeasureCode(BSTR keyword, LONG* code) override;
  HRESULT EqualSampleFileCode(BSTR keyword, LONG* code) override;
  HRESULT TopoFeatureName(LONG code, BSTR* name) override;
  HRESULT TopoFeatureCode(BSTR name, LONG* code) override;
  HRESULT CodedDomainFromRemap(IUnknown* remap, ICodedValueDomain** domain) override;
  HRESULT StringRemapFromValues(IValueList* values, IGPEvaluationScale* scale, IGPValue** value) override;

  // IGPKaUtilPS
  HRESULT FillToolStatisticsTypes(BSTR tool, ICodedValueDomain* domain) override;
  HRESULT FuzzyFunctionCode(BSTR name, LONG* code) override;
  HRESULT FuzzyFunctionCodeOfValue(IUnknown* value, LONG* code) override;
  HRESULT FuzzyFunctionKeyword(LONG code, BSTR* keyword) override;
  HRESULT HedgeCode(BSTR name, LONG* code) override;
  HRESULT FuzzyOverlayTypeCode(BSTR name, LONG* code) override;
  HRESULT ValueCountList(IUnknown* raster, IUnknown* source, BSTR valueField, VARIANT_BOOL* resampled, IUnknown** table,
                         IValueCountList** list) override;
  HRESULT SamplingPlan(IUnknown* raster, IEnvelope* extent, LONG* rows, LONG* columns, LONG* columnFactor,
                       LONG* rowFactor, double* cellWidth, double* cellHeight, VARIANT_BOOL* sampled) override;

 private:
  ComPtr<IGPUtilities> utilities_;
};

// Empties a domain and adds each keyword of a list as a text code named by
// itself.
[[nodiscard]] HRESULT FillKeywordDomain(std::u16string_view list, ICodedValueDomain* domain);

}  // namespace ka::utility
