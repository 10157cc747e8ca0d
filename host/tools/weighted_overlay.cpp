// WeightedOverlay_ka: each record's raster goes through its remap onto the
// evaluation scale, times its influence, summed and rounded; a restricted
// cell in any record is restricted in the output, a NoData cell NoData
// (docs/tools.md).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "host/tools/cell_values.h"
#include "host/tools/remap_lookup.h"
#include "host/tools/tool_classes.h"
#include "interfaces/ka_remap.h"
#include "interfaces/ka_tables.h"
#include "interfaces/ka_weighted_overlay.h"
#include "platform/creation.h"

namespace ka::host::tools {

namespace {

// Scale codes of a record's cells besides the scale values.
constexpr std::int32_t kCodeNoData = std::numeric_limits<std::int32_t>::min();
// Together with the code above it, this takes the two lowest 32-bit values, -2147483648 and
// -2147483647, which therefore cannot serve as scale values.
constexpr std::int32_t kCodeRestricted = std::numeric_limits<std::int32_t>::min() + 1;

// What is read from one row of the table. The influence stays 0 when the row holds no double for
// it: the record then adds nothing to the sum, yet its restricted and NoData cells still count.
struct Record {
  RasterInfo raster;
  double influence = 0;
  std::string field;  // empty: the cell values
  RemapRecords remap;
};

// Gives an empty name for a missing field and for "Value" in any letter case, since both mean that
// the cell values themselves are remapped.
std::string FieldName(IGPValue* value) {
  if (!value) return {};
  std::string name;
  if (auto f = QueryAs<IGPField>(value)) {
    Bstr n;
    if (SUCCEEDED(f->get_Name(n.Out()))) name = n.Utf8();
  }
  if (name.empty() || EqualsNoCaseAscii(name, "Value")) return {};
  return name;
}

class WeightedOverlay : public ToolBase {
 public:
  WeightedOverlay() : ToolBase("WeightedOverlay_ka") {}

