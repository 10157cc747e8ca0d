// The tool utility service GPKaUtil: keyword options of the tools turned
// into numeric codes, keyword lists filled into domains, remaps and domains
// made from remaps and value lists (IGPKaUtil), and the tool-support
// operations: statistics lists per tool, fuzzy vocabularies, the
// value-count list of a raster and its sampling plan (IGPKaUtilPS).
// Identifiers are fixed once written: hosts rely on them.
#pragma once

#include "framework/host_framework.h"
#include "framework/raster_services.h"
#include "interfaces/ka_tables.h"

// ValueCountList: the raster's first band carries no statistics.
inline constexpr HRESULT KA_E_NO_STATISTICS = MakeHr(0x800410A2u);

// Cells along each side a value-count computation reads at most.
inline constexpr LONG kSamplingLimit = 4000;

// Host statistics type codes.
enum GPKaStatisticsType : LONG {
  GPKaStatisticsMajority = 1,
  GPKaStatisticsMaximum = 2,
  GPKaStatisticsMean = 3,
  GPKaStatisticsMedian = 4,
  GPKaStatisticsMinimum = 5,
  GPKaStatisticsMinority = 6,
  GPKaStatisticsRange = 7,
  GPKaStatisticsStd = 8,
  GPKaStatisticsSum = 9,
  GPKaStatisticsVariety = 10,
};

// Kinds of topo-to-raster input features.
enum GPKaTopoFeature : LONG {
  GPKaTopoPointElevation = 1,
  GPKaTopoContour = 2,
  GPKaTopoSink = 3,
  GPKaTopoStream = 4,
  GPKaTopoBoundary = 5,
  GPKaTopoLake = 6,
  GPKaTopoCliff = 7,
  GPKaTopoExclusion = 8,
  GPKaTopoCoast = 9,
};

// Keyword operations answer S_OK and the keyword's code, or E_FAIL and the
// operation's code for an unknown keyword. Keywords are compared after
// upper-casing, untrimmed.
struct IGPKaUtil : IUnknown {
  KA_IID("AB3C5E71-9D04-4F28-B6E1-7C2D0A94F5B3");
  // 1. Empties the domain and fills it with the statistics keywords (each
  //    keyword both code and name): the extended list or the basic one.
  virtual HRESULT FillStatisticsTypes(VARIANT_BOOL extended, ICodedValueDomain* domain) = 0;
  // 2. REGULARIZED 2, TENSION 1; unknown 1.
  virtual HRESULT SplineTypeCode(BSTR keyword, LONG* code) = 0;
  // 3. LINEAR 1, LOGISTIC 2; unknown 1.
  virtual HRESULT LinearLogisticCode(BSTR keyword, LONG* code) = 0;
  // 4. FREQUENCY 1, OBSERVERS 2, FREQUENCYUSECURVATURE 3,
  //    OBSERVERSUSECURVATURE 4; unknown 1.
  virtual HRESULT VisibilityTypeCode(BSTR keyword, LONG* code) = 0;
  // 5. DEGREE 1, PERCENT_RISE 2; unknown 1.
  virtual HRESULT SlopeMeasurementCode(BSTR keyword, LONG* code) = 0;
  // 6. EQUAL_INTERVAL 1, EQUAL_AREA 2, NATURAL_BREAKS 3; unknown 1.
  virtual HRESULT ClassificationMethodCode(BSTR keyword, LONG* code) = 0;
  // 7. LOW 1, HIGH 2; unknown 1.
  virtual HRESULT LowHighCode(BSTR keyword, LONG* code) = 0;
  // 8. A GPKaStatisticsType from the extended or the basic list; unknown 3.
  virtual HRESULT StatisticsTypeCode(BSTR keyword, VARIANT_BOOL extended, LONG* code) = 0;
  // 9. NONE 1, SPHERICAL 2, CIRCULAR 3, EXPONENTIAL 4, GAUSSIAN 5,
  //    LINEAR 6, UNIVERSAL1 7, UNIVERSAL2 8; unknown 1.
  virtual HRESULT SemivariogramModelCode(BSTR keyword, LONG* code) = 0;
  // 10. STRAHLER 1, SHREVE 2; unknown 1.
  virtual HRESULT StreamOrderCode(BSTR keyword, LONG* code) = 0;
  // 11. EACH_CELL 1, EACH_ZONE 2, BEST_SINGLE 3; unknown 1.
  virtual HRESULT PathTypeCode(BSTR keyword, LONG* code) = 0;
  // 12. NO_SORT 1, DESCEND 2, ASCEND 3; unknown 1.
  virtual HRESULT SortOrderCode(BSTR keyword, LONG* code) = 0;
  // 13. AREA 1, PERIMETER 2, THICKNESS 3, CENTROID 4; unknown 1.
  virtual HRESULT GeometryMeasureCode(BSTR keyword, LONG* code) = 0;
  // 14. EQUAL 1, SAMPLE 2, FILE 3; unknown 1.
  virtual HRESULT EqualSampleFileCode(BSTR keyword, LONG* code) = 0;
  // 15. The name of a GPKaTopoFeature code (a new text); any other code
  //     leaves `name` as it was. S_OK.
  virtual HRESULT TopoFeatureName(LONG code, BSTR* name) = 0;
  // 16. The code of a topo feature name (any case); -1 for another name.
  //     S_OK.
  virtual HRESULT TopoFeatureCode(BSTR name, LONG* code) = 0;
  // 17. A new host coded-value domain with one code per record of a remap
  //     value (IGPKaRemap): the record's output text read as a whole number,
  //     named by that text. E_FAIL for no remap or another kind of object.
  virtual HRESULT CodedDomainFromRemap(IUnknown* remap, ICodedValueDomain** domain) = 0;
  // 18. A new GPKaStringRemap mapping each value's text to its whole number
  //     when it lies on the scale (1 to 9 without a scale), else to the
  //     scale's lowest value; then "NODATA" to the restricted value minus 1.
  //     E_FAIL without a list.
  virtual HRESULT StringRemapFromValues(IValueList* values, IGPEvaluationScale* scale, IGPValue** value) = 0;
};

