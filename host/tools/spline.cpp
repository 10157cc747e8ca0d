// Spline_ka: each cell the value of the regularized or tension spline
// through its nearest points (host/toolkernels/local_spline.h, solved with
// Eigen). docs/tools.md and docs/tools_interpolation.md.
#include <cmath>
#include <string>

#include "host/toolkernels/local_spline.h"
#include "host/tools/feature_input.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

enum Param : LONG { kType = 4, kWeight = 5, kPoints = 6 };

class Spline : public ToolBase {
 public:
  Spline() : ToolBase("Spline_ka") {}

  // The settings are checked before the points are read, so a bad one is refused without that
  // work.
  void Run(ToolRun& run) override {
    toolkernels::SplineOptions options;
    const std::string type = run.Text(kType, "spline_type", "REGULARIZED");
    if (EqualsNoCaseAscii(type, "REGULARIZED")) {
      options.type = toolkernels::SplineType::kRegularized;
    } else if (EqualsNoCaseAscii(type, "TENSION")) {
      options.type = toolkernels::SplineType::kTension;
    } else {
      Refuse("spline_type must be REGULARIZED or TENSION, not " + type);
    }
    options.weight = run.Double(kWeight, "weight", 0.1);
    // Written as a negation so that NaN is refused too.
    if (!(options.weight >= 0.0)) Refuse("weight must be 0 or more");
    const double points = run.Double(kPoints, "number_points", 12);
    // The range test also rejects NaN and keeps the cast to int below in range; 12.5 fails the
    // floor test.
    if (!(points >= 3 && points <= toolkernels::kMaxSplinePoints) || points != std::floor(points))
      Refuse("number_points must be a whole number from 3 to " + std::to_string(toolkernels::kMaxSplinePoints));
    options.points = static_cast<int>(points);
    // The floor of 1 comes before the cast, as a negative count would turn into a huge unsigned
    // one.
    options.threads = static_cast<unsigned>(std::max(1, run.Threads()));
    const PointSurface s = ReadPointSurface(run);
    if (s.points.size() < 3) Refuse("in_point_features: a spline needs three points with values or more");
    // WritePointSurface supplies the grid and the points; the lambda adds the options, held by
    // reference and so valid only while Run is active.
    WritePointSurface(run, s, [&](const toolkernels::GridGeometry& grid, const auto& scattered) {
      return toolkernels::LocalSpline(grid, scattered, options);
    });
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeSpline() { return MakeTool<Spline>(); }

}  // namespace ka::host::tools
