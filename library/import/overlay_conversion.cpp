// The two overlay kinds: an additive overlay becomes a chain of map algebra
// processes, a weighted overlay one process whose table is the library's
// weighted overlay table.
#include <string>
#include <vector>

#include "framework/host_model_clsids.h"
#include "framework/remap_services.h"
#include "interfaces/ka_tables.h"
#include "library/import/host_objects.h"
#include "library/import/library_values.h"
#include "library/import/pex_import.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::import {

namespace {

// A layer of an additive overlay without a weight is not weighted (1): a
// weight of 0 would drop it from the sum without a word.
constexpr SettingDefault kAdditiveElementDefaults[] = {
    {Tag::DATATYPE, u""}, {Tag::OPERATOR, u"+"}, {Tag::TRANSFORM, u"FALSE"}, {Tag::WEIGHT, u"1"}};
// Unlike in the additive overlay, a missing weight stands for 0 here. The weight is a share of
// influence, so a row that gives none has none, rather than counting in full.
constexpr SettingDefault kWeightedElementDefaults[] = {{Tag::WEIGHT, u"0"}, {Tag::MDRECLASSTABLE, u""}};
// The same four values start the locals in ReadEvaluationScale; change both together.
constexpr SettingDefault kScaleDefaults[] = {
    {Tag::MIN, u"1"}, {Tag::MAX, u"9"}, {Tag::INCREMENT, u"1"}, {Tag::RESTRICTEDVALUE, u"0"}};
// Shared by both overlay kinds, as each keeps its layers under MDOVERLAYTABLE.
constexpr SettingDefault kOverlayDefaults[] = {{Tag::MDOVERLAYTABLE, u""}};
constexpr SettingDefault kTableDefaults[] = {{Tag::MDOVERLAYELEMENT, u""}};

// A weight is left out when it is 1 within a ten-thousandth: multiplying by
// it would change nothing.
bool WeightApplies(double weight) { return !(weight >= 0.9999 && weight <= 1.0001); }

// Gives an empty pointer for a null list, a failed count or an index out of range, so callers can
// pass an index from the document unchecked and test only the result.
template <class T>
ComPtr<T> ItemAt(IArray* list, LONG index) {
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count)) || index < 0 || index >= count) return {};
  ComPtr<IUnknown> item;
  list->get_Element(index, item.Put());
  return item.As<T>();
}

// Empty for a null list or a negative index. The result of get_Field is not looked at: the caller
// tests the pointer.
ComPtr<IGPField> FieldAt(IFields* fields, LONG index) {
  ComPtr<IGPField> field;
  if (fields && index >= 0) fields->get_Field(index, field.Put());
  return field;
}

// Any text other than the three below, the default "+" and an empty text included, gives the sum.
const char16_t* CombinationTool(std::u16string_view op) {
  if (op == u"-") return u"Minus_ka";
  if (op == u"*") return u"Times_ka";
  if (op == u"/") return u"Divide_ka";
  return u"Plus_ka";
}

}  // namespace

// Fills the two lists that both overlay conversions later read by index through ItemAt and
// FieldAt, so it has to run on the record before either of them. Entries are added in the order of
// the names in the text, and the overlay elements are matched to them by position, not by name.
HRESULT PexImport::ReadOverlayInputs(std::u16string_view text, NodeRecord* r) {
  auto variables = MakeHost<IArray>(CLSID_Array);
  auto fields = MakeHost<IFields>(CLSID_Fields);
  Bstr all(text);
  auto tokenizer = skel::StartTokenizer(all.Get(), u",");
  // Without a tokenizer the caller gets E_FAIL, but the record still receives its two lists, with
  // nothing added to them.
  HRESULT status = tokenizer ? S_OK : E_FAIL;
  if (tokenizer) {
    // Blanks around the names are dropped: "a, b" names a and b.
    std::u16string item;
    // An empty name ends the list just as the end of the text does; names after it are not read.
    while (skel::NextToken(tokenizer.Get(), &item) == S_OK && !item.empty()) {
      auto variable = FindVariable(item);
      DocElement dataNode = FindDataNode(item);
      auto field = ReadField(Child(dataNode, Tag::MDFIELD), u"INPUTLIST/MDFIELD");
      if (variables) variables->Add(variable.Get());
      if (fields && field) fields->AddField(field.Get());
    }
  }
  r->overlayInputs = variables;
  r->overlayFields = fields;
  return status;
}

