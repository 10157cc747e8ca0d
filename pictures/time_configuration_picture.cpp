// A time configuration as its period on a calendar strip: the days it
// covers shaded on the twelve months of the year, and for a span within
// one day its hours on a strip of the day.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "interfaces/ka_surface_models.h"
#include "pictures/picture_makers.h"

namespace ka::pictures {

namespace {

// Solstices and equinoxes of a common year.
constexpr struct {
  int day;
  const char* name;
} kSolsticeDays[] = {{79, "equinox"}, {172, "solstice"}, {265, "equinox"}, {355, "solstice"}};

std::string Clock(double hours) {
  // Hours are 0 to 24 in a configuration the host accepted.
  const int minutes = static_cast<int>(std::lround(std::clamp(hours, 0.0, 24.0) * 60));
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
  return text;
}

// A year for the strip of a configuration that names none: a common year.
constexpr int kCommonYear = 2001;

}  // namespace

SvgDocument DrawTimeConfiguration(const PictureRequest& request) {
  auto value = QueryAs<IGPKaTimeConfiguration>(request.value);
  auto ps = QueryAs<IGPKaTimeConfigurationPS>(request.value);
  if (!value || !ps) throw PictureError("the value is no time configuration");
  LONG kind = 0;
  if (FAILED(value->get_ConfigurationKind(&kind))) throw PictureError("the time configuration cannot be read");

  // A span within a day adds a strip of its hours under the year's.
  const bool withinDay = kind == TimeConfigurationWithinDay;
  SvgDocument doc(900, withinDay ? 330 : 230, "Time configuration " + request.text);
  std::vector<CalendarSpan> spans;
  int year = kCommonYear;
  std::string heading;
  bool hours = false;
  LONG day = 0;
  double from = 0, to = 0;
  switch (kind) {
    case TimeConfigurationSolsticeDays:
      doc.Caption("the solstice and equinox days of the year");
      for (const auto& d : kSolsticeDays)
        spans.push_back({double(d.day), double(d.day), DayOfYearLabel(year, d.day) + " " + d.name});
      heading = "A year";
      break;
    case TimeConfigurationWithinDay: {
      if (FAILED(ps->QueryWithinDay(&day, &from, &to))) throw PictureError("the time configuration cannot be read");
      doc.Caption("day " + std::to_string(day) + " (" + DayOfYearLabel(year, day) + " in a common year), from " +
                  Clock(from) + " to " + Clock(to) + " (" + NumberLabel(to - from) + " hours)");
      spans.push_back({double(day), double(day), "day " + std::to_string(day)});
      heading = "A year";
      hours = true;
      break;
    }
    case TimeConfigurationMultiDay: {
      LONG y = 0, first = 0, last = 0;
      if (FAILED(ps->QueryMultiDay(&y, &first, &last))) throw PictureError("the time configuration cannot be read");
      year = static_cast<int>(y);
      doc.Caption("days " + std::to_string(first) + " to " + std::to_string(last) + " of " + std::to_string(y) + ": " +
                  DayOfYearLabel(year, first) + " to " + DayOfYearLabel(year, last) + " (" +
                  std::to_string(last - first + 1) + " days)");
      spans.push_back({double(first), double(last), DayOfYearLabel(year, first) + " to " + DayOfYearLabel(year, last)});
      break;
    }
    case TimeConfigurationWholeYear: {
      LONG y = 0;
      if (FAILED(ps->QueryWholeYear(&y))) throw PictureError("the time configuration cannot be read");
      year = static_cast<int>(y);
      doc.Caption("the whole year " + std::to_string(y) + " (" + std::to_string(DaysInYear(year)) + " days)");
      spans.push_back({1, double(DaysInYear(year)), "the whole year"});
      break;
    }
    default:
      throw PictureError("a time configuration of kind " + std::to_string(kind) + " cannot be drawn");
  }
  Box area = doc.Content();
  Box calendar{area.x, area.y, area.width, hours ? 130 : area.height};
  DrawCalendarStrip(doc, calendar, year, spans, heading);
  if (hours)
    DrawHourStrip(doc, {area.x, area.y + 150, area.width, area.height - 150}, from, to,
                  Clock(from) + " to " + Clock(to));
  return doc;
}

}  // namespace ka::pictures
