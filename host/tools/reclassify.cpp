// Reclassify_ka: every cell's value, or its value in a field of the
// raster's attribute table, goes through the remap (docs/tools.md).
#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/host_layers.h"
#include "host/tools/cell_values.h"
#include "host/tools/remap_lookup.h"
#include "host/tools/tool_classes.h"
#include "interfaces/ka_remap.h"

namespace ka::host::tools {

namespace {

enum Param : LONG { kIn = 0, kField = 1, kRemap = 2, kOut = 3, kMissingToNoData = 4 };

// The host remap a remap value hands its tool.
ComPtr<IRemap> RemapOf(const ToolRun& run) {
  ComPtr<IGPValue> v = run.Unwrapped(kRemap);
  if (!v) Refuse("the remap is missing");
  auto ps = v.As<IGPKaRemapPS>();
  auto own = v.As<IGPKaRemap>();
  if (!ps || !own) Refuse("the remap parameter does not hold a remap value");
  LONG kind = 0;
  ps->get_RemapKind(&kind);
  if (kind != GPKaRemapKindNumber && kind != GPKaRemapKindString) Refuse("the remap holds records of no known kind");
  ComPtr<IRemap> remap;
  if (FAILED(own->get_Remap(remap.Put())) || !remap) Refuse("the remap holds no records");
  return remap;
}

// The field the cells are reclassified by: empty for the cell values.
std::string FieldOf(const ToolRun& run) {
  ComPtr<IGPValue> v = run.Unwrapped(kField);
  if (!v) return {};
  std::string name;
  if (auto f = v.As<IGPField>()) {
    Bstr n;
    if (SUCCEEDED(f->get_Name(n.Out()))) name = n.Utf8();
  } else {
    name = run.Text(kField, "reclass_field", "");
  }
  if (name.empty() || EqualsNoCaseAscii(name, "Value")) return {};
  return name;
}

std::int32_t Apply(const Mapping& m, bool missingToNoData, double cell, bool integerCell) {
  if (m.found) return m.toNoData ? kIntNoData : m.value;
  if (missingToNoData) return kIntNoData;
  // A value no record holds keeps its value (whole numbers toward zero).
  const double t = integerCell ? cell : std::trunc(cell);
  if (!(t > -2147483648.0 && t <= 2147483647.0)) return kIntNoData;
  return static_cast<std::int32_t>(t);
}

class Reclassify : public ToolBase {
 public:
  Reclassify() : ToolBase("Reclassify_ka") {}

  void Run(ToolRun& run) override {
    const std::string inPath = run.Path(kIn, "in_raster");
    const std::string outPath = run.Path(kOut, "out_raster");
    const bool missingToNoData = run.Bool(kMissingToNoData, "missing_values_to_nodata", false);
    const RemapRecords remap = ReadRemap(RemapOf(run).Get(), "remap");
    // A raster without an attribute table has its cell values only: a field
    // named for it (the importer names the first input's field for every
    // link of a chain) is not used.
    std::string field = FieldOf(run);
    if (!field.empty() && !HasAttributeTable(inPath)) field.clear();
    const RasterInfo in = DescribeRaster(inPath, "in_raster");
    const Grid grid = OutputGrid(run, {in}, -1);
    const RasterInfo seen = OnGridInfo(in, grid);
    const NoDataTest noData(seen);
    const std::int32_t noDataOut = remap.noData ? *remap.noData : kIntNoData;

    CellInput input{in, ReadTypeFor(seen), "near"};
    const bool integer = input.readType == GDT_Int32;
    // What one cell value becomes (not NoData).
    std::function<std::int32_t(double)> cellValue;
    AttributeField attributes;
    if (!field.empty()) {
      if (!integer) Refuse("in_raster: a field of the attribute table needs an integer raster");
      attributes = ReadAttributeField(inPath, field);
      cellValue = [&](double v) {
        const auto key = static_cast<std::int64_t>(v);
        Mapping m;
        if (attributes.isText) {
          auto it = attributes.texts.find(key);
          if (it != attributes.texts.end()) m = remap.FindText(it->second);
        } else {
          auto it = attributes.numbers.find(key);
          if (it != attributes.numbers.end()) m = remap.FindNumber(it->second);
        }
        return Apply(m, missingToNoData, v, true);
      };
    } else {
      cellValue = [&](double v) { return Apply(remap.FindNumber(v), missingToNoData, v, integer); };
    }

    // Integer cells of a small type go through a table of every value the
    // type holds; others through the look-up itself.
    const IntRange range = RangeOf(seen.type);
    std::vector<std::int32_t> table;
    if (integer && range.Small()) {
      table.resize(static_cast<std::size_t>(range.hi - range.lo + 1));
      for (std::int64_t v = range.lo; v <= range.hi; ++v)
        table[static_cast<std::size_t>(v - range.lo)] = cellValue(static_cast<double>(v));
    }

    OutputFile out(outPath);
    const std::int64_t lo = range.lo;
    RunPerCell(run, {input}, grid, {out, RasterDriverFor(outPath), GDT_Int32, static_cast<double>(kIntNoData)},
               [&](int rows, int cols, const std::vector<const void*>& inputs, void* result) {
                 const std::size_t n = static_cast<std::size_t>(rows) * cols;
                 auto* o = static_cast<std::int32_t*>(result);
                 if (integer) {
                   const auto* c = static_cast<const std::int32_t*>(inputs[0]);
                   if (!table.empty()) {
                     const std::int32_t* t = table.data();
                     for (std::size_t i = 0; i < n; ++i)
                       o[i] = noData.Int(c[i]) ? noDataOut : t[static_cast<std::int64_t>(c[i]) - lo];
                   } else {
                     for (std::size_t i = 0; i < n; ++i) o[i] = noData.Int(c[i]) ? noDataOut : cellValue(c[i]);
                   }
                 } else {
                   const auto* c = static_cast<const double*>(inputs[0]);
                   for (std::size_t i = 0; i < n; ++i) o[i] = noData.Real(c[i]) ? noDataOut : cellValue(c[i]);
                 }
               });
    out.Commit();
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeReclassify() { return MakeTool<Reclassify>(); }

}  // namespace ka::host::tools
