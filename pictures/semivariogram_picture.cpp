// A semivariogram as its model curve: semivariance over distance, rising
// from the nugget to the sill at the range; the lag marked along the
// distance axis. A model whose numbers were not given is drawn in units of
// its range and sill, so that its shape still shows.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "interfaces/ka_surface_models.h"
#include "pictures/picture_makers.h"
#include "platform/creation.h"

namespace ka::pictures {

namespace {

const char* ModelName(LONG type) {
  switch (type) {
    case RasterVariogramSpherical:
      return "Spherical";
    case RasterVariogramCircular:
      return "Circular";
    case RasterVariogramExponential:
      return "Exponential";
    case RasterVariogramGaussian:
      return "Gaussian";
    case RasterVariogramLinear:
      return "Linear";
    case RasterVariogramLinearDrift:
      return "LinearDrift";
    case RasterVariogramQuadraticDrift:
      return "QuadraticDrift";
    default:
      return "None";
  }
}

// Lag marks are drawn while they stay apart.
constexpr int kMaxLagMarks = 80;
constexpr int kSamples = 241;

}  // namespace

SvgDocument DrawSemiVariogram(const PictureRequest& request) {
  auto value = QueryAs<IGPKaSemiVariogram>(request.value);
  if (!value) throw PictureError("the value is no semivariogram");
  LONG type = RasterVariogramNone;
  double lag = NAN, range = NAN, sill = NAN, nugget = NAN;
  // Asking for the type makes the value's host object when it has none yet.
  if (FAILED(value->get_VariogramType(&type)) || FAILED(value->get_Lag(&lag)) ||
      FAILED(value->get_MajorRange(&range)) || FAILED(value->get_PartialSill(&sill)) ||
      FAILED(value->get_Nugget(&nugget)))
    throw PictureError("the semivariogram cannot be read");
  if (type < RasterVariogramSpherical || type > RasterVariogramQuadraticDrift)
    throw PictureError("a semivariogram of model None has no curve to draw; name a model such as Spherical");

  // The numbers the curve is drawn with: the value's own, or a model of
  // range 1, sill 1 and no nugget when they were not given.
  const bool given = !std::isnan(range) && !std::isnan(sill) && !std::isnan(nugget);
  ComPtr<IRasterSemiVariogram> model;
  if (given) {
    value->get_HostVariogram(model.Put());
  } else {
    (void)CreateAndRun(CLSID_RasterSemiVariogram, &model);  // without one, no curve is drawn
    if (model) model->DefineVariogram(type, 1, 1, 0);
  }
  if (!model) throw PictureError("no host semivariogram to evaluate the model with");
  const double r = given ? range : 1, s = given ? sill : 1, n = given ? nugget : 0;
  if (!(r > 0) || !std::isfinite(r) || !std::isfinite(s) || !std::isfinite(n) || !std::isfinite(r * 1.5))
    throw PictureError(
        "the semivariogram cannot be drawn: its major range must be positive and its partial sill "
        "and nugget finite numbers");

  const std::string name = ModelName(type);
  SvgDocument doc(760, 500, "Semivariogram: " + name + " model");
  if (given)
    doc.Caption("nugget " + NumberLabel(n) + ", partial sill " + NumberLabel(s) + ", sill " + NumberLabel(n + s) +
                ", major range " + NumberLabel(r) +
                (std::isnan(lag) ? std::string(", lag chosen by the tool") : ", lag " + NumberLabel(lag)));
  else
    doc.Caption("range, partial sill and nugget not given: the model's shape, in units of its range and sill");
  if (type == RasterVariogramLinearDrift || type == RasterVariogramQuadraticDrift)
    doc.Caption("a drift model: its residuals follow the linear semivariogram drawn here");

  const double top = std::max({n, n + s, 0.0});
  const double bottom = std::min({n, n + s, 0.0});
  const double span = top - bottom > 0 ? top - bottom : 1;
  Axis x{given ? "distance (lag h)" : "distance / major range", 0, 1.5 * r, 7};
  Axis y{given ? "semivariance \xCE\xB3(h)" : "semivariance / sill", bottom, top + 0.15 * span, 6};
  Plot plot(doc, doc.Content(), x, y);
  plot.DrawAxes();

  // The curve starts just off zero: at zero itself the semivariance is 0,
  // and the nugget is the jump next to it.
  std::vector<Point> curve;
  curve.reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const double h = x.max * std::max(1e-6, static_cast<double>(i) / (kSamples - 1));
    double g = NAN;
    if (FAILED(model->Evaluate(h, &g))) throw PictureError("the host cannot evaluate this semivariogram model");
    curve.push_back({h, g});
  }
  plot.Curve(curve, "curve");
  // The legend first, so that the marks' labels are placed clear of it.
  plot.Legend(name + " model", "curve");
  plot.MarkX(r, "range " + NumberLabel(r));
  plot.MarkY(n + s, "sill " + NumberLabel(n + s), "mark");
  if (n != 0) plot.MarkY(n, "nugget " + NumberLabel(n), "mark2");
  plot.MarkPoint({0, 0}, "", "mark", true);
  plot.MarkPoint({0, n}, "nugget " + NumberLabel(n));
  // Lags: the distances the tool bins its pairs of points by.
  if (given && lag > 0 && std::isfinite(lag) && x.max / lag <= kMaxLagMarks)
    for (double d = lag; d <= x.max; d += lag) plot.TickX(d);
  return doc;
}

}  // namespace ka::pictures
