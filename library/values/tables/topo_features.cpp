#include "library/values/tables/topo_features.h"

#include <vector>

#include "framework/host_feature_source.h"
#include "framework/host_layers.h"
#include "interfaces/ka_utility.h"
#include "library/frame/class_table.h"
#include "library/frame/module.h"
#include "library/values/tables/raster_table_services.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kTopoFeaturesType{
    u"GPKaTopoFeatures",         1082,
    &CLSID_GPKaTopoFeaturesType, &CLSID_GPKaTopoFeatures,
    &CLSID_MdTableCtrl,          &IGPKaTopoFeaturesType::iid,
    &IGPKaTopoFeatures::iid,
};

struct TopoColumn {
  std::uint32_t nameId;
  const CLSID* type;
  LONG width;
};
constexpr TopoColumn kColumns[] = {
    {2522, &CLSID_GPFeatureLayerType, 130},  // "Feature layer"
    {2518, &CLSID_FieldType, 50},            // "Field"
    {2523, &CLSID_GPStringType, 50},         // "Type"
};
constexpr LONG kLayerColumn = 0, kFieldColumn = 1, kTypeColumn = 2;

// The kinds whose records name a field: point elevations, contours, sinks.
constexpr LONG kFirstKindWithoutField = GPKaTopoStream;
// The answer of the first-layer queries for a table without records.
constexpr char16_t kNoLayerText[] = u"out";
// Each entry of an old name record takes at least an object identifier, a
// text count and a number.
constexpr std::uint64_t kMinOldEntryBytes = 16 + 4 + 4;

ComPtr<IGPKaUtil> MakeUtil() { return skel::MakeHostObject<IGPKaUtil>(CLSID_GPKaUtil); }

LONG KindOf(IGPKaUtil* util, const Bstr& text) {
  LONG code = -1;
  if (!util || FAILED(util->TopoFeatureCode(text.Get(), &code))) return -1;
  return code;
}

}  // namespace

// ---- GPKaTopoFeaturesType ---------------------------------------------------------------

GPKaTopoFeaturesType::GPKaTopoFeaturesType() {
  SetFields(skel::MakeTypeFields(kTopoFeaturesType));
  Clear();
}

HRESULT GPKaTopoFeaturesType::Clear() {
  HRESULT hr = GPValueTableTypeBase::Clear();
  if (FAILED(hr)) return hr;
  // A column whose type cannot be made is still declared.
  for (const TopoColumn& c : kColumns)
    DeclareColumn(skel::MakeHostObject<IGPDataType>(*c.type), frame::LoadResourceString(c.nameId), c.width);
  return S_OK;
}

HRESULT GPKaTopoFeaturesType::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPKaTopoFeaturesType::RemoveDataType(LONG) { return S_OK; }

// ---- GPKaTopoFeatures ---------------------------------------------------------------------

GPKaTopoFeatures::GPKaTopoFeatures() {
  SetClassIds(CLSID_GPKaTopoFeatures, CLSID_GPKaTopoFeaturesType);
  Clear();
}

HRESULT GPKaTopoFeatures::Clear() {
  HRESULT hr = GPValueTableBase::Clear();
  if (FAILED(hr)) return hr;
  for (const TopoColumn& c : kColumns)
    AddColumn(skel::MakeHostObject<IGPDataType>(*c.type), frame::LoadResourceString(c.nameId), c.width);
  extentMode_ = 2;
  return S_OK;
}

HRESULT GPKaTopoFeatures::Assign(IClone* other) {
  if (!other) return E_POINTER;
  // Only a table can be copied in; anything else changes nothing.
  if (!QueryAs<IGPValueTable>(other)) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    if (SameObject(other, static_cast<IGPKaTopoFeatures*>(this))) return S_OK;
    // What this value holds, to put back when the copy fails halfway (an
    // empty value has nothing to lose, and its copy would copy again).
    ComPtr<IClone> before;
    HRESULT hr = S_OK;
    if (RecordCount() > 0 && FAILED(hr = GPValueTableBase::Clone(before.Put()))) return hr;
    const LONG modeBefore = extentMode_;
    Clear();
    hr = GPValueTableBase::Assign(other);
    if (FAILED(hr)) {
      Clear();
      if (before) (void)GPValueTableBase::Assign(before.Get());  // best effort: the records as they were
      extentMode_ = modeBefore;
      return hr;
    }
    if (auto geo = QueryAs<IGPKaGeoValueTablePS>(other)) geo->get_ExtentMode(&extentMode_);
    return S_OK;
  });
}

