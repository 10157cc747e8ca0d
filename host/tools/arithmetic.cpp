// Plus_ka, Minus_ka, Times_ka, Divide_ka: two operands, each a raster or
// a constant, combined cell by cell (docs/tools.md).
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "host/tools/cell_values.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

enum class Op { Plus, Minus, Times, Divide };

// One operand: a raster, or a constant.
struct Operand {
  // When set, the operand has no raster, and `input` stays -1.
  std::optional<double> constant;
  RasterInfo raster;
  // For a raster, its cells are read as Int32; for a constant, it is whole and within the Int32
  // range.
  bool integer = false;
  int input = -1;  // position among the engine's inputs
};

// One class serves the four operators. Run reads both operands, settles the grid and the output
// type from them, then computes the cells block by block in the callback given to RunPerCell.
class Arithmetic : public ToolBase {
 public:
  Arithmetic(const char* name, Op op) : ToolBase(name), op_(op) {}

  void Run(ToolRun& run) override {
    Operand a = ReadOperand(run, 0, "in_raster_or_constant1");
    Operand b = ReadOperand(run, 1, "in_raster_or_constant2");
    const std::string outPath = run.Path(2, "out_raster");
    std::vector<RasterInfo> rasters;
    // Only rasters contribute to the output grid, hence the refusal when there are none.
    for (Operand* o : {&a, &b})
      if (!o->constant) rasters.push_back(o->raster);
    if (rasters.empty()) Refuse("both operands are constants: one must be a raster");
    const Grid grid = OutputGrid(run, rasters, -1);

    std::vector<CellInput> inputs;
    std::vector<NoDataTest> tests;
    bool wide = false;  // a 64-bit real raster among the operands
    for (Operand* o : {&a, &b}) {
      if (o->constant) continue;
      const RasterInfo seen = OnGridInfo(o->raster, grid);
      // The callback casts the input buffer by this flag, so it must agree with the read type
      // pushed into `inputs` below.
      o->integer = ReadTypeFor(seen) == GDT_Int32;
      // Unsigned 32-bit and 64-bit integer rasters count as wide too, as Float32 holds whole
      // numbers exactly only up to 2^24.
      if (seen.type == GDT_Float64 || seen.type == GDT_UInt32 || seen.type == GDT_Int64 || seen.type == GDT_UInt64)
        wide = true;
      // `inputs` and `tests` grow together, so this one position finds both the operand's buffer
      // and its NoData test.
      o->input = static_cast<int>(inputs.size());
      inputs.push_back({o->raster, ReadTypeFor(seen), "near"});
      tests.emplace_back(seen);
    }
    // Whole numbers in, whole numbers out, except for division.
    const bool integerOut = op_ != Op::Divide && a.integer && b.integer;
    // Two Int32 operands multiplied give Int32, while one of them times 2.5 gives Float32. Only a
    // wide raster leads to Float64; a constant has no say in it.
    const GDALDataType outType = integerOut ? GDT_Int32 : wide ? GDT_Float64 : GDT_Float32;
    const double realNoData = std::numeric_limits<double>::quiet_NaN();

    OutputFile out(outPath);
    const Op op = op_;
    RunPerCell(run, inputs, grid,
               {out, RasterDriverFor(outPath), outType, integerOut ? static_cast<double>(kIntNoData) : realNoData},
               [&](int rows, int cols, const std::vector<const void*>& in, void* result) {
                 const std::size_t n = static_cast<std::size_t>(rows) * cols;
                 // The value of an operand at cell i, and whether it is NoData.
                 auto value = [&](const Operand& o, std::size_t i, bool* missing) -> double {
                   // A constant leaves `missing` untouched, so NoData can come only from a raster.
                   if (o.constant) return *o.constant;
                   const NoDataTest& t = tests[static_cast<std::size_t>(o.input)];
                   if (o.integer) {
                     const std::int32_t v = static_cast<const std::int32_t*>(in[static_cast<std::size_t>(o.input)])[i];
                     *missing = *missing || t.Int(v);
                     // Each Int32 is exact as a double, so passing through double loses nothing.
                     return v;
                   }
                   const double v = static_cast<const double*>(in[static_cast<std::size_t>(o.input)])[i];
                   *missing = *missing || t.Real(v);
                   return v;
                 };
                 // `missing` gathers both operands, so NoData in either makes the result NoData.
                 for (std::size_t i = 0; i < n; ++i) {
                   bool missing = false;
                   const double x = value(a, i, &missing), y = value(b, i, &missing);
                   if (integerOut) {
                     auto* o = static_cast<std::int32_t*>(result);
                     if (missing) {
                       o[i] = kIntNoData;
                       continue;
                     }
                     // In 64 bits no sum, difference or product of two Int32 values can overflow,
                     // so the range is checked afterwards: 100000 * 50000 = 5000000000 is above
                     // the Int32 maximum and becomes NoData.
                     const auto xi = static_cast<std::int64_t>(x), yi = static_cast<std::int64_t>(y);
                     const std::int64_t r = op == Op::Plus ? xi + yi : op == Op::Minus ? xi - yi : xi * yi;
                     // The comparison includes kIntNoData itself, because a true result of that
                     // value could not be told from NoData.
                     o[i] = r > std::numeric_limits<std::int32_t>::max() || r <= kIntNoData
                                ? kIntNoData
                                : static_cast<std::int32_t>(r);
                     continue;
                   }
                   double r = realNoData;
                   if (!missing) {
                     switch (op) {
                       case Op::Plus:
                         r = x + y;
                         break;
                       case Op::Minus:
                         r = x - y;
                         break;
                       case Op::Times:
                         r = x * y;
                         break;
                       case Op::Divide:
                         // A zero divisor gives NoData, for 0 / 0 as well.
                         r = y == 0 ? realNoData : x / y;
                         break;
                     }
                     // An overflow to infinity is stored as NoData.
                     if (!std::isfinite(r)) r = realNoData;
                   }
                   if (outType == GDT_Float64) {
                     static_cast<double*>(result)[i] = r;
                   } else {
                     // A finite double can still be too large for Float32, such as 1e39, so the
                     // narrowed value is tested again.
                     const float f = static_cast<float>(r);
                     static_cast<float*>(result)[i] = std::isfinite(f) ? f : std::numeric_limits<float>::quiet_NaN();
                   }
                 }
               });
    out.Commit();
  }

