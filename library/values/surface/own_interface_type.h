// The data type of a surface-model value that is accepted by its own type
// and value interfaces alone: the type pattern with nothing of its own
// beyond its descriptor. Traits name the class and its descriptor:
//
//   struct RadiusTypeTraits {
//     static constexpr const CLSID& kClsid = CLSID_GPKaRadiusType;
//     static constexpr char16_t kClassName[] = u"GPKaRadiusType";
//     static constexpr skel::TypeDescriptor kDescriptor{...};
//     using TypeInterface = IGPKaRadiusType;
//     using ValueInterface = IGPKaRadius;
//   };
#pragma once

#include <array>

#include "library/skeleton/value_skeleton.h"

namespace ka::values {

template <class Traits>
class OwnInterfaceType : public frame::Unknown, public GPDataType, public Traits::TypeInterface {
 public:
  static constexpr const CLSID& kClsid = Traits::kClsid;
  static constexpr const char16_t* kClassName = Traits::kClassName;
  using Interfaces = InterfaceList<typename Traits::TypeInterface, IGPDataType, IClone>;

  OwnInterfaceType() { SetFields(skel::MakeTypeFields(Traits::kDescriptor)); }

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override {
    static constexpr std::array<const IID*, 1> accepted{&Traits::TypeInterface::iid};
    return skel::Guarded([&] { return skel::ValidateDataTypeAgainst(candidate, accepted, message); });
  }
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override {
    static constexpr std::array<const IID*, 1> accepted{&Traits::ValueInterface::iid};
    return skel::Guarded([&] { return skel::ValidateValueAgainst(value, domain, accepted, message); });
  }
};

}  // namespace ka::values