HRESULT GPKaTopoFeatures::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (FAILED(hr)) return hr;
    return GPValueTableBase::Serialize(data);
  });
}

HRESULT GPKaTopoFeatures::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPKaTopoFeatures::RemoveDataType(LONG) { return S_OK; }

ComPtr<IGPValue> GPKaTopoFeatures::Layer(LONG record) {
  ComPtr<IGPValue> value, layer;
  if (FAILED(GPValueTableBase::GetValue(record, kLayerColumn, value.Put())) || !value) return {};
  if (FAILED(gp::VariableValue(value.Get(), layer.Put()))) return {};
  return layer;
}

HRESULT GPKaTopoFeatures::ColumnText(LONG record, LONG column, Bstr* text) {
  ComPtr<IGPValue> value;
  HRESULT hr = GPValueTableBase::GetValue(record, column, value.Put());
  if (FAILED(hr)) return hr;
  // Records are expected to hold all three values.
  if (!value) return E_FAIL;
  return value->GetAsText(text->Out());
}

HRESULT GPKaTopoFeatures::GetFeatureSources(LONG kind, IArray** sources) {
  if (!sources) return E_POINTER;
  *sources = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    auto builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
    auto util = MakeUtil();
    auto array = skel::MakeHostObject<IArray>(CLSID_Array);
    if (!builder || !util || !array) return E_FAIL;
    const LONG count = static_cast<LONG>(RecordCount());
    for (LONG r = 0; r < count; ++r) {
      Bstr type;
      HRESULT hr = ColumnText(r, kTypeColumn, &type);
      if (FAILED(hr)) return hr;
      if (KindOf(util.Get(), type) != kind) continue;
      ComPtr<IGPValue> layer = Layer(r);
      Bstr field;
      if (kind < kFirstKindWithoutField) {
        if (FAILED(hr = ColumnText(r, kFieldColumn, &field))) return hr;
        // A sink without a depth field names "NONE".
        if (kind == GPKaTopoSink && EqualsNoCase(field.View(), u"NONE")) field = Bstr(u"");
      } else {
        field = Bstr(u"");
      }
      auto geo = QueryAs<IDEGeoDataset>(layer.Get());
      ComPtr<IUnknown> source;
      hr = builder->FeatureSource(geo.Get(), field.Get(), source.Put());
      if (FAILED(hr)) return hr;
      if (FAILED(hr = array->Add(source.Get()))) return hr;
    }
    *sources = array.Detach();
    return S_OK;
  });
}

HRESULT GPKaTopoFeatures::GetFeatureRecord(LONG record, BSTR* path, BSTR* type, BSTR* field) {
  if (!path || !type || !field) return E_POINTER;
  *path = *type = *field = nullptr;
  if (record < 0 || static_cast<std::size_t>(record) >= RecordCount()) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    // Path: a data element's own, else the dataset behind the layer's
    // feature source.
    ComPtr<IGPValue> layer = Layer(record);
    Bstr where;
    if (auto element = QueryAs<IDataElement>(layer.Get())) {
      HRESULT hr = element->get_CatalogPath(where.Out());
      if (FAILED(hr)) return hr;
    } else {
      auto builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
      if (!builder) return E_FAIL;
      Bstr none(u"");
      ComPtr<IUnknown> made;
      HRESULT hr = builder->FeatureSource(QueryAs<IDEGeoDataset>(layer.Get()).Get(), none.Get(), made.Put());
      if (FAILED(hr)) return hr;
      auto source = made.As<IGPFeatureSource>();
      ComPtr<IUnknown> dataset;
      if (!source || FAILED(source->get_DataElement(dataset.Put())) || !dataset) return E_FAIL;
      // A coverage is named by its own element.
      ComPtr<IDataElement> shown;
      if (auto access = dataset.As<IGPLayerAccess>()) access->get_DataElement(shown.Put());
      if (shown && GEOUTIL_IsCoverage(shown.Get())) dataset = shown.As<IUnknown>();
      if (FAILED(GEOUTIL_GetDatasetFullPath(dataset.Get(), where.Out()))) return E_FAIL;
    }
    // Type: "POINT" stands for point elevations.
    Bstr kind;
    HRESULT hr = ColumnText(record, kTypeColumn, &kind);
    if (FAILED(hr)) return hr;
    if (EqualsNoCase(kind.View(), u"POINTELEVATION")) kind = Bstr(u"POINT");
    // Field: for the kinds below 4 (and texts that name no kind).
    Bstr name;
    if (KindOf(MakeUtil().Get(), kind) < kFirstKindWithoutField) {
      if (FAILED(hr = ColumnText(record, kFieldColumn, &name))) return hr;
      *field = name.Detach();
    }
    *path = where.Detach();
    *type = kind.Detach();
    return S_OK;
  });
}