 private:
  static Operand ReadOperand(const ToolRun& run, LONG index, const char* name) {
    Operand o;
    if (run.IsEmpty(index)) Refuse(std::string("the parameter ") + name + " is empty");
    // The assignment is intended: an empty result means the parameter is not a constant and is
    // described as a raster.
    if ((o.constant = run.Constant(index))) {
      if (!std::isfinite(*o.constant)) Refuse(std::string("the constant ") + name + " is not a finite number");
      // 3.0 counts as an integer and 2.5 does not. The symmetric limit leaves out -2147483648, the
      // integer NoData value.
      o.integer = *o.constant == std::floor(*o.constant) && std::fabs(*o.constant) <= 2147483647.0;
      return o;
    }
    o.raster = DescribeRaster(run.Path(index, name), name);
    return o;
  }

  Op op_;
};

}  // namespace

ComPtr<IGPToolExecute> MakePlus() { return MakeTool<Arithmetic>("Plus_ka", Op::Plus); }
ComPtr<IGPToolExecute> MakeMinus() { return MakeTool<Arithmetic>("Minus_ka", Op::Minus); }
ComPtr<IGPToolExecute> MakeTimes() { return MakeTool<Arithmetic>("Times_ka", Op::Times); }
ComPtr<IGPToolExecute> MakeDivide() { return MakeTool<Arithmetic>("Divide_ka", Op::Divide); }

}  // namespace ka::host::tools