  // Works in three stages: read and check all records, turn each remap into a function or table
  // from cell value to scale code, then combine the codes cell by cell. Everything that can be
  // refused in the table is refused before the output file is set up.
  void Run(ToolRun& run) override {
    ComPtr<IGPValue> value = run.Unwrapped(0);
    auto table = value.As<IGPKaWeightedOverlayTable>();
    auto support = value.As<IGPKaWeightedOverlayTablePS>();
    if (!table || !support) Refuse("in_weighted_overlay_table does not hold a weighted overlay table");
    const std::string outPath = run.Path(1, "out_raster");
    CheckTable(table.Get(), support.Get());

    ComPtr<IGPEvaluationScale> scale;
    if (FAILED(table->get_EvaluationScale(scale.Put())) || !scale) Refuse("the table has no evaluation scale");
    double restricted = 0;
    scale->get_RestrictedValue(&restricted);
    // One below the restricted value stands for NoData in the remaps' results: with a restricted
    // value of 0, a result of -1 means NoData.
    const double noDataCode = restricted - 1.0;

    LONG count = 0;
    table->get_RecordCount(&count);
    // Sized once and not resized later, because the code functions below keep pointers to the
    // remaps inside it.
    std::vector<Record> records(static_cast<std::size_t>(count));
    std::vector<RasterInfo> rasters;
    for (LONG r = 0; r < count; ++r) {
      Record& rec = records[static_cast<std::size_t>(r)];
      ComPtr<IGPValue> raster, influence, field, remap;
      table->GetValue(r, GPKaWeightedOverlayRaster, raster.Put());
      table->GetValue(r, GPKaWeightedOverlayInfluence, influence.Put());
      table->GetValue(r, GPKaWeightedOverlayField, field.Put());
      table->GetValue(r, GPKaWeightedOverlayRemap, remap.Put());
      // Messages count records from 1, the table from 0.
      const std::string where = "record " + std::to_string(r + 1);
      const std::string path = raster ? DataPath(raster.Get()) : std::string();
      if (path.empty()) Refuse(where + " names no raster");
      rec.raster = DescribeRaster(path, where.c_str());
      if (!rec.raster.IsInteger()) Refuse(where + ": " + path + " is not an integer raster");
      if (auto d = QueryAs<IGPDouble>(influence.Get())) d->get_Value(&rec.influence);
      rec.field = FieldName(field.Get());
      auto own = QueryAs<IGPKaRemap>(remap.Get());
      ComPtr<IRemap> host;
      if (!own || FAILED(own->get_Remap(host.Put())) || !host) Refuse(where + " has no remap");
      rec.remap = ReadRemap(host.Get(), (where + "'s remap").c_str());
      rasters.push_back(rec.raster);
    }
    // Comes after the loop because the grid is worked out from all the rasters together.
    const Grid grid = OutputGrid(run, rasters, -1);

    // What each record's cell values become: a scale value, restricted or
    // NoData, through a table of every value where the type is small.
    std::vector<CellInput> inputs;
    std::vector<NoDataTest> tests;
    std::vector<std::vector<std::int32_t>> tables(records.size());
    std::vector<std::int64_t> lows(records.size(), 0);
    std::vector<std::function<std::int32_t(std::int32_t)>> codes(records.size());
    std::vector<std::int32_t> noDataCodes(records.size());
    std::vector<AttributeField> attributes(records.size());
    // Turns a remap result into a code. With a restricted value of 0, a result of 0 is restricted,
    // -1 is NoData and 7 stays 7; a cell value the remap does not list becomes NoData. It refers
    // to locals of Run, so the functions that copy it must not outlive this call.
    auto toCode = [&](const Mapping& m) -> std::int32_t {
      if (!m.found || m.toNoData) return kCodeNoData;
      if (m.value == restricted) return kCodeRestricted;
      if (m.value == noDataCode) return kCodeNoData;
      return m.value;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Record& rec = records[i];
      const RasterInfo seen = OnGridInfo(rec.raster, grid);
      // Nearest-neighbour sampling keeps the cells' original values. Interpolating between classes
      // 2 and 4 could give 3, a different class with its own remap entry.
      inputs.push_back({rec.raster, GDT_Int32, "near"});
      tests.emplace_back(seen);
      // A remap may give NoData cells a result of their own, even a scale value; without one they
      // stay NoData.
      noDataCodes[i] = rec.remap.noData ? toCode(Mapping{true, false, *rec.remap.noData}) : kCodeNoData;
      if (!rec.field.empty()) attributes[i] = ReadAttributeField(rec.raster.path, rec.field);
      const AttributeField* attr = rec.field.empty() ? nullptr : &attributes[i];
      const RemapRecords* remap = &rec.remap;
      // With a field, the cell value is first looked up in the attribute table and the attribute
      // found there is remapped, as text or as number. A cell value without a row becomes NoData.
      // The captured pointers rely on records and attributes keeping their size.
      codes[i] = [attr, remap, toCode](std::int32_t v) {
        if (!attr) return toCode(remap->FindNumber(v));
        if (attr->isText) {
          auto it = attr->texts.find(v);
          return it == attr->texts.end() ? kCodeNoData : toCode(remap->FindText(it->second));
        }
        auto it = attr->numbers.find(v);
        return it == attr->numbers.end() ? kCodeNoData : toCode(remap->FindNumber(it->second));
      };
      const IntRange range = RangeOf(seen.type);
      // A small type is worked out once for every possible value, so each cell costs one array
      // access. For a range of -128 to 127 there are 256 entries, and the value -5 sits at index
      // -5 + 128 = 123. Larger types leave the table empty, which the cell loop takes as the sign
      // to call the function.
      if (range.Small()) {
        lows[i] = range.lo;
        tables[i].resize(static_cast<std::size_t>(range.hi - range.lo + 1));
        for (std::int64_t v = range.lo; v <= range.hi; ++v)
          tables[i][static_cast<std::size_t>(v - range.lo)] = codes[i](static_cast<std::int32_t>(v));
      }
    }

    const std::int32_t restrictedOut = static_cast<std::int32_t>(std::trunc(restricted));
    // The sum is rounded to the nearest value of the scale: min, min + inc, ...
    double scaleMin = 1;
    LONG increment = 1;
    scale->get_ScaleMin(&scaleMin);
    scale->get_ScaleIncrement(&increment);
    // A sum is moved to the nearest step counted from the scale's minimum. Codes 3 and 8 with
    // influences 0.25 and 0.75 sum to 6.75; with minimum 1 and increment 2 that gives 1 +
    // round(2.875) * 2 = 7. An increment of zero or less is taken as 1, which keeps the division
    // valid.
    const double base = std::trunc(scaleMin), step = increment > 0 ? increment : 1;
    OutputFile out(outPath);
    RunPerCell(run, inputs, grid, {out, RasterDriverFor(outPath), GDT_Int32, static_cast<double>(kIntNoData)},
               [&](int rows, int cols, const std::vector<const void*>& in, void* result) {
                 const std::size_t n = static_cast<std::size_t>(rows) * cols;
                 auto* o = static_cast<std::int32_t*>(result);
                 // A run of cells at a time, its sums and states on the stack.
                 constexpr std::size_t kRun = 2048;
                 // With 2048 cells to a run, the sums take 16 KB and the states 2 KB of stack,
                 // however large the block is.
                 double sum[kRun];
                 unsigned char state[kRun];  // 1 NoData, 2 restricted
                 for (std::size_t at = 0; at < n; at += kRun) {
                   // The last run may be shorter: 5000 cells are done as 2048, 2048 and 904.
                   const std::size_t m = std::min(kRun, n - at);
                   std::fill(sum, sum + m, 0.0);
                   std::fill(state, state + m, static_cast<unsigned char>(0));
                   // Records are the outer loop, so each one's table and weight are fetched once
                   // per run and its cells are read in sequence.
                   for (std::size_t r = 0; r < records.size(); ++r) {
                     const auto* c = static_cast<const std::int32_t*>(in[r]) + at;
                     const NoDataTest& t = tests[r];
                     const double w = records[r].influence;
                     const bool direct = !tables[r].empty();
                     const std::int32_t* tab = tables[r].data();
                     const std::int64_t lo = lows[r];
                     for (std::size_t i = 0; i < m; ++i) {
                       // The NoData test comes first, so such cells get their own code and not the
                       // one their stored number would map to. The table access has no bounds
                       // check: it relies on cells staying within the range of the type the raster
                       // has on the grid.
                       const std::int32_t code = t.Int(c[i]) ? noDataCodes[r]
                                                 : direct    ? tab[static_cast<std::int64_t>(c[i]) - lo]
                                                             : codes[r](c[i]);
                       // Restricted overwrites any state, while NoData is only set on a cell still
                       // at 0. The outcome so does not depend on the order of the records: NoData
                       // in one and restricted in another gives restricted.
                       if (code == kCodeRestricted)
                         state[i] = 2;
                       else if (code == kCodeNoData) {
                         if (state[i] == 0) state[i] = 1;
                       } else
                         sum[i] += code * w;
                     }
                   }
                   // The sum is used only where no record set a state; elsewhere it may be
                   // incomplete and is ignored.
                   for (std::size_t i = 0; i < m; ++i) {
                     if (state[i] == 2)
                       o[at + i] = restrictedOut;
                     else if (state[i] == 1)
                       o[at + i] = kIntNoData;
                     else
                       o[at + i] = static_cast<std::int32_t>(base + std::round((sum[i] - base) / step) * step);
                   }
                 }
               });
    // Reached only after all cells are done; a failure or a stop request throws past it.
    out.Commit();
  }

