// One-dimensional safe arrays.
#include <cstdlib>
#include <new>

#include "platform/variant.h"

namespace {

// Goes up once per array that SafeArrayCreateVector returns and down once SafeArrayDestroy has
// freed it. A refused destroy leaves it unchanged. Relaxed order is enough because the number
// guards no other data.
std::atomic<long> g_liveArrays{0};

constexpr std::uint16_t FADF_HAVEVARTYPE = 0x0080;
constexpr std::uint16_t FADF_BSTR = 0x0100;
constexpr std::uint16_t FADF_UNKNOWN = 0x0200;
constexpr std::uint16_t FADF_DISPATCH = 0x0400;
constexpr std::uint16_t FADF_VARIANT = 0x0800;

// More elements than any parameter value needs; keeps a bad count from
// turning into a huge allocation.
constexpr std::uint32_t kMaxElements = 1u << 28;

// Bytes per element, with 0 meaning the type cannot be stored in an array. SafeArrayCreateVector
// and Valid both rely on that 0 to refuse a type, so a type added here that owns something also
// needs its case in OwnsElements, ClearElement and the copy, get and put switches.
std::uint32_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
      return 4;
    case VT_R8:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// The flags only describe the array. The functions here choose their ownership rules from vt, not
// from these bits.
std::uint16_t Features(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
      return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
      return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
      return FADF_HAVEVARTYPE;
  }
}

// Takes a zero-based offset, not a caller's index, and checks no range. The offset is widened
// before multiplying, so a large array of wide elements does not wrap at 32 bits.
char* ElementAt(SAFEARRAY* a, std::uint32_t i) {
  return static_cast<char*>(a->pvData) + std::size_t(i) * a->cbElements;
}

// Offset of an index into the array, or false when it is outside.
bool Offset(SAFEARRAY* a, const std::int32_t* index, std::uint32_t* off) {
  // Widened to 64 bits because the difference of two 32-bit values may not fit in 32. With lower
  // bound 5 and 3 elements, index 7 gives offset 2, while 4 gives -1 and 8 gives 3, both refused.
  std::int64_t o = std::int64_t(*index) - a->rgsabound[0].lLbound;
  if (o < 0 || o >= std::int64_t(a->rgsabound[0].cElements)) return false;
  *off = static_cast<std::uint32_t>(o);
  return true;
}

// Frees what element i owns and leaves it zeroed.
void ClearElement(SAFEARRAY* a, std::uint32_t i) {
  char* e = ElementAt(a, i);
  switch (a->vt) {
    case VT_BSTR: {
      BSTR s;
      std::memcpy(&s, e, sizeof s);
      SysFreeString(s);
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p;
      std::memcpy(&p, e, sizeof p);
      if (p) p->Release();
      break;
    }
    case VT_VARIANT:
      VariantClear(reinterpret_cast<VARIANT*>(e));
      break;
    default:
      break;
  }
  // Zero reads as a null string, a null pointer or an empty variant, so a cleared slot owns
  // nothing and can be overwritten or cleared again without a double free.
  std::memset(e, 0, a->cbElements);
}

// Whether elements of this type own something (a string, an object, a
// variant's contents) that clearing or copying an element must see to.
bool OwnsElements(VARTYPE vt) { return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_VARIANT; }

// Recomputing the size from vt catches a header whose type and element width disagree, before any
// element is addressed with them. The null test must come first.
bool Valid(SAFEARRAY* a) { return a && a->cDims == 1 && ElementSize(a->vt) == a->cbElements && a->cbElements != 0; }

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lbound, std::uint32_t count) {
  std::uint32_t size = ElementSize(vt);
  if (size == 0 || count > kMaxElements) return nullptr;
  // With lower bound 2147483647 a count of 1 still fits, and a count of 2 is refused. The sum is
  // 64-bit so that the check itself cannot overflow.
  if (std::int64_t(lbound) + std::int64_t(count) - 1 > INT32_MAX) return nullptr;  // upper bound must fit
  if (ka::AllocationRefused()) return nullptr;
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!a) return nullptr;
  if (count) {
    // Zeroed elements are valid empty values, which lets SafeArrayDestroy run on an array that was
    // only partly filled. A count of 0 skips this and leaves pvData null.
    a->pvData = std::calloc(count, size);
    if (!a->pvData) {
      std::free(a);
      return nullptr;
    }
  }
  a->cDims = 1;
  a->fFeatures = Features(vt);
  a->cbElements = size;
  a->vt = vt;
  a->rgsabound[0].cElements = count;
  a->rgsabound[0].lLbound = lbound;
  g_liveArrays.fetch_add(1, std::memory_order_relaxed);
  return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (!Valid(a)) return E_INVALIDARG;
  // Someone still holds the pointer from SafeArrayAccessData, so nothing is freed until every lock
  // is given back.
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // Plain numbers own nothing: the block is freed as it stands.
  if (OwnsElements(a->vt))
    for (std::uint32_t i = 0; i < a->rgsabound[0].cElements; ++i) ClearElement(a, i);
  std::free(a->pvData);
  std::free(a);
  g_liveArrays.fetch_sub(1, std::memory_order_relaxed);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // A null array copies to null and counts as success.
  if (!a) return S_OK;
  if (!Valid(a)) return E_INVALIDARG;
  std::uint32_t n = a->rgsabound[0].cElements;
  // The copy keeps the lower bound, so the same indexes work on both, but starts with no locks of
  // its own.
  SAFEARRAY* c = SafeArrayCreateVector(a->vt, a->rgsabound[0].lLbound, n);
  if (!c) return E_OUTOFMEMORY;
  if (!OwnsElements(a->vt)) {
    // Plain numbers: one block copy.
    if (n) std::memcpy(c->pvData, a->pvData, std::size_t(n) * a->cbElements);
    *out = c;
    return S_OK;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    char* from = ElementAt(a, i);
    char* to = ElementAt(c, i);
    switch (a->vt) {
      case VT_BSTR: {
        BSTR s;
        std::memcpy(&s, from, sizeof s);
        // Copied by stored length rather than up to a terminator, so embedded zero characters
        // survive. A null string stays null.
        BSTR d = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
        if (s && !d) {
          // Frees the strings copied so far; the slots not yet reached are still zero.
          SafeArrayDestroy(c);
          return E_OUTOFMEMORY;
        }
        std::memcpy(to, &d, sizeof d);
        break;
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown* p;
        std::memcpy(&p, from, sizeof p);
        // Objects are shared, not cloned: both arrays then hold a reference to the same one.
        if (p) p->AddRef();
        std::memcpy(to, &p, sizeof p);
        break;
      }
      case VT_VARIANT: {
        HRESULT hr = VariantCopy(reinterpret_cast<VARIANT*>(to), reinterpret_cast<VARIANT*>(from));
        if (FAILED(hr)) {
          SafeArrayDestroy(c);
          return hr;
        }
        break;
      }
      default:
        std::memcpy(to, from, a->cbElements);
        break;
    }
  }
  *out = c;
  return S_OK;
}

