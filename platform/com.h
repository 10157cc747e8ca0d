// Core of the component runtime: status codes, 128-bit identifiers, IUnknown,
// IClassFactory and the counted smart pointer every other layer uses.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(KA_BUILDING_PLATFORM)
#define KA_PLATFORM_API __attribute__((visibility("default")))
#else
#define KA_PLATFORM_API
#endif

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Macros, as the platform (and GDAL) spell them, so that either header may
// come first.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;  // 0xFFFF
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

[[nodiscard]] constexpr HRESULT MakeHr(std::uint32_t v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHr(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHr(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHr(0x80040151u);
inline constexpr HRESULT REGDB_E_KEYMISSING = MakeHr(0x80040152u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHr(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHr(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHr(0x800401F9u);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHr(0x80040201u);
inline constexpr HRESULT STG_E_READFAULT = MakeHr(0x8003001Eu);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHr(0x8003001Du);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHr(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHr(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHr(0x80030001u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHr(0x80020005u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHr(0x8002000Au);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHr(0x80020008u);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHr(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHr(0x8002000Du);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// 128-bit identifier. Layout and registry text form are the platform's:
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hexadecimal.
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  // Every interface look-up compares identifiers: at run time as two 64-bit
  // words (the layout has no padding), field by field in constant
  // expressions.
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (std::is_constant_evaluated()) {
      if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
      for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
      return true;
    }
    std::uint64_t x[2], y[2];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
  }
  constexpr bool IsNull() const { return *this == GUID{}; }
};
static_assert(sizeof(GUID) == 16, "a GUID is two 64-bit words");
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline constexpr GUID GUID_NULL{};

namespace ka {

namespace detail {
consteval int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw "bad hex digit in identifier literal";
}
consteval std::uint32_t HexRun(const char* s, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 4) | static_cast<std::uint32_t>(HexDigit(s[i]));
  return v;
}
}  // namespace detail

// Identifier from "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", checked at compile time.
consteval GUID MakeGuid(const char (&s)[37]) {
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad identifier literal";
  GUID g;
  g.Data1 = detail::HexRun(s, 8);
  g.Data2 = static_cast<std::uint16_t>(detail::HexRun(s + 9, 4));
  g.Data3 = static_cast<std::uint16_t>(detail::HexRun(s + 14, 4));
  g.Data4[0] = static_cast<std::uint8_t>(detail::HexRun(s + 19, 2));
  g.Data4[1] = static_cast<std::uint8_t>(detail::HexRun(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(detail::HexRun(s + 24 + 2 * i, 2));
  return g;
}

// Registry text form with braces, upper case.
KA_PLATFORM_API std::string GuidToString(const GUID& g);
// Parses the registry form (braces optional, any case). False on malformed text.
KA_PLATFORM_API bool GuidFromString(std::string_view text, GUID* out);

struct GuidHash {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

}  // namespace ka

// Every interface names its identifier once, here: KA_IID("...") inside the
// struct. QueryInterface<T> and ComPtr read it as T::iid.
#define KA_IID(text) static constexpr IID iid = ::ka::MakeGuid(text)

struct IUnknown {
  KA_IID("00000000-0000-0000-C000-000000000046");
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  KA_IID("00000001-0000-0000-C000-000000000046");
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

namespace ka {

// Counted reference to an interface. Adopt() takes over a reference the
// caller already owns (what an out argument hands back); the constructor
// from a raw pointer adds one.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& o) requires std::is_convertible_v<U*, T*> : p_(o.Get()) {
    if (p_) p_->AddRef();
  }
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& o) {
    if (o.p_) o.p_->AddRef();
    Reset();
    p_ = o.p_;
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Out-argument slot: releases what is held and hands the address over.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  // Copies the reference into an out argument, adding one.
  [[nodiscard]] HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  template <class U>
  [[nodiscard]] HRESULT As(ComPtr<U>* out) const {
    if (!p_) {
      out->Reset();
      return E_POINTER;
    }
    return p_->QueryInterface(U::iid, out->PutVoid());
  }
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(U::iid, r.PutVoid());
    return r;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Queries any interface pointer for T; a null source answers E_POINTER.
template <class T, class U>
ComPtr<T> QueryAs(U* p) {
  ComPtr<T> r;
  if (p) p->QueryInterface(T::iid, r.PutVoid());
  return r;
}

// The tail of every property getter: E_POINTER for a missing out argument,
// else the value and S_OK.
template <class T, class V>
[[nodiscard]] HRESULT Answer(T* out, const V& value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// True when two interface pointers belong to one object (same IUnknown).
KA_PLATFORM_API bool SameObject(IUnknown* a, IUnknown* b);

// Test switch for allocation failure: every counted allocation of the
// runtime and the host (texts, arrays, objects, stream growth, task memory)
// asks AllocationRefused first and fails as if memory were exhausted when it
// answers true. SetAllocationFailure(n) makes the n-th counted allocation
// from now fail (one failure, then allocation succeeds again); 0 clears the
// switch. KALMENO_FAIL_ALLOC=n does the same for a whole process, read once
// at the first counted allocation. AllocationsCounted tells how many
// allocations were counted since the switch was last set, so a sweep knows
// when a path completed without reaching the failure.
KA_PLATFORM_API void SetAllocationFailure(long nth);
KA_PLATFORM_API long AllocationsCounted();
namespace detail {
// The switch's state, read in line so that an allocation with the switch
// off (every allocation outside the tests that set it) costs two loads and
// no call: the target (0 off) and whether KALMENO_FAIL_ALLOC was read.
extern KA_PLATFORM_API std::atomic<long> g_allocationTarget;
extern KA_PLATFORM_API std::atomic<bool> g_allocationEnvironmentRead;
KA_PLATFORM_API bool AllocationRefusedCounted();
}  // namespace detail
inline bool AllocationRefused() {
  if (detail::g_allocationTarget.load(std::memory_order_relaxed) == 0 &&
      detail::g_allocationEnvironmentRead.load(std::memory_order_acquire))
    return false;
  return detail::AllocationRefusedCounted();
}
// Counted allocations that failed on the calling thread so far, refused by
// the switch or by the system. A long operation that by contract goes on
// past a failing step (the legacy model import) compares it before and
// after, so that a result left partial for want of memory is not handed out
// as a whole one. NoteAllocationFailure counts a failure of the system.
KA_PLATFORM_API long AllocationFailuresOnThread();
KA_PLATFORM_API void NoteAllocationFailure();

}  // namespace ka
