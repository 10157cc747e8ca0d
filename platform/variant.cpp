// Variants: clearing, copying and conversion between the scalar types.
#include <locale.h>
#include <stdlib.h>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/variant.h"

#include "platform/number_rule.h"

namespace {

// VT_VARIANT is missing on purpose of the callers: ValidType accepts it only behind VT_BYREF or
// VT_ARRAY, so a variant never directly holds another variant.
bool KnownScalar(VARTYPE t) {
  switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// A type tag the runtime can hold: a scalar, a by-reference scalar or
// variant, or an array of array-capable elements (possibly by reference).
bool ValidType(VARTYPE vt) {
  // With VT_ARRAY 0x2000, VT_BYREF 0x4000 and the mask 0x0FFF, a tag with bit 0x1000 or 0x8000 set
  // is refused here, before its base type is looked at.
  if (vt & ~(VT_ARRAY | VT_BYREF | VT_TYPEMASK)) return false;
  VARTYPE base = vt & VT_TYPEMASK;
  // The array test comes first, so an array by reference (both flags set) is judged by its element
  // type and never reaches the by-reference rule below.
  if (vt & VT_ARRAY)
    return base != VT_EMPTY && base != VT_NULL && base != VT_ERROR && (KnownScalar(base) || base == VT_VARIANT);
  if (vt & VT_BYREF) return (KnownScalar(base) && base != VT_EMPTY && base != VT_NULL) || base == VT_VARIANT;
  return KnownScalar(base);
}

// Decimal text with up to `digits` significant digits by the automation
// rule (platform/number_rule.h), with a point in every locale.
std::u16string NumberToText(double d, int digits) {
  std::u16string out;
  ka::AppendAutomationNumber(&out, d, digits);
  return out;
}

// Made once on first use and kept for the life of the process. newlocale can fail and leave it
// null, which is why ParseNumber tests it before use.
locale_t CLocale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

// Text to double: [sign] digits [. digits] [(e|E) [sign] digits], blanks
// around; at least one mantissa digit. Where the process's numeric locale
// writes a decimal comma, a comma also stands for the point.
[[nodiscard]] HRESULT ParseNumber(std::u16string_view text, double* out) {
  std::u16string_view s = Trim(text);
  std::string a;
  std::size_t i = 0;
  // Moves i over a run of digits, appends them to the plain ASCII copy and returns how many there
  // were, so that each part of the grammar can demand at least one.
  auto digitsRun = [&] {
    std::size_t start = i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') a.push_back(static_cast<char>(s[i++]));
    return i - start;
  };
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) a.push_back(static_cast<char>(s[i++]));
  std::size_t mant = digitsRun();
  // Whatever separator was read, the copy gets a point, because the C locale parses it later. With
  // a decimal comma "1,5" becomes "1.5"; without one the scan stops at the comma and the leftover
  // check refuses the text.
  if (i < s.size() && (s[i] == u'.' || (s[i] == u',' && ka::LocaleUsesDecimalComma()))) {
    a.push_back('.');
    ++i;
    mant += digitsRun();
  }
  // The count covers both sides of the point: "5." and ".5" pass, while "", "+" and "." are
  // refused.
  if (mant == 0) return DISP_E_TYPEMISMATCH;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    a.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) a.push_back(static_cast<char>(s[i++]));
    if (digitsRun() == 0) return DISP_E_TYPEMISMATCH;
  }
  // The whole text must have been used, so "12 3" and "0x10" are refused here instead of being
  // read as 12 and 0.
  if (i != s.size()) return DISP_E_TYPEMISMATCH;
  // strtod sets errno on a range error but does not reset it on success, so an old ERANGE must be
  // removed first.
  errno = 0;
  char* end = nullptr;
  double d = CLocale() ? strtod_l(a.c_str(), &end, CLocale()) : std::strtod(a.c_str(), &end);
  // ERANGE alone is not enough, since underflow can set it too: "1e400" gives infinity and is an
  // overflow, "1e-400" gives a tiny value or zero and is accepted.
  if (errno == ERANGE && std::isinf(d)) return DISP_E_OVERFLOW;
  *out = d;  // underflow answers the nearest representable value, as wanted
  return S_OK;
}

