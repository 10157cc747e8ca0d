// A search radius as the search it makes around one cell: example points
// scattered about the cell, the points the search takes highlighted, and
// the circle that bounds them (the fixed distance, or the distance to the
// last of the nearest points with the maximum distance dashed).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/ka_surface_models.h"
#include "pictures/picture_makers.h"

namespace ka::pictures {

namespace {

// The example points: the same every time (a fixed linear congruential
// sequence), evenly spread over a square around the cell.
std::vector<Point> ExamplePoints(int count, double half) {
  std::vector<Point> points;
  points.reserve(static_cast<std::size_t>(count));
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) / static_cast<double>(std::uint64_t{1} << 53);
  };
  for (int i = 0; i < count; ++i) points.push_back({(next() * 2 - 1) * half, (next() * 2 - 1) * half});
  return points;
}

constexpr int kMinPoints = 150;
constexpr int kMaxPoints = 3000;

}  // namespace

SvgDocument DrawRadius(const PictureRequest& request) {
  auto value = QueryAs<IGPKaRadius>(request.value);
  auto ps = QueryAs<IGPKaRadiusPS>(request.value);
  if (!value || !ps) throw PictureError("the value is no search radius");
  ComPtr<IRasterRadius> host;
  if (FAILED(ps->get_HostRadius(host.Put())) || !host)
    throw PictureError("the search radius gives no host search to draw (is its distance a finite number?)");
  LONG kind = 0;
  host->get_Kind(&kind);

  double distance = 0;
  LONG count = 0;
  bool limited = false;  // a minimum count (fixed) or a maximum distance (variable) was given
  Variant optional;
  if (kind == RasterRadiusFixed) {
    host->QueryFixed(&distance, &optional);
    limited = optional.vt == VT_I4;
    if (limited) count = optional.lVal;
    if (!(distance > 0) || !std::isfinite(distance))
      throw PictureError("a fixed search of no positive distance cannot be drawn");
  } else {
    host->QueryVariable(&count, &optional);
    limited = optional.vt == VT_R8 && optional.dblVal > 0;
    if (limited) distance = optional.dblVal;
  }

  // Enough points for the search to find what it wants, within bounds.
  const int points = std::clamp(3 * static_cast<int>(std::min<LONG>(count, kMaxPoints)), kMinPoints, kMaxPoints);
  // Fixed: the square reaches beyond the distance. Variable: the square is
  // sized so that the nearest points lie well inside it (10 by 10 units of
  // example distance when no maximum is given).
  const double half = kind == RasterRadiusFixed ? 1.5 * distance : limited ? 1.5 * distance : 10;
  std::vector<Point> all = ExamplePoints(points, half);
  std::vector<double> dist(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) dist[i] = std::hypot(all[i].x, all[i].y);
  std::vector<std::size_t> order(all.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dist[a] < dist[b]; });

  std::vector<bool> chosen(all.size(), false);
  double reach = 0;  // the circle the chosen points lie in
  std::size_t taken = 0;
  if (kind == RasterRadiusFixed) {
    for (std::size_t i : order)
      if (dist[i] <= distance) chosen[i] = true, ++taken;
    reach = distance;
    // Too few points within the distance: the search reaches further for
    // its minimum count.
    if (limited && taken < static_cast<std::size_t>(count))
      for (std::size_t k = taken; k < order.size() && k < static_cast<std::size_t>(count); ++k)
        chosen[order[k]] = true, ++taken, reach = dist[order[k]];
  } else {
    for (std::size_t k = 0; k < order.size() && k < static_cast<std::size_t>(count); ++k) {
      if (limited && dist[order[k]] > distance) break;
      chosen[order[k]] = true;
      ++taken;
      reach = dist[order[k]];
    }
  }

  // The legend goes under the chart, where it covers none of the points.
  const int legends = (reach > 0 ? 1 : 0) + (kind == RasterRadiusVariable && limited ? 1 : 0);
  SvgDocument doc(640, 700 + Plot::LegendRoom(legends), "Search radius " + request.text);
  if (kind == RasterRadiusFixed)
    doc.Caption("every point within " + NumberLabel(distance) + " of the cell" +
                (limited && count > 0 ? ", and at least " + std::to_string(count) + " points" : ""));
  else
    doc.Caption("the " + std::to_string(count) + " nearest points" +
                (limited ? ", none further than " + NumberLabel(distance) : ""));
  doc.Caption(std::to_string(taken) + " of " + std::to_string(all.size()) +
              " example points taken; the points are an illustration, not data");

  Box area = doc.Content();
  // The chart's frame is square (the plot keeps 90 units beside it and 60
  // below and above), so that a circle of the search is round.
  const double side = std::min(area.width, area.height + 30 - Plot::LegendRoom(legends));
  Plot plot(doc, {area.x, area.y, side, side - 30}, {"x offset from the cell", -half, half, 6},
            {"y offset from the cell", -half, half, 6});
  plot.LegendsBelow();
  plot.DrawAxes();
  if (kind == RasterRadiusVariable && limited) plot.Circle({0, 0}, distance, "mark");
  if (reach > 0) plot.Circle({0, 0}, reach, "disc");
  for (std::size_t i = 0; i < all.size(); ++i)
    plot.Dot(all[i], chosen[i] ? 3.5 : 2.2, chosen[i] ? "sample chosen" : "sample");
  plot.MarkPoint({0, 0}, "the cell");
  if (reach > 0) plot.Legend("searched: within " + NumberLabel(reach, 4), "curve");
  if (kind == RasterRadiusVariable && limited) plot.Legend("maximum distance " + NumberLabel(distance, 4), "mark");
  return doc;
}

}  // namespace ka::pictures
