// The data module's answers to the host's data utilities: data elements
// for paths and the fields of an element (host/data_utilities.cpp asks).
#include "framework/data_module_services.h"
#include "framework/host_clsids.h"
#include "host/data/data_elements.h"
#include "host/data/dataset_fields.h"
#include "host/data_support.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "platform/creation.h"

namespace ka::host::data {

namespace {

class DataElementServices : public IDataElementServices {
 public:
  using Interfaces = InterfaceList<IDataElementServices>;

  HRESULT ElementFromPath(BSTR path, LONG wanted, IDataElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    return MakeElementFromPath(View(path), static_cast<DataElementKind>(wanted), element);
  }

  HRESULT GetFields(IDataElement* element, IArray** fields) override {
    if (!fields) return E_POINTER;
    *fields = nullptr;
    return Guarded([&]() -> HRESULT {
      std::vector<tables::DatasetField> found;
      HRESULT hr = tables::FieldsOfElement(element, &found);
      if (FAILED(hr)) return hr;
      ComPtr<IArray> list;
      if (FAILED(hr = CreateAndRun(CLSID_Array, &list))) return hr;
      for (const auto& f : found) {
        ComPtr<IGPValue> value;
        if (FAILED(hr = tables::MakeFieldValue(f, value.Put())) || FAILED(hr = list->Add(value.Get()))) return hr;
      }
      *fields = list.Detach();
      return S_OK;
    });
  }

  HRESULT FindField(IDataElement* element, BSTR name, IGPValue** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    return Guarded([&]() -> HRESULT {
      std::vector<tables::DatasetField> fields;
      HRESULT hr = tables::FieldsOfElement(element, &fields);
      if (FAILED(hr)) return hr;
      for (const auto& f : fields)
        if (EqualsNoCase(f.name, View(name))) return tables::MakeFieldValue(f, field);
      return E_FAIL;
    });
  }
};

}  // namespace

KA_HOST_SHARED_CLASS(CLSID_DataElementServices, DataElementServices)

}  // namespace ka::host::data