// ---- Additive overlay ---------------------------------------------------------------------

HRESULT PexImport::ConvertAdditiveOverlay(DocElement node, const NodeRecord& r) {
  // The visitor's return value tells VisitSettings about the setting, so the result of the chain
  // has to leave the lambda through this variable. It stays S_OK when no table is visited.
  HRESULT status = S_OK;
  VisitSettings(node, u"", kOverlayDefaults, [&](Tag tag, DocElement child) -> LONG {
    if (tag == Tag::MDOVERLAYTABLE) {
      status = ConvertOverlayChain(child, r);
      return -1;
    }
    // The two lists get the same answer as the table handled above, so that they do not count as
    // unknown settings, which get 0.
    return tag == Tag::INPUTLIST || tag == Tag::OUTPUTLIST ? -1 : 0;
  });
  return status;
}

// Folds the layers from left to right, with running holding the result so far. Take A with weight
// 1, B with "+" and weight 0.5, and C with "-" and weight 1. A becomes running as it is. B goes
// through Times into intermediate 1, and Plus of A and 1 gives intermediate 2. C is the last
// child, so Minus of 2 and C runs in the node's own process and writes the node's output.
HRESULT PexImport::ConvertOverlayChain(DocElement table, const NodeRecord& r) {
  constexpr std::u16string_view kPath = u"MDOVERLAYTABLE/MDOVERLAYELEMENT";
  // Counts LAYER elements only. It starts at -1 because it is raised before use, so the first
  // layer takes input 0, and an element of another data type uses up no input.
  LONG layerIndex = -1;
  // Numbers the intermediate variables across the whole table, not per layer, so that no two steps
  // of the chain share a number.
  LONG number = 0;
  ComPtr<IGPModelVariable> running;
  HRESULT status = S_OK;
  bool outputWritten = false;
  report_.Setting(u"MDOVERLAYTABLE", PexImportSettingMapped);

  VisitSettings(table, u"MDOVERLAYTABLE", kTableDefaults, [&](Tag tag, DocElement element) -> LONG {
    if (tag != Tag::MDOVERLAYELEMENT) return 0;
    // The last child of the table writes the node's output through the
    // node's own process.
    IGPModelProcess* given = Next(element) ? nullptr : r.process.Get();

    std::u16string dataType;
    std::u16string op;
    bool transform = false;
    double weight = 1.0;
    ComPtr<IGPModelVariable> operand;
    ComPtr<IGPField> field;
    ComPtr<IGPKaRemap> remap;
    // The settings build on each other: DATATYPE picks the operand and its field, and the reclass
    // table needs both that field and TRANSFORM. They have to be visited in that order.
    VisitSettings(element, kPath, kAdditiveElementDefaults, [&](Tag t, DocElement child) -> LONG {
      switch (t) {
        case Tag::DATATYPE:
          dataType = std::u16string(Text(child).View());
          if (IsKeyword(dataType, u"LAYER")) {
            ++layerIndex;
            operand = ItemAt<IGPModelVariable>(r.overlayInputs.Get(), layerIndex);
            field = FieldAt(r.overlayFields.Get(), layerIndex);
          }
          return PexImportSettingMapped;
        case Tag::OPERATOR:
          op = std::u16string(Text(child).View());
          return PexImportSettingMapped;
        case Tag::TRANSFORM:
          transform = IsKeyword(Text(child).View(), u"TRUE");
          return PexImportSettingMapped;
        case Tag::WEIGHT:
          weight = ReadDouble(Text(child).View());
          return PexImportSettingMapped;
        case Tag::MDRECLASSTABLE: {
          // A table counts only for a layer already marked TRANSFORM; otherwise it is reported as
          // ignored and remap stays empty.
          if (!transform) return PexImportSettingIgnored;
          // The field's type decides how the table's input values are read; a layer without a
          // field is read as double.
          LONG type = GPFieldTypeDouble;
          if (field) field->get_Type(&type);
          remap = ReadReclassTable(child, type, std::u16string(kPath) + u"/MDRECLASSTABLE");
          return -1;
        }
        default:
          return 0;
      }
    });

    ComPtr<IGPModelVariable> result;
    HRESULT hr = S_OK;
    if (!IsKeyword(dataType, u"LAYER")) {
      result = operand;
    } else {
      if (transform) {
        auto process = NewProcess();
        (void)AddReclassify(process.Get(), operand.Get(), field.Get(), remap.Get(),
                            nullptr);  // best effort, as every step
        ++number;
        // From here on the operand is the reclassified raster, so the weight below multiplies the
        // new values, not the original ones. Reclassify has its output at parameter 3, the map
        // algebra tools at 2.
        operand = CreateIntermediateVariable(process.Get(), 3, r.output.Get(), number);
      }
      bool failed = false;
      if (WeightApplies(weight)) {
        auto process = NewProcess();
        hr = AddTool(process.Get(), u"Times_ka");
        if (FAILED(hr)) {
          failed = true;
        } else {
          auto weightValue = RealValue(weight);
          SetToolParameter(process.Get(), 0, operand.Get(), false);
          SetToolParameter(process.Get(), 1, weightValue.Get(), true);
          ++number;
          operand = CreateIntermediateVariable(process.Get(), 2, r.output.Get(), number);
        }
      }
      // The first layer finds running empty: it only becomes the running value, and its operator
      // is never used.
      if (!failed && operand && running) {
        ComPtr<IGPModelProcess> process = given ? ComPtr<IGPModelProcess>(given) : NewProcess();
        hr = AddTool(process.Get(), CombinationTool(op));
        if (FAILED(hr)) {
          failed = true;
        } else {
          // The running value goes first and the new layer second, which matters for Minus and
          // Divide: layers A and B with "-" give A - B.
          SetToolParameter(process.Get(), 0, running.Get(), false);
          SetToolParameter(process.Get(), 1, operand.Get(), false);
          ++number;
          // Only the last child has the node's process. It writes straight to the node's output,
          // so no intermediate variable is made, and no later element needs one.
          if (given) {
            SetToolParameter(process.Get(), 2, r.output.Get(), true);
            outputWritten = true;
          } else {
            operand = CreateIntermediateVariable(process.Get(), 2, r.output.Get(), number);
          }
        }
      }
      if (!failed) result = operand;
    }
    status = hr;
    if (result != running) running = result;
    return -1;
  });
  // Happens for instance with a table of a single layer: there is nothing to combine it with, so
  // the node's own process gets no tool.
  if (!outputWritten)
    report_.Setting(u"OUTPUTLIST", PexImportSettingIgnored, u"no step of the table writes the output");
  return status;
}

