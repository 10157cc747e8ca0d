// The two overlay kinds: an additive overlay becomes a chain of map algebra
// processes, a weighted overlay one process whose table is the library's
// weighted overlay table.
#include "framework/host_model_clsids.h"
#include "framework/remap_services.h"
#include "interfaces/ka_tables.h"
#include "library/import/host_objects.h"
#include "library/import/library_values.h"
#include "library/import/pex_import.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::import {

namespace {

constexpr SettingDefault kAdditiveElementDefaults[] = {
    {Tag::DATATYPE, u""}, {Tag::OPERATOR, u"+"}, {Tag::TRANSFORM, u"FALSE"}, {Tag::WEIGHT, u"0"}};
constexpr SettingDefault kWeightedElementDefaults[] = {{Tag::WEIGHT, u"0"}, {Tag::MDRECLASSTABLE, u""}};
constexpr SettingDefault kScaleDefaults[] = {
    {Tag::MIN, u"1"}, {Tag::MAX, u"9"}, {Tag::INCREMENT, u"1"}, {Tag::RESTRICTEDVALUE, u"0"}};
constexpr SettingDefault kOverlayDefaults[] = {{Tag::MDOVERLAYTABLE, u""}};
constexpr SettingDefault kTableDefaults[] = {{Tag::MDOVERLAYELEMENT, u""}};

// A weight is left out when it is 1 within a ten-thousandth: multiplying by
// it would change nothing.
bool WeightApplies(double weight) { return !(weight >= 0.9999 && weight <= 1.0001); }

template <class T>
ComPtr<T> ItemAt(IArray* list, LONG index) {
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count)) || index < 0 || index >= count) return {};
  ComPtr<IUnknown> item;
  list->get_Element(index, item.Put());
  return item.As<T>();
}

ComPtr<IGPField> FieldAt(IFields* fields, LONG index) {
  ComPtr<IGPField> field;
  if (fields && index >= 0) fields->get_Field(index, field.Put());
  return field;
}

const char16_t* CombinationTool(std::u16string_view op) {
  if (op == u"-") return u"Minus_ka";
  if (op == u"*") return u"Times_ka";
  if (op == u"/") return u"Divide_ka";
  return u"Plus_ka";
}

}  // namespace

