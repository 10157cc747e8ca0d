// A neighborhood as the window a focal tool moves over the raster: its cells
// shaded by weight (1 inside and 0 outside a distance shape, the kernel's
// numbers for kernels), the centre cell outlined.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/neighborhood_services.h"
#include "interfaces/ka_surface.h"
#include "pictures/picture_makers.h"
#include "platform/variant.h"

namespace ka::pictures {

namespace {

// Squares drawn across the longer side at most; bigger windows are shown
// in blocks of cells.
constexpr int kMaxSquares = 60;

std::vector<double> WindowWeights(const VARIANT& weights, std::size_t count) {
  if (weights.vt != (VT_ARRAY | VT_R8) || !weights.parray || SafeArrayGetDim(weights.parray) != 1 ||
      weights.parray->rgsabound[0].cElements != count)
    throw PictureError("the host neighborhood answered a window that is not one weight per cell");
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(weights.parray, &data)) || !data)
    throw PictureError("the host neighborhood's window cannot be read");
  const double* d = static_cast<const double*>(data);
  std::vector<double> out(d, d + count);
  SafeArrayUnaccessData(weights.parray);
  return out;
}

}  // namespace

SvgDocument DrawNeighborhood(const PictureRequest& request) {
  auto ps = QueryAs<IGPKaNeighborhoodPS>(request.value);
  auto nbr = QueryAs<IGPKaNeighborhood>(request.value);
  if (!ps || !nbr) throw PictureError("the value is no neighborhood");
  ComPtr<IRasterNeighborhood> host;
  if (FAILED(ps->get_HostNeighborhood(host.Put())) || !host)
    throw PictureError("the neighborhood has no host window to draw");
  auto window = QueryAs<IRasterNeighborhoodWindow>(host.Get());
  if (!window) throw PictureError("the host neighborhood gives no window");
  LONG units = GPKaNbrCells;
  nbr->get_Units(&units);
  // Map distances are turned into cells with the value's cell size; without
  // one a map unit is drawn as one cell.
  double cellSize = 0;
  ps->get_TextParameter(&cellSize);
  const bool assumed = !(cellSize > 0) || !std::isfinite(cellSize);
  if (assumed) cellSize = 1;
  LONG rows = 0, columns = 0;
  Variant weights;
  HRESULT hr = window->GetWindow(cellSize, &rows, &columns, &weights);
  if (FAILED(hr) || rows < 1 || columns < 1)
    throw PictureError("the neighborhood's window cannot be made (negative or too large distances?)");
  std::vector<double> cells =
      WindowWeights(weights, static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));

  std::size_t inside = 0;
  bool onlyInOrOut = true;
  for (double w : cells) {
    if (w != 0) ++inside;
    if (w != 0 && w != 1) onlyInOrOut = false;
  }

  // Large windows: each square is the mean of a block of cells.
  const int block = std::max(1, static_cast<int>((std::max(rows, columns) + kMaxSquares - 1) / kMaxSquares));
  CellGrid grid;
  grid.rows = static_cast<int>((rows + block - 1) / block);
  grid.columns = static_cast<int>((columns + block - 1) / block);
  if (block == 1) {
    grid.weights = std::move(cells);
  } else {
    grid.weights.assign(static_cast<std::size_t>(grid.rows) * grid.columns, 0.0);
    std::vector<int> counts(grid.weights.size(), 0);
    for (LONG r = 0; r < rows; ++r)
      for (LONG c = 0; c < columns; ++c) {
        const std::size_t to = static_cast<std::size_t>(r / block) * grid.columns + static_cast<std::size_t>(c / block);
        grid.weights[to] += cells[static_cast<std::size_t>(r) * columns + c];
        ++counts[to];
      }
    for (std::size_t i = 0; i < grid.weights.size(); ++i) grid.weights[i] /= counts[i];
  }

  const double side = 520;
  SvgDocument doc(side + 140, side + 110, "Neighborhood " + request.text);
  doc.Caption(std::to_string(rows) + " rows by " + std::to_string(columns) + " columns, " + std::to_string(inside) +
              " of " + std::to_string(static_cast<long long>(rows) * columns) + " cells with a weight" +
              (block > 1 ? "; each square is a block of " + std::to_string(block) + " by " + std::to_string(block) +
                               " cells (their mean weight)"
                         : ""));
  if (units == GPKaNbrMapUnits)
    doc.Caption(assumed ? "distances in map units, drawn at a cell size of 1 (the value names no cell size)"
                        : "distances in map units, drawn at a cell size of " + NumberLabel(cellSize));
  CellGridStyle style;
  // Numbers say something only when the weights differ.
  style.showNumbers = block == 1 && !onlyInOrOut;
  DrawCellGrid(doc, doc.Content(), grid, style);
  return doc;
}

}  // namespace ka::pictures