// ---- Weighted overlay ------------------------------------------------------------------------

HRESULT PexImport::ConvertWeightedOverlay(DocElement node, const NodeRecord& r) {
  // Added before any setting is read: if the tool cannot be had, the table is neither read nor
  // reported.
  HRESULT hr = AddTool(r.process.Get(), u"WeightedOverlay_ka");
  if (FAILED(hr)) return hr;
  ComPtr<IGPValueTable> table;
  VisitSettings(node, u"", kOverlayDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::MDOVERLAYTABLE:
        report_.Setting(u"MDOVERLAYTABLE", PexImportSettingMapped);
        table = ReadOverlayTable(child, r);
        return -1;
      case Tag::MDEVALUATIONSCALE: {
        // The scale belongs to the table object, so it can be filled only once MDOVERLAYTABLE has
        // been read. If there is no scale to fill, the setting is reported as ignored.
        auto scale = EvaluationScaleOf(table.Get());
        if (!scale) return PexImportSettingIgnored;
        report_.Setting(u"MDEVALUATIONSCALE", PexImportSettingMapped);
        ReadEvaluationScale(child, scale.Get());
        return -1;
      }
      default:
        return tag == Tag::INPUTLIST || tag == Tag::OUTPUTLIST ? -1 : 0;
    }
  });
  SetToolParameter(r.process.Get(), 0, table.Get(), true);
  SetToolParameter(r.process.Get(), 1, r.output.Get(), true);
  return S_OK;
}

