// The host horizontal factor object: how the cost of a move changes with
// the horizontal relative moving angle, 0 (with the surface's direction)
// to 180 degrees (against it). Kinds, keywords, defaults and formulas:
// docs/cost_factors.md.
#include <cmath>

#include "host/host_class.h"
#include "host/surface/factor_object.h"

namespace ka::host {

namespace {

struct HorizontalTraits {
  using Interface = IRasterHorizontalFactor;
  static constexpr const CLSID& kClsid = CLSID_RasterHorizontalFactor;
  static constexpr std::array<FactorKindInfo, 5> kKinds{{
      {u"BINARY", 2, {1, 45, 0, 0}},
      {u"FORWARD", 2, {0.5, 1, 0, 0}},
      {u"LINEAR", 3, {0.5, 181, 0.01, 0}},
      {u"INVERSE_LINEAR", 3, {2, 180, 0.01, 0}},
      {u"TABLE", 0, {0, 0, 0, 0}},
  }};

  // Angles beyond 0 to 180 are folded back into it: the relative angle
  // between two directions is at most half a turn.
  static double Fold(double angle) {
    double a = std::fmod(std::fabs(angle), 360.0);
    return a > 180 ? 360 - a : a;
  }

  static double Evaluate(LONG kind, const double* p, double angle) {
    const double a = Fold(angle);
    switch (kind) {
      case RasterHfBinary:
        return a < p[1] ? p[0] : kImpassable;
      case RasterHfForward:
        return a < 45 ? p[0] : a < 135 ? p[1] : kImpassable;
      case RasterHfLinear:
        return a < p[1] ? p[0] + p[2] * a : kImpassable;
      case RasterHfInverseLinear:
        return a < p[1] ? p[0] - p[2] * a : kImpassable;
      default:
        return kImpassable;
    }
  }
};

using RasterHorizontalFactor = CostFactorObject<HorizontalTraits>;

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_RasterHorizontalFactor, ::ka::host::RasterHorizontalFactor)