 private:
  // The table's own checks, as the tool makes them before it runs.
  static void CheckTable(IGPKaWeightedOverlayTable* table, IGPKaWeightedOverlayTablePS* support) {
    ComPtr<IGPMessages> messages;
    if (FAILED(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, IGPMessages::iid, messages.PutVoid())))
      Fail("cannot make a message list");
    // The status is kept until the messages are collected, so that the refusal can quote them.
    const HRESULT hr = support->Validate(table, messages.Get());
    LONG n = 0;
    messages->get_Count(&n);
    std::string text;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGPMessage> m;
      // A message that cannot be fetched is left out of the text but still counts in n, so the
      // table is refused all the same.
      if (FAILED(messages->GetMessage(i, m.Put())) || !m) continue;
      Bstr d;
      m->get_Description(d.Out());
      if (!text.empty()) text += "; ";
      // Trailing line ends are removed so that the descriptions join into one line, parted by
      // semicolons.
      std::string line = d.Utf8();
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      text += line;
    }
    // Any message at all refuses the table, even with a status of S_OK, and so does any other
    // status without a message.
    if (hr != S_OK || n > 0) Refuse("the weighted overlay table does not check: " + (text.empty() ? "invalid" : text));
  }
};

}  // namespace

// Gives null when the object cannot be created, which FindTool answers with E_OUTOFMEMORY.
ComPtr<IGPToolExecute> MakeWeightedOverlay() { return MakeTool<WeightedOverlay>(); }

}  // namespace ka::host::tools
