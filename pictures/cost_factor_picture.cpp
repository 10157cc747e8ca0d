// A horizontal or vertical factor as its curve over the moving angle: what
// a cost tool multiplies a move's cost by, with gaps where a move is
// impossible and the cut angles marked.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "interfaces/ka_fuzzy_cost.h"
#include "pictures/picture_makers.h"
#include "platform/errorinfo.h"

namespace ka::pictures {

namespace {

constexpr int kSamples = 361;

std::string ThreadReason() {
  ComPtr<IErrorInfo> info;
  Bstr text;
  if (GetErrorInfo(0, info.Put()) == S_OK && info) info->GetDescription(text.Out());
  return text.Empty() ? std::string() : ": " + text.Utf8();
}

SvgDocument DrawFactor(const PictureRequest& request, IRasterCostFactor* factor, bool vertical) {
  const double from = vertical ? -90 : 0, to = vertical ? 90 : 180;
  std::vector<Point> points;
  points.reserve(kSamples);
  double highest = 0;
  bool anyPossible = false;
  for (int i = 0; i < kSamples; ++i) {
    const double angle = from + (to - from) * i / (kSamples - 1);
    double f = 0;
    if (FAILED(factor->Evaluate(angle, &f))) throw PictureError("the factor cannot be evaluated" + ThreadReason());
    if (std::isfinite(f)) {
      anyPossible = true;
      highest = std::max(highest, f);
    }
    points.push_back({angle, f});
  }
  // Very steep factors (a secant near 90 degrees) would flatten the rest:
  // the axis stops at a hundred, and the curve is clamped to it.
  const double top = std::min(100.0, highest > 0 ? highest * 1.1 : 1.0);

  LONG kind = 0;
  factor->get_FactorKind(&kind);
  LONG count = 0;
  double numbers[kMaxCostFactorParameters] = {0, 0, 0, 0};
  if (SUCCEEDED(factor->get_ParameterCount(kind, &count)) && count > 0) factor->QueryKind(kind, count, numbers);

  SvgDocument doc(760, 520, std::string(vertical ? "Vertical" : "Horizontal") + " factor " + request.text);
  doc.Caption(anyPossible ? "the factor a move's cost is multiplied by; shaded: angles at which no move is possible"
                          : "no move is possible at any angle");
  if (highest > 100) doc.Caption("factors above 100 are drawn at the top");
  Plot plot(
      doc, doc.Content(),
      {vertical ? "vertical relative moving angle (degrees)" : "horizontal relative moving angle (degrees)", from, to},
      {"factor", 0, top});
  plot.DrawAxes();
  // Angles at which no move is possible, shaded across the frame: inside
  // the plot's group, over its axes and under its marks and curve.
  const Box& frame = plot.Frame();
  pugi::xml_node plotGroup = doc.Root().find_child_by_attribute("g", "class", "plot");
  for (std::size_t i = 0; i < points.size();) {
    if (std::isfinite(points[i].y)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < points.size() && !std::isfinite(points[j + 1].y)) ++j;
    const double x0 = plot.ToSvg({points[i].x, 0}).x, x1 = plot.ToSvg({points[j].x, 0}).x;
    pugi::xml_node band = doc.Rect({x0, frame.y, std::max(1.0, x1 - x0), frame.height}, "impossible", plotGroup);
    band.append_attribute("fill").set_value("#f5d5d0");
    band.append_attribute("fill-opacity").set_value("0.6");
    band.append_attribute("data-from").set_value(NumberLabel(points[i].x).c_str());
    band.append_attribute("data-to").set_value(NumberLabel(points[j].x).c_str());
    i = j + 1;
  }
  if (vertical) {
    if (count > 0) {
      // Kinds 1 to 6 hold the cut angles after the zero factor.
      const int low = kind <= RasterVfSymmetricInverseLinear ? 1 : 0;
      plot.MarkX(numbers[low], "low cut angle " + NumberLabel(numbers[low]));
      plot.MarkX(numbers[low + 1], "high cut angle " + NumberLabel(numbers[low + 1]));
    }
  } else if (kind == RasterHfForward) {
    plot.MarkX(45, "side value from 45");
    plot.MarkX(135, "impossible from 135");
  } else if (count > 0) {
    plot.MarkX(numbers[1], "cut angle " + NumberLabel(numbers[1]));
  }
  plot.Curve(points, "curve");
  return doc;
}

}  // namespace

SvgDocument DrawHorizontalFactor(const PictureRequest& request) {
  auto ps = QueryAs<IGPKaHorizontalFactorPS>(request.value);
  ComPtr<IRasterHorizontalFactor> factor;
  if (!ps || FAILED(ps->get_HostFactor(factor.Put())) || !factor)
    throw PictureError("the value is no horizontal factor");
  return DrawFactor(request, factor.Get(), false);
}

SvgDocument DrawVerticalFactor(const PictureRequest& request) {
  auto ps = QueryAs<IGPKaVerticalFactorPS>(request.value);
  ComPtr<IRasterVerticalFactor> factor;
  if (!ps || FAILED(ps->get_HostFactor(factor.Put())) || !factor) throw PictureError("the value is no vertical factor");
  return DrawFactor(request, factor.Get(), true);
}

}  // namespace ka::pictures
