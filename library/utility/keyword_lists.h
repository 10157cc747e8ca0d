// The keyword lists of the tool utility service and the walk over them:
// constant texts of upper-case keywords separated by ",", a keyword's code
// being its position unless an operation maps positions to codes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace ka::utility {

// One keyword-to-code operation: its list, the codes of positions 1, 2, ...
// (empty: the position itself) and the code answered for an unknown keyword.
struct KeywordTable {
  std::u16string_view list;
  std::span<const LONG> codes;
  LONG notFound;
};

inline constexpr std::u16string_view kSplineTypes = u"REGULARIZED,TENSION";
inline constexpr std::u16string_view kLinearLogistic = u"LINEAR,LOGISTIC";
inline constexpr std::u16string_view kVisibilityTypes =
    u"FREQUENCY,OBSERVERS,FREQUENCYUSECURVATURE,OBSERVERSUSECURVATURE";
inline constexpr std::u16string_view kSlopeMeasurements = u"DEGREE,PERCENT_RISE";
inline constexpr std::u16string_view kClassificationMethods = u"EQUAL_INTERVAL,EQUAL_AREA,NATURAL_BREAKS";
inline constexpr std::u16string_view kLowHigh = u"LOW,HIGH";
inline constexpr std::u16string_view kExtendedStatistics =
    u"MEAN,MAJORITY,MAXIMUM,MEDIAN,MINIMUM,MINORITY,RANGE,STD,SUM,VARIETY";
inline constexpr std::u16string_view kBasicStatistics = u"MEAN,MAXIMUM,MINIMUM,RANGE,STD,SUM";
inline constexpr std::u16string_view kSemivariogramModels =
    u"NONE,SPHERICAL,CIRCULAR,EXPONENTIAL,GAUSSIAN,LINEAR,UNIVERSAL1,UNIVERSAL2";
inline constexpr std::u16string_view kStreamOrders = u"STRAHLER,SHREVE";
inline constexpr std::u16string_view kPathTypes = u"EACH_CELL,EACH_ZONE,BEST_SINGLE";
inline constexpr std::u16string_view kSortOrders = u"NO_SORT,DESCEND,ASCEND";
inline constexpr std::u16string_view kGeometryMeasures = u"AREA,PERIMETER,THICKNESS,CENTROID";
inline constexpr std::u16string_view kEqualSampleFile = u"EQUAL,SAMPLE,FILE";

// Statistics lists of the tools that take one.
inline constexpr std::u16string_view kFocalStatistics = u"MEAN,STD,SUM";
inline constexpr std::u16string_view kBlockStatistics = u"MEAN,MEDIAN,MINORITY,STD,SUM";

// Calls take(item) for each item of a list in order: the rest of the list
// trimmed of blanks at both ends, the text before the next "," trimmed at
// its end and upper-cased. Stops early when take answers false.
template <class F>
void ForEachKeyword(std::u16string_view list, F&& take);

// 1-based position of the keyword in the list: the keyword upper-cased but
// not trimmed, compared exactly with each item. None when absent.
std::optional<LONG> KeywordPosition(std::u16string_view keyword, std::u16string_view list);

// The code of a keyword by a table, or none.
std::optional<LONG> KeywordCode(std::u16string_view keyword, const KeywordTable& table);

// The text-to-integer conversion of the host's core support library:
// leading blanks skipped, an optional sign, then as many decimal digits as
// follow; 0 when none do. Values beyond 32 bits saturate.
LONG TextToLong(std::u16string_view text);

// ---- inline ------------------------------------------------------------------

std::u16string UpperKeyword(std::u16string_view s);

inline bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

template <class F>
void ForEachKeyword(std::u16string_view rest, F&& take) {
  for (;;) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return;
    const std::size_t comma = rest.find(u',');
    std::u16string_view item = rest.substr(0, comma);
    rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
    while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
    if (!take(UpperKeyword(item))) return;
  }
}

}  // namespace ka::utility
