// Layer values (a raster layer, a feature layer) that show one data
// element, and the field value that names one field of a table.
#include <algorithm>

#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "host/data/data_elements.h"
#include "host/data_support.h"
#include "host/host_class.h"
#include "host/path_value.h"

namespace ka::host::data {
namespace {

// A layer's text is its element's path; its stream record the base record
// and that path, its XML the base elements and "CatalogPath".
class LayerBase : public PathValue,
                  public IGPLayer,
                  public IGPLayerAccess,
                  public IDEGeoDataset,
                  public IGeoDataset,
                  public IGPLayerEdit {
 public:
  HRESULT GetAsText(BSTR* text) override { return CopyOut(path_, text); }

  // Looks up the dataset the text names. The layer is emptied first, so a refused text leaves it
  // empty instead of still showing the old dataset. On success the path comes from the element,
  // not from the text as typed.
  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return Guarded([&]() -> HRESULT {
      Empty();
      if (View(text).empty()) return EmptyValueMessage(message);
      ComPtr<IDataElement> element;
      // A path that names no data of the kind is refused; memory running
      // out is no such path.
      HRESULT hr = MakeElementFromPath(View(text), kind_, element.Put());
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) return InvalidValueMessage(this, message);
      hr = Show(element.Get());
      if (FAILED(hr)) return hr;
      return SuccessMessage(message);
    });
  }

  // Drops the element and its path, but not a name given through put_LayerName.
  HRESULT Empty() override {
    element_.Reset();
    path_.clear();
    return GPValue::Empty();
  }

