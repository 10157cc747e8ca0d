// What the weighted overlay tool checks of a table before it runs, and the
// change of evaluation scale that moves every remap output to a new scale
// by its place in the old one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/host_layers.h"
#include "library/utility/keyword_lists.h"
#include "library/values/tables/evaluation_scale.h"
#include "library/values/tables/weighted_overlay_table.h"

namespace ka::values {

// Passes when a whole number of steps, at least one, leads from min exactly to max. 1 to 9 by 2
// gives k = 4 and 4 * 2 + 1 = 9; 1 to 10 by 2 also gives k = 4 but ends on 9 and fails. A
// descending scale needs a negative increment.
bool ScaleIsValid(double min, double max, LONG increment) {
  if (increment == 0) return false;
  // Held in 64 bits so that M - m cannot overflow when the ends lie far apart.
  const std::int64_t m = TruncateToLong(min), M = TruncateToLong(max);
  const std::int64_t k = (M - m) / increment;
  if (k <= 0) return false;
  return static_cast<double>(k * increment + m) == max;
}

bool ScaleIsValid(IGPEvaluationScale* scale) {
  if (!scale) return false;
  double min = 0, max = 0;
  LONG increment = 0;
  if (FAILED(scale->get_ScaleMin(&min)) || FAILED(scale->get_ScaleMax(&max)) ||
      FAILED(scale->get_ScaleIncrement(&increment)))
    return false;
  return ScaleIsValid(min, max, increment);
}

// Lists the scale's codes from min on, then the restricted value, then the NoData code one below
// it: 1 to 3 by 1 with restricted value 0 gives 1, 2, 3, 0, -1. Placement counts on the two extra
// codes being last. An empty list means the scale could not be read, has increment 0 or holds too
// many codes.
std::vector<LONG> ScaleCodeList(IGPEvaluationScale* scale) {
  std::vector<LONG> codes;
  double min = 0, max = 0, restricted = 0;
  LONG increment = 0;
  if (!scale || FAILED(scale->get_ScaleMin(&min)) || FAILED(scale->get_ScaleMax(&max)) ||
      FAILED(scale->get_ScaleIncrement(&increment)) || FAILED(scale->get_RestrictedValue(&restricted)) ||
      increment == 0)
    return codes;
  const std::int64_t m = TruncateToLong(min), M = TruncateToLong(max);
  const std::int64_t steps = (std::max(m, M) - std::min(m, M)) / std::llabs(increment) + 1;
  // The numbers may come from a hostile document.
  if (steps + 2 > GPEvaluationScale::kMaxScaleValues) return codes;
  codes.reserve(static_cast<std::size_t>(steps + 2));
  for (std::int64_t j = 0; j < steps; ++j) codes.push_back(static_cast<LONG>(m + j * increment));
  codes.push_back(TruncateToLong(restricted));
  codes.push_back(TruncateToLong(restricted - 1.0));
  return codes;
}

namespace {

// Sends the text as it stands, not as a format, so a bare percent sign or a long raster name is
// passed on unchanged. Callers return a failure to add the message.
[[nodiscard]] HRESULT Report(IGPMessages* messages, const char* text) {
  return messages->AddError(1, Bstr::FromUtf8(text).Get());
}

template <class... A>
[[nodiscard]] HRESULT ReportFormatted(IGPMessages* messages, const char* format, A... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, args...);
  return Report(messages, buf);
}

// A null field or an unreadable type counts as not text, so the order check still applies to that
// record.
bool IsTextField(IGPValue* field) {
  LONG type = -1;
  auto f = QueryAs<IGPField>(field);
  return f && SUCCEEDED(f->get_Type(&type)) && type == GPFieldTypeString;
}

}  // namespace

