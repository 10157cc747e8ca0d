/*
 * Builds search radius values and reaches a weighted overlay table's evaluation scale through
 * class identifiers and interfaces alone, without touching the classes that implement them.
 */
#include "library/import/library_values.h"

#include "interfaces/ka_surface_models.h"
#include "interfaces/ka_weighted_overlay.h"
#include "interfaces/kalmeno_ids.h"
#include "library/import/host_objects.h"
#include "platform/variant.h"

namespace ka::import {

ComPtr<IGPValue> FixedRadius(double distance, LONG minimumPoints) {
  auto radius = MakeHost<IGPKaRadius>(CLSID_GPKaRadius);
  if (!radius) return {};
  Variant count = Variant::Long(minimumPoints);
  // The count is passed by address as a VARIANT, so the local has to outlive the call.
  radius->SetFixed(distance, &count);
  return radius.As<IGPValue>();
}

ComPtr<IGPValue> VariableRadius(LONG points, double maximumDistance) {
  auto radius = MakeHost<IGPKaRadius>(CLSID_GPKaRadius);
  if (!radius) return {};
  Variant distance = Variant::Double(maximumDistance);
  radius->SetVariable(points, &distance);
  return radius.As<IGPValue>();
}

ComPtr<IUnknown> EvaluationScaleOf(IUnknown* table) {
  auto own = QueryAs<IGPKaWeightedOverlayTable>(table);
  ComPtr<IGPEvaluationScale> scale;
  // An object without the overlay table interface is skipped and scale stays empty.
  if (own) own->get_EvaluationScale(scale.Put());
  return scale.As<IUnknown>();
}

}  // namespace ka::import
