// Small pieces every host source uses: exception fences, out-argument texts.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "platform/object.h"
#include "platform/variant.h"

namespace ka::host {

// Runs f and turns any exception into a status: nothing thrown inside the
// host may cross an interface.
template <class F>
[[nodiscard]] HRESULT Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// A failed step answered as E_FAIL (what it was refused for does not
// matter to the caller), except that memory running out is said as such.
[[nodiscard]] inline HRESULT FailureOf(HRESULT hr) { return hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL; }
// S_OK for any success, else FailureOf.
[[nodiscard]] inline HRESULT FailureOr(HRESULT hr) { return FAILED(hr) ? FailureOf(hr) : S_OK; }
// The status as given, except E_OUTOFMEMORY, which throws std::bad_alloc:
// for steps inside a fence whose callers would take any failure for an
// answer (no field, no message, not valid).
[[nodiscard]] inline HRESULT ThrowIfOutOfMemory(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  return hr;
}

// A new BSTR copy of s in *out (always a real string, never null).
[[nodiscard]] inline HRESULT OutText(std::u16string_view s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A new object of a class with several interfaces (whose IUnknown is
// ambiguous, so ComPtr<T> cannot hold it), held through interface I; the
// concrete pointer stays valid as long as the reference does.
template <class T, class I, class... A>
ComPtr<I> MakeHeld(T** concrete, A&&... a) {
  auto* o = new ComObject<T>(std::forward<A>(a)...);
  if (concrete) *concrete = o;
  return ComPtr<I>::Adopt(static_cast<I*>(o));
}

inline std::u16string Text(BSTR s) { return std::u16string(View(s)); }

inline std::u16string AsciiText(std::string_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace ka::host