  // IClone: the copy shows a copy of the element.
  HRESULT Assign(IClone* other) override {
    // Copies another layer of the same class. The element and path are collected in locals before
    // the base class is assigned, so a source refused on the way leaves this layer's own members
    // alone.
    if (!other) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto layer = QueryAs<IGPLayerAccess>(other);
      auto persist = QueryAs<IPersist>(other);
      CLSID theirs{}, ours{};
      // Comparing class identifiers keeps a raster layer from taking over a feature layer,
      // although both offer the same interfaces.
      if (!layer || !persist || FAILED(persist->GetClassID(&theirs)) || FAILED(GetClassID(&ours)) || theirs != ours)
        return E_INVALIDARG;
      ComPtr<IDataElement> element;
      ComPtr<IDataElement> copy;
      // A source without an element is no error: it may hold a path alone, which is copied below.
      // Running out of memory must not be mistaken for that case, hence the throw.
      if (SUCCEEDED(ThrowIfOutOfMemory(layer->get_DataElement(element.Put()))) && element) {
        ComPtr<IClone> c;
        if (auto cl = element.As<IClone>(); cl && SUCCEEDED(ThrowIfOutOfMemory(cl->Clone(c.Put()))) && c)
          copy = c.As<IDataElement>();
        // An element that cannot be cloned is shared. With a clone, a later put_Extent on one
        // layer does not reach the other.
        if (!copy) copy = element;
      }
      auto value = QueryAs<IGPValue>(other);
      Bstr text;
      if (!value || FAILED(ThrowIfOutOfMemory(value->GetAsText(text.Out())))) return E_INVALIDARG;
      HRESULT hr = GPValue::Assign(other);
      if (FAILED(hr)) return hr;
      element_ = copy;
      path_ = std::u16string(text.View());
      named_ = false;
      layerName_.clear();
      // IGPLayerAccess answers the name in effect but not whether it was put explicitly, so the
      // flag is read from the class itself. For another implementation the name follows the
      // element or the path.
      if (auto* mine = dynamic_cast<LayerBase*>(layer.Get())) {
        named_ = mine->named_;
        layerName_ = mine->layerName_;
      }
      return S_OK;
    });
  }

  // IGPLayerAccess
  HRESULT get_DataElement(IDataElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    // Also the answer of a layer that has a path but whose dataset could not be opened (see
    // TakePath).
    if (!element_) return E_FAIL;
    return element_.CopyTo(element);
  }
  // Null empties the layer. An element of another kind is refused before anything changes; an
  // accepted one is held by reference, not copied.
  HRESULT putref_DataElement(IDataElement* element) override {
    return Guarded([&]() -> HRESULT {
      if (!element) return Empty();
      LONG kind = DataElementUnknown;
      if (FAILED(element->get_Kind(&kind)) || kind != kind_) return E_INVALIDARG;
      return Show(element);
    });
  }
  // The name put explicitly comes first, then the element's own, then the last component of the
  // path for a layer whose dataset is missing.
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    if (named_) return CopyOut(layerName_, name);
    if (element_) return element_->get_Name(name);
    return CopyOut(LastComponent(path_), name);
  }

  // IGPLayerEdit: a name of the layer's own, kept whatever it shows.
  HRESULT put_LayerName(BSTR name) override {
    return Guarded([&] {
      layerName_ = std::u16string(View(name));
      // A flag rather than a test for empty text, so that an empty name counts as a chosen one
      // too.
      named_ = true;
      dirty_ = true;
      return S_OK;
    });
  }

  // IDEGeoDataset and IGeoDataset: the element's.
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    auto geo = Geo();
    return geo ? geo->get_Extent(extent) : E_FAIL;
  }
  // Goes to the element itself, so whoever else holds that element sees the new extent.
  HRESULT put_Extent(IEnvelope* extent) override {
    auto geo = Geo();
    return geo ? geo->put_Extent(extent) : E_FAIL;
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    auto geo = Geo();
    return geo ? geo->get_SpatialReference(sr) : E_FAIL;
  }
  HRESULT put_SpatialReference(ISpatialReference* sr) override {
    auto geo = Geo();
    return geo ? geo->put_SpatialReference(sr) : E_FAIL;
  }

 protected:
  // The kind decides which paths and elements the layer accepts; the class identifiers are what
  // Assign compares.
  LayerBase(DataElementKind kind, const CLSID& value, const CLSID& type) : kind_(kind) { SetClassIds(value, type); }
  virtual ~LayerBase() = default;

 private:
  // Null when the layer has no element or the element does not offer the interface. The four
  // methods above turn that into E_FAIL.
  ComPtr<IDEGeoDataset> Geo() const { return element_ ? element_.As<IDEGeoDataset>() : ComPtr<IDEGeoDataset>(); }

  [[nodiscard]] HRESULT Show(IDataElement* element) {
    Bstr path;
    // Read before anything is stored, so an element that cannot answer its path leaves the layer
    // as it was.
    HRESULT hr = element->get_CatalogPath(path.Out());
    if (FAILED(hr)) return hr;
    element_ = element;
    path_ = std::u16string(path.View());
    // An element without a path (a model's description of data it has not
    // named yet) leaves the layer empty: a set layer always has a path, so
    // its stream record and XML form read back.
    if (path_.empty()) {
      // The flag is set directly because Empty() would drop the element. It stays reachable
      // through get_DataElement while the value counts as empty.
      empty_ = true;
      dirty_ = true;
      return S_OK;
    }
    SetModified();
    return S_OK;
  }

  // As for data elements: a saved layer whose dataset is gone keeps its
  // path and shows no element.
  const std::u16string& StoredPath() const override { return path_; }
  // Restores the layer from a stored path, opening the dataset again when it is there.
  HRESULT TakePath(std::u16string_view path) override {
    if (empty_) return S_OK;
    ComPtr<IDataElement> element;
    HRESULT hr = MakeElementFromPath(path, kind_, element.Put());
    if (SUCCEEDED(hr)) return Show(element.Get());
    // Out of memory says nothing about the dataset, so it is passed on instead of being treated as
    // a missing one.
    if (hr == E_OUTOFMEMORY) return hr;
    std::string utf8;
    // Only the normalised path is kept; the UTF-8 form is a by-product. The call fails only when
    // the text is no usable path.
    return NormalizePath(path, &path_, &utf8) ? S_OK : E_FAIL;
  }

  const DataElementKind kind_;
  ComPtr<IDataElement> element_;
  std::u16string path_;
  std::u16string layerName_;
  bool named_ = false;
};

// One list for both layer classes. An interface added to LayerBase has to be added here as well to
// be part of their lists.
#define KA_LAYER_INTERFACES                                                                                \
  IGPValue, IGPDescribe, IClone, IPersistStream, Alias<IPersist, IPersistStream>, IXMLSerialize, IGPLayer, \
      IGPLayerAccess, IDEGeoDataset, IGeoDataset, IGPLayerEdit

