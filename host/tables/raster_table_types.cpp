// The raster column type of the raster-based tables: it takes raster
// datasets and raster layers, and a text becomes a raster layer.
#include "framework/host_clsids.h"
#include "framework/host_tables.h"
#include "host/host_class.h"
#include "host/host_util.h"

namespace ka::host::tables {
namespace {

// Defines and registers the data type whose columns accept raster datasets and raster layers. Data
// types are checked by the interfaces they answer, using this probe, while values are first
// unpacked and then checked by their class identifier. Either way the outcome goes through the
// shared message helpers, except that an accepted value with a domain is left to the domain.
bool Answers(IUnknown* object, const IID& iid) {
  ComPtr<IUnknown> probe;
  return object && SUCCEEDED(object->QueryInterface(iid, probe.PutVoid())) && probe;
}

class GPRasterDataLayerType : public GPDataType, public IGPRasterDataLayerType {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPRasterDataLayerType>;

  GPRasterDataLayerType() {
    Fields f;
    f.name = u"GPRasterDataLayer";
    f.displayName = u"Raster Dataset or Layer";
    f.category = u"Data Elements";
    f.typeClsid = CLSID_GPRasterDataLayerType;
    f.valueClsid = CLSID_GPRasterLayer;
    f.controlClsid = CLSID_MdStringCtrl;
    f.typeIid = IGPRasterDataLayerType::iid;
    f.valueIid = IGPValue::iid;
    SetFields(std::move(f));
  }
  virtual ~GPRasterDataLayerType() = default;

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!candidate) return E_POINTER;
    // One matching interface is enough: this type itself, the raster dataset type or the raster
    // layer type.
    const bool accepted = Answers(candidate, IGPRasterDataLayerType::iid) ||
                          Answers(candidate, IDERasterDatasetType::iid) || Answers(candidate, IGPRasterLayerType::iid);
    return gp::MakeDataTypeErrorMessage(accepted, candidate, message);
  }

  // Unpacked, a raster dataset or a raster layer is accepted; then the
  // domain decides.
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!value) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<IGPValue> plain;
      HRESULT hr = gp::UnpackValue(value, plain.Put());
      if (FAILED(hr)) return hr;
      CLSID clsid{};
      auto persist = plain.As<IPersist>();
      // The class identifier must match exactly, so a value of another class is refused even if it
      // offers raster interfaces. A value without IPersist cannot be identified and is refused
      // too.
      const bool accepted = persist && SUCCEEDED(persist->GetClassID(&clsid)) &&
                            (clsid == CLSID_GPRasterLayer || clsid == CLSID_DERasterDataset);
      // The domain sees the unpacked value, and only once its class is accepted; a refused value
      // gets the type error whatever the domain holds.
      if (accepted && domain) return domain->CheckMembership(plain.Get(), message);
      return gp::MakeValueErrorMessage(accepted, plain.Get(), message);
    });
  }
};

}  // namespace
}  // namespace ka::host::tables

KA_HOST_CLASS(CLSID_GPRasterDataLayerType, ka::host::tables::GPRasterDataLayerType)
