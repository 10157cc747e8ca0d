// The semivariogram parameter of the kriging tools: a model type, a lag
// size and optionally the major range, partial sill and nugget. The value
// keeps no model numbers of its own: its host semivariogram object holds
// them all; the value only knows which were given.
#pragma once

#include <string>

#include "interfaces/ka_surface_models.h"
#include "library/skeleton/value_skeleton.h"
#include "library/values/surface/own_interface_type.h"

namespace ka::values {

// The model name of a code ("None" for codes outside 2 to 8), and the code
// of a name in any letter case (0 for a word that names no model).
const char16_t* VariogramModelName(LONG code);
LONG VariogramModelCode(std::u16string_view name);

struct SemiVariogramTypeTraits {
  static constexpr const CLSID& kClsid = CLSID_GPKaSemiVariogramType;
  static constexpr char16_t kClassName[] = u"GPKaSemiVariogramType";
  static constexpr skel::TypeDescriptor kDescriptor{
      u"GPKaSemiVariogram",         1079,
      &CLSID_GPKaSemiVariogramType, &CLSID_GPKaSemiVariogram,
      &CLSID_GPKaSemiVariogramCtrl, &IGPKaSemiVariogramType::iid,
      &IGPKaSemiVariogram::iid,
  };
  using TypeInterface = IGPKaSemiVariogramType;
  using ValueInterface = IGPKaSemiVariogram;
};
using GPKaSemiVariogramType = OwnInterfaceType<SemiVariogramTypeTraits>;

class GPKaSemiVariogram : public frame::Unknown,
                          public GPValue,
                          public IGPKaSemiVariogram,
                          public IGPKaSemiVariogramPS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaSemiVariogram;
  static constexpr char16_t kClassName[] = u"GPKaSemiVariogram";
  using Interfaces = InterfaceList<IGPKaSemiVariogram, IGPKaSemiVariogramPS, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>>;

  GPKaSemiVariogram();

  // IGPKaSemiVariogram
  HRESULT DefineVariogram(LONG type, double majorRange, double partialSill, double nugget) override;
  HRESULT put_VariogramType(LONG type) override;
  HRESULT get_VariogramType(LONG* type) override;
  HRESULT get_MajorRange(double* range) override;
  HRESULT get_Nugget(double* nugget) override;
  HRESULT get_PartialSill(double* sill) override;
  HRESULT put_Lag(double lag) override;
  HRESULT get_Lag(double* lag) override;
  HRESULT get_HostVariogram(IRasterSemiVariogram** host) override;

  // IGPKaSemiVariogramPS
  HRESULT QueryLag(double* lag) override;
  HRESULT SetDefaultLag(double lag) override;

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
  static constexpr std::uint16_t kRecordVersion = 3;

  // The host object, made on first use; false when it cannot be made.
  bool Host();
  // The same without throwing: S_OK, E_OUTOFMEMORY or E_FAIL, for the
  // accessors that run outside a fence.
  [[nodiscard]] HRESULT EnsureHost() noexcept;
  [[nodiscard]] HRESULT ParseText(std::u16string_view text, IGPMessage** message);
  // The lag as the text form and the XML form write it: "%lf" of the C
  // locale, with a point in every locale.
  static std::u16string LagText(double lag);

  ComPtr<IRasterSemiVariogram> host_;
  bool lagDefault_ = true;
  bool rangeGiven_ = false;
  bool sillGiven_ = false;
  bool nuggetGiven_ = false;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