// Fuzzy membership function codes.
enum GPKaFuzzyFunctionCode : LONG {
  GPKaFuzzyGaussian = 1,
  GPKaFuzzySmall = 2,
  GPKaFuzzyLarge = 3,
  GPKaFuzzyNear = 4,
  GPKaFuzzyMSSmall = 5,
  GPKaFuzzyMSLarge = 6,
  GPKaFuzzyLinear = 7,
};

// The name operations answer S_OK and the code, or E_FAIL and 0 for a name
// outside their vocabulary; names are compared ignoring case.
struct IGPKaUtilPS : IUnknown {
  KA_IID("4E9D1B06-C7A3-4F52-8D0E-B36F2A15C9D7");
  // 1. As IGPKaUtil operation 1.
  virtual HRESULT FillStatisticsTypes(VARIANT_BOOL extended, ICodedValueDomain* domain) = 0;
  // 2. Empties the domain and fills it with a tool's statistics keywords:
  //    FocalStatistics MEAN, STD, SUM; BlockStatistics MEAN, MEDIAN,
  //    MINORITY, STD, SUM. E_FAIL for another tool (the domain left empty).
  virtual HRESULT FillToolStatisticsTypes(BSTR tool, ICodedValueDomain* domain) = 0;
  // 3. Gaussian 1, Small 2, Large 3, Near 4, MSSmall 5, MSLarge 6,
  //    Linear 7.
  virtual HRESULT FuzzyFunctionCode(BSTR name, LONG* code) = 0;
  // 4. The code of the text a value holds (a variable or parameter is
  //    unpacked first); E_FAIL for a value without a non-empty text.
  virtual HRESULT FuzzyFunctionCodeOfValue(IUnknown* value, LONG* code) = 0;
  // 5. The upper-case keyword of a code (a new text); "MSSMALL" for any
  //    code without one.
  virtual HRESULT FuzzyFunctionKeyword(LONG code, BSTR* keyword) = 0;
  // 6. None 1, Somewhat 2, Very 3.
  virtual HRESULT HedgeCode(BSTR name, LONG* code) = 0;
  // 7. And 1, Or 2, Sum 3, Product 4, Gamma 5.
  virtual HRESULT FuzzyOverlayTypeCode(BSTR name, LONG* code) = 0;
  // 8. The values of a raster object (IRaster, or a raster dataset) and
  //    their cell counts, from the first source that has them: a 1-bit
  //    pixel type, the attribute table (value field and "COUNT"; the table
  //    is handed back too), a current stored list, or the band's histogram
  //    between its statistics' minimum and maximum, stored or computed on a
  //    sample of at most kSamplingLimit cells a side (`resampled` tells).
  //    `source` (an IRasterHistogramSource, or none) gives the histogram at
  //    the sampled cell size when the band can compute one.
  //    KA_E_NO_STATISTICS when the band carries no statistics.
  virtual HRESULT ValueCountList(IUnknown* raster, IUnknown* source, BSTR valueField, VARIANT_BOOL* resampled,
                                 IUnknown** table, IValueCountList** list) = 0;
  // 9. Row and column counts, factors and cell size that keep a raster
  //    object (IRasterProperties, IRasterCellSize) within kSamplingLimit
  //    cells a side over an extent; `sampled` is true when it is reduced.
  virtual HRESULT SamplingPlan(IUnknown* raster, IEnvelope* extent, LONG* rows, LONG* columns, LONG* columnFactor,
                               LONG* rowFactor, double* cellWidth, double* cellHeight, VARIANT_BOOL* sampled) = 0;
};
