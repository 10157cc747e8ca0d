#include "values/surface/vertical_factor.h"

#include "frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kVerticalFactorType{
    u"GPKaVerticalFactor",           1088, &CLSID_GPKaVerticalFactorType, &CLSID_GPKaVerticalFactor,
    &CLSID_GPKaVerticalFactorCtrl,   &IGPKaVerticalFactorType::iid,   &IGPKaVerticalFactor::iid,
};
constexpr std::array<const IID*, 1> kAcceptedTypes{&IGPKaVerticalFactorType::iid};
constexpr std::array<const IID*, 1> kAcceptedValues{&IGPKaVerticalFactor::iid};

}  // namespace

GPKaVerticalFactorType::GPKaVerticalFactorType() { SetFields(skel::MakeTypeFields(kVerticalFactorType)); }

HRESULT GPKaVerticalFactorType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateDataTypeAgainst(candidate, kAcceptedTypes, message); });
}

HRESULT GPKaVerticalFactorType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateValueAgainst(value, domain, kAcceptedValues, message); });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaVerticalFactor, ::ka::values::GPKaVerticalFactor)
KA_DEFINE_CLASS(GPKaVerticalFactorType, ::ka::values::GPKaVerticalFactorType)
