// The host raster-neighborhood object: holds the current window shape, the
// parameters last given for each distance shape, renders the shape in the
// neighborhood text form and gives analysis functions the window as cell
// weights.
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "framework/host_surface_clsids.h"
#include "framework/neighborhood_services.h"
#include "host/host_class.h"
#include "host/neighborhood_kernel_file.h"
#include "platform/object.h"

namespace ka::host {

namespace {

bool IsUnits(LONG u) { return u == RasterNeighborhoodMapUnits || u == RasterNeighborhoodCells; }
bool AllFinite(std::initializer_list<double> v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

// Shortest plain decimal that reads back to the same double: no exponent,
// since the text form takes digits, signs and points only.
void AppendNumber(std::u16string* out, double v) {
  // Fixed notation can run long: the largest double takes 309 digits and the smallest ones about
  // 326 characters, so 400 leaves room for a sign as well.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (ec != std::errc()) throw std::bad_alloc();  // cannot happen for finite doubles
  for (const char* p = buffer; p != end; ++p) out->push_back(static_cast<char16_t>(*p));
}

[[nodiscard]] HRESULT CopyOut(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
  return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

template <class F>
[[nodiscard]] HRESULT Guard(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Reads a kernel matrix variant: rows × columns finite numbers.
[[nodiscard]] HRESULT ReadMatrix(LONG rows, LONG columns, const VARIANT* matrix, std::vector<double>* out) {
  if (!matrix) return E_POINTER;
  if (rows < 1 || columns < 1) return E_INVALIDARG;
  const std::int64_t cells = std::int64_t{rows} * columns;
  if (cells > kMaxNeighborhoodCells) return E_INVALIDARG;
  const VARIANT* v = matrix;
  if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (!v) return E_INVALIDARG;
  SAFEARRAY* array = nullptr;
  if (v->vt & VT_ARRAY) array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  if (!array || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
  if (array->rgsabound[0].cElements != static_cast<std::uint64_t>(cells)) return E_INVALIDARG;
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &vt))) return E_INVALIDARG;
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(cells));
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data)) || !data) return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (vt == VT_R8) {
    // What a parsed kernel holds: taken as one block, then checked.
    const auto* d = static_cast<const double*>(data);
    values.assign(d, d + cells);
    for (double x : values)
      if (!std::isfinite(x)) {
        hr = E_INVALIDARG;
        break;
      }
  }
  for (std::int64_t i = vt == VT_R8 ? cells : 0; i < cells && hr == S_OK; ++i) {
    double d = 0;
    switch (vt) {
      case VT_R8:
        d = static_cast<const double*>(data)[i];
        break;
      case VT_R4:
        d = static_cast<const float*>(data)[i];
        break;
      case VT_I4:
      case VT_INT:
        d = static_cast<const std::int32_t*>(data)[i];
        break;
      case VT_I2:
        d = static_cast<const std::int16_t*>(data)[i];
        break;
      case VT_UI1:
        d = static_cast<const std::uint8_t*>(data)[i];
        break;
      case VT_VARIANT: {
        Variant number;
        if (FAILED(VariantChangeType(&number, &static_cast<const VARIANT*>(data)[i], 0, VT_R8))) {
          hr = E_INVALIDARG;
          continue;
        }
        d = number.dblVal;
        break;
      }
      default:
        hr = E_INVALIDARG;
        continue;
    }
    if (!std::isfinite(d)) hr = E_INVALIDARG;
    values.push_back(d);
  }
  SafeArrayUnaccessData(array);
  if (hr != S_OK) return hr;
  *out = std::move(values);
  return S_OK;
}

class RasterNeighborhood : public IRasterNeighborhood, public IRasterNeighborhoodWindow {
 public:
  using Interfaces = InterfaceList<IRasterNeighborhood, IRasterNeighborhoodWindow>;

