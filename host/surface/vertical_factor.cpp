// The host vertical factor object: how the cost of a move changes with the
// vertical relative moving angle, the slope of the move from -90 (straight
// down) to 90 degrees (straight up). Kinds, keywords, defaults and
// formulas: docs/cost_factors.md.
#include <cmath>
#include <numbers>

#include "host/host_class.h"
#include "host/surface/factor_object.h"

namespace ka::host {

namespace {

struct VerticalTraits {
  using Interface = IRasterVerticalFactor;
  static constexpr const CLSID& kClsid = CLSID_RasterVerticalFactor;
  static constexpr std::array<FactorKindInfo, 10> kKinds{{
      {u"BINARY", 3, {1, -30, 30, 0}},
      {u"LINEAR", 4, {1, -90, 90, 0.01}},
      {u"SYMMETRIC_LINEAR", 4, {1, -90, 90, 0.01}},
      {u"TABLE", 0, {0, 0, 0, 0}},
      {u"INVERSE_LINEAR", 4, {1, -45, 45, 0.01}},
      {u"SYMMETRIC_INVERSE_LINEAR", 4, {1, -45, 45, 0.01}},
      {u"COS", 3, {-90, 90, 1, 0}},
      {u"SEC", 3, {-90, 90, 1, 0}},
      {u"COS_SEC", 4, {-90, 90, 1, 1}},
      {u"SEC_COS", 4, {-90, 90, 1, 1}},
  }};

  static double Cos(double degrees) { return std::cos(degrees * std::numbers::pi / 180); }

  static double Evaluate(LONG kind, const double* p, double a) {
    // The zero-factor kinds hold the cut angles second and third, the
    // power kinds first and second; a move is possible strictly between.
    const bool zeroFirst = kind <= RasterVfSymmetricInverseLinear;
    const double low = zeroFirst ? p[1] : p[0];
    const double high = zeroFirst ? p[2] : p[1];
    if (!(a > low && a < high)) return kImpassable;
    switch (kind) {
      case RasterVfBinary:
        return p[0];
      case RasterVfLinear:
        return p[0] + p[3] * a;
      case RasterVfSymmetricLinear:
        return p[0] + p[3] * std::fabs(a);
      case RasterVfInverseLinear:
        return p[0] - p[3] * a;
      case RasterVfSymmetricInverseLinear:
        return p[0] - p[3] * std::fabs(a);
      case RasterVfCos:
        return std::pow(Cos(a), p[2]);
      case RasterVfSec:
        return std::pow(Cos(a), -p[2]);
      case RasterVfCosSec:
        return a < 0 ? std::pow(Cos(a), p[2]) : std::pow(Cos(a), -p[3]);
      case RasterVfSecCos:
        return a < 0 ? std::pow(Cos(a), -p[2]) : std::pow(Cos(a), p[3]);
      default:
        return kImpassable;
    }
  }
};

using RasterVerticalFactor = CostFactorObject<VerticalTraits>;

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_RasterVerticalFactor, ::ka::host::RasterVerticalFactor)
