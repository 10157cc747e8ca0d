// Data element values: raster datasets, feature classes, tables, files and
// folders, each named by its path. The text form is the path; setting it
// reads the element's description once (extent, spatial reference, cell
// size, fields) and keeps it; a raster reads its spatial reference when it
// is first asked for.
#include "host/data/data_elements.h"

#include <algorithm>
#include <cmath>

#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "framework/host_clsids.h"
#include "host/data/envelope.h"
#include "host/data/spatial_reference.h"
#include "host/data_support.h"
#include "host/host_class.h"
#include "host/path_value.h"
#include "platform/creation.h"

namespace ka::host::data {
namespace {

// One implementation for every kind; each kind's class lists the
// interfaces it answers, so that a table never answers IDEGeoDataset and a
// folder answers nothing but IDataElement beside the value interfaces.
class DataElementBase : public PathValue,
                        public IDataElement,
                        public IDEGeoDataset,
                        public IGeoDataset,
                        public IDERasterDataset,
                        public IDETable,
                        public IDETableFieldTypes,
                        public IDataElementState,
                        public IDataElementEdit,
                        public IDEFeatureClassEdit,
                        public IDERasterDatasetEdit {
 public:
  // IGPValue
  HRESULT GetAsText(BSTR* text) override { return CopyOut(desc_.path, text); }

  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return Guarded([&]() -> HRESULT {
      Empty();
      Description d;
      if (View(text).empty()) return EmptyValueMessage(message);
      // A path that names nothing of this kind leaves the value empty;
      // memory running out while looking is no answer about the path.
      if (FAILED(ThrowIfOutOfMemory(DescribePath(View(text), kind_, &d)))) return InvalidValueMessage(this, message);
      desc_ = std::move(d);
      described_ = true;
      SetModified();
      return SuccessMessage(message);
    });
  }

  HRESULT Empty() override {
    desc_ = Description{};
    desc_.kind = kind_;
    described_ = false;
    return GPValue::Empty();
  }