// Checks go from the table as a whole down to single remaps. A table-level check that fails adds
// its message and ends with S_FALSE; problems in single remaps are told through messages alone and
// leave the result S_OK.
HRESULT GPKaWeightedOverlayTable::Validate(IGPKaWeightedOverlayTable* table, IGPMessages* messages) {
  if (!messages) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    if (!table) {
      if (HRESULT added = Report(messages, "Invalid Weighted Overlay Table"); FAILED(added)) return added;
      return S_FALSE;
    }
    LONG count = 0;
    if (FAILED(table->get_RecordCount(&count)) || count == 0) {
      if (HRESULT added = Report(messages, "Weighted Overlay Table is empty or has no records"); FAILED(added))
        return added;
      return S_FALSE;
    }
    ComPtr<IGPEvaluationScale> scale;
    if (FAILED(table->get_EvaluationScale(scale.Put())) || !scale) {
      if (HRESULT added = Report(messages, "Empty evaluation scale found"); FAILED(added)) return added;
      return S_FALSE;
    }
    if (!ScaleIsValid(scale.Get())) {
      double min = 0, max = 0;
      LONG increment = 0;
      scale->get_ScaleMin(&min);
      scale->get_ScaleMax(&max);
      scale->get_ScaleIncrement(&increment);
      if (HRESULT added = ReportFormatted(messages, "Evaluation scale [%ld,%ld,%ld] is invalid",
                                          static_cast<long>(TruncateToLong(min)),
                                          static_cast<long>(TruncateToLong(max)), static_cast<long>(increment));
          FAILED(added))
        return added;
      return S_FALSE;
    }
    LONG sum = 0;
    if (FAILED(table->get_InfluenceSum(&sum)) || sum != 100) {
      if (HRESULT added = Report(messages, "The sum of % Influence Weights must equal 100."); FAILED(added))
        return added;
      return S_FALSE;
    }
    // Every record's raster must be there to be overlaid: a table read from
    // a document keeps records whose raster was not (yet) on disk.
    bool missing = false;
    // Runs through the whole table before giving up, so that one call names each absent raster.
    // Records without a raster value are passed over.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IGPValue> raster;
      if (FAILED(table->GetValue(i, GPKaWeightedOverlayRaster, raster.Put())) || !raster) continue;
      if (StateOfRaster(raster.Get()) != RasterState::Absent) continue;
      Bstr name;
      (void)raster->GetAsText(name.Out());  // best effort: the message names what it can
      const std::string text = "Raster not found in record " + std::to_string(i + 1) + ": " + name.Utf8();
      if (HRESULT added = Report(messages, text.c_str()); FAILED(added)) return added;
      missing = true;
    }
    if (missing) return S_FALSE;
    // The records of this table whose remap was replaced since it was last
    // found in order.
    for (std::size_t i = 0; i < records_.size(); ++i) {
      Record& r = records_[i];
      // The flag is cleared only once the order is confirmed, so a remap with a problem is
      // reported again on the next call.
      if (!r.remapUnchecked) continue;
      const long position = static_cast<long>(i + 1);
      if (!r.remap || !r.remap.As<IGPValue>()) {
        if (HRESULT added = ReportFormatted(messages, "Empty Remap in record %ld", position); FAILED(added))
          return added;
        continue;
      }
      // Text values have no numeric order to check.
      if (IsTextField(r.field.Get())) continue;
      LONG entries = 0;
      if (FAILED(r.remap->get_Count(&entries)) || entries <= 0) {
        if (HRESULT added = Report(messages, "Invalid weighted overlay record. Contains no remap classes.\n");
            FAILED(added))
          return added;
        continue;
      }
      // The last entry is the NODATA entry of a default remap.
      bool ordered = true;
      LONG highest = 0;
      for (LONG e = 0; e + 1 < entries && ordered; ++e) {
        Bstr from, output;
        if (FAILED(r.remap->QueryRecordText(e, from.Out(), output.Out()))) continue;
        const LONG v = utility::TextToLong(from.View());
        // Equal neighbours pass and a drop ends the loop: with from values 1, 5, 3 and NODATA, e
        // reaches 2, where 3 < 5 clears ordered.
        if (e > 0 && v < highest) ordered = false;
        highest = e == 0 ? v : std::max(highest, v);
      }
      if (!ordered) {
        if (HRESULT added = ReportFormatted(
                messages, "Invalid Remap in record %ld: field values must be in ascending sort order\n", position);
            FAILED(added))
          return added;
      } else {
        r.remapUnchecked = false;
      }
    }
    return S_OK;
  });
}