HRESULT GPKaTopoFeatures::GetFirstLayerText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    if (RecordCount() == 0) {
      *text = Bstr(kNoLayerText).Detach();
      return S_OK;
    }
    ComPtr<IGPValue> layer = Layer(0);
    if (!layer) return E_FAIL;
    return layer->GetAsText(text);
  });
}

HRESULT GPKaTopoFeatures::QueryFirstRaster(BSTR* path) { return GetFirstLayerText(path); }

HRESULT GPKaTopoFeatures::get_IsValueTable(VARIANT_BOOL* isTable) { return Answer(isTable, VARIANT_TRUE); }

HRESULT GPKaTopoFeatures::put_ExtentMode(LONG mode) {
  extentMode_ = mode;
  return S_OK;
}

HRESULT GPKaTopoFeatures::get_ExtentMode(LONG* mode) { return Answer(mode, extentMode_); }

HRESULT GPKaTopoFeatures::GetGeoDatasets(IArray** datasets) {
  if (!datasets) return E_POINTER;
  *datasets = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    auto array = skel::MakeHostObject<IArray>(CLSID_Array);
    if (!array) return E_FAIL;
    const LONG count = static_cast<LONG>(RecordCount());
    for (LONG r = 0; r < count; ++r) {
      ComPtr<IGPValue> layer = Layer(r);
      if (!QueryAs<IDEGeoDataset>(layer.Get())) continue;
      HRESULT hr = array->Add(layer.Get());
      if (FAILED(hr)) return hr;
    }
    *datasets = array.Detach();
    return S_OK;
  });
}

HRESULT GPKaTopoFeatures::get_SpatialReference(ISpatialReference** sr) {
  if (!sr) return E_POINTER;
  *sr = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IArray> datasets;
    HRESULT hr = GetGeoDatasets(datasets.Put());
    if (FAILED(hr)) return hr;
    return tables::CombinedSpatialReference(datasets.Get(), sr);
  });
}

HRESULT GPKaTopoFeatures::get_Extent(IEnvelope** extent) {
  if (!extent) return E_POINTER;
  *extent = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IArray> datasets;
    HRESULT hr = GetGeoDatasets(datasets.Put());
    if (FAILED(hr)) return hr;
    ComPtr<ISpatialReference> target;
    if (FAILED(hr = tables::CombinedSpatialReference(datasets.Get(), target.Put()))) return hr;
    // The layers' extents are always united, whatever the mode says.
    return tables::CombinedExtent(datasets.Get(), GPKaRasterTableMaxOf, target.Get(), extent);
  });
}

HRESULT GPKaTopoFeatures::put_Extent(IEnvelope*) { return S_OK; }
HRESULT GPKaTopoFeatures::put_SpatialReference(ISpatialReference*) { return S_OK; }

// ---- GPKaTopoFeaturesTypeName ----------------------------------------------------------------

HRESULT GPKaTopoFeaturesTypeName::put_NameString(BSTR) { return S_OK; }

