// The host semivariogram object: a model type, a lag size and the major
// range, partial sill and nugget of the kriging tools. Parameters never
// given read as NaN. It also evaluates the model, which is what a kriging
// tool (and the value's picture) makes of the numbers.
#include <cmath>
#include <limits>

#include "framework/search_services.h"
#include "host/host_class.h"
#include "host/surface/surface_object.h"

namespace ka::host {

namespace {

struct IRasterSemiVariogramSelf : IUnknown {
  KA_IID("0D4B7A52-5C9E-4B8B-9F1F-3A1C2E6D7B90");
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal, or both NaN (a parameter not given on either side).
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The model's shape at h = distance / range, from 0 at h = 0 to 1 at the
// range and beyond (the exponential and Gaussian models reach 95% of the
// sill at their practical range).
double Shape(LONG model, double h) {
  switch (model) {
    case RasterVariogramSpherical:
      return h >= 1 ? 1 : 1.5 * h - 0.5 * h * h * h;
    case RasterVariogramCircular:
      return h >= 1 ? 1 : 1 - (2 / M_PI) * std::acos(h) + (2 / M_PI) * h * std::sqrt(1 - h * h);
    case RasterVariogramExponential:
      return 1 - std::exp(-3 * h);
    case RasterVariogramGaussian:
      return 1 - std::exp(-3 * h * h);
    case RasterVariogramLinear:
    case RasterVariogramLinearDrift:
    case RasterVariogramQuadraticDrift:
      return h >= 1 ? 1 : h;
    default:
      return kNaN;
  }
}

struct VariogramState {
  static constexpr std::uint16_t kVersion = 1;
  static constexpr std::uint64_t kRecordSize = 2 + 4 + 4 * 8;

  LONG type = RasterVariogramNone;
  double lag = kNaN;
  double majorRange = kNaN;
  double partialSill = kNaN;
  double nugget = kNaN;

  bool operator==(const VariogramState& o) const {
    return type == o.type && Same(lag, o.lag) && Same(majorRange, o.majorRange) && Same(partialSill, o.partialSill) &&
           Same(nugget, o.nugget);
  }

  [[nodiscard]] HRESULT Save(IStream* s) const {
    HRESULT hr = gp::WriteU16(s, kVersion);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(s, type);
    for (double v : {lag, majorRange, partialSill, nugget})
      if (SUCCEEDED(hr)) hr = gp::WriteDouble(s, v);
    return hr;
  }

  [[nodiscard]] HRESULT Load(IStream* s) {
    std::uint16_t version = 0;
    std::int32_t t = 0;
    double v[4] = {0, 0, 0, 0};
    if (FAILED(gp::ReadU16(s, &version)) || version != kVersion || FAILED(gp::ReadI32(s, &t))) return E_FAIL;
    for (double& d : v)
      if (FAILED(gp::ReadDouble(s, &d))) return E_FAIL;
    type = t;
    lag = v[0];
    majorRange = v[1];
    partialSill = v[2];
    nugget = v[3];
    return S_OK;
  }
};

class RasterSemiVariogram : public SurfaceObject<RasterSemiVariogram, VariogramState, IRasterSemiVariogramSelf>,
                            public IRasterSemiVariogram {
 public:
  static constexpr const CLSID& kClsid = CLSID_RasterSemiVariogram;
  using Interfaces = InterfaceList<IRasterSemiVariogram, IClone, IPersistStream, Alias<IPersist, IPersistStream>,
                                   IRasterSemiVariogramSelf>;

  HRESULT DefineVariogram(LONG type, double majorRange, double partialSill, double nugget) override {
    state_.type = type;
    state_.majorRange = majorRange;
    state_.partialSill = partialSill;
    state_.nugget = nugget;
    return Changed();
  }
  HRESULT put_VariogramType(LONG type) override {
    state_.type = type;
    return Changed();
  }
  HRESULT get_VariogramType(LONG* type) override { return Answer(type, state_.type); }
  HRESULT get_MajorRange(double* range) override { return Answer(range, state_.majorRange); }
  HRESULT get_PartialSill(double* sill) override { return Answer(sill, state_.partialSill); }
  HRESULT get_Nugget(double* nugget) override { return Answer(nugget, state_.nugget); }
  HRESULT put_Lag(double lag) override {
    state_.lag = lag;
    return Changed();
  }
  HRESULT get_Lag(double* lag) override { return Answer(lag, state_.lag); }

  HRESULT Evaluate(double distance, double* semivariance) override {
    if (!semivariance) return E_POINTER;
    *semivariance = kNaN;
    if (!(distance >= 0)) return E_INVALIDARG;
    const double shape0 = Shape(state_.type, 0);
    if (std::isnan(shape0) || !(state_.majorRange > 0) || !std::isfinite(state_.majorRange) ||
        !std::isfinite(state_.partialSill) || !std::isfinite(state_.nugget))
      return E_FAIL;
    if (distance == 0) {
      *semivariance = 0;
      return S_OK;
    }
    // An infinite distance is beyond every range.
    const double h = std::isinf(distance) ? std::numeric_limits<double>::infinity() : distance / state_.majorRange;
    *semivariance = state_.nugget + state_.partialSill * Shape(state_.type, h);
    return S_OK;
  }
};

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_RasterSemiVariogram, ::ka::host::RasterSemiVariogram)