std::uint32_t SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out) {
  if (!a || !out) return E_INVALIDARG;
  // Dimensions count from 1, and these arrays have exactly one.
  if (dim != 1) return DISP_E_BADINDEX;
  *out = a->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, std::uint32_t dim, std::int32_t* out) {
  if (!a || !out) return E_INVALIDARG;
  // The bound is inclusive: lower bound 5 with 3 elements gives 7. An empty array gives one less
  // than its lower bound, such as -1 for 0.
  if (dim != 1) return DISP_E_BADINDEX;
  *out = static_cast<std::int32_t>(std::int64_t(a->rgsabound[0].lLbound) + a->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* out) {
  if (!a || !out) return E_INVALIDARG;
  *out = a->vt;
  return S_OK;
}

// The caller receives its own string copy, reference or variant and must release it. The out
// pointer must address storage of the element's type.
HRESULT SafeArrayGetElement(SAFEARRAY* a, const std::int32_t* index, void* out) {
  if (!Valid(a) || !index || !out) return E_INVALIDARG;
  std::uint32_t i;
  if (!Offset(a, index, &i)) return DISP_E_BADINDEX;
  char* e = ElementAt(a, i);
  switch (a->vt) {
    case VT_BSTR: {
      BSTR s;
      std::memcpy(&s, e, sizeof s);
      BSTR d = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
      if (s && !d) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(out) = d;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p;
      std::memcpy(&p, e, sizeof p);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(out) = p;
      return S_OK;
    }
    case VT_VARIANT: {
      auto* v = static_cast<VARIANT*>(out);
      // The caller's variant is treated as uninitialized memory, so whatever it held before is not
      // released.
      VariantInit(v);
      return VariantCopy(v, reinterpret_cast<VARIANT*>(e));
    }
    default:
      std::memcpy(out, e, a->cbElements);
      return S_OK;
  }
}

// For strings and objects, value is the BSTR or interface pointer itself, not its address; for
// other types it points to the data. The array stores its own copy or reference, and the caller
// keeps its own.
HRESULT SafeArrayPutElement(SAFEARRAY* a, const std::int32_t* index, const void* value) {
  if (!Valid(a) || !index) return E_INVALIDARG;
  std::uint32_t i;
  if (!Offset(a, index, &i)) return DISP_E_BADINDEX;
  char* e = ElementAt(a, i);
  switch (a->vt) {
    case VT_BSTR: {
      auto s = static_cast<BSTR>(const_cast<void*>(value));
      BSTR d = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
      // The copy is made before the old element is cleared, so running out of memory leaves the
      // array unchanged.
      if (s && !d) return E_OUTOFMEMORY;
      ClearElement(a, i);
      std::memcpy(e, &d, sizeof d);
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      auto* p = static_cast<IUnknown*>(const_cast<void*>(value));
      if (p) p->AddRef();  // before the release: the old and new may be one object
      ClearElement(a, i);
      std::memcpy(e, &p, sizeof p);
      return S_OK;
    }
    case VT_VARIANT: {
      if (!value) return E_INVALIDARG;
      VARIANT tmp;
      VariantInit(&tmp);
      HRESULT hr = VariantCopy(&tmp, static_cast<const VARIANT*>(value));
      if (FAILED(hr)) return hr;
      ClearElement(a, i);
      // The bytes move into the slot along with ownership, so tmp must not be cleared afterwards.
      std::memcpy(e, &tmp, sizeof tmp);
      return S_OK;
    }
    default:
      if (!value) return E_INVALIDARG;
      std::memcpy(e, value, a->cbElements);
      return S_OK;
  }
}

// Each successful call needs one SafeArrayUnaccessData, since the lock is a count and calls may
// nest. The pointer is null for an array without elements.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  ++a->cLocks;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  // An unmatched call is refused, so the count never drops below zero.
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

namespace ka {
long LiveArrayCount() { return g_liveArrays.load(std::memory_order_relaxed); }
}  // namespace ka