  // IClone
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto state = QueryAs<IDataElementState>(other);
      if (!state) return E_INVALIDARG;
      Description d;
      bool otherEmpty = true, otherDescribed = false;
      HRESULT hr = state->CopyState(&d, &otherEmpty, &otherDescribed);
      if (FAILED(hr)) return hr;
      if (d.kind != kind_) return E_INVALIDARG;
      hr = GPValue::Assign(other);
      if (FAILED(hr)) return hr;
      desc_ = std::move(d);
      described_ = otherDescribed;
      return S_OK;
    });
  }

  // IDataElement
  HRESULT get_CatalogPath(BSTR* path) override { return CopyOut(desc_.path, path); }
  HRESULT get_Name(BSTR* name) override { return CopyOut(desc_.name, name); }
  HRESULT get_Kind(LONG* kind) override { return Answer(kind, kind_); }

  // IDEGeoDataset and IGeoDataset. Every call answers a new envelope: the
  // caller may change it.
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    if (!Described()) return E_FAIL;
    return Guarded([&]() -> HRESULT {
      ComPtr<ISpatialReference> sr;
      HRESULT hr = get_SpatialReference(sr.Put());
      if (FAILED(hr)) return hr;
      return NewEnvelope(!desc_.hasExtent, desc_.xmin, desc_.ymin, desc_.xmax, desc_.ymax, sr.Get(), extent);
    });
  }
  // Overrides the extent read from the dataset; null or an empty envelope
  // leaves the element without one.
  HRESULT put_Extent(IEnvelope* extent) override {
    if (!Described()) return E_FAIL;
    if (!extent) {
      desc_.hasExtent = false;
      return S_OK;
    }
    VARIANT_BOOL empty = VARIANT_TRUE;
    HRESULT hr = extent->get_IsEmpty(&empty);
    if (FAILED(hr)) return hr;
    if (empty) {
      desc_.hasExtent = false;
      return S_OK;
    }
    double x0, y0, x1, y1;
    if (FAILED(hr = extent->get_XMin(&x0)) || FAILED(hr = extent->get_YMin(&y0)) ||
        FAILED(hr = extent->get_XMax(&x1)) || FAILED(hr = extent->get_YMax(&y1)))
      return hr;
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return E_INVALIDARG;
    desc_.xmin = std::min(x0, x1);
    desc_.ymin = std::min(y0, y1);
    desc_.xmax = std::max(x0, x1);
    desc_.ymax = std::max(y0, y1);
    desc_.hasExtent = true;
    return S_OK;
  }
  // An element without a spatial reference answers the unknown coordinate
  // system.
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    if (!Described()) return E_FAIL;
    return Guarded([&]() -> HRESULT {
      ComPtr<ISpatialReference> known;
      HRESULT hr = SpatialReferenceOf(desc_, &known);
      if (FAILED(hr)) return hr;
      if (known) return known.CopyTo(sr);
      return NewUnknownSpatialReference(sr);
    });
  }
  HRESULT put_SpatialReference(ISpatialReference* sr) override {
    if (!Described()) return E_FAIL;
    return Guarded([&]() -> HRESULT {
      OGRSpatialReference srs;
      if (!ToOgr(sr, &srs)) {
        desc_.sr.Reset();
        desc_.deferredSr.reset();
        return S_OK;
      }
      // A copy of our own: the element hands it out and it must not change.
      ComPtr<ISpatialReference> own;
      HRESULT hr = WrapOgr(srs, own.Put());
      if (FAILED(hr)) return hr;
      desc_.sr = own;
      desc_.deferredSr.reset();
      return S_OK;
    });
  }

  // IDERasterDataset
  HRESULT get_MeanCellSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    if (!Described() || kind_ != DataElementRasterDataset) return E_FAIL;
    *width = desc_.cellWidth;
    *height = desc_.cellHeight;
    return S_OK;
  }
  HRESULT get_BandCount(LONG* count) override {
    if (!count) return E_POINTER;
    if (!Described() || kind_ != DataElementRasterDataset) return E_FAIL;
    *count = desc_.bandCount;
    return S_OK;
  }

  // IDETable and IDETableFieldTypes
  HRESULT get_FieldCount(LONG* count) override {
    if (!count) return E_POINTER;
    if (!Described()) return E_FAIL;
    *count = static_cast<LONG>(desc_.fields.size());
    return S_OK;
  }
  HRESULT get_FieldName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!Described()) return E_FAIL;
    if (index < 0 || static_cast<std::size_t>(index) >= desc_.fields.size()) return E_INVALIDARG;
    return CopyOut(desc_.fields[static_cast<std::size_t>(index)].name, name);
  }
  HRESULT get_FieldType(LONG index, LONG* type) override {
    if (!type) return E_POINTER;
    if (!Described()) return E_FAIL;
    if (index < 0 || static_cast<std::size_t>(index) >= desc_.fields.size()) return E_INVALIDARG;
    *type = desc_.fields[static_cast<std::size_t>(index)].type;
    return S_OK;
  }

  // IDataElementState
  HRESULT CopyState(Description* out, bool* empty, bool* described) override {
    if (!out || !empty || !described) return E_POINTER;
    return Guarded([&] {
      *out = desc_;
      *empty = empty_;
      *described = described_;
      return S_OK;
    });
  }

  // IDataElementEdit: the element holds what it is told; nothing is read
  // from the disk. A new path keeps the extent and what else was told.
  HRESULT put_CatalogPath(BSTR path) override {
    return Guarded([&]() -> HRESULT {
      if (View(path).empty()) {
        Description::Told keep = std::move(desc_.told);
        Empty();
        desc_.told = std::move(keep);
        return S_OK;
      }
      std::u16string normal;
      std::string utf8;
      if (!NormalizePath(View(path), &normal, &utf8)) return E_INVALIDARG;
      desc_.path = std::move(normal);
      desc_.name = LastComponent(desc_.path);
      desc_.kind = kind_;
      described_ = true;
      SetModified();
      return S_OK;
    });
  }
  HRESULT put_ElementFlag(VARIANT_BOOL flag) override { return Tell(desc_.told.elementFlag, flag != VARIANT_FALSE); }
  HRESULT get_ElementFlag(VARIANT_BOOL* flag) override { return Answer(flag, Bool(desc_.told.elementFlag)); }
  HRESULT put_DatasetFlag(VARIANT_BOOL flag) override { return Tell(desc_.told.datasetFlag, flag != VARIANT_FALSE); }
  HRESULT get_DatasetFlag(VARIANT_BOOL* flag) override { return Answer(flag, Bool(desc_.told.datasetFlag)); }
  HRESULT putref_Children(IArray* children) override { return Tell(desc_.told.children, ComPtr<IArray>(children)); }
  HRESULT get_Children(IArray** children) override { return Told(desc_.told.children, children); }
  HRESULT putref_Fields(IFields* fields) override { return Tell(desc_.told.fields, ComPtr<IFields>(fields)); }
  HRESULT get_Fields(IFields** fields) override { return Told(desc_.told.fields, fields); }
  // IDEFeatureClassEdit
  HRESULT put_GeometryCode(LONG code) override {
    if (code < GPGeometryNull || code > GPGeometryPolygon) return E_INVALIDARG;
    return Tell(desc_.told.geometryCode, code);
  }
  HRESULT get_GeometryCode(LONG* code) override { return Answer(code, desc_.told.geometryCode); }
  // IDERasterDatasetEdit
  HRESULT put_Format(BSTR format) override {
    return Guarded([&] { return Tell(desc_.told.format, std::u16string(View(format))); });
  }
  HRESULT get_Format(BSTR* format) override { return CopyOut(desc_.told.format, format); }
  HRESULT put_IntegerProperty(LONG value) override { return Tell(desc_.told.integerProperty, value); }
  HRESULT get_IntegerProperty(LONG* value) override { return Answer(value, desc_.told.integerProperty); }

  void Fill(Description d) {
    desc_ = std::move(d);
    described_ = true;
    SetModified();
    dirty_ = false;
  }

 protected:
  DataElementBase(DataElementKind kind, const CLSID& value, const CLSID& type) : kind_(kind) {
    SetClassIds(value, type);
    desc_.kind = kind;
  }
  virtual ~DataElementBase() = default;

 private:
  bool Described() const { return !empty_ && described_; }
  static VARIANT_BOOL Bool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }
  template <class F, class V>
  [[nodiscard]] HRESULT Tell(F& field, V value) {
    field = std::move(value);
    dirty_ = true;
    return S_OK;
  }
  template <class I>
  [[nodiscard]] static HRESULT Told(const ComPtr<I>& held, I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return held ? held.CopyTo(out) : S_FALSE;
  }

  // A path read back from a stream or a document: the element keeps it even
  // when the dataset is gone (or is not of this kind any more), so that a
  // saved model opens; such an element answers its path and nothing more.
  const std::u16string& StoredPath() const override { return desc_.path; }
  HRESULT TakePath(std::u16string_view path) override {
    if (empty_) return S_OK;
    Description d;
    if (SUCCEEDED(DescribePath(path, kind_, &d))) {
      desc_ = std::move(d);
      described_ = true;
      return S_OK;
    }
    std::string utf8;
    if (!NormalizePath(path, &desc_.path, &utf8)) return E_FAIL;
    desc_.name = LastComponent(desc_.path);
    desc_.kind = kind_;
    described_ = false;
    return S_OK;
  }

  const DataElementKind kind_;
  Description desc_;
  bool described_ = false;
};

