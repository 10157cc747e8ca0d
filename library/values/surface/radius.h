// The search radius parameter of the interpolation tools: a fixed search
// (a distance and a minimum count of points) or a variable one (a count of
// points and a maximum distance). The value remembers what was last given
// to each kind, so that switching kinds and back restores it, and builds a
// host radius object for the tools.
#pragma once

#include <string>

#include "framework/remap_services.h"
#include "interfaces/ka_surface_models.h"
#include "library/skeleton/value_skeleton.h"
#include "library/values/surface/own_interface_type.h"

namespace ka::values {

struct RadiusTypeTraits {
  static constexpr const CLSID& kClsid = CLSID_GPKaRadiusType;
  static constexpr char16_t kClassName[] = u"GPKaRadiusType";
  static constexpr skel::TypeDescriptor kDescriptor{
      u"GPKaRadius",     1057, &CLSID_GPKaRadiusType, &CLSID_GPKaRadius, &CLSID_GPKaRadiusCtrl, &IGPKaRadiusType::iid,
      &IGPKaRadius::iid,
  };
  using TypeInterface = IGPKaRadiusType;
  using ValueInterface = IGPKaRadius;
};
using GPKaRadiusType = OwnInterfaceType<RadiusTypeTraits>;

class GPKaRadius : public frame::Unknown, public GPValue, public IGPKaRadius, public IGPKaRadiusPS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaRadius;
  static constexpr char16_t kClassName[] = u"GPKaRadius";
  using Interfaces = InterfaceList<IGPKaRadius, IGPKaRadiusPS, IGPValue, IXMLSerialize, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>>;

  GPKaRadius();

  // IGPKaRadius
  HRESULT get_RadiusType(LONG* type) override;
  HRESULT SetFixed(double distance, const VARIANT* minimumCount) override;
  HRESULT SetVariable(LONG count, const VARIANT* maximumDistance) override;

  // IGPKaRadiusPS
  HRESULT get_HostRadius(IRasterRadius** radius) override;
  HRESULT QueryRadius(LONG kind, double* distance, LONG* count) override;
  HRESULT SetRadius(LONG kind, double distance, LONG count) override;

  // IGPValue
  HRESULT Empty() override;
  HRESULT GetAsText(BSTR* text) override;
  HRESULT SetAsText(BSTR text, IGPMessage** message) override;

  // IClone
  HRESULT Assign(IClone* other) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;

  // IPersistStream
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;

  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 2;

  void ResetFields();
  // The two searches as the setters leave them.
  void ApplyFixed(double distance, LONG count);
  void ApplyVariable(LONG count, double distance);
  [[nodiscard]] HRESULT ParseText(BSTR text, IGPMessage** message);
  // The variant conversions of the minimum count and maximum distance.
  // A variant's number: S_OK, S_FALSE for a variant that holds no number
  // (*out is then 0), or the failure that kept it from being read.
  HRESULT VariantToLong(const VARIANT* v, LONG* out);
  HRESULT VariantToDouble(const VARIANT* v, double* out);

  LONG radiusType_ = GPKaRadiusVariable;
  LONG pointCount_ = 12;
  double distance_ = 0;
  double fixedDistance_ = 0;
  LONG variableCount_ = 12;
  // The remembered parameters of the other kind. The count is kept as the
  // whole number its text would read back as; the distance as given, its
  // text (15 significant digits, read back by the tokenizer's conversion)
  // made only when it is asked for.
  LONG fixedCount_ = 0;
  double variableDistance_ = 0;
  bool variableDistanceGiven_ = false;
  ComPtr<IGPMessageBuilder> builder_;
  ComPtr<IRasterAnalysisUtilities> utilities_;
  ComPtr<IGPTokenizer> numbers_;  // the number conversion of the remembered texts
};

}  // namespace ka::values
