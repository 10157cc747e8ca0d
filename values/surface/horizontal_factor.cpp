/*
 * Supplies the data type of the horizontal factor parameter: a static descriptor fills its fields,
 * and its two validation methods hand the shared skeleton checks a list of accepted interface ids.
 */
#include "values/surface/horizontal_factor.h"

#include "frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kHorizontalFactorType{
    u"GPKaHorizontalFactor",           1091, &CLSID_GPKaHorizontalFactorType, &CLSID_GPKaHorizontalFactor,
    &CLSID_GPKaHorizontalFactorCtrl,   &IGPKaHorizontalFactorType::iid,   &IGPKaHorizontalFactor::iid,
};
// Acceptance goes by interface and not by class id. Data types and values are checked against
// separate lists, so admitting another kind means extending both, along with their array sizes.
constexpr std::array<const IID*, 1> kAcceptedTypes{&IGPKaHorizontalFactorType::iid};
constexpr std::array<const IID*, 1> kAcceptedValues{&IGPKaHorizontalFactor::iid};

}  // namespace

GPKaHorizontalFactorType::GPKaHorizontalFactorType() { SetFields(skel::MakeTypeFields(kHorizontalFactorType)); }

HRESULT GPKaHorizontalFactorType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateDataTypeAgainst(candidate, kAcceptedTypes, message); });
}

HRESULT GPKaHorizontalFactorType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateValueAgainst(value, domain, kAcceptedValues, message); });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaHorizontalFactor, ::ka::values::GPKaHorizontalFactor)
KA_DEFINE_CLASS(GPKaHorizontalFactorType, ::ka::values::GPKaHorizontalFactorType)