// This class and the next differ only in the element kind and class identifiers passed on; the
// behaviour is all in LayerBase.
class GPRasterLayer : public LayerBase {
 public:
  using Interfaces = InterfaceList<KA_LAYER_INTERFACES>;
  GPRasterLayer() : LayerBase(DataElementRasterDataset, CLSID_GPRasterLayer, CLSID_GPRasterLayerType) {}
  virtual ~GPRasterLayer() = default;
};

class GPFeatureLayer : public LayerBase {
 public:
  using Interfaces = InterfaceList<KA_LAYER_INTERFACES>;
  GPFeatureLayer() : LayerBase(DataElementFeatureClass, CLSID_GPFeatureLayer, CLSID_GPFeatureLayerType) {}
  virtual ~GPFeatureLayer() = default;
};

#undef KA_LAYER_INTERFACES

// A field: name (the text form), alias and type code. Stream record: base
// record, name, alias, 32-bit type code; XML: base elements, then "Name",
// "AliasName" and "FieldType" unless empty.
class FieldValue : public GPValue, public IGPField {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPDescribe, IClone, IPersistStream, Alias<IPersist, IPersistStream>,
                                   IXMLSerialize, IGPField>;
  FieldValue() { SetClassIds(CLSID_Field, CLSID_FieldType); }
  virtual ~FieldValue() = default;