HRESULT PexImport::ReadOverlayInputs(std::u16string_view text, NodeRecord* r) {
  auto variables = MakeHost<IArray>(CLSID_Array);
  auto fields = MakeHost<IFields>(CLSID_Fields);
  Bstr all(text);
  auto tokenizer = skel::StartTokenizer(all.Get(), u",");
  HRESULT status = tokenizer ? S_OK : E_FAIL;
  if (tokenizer) {
    // Blanks around the names are dropped: "a, b" names a and b.
    std::u16string item;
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
  HRESULT status = S_OK;
  VisitSettings(node, u"", kOverlayDefaults, [&](Tag tag, DocElement child) -> LONG {
    if (tag == Tag::MDOVERLAYTABLE) {
      status = ConvertOverlayChain(child, r);
      return -1;
    }
    return tag == Tag::INPUTLIST || tag == Tag::OUTPUTLIST ? -1 : 0;
  });
  return status;
}

HRESULT PexImport::ConvertOverlayChain(DocElement table, const NodeRecord& r) {
  constexpr std::u16string_view kPath = u"MDOVERLAYTABLE/MDOVERLAYELEMENT";
  LONG layerIndex = -1;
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
    double weight = 0.0;
    ComPtr<IGPModelVariable> operand;
    ComPtr<IGPField> field;
    ComPtr<IGPKaRemap> remap;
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
          if (!transform) return PexImportSettingIgnored;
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
      if (!failed && operand && running) {
        ComPtr<IGPModelProcess> process = given ? ComPtr<IGPModelProcess>(given) : NewProcess();
        hr = AddTool(process.Get(), CombinationTool(op));
        if (FAILED(hr)) {
          failed = true;
        } else {
          SetToolParameter(process.Get(), 0, running.Get(), false);
          SetToolParameter(process.Get(), 1, operand.Get(), false);
          ++number;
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
  if (!outputWritten)
    report_.Setting(u"OUTPUTLIST", PexImportSettingIgnored, u"no step of the table writes the output");
  return status;
}

// ---- Weighted overlay ------------------------------------------------------------------------

HRESULT PexImport::ConvertWeightedOverlay(DocElement node, const NodeRecord& r) {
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

ComPtr<IGPValueTable> PexImport::ReadOverlayTable(DocElement tableElement, const NodeRecord& r) {
  auto table = MakeHost<IGPValueTable>(CLSID_GPKaWeightedOverlayTable);
  LONG position = -1;
  VisitSettings(tableElement, u"MDOVERLAYTABLE", kTableDefaults, [&](Tag tag, DocElement element) -> LONG {
    if (tag != Tag::MDOVERLAYELEMENT) return 0;
    ++position;
    auto variable = ItemAt<IUnknown>(r.overlayInputs.Get(), position);
    auto field = FieldAt(r.overlayFields.Get(), position);
    // A row that cannot be read is reported by ReadOverlayRow and left out.
    if (table)
      (void)ReadOverlayRow(element, variable.Get(), field.Get(), table.Get(), u"MDOVERLAYTABLE/MDOVERLAYELEMENT");
    return -1;
  });
  return table;
}

HRESULT PexImport::ReadOverlayRow(DocElement element, IUnknown* variable, IUnknown* field, IGPValueTable* table,
                                  std::u16string_view path) {
  double weight = 0.0;
  ComPtr<IGPKaRemap> remap;
  std::u16string remapPath = ImportReport::Path(path, u"MDRECLASSTABLE");
  VisitSettings(element, path, kWeightedElementDefaults, [&](Tag tag, DocElement child) -> LONG {
    switch (tag) {
      case Tag::WEIGHT:
        weight = ReadDouble(Text(child).View());
        return PexImportSettingMapped;
      case Tag::MDRECLASSTABLE:
        // Always read as a text remap: the table's remaps map the input
        // values as texts.
        remap = ReadReclassTable(child, GPFieldTypeString, remapPath);
        return -1;
      default:
        return 0;
    }
  });
  if (remap) {
    VARIANT_BOOL mapped = VARIANT_FALSE;
    LONG noData = 0;
    remap->QueryNoData(&mapped, &noData);
    ComPtr<IRemap> held;
    remap->get_Remap(held.Put());
    if (auto texts = held.As<IStringRemap>()) texts->MapText(Bstr(u"NODATA").Get(), noData);
  }
  auto weightValue = RealValue(weight);
  auto row = MakeHost<IArray>(CLSID_Array);
  if (!row) return E_FAIL;
  row->Add(variable);
  row->Add(weightValue.Get());
  row->Add(field);
  row->Add(remap.Get());
  return table->AddRecord(row.Get());
}

void PexImport::ReadEvaluationScale(DocElement element, IUnknown* scaleObject) {
  LONG min = 1, max = 9, increment = 1, restricted = 0;
  VisitSettings(element, u"MDEVALUATIONSCALE", kScaleDefaults, [&](Tag tag, DocElement child) -> LONG {
    LONG* target = tag == Tag::MIN               ? &min
                   : tag == Tag::MAX             ? &max
                   : tag == Tag::INCREMENT       ? &increment
                   : tag == Tag::RESTRICTEDVALUE ? &restricted
                                                 : nullptr;
    if (!target) return 0;
    *target = ReadLong(Text(child).View());
    return PexImportSettingMapped;
  });
  auto scale = QueryAs<IGPEvaluationScale>(scaleObject);
  if (!scale) return;
  scale->put_ScaleMin(static_cast<double>(min));
  scale->put_ScaleMax(static_cast<double>(max));
  scale->put_ScaleIncrement(increment);
  // Replaces the restricted value that put_ScaleMin derived.
  if (auto tool = QueryAs<IGPEvaluationScalePS>(scaleObject))
    tool->put_RestrictedValue(static_cast<double>(restricted));
}

}  // namespace ka::import