// The interfaces every data element value answers.
#define KA_DATA_ELEMENT_VALUE_INTERFACES                                                                       \
  IGPValue, IGPDescribe, IClone, IPersistStream, Alias<IPersist, IPersistStream>, IXMLSerialize, IDataElement, \
      IDataElementState, IDataElementEdit

class DERasterDataset : public DataElementBase {
 public:
  using Interfaces = InterfaceList<KA_DATA_ELEMENT_VALUE_INTERFACES, IDEGeoDataset, IGeoDataset, IDERasterDataset,
                                   IDERasterDatasetEdit>;
  DERasterDataset() : DataElementBase(DataElementRasterDataset, CLSID_DERasterDataset, CLSID_DERasterDatasetType) {}
  virtual ~DERasterDataset() = default;
};

class DEFeatureClass : public DataElementBase {
 public:
  using Interfaces = InterfaceList<KA_DATA_ELEMENT_VALUE_INTERFACES, IDEGeoDataset, IGeoDataset, IDETable,
                                   IDETableFieldTypes, IDEFeatureClassEdit>;
  DEFeatureClass() : DataElementBase(DataElementFeatureClass, CLSID_DEFeatureClass, CLSID_DEFeatureClassType) {}
  virtual ~DEFeatureClass() = default;
};