  HRESULT GetAsText(BSTR* text) override { return CopyOut(name_, text); }
  // Sets the name from text with spaces trimmed at both ends: "  POP 2000 " becomes "POP 2000".
  // Only the space character is trimmed, not tabs. Text of nothing but spaces empties the value
  // and gets the message for an empty one.
  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return Guarded([&]() -> HRESULT {
      std::u16string_view t = View(text);
      while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
      Empty();
      if (t.empty()) return EmptyValueMessage(message);
      name_ = std::u16string(t);
      SetModified();
      return SuccessMessage(message);
    });
  }
  // Empties the name; alias and type stay, they describe the field slot.
  HRESULT Empty() override {
    name_.clear();
    return GPValue::Empty();
  }

  // Accepts any object that offers IGPField. All three properties are read before the base class
  // is assigned, so a failing getter leaves this field unchanged.
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto f = QueryAs<IGPField>(other);
      if (!f) return E_INVALIDARG;
      Bstr name, alias;
      LONG type = GPFieldTypeString;
      HRESULT hr;
      if (FAILED(hr = f->get_Name(name.Out())) || FAILED(hr = f->get_AliasName(alias.Out())) ||
          FAILED(hr = f->get_Type(&type)))
        return hr;
      hr = GPValue::Assign(other);
      if (FAILED(hr)) return hr;
      name_ = std::u16string(name.View());
      alias_ = std::u16string(alias.View());
      type_ = type;
      return S_OK;
    });
  }

  // Reads in exactly the order Save writes: base record, name, alias, type code. The parts go into
  // locals first, so a record that breaks off or has an invalid type never leaves a new name
  // beside an old type.
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      Empty();
      HRESULT hr = GPValue::Load(stream);
      if (FAILED(hr)) return hr;
      Bstr name, alias;
      std::int32_t type = 0;
      if (FAILED(hr = gp::ReadText(stream, name.Out())) || FAILED(hr = gp::ReadText(stream, alias.Out())) ||
          FAILED(hr = gp::ReadI32(stream, &type)))
        return hr;
      if (!ValidType(type)) return E_FAIL;
      name_ = std::u16string(name.View());
      alias_ = std::u16string(alias.View());
      type_ = type;
      // The value now matches its stream, so there is nothing to save.
      dirty_ = false;
      return S_OK;
    });
  }
  // Writes name, alias and type even for an empty value, because Load reads them unconditionally.
  // A change to this record needs the same change in Load and GetSizeMax.
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HRESULT hr = GPValue::Save(stream, clearDirty);
      if (FAILED(hr) || FAILED(hr = gp::WriteText(stream, std::u16string_view(name_))) ||
          FAILED(hr = gp::WriteText(stream, std::u16string_view(alias_))))
        return hr;
      return gp::WriteI32(stream, type_);
    });
  }
  // Adds for each text a 4-byte length and 2 bytes per UTF-16 unit, then 4 bytes for the type.
  // Name "ID" with no alias adds 4 + 4 + 4 + 0 + 4 = 16.
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    HRESULT hr = GPValue::GetSizeMax(size);
    if (FAILED(hr)) return hr;
    *size += 4 + 2 * static_cast<std::uint64_t>(name_.size()) + 4 + 2 * static_cast<std::uint64_t>(alias_.size()) + 4;
    return S_OK;
  }
  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HRESULT hr = GPValue::Serialize(data);
      // An empty field ends after the base elements, and Deserialize stops at the same point.
      if (FAILED(hr) || empty_) return hr;
      if (FAILED(hr = data->AddString(Bstr(u"Name").Get(), Bstr(name_).Get())) ||
          FAILED(hr = data->AddString(Bstr(u"AliasName").Get(), Bstr(alias_).Get())))
        return hr;
      return data->AddInteger(Bstr(u"FieldType").Get(), type_);
    });
  }
  HRESULT Deserialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      Empty();
      HRESULT hr = GPValue::Deserialize(data);
      if (FAILED(hr) || empty_) return hr;
      LONG i = -1;
      Bstr name, alias;
      LONG type = GPFieldTypeString;
      // The name is required once the value is not empty. Alias and type may be missing and then
      // stay at empty text and the string type.
      if (data->Find(Bstr(u"Name").Get(), &i) != S_OK) return E_FAIL;
      if (FAILED(hr = data->GetString(i, name.Out()))) return FailureOf(hr);
      if (data->Find(Bstr(u"AliasName").Get(), &i) == S_OK && FAILED(hr = data->GetString(i, alias.Out())))
        return FailureOf(hr);
      // A type element that is present but unreadable or out of range fails the whole read instead
      // of falling back to the default.
      if (data->Find(Bstr(u"FieldType").Get(), &i) == S_OK && (FAILED(data->GetInteger(i, &type)) || !ValidType(type)))
        return E_FAIL;
      name_ = std::u16string(name.View());
      alias_ = std::u16string(alias.View());
      type_ = type;
      return S_OK;
    });
  }

  // IGPField
  HRESULT get_Name(BSTR* name) override { return CopyOut(name_, name); }
  // An empty name empties the value. Unlike SetAsText, this keeps surrounding spaces.
  HRESULT put_Name(BSTR name) override {
    return Guarded([&]() -> HRESULT {
      if (View(name).empty()) return Empty();
      name_ = std::u16string(View(name));
      SetModified();
      return S_OK;
    });
  }
  HRESULT get_AliasName(BSTR* alias) override { return CopyOut(alias_, alias); }
  HRESULT put_AliasName(BSTR alias) override {
    return Guarded([&]() -> HRESULT {
      alias_ = std::u16string(View(alias));
      // Only the dirty flag is set: whether the field counts as empty depends on its name, not on
      // its alias or type.
      dirty_ = true;
      return S_OK;
    });
  }
  HRESULT get_Type(LONG* type) override { return Answer(type, type_); }
  HRESULT put_Type(LONG type) override {
    if (!ValidType(type)) return E_INVALIDARG;
    type_ = type;
    dirty_ = true;
    return S_OK;
  }

 private:
  // Treats the type codes as one unbroken range, ends included. put_Type, Load and Deserialize use
  // it to refuse codes from outside.
  static bool ValidType(LONG t) { return t >= GPFieldTypeSmallInteger && t <= GPFieldTypeBlob; }

  std::u16string name_, alias_;
  LONG type_ = GPFieldTypeString;
};

}  // namespace

// The classes sit in an unnamed namespace, so code elsewhere cannot name them and reaches them by
// these class identifiers.
KA_HOST_CLASS(CLSID_GPRasterLayer, GPRasterLayer)
KA_HOST_CLASS(CLSID_GPFeatureLayer, GPFeatureLayer)
KA_HOST_CLASS(CLSID_Field, FieldValue)

}  // namespace ka::host::data