// Round half to even, as automation does for integer conversions.
double RoundHalfEven(double d) {
  double f = std::floor(d);
  double diff = d - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  // Exactly halfway, the even neighbour wins: 2.5 has floor 2 and stays 2, 3.5 has floor 3 and
  // becomes 4, -2.5 has floor -3 and becomes -2.
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// One source value, taken apart.
struct Value {
  // The kind tells which field below counts. Int and Error both use i.
  enum Kind { Empty, Null, Int, Real, Bool, Text, Object, Error } kind = Empty;
  std::int64_t i = 0;
  double r = 0;
  bool single = false;  // a real that came from VT_R4 (7 digits as text)
  bool b = false;
  // Only a view of the source's text, and obj below is likewise held without a reference, so the
  // source variant must stay untouched until Convert has finished.
  std::u16string_view text;
  IUnknown* obj = nullptr;
};

// Reads a scalar (following one by-reference level); false for anything else.
bool Take(const VARIANT* v, Value* out) {
  VARTYPE base = v->vt & VT_TYPEMASK;
  bool ref = (v->vt & VT_BYREF) != 0;
  if (v->vt & VT_ARRAY) return false;
  if (ref && !v->byref) return false;
  if (ref && base == VT_VARIANT) {
    const VARIANT* inner = v->pvarVal;
    // Refusing a reference or an array inside the referenced variant limits the recursion below to
    // a single step.
    if (inner->vt & (VT_BYREF | VT_ARRAY)) return false;
    return Take(inner, out);
  }
  // The pointer argument is never read; it only names the type to fetch. A by-reference value is
  // copied bytewise, which needs no particular alignment of the caller's storage.
  auto get = [&](auto field, auto* ptr) {
    using T = std::remove_pointer_t<decltype(ptr)>;
    T val;
    if (ref)
      std::memcpy(&val, v->byref, sizeof val);
    else
      val = field;
    return val;
  };
  switch (base) {
    case VT_EMPTY:
      out->kind = Value::Empty;
      // Empty and Null have no storage to refer to, so their by-reference forms are no values.
      return !ref;
    case VT_NULL:
      out->kind = Value::Null;
      return !ref;
    case VT_I1:
      out->kind = Value::Int;
      out->i = get(v->cVal, static_cast<std::int8_t*>(nullptr));
      return true;
    case VT_UI1:
      out->kind = Value::Int;
      out->i = get(v->bVal, static_cast<std::uint8_t*>(nullptr));
      return true;
    case VT_I2:
      out->kind = Value::Int;
      out->i = get(v->iVal, static_cast<std::int16_t*>(nullptr));
      return true;
    case VT_UI2:
      out->kind = Value::Int;
      out->i = get(v->uiVal, static_cast<std::uint16_t*>(nullptr));
      return true;
    case VT_I4:
    case VT_INT:
      out->kind = Value::Int;
      out->i = get(v->lVal, static_cast<std::int32_t*>(nullptr));
      return true;
    case VT_UI4:
    case VT_UINT:
      out->kind = Value::Int;
      // Widening from the unsigned type keeps large values positive: 0xFFFFFFFF arrives as
      // 4294967295, not -1.
      out->i = get(v->ulVal, static_cast<std::uint32_t*>(nullptr));
      return true;
    case VT_R4:
      out->kind = Value::Real;
      out->single = true;
      out->r = get(v->fltVal, static_cast<float*>(nullptr));
      return true;
    case VT_R8:
      out->kind = Value::Real;
      out->r = get(v->dblVal, static_cast<double*>(nullptr));
      return true;
    case VT_BOOL:
      out->kind = Value::Bool;
      // Any nonzero value counts as true, not just VARIANT_TRUE.
      out->b = get(v->boolVal, static_cast<VARIANT_BOOL*>(nullptr)) != 0;
      return true;
    case VT_ERROR:
      out->kind = Value::Error;
      out->i = get(v->scode, static_cast<HRESULT*>(nullptr));
      return true;
    case VT_BSTR: {
      BSTR s = get(v->bstrVal, static_cast<BSTR*>(nullptr));
      out->kind = Value::Text;
      out->text = ka::View(s);
      return true;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
      out->kind = Value::Object;
      out->obj = get(v->punkVal, static_cast<IUnknown**>(nullptr));
      return true;
    default:
      return false;
  }
}

// The whole text is compared, so callers trim the blanks first.
bool IsTrueText(std::u16string_view s) { return ka::EqualsNoCase(s, u"True") || ka::EqualsNoCase(s, u"#TRUE#"); }
bool IsFalseText(std::u16string_view s) { return ka::EqualsNoCase(s, u"False") || ka::EqualsNoCase(s, u"#FALSE#"); }

// The value as a double, for numeric destinations.
[[nodiscard]] HRESULT AsDouble(const Value& v, double* d, bool* integral, std::int64_t* i) {
  *integral = false;
  // There are two ways out: with *integral true the result is in *i and *d is not written,
  // otherwise it is in *d. Callers must test the flag before they read either.
  switch (v.kind) {
    case Value::Empty:
      *integral = true;
      *i = 0;
      return S_OK;
    case Value::Int:
      *integral = true;
      *i = v.i;
      return S_OK;
    // True counts as -1 in automation, so it converts to -1 in a signed or real type and overflows
    // in an unsigned one.
    case Value::Bool:
      *integral = true;
      *i = v.b ? -1 : 0;
      return S_OK;
    case Value::Real:
      *d = v.r;
      return S_OK;
    case Value::Text: {
      std::u16string_view t = Trim(v.text);
      if (IsTrueText(t) || IsFalseText(t)) return DISP_E_TYPEMISMATCH;
      return ParseNumber(t, d);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Integer destination within [lo, hi].
[[nodiscard]] HRESULT ToInteger(const Value& v, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
  double d;
  bool integral;
  std::int64_t i = 0;
  HRESULT hr = AsDouble(v, &d, &integral, &i);
  if (FAILED(hr)) return hr;
  if (!integral) {
    // NaN compares false with both bounds, so it would slip through the range check below and
    // reach the cast, whose result would be undefined.
    if (std::isnan(d)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check: for a VT_UI1, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and overflows.
    d = RoundHalfEven(d);
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) return DISP_E_OVERFLOW;
    i = static_cast<std::int64_t>(d);
  }
  // Values that came as integers have not been checked yet, for example 300 going to a VT_UI1.
  if (i < lo || i > hi) return DISP_E_OVERFLOW;
  *out = i;
  return S_OK;
}

// The integers that Take delivers have at most 32 bits, so a double holds them exactly.
[[nodiscard]] HRESULT ToReal(const Value& v, double* out) {
  double d;
  bool integral;
  std::int64_t i = 0;
  HRESULT hr = AsDouble(v, &d, &integral, &i);
  if (FAILED(hr)) return hr;
  *out = integral ? static_cast<double>(i) : d;
  return S_OK;
}

// Numbers are compared with zero without rounding, so 0.4 becomes true although ToInteger would
// make it 0. A text is tried as a truth word first and as a number after that.
[[nodiscard]] HRESULT ToBool(const Value& v, bool* out) {
  switch (v.kind) {
    case Value::Empty:
      *out = false;
      return S_OK;
    case Value::Bool:
      *out = v.b;
      return S_OK;
    case Value::Int:
      *out = v.i != 0;
      return S_OK;
    case Value::Real:
      *out = v.r != 0;
      return S_OK;
    case Value::Text: {
      std::u16string_view t = Trim(v.text);
      if (IsTrueText(t)) {
        *out = true;
        return S_OK;
      }
      if (IsFalseText(t)) {
        *out = false;
        return S_OK;
      }
      double d;
      HRESULT hr = ParseNumber(t, &d);
      if (FAILED(hr)) return hr;
      *out = d != 0;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

[[nodiscard]] HRESULT ToText(const Value& v, std::uint16_t flags, std::u16string* out) {
  switch (v.kind) {
    case Value::Empty:
      out->clear();
      return S_OK;
    case Value::Text:
      *out = v.text;
      return S_OK;
    case Value::Int: {
      std::string s = std::to_string(v.i);
      out->assign(s.begin(), s.end());
      return S_OK;
    }
    // A VT_R4 gets 7 digits because widening exposes its rounding: 0.1 held as a float is
    // 0.100000001490116 with 15 digits, but "0.1" with 7.
    case Value::Real:
      *out = NumberToText(v.r, v.single ? 7 : 15);
      return S_OK;
    case Value::Bool:
      if (flags & VARIANT_ALPHABOOL)
        *out = v.b ? u"True" : u"False";
      else
        *out = v.b ? u"-1" : u"0";
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Expects r to be initialised and sets its type last. If a conversion fails, r is therefore still
// VT_EMPTY and clearing it releases nothing.
[[nodiscard]] HRESULT Convert(VARIANT* r, const Value& v, std::uint16_t flags, VARTYPE vt) {
  std::int64_t i = 0;
  HRESULT hr = S_OK;
  // Leaves the status in hr and the number in i, so that each integer case below only states its
  // bounds and stores the result.
  auto integer = [&](std::int64_t lo, std::int64_t hi) {
    hr = ToInteger(v, lo, hi, &i);
    return SUCCEEDED(hr);
  };
  switch (vt) {
    case VT_EMPTY:
      // Every source kind may become empty; its value is simply dropped.
      break;
    case VT_NULL:
      if (v.kind != Value::Null && v.kind != Value::Empty) return DISP_E_TYPEMISMATCH;
      break;
    case VT_I1:
      if (!integer(INT8_MIN, INT8_MAX)) return hr;
      r->cVal = static_cast<std::int8_t>(i);
      break;
    case VT_UI1:
      if (!integer(0, UINT8_MAX)) return hr;
      r->bVal = static_cast<std::uint8_t>(i);
      break;
    case VT_I2:
      if (!integer(INT16_MIN, INT16_MAX)) return hr;
      r->iVal = static_cast<std::int16_t>(i);
      break;
    case VT_UI2:
      if (!integer(0, UINT16_MAX)) return hr;
      r->uiVal = static_cast<std::uint16_t>(i);
      break;
    case VT_I4:
    case VT_INT:
      if (!integer(INT32_MIN, INT32_MAX)) return hr;
      r->lVal = static_cast<std::int32_t>(i);
      break;
    case VT_UI4:
    case VT_UINT:
      if (!integer(0, UINT32_MAX)) return hr;
      r->ulVal = static_cast<std::uint32_t>(i);
      break;
    case VT_R4: {
      double d;
      hr = ToReal(v, &d);
      if (FAILED(hr)) return hr;
      // Only finite values can overflow here: 1e39 is refused, while an infinity or NaN carries
      // over to the float.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      r->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: {
      hr = ToReal(v, &r->dblVal);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_BOOL: {
      bool b;
      hr = ToBool(v, &b);
      if (FAILED(hr)) return hr;
      r->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      std::u16string t;
      hr = ToText(v, flags, &t);
      if (FAILED(hr)) return hr;
      // The length is passed along, so zero characters inside the text survive.
      r->bstrVal = SysAllocStringLen(t.data(), static_cast<std::uint32_t>(t.size()));
      if (!r->bstrVal) return E_OUTOFMEMORY;
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v.kind != Value::Object) return DISP_E_TYPEMISMATCH;
      r->punkVal = v.obj;
      // Value only borrows the pointer; the result needs a reference of its own, which
      // VariantClear later gives back.
      if (v.obj) v.obj->AddRef();
      break;
    case VT_ERROR:
      if (v.kind != Value::Error) return DISP_E_TYPEMISMATCH;
      r->scode = static_cast<HRESULT>(v.i);
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  r->vt = vt;
  return S_OK;
}

}  // namespace

// Overwrites without releasing anything, so it is meant for raw storage or for a variant whose
// content has been handed on; a variant that owns something goes through VariantClear.
void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->dblVal = 0;
  v->byref = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A variant with an unknown tag is left as it was, since nothing tells how to release its
  // content.
  if (!ValidType(v->vt)) return DISP_E_BADVARTYPE;
  // A by-reference variant does not own its target, so only the pointer is forgotten.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      // An array that cannot be destroyed, such as a locked one, stays in the variant, so the
      // caller can unlock it and clear again.
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
      if (v->punkVal) v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

namespace {

// Deep copy of src into raw storage r (not by reference).
[[nodiscard]] HRESULT CopyInto(VARIANT* r, const VARIANT* src) {
  VariantInit(r);
  if (!ValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (src->vt & VT_BYREF) {
    r->vt = src->vt;
    // Only the pointer is copied: both variants now refer to the same storage, and neither owns
    // it.
    r->byref = src->byref;
    return S_OK;
  }
  if (src->vt & VT_ARRAY) {
    SAFEARRAY* a = nullptr;
    HRESULT hr = SafeArrayCopy(src->parray, &a);
    if (FAILED(hr)) return hr;
    r->vt = src->vt;
    r->parray = a;
    return S_OK;
  }
  *r = *src;
  // The plain assignment has made r share the source's text or interface. The text is duplicated
  // and the interface gains a reference, so that both variants can be cleared independently.
  if (src->vt == VT_BSTR && src->bstrVal) {
    r->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!r->bstrVal) {
      // Without this reset r would be left tagged as a text after a failed copy.
      VariantInit(r);
      return E_OUTOFMEMORY;
    }
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
    src->punkVal->AddRef();
  }
  return S_OK;
}

// Copy of the value src refers to (one level), into raw storage r.
[[nodiscard]] HRESULT CopyIndInto(VARIANT* r, const VARIANT* src) {
  if (!(src->vt & VT_BYREF)) return CopyInto(r, src);
  VariantInit(r);
  if (!ValidType(src->vt) || !src->byref) return E_INVALIDARG;
  VARTYPE base = src->vt & VT_TYPEMASK;
  if (base == VT_VARIANT && !(src->vt & VT_ARRAY)) {
    // Only one level is followed; a reference to a variant that is itself a reference is refused.
    if (src->pvarVal->vt & VT_BYREF) return E_INVALIDARG;
    return CopyInto(r, src->pvarVal);
  }
  // A temporary that borrows the referenced content. It must not be cleared, because the text,
  // interface or array in it still belongs to the source; CopyInto makes the owned copy.
  VARIANT direct;
  VariantInit(&direct);
  direct.vt = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  if (src->vt & VT_ARRAY) {
    direct.parray = *src->pparray;
  } else {
    std::size_t size = 0;
    switch (base) {
      case VT_I1:
      case VT_UI1:
        size = 1;
        break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL:
        size = 2;
        break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_R4:
      case VT_ERROR:
        size = 4;
        break;
      case VT_R8:
        size = 8;
        break;
      case VT_BSTR:
      case VT_UNKNOWN:
      case VT_DISPATCH:
        size = sizeof(void*);
        break;
      default:
        return E_INVALIDARG;
    }
    // All union members begin at the same address, so copying the type's size in bytes fills the
    // member that the tag selects.
    std::memcpy(&direct.dblVal, src->byref, size);
  }
  return CopyInto(r, &direct);
}

}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VARIANT tmp;
  HRESULT hr = CopyInto(&tmp, src);
  if (FAILED(hr)) return hr;
  // The copy is complete before the destination is touched, so a failed copy leaves the old value
  // in place. The assignment below then hands ownership from tmp to dest, and tmp must not be
  // cleared after it.
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  *dest = tmp;
  return S_OK;
}

// Has no shortcut for dest == src, because the call still has work to do there: a by-reference
// variant copied onto itself becomes the plain value it referred to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT tmp;
  HRESULT hr = CopyIndInto(&tmp, src);
  if (FAILED(hr)) return hr;
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  *dest = tmp;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!ValidType(src->vt)) return DISP_E_BADVARTYPE;
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
  if (!ValidType(vt) || vt == VT_VARIANT) return DISP_E_BADVARTYPE;
  VARIANT tmp;
  VariantInit(&tmp);
  HRESULT hr;
  // Building the number and result texts can throw when memory runs out; callers get a status
  // instead. The early returns inside are harmless, as tmp holds nothing yet.
  try {
    if ((vt & VT_ARRAY) || (src->vt & VT_ARRAY)) {
      // Arrays are only copied, never converted.
      if ((src->vt & ~VT_BYREF) != vt) return DISP_E_TYPEMISMATCH;
      // An array by reference is resolved too, so VT_ARRAY | VT_BYREF | VT_I4 can be asked for as
      // VT_ARRAY | VT_I4.
      hr = CopyIndInto(&tmp, src);
    } else {
      Value v;
      if (!Take(src, &v)) return DISP_E_TYPEMISMATCH;
      // Null converts only to Null or Empty; it never turns into 0, false or an empty text as
      // Empty does.
      if (v.kind == Value::Null && vt != VT_NULL && vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      hr = Convert(&tmp, v, flags, vt);
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  // The source may be the destination: it is cleared only now.
  hr = VariantClear(dest);
  // The destination could not be cleared, for example because it holds a locked array, so the
  // finished result is released here.
  if (FAILED(hr)) {
    VariantClear(&tmp);
    return hr;
  }
  *dest = tmp;
  return S_OK;
}

namespace ka {
// Fifteen digits hide the usual binary rounding noise: 0.1 + 0.2 gives "0.3".
std::u16string DoubleToText(double d) { return NumberToText(d, 15); }
}  // namespace ka