namespace {

struct ScaleTriple {
  double min = 0, max = 0;
  LONG increment = 0;
};

[[nodiscard]] HRESULT TripleOf(IGPEvaluationScale* s, ScaleTriple* t) {
  HRESULT hr = s->get_ScaleMin(&t->min);
  if (SUCCEEDED(hr)) hr = s->get_ScaleMax(&t->max);
  if (SUCCEEDED(hr)) hr = s->get_ScaleIncrement(&t->increment);
  return hr;
}

// Where each code of the old scale goes on the new one.
class Placement {
 public:
  // Without the restricted and NoData codes, a list of n entries spans n - 3 steps; q_ is new
  // steps over old. Going from 1 to 9 by 1 (11 entries, 8 steps) to 1 to 5 by 1 (7 entries, 4
  // steps) makes q_ 0.5. An old scale of one code has no steps, so q_ becomes 0 instead of a
  // division by zero.
  Placement(std::vector<LONG> a, std::vector<LONG> b) : a_(std::move(a)), b_(std::move(b)) {
    const double stepsA = static_cast<double>(a_.size()) - 3.0, stepsB = static_cast<double>(b_.size()) - 3.0;
    q_ = stepsA == 0 ? 0.0 : stepsB / stepsA;
  }
  // E_FAIL for a code that is not on the old scale.
  [[nodiscard]] HRESULT Place(LONG code, LONG* placed) const {
    auto it = std::find(a_.begin(), a_.end(), code);
    if (it == a_.end() || b_.empty()) return E_FAIL;
    const double p = static_cast<double>(it - a_.begin());
    // Adding 0.5 before truncating rounds to the nearest position. With q_ = 0.5, old code 4 at
    // position 3 gives 2, which is new code 3; old code 9 at position 8 gives 4.5, cut to 4, which
    // is code 5.
    const LONG at = TruncateToLong(p * q_ + 0.5);
    // Past the end only the old NoData code can land; it stays the last
    // code of the new scale, its NoData code.
    const std::size_t index = at < 0 ? 0 : std::min(static_cast<std::size_t>(at), b_.size() - 1);
    *placed = b_[index];
    return S_OK;
  }

 private:
  std::vector<LONG> a_, b_;
  double q_ = 0;
};

struct Entry {
  Bstr from;
  LONG output = 0;
  VARIANT_BOOL toNoData = VARIANT_FALSE;
};

// Without the string interface the output arrives as text: NODATA in any letter case sets the flag
// and output 0, other text is parsed as a number. That 0 can equal a real code, so toNoData has to
// be tested before output.
[[nodiscard]] HRESULT ReadEntry(IGPKaRemap* remap, IGPKaStringRemap* strings, LONG i, Entry* e) {
  if (strings) return strings->QueryRecord(i, e->from.Out(), &e->output, &e->toNoData);
  Bstr output;
  HRESULT hr = remap->QueryRecordText(i, e->from.Out(), output.Out());
  if (FAILED(hr)) return hr;
  e->toNoData = EqualsNoCase(output.View(), u"NODATA") ? VARIANT_TRUE : VARIANT_FALSE;
  e->output = e->toNoData ? 0 : utility::TextToLong(output.View());
  return S_OK;
}

}  // namespace