  // Only finiteness and the unit are checked by this and the other distance setters. Negative
  // sizes are kept and can be rendered as text, but GetWindow refuses them.
  HRESULT SetRectangle(double width, double height, LONG units) override {
    if (!AllFinite({width, height}) || !IsUnits(units)) return E_INVALIDARG;
    rectangle_ = {width, height, 0, units};
    return Current(RasterNeighborhoodRectangle, units);
  }
  HRESULT SetCircle(double radius, LONG units) override {
    if (!AllFinite({radius}) || !IsUnits(units)) return E_INVALIDARG;
    circle_ = {radius, 0, 0, units};
    return Current(RasterNeighborhoodCircle, units);
  }
  HRESULT SetAnnulus(double inner, double outer, LONG units) override {
    if (!AllFinite({inner, outer}) || !IsUnits(units)) return E_INVALIDARG;
    annulus_ = {inner, outer, 0, units};
    return Current(RasterNeighborhoodAnnulus, units);
  }
  HRESULT SetWedge(double radius, double startAngle, double endAngle, LONG units) override {
    if (!AllFinite({radius, startAngle, endAngle}) || !IsUnits(units)) return E_INVALIDARG;
    wedge_ = {radius, startAngle, endAngle, units};
    return Current(RasterNeighborhoodWedge, units);
  }
  HRESULT SetIrregular(LONG rows, LONG columns, const VARIANT* matrix) override {
    return SetKernel(RasterNeighborhoodIrregular, rows, columns, matrix);
  }
  HRESULT SetWeight(LONG rows, LONG columns, const VARIANT* matrix) override {
    return SetKernel(RasterNeighborhoodWeight, rows, columns, matrix);
  }
  HRESULT SetIrregularFile(BSTR path) override { return SetKernelFile(RasterNeighborhoodIrregular, path); }
  HRESULT SetWeightFile(BSTR path) override { return SetKernelFile(RasterNeighborhoodWeight, path); }
  HRESULT SetLowPass() override { return Current(RasterNeighborhoodLowPass, RasterNeighborhoodCells); }
  HRESULT SetHighPass() override { return Current(RasterNeighborhoodHighPass, RasterNeighborhoodCells); }

  HRESULT get_Units(LONG* units) override { return Answer(units, units_); }
  HRESULT QueryRectangle(double* width, double* height, LONG* units) override {
    if (!width || !height || !units) return E_POINTER;
    *width = rectangle_.a;
    *height = rectangle_.b;
    *units = rectangle_.units;
    return S_OK;
  }
  HRESULT QueryCircle(double* radius, LONG* units) override {
    if (!radius || !units) return E_POINTER;
    *radius = circle_.a;
    *units = circle_.units;
    return S_OK;
  }
  HRESULT QueryAnnulus(double* inner, double* outer, LONG* units) override {
    if (!inner || !outer || !units) return E_POINTER;
    *inner = annulus_.a;
    *outer = annulus_.b;
    *units = annulus_.units;
    return S_OK;
  }
  HRESULT QueryWedge(double* radius, double* startAngle, double* endAngle, LONG* units) override {
    if (!radius || !startAngle || !endAngle || !units) return E_POINTER;
    *radius = wedge_.a;
    *startAngle = wedge_.b;
    *endAngle = wedge_.c;
    *units = wedge_.units;
    return S_OK;
  }

  HRESULT AsTextCells(double cellSize, BSTR* text) override { return Render(RasterNeighborhoodCells, cellSize, text); }
  HRESULT AsTextMapUnits(double cellSize, BSTR* text) override {
    return Render(RasterNeighborhoodMapUnits, cellSize, text);
  }

  HRESULT get_ShapeType(LONG* shape) override { return Answer(shape, shape_); }
  HRESULT GetWindow(double cellSize, LONG* rows, LONG* columns, VARIANT* weights) override;

 private:
  // For a wedge, a is the radius and b and c are the start and end angles in degrees, to which
  // units does not apply. Numbers a shape does not use stay 0.
  struct Distances {
    double a, b, c;  // the shape's numbers in the order its text takes them
    LONG units;
  };

  [[nodiscard]] HRESULT Current(LONG shape, LONG units) {
    shape_ = shape;
    units_ = units;
    return S_OK;
  }

  [[nodiscard]] HRESULT SetKernel(LONG shape, LONG rows, LONG columns, const VARIANT* matrix) {
    return Guard([&]() -> HRESULT {
      std::vector<double> values;
      HRESULT hr = ReadMatrix(rows, columns, matrix, &values);
      if (FAILED(hr)) return hr;
      kernel_.rows = rows;
      kernel_.columns = columns;
      kernel_.values = std::move(values);
      kernelFile_.clear();
      return Current(shape, RasterNeighborhoodCells);
    });
  }

  [[nodiscard]] HRESULT SetKernelFile(LONG shape, BSTR path) {
    return Guard([&]() -> HRESULT {
      std::u16string_view p = View(path);
      if (p.empty()) return E_INVALIDARG;
      Kernel kernel;
      if (FAILED(ReadKernelFile(Utf16ToBytes(p), &kernel, nullptr))) return E_FAIL;
      kernel_ = std::move(kernel);
      kernelFile_.assign(p);
      return Current(shape, RasterNeighborhoodCells);
    });
  }