// Works in two passes: the first collects every row, the second adds them to the table. The
// weights cannot be converted one by one, because their unit follows from all of them together.
ComPtr<IGPValueTable> PexImport::ReadOverlayTable(DocElement tableElement, const NodeRecord& r) {
  constexpr std::u16string_view kPath = u"MDOVERLAYTABLE/MDOVERLAYELEMENT";
  auto table = MakeHost<IGPValueTable>(CLSID_GPKaWeightedOverlayTable);
  LONG position = -1;
  std::vector<OverlayRow> rows;
  VisitSettings(tableElement, u"MDOVERLAYTABLE", kTableDefaults, [&](Tag tag, DocElement element) -> LONG {
    if (tag != Tag::MDOVERLAYELEMENT) return 0;
    ++position;
    OverlayRow row;
    // Every element takes the next input here, whatever it holds, unlike the additive chain, which
    // counts only LAYER elements.
    row.variable = ItemAt<IUnknown>(r.overlayInputs.Get(), position);
    row.field = FieldAt(r.overlayFields.Get(), position);
    ReadOverlayRow(element, kPath, &row);
    rows.push_back(std::move(row));
    return -1;
  });
  if (!table) return table;
  // Influences are fractions of 1. A table that gives any weight above 1
  // gives them all in percents (60 and 40); one that does not, in
  // fractions. Whether they then add up is Validate's to say.
  bool percents = false;
  // One weight above 1 switches the whole table: 60 and 40 become 0.6 and 0.4, while 0.6 and 0.4
  // stay as they are. A weight of exactly 1 does not switch it, so 1 and 0 remain a full and an
  // empty share.
  for (const OverlayRow& row : rows) percents = percents || row.weight > 1.0;
  auto utilities = MakeHost<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    OverlayRow& row = rows[i];
    // Rows are counted from 1 in the report.
    const std::u16string number = std::u16string(u"row ") + Utf8ToUtf16(std::to_string(i + 1));
    // Only this row is left out. The others keep their inputs, since these were matched by
    // position in the first pass.
    if (!row.variable) {
      report_.Setting(kPath, PexImportSettingIgnored, number + u": the input list names no data for it");
      continue;
    }
    // A raster that is only described (not on disk now, the usual case for
    // an old model) keeps its row: the table checks it when it is
    // validated and when the model runs.
    VARIANT_BOOL holdsClasses = VARIANT_FALSE;
    // Only whether the call succeeds matters here; its answer in holdsClasses is not used. Running
    // out of memory is thrown, so it is not mistaken for an absent raster.
    const bool absent =
        !utilities ||
        FAILED(skel::ThrowIfOutOfMemory(utilities->FirstBandHoldsClasses(row.variable.Get(), &holdsClasses)));
    // An absent raster without a reclass table gets a new text remap; for one that can be read the
    // remap is left empty and handed to the table like that.
    if (!row.remap && absent) row.remap = MakeHost<IGPKaRemap>(CLSID_GPKaStringRemap);
    auto weightValue = RealValue(percents ? row.weight / 100.0 : row.weight);
    // The record is positional: raster, influence, field, remap. The order of the four Add calls
    // must not change.
    auto values = MakeHost<IArray>(CLSID_Array);
    if (!values) throw std::bad_alloc();
    skel::ThrowIfOutOfMemory(values->Add(row.variable.Get()));
    skel::ThrowIfOutOfMemory(values->Add(weightValue.Get()));
    skel::ThrowIfOutOfMemory(values->Add(row.field.Get()));
    skel::ThrowIfOutOfMemory(values->Add(row.remap.Get()));
    // Any failure but lack of memory costs only this row: it is reported and the loop goes on.
    HRESULT hr = skel::ThrowIfOutOfMemory(table->AddRecord(values.Get()));
    if (FAILED(hr)) {
      report_.Setting(kPath, PexImportSettingIgnored, number + u": its raster cannot be overlaid");
    } else if (absent) {
      Bstr name;
      if (auto value = QueryAs<IGPValue>(row.variable.Get())) skel::ThrowIfOutOfMemory(value->GetAsText(name.Out()));
      report_.Setting(kPath, PexImportSettingMapped,
                      number + u": raster not found at import: " + std::u16string(name.View()));
    }
  }
  return table;
}