// Rebuilds each remap as a new string remap whose outputs lie on newScale; the from values stay as
// they are. The restricted value is carried over directly, not by position. In the normal path
// scale_ changes last, after the records are converted.
HRESULT GPKaWeightedOverlayTable::ChangeEvaluationScale(IGPEvaluationScale* oldScale, IGPEvaluationScale* newScale) {
  if (!oldScale || !newScale) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    std::vector<LONG> a = ScaleCodeList(oldScale);
    double rO = 0;
    HRESULT hr = oldScale->get_RestrictedValue(&rO);
    if (FAILED(hr)) return hr;
    const double dO = rO - 1.0;
    if (!ScaleIsValid(newScale)) {
      // The new scale object takes the old numbers and is adopted anyway.
      ScaleTriple old;
      hr = TripleOf(oldScale, &old);
      if (FAILED(hr)) return hr;
      // The increment first, so that the restricted value is the old one's
      // step below the minimum and the restricted outputs keep their name.
      newScale->put_ScaleIncrement(old.increment);
      newScale->put_ScaleMin(old.min);
      newScale->put_ScaleMax(old.max);
      // The numbers are the old ones, so the remaps can stay untouched; S_FALSE sets this apart
      // from a real change of scale.
      scale_ = newScale;
      return S_FALSE;
    }
    // An old scale without a code list (increment 0) places nothing.
    if (a.empty()) return E_FAIL;
    std::vector<LONG> b = ScaleCodeList(newScale);
    double rN = 0;
    hr = newScale->get_RestrictedValue(&rN);
    if (FAILED(hr)) return hr;
    const double dN = rN - 1.0;
    const Placement placement(std::move(a), std::move(b));

    for (std::size_t i = 0; i < records_.size(); ++i) {
      // A borrowed pointer: SetValue below replaces the record's remap, so whatever is needed from
      // the old one must be read before that call.
      IGPKaRemap* old = records_[i].remap.Get();
      if (!old) continue;
      auto oldStrings = QueryAs<IGPKaStringRemap>(old);
      ComPtr<IGPKaStringRemap> strings;
      hr = CreateAndRun(CLSID_GPKaStringRemap, &strings);
      if (FAILED(hr)) return hr;
      auto common = strings.As<IGPKaRemap>();
      if (!strings || !common) return E_FAIL;
      LONG count = 0;
      hr = old->get_Count(&count);
      if (FAILED(hr)) return hr;
      for (LONG e = 0; e < count; ++e) {
        Entry entry;
        hr = ReadEntry(old, oldStrings.Get(), e, &entry);
        if (FAILED(hr)) return hr;
        const double o = entry.output;
        const bool fromNoData = EqualsNoCase(entry.from.View(), u"NODATA");
        // The order of these cases matters. An entry flagged toNoData can carry output 0, and on a
        // scale 1 to 9 by 1 with restricted value 0 that equals rO, so NoData is tested before
        // restricted. Place comes last, since it would scale the restricted value by its position.
        if (fromNoData && (o == dO || entry.toNoData)) {
          hr = common->MapNoData(TruncateToLong(dN));
        } else if (fromNoData && o == rO) {
          hr = common->MapNoData(TruncateToLong(rN));
        } else if (entry.toNoData) {
          hr = strings->MapTextToNoData(entry.from.Get());
        } else if (o == rO) {
          hr = strings->MapText(entry.from.Get(), TruncateToLong(rN));
        } else {
          LONG placed = 0;
          hr = placement.Place(entry.output, &placed);
          if (SUCCEEDED(hr)) hr = strings->MapText(entry.from.Get(), placed);
        }
        if (FAILED(hr)) return hr;
      }
      VARIANT_BOOL mapped = VARIANT_FALSE;
      LONG noDataValue = 0;
      // Done after the loop so that the old remap's own NoData setting has the last word over what
      // its entries set.
      hr = old->QueryNoData(&mapped, &noDataValue);
      if (FAILED(hr)) return hr;
      if (mapped) {
        LONG placed = TruncateToLong(rN);
        // A NoData value that is not on the old scale fails the whole change.
        if (noDataValue != rO) hr = placement.Place(noDataValue, &placed);
        if (SUCCEEDED(hr)) hr = common->MapNoData(placed);
      } else {
        ComPtr<IRemap> host;
        hr = common->get_Remap(host.Put());
        if (SUCCEEDED(hr) && host) hr = host->UnmapNoData();
      }
      if (FAILED(hr)) return hr;
      auto value = strings.As<IGPValue>();
      hr = SetValue(static_cast<LONG>(i), GPKaWeightedOverlayRemap, value.Get());
      if (FAILED(hr)) return hr;
    }
    scale_ = newScale;
    return S_OK;
  });
}

}  // namespace ka::values