  // A distance in the wanted units; false when the conversion needs a cell
  // size that was not given.
  static bool Convert(double d, LONG from, LONG to, double cellSize, double* out) {
    if (from == to) {
      *out = d;
      return true;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    // With a cell size of 30, 90 map units become 3 cells and 3 cells become 90 map units. When
    // the units already match, this check is not reached and any cell size passes.
    if (!(cellSize > 0) || !std::isfinite(cellSize)) return false;
    *out = to == RasterNeighborhoodCells ? d / cellSize : d * cellSize;
    return std::isfinite(*out);
  }

  [[nodiscard]] HRESULT Render(LONG units, double cellSize, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    return Guard([&]() -> HRESULT {
      std::u16string t;
      auto distances = [&](const char16_t* keyword, const Distances& d, int count, bool thirdIsAngle) -> HRESULT {
        t = keyword;
        const double numbers[3] = {d.a, d.b, d.c};
        for (int i = 0; i < count; ++i) {
          double n = numbers[i];
          // A wedge's angles are no distances.
          bool angle = thirdIsAngle && i > 0;
          if (!angle && !Convert(numbers[i], d.units, units, cellSize, &n)) return E_INVALIDARG;
          t.push_back(u' ');
          AppendNumber(&t, n);
        }
        return S_OK;
      };
      HRESULT hr = S_OK;
      switch (shape_) {
        case RasterNeighborhoodRectangle:
          hr = distances(u"RECTANGLE", rectangle_, 2, false);
          break;
        case RasterNeighborhoodCircle:
          hr = distances(u"CIRCLE", circle_, 1, false);
          break;
        case RasterNeighborhoodAnnulus:
          hr = distances(u"ANNULUS", annulus_, 2, false);
          break;
        case RasterNeighborhoodWedge:
          hr = distances(u"WEDGE", wedge_, 3, true);
          break;
        case RasterNeighborhoodIrregular:
        case RasterNeighborhoodWeight:
          // Kernels are counted in cells whatever the units asked for.
          t = shape_ == RasterNeighborhoodIrregular ? u"IRREGULAR " : u"WEIGHT ";
          if (!kernelFile_.empty()) {
            t += kernelFile_;
          } else {
            AppendNumber(&t, kernel_.rows);
            t.push_back(u' ');
            AppendNumber(&t, kernel_.columns);
            for (std::int32_t r = 0; r < kernel_.rows; ++r) {
              for (std::int32_t c = 0; c < kernel_.columns; ++c) {
                t.push_back(c == 0 && r > 0 ? u';' : u' ');
                AppendNumber(&t, kernel_.values[static_cast<std::size_t>(r) * kernel_.columns + c]);
              }
            }
          }
          break;
        case RasterNeighborhoodLowPass:
          t = u"LOWPASS";
          break;
        case RasterNeighborhoodHighPass:
          t = u"HIGHPASS";
          break;
        default:
          return E_FAIL;
      }
      if (FAILED(hr)) return hr;
      return CopyOut(t, text);
    });
  }

  // Until a setter has run there is no current shape, and both Render and GetWindow answer E_FAIL.
  LONG shape_ = RasterNeighborhoodNone;
  LONG units_ = RasterNeighborhoodCells;
  Distances rectangle_{3, 3, 0, RasterNeighborhoodCells};
  Distances circle_{3, 0, 0, RasterNeighborhoodCells};
  Distances annulus_{1, 3, 0, RasterNeighborhoodCells};
  Distances wedge_{3, 0, 90, RasterNeighborhoodCells};
  Kernel kernel_;
  std::u16string kernelFile_;  // the path the kernel came from; empty for inline kernels
};

// ---- Window ------------------------------------------------------------------

HRESULT RasterNeighborhood::GetWindow(double cellSize, LONG* rows, LONG* columns, VARIANT* weights) {
  // The two counts are zeroed at once, but weights is not touched until the result is complete, so
  // on failure the caller's variant keeps what it held.
  if (!rows || !columns || !weights) return E_POINTER;
  *rows = 0;
  *columns = 0;
  return Guard([&]() -> HRESULT {
    std::int64_t h = 0;
    std::int64_t w = 0;
    std::vector<double> cells;
    // A distance in cells; E_INVALIDARG when negative or not convertible.
    auto inCells = [&](double d, LONG units, double* out) {
      return Convert(d, units, RasterNeighborhoodCells, cellSize, out) && *out >= 0;
    };
    // Half the side of the square that holds a disc of radius r cells.
    auto half = [](double r) { return static_cast<std::int64_t>(std::floor(r + 1e-9)); };
    // Compared as doubles because a huge radius would not fit the integer types; the test must
    // pass before half converts the value.
    auto fits = [](double side) { return side * side <= static_cast<double>(kMaxNeighborhoodCells); };
    switch (shape_) {
      case RasterNeighborhoodRectangle: {
        double cw = 0, ch = 0;
        if (!inCells(rectangle_.a, rectangle_.units, &cw) || !inCells(rectangle_.b, rectangle_.units, &ch))
          return E_INVALIDARG;
        // Sides round to whole cells and are at least 1: 100 map units at cell size 30 is 3.33
        // cells and gives 3, and a width of 0 gives 1.
        double rw = std::max(1.0, std::round(cw));
        double rh = std::max(1.0, std::round(ch));
        if (rw * rh > static_cast<double>(kMaxNeighborhoodCells)) return E_INVALIDARG;
        w = static_cast<std::int64_t>(rw);
        h = static_cast<std::int64_t>(rh);
        cells.assign(static_cast<std::size_t>(w * h), 1.0);
        break;
      }
      case RasterNeighborhoodCircle:
      case RasterNeighborhoodAnnulus:
      case RasterNeighborhoodWedge: {
        const Distances& d = shape_ == RasterNeighborhoodCircle    ? circle_
                             : shape_ == RasterNeighborhoodAnnulus ? annulus_
                                                                   : wedge_;
        double inner = 0, outer = 0;
        if (shape_ == RasterNeighborhoodAnnulus) {
          if (!inCells(d.a, d.units, &inner) || !inCells(d.b, d.units, &outer)) return E_INVALIDARG;
        } else if (!inCells(d.a, d.units, &outer)) {
          return E_INVALIDARG;
        }
        if (!fits(2 * std::floor(outer) + 1)) return E_INVALIDARG;
        // A radius of 3 cells gives n = 3 and a 7 × 7 square centred on one cell. The small
        // tolerance in half keeps a quotient such as 0.3 / 0.1, which comes out just under 3, from
        // losing a ring.
        const std::int64_t n = half(outer);
        w = h = 2 * n + 1;
        cells.assign(static_cast<std::size_t>(w * h), 0.0);
        // Angles counter-clockwise from east, the first row being north.
        const double sweep = d.c - d.b;
        // A sweep of 0 to 360 reduces to a span of 0, so the full turn needs its own flag. The
        // double fmod brings the span into 0 up to 360 even for a negative sweep: start 350 and
        // end 10 give -340 and thus a span of 20.
        const bool full = std::fabs(sweep) >= 360;
        const double span = std::fmod(std::fmod(sweep, 360) + 360, 360);
        const double eps = 1e-9;
        for (std::int64_t r = 0; r < h; ++r) {
          for (std::int64_t c = 0; c < w; ++c) {
            const double dx = static_cast<double>(c - n);
            const double dy = static_cast<double>(n - r);
            const double dist = std::sqrt(dx * dx + dy * dy);
            // A cell counts by its centre's distance. For radius 3 the offset (2, 2) at 2.83 is in
            // and (3, 1) at 3.16 is out. In an annulus from 1 to 3 the centre cell drops out; for
            // the other shapes inner is 0 and excludes nothing.
            bool in = dist <= outer + eps && dist + eps >= inner;
            // The centre cell has no direction, so a wedge keeps it whatever its angles.
            if (in && shape_ == RasterNeighborhoodWedge && dist > 0 && !full) {
              double angle = std::atan2(dy, dx) * 180 / M_PI;
              // Angle measured counter-clockwise from the start, in 0 up to 360. For a wedge from
              // 350 to 10, due east gives 10 and is within the span of 20, while north gives 100
              // and is not. Rounding can turn a cell on the start edge into nearly 360, which is
              // why values close to 360 also count.
              double from = std::fmod(std::fmod(angle - d.b, 360) + 360, 360);
              in = from <= span + eps || from >= 360 - eps;
            }
            if (in) cells[static_cast<std::size_t>(r * w + c)] = 1.0;
          }
        }
        break;
      }
      case RasterNeighborhoodIrregular:
      case RasterNeighborhoodWeight:
        h = kernel_.rows;
        w = kernel_.columns;
        cells = kernel_.values;
        break;
      case RasterNeighborhoodLowPass:
        h = w = 3;
        // Nine equal weights that add up to 1, so applying them yields the mean of the 3 × 3
        // window.
        cells.assign(9, 1.0 / 9.0);
        break;
      case RasterNeighborhoodHighPass:
        h = w = 3;
        cells.assign(9, -1.0);
        // The centre weight balances the eight neighbours of -1, so the weights add up to 0 and a
        // flat surface gives 0.
        cells[4] = 8.0;
        break;
      default:
        return E_FAIL;
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<std::uint32_t>(cells.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)) || !data) {
      SafeArrayDestroy(array);
      return E_FAIL;
    }
    std::copy(cells.begin(), cells.end(), static_cast<double*>(data));
    SafeArrayUnaccessData(array);
    // This releases what the variant held, so it must come in initialised. Storing the array then
    // passes its ownership to the caller.
    VariantClear(weights);
    weights->vt = VT_ARRAY | VT_R8;
    weights->parray = array;
    *rows = static_cast<LONG>(h);
    *columns = static_cast<LONG>(w);
    return S_OK;
  });
}

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_RasterNeighborhood, ::ka::host::RasterNeighborhood)