void PexImport::ReadOverlayRow(DocElement element, std::u16string_view path, OverlayRow* row) {
  std::u16string remapPath = ImportReport::Path(path, u"MDRECLASSTABLE");
  VisitSettings(element, path, kWeightedElementDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::WEIGHT:
        row->weight = ReadDouble(Text(child).View());
        return PexImportSettingMapped;
      case Tag::MDRECLASSTABLE:
        // Always read as a text remap: the table's remaps map the input
        // values as texts.
        row->remap = ReadReclassTable(child, GPFieldTypeString, remapPath);
        return -1;
      default:
        return 0;
    }
  });
  // The number the remap holds for NoData is also entered under the text NODATA, because the table
  // looks input values up as texts. A remap that is not a text remap is left as it is.
  if (row->remap) {
    VARIANT_BOOL mapped = VARIANT_FALSE;
    LONG noData = 0;
    row->remap->QueryNoData(&mapped, &noData);
    ComPtr<IRemap> held;
    row->remap->get_Remap(held.Put());
    if (auto texts = held.As<IStringRemap>()) texts->MapText(Bstr(u"NODATA").Get(), noData);
  }
}

void PexImport::ReadEvaluationScale(DocElement element, IUnknown* scaleObject) {
  // These hold for each setting the element does not give.
  LONG min = 1, max = 9, increment = 1, restricted = 0;
  VisitSettings(element, u"MDEVALUATIONSCALE", kScaleDefaults, [&](Tag tag, DocElement child) -> LONG {
    LONG* target = tag == Tag::MIN               ? &min
                   : tag == Tag::MAX             ? &max
                   : tag == Tag::INCREMENT       ? &increment
                   : tag == Tag::RESTRICTEDVALUE ? &restricted
                                                 : nullptr;
    // A tag that is none of the four has no target and is answered as unknown.
    if (!target) return 0;
    *target = ReadLong(Text(child).View());
    return PexImportSettingMapped;
  });
  auto scale = QueryAs<IGPEvaluationScale>(scaleObject);
  if (!scale) return;
  // All four values are collected before any is set, so the order of the calls here does not
  // depend on the order of the settings in the document.
  scale->put_ScaleMin(static_cast<double>(min));
  scale->put_ScaleMax(static_cast<double>(max));
  scale->put_ScaleIncrement(increment);
  // Replaces the restricted value that put_ScaleMin derived.
  if (auto tool = QueryAs<IGPEvaluationScalePS>(scaleObject))
    tool->put_RestrictedValue(static_cast<double>(restricted));
}

}  // namespace ka::import
