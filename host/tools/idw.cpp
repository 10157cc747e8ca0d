// IDW_ka: each cell the inverse distance weighted mean of the points its
// search finds (the search radius value's host radius object: a fixed
// distance with a minimum count, or a count of nearest points within an
// optional distance); points a barrier line stands between do not count.
// The cells come from the IDW kernel (host/toolkernels/inverse_distance.h).
// docs/tools.md and docs/tools_interpolation.md.
#include <cmath>

#include "framework/search_services.h"
#include "host/toolkernels/inverse_distance.h"
#include "host/tools/feature_input.h"
#include "host/tools/tool_classes.h"
#include "interfaces/ka_surface_models.h"
#include "platform/variant.h"

namespace ka::host::tools {

namespace {

enum Param : LONG { kPower = 4, kRadius = 5, kBarrier = 6 };

double VariantNumber(const VARIANT& v, double fallback) {
  switch (v.vt) {
    case VT_I4:
      return v.lVal;
    case VT_R8:
      return v.dblVal;
    default:
      return fallback;
  }
}

// The search the radius value describes, read from the host radius object
// it hands its tool; VARIABLE 12 when the parameter holds none.
toolkernels::SearchRadius SearchOf(const ToolRun& run) {
  if (run.IsEmpty(kRadius)) return toolkernels::SearchRadius::Variable(12);
  auto ps = run.Unwrapped(kRadius).As<IGPKaRadiusPS>();
  if (!ps) Refuse("search_radius does not hold a search radius");
  ComPtr<IRasterRadius> radius;
  if (FAILED(ps->get_HostRadius(radius.Put())) || !radius) Refuse("search_radius holds no search");
  LONG kind = RasterRadiusNone;
  radius->get_Kind(&kind);
  Variant extra;
  if (kind == RasterRadiusFixed) {
    double distance = 0;
    if (FAILED(radius->QueryFixed(&distance, &extra))) Refuse("search_radius holds no search");
    const double minimum = VariantNumber(extra, 0);
    if (!(distance > 0) || !std::isfinite(distance)) Refuse("a fixed search radius must be above 0");
    if (!(minimum >= 0 && minimum <= 1e9)) Refuse("the minimum number of points of a fixed search must be 0 or more");
    return toolkernels::SearchRadius::Fixed(distance, static_cast<int>(minimum));
  }
  if (kind == RasterRadiusVariable) {
    LONG count = 0;
    if (FAILED(radius->QueryVariable(&count, &extra))) Refuse("search_radius holds no search");
    const double distance = VariantNumber(extra, 0);
    if (count < 1) Refuse("a variable search needs at least one point");
    if (!(distance >= 0) || !std::isfinite(distance))
      Refuse("the maximum distance of a variable search must be 0 (none) or more");
    return toolkernels::SearchRadius::Variable(count, distance);
  }
  Refuse("search_radius holds no search");
}

class Idw : public ToolBase {
 public:
  Idw() : ToolBase("IDW_ka") {}

  void Run(ToolRun& run) override {
    toolkernels::IdwOptions options;
    options.power = run.Double(kPower, "power", 2.0);
    if (!(options.power > 0)) Refuse("power must be above 0");
    options.radius = SearchOf(run);
    options.threads = static_cast<unsigned>(std::max(1, run.Threads()));
    const PointSurface s = ReadPointSurface(run);
    if (!run.IsEmpty(kBarrier))
      options.barriers = ReadPolylines(
          OpenFeatures(run.Path(kBarrier, "in_barrier_polyline_features"), "in_barrier_polyline_features"));
    WritePointSurface(run, s, [&](const toolkernels::GridGeometry& grid, const auto& scattered) {
      return toolkernels::InverseDistanceWeighting(grid, scattered, options);
    });
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeIdw() { return MakeTool<Idw>(); }

}  // namespace ka::host::tools
