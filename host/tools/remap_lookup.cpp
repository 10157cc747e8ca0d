/*
 * Turns a host remap's records into a structure that tells which record decides for a cell value
 * or a text. ReadRemap reads the records in order and hands number ranges to NumberLookup, whose
 * constructor settles overlaps in advance, so that Find needs one binary search. A text remap
 * fills the text map and also gives single-value ranges for texts that parse as numbers. A value
 * no record holds yields a Mapping with found false, which the caller must handle.
 */
#include "host/tools/remap_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "host/tools/tool_base.h"
#include "platform/bstr.h"

namespace ka::host::tools {

NumberLookup::NumberLookup(std::vector<Range> ranges) {
  // Sweep over the bounds: a range is active from its lower bound to its
  // upper bound, both held; the active range of lowest position decides.
  struct Event {
    double at;
    int kind;  // 0 opens, 1 closes
    std::size_t index;
  };
  std::vector<Event> events;
  events.reserve(ranges.size() * 2);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // Bounds may come reversed: a record from 10 to 5 holds 5 to 10.
    double lo = std::min(ranges[i].from, ranges[i].to), hi = std::max(ranges[i].from, ranges[i].to);
    if (std::isnan(lo) || std::isnan(hi)) continue;
    events.push_back({lo, 0, i});
    events.push_back({hi, 1, i});
  }
  // The order among equal bounds does not matter, because the loop below takes all events of one
  // point together.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  std::set<std::size_t> active;
  auto decide = [&]() {
    if (active.empty()) return Mapping{};
    return ranges[*active.begin()].mapping;
  };
  std::size_t e = 0;
  while (e < events.size()) {
    const double p = events[e].at;
    std::size_t end = e;
    while (end < events.size() && events[end].at == p) ++end;
    // Opening before at_ is recorded and closing after it makes both bounds inclusive. Ranges 0-10
    // (value 1) and 10-20 (value 2) give points 0, 10, 20 with at_ 1, 1, 2 and after_ 1, 2, none:
    // 10 finds 1, 10.5 finds 2.
    for (std::size_t k = e; k < end; ++k)
      if (events[k].kind == 0) active.insert(events[k].index);
    points_.push_back(p);
    at_.push_back(decide());
    for (std::size_t k = e; k < end; ++k)
      if (events[k].kind == 1) active.erase(events[k].index);
    after_.push_back(decide());
    e = end;
  }
}

Mapping NumberLookup::Find(double value) const {
  if (points_.empty() || std::isnan(value)) return {};
  auto it = std::lower_bound(points_.begin(), points_.end(), value);
  const std::size_t i = static_cast<std::size_t>(it - points_.begin());
  if (it != points_.end() && *it == value) return at_[i];
  if (i == 0) return {};
  // The value lies past point i - 1 and before point i, if there is one. Beyond the last point
  // every range has closed, so this entry is an unfound Mapping.
  return after_[i - 1];
}

Mapping RemapRecords::FindNumber(double value) const { return numbers.Find(value); }

Mapping RemapRecords::FindText(const std::string& text) const {
  auto it = texts.find(text);
  return it == texts.end() ? Mapping{} : it->second;
}

namespace {

// A text that is a whole number written plainly ("12", "-3", " 7 ").
bool ReadsAsNumber(const std::string& text, double* value) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  // Without this test an empty or blank text would pass as 0, since strtod stops at once on the
  // terminator.
  if (!*s) return false;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  while (end && *end == ' ') ++end;
  if (!end || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

RemapRecords ReadRemap(IRemap* remap, const char* name) {
  if (!remap) Refuse(std::string("the ") + name + " holds no remap");
  RemapRecords out;
  LONG count = 0;
  if (FAILED(remap->get_Count(&count)) || count < 0) Fail(std::string("cannot read the ") + name);
  VARIANT_BOOL mapped = VARIANT_FALSE;
  LONG noData = 0;
  // A failed query counts as no NoData mapping and does not stop the read.
  if (SUCCEEDED(remap->QueryNoData(&mapped, &noData)) && mapped) out.noData = noData;
  if (auto numbers = QueryAs<INumberRemap>(remap)) {
    std::vector<NumberLookup::Range> ranges;
    ranges.reserve(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i) {
      double from = 0, to = 0;
      LONG value = 0;
      VARIANT_BOOL toNoData = VARIANT_FALSE;
      if (FAILED(numbers->QueryRecord(i, &from, &to, &value, &toNoData)))
        Fail(std::string("cannot read record ") + std::to_string(i + 1) + " of the " + name);
      ranges.push_back({from, to, Mapping{true, toNoData != VARIANT_FALSE, value}});
    }
    out.numbers = NumberLookup(std::move(ranges));
    return out;
  }
  if (auto texts = QueryAs<IStringRemap>(remap)) {
    out.isText = true;
    std::vector<NumberLookup::Range> ranges;
    for (LONG i = 0; i < count; ++i) {
      Bstr text;
      LONG value = 0;
      VARIANT_BOOL toNoData = VARIANT_FALSE;
      if (FAILED(texts->QueryRecord(i, text.Out(), &value, &toNoData)))
        Fail(std::string("cannot read record ") + std::to_string(i + 1) + " of the " + name);
      const Mapping m{true, toNoData != VARIANT_FALSE, value};
      const std::string t = text.Utf8();
      // A text record "NODATA" stands for input NoData (weighted overlay
      // remaps carry one); the remap's own mapping goes first.
      if (EqualsNoCaseAscii(t, "NODATA")) {
        // The first such record with a value wins; one that maps to NoData leaves noData unset.
        if (!out.noData && !m.toNoData) out.noData = m.value;
        continue;
      }
      // emplace keeps the first record of a repeated text, matching the priority order of the
      // ranges.
      out.texts.emplace(t, m);
      double v = 0;
      if (ReadsAsNumber(t, &v)) ranges.push_back({v, v, m});
    }
    out.numbers = NumberLookup(std::move(ranges));
    return out;
  }
  Refuse(std::string("the ") + name + " is neither a number remap nor a text remap");
}

}  // namespace ka::host::tools
