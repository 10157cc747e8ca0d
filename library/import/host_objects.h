// Making host objects and the host's plain values, as the importer does it:
// created by class identifier with no outer object for all contexts, run,
// then asked for the wanted interface; any failing step means not made.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::import {

// The object is asked for the wanted interface as it is made: an object
// without it is not made either way, and one question is saved.
template <class T>
ComPtr<T> MakeHost(REFCLSID clsid) {
  ComPtr<T> made;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::iid, made.PutVoid())) || !made) return {};
  if (FAILED(OleRun(made.Get()))) return {};
  return made;
}

// A text handed to a host call that only reads it, as a length-prefixed
// string made without allocating: a short text lives in the object itself
// (the byte count in the four bytes before the text, as every BSTR has
// it), a longer one in a string of its own. Never freed by the callee, as
// no argument passed in is.
class InText {
 public:
  explicit InText(std::u16string_view text) { Assign({text}); }
  // The pieces one after the other ("MDLAYER" "/" "NAME").
  InText(std::u16string_view a, std::u16string_view b, std::u16string_view c = {}) { Assign({a, b, c}); }
  InText(const InText&) = delete;
  InText& operator=(const InText&) = delete;

  BSTR Get() const { return heap_.Get() ? heap_.Get() : const_cast<BSTR>(text_); }

 private:
  void Assign(std::initializer_list<std::u16string_view> pieces) {
    std::size_t n = 0;
    for (auto p : pieces) n += p.size();
    if (n > kInline) {
      if (pieces.size() == 1) {
        heap_ = Bstr(*pieces.begin());
        return;
      }
      std::u16string joined;
      joined.reserve(n);
      for (auto p : pieces) joined.append(p);
      heap_ = Bstr(joined);
      return;
    }
    std::size_t at = 0;
    for (auto p : pieces) at += p.copy(text_ + at, p.size());
    text_[n] = u'\0';
    bytes_ = static_cast<std::uint32_t>(n * sizeof(char16_t));
  }

  static constexpr std::size_t kInline = 95;
  std::uint32_t bytes_ = 0;
  char16_t text_[kInline + 1];
  Bstr heap_;
};

// Host text, real, integer and boolean values holding the value given;
// none when the value cannot be made.
ComPtr<IGPValue> TextValue(std::u16string_view text);
ComPtr<IGPValue> RealValue(double value);
ComPtr<IGPValue> IntegerValue(LONG value);
ComPtr<IGPValue> BooleanValue(bool value);

}  // namespace ka::import
