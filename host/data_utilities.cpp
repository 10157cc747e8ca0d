// The data utilities: data elements for paths, opened datasets, the data
// element a value stands for, and the plain value behind a variable. Every
// value that may name data makes them, so they live in libkahost; what
// reads data is asked of the data module, which the first such question
// loads.
#include <map>
#include <mutex>

#include "framework/data_module_services.h"
#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/host_tables.h"
#include "framework/model_services.h"
#include "host/data_support.h"
#include "host/host_class.h"

namespace ka::host::data {
namespace {

// Variables may hold parameters that hold variables; a cycle must not
// hang the caller.
constexpr int kMaxUnpackDepth = 32;

[[nodiscard]] HRESULT ElementServices(ComPtr<IDataElementServices>* services) {
  return CreateAndRun(CLSID_DataElementServices, services);
}

[[nodiscard]] HRESULT MakeElementFromPath(BSTR path, IDataElement** element) {
  ComPtr<IDataElementServices> services;
  HRESULT hr = ElementServices(&services);
  return FAILED(hr) ? hr : services->ElementFromPath(path, DataElementUnknown, element);
}

// The map layers of the process, by exact name: what an open map would show.
struct MapLayers {
  std::mutex mutex;
  std::map<std::u16string, ComPtr<IUnknown>> byName;
};
MapLayers& Layers() {
  static MapLayers* layers = new MapLayers;  // lives as long as the process
  return *layers;
}

class GPUtilities : public IGPUtilities, public IGPUtilitiesFields, public IGPLayerLookup {
 public:
  using Interfaces = InterfaceList<IGPUtilities, IGPUtilitiesFields, IGPLayerLookup>;
  virtual ~GPUtilities() = default;

  HRESULT FindLayer(BSTR name, LONG, IUnknown** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    return Guarded([&]() -> HRESULT {
      MapLayers& m = Layers();
      std::lock_guard lock(m.mutex);
      auto it = m.byName.find(std::u16string(View(name)));
      if (it == m.byName.end()) return S_FALSE;
      return it->second.CopyTo(layer);
    });
  }
  HRESULT PutMapLayer(BSTR name, IUnknown* layer) override {
    return Guarded([&]() -> HRESULT {
      if (View(name).empty()) return E_INVALIDARG;
      MapLayers& m = Layers();
      std::lock_guard lock(m.mutex);
      if (layer)
        m.byName[std::u16string(View(name))] = ComPtr<IUnknown>(layer);
      else
        m.byName.erase(std::u16string(View(name)));
      return S_OK;
    });
  }

  HRESULT MakeDataElement(BSTR path, IDataElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    return MakeElementFromPath(path, element);
  }

  // The host's data elements are their own opened datasets: they read the
  // dataset once and keep what a caller asks of it.
  HRESULT OpenDataset(BSTR path, IUnknown** dataset) override {
    if (!dataset) return E_POINTER;
    *dataset = nullptr;
    return Guarded([&]() -> HRESULT {
      ComPtr<IDataElement> element;
      HRESULT hr = MakeElementFromPath(path, element.Put());
      if (FAILED(hr)) return hr;
      auto geo = element.As<IGeoDataset>();
      if (!geo) return E_FAIL;
      return geo->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(dataset));
    });
  }

  HRESULT DecodeDataElement(IGPValue* value, IDataElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (!value) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<IGPValue> plain;
      HRESULT hr = UnpackGPValue(value, plain.Put());
      if (FAILED(hr)) return hr;
      if (auto e = plain.As<IDataElement>()) return e.CopyTo(element);
      if (auto layer = plain.As<IGPLayerAccess>()) return layer->get_DataElement(element);
      if (plain.As<IGPLayer>()) return E_FAIL;
      Bstr text;
      if (auto s = plain.As<IGPString>())
        hr = s->get_Value(text.Out());
      else
        hr = plain->GetAsText(text.Out());
      if (FAILED(hr)) return hr;
      return MakeElementFromPath(text.Get(), element);
    });
  }

  HRESULT UnpackGPValue(IUnknown* object, IGPValue** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!object) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      // The caller's object is used as lent; a level below it is kept
      // alive by the reference its holder handed out.
      IUnknown* current = object;
      ComPtr<IGPValue> level;
      for (int depth = 0; depth < kMaxUnpackDepth; ++depth) {
        ComPtr<IGPValue> held;
        if (auto var = QueryAs<IGPVariable>(current)) {
          HRESULT hr = var->get_Value(held.Put());
          if (FAILED(hr)) return hr;
        } else if (auto param = QueryAs<IGPParameter>(current)) {
          HRESULT hr = param->get_Value(held.Put());
          if (FAILED(hr)) return hr;
        } else {
          void* plain = nullptr;
          if (FAILED(current->QueryInterface(IGPValue::iid, &plain)) || !plain) return E_NOINTERFACE;
          *value = static_cast<IGPValue*>(plain);
          return S_OK;
        }
        if (!held) return E_FAIL;  // a variable that holds nothing
        level = std::move(held);
        current = level.Get();
      }
      return E_FAIL;
    });
  }

  // IGPUtilitiesFields
  HRESULT FindField(IGPValue* dataset, BSTR name, IGPValue** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    return Guarded([&]() -> HRESULT {
      ComPtr<IDataElement> element;
      ComPtr<IDataElementServices> services;
      HRESULT hr = ElementOfDataset(dataset, &element);
      if (FAILED(hr) || FAILED(hr = ElementServices(&services))) return hr;
      return services->FindField(element.Get(), name, field);
    });
  }

  HRESULT GetFields(IGPValue* dataset, IArray** fields) override {
    if (!fields) return E_POINTER;
    *fields = nullptr;
    return Guarded([&]() -> HRESULT {
      ComPtr<IDataElement> element;
      ComPtr<IDataElementServices> services;
      HRESULT hr = ElementOfDataset(dataset, &element);
      if (FAILED(hr) || FAILED(hr = ElementServices(&services))) return hr;
      return services->GetFields(element.Get(), fields);
    });
  }

 private:
  [[nodiscard]] HRESULT ElementOfDataset(IGPValue* dataset, ComPtr<IDataElement>* element) {
    if (!dataset) return E_POINTER;
    return DecodeDataElement(dataset, element->Put());
  }
};

KA_HOST_SHARED_CLASS(CLSID_GPUtilities, GPUtilities)

}  // namespace
}  // namespace ka::host::data
