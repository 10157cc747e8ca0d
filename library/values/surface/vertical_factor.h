// The vertical factor parameter of the cost distance tools and its data
// type: a factor kind (cut-off, linear and inverse linear forms, plain and
// symmetric, cosine and secant forms, or a table file) with that kind's
// parameters, held by host vertical factor objects
// (framework/cost_factor_services.h).
#pragma once

#include "library/values/surface/cost_factor_value.h"

namespace ka::values {

// Adapts the shared cost factor templates to vertical factors: the traits supply ids, names,
// limits and an angle check, and the value class maps each method of its two interfaces onto a
// base helper. Setters and queries keep no state here; each one packs its arguments into a list
// and passes it on with the constant of its kind. The parts are tied together by parameter order:
// for a given kind, the setter's list, the query's list, the row in kXmlNames and the positions
// read by CheckAngles have to agree.
struct VerticalFactorTraits {
  using Host = IRasterVerticalFactor;
  using Own = IGPKaVerticalFactor;
  using OwnPS = IGPKaVerticalFactorPS;
  using OwnType = IGPKaVerticalFactorType;
  static constexpr const CLSID& kControlClsid = CLSID_GPKaVerticalFactorCtrl;
  static constexpr std::uint32_t kDisplayNameId = 1088;
  static constexpr const CLSID& kHostClsid = CLSID_RasterVerticalFactor;
  static constexpr const CLSID& kClsid = CLSID_GPKaVerticalFactor;
  static constexpr const CLSID& kTypeClsid = CLSID_GPKaVerticalFactorType;
  static constexpr char16_t kClassName[] = u"GPKaVerticalFactor";
  static constexpr char16_t kKindElement[] = u"VerticalFactorType";
  // Matches the ten rows of kXmlNames, so a change to one needs the same change to the other.
  static constexpr LONG kKindCount = 10;
  static constexpr LONG kTableKind = RasterVfTable;
  // Rows follow the kinds, which start at 1, so kind 4, the table, is at index 3. Names stand in
  // the order of the setter's arguments, and nullptr fills the places a kind does not use. The
  // last two rows differ only in the order of the two powers.
  static constexpr std::array<std::array<const char16_t*, 4>, 10> kXmlNames{{
      {u"ZeroFactor", u"LowCutAngle", u"HighCutAngle", nullptr},
      {u"ZeroFactor", u"LowCutAngle", u"HighCutAngle", u"Slope"},
      {u"ZeroFactor", u"LowCutAngle", u"HighCutAngle", u"Slope"},
      {u"Table", nullptr, nullptr, nullptr},
      {u"ZeroFactor", u"LowCutAngle", u"HighCutAngle", u"Slope"},
      {u"ZeroFactor", u"LowCutAngle", u"HighCutAngle", u"Slope"},
      {u"LowCutAngle", u"HighCutAngle", u"Power", nullptr},
      {u"LowCutAngle", u"HighCutAngle", u"Power", nullptr},
      {u"LowCutAngle", u"HighCutAngle", u"CosPower", u"SecPower"},
      {u"LowCutAngle", u"HighCutAngle", u"SecPower", u"CosPower"},
  }};
  // The low cut angle lies between -90 and 0, the high one between 0 and
  // 90; the low one is reported first. Kinds 1 to 6 hold them second and
  // third, after the zero factor; kinds 7 to 10 first and second.
  static LONG CheckAngles(LONG kind, const double* p) {
    // For kind 2 with 1, -45, 45, 0.5 this gives 1, so -45 and 45 are checked; for kind 7 with
    // -45, 45, 2 it gives 0 and finds the same pair. The caller's array must hold at least low + 2
    // numbers. The table kind has no angles to check, although the comparison would put it with
    // the first group.
    const std::size_t low = kind <= RasterVfSymmetricInverseLinear ? 1 : 0;
    // Written as a negated range so that NaN, which fails every comparison, is refused too. Both
    // ends are allowed. With -100 and 95 only this code is returned, because the low angle is
    // tested first.
    if (!(p[low] >= -90 && p[low] <= 0)) return 10205;
    if (!(p[low + 1] >= 0 && p[low + 1] <= 90)) return 10203;
    return 0;
  }
};

// Adds only the class id and name; the behaviour comes from CostFactorType.
class GPKaVerticalFactorType : public CostFactorType<VerticalFactorTraits> {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaVerticalFactorType;
  static constexpr char16_t kClassName[] = u"GPKaVerticalFactorType";
};

class GPKaVerticalFactor : public CostFactorValue<VerticalFactorTraits>,
                           public IGPKaVerticalFactor,
                           public IGPKaVerticalFactorPS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaVerticalFactor;
  static constexpr char16_t kClassName[] = u"GPKaVerticalFactor";
  using Interfaces = InterfaceList<IGPKaVerticalFactor, IGPKaVerticalFactorPS, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>>;