class DETable : public DataElementBase {
 public:
  using Interfaces = InterfaceList<KA_DATA_ELEMENT_VALUE_INTERFACES, IDETable, IDETableFieldTypes>;
  DETable() : DataElementBase(DataElementTable, CLSID_DETable, CLSID_DETableType) {}
  virtual ~DETable() = default;
};

class DEFile : public DataElementBase {
 public:
  using Interfaces = InterfaceList<KA_DATA_ELEMENT_VALUE_INTERFACES>;
  DEFile() : DataElementBase(DataElementFile, CLSID_DEFile, CLSID_DEFileType) {}
  virtual ~DEFile() = default;
};

class DEFolder : public DataElementBase {
 public:
  using Interfaces = InterfaceList<KA_DATA_ELEMENT_VALUE_INTERFACES>;
  DEFolder() : DataElementBase(DataElementFolder, CLSID_DEFolder, CLSID_DEFolderType) {}
  virtual ~DEFolder() = default;
};

#undef KA_DATA_ELEMENT_VALUE_INTERFACES

template <class T>
[[nodiscard]] HRESULT MakeFilled(Description d, IDataElement** out) {
  auto obj = NewObject<T>();
  obj->Fill(std::move(d));
  return HandOut(obj, out);
}

}  // namespace

[[nodiscard]] HRESULT MakeElement(Description description, IDataElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    switch (description.kind) {
      case DataElementRasterDataset:
        return MakeFilled<DERasterDataset>(std::move(description), out);
      case DataElementFeatureClass:
        return MakeFilled<DEFeatureClass>(std::move(description), out);
      case DataElementTable:
        return MakeFilled<DETable>(std::move(description), out);
      case DataElementFile:
        return MakeFilled<DEFile>(std::move(description), out);
      case DataElementFolder:
        return MakeFilled<DEFolder>(std::move(description), out);
      default:
        return E_FAIL;
    }
  });
}

[[nodiscard]] HRESULT MakeElementFromPath(std::u16string_view text, DataElementKind wanted, IDataElement** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Description d;
  HRESULT hr = DescribePath(text, wanted, &d);
  if (FAILED(hr)) return hr;
  return MakeElement(std::move(d), out);
}

KA_HOST_CLASS(CLSID_DERasterDataset, DERasterDataset)
KA_HOST_CLASS(CLSID_DEFeatureClass, DEFeatureClass)
KA_HOST_CLASS(CLSID_DETable, DETable)
KA_HOST_CLASS(CLSID_DEFile, DEFile)
KA_HOST_CLASS(CLSID_DEFolder, DEFolder)

[[nodiscard]] HRESULT ElementOf(IUnknown* object, ComPtr<IDataElement>* element) {
  *element = QueryAs<IDataElement>(object);
  if (*element) return S_OK;
  auto value = QueryAs<IGPValue>(object);
  if (!value) return E_INVALIDARG;
  ComPtr<IGPUtilities> utilities;
  HRESULT hr = CreateAndRun(CLSID_GPUtilities, &utilities);
  if (FAILED(hr)) return hr;
  hr = utilities->DecodeDataElement(value.Get(), element->Put());
  if (FAILED(hr)) return hr;
  return *element ? S_OK : E_FAIL;
}

}  // namespace ka::host::data
