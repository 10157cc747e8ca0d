// The host number format: rounds a number to decimal places or significant
// digits and writes it with a point separator, whatever the locale.
#include <charconv>
#include <cmath>
#include <string>

#include "framework/remap_services.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/remap_records.h"

namespace ka::host::remap {

namespace {

constexpr LONG kMaxDigits = 17;

class NumberFormat : public INumberFormat {
 public:
  using Interfaces = InterfaceList<INumberFormat>;
  virtual ~NumberFormat() = default;

  HRESULT get_RoundingOption(LONG* option) override { return Answer(option, option_); }
  HRESULT put_RoundingOption(LONG option) override {
    if (option != NumberRoundDecimalPlaces && option != NumberRoundSignificantDigits) return E_INVALIDARG;
    option_ = option;
    return S_OK;
  }
  HRESULT get_RoundingValue(LONG* digits) override { return Answer(digits, digits_); }
  HRESULT put_RoundingValue(LONG digits) override {
    if (digits < 0 || digits > kMaxDigits) return E_INVALIDARG;
    digits_ = digits;
    return S_OK;
  }
  HRESULT ValueToString(double value, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return Guarded([&]() -> HRESULT { return OutText(Format(value), text); });
  }
  HRESULT StringToValue(BSTR text, double* value) override {
    if (!value) return E_POINTER;
    double d = 0;
    if (!ParseWholeDouble(View(text), &d)) return E_INVALIDARG;
    *value = d;
    return S_OK;
  }

 private:
  std::u16string Format(double value) const {
    if (!std::isfinite(value)) {
      char buf[8];
      auto r = std::to_chars(buf, buf + sizeof buf, value);
      return std::u16string(buf, r.ptr);
    }
    // Fixed notation of a large number takes up to 309 digits before the point.
    char buf[400];
    std::to_chars_result r;
    if (option_ == NumberRoundDecimalPlaces) {
      r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits_);
    } else {
      // Significant digits: at least one.
      r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits_ > 0 ? digits_ : 1);
    }
    if (r.ec != std::errc()) return std::u16string();
    std::u16string out(buf, r.ptr);
    // "-0" and "-0.00" read as what they are: zero.
    if (!out.empty() && out.front() == u'-' && out.find_first_not_of(u"-0.") == std::u16string::npos) out.erase(0, 1);
    return out;
  }

  LONG option_ = NumberRoundDecimalPlaces;
  LONG digits_ = 6;
};

}  // namespace

}  // namespace ka::host::remap

KA_HOST_CLASS(CLSID_NumberFormat, ::ka::host::remap::NumberFormat)