HRESULT GPKaTopoFeaturesTypeName::get_NameString(BSTR* text) {
  if (!text) return E_POINTER;
  *text = Bstr(u"").Detach();
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT GPKaTopoFeaturesTypeName::Open(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    auto type = skel::MakeHostObject<IGPDataType>(CLSID_GPKaTopoFeaturesType);
    if (!type) return E_FAIL;
    *object = type.As<IUnknown>().Detach();
    return S_OK;
  });
}

namespace {
[[nodiscard]] HRESULT AnswerText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return skel::Guarded([&] {
    *out = Bstr(text).Detach();
    return S_OK;
  });
}
}  // namespace

HRESULT GPKaTopoFeaturesTypeName::get_Name(BSTR* name) { return AnswerText(u"GPKaTopoFeatures", name); }
HRESULT GPKaTopoFeaturesTypeName::get_DisplayName(BSTR* name) {
  return AnswerText(frame::LoadResourceString(1082), name);
}
HRESULT GPKaTopoFeaturesTypeName::get_Description(BSTR* text) {
  return AnswerText(frame::LoadResourceString(1081), text);
}
HRESULT GPKaTopoFeaturesTypeName::get_Category(BSTR* text) { return AnswerText(frame::LoadResourceString(1080), text); }

HRESULT GPKaTopoFeaturesTypeName::get_Factory(IGPDataTypeFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = skel::MakeHostObject<IGPDataTypeFactory>(CLSID_GPKaDataTypeFactory).Detach();
  return S_OK;
}

HRESULT GPKaTopoFeaturesTypeName::put_Name(BSTR) { return S_FALSE; }
HRESULT GPKaTopoFeaturesTypeName::put_DisplayName(BSTR) { return S_FALSE; }
HRESULT GPKaTopoFeaturesTypeName::put_Description(BSTR) { return S_FALSE; }
HRESULT GPKaTopoFeaturesTypeName::put_Category(BSTR) { return S_FALSE; }
HRESULT GPKaTopoFeaturesTypeName::putref_Factory(IGPDataTypeFactory*) { return S_FALSE; }

HRESULT GPKaTopoFeaturesTypeName::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&] { return skel::SetXmlType(data, kClassName); });
}

HRESULT GPKaTopoFeaturesTypeName::Deserialize(IXMLSerializeData*) {
  dirty_ = true;
  return S_OK;
}

HRESULT GPKaTopoFeaturesTypeName::GetClassID(CLSID* clsid) { return Answer(clsid, kClsid); }
HRESULT GPKaTopoFeaturesTypeName::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT GPKaTopoFeaturesTypeName::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  HRESULT hr = gp::WriteU16(stream, kRecordVersion);
  if (FAILED(hr)) return hr;
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT GPKaTopoFeaturesTypeName::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    std::uint16_t version = 0;
    HRESULT hr = gp::ReadU16(stream, &version);
    if (FAILED(hr)) return hr;
    if (version > kRecordVersion) return E_FAIL;
    if (version < kRecordVersion) {
      // The older record listed the type's names; they are read and dropped.
      std::int32_t count = 0;
      if (FAILED(gp::ReadI32(stream, &count))) return E_FAIL;
      if (count > 0 && FAILED(gp::CheckAvailable(stream, std::uint64_t(count) * kMinOldEntryBytes))) return E_FAIL;
      for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IGPDataTypeName> name;
        if (FAILED(gp::LoadObject(stream, IGPDataTypeName::iid, name.PutVoid()))) return E_FAIL;
        if (version == 1 && FAILED(gp::LoadAndDropObject(stream))) return E_FAIL;
        Bstr text;
        std::int32_t number = 0;
        if (FAILED(gp::ReadText(stream, text.Out())) || FAILED(gp::ReadI32(stream, &number))) return E_FAIL;
        if (version == 3 && FAILED(gp::LoadAndDropObject(stream))) return E_FAIL;
      }
    }
    dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaTopoFeaturesTypeName::GetSizeMax(std::uint64_t* size) { return size ? S_OK : E_POINTER; }

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaTopoFeatures, ::ka::values::GPKaTopoFeatures)
KA_DEFINE_CLASS(GPKaTopoFeaturesType, ::ka::values::GPKaTopoFeaturesType)
KA_DEFINE_CLASS(GPKaTopoFeaturesTypeName, ::ka::values::GPKaTopoFeaturesTypeName)
