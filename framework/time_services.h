// The host's time configuration object, handed to the solar tools: a
// period in one of four kinds, with the keywords of its text form, its
// rendering, its own persistence (with its class identifier) and equality
// (IClone). The library's time configuration value parses and remembers;
// this object knows the kinds. Keywords and format: docs/surface_objects.md.
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"

inline constexpr CLSID CLSID_TimeConfiguration = ka::MakeGuid("630474DD-BBFB-409D-8F2D-1334A731C921");

// Configuration kinds.
enum TimeConfigurationKind : LONG {
  TimeConfigurationSolsticeDays = 1,  // the solstice and equinox days of the year; no parameters
  TimeConfigurationWithinDay = 2,     // hours of one day of the year
  TimeConfigurationMultiDay = 3,      // a range of days of one year
  TimeConfigurationWholeYear = 4,     // a whole year
};

// Limits of the parameters the setters accept (else E_INVALIDARG and
// nothing changes).
namespace ka {
inline constexpr LONG kTimeFirstYear = 0;
inline constexpr LONG kTimeLastYear = 9999;
}  // namespace ka

struct ITimeConfiguration : IUnknown {
  KA_IID("5A29E9AC-1964-4433-925B-C9063062676F");
  // The default: kind 1.
  virtual HRESULT SetDefault() = 0;
  // Day 1 to 366, hours 0 to 24 with start ≤ end.
  virtual HRESULT SetWithinDay(LONG day, double startTime, double endTime) = 0;
  virtual HRESULT SetSolsticeDays() = 0;
  // Year 0 to 9999, days 1 to the year's last (365 or 366) with start ≤ end.
  virtual HRESULT SetMultiDay(LONG year, LONG startDay, LONG endDay) = 0;
  // Year 0 to 9999.
  virtual HRESULT SetWholeYear(LONG year) = 0;
  virtual HRESULT get_Kind(LONG* kind) = 0;
};

struct ITimeConfigurationQuery : IUnknown {
  KA_IID("31E366E4-0AFE-4CE3-9D56-2EAE9993F92B");
  // The parameters last set for each kind (their defaults before that:
  // day 172 from 0 to 24 hours; 2000 from day 1 to 366; 2000).
  virtual HRESULT QueryWithinDay(LONG* day, double* startTime, double* endTime) = 0;
  virtual HRESULT QueryMultiDay(LONG* year, LONG* startDay, LONG* endDay) = 0;
  virtual HRESULT QueryWholeYear(LONG* year) = 0;
  // Keyword of a kind 1 to 4 (E_INVALIDARG for another), and the kind of a
  // keyword in any letter case (0 and S_FALSE for a word that is none).
  virtual HRESULT KindKeyword(LONG kind, BSTR* keyword) = 0;
  virtual HRESULT KeywordKind(BSTR keyword, LONG* kind) = 0;
  // The configuration as text: its keyword and parameters, numbers written
  // so that they read back exactly ("WITHINDAY 172 6 18.5").
  virtual HRESULT AsText(BSTR* text) = 0;
  // Detail: how many days the configuration covers (4 for the solstice
  // and equinox days, 1 within a day, the range's days, the year's days).
  virtual HRESULT QueryDayCount(LONG* days) = 0;
};