  // IGPKaVerticalFactor
  HRESULT SetDefault() override { return DoSetDefault(); }
  // The zero factor goes first, which puts the angles at positions 1 and 2, where CheckAngles
  // reads them for this kind.
  HRESULT SetKind1(const VARIANT* zero, const VARIANT* low, const VARIANT* high) override {
    return SetVariants(RasterVfBinary, {zero, low, high});
  }
  // The slope goes last, so the angles keep the positions they have in kind 1.
  HRESULT SetKind2(const VARIANT* zero, const VARIANT* low, const VARIANT* high, const VARIANT* slope) override {
    return SetVariants(RasterVfLinear, {zero, low, high, slope});
  }
  HRESULT SetKind3(const VARIANT* zero, const VARIANT* low, const VARIANT* high, const VARIANT* slope) override {
    return SetVariants(RasterVfSymmetricLinear, {zero, low, high, slope});
  }
  // Kind 4 takes a file name instead of numbers, so it has its own path rather than SetVariants.
  HRESULT SetTable(BSTR tableFile) override { return DoSetTable(tableFile); }
  HRESULT SetKind5(const VARIANT* zero, const VARIANT* low, const VARIANT* high, const VARIANT* slope) override {
    return SetVariants(RasterVfInverseLinear, {zero, low, high, slope});
  }
  HRESULT SetKind6(const VARIANT* zero, const VARIANT* low, const VARIANT* high, const VARIANT* slope) override {
    return SetVariants(RasterVfSymmetricInverseLinear, {zero, low, high, slope});
  }
  // There is no zero factor from this kind on, so the angles move to positions 0 and 1.
  HRESULT SetKind7(const VARIANT* low, const VARIANT* high, const VARIANT* power) override {
    return SetVariants(RasterVfCos, {low, high, power});
  }
  HRESULT SetKind8(const VARIANT* low, const VARIANT* high, const VARIANT* power) override {
    return SetVariants(RasterVfSec, {low, high, power});
  }
  HRESULT SetKind9(const VARIANT* low, const VARIANT* high, const VARIANT* cosPower, const VARIANT* secPower) override {
    return SetVariants(RasterVfCosSec, {low, high, cosPower, secPower});
  }
  // The secant power comes before the cosine power, the reverse of kind 9. Both have the same
  // type, so the compiler would not notice a swap.
  HRESULT SetKind10(const VARIANT* low, const VARIANT* high, const VARIANT* secPower,
                    const VARIANT* cosPower) override {
    return SetVariants(RasterVfSecCos, {low, high, secPower, cosPower});
  }
  HRESULT get_FactorKind(LONG* kind) override { return DoGetKind(kind); }

  // IGPKaVerticalFactorPS
  HRESULT get_HostFactor(IRasterVerticalFactor** factor) override { return DoGetHost(factor); }
  // The out pointers are listed in the order SetKind1 uses, so that each number comes back through
  // the parameter it was given as.
  HRESULT QueryKind1(double* zero, double* low, double* high) override {
    return QueryNumbers(RasterVfBinary, {zero, low, high});
  }
  HRESULT QueryKind2(double* zero, double* low, double* high, double* slope) override {
    return QueryNumbers(RasterVfLinear, {zero, low, high, slope});
  }
  HRESULT QueryKind3(double* zero, double* low, double* high, double* slope) override {
    return QueryNumbers(RasterVfSymmetricLinear, {zero, low, high, slope});
  }
  HRESULT QueryKind5(double* zero, double* low, double* high, double* slope) override {
    return QueryNumbers(RasterVfInverseLinear, {zero, low, high, slope});
  }
  HRESULT QueryKind6(double* zero, double* low, double* high, double* slope) override {
    return QueryNumbers(RasterVfSymmetricInverseLinear, {zero, low, high, slope});
  }
  HRESULT QueryKind7(double* low, double* high, double* power) override {
    return QueryNumbers(RasterVfCos, {low, high, power});
  }
  HRESULT QueryKind8(double* low, double* high, double* power) override {
    return QueryNumbers(RasterVfSec, {low, high, power});
  }
  HRESULT QueryKind9(double* low, double* high, double* cosPower, double* secPower) override {
    return QueryNumbers(RasterVfCosSec, {low, high, cosPower, secPower});
  }
  // Keeps the secant power first, as SetKind10 does; copying the order of QueryKind9 would
  // exchange the two powers.
  HRESULT QueryKind10(double* low, double* high, double* secPower, double* cosPower) override {
    return QueryNumbers(RasterVfSecCos, {low, high, secPower, cosPower});
  }
  HRESULT QueryTable(BSTR* tableFile) override { return DoQueryTable(tableFile); }
};

}  // namespace ka::values
