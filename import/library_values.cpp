/*
 * Builds radius values by joining a keyword and two numbers into text, which a newly made host
 * value then parses.
 */
#include "import/library_values.h"

#include "framework/kalmeno_ids.h"
#include "framework/value_skeleton.h"
#include "import/host_objects.h"

namespace ka::import {

namespace {

// Through the value's text form, which sets the same fields as its set
// operations.
ComPtr<IGPValue> RadiusFromText(const std::u16string& text) {
  auto value = MakeHost<IGPValue>(CLSID_GPKaRadius);
  // Covers a failed creation, run or interface query alike; both builders pass the null on.
  if (!value) return {};
  ComPtr<IGPMessage> message;
  value->SetAsText(Bstr(text).Get(), message.Put());
  return value;
}

}  // namespace

ComPtr<IGPValue> FixedRadius(double distance, LONG minimumPoints) {
  // Position gives the numbers their meaning: distance, then point count.
  return RadiusFromText(u"FIXED " + skel::NumberToText(distance) + u" " + skel::NumberToText(minimumPoints));
}

ComPtr<IGPValue> VariableRadius(LONG points, double maximumDistance) {
  // The reverse order of the fixed form: point count, then distance.
  return RadiusFromText(u"VARIABLE " + skel::NumberToText(points) + u" " + skel::NumberToText(maximumDistance));
}

ComPtr<IUnknown> EvaluationScaleOf(IUnknown* table) {
  (void)table;
  return {};
}

}  // namespace ka::import
