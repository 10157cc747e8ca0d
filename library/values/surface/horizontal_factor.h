// The horizontal factor parameter of the cost distance tools and its data
// type: a factor kind (cut-off, forward, linear, inverse linear or a table
// file) with that kind's parameters, held by host horizontal factor
// objects (framework/cost_factor_services.h).
#pragma once

#include "library/values/surface/cost_factor_value.h"

namespace ka::values {

// Describes one kind of cost factor to the shared templates CostFactorType and CostFactorValue,
// which do the work for the horizontal factor and its data type. The traits supply host
// interfaces, class ids, element names and the angle check. The value class adds only the
// interface methods, and each of them passes its arguments to a helper of the template together
// with the factor kind it stands for. The order of the parameters is shared by the setters, the
// queries, kXmlNames and CheckAngles, and must stay the same in all of them.
struct HorizontalFactorTraits {
  using Host = IRasterHorizontalFactor;
  using Own = IGPKaHorizontalFactor;
  using OwnPS = IGPKaHorizontalFactorPS;
  using OwnType = IGPKaHorizontalFactorType;
  static constexpr const CLSID& kControlClsid = CLSID_GPKaHorizontalFactorCtrl;
  static constexpr std::uint32_t kDisplayNameId = 1091;
  static constexpr const CLSID& kHostClsid = CLSID_RasterHorizontalFactor;
  static constexpr const CLSID& kClsid = CLSID_GPKaHorizontalFactor;
  static constexpr const CLSID& kTypeClsid = CLSID_GPKaHorizontalFactorType;
  static constexpr char16_t kClassName[] = u"GPKaHorizontalFactor";
  static constexpr char16_t kKindElement[] = u"HorizontalFactorType";
  // Matches the number of rows in kXmlNames, so a further kind needs a change in both places.
  static constexpr LONG kKindCount = 5;
  static constexpr LONG kTableKind = RasterHfTable;
  // The rows follow the order of SetKind1 to SetKind4, with the table last, and the names in a row
  // follow the arguments of that setter. Null fills the places a kind does not use.
  static constexpr std::array<std::array<const char16_t*, 4>, 5> kXmlNames{{
      {u"ZeroFactor", u"CutAngle", nullptr, nullptr},
      {u"ZeroFactor", u"SideValue", nullptr, nullptr},
      {u"ZeroFactor", u"CutAngle", u"Slope", nullptr},
      {u"ZeroFactor", u"CutAngle", u"Slope", nullptr},
      {u"Table", nullptr, nullptr, nullptr},
  }};
  // The cut angle of kinds 1, 3 and 4 lies between 0 and 181 degrees.
  static LONG CheckAngles(LONG kind, const double* p) {
    // The second number of the forward kind is a side value and not an angle, so it has no range
    // to keep.
    if (kind == RasterHfForward) return 0;
    // Both ends are allowed: 181 gives 0, while 181.5 gives the message code 10373. NaN fails both
    // comparisons and is refused too.
    return p[1] >= 0 && p[1] <= 181 ? 0 : 10373;
  }
};

class GPKaHorizontalFactorType : public CostFactorType<HorizontalFactorTraits> {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaHorizontalFactorType;
  static constexpr char16_t kClassName[] = u"GPKaHorizontalFactorType";
};

class GPKaHorizontalFactor : public CostFactorValue<HorizontalFactorTraits>,
                             public IGPKaHorizontalFactor,
                             public IGPKaHorizontalFactorPS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaHorizontalFactor;
  static constexpr char16_t kClassName[] = u"GPKaHorizontalFactor";
  using Interfaces = InterfaceList<IGPKaHorizontalFactor, IGPKaHorizontalFactorPS, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>>;

  // IGPKaHorizontalFactor
  HRESULT SetDefault() override { return DoSetDefault(); }
  HRESULT SetKind1(const VARIANT* zeroFactor, const VARIANT* cutAngle) override {
    // The cut angle must stay second in the list, because CheckAngles looks for it at index 1.
    return SetVariants(RasterHfBinary, {zeroFactor, cutAngle});
  }
  HRESULT SetKind2(const VARIANT* zeroFactor, const VARIANT* sideValue) override {
    return SetVariants(RasterHfForward, {zeroFactor, sideValue});
  }
  HRESULT SetKind3(const VARIANT* zeroFactor, const VARIANT* cutAngle, const VARIANT* slope) override {
    return SetVariants(RasterHfLinear, {zeroFactor, cutAngle, slope});
  }
  HRESULT SetKind4(const VARIANT* zeroFactor, const VARIANT* cutAngle, const VARIANT* slope) override {
    return SetVariants(RasterHfInverseLinear, {zeroFactor, cutAngle, slope});
  }
  HRESULT SetTable(BSTR tableFile) override { return DoSetTable(tableFile); }
  HRESULT get_FactorKind(LONG* kind) override { return DoGetKind(kind); }

  // IGPKaHorizontalFactorPS
  HRESULT get_HostFactor(IRasterHorizontalFactor** factor) override { return DoGetHost(factor); }
  HRESULT QueryKind1(double* zeroFactor, double* cutAngle) override {
    // The outputs stand in the same order as the inputs of SetKind1, so that each number comes
    // back in the place it was given.
    return QueryNumbers(RasterHfBinary, {zeroFactor, cutAngle});
  }
  HRESULT QueryKind2(double* zeroFactor, double* sideValue) override {
    return QueryNumbers(RasterHfForward, {zeroFactor, sideValue});
  }
  HRESULT QueryKind3(double* zeroFactor, double* cutAngle, double* slope) override {
    return QueryNumbers(RasterHfLinear, {zeroFactor, cutAngle, slope});
  }
  HRESULT QueryKind4(double* zeroFactor, double* cutAngle, double* slope) override {
    return QueryNumbers(RasterHfInverseLinear, {zeroFactor, cutAngle, slope});
  }
  HRESULT QueryTable(BSTR* tableFile) override { return DoQueryTable(tableFile); }
};

}  // namespace ka::values
