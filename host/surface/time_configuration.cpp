// The host time configuration object of the solar tools: the solstice and
// equinox days of a year, hours within one day, a range of days of a year,
// or a whole year; its keywords, its text form and its record.
#include <cmath>
#include <stdexcept>

#include "framework/time_services.h"
#include "host/host_class.h"
#include "host/surface/number_text.h"
#include "host/surface/surface_object.h"
#include "platform/bstr.h"

namespace ka::host {

namespace {

// SurfaceObject::Same asks for this interface and then casts to TimeConfiguration without a
// further check, so no other class may list this identifier among its interfaces.
struct ITimeConfigurationSelf : IUnknown {
  KA_IID("6E1F3B8A-2D47-4C59-A0E3-91B5C7D2F846");
};

struct KindName {
  LONG kind;
  const char16_t* keyword;
};
// The first keyword of a kind is the one it is written with; the others
// are read too.
constexpr KindName kKeywords[] = {
    {TimeConfigurationSolsticeDays, u"SOLSTICEDAYS"}, {TimeConfigurationWithinDay, u"WITHINDAY"},
    {TimeConfigurationMultiDay, u"MULTIDAY"},         {TimeConfigurationMultiDay, u"MULTIYEAR"},
    {TimeConfigurationWholeYear, u"WHOLEYEAR"},
};

// Searches in table order, so the multi-day kind gives MULTIDAY and not MULTIYEAR, which stands
// after it. A kind outside the table gives null, which KindKeyword and AsText both test for.
const char16_t* KeywordOf(LONG kind) {
  for (const KindName& k : kKeywords)
    if (k.kind == kind) return k.keyword;
  return nullptr;
}

// Gregorian rule: 2000 is a leap year through the division by 400, 1900 is not.
bool IsLeap(LONG year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
bool IsYear(LONG year) { return year >= kTimeFirstYear && year <= kTimeLastYear; }
bool IsDayOf(LONG year, LONG day) { return day >= 1 && day <= (IsLeap(year) ? 366 : 365); }
// The day comes without a year, so 366 is accepted here. An equal start and end pass, and a NaN
// time is refused because its comparisons are false.
bool IsWithinDay(LONG day, double start, double end) {
  return day >= 1 && day <= 366 && start >= 0 && end <= 24 && start <= end;
}
// Both days belong to the same year and the range cannot wrap: 350 to 20 is refused, and so is 1
// to 366 in 2001. The year is tested first.
bool IsMultiDay(LONG year, LONG first, LONG last) {
  return IsYear(year) && IsDayOf(year, first) && IsDayOf(year, last) && first <= last;
}

// Holds the parameters of every kind side by side; kind tells which of them are in force. The
// defaults have to pass the checks in Load, because Save writes them even when they were never
// set: endDay 366 is valid only because multiYear 2000 is a leap year.
struct TimeState {
  static constexpr std::uint16_t kVersion = 1;
  // Version, kind, day, two doubles and four integers, 42 bytes in all. GetSizeMax reports this
  // number, so it has to change together with Save and Load.
  static constexpr std::uint64_t kRecordSize = 2 + 4 + 4 + 8 + 8 + 4 * 4;

  LONG kind = TimeConfigurationSolsticeDays;
  LONG day = 172;
  double startTime = 0;
  double endTime = 24;
  LONG multiYear = 2000;
  LONG startDay = 1;
  LONG endDay = 366;
  LONG wholeYear = 2000;

  // Compares only the parameters of the kind in force. Two solstice states are equal even if one
  // still carries a day or year from an earlier setting, so equal objects may write different
  // records.
  bool operator==(const TimeState& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
      case TimeConfigurationWithinDay:
        return day == o.day && startTime == o.startTime && endTime == o.endTime;
      case TimeConfigurationMultiDay:
        return multiYear == o.multiYear && startDay == o.startDay && endDay == o.endDay;
      case TimeConfigurationWholeYear:
        return wholeYear == o.wholeYear;
      default:
        return true;
    }
  }

  // The order of the writes is the record's format and Load repeats it. After the first failure
  // the remaining writes are skipped and that status is returned.
  [[nodiscard]] HRESULT Save(IStream* s) const {
    HRESULT hr = gp::WriteU16(s, kVersion);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(s, kind);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(s, day);
    if (SUCCEEDED(hr)) hr = gp::WriteDouble(s, startTime);
    if (SUCCEEDED(hr)) hr = gp::WriteDouble(s, endTime);
    // Same order as the pointer list in Load; changing one without the other would swap years and
    // days.
    for (LONG v : {multiYear, startDay, endDay, wholeYear})
      if (SUCCEEDED(hr)) hr = gp::WriteI32(s, v);
    return hr;
  }

  [[nodiscard]] HRESULT Load(IStream* s) {
    std::uint16_t version = 0;
    TimeState t;
    // These pointers rely on LONG being the same type as std::int32_t.
    std::int32_t* ints[] = {&t.multiYear, &t.startDay, &t.endDay, &t.wholeYear};
    // The conditions run from left to right, so they also fix the order of reading. A record of
    // another version is refused before its fields are read.
    if (FAILED(gp::ReadU16(s, &version)) || version != kVersion || FAILED(gp::ReadI32(s, &t.kind)) ||
        FAILED(gp::ReadI32(s, &t.day)) || FAILED(gp::ReadDouble(s, &t.startTime)) ||
        FAILED(gp::ReadDouble(s, &t.endTime)))
      return E_FAIL;
    for (std::int32_t* v : ints)
      if (FAILED(gp::ReadI32(s, v))) return E_FAIL;
    // Every kind's parameters are kept, so every kind's must be valid.
    if (t.kind < TimeConfigurationSolsticeDays || t.kind > TimeConfigurationWholeYear ||
        !IsWithinDay(t.day, t.startTime, t.endTime) || !IsMultiDay(t.multiYear, t.startDay, t.endDay) ||
        !IsYear(t.wholeYear))
      return E_FAIL;
    *this = t;
    return S_OK;
  }
};

// Each setter with parameters checks them before storing any, so a refused call leaves both the
// state and the dirty flag alone. Kind() then puts the new kind in force. Parameters of the other
// kinds stay stored and can still be queried.
class TimeConfiguration : public SurfaceObject<TimeConfiguration, TimeState, ITimeConfigurationSelf>,
                          public ITimeConfiguration,
                          public ITimeConfigurationQuery {
 public:
  static constexpr const CLSID& kClsid = CLSID_TimeConfiguration;
  using Interfaces = InterfaceList<ITimeConfiguration, ITimeConfigurationQuery, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>, ITimeConfigurationSelf>;

  // Changes the kind alone; days, times and years set earlier are kept.
  HRESULT SetDefault() override { return Kind(TimeConfigurationSolsticeDays); }
  HRESULT SetWithinDay(LONG day, double startTime, double endTime) override {
    if (!IsWithinDay(day, startTime, endTime)) return E_INVALIDARG;
    state_.day = day;
    state_.startTime = startTime;
    state_.endTime = endTime;
    return Kind(TimeConfigurationWithinDay);
  }
  HRESULT SetSolsticeDays() override { return Kind(TimeConfigurationSolsticeDays); }
  HRESULT SetMultiDay(LONG year, LONG startDay, LONG endDay) override {
    if (!IsMultiDay(year, startDay, endDay)) return E_INVALIDARG;
    state_.multiYear = year;
    state_.startDay = startDay;
    state_.endDay = endDay;
    return Kind(TimeConfigurationMultiDay);
  }
  HRESULT SetWholeYear(LONG year) override {
    if (!IsYear(year)) return E_INVALIDARG;
    state_.wholeYear = year;
    return Kind(TimeConfigurationWholeYear);
  }
  HRESULT get_Kind(LONG* kind) override { return Answer(kind, state_.kind); }

  // Answers the stored values whichever kind is in force: 172, 0 and 24 until others are set or
  // loaded. All pointers are tested before one is written, so a failed call writes nothing.
  HRESULT QueryWithinDay(LONG* day, double* startTime, double* endTime) override {
    if (!day || !startTime || !endTime) return E_POINTER;
    *day = state_.day;
    *startTime = state_.startTime;
    *endTime = state_.endTime;
    return S_OK;
  }
  HRESULT QueryMultiDay(LONG* year, LONG* startDay, LONG* endDay) override {
    if (!year || !startDay || !endDay) return E_POINTER;
    *year = state_.multiYear;
    *startDay = state_.startDay;
    *endDay = state_.endDay;
    return S_OK;
  }
  HRESULT QueryWholeYear(LONG* year) override { return Answer(year, state_.wholeYear); }

  HRESULT KindKeyword(LONG kind, BSTR* keyword) override {
    if (!keyword) return E_POINTER;
    *keyword = nullptr;
    const char16_t* k = KeywordOf(kind);
    if (!k) return E_INVALIDARG;
    return OutText(k, keyword);
  }
  // Both MULTIDAY and MULTIYEAR give the multi-day kind. An unknown keyword answers S_FALSE, which
  // SUCCEEDED accepts too, so a caller has to compare with S_OK.
  HRESULT KeywordKind(BSTR keyword, LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = 0;
    const std::u16string_view given = View(keyword);
    for (const KindName& k : kKeywords)
      if (SameKeyword(given, k.keyword)) {
        *kind = k.kind;
        return S_OK;
      }
    return S_FALSE;
  }

  HRESULT AsText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return Guarded([&]() -> HRESULT {
      RenderedText t;
      const char16_t* keyword = KeywordOf(state_.kind);
      // A kind without a keyword fails the rendering as it always has.
      if (!keyword) throw std::logic_error("no keyword for the kind");
      t.Append(keyword);
      // Puts the space before each number, so the text needs no trimming at its end. A LONG
      // converts to double exactly, which lets days, years and hours share one path.
      auto number = [&](double v) {
        t.Append(u" ");
        t.AppendShortest(v);
      };
      switch (state_.kind) {
        case TimeConfigurationWithinDay:
          number(state_.day);
          number(state_.startTime);
          number(state_.endTime);
          break;
        case TimeConfigurationMultiDay:
          number(state_.multiYear);
          number(state_.startDay);
          number(state_.endDay);
          break;
        case TimeConfigurationWholeYear:
          number(state_.wholeYear);
          break;
        default:
          break;
      }
      return OutText(t.View(), text);
    });
  }

  // The multi-day range counts both ends: days 10 to 12 give 12 - 10 + 1 = 3. The setter and Load
  // keep startDay at or below endDay, so the count is at least 1.
  HRESULT QueryDayCount(LONG* days) override {
    if (!days) return E_POINTER;
    switch (state_.kind) {
      case TimeConfigurationWithinDay:
        *days = 1;
        break;
      case TimeConfigurationMultiDay:
        *days = state_.endDay - state_.startDay + 1;
        break;
      case TimeConfigurationWholeYear:
        *days = IsLeap(state_.wholeYear) ? 366 : 365;
        break;
      default:
        *days = 4;
        break;
    }
    return S_OK;
  }

 private:
  // Setters call this last, once their parameters are stored. It marks the object dirty even when
  // the kind stays the same.
  [[nodiscard]] HRESULT Kind(LONG kind) {
    state_.kind = kind;
    return Changed();
  }
};

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_TimeConfiguration, ::ka::host::TimeConfiguration)
