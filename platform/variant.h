// Automation variants and one-dimensional safe arrays.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

#include "platform/bstr.h"

using VARTYPE = std::uint16_t;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAYBOUND {
  std::uint32_t cElements = 0;
  std::int32_t lLbound = 0;
};

// Only one-dimensional arrays are made by this runtime; cDims is kept so
// that callers can check it.
struct SAFEARRAY {
  std::uint16_t cDims = 1;
  std::uint16_t fFeatures = 0;
  std::uint32_t cbElements = 0;
  std::uint32_t cLocks = 0;
  VARTYPE vt = VT_EMPTY;
  void* pvData = nullptr;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt;
  std::uint16_t wReserved1, wReserved2, wReserved3;
  union {
    std::int8_t cVal;
    std::uint8_t bVal;
    std::int16_t iVal;
    std::uint16_t uiVal;
    std::int32_t lVal;
    std::uint32_t ulVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    std::int16_t* piVal;
    std::int32_t* plVal;
    double* pdblVal;
    float* pfltVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};

KA_PLATFORM_API void VariantInit(VARIANT* v);
KA_PLATFORM_API HRESULT VariantClear(VARIANT* v);
KA_PLATFORM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Copies, following one by-reference level.
KA_PLATFORM_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Conversion between the scalar types, texts and booleans. Number to text
// follows the automation rule: up to 15 significant digits, "." separator
// (30 -> "30", 0.5 -> "0.5", 0.1 -> "0.1"). Text to number accepts the
// same form with surrounding blanks. A boolean becomes "-1" or "0", or
// "True" / "False" with VARIANT_ALPHABOOL; texts "True"/"False" (any case)
// and numbers become booleans. Overflow gives DISP_E_OVERFLOW, other
// misfits DISP_E_TYPEMISMATCH.
inline constexpr std::uint16_t VARIANT_NOVALUEPROP = 1;
inline constexpr std::uint16_t VARIANT_ALPHABOOL = 2;
KA_PLATFORM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt);

// Safe arrays (one dimension).
KA_PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count);
KA_PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* a);
KA_PLATFORM_API HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** out);
KA_PLATFORM_API std::uint32_t SafeArrayGetDim(SAFEARRAY* a);
KA_PLATFORM_API HRESULT SafeArrayGetLBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out);
KA_PLATFORM_API HRESULT SafeArrayGetUBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out);
KA_PLATFORM_API HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* out);
// Element access copies: texts are duplicated, interfaces gain a reference,
// variants are deep-copied. The caller frees what it receives.
// PutElement takes the text (BSTR) or the interface pointer itself for arrays
// of texts and interfaces, a pointer to the value for every other type
// (VARIANT* for arrays of variants). GetElement writes through out as a
// pointer to the element type; a variant out is treated as raw storage.
// A bad index is DISP_E_BADINDEX; destroying an accessed (locked) array is
// DISP_E_ARRAYISLOCKED.
KA_PLATFORM_API HRESULT SafeArrayGetElement(SAFEARRAY* a, const std::int32_t* index, void* out);
KA_PLATFORM_API HRESULT SafeArrayPutElement(SAFEARRAY* a, const std::int32_t* index, const void* value);
KA_PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data);
KA_PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* a);

namespace ka {

KA_PLATFORM_API long LiveArrayCount();

// Double to text by the automation rule above.
KA_PLATFORM_API std::u16string DoubleToText(double d);

// Owning variant.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  // A copy that cannot be made throws (std::bad_alloc when memory ran out),
  // so that a failed copy never passes for an empty value; the interface
  // fences (skel::Guarded and the like) turn it into the status.
  Variant(const Variant& o) {
    VariantInit(this);
    ThrowIfFailed(VariantCopy(this, &o));
  }
  Variant& operator=(const Variant& o) {
    if (this != &o) ThrowIfFailed(VariantCopy(this, &o));  // keeps the old value on failure
    return *this;
  }
  // The same copy, answering the status instead of throwing; on failure
  // this variant keeps what it held.
  [[nodiscard]] HRESULT Copy(const VARIANT& from) { return this == &from ? S_OK : VariantCopy(this, &from); }
  ~Variant() { VariantClear(this); }

  static Variant Double(double d) {
    Variant v;
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
  }
  static Variant Long(std::int32_t l) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = l;
    return v;
  }
  static Variant Short(std::int16_t s) {
    Variant v;
    v.vt = VT_I2;
    v.iVal = s;
    return v;
  }
  static Variant Bool(bool b) {
    Variant v;
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static Variant Text(std::u16string_view s) {
    Variant v;
    v.bstrVal = SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()));
    if (!v.bstrVal) throw std::bad_alloc();
    v.vt = VT_BSTR;
    return v;
  }
  static Variant Object(IUnknown* p) {
    Variant v;
    v.vt = VT_UNKNOWN;
    v.punkVal = p;
    if (p) p->AddRef();
    return v;
  }
  // Takes ownership of the array.
  static Variant Array(SAFEARRAY* a, VARTYPE elem) {
    Variant v;
    v.vt = static_cast<VARTYPE>(VT_ARRAY | elem);
    v.parray = a;
    return v;
  }

  VARIANT* Out() {
    VariantClear(this);
    return this;
  }
  void Clear() { VariantClear(this); }

 private:
  static void ThrowIfFailed(HRESULT hr) {
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) throw std::invalid_argument("variant cannot be copied");
  }
};

}  // namespace ka
