// Typed stream helpers, persisted objects and document version streams.
// Record layouts: docs/formats.md.
#include "framework/gp_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "host/host_util.h"
#include "platform/creation.h"
#include "platform/object.h"

namespace ka::gp {

namespace {

// Objects and variants may nest (an array of variants holding objects whose
// records hold variants...). A hostile record must not drive the reader
// into unbounded recursion.
constexpr int kMaxNesting = 64;
// Current depth on this thread. WriteVariant, ReadVariant, SaveObject and LoadObject all step the
// same counter, so a chain that alternates variants and objects is bounded as a whole. A variant
// that holds an object costs two levels, one for each.
thread_local int tNesting = 0;
// Largest array count the reader of this thread takes (ReadVariantBounded).
thread_local std::uint32_t tMaxElements = 0xFFFFFFFFu;

// Scope guard for one nesting level. It must live as long as the work it covers, so callers keep
// it as a named local and test Ok() before going deeper.
class NestingGuard {
 public:
  // The counter is stepped even when the limit is passed, because the destructor steps it back
  // unconditionally. Level 64 is still accepted and level 65 gives Ok() == false.
  NestingGuard() : ok_(++tNesting <= kMaxNesting) {}
  ~NestingGuard() { --tNesting; }
  bool Ok() const { return ok_; }

 private:
  bool ok_;
};

// A failed step is E_FAIL (a short or corrupt record), except that memory
// running out is said as such.
[[nodiscard]] HRESULT Failure(HRESULT hr) { return hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL; }

[[nodiscard]] HRESULT Put(IStream* s, const void* p, std::uint32_t n) {
  if (!s) return E_POINTER;
  HRESULT hr = WriteAll(s, p, n);
  return FAILED(hr) ? Failure(hr) : S_OK;
}

// Refuses a null buffer even for n == 0, which is why ReadBytes handles the empty read before it
// comes here.
[[nodiscard]] HRESULT Get(IStream* s, void* p, std::uint32_t n) {
  if (!s || !p) return E_POINTER;
  HRESULT hr = ReadExact(s, p, n);
  return FAILED(hr) ? Failure(hr) : S_OK;
}

// Writes an integer lowest byte first by shifting, so the result does not depend on the byte order
// of the machine. For example, the 16-bit value 0x1234 becomes 34 12.
template <class T>
[[nodiscard]] HRESULT PutLE(IStream* s, T v) {
  std::uint8_t b[sizeof(T)];
  using U = std::make_unsigned_t<T>;
  // Shifting happens on the unsigned counterpart, so a negative value is stored as its two's
  // complement bits: a 16-bit -2 becomes FE FF.
  U u = static_cast<U>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
  return Put(s, b, sizeof b);
}

// Inverse of PutLE. *v is assigned only after all bytes have arrived, so a short read leaves the
// caller's variable as it was.
template <class T>
[[nodiscard]] HRESULT GetLE(IStream* s, T* v) {
  if (!v) return E_POINTER;
  std::uint8_t b[sizeof(T)];
  HRESULT hr = Get(s, b, sizeof b);
  if (FAILED(hr)) return hr;
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (static_cast<U>(b[i]) << (8 * i)));
  *v = static_cast<T>(u);
  return S_OK;
}

[[nodiscard]] HRESULT Position(IStream* s, std::uint64_t* pos) { return s->Seek(0, STREAM_SEEK_CUR, pos); }

// The three integer fields go through PutLE and the last eight bytes are copied in order, 16 bytes
// in total. GUID_NULL written this way is the whole record of a missing object.
[[nodiscard]] HRESULT WriteGuid(IStream* s, const GUID& g) {
  HRESULT hr = PutLE(s, g.Data1);
  if (SUCCEEDED(hr)) hr = PutLE(s, g.Data2);
  if (SUCCEEDED(hr)) hr = PutLE(s, g.Data3);
  if (SUCCEEDED(hr)) hr = Put(s, g.Data4, 8);
  return hr;
}

[[nodiscard]] HRESULT ReadGuid(IStream* s, GUID* g) {
  HRESULT hr = GetLE(s, &g->Data1);
  if (SUCCEEDED(hr)) hr = GetLE(s, &g->Data2);
  if (SUCCEEDED(hr)) hr = GetLE(s, &g->Data3);
  if (SUCCEEDED(hr)) hr = Get(s, g->Data4, 8);
  return hr;
}

// Bytes the smallest payload of one array element of this type takes; used
// to refuse counts the stream cannot hold before anything is allocated.
std::uint32_t MinPayload(VARTYPE vt) {
  // A variant takes at least its 2-byte type tag, a string its 4-byte length, and an object the 16
  // bytes of a null class identifier. Raising a figure above the true minimum would make ReadArray
  // refuse valid arrays.
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_VARIANT:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
    case VT_BSTR:
      return 4;
    case VT_R8:
      return 8;
    case VT_UNKNOWN:
      return 16;
    default:
      return 0;
  }
}

// Width of a scalar both in memory and in the stream. Zero means "not a scalar", and IsScalar
// rests on that, so adding a type here also makes the variant and array code accept it.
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
    case VT_ERROR:
      return 4;
    case VT_R8:
      return 8;
    default:
      return 0;
  }
}

// Scalar payloads share one byte-wise layout: little-endian of their width.
[[nodiscard]] HRESULT WriteScalar(IStream* s, VARTYPE vt, const void* p) {
  switch (ElementSize(vt)) {
    case 1:
      return PutLE(s, *static_cast<const std::uint8_t*>(p));
    case 2:
      return PutLE(s, *static_cast<const std::uint16_t*>(p));
    case 4:
      return PutLE(s, *static_cast<const std::uint32_t*>(p));
    case 8: {
      std::uint64_t bits;
      // The floating-point value travels as its bit pattern in an integer, which lets PutLE settle
      // the byte order.
      std::memcpy(&bits, p, 8);
      return PutLE(s, bits);
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

// Does not test p for null in the 8-byte case, so callers pass a real address; ReadDouble checks
// its own argument first.
[[nodiscard]] HRESULT ReadScalar(IStream* s, VARTYPE vt, void* p) {
  switch (ElementSize(vt)) {
    case 1:
      return GetLE(s, static_cast<std::uint8_t*>(p));
    case 2:
      return GetLE(s, static_cast<std::uint16_t*>(p));
    case 4:
      return GetLE(s, static_cast<std::uint32_t*>(p));
    case 8: {
      std::uint64_t bits;
      HRESULT hr = GetLE(s, &bits);
      if (SUCCEEDED(hr)) std::memcpy(p, &bits, 8);
      return hr;
    }
    default:
      return E_FAIL;
  }
}

bool IsScalar(VARTYPE vt) { return ElementSize(vt) != 0; }

// The element types of arrays: what the runtime's safe arrays hold (status
// codes are variants of their own, never array elements).
bool IsElementType(VARTYPE vt) {
  return (IsScalar(vt) && vt != VT_ERROR) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_VARIANT;
}

// Layout is a 32-bit element count followed by the elements, with no type tag for each; the type
// comes from the tag WriteVariant has already written. The lower bound is not stored, so ReadArray
// gives back an array that starts at 0.
[[nodiscard]] HRESULT WriteArray(IStream* s, VARTYPE elem, SAFEARRAY* a) {
  // A null array is stored as a count of zero and therefore reads back as an empty array, not as
  // null.
  if (!a) return PutLE(s, std::uint32_t{0});
  if (a->cDims != 1) return DISP_E_BADVARTYPE;
  std::uint32_t n = a->rgsabound[0].cElements;
  HRESULT hr = PutLE(s, n);
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  hr = SafeArrayAccessData(a, &data);
  if (FAILED(hr)) return hr;
  for (std::uint32_t i = 0; i < n && SUCCEEDED(hr); ++i) {
    if (IsScalar(elem)) {
      hr = WriteScalar(s, elem, static_cast<const std::uint8_t*>(data) + std::size_t(i) * ElementSize(elem));
    } else if (elem == VT_BSTR) {
      hr = WriteText(s, static_cast<BSTR*>(data)[i]);
    } else if (elem == VT_UNKNOWN) {
      hr = SaveObject(s, static_cast<IUnknown**>(data)[i]);
    } else {
      hr = WriteVariant(s, static_cast<VARIANT*>(data) + i);
    }
  }
  // Reached after a failed element too, since the loop stops on hr instead of returning; that
  // keeps each successful access paired with its release.
  SafeArrayUnaccessData(a);
  return hr;
}

// Builds the array in a local and hands it to *out only when every element has been read. On
// success the caller owns it.
[[nodiscard]] HRESULT ReadArray(IStream* s, VARTYPE elem, SAFEARRAY** out) {
  *out = nullptr;
  std::uint32_t n = 0;
  if (HRESULT failed_ = GetLE(s, &n); FAILED(failed_)) return Failure(failed_);
  // The limit applies to each array read on this thread while it is set, including arrays inside
  // nested variants and objects.
  if (n > tMaxElements) return E_FAIL;
  // The product is formed in 64 bits, so a large count cannot wrap round to a small one. A count
  // of 1,000,000 doubles needs 8,000,000 bytes still in the stream, or it is refused before the
  // array is allocated.
  if (HRESULT failed_ = CheckAvailable(s, std::uint64_t(n) * MinPayload(elem)); FAILED(failed_))
    return Failure(failed_);
  SAFEARRAY* a = SafeArrayCreateVector(elem, 0, n);
  if (!a) return E_OUTOFMEMORY;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(a, &data);
  const bool accessed = SUCCEEDED(hr);
  for (std::uint32_t i = 0; i < n && SUCCEEDED(hr); ++i) {
    if (IsScalar(elem)) {
      hr = ReadScalar(s, elem, static_cast<std::uint8_t*>(data) + std::size_t(i) * ElementSize(elem));
    } else if (elem == VT_BSTR) {
      hr = ReadText(s, static_cast<BSTR*>(data) + i);
    } else if (elem == VT_UNKNOWN) {
      hr = LoadObject(s, IUnknown::iid, reinterpret_cast<void**>(static_cast<IUnknown**>(data) + i));
    } else {
      hr = ReadVariant(s, static_cast<VARIANT*>(data) + i);
    }
  }
  // Must come before SafeArrayDestroy, which refuses an array whose data is still locked.
  if (accessed) SafeArrayUnaccessData(a);
  if (FAILED(hr)) {
    SafeArrayDestroy(a);
    return E_FAIL;
  }
  *out = a;
  return S_OK;
}

// The stream wrapper that carries a document version.
class DocumentStream : public IStream, public IDocumentVersion {
 public:
  using Interfaces = InterfaceList<IStream, Alias<ISequentialStream, IStream>, IDocumentVersion>;
  // Keeps the inner stream in a ComPtr and the version beside it. All stream calls go straight
  // through, so wrapper and inner stream share one position and one content.
  DocumentStream(IStream* inner, LONG version) : inner_(inner), version_(version) {}
  virtual ~DocumentStream() = default;

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override { return inner_->Read(pv, cb, read); }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override { return inner_->Write(pv, cb, written); }
  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPos) override {
    return inner_->Seek(move, origin, newPos);
  }
  HRESULT SetSize(std::uint64_t size) override { return inner_->SetSize(size); }
  HRESULT GetSize(std::uint64_t* size) override { return inner_->GetSize(size); }
  HRESULT Commit(DWORD flags) override { return inner_->Commit(flags); }

  HRESULT get_DocumentVersion(LONG* version) override { return Answer(version, version_); }
  // Changes the version in this wrapper only; nothing is written to the inner stream. Objects
  // saved or loaded afterwards through this wrapper see the new value.
  HRESULT put_DocumentVersion(LONG version) override {
    version_ = version;
    return S_OK;
  }

 private:
  ComPtr<IStream> inner_;
  LONG version_;
};

}  // namespace

[[nodiscard]] HRESULT WriteU8(IStream* s, std::uint8_t v) { return PutLE(s, v); }
[[nodiscard]] HRESULT ReadU8(IStream* s, std::uint8_t* v) { return GetLE(s, v); }
[[nodiscard]] HRESULT WriteU16(IStream* s, std::uint16_t v) { return PutLE(s, v); }
[[nodiscard]] HRESULT ReadU16(IStream* s, std::uint16_t* v) { return GetLE(s, v); }
[[nodiscard]] HRESULT WriteI16(IStream* s, std::int16_t v) { return PutLE(s, v); }
[[nodiscard]] HRESULT ReadI16(IStream* s, std::int16_t* v) { return GetLE(s, v); }
[[nodiscard]] HRESULT WriteI32(IStream* s, std::int32_t v) { return PutLE(s, v); }
[[nodiscard]] HRESULT ReadI32(IStream* s, std::int32_t* v) { return GetLE(s, v); }
[[nodiscard]] HRESULT WriteU32(IStream* s, std::uint32_t v) { return PutLE(s, v); }
[[nodiscard]] HRESULT ReadU32(IStream* s, std::uint32_t* v) { return GetLE(s, v); }

[[nodiscard]] HRESULT WriteDouble(IStream* s, double v) { return WriteScalar(s, VT_R8, &v); }
[[nodiscard]] HRESULT ReadDouble(IStream* s, double* v) {
  // ReadScalar copies into its target without a null test, so the test has to be here.
  if (!v) return E_POINTER;
  return ReadScalar(s, VT_R8, v);
}

// Any nonzero input is normalised to VARIANT_TRUE, which is -1 and is stored as FF FF.
[[nodiscard]] HRESULT WriteBool(IStream* s, VARIANT_BOOL v) { return PutLE(s, v ? VARIANT_TRUE : VARIANT_FALSE); }
[[nodiscard]] HRESULT ReadBool(IStream* s, VARIANT_BOOL* v) { return GetLE(s, v); }

[[nodiscard]] HRESULT WriteBool8(IStream* s, bool v) { return PutLE(s, std::uint8_t(v ? 1 : 0)); }
[[nodiscard]] HRESULT ReadBool8(IStream* s, bool* v) {
  if (!v) return E_POINTER;
  std::uint8_t b = 0;
  HRESULT hr = GetLE(s, &b);
  // Any nonzero byte counts as true, and *v is left alone when the read fails.
  if (SUCCEEDED(hr)) *v = b != 0;
  return hr;
}

// An empty block writes nothing and may come with a null pointer, but a null stream is an error
// even then. The length is not stored; the reader has to know it.
[[nodiscard]] HRESULT WriteBytes(IStream* s, const void* p, std::uint32_t n) {
  if (n && !p) return E_POINTER;
  return n ? Put(s, p, n) : (s ? S_OK : E_POINTER);
}
[[nodiscard]] HRESULT ReadBytes(IStream* s, void* p, std::uint32_t n) {
  if (!s) return E_POINTER;
  return n ? Get(s, p, n) : S_OK;
}

// Lets readers test a length taken from the stream before they allocate or seek by it. Needing
// exactly what is left is accepted.
[[nodiscard]] HRESULT CheckAvailable(IStream* s, std::uint64_t n) {
  if (!s) return E_POINTER;
  std::uint64_t left = 0;
  if (HRESULT failed_ = StreamRemaining(s, &left); FAILED(failed_)) return Failure(failed_);
  return n <= left ? S_OK : E_FAIL;
}

// Stores the length in bytes, not characters, then the UTF-16 units without a terminator. "AB"
// becomes 04 00 00 00 41 00 42 00, and an empty text is the four zero bytes of its length alone.
[[nodiscard]] HRESULT WriteText(IStream* s, std::u16string_view text) {
  if (!s) return E_POINTER;
  // Keeps the byte count below 2^31, so doubling the size cannot overflow the 32-bit length field.
  if (text.size() > 0x7FFFFFFFu / 2) return E_INVALIDARG;
  HRESULT hr = PutLE(s, static_cast<std::uint32_t>(text.size() * 2));
  if (FAILED(hr) || text.empty()) return hr;
  // Encode in chunks so a long text does not need a second full copy.
  std::uint8_t buf[4096];
  std::size_t i = 0;
  while (i < text.size()) {
    // One pass takes at most 2048 characters, as each fills two bytes of the buffer. A text of
    // 5000 characters goes out as 2048, 2048 and 904.
    std::size_t n = std::min<std::size_t>(text.size() - i, sizeof buf / 2);
    for (std::size_t k = 0; k < n; ++k) {
      buf[2 * k] = static_cast<std::uint8_t>(text[i + k]);
      buf[2 * k + 1] = static_cast<std::uint8_t>(text[i + k] >> 8);
    }
    hr = Put(s, buf, static_cast<std::uint32_t>(2 * n));
    if (FAILED(hr)) return hr;
    i += n;
  }
  return S_OK;
}

[[nodiscard]] HRESULT WriteText(IStream* s, BSTR text) { return WriteText(s, View(text)); }

[[nodiscard]] HRESULT ReadText(IStream* s, BSTR* text) {
  if (!s || !text) return E_POINTER;
  *text = nullptr;
  std::uint32_t bytes = 0;
  if (HRESULT failed_ = GetLE(s, &bytes); FAILED(failed_)) return Failure(failed_);
  // The length counts bytes of 16-bit units, so an odd one cannot come from WriteText and marks a
  // corrupt record.
  if (bytes % 2 != 0) return E_FAIL;
  if (HRESULT failed_ = CheckAvailable(s, bytes); FAILED(failed_)) return Failure(failed_);
  // With a null source this only allocates room for the characters and a terminator; the text is
  // read straight into it. A length of zero still yields a real empty string, which the caller
  // frees like any other.
  BSTR b = SysAllocStringLen(nullptr, bytes / 2);
  if (!b) return E_OUTOFMEMORY;
  if (bytes) {
    if (FAILED(Get(s, b, bytes))) {
      SysFreeString(b);
      return E_FAIL;
    }
    // Stored little-endian; fix the byte order in place where it differs.
    if constexpr (std::endian::native != std::endian::little) {
      for (std::uint32_t i = 0; i < bytes / 2; ++i) b[i] = static_cast<char16_t>((b[i] >> 8) | (b[i] << 8));
    }
  }
  *text = b;
  return S_OK;
}

// Writes a 16-bit type tag and then the payload that type calls for. ReadVariant must accept the
// same tags and read the same layouts, so the two change together.
[[nodiscard]] HRESULT WriteVariant(IStream* s, const VARIANT* v) {
  if (!s || !v) return E_POINTER;
  NestingGuard guard;
  if (!guard.Ok()) return E_FAIL;
  // A reference means nothing outside this process, so the value it points to is copied and
  // written in its place. The second call takes a nesting level of its own.
  if (v->vt & VT_BYREF) {
    Variant direct;
    HRESULT hr = VariantCopyInd(&direct, v);
    if (FAILED(hr)) return hr;
    return WriteVariant(s, &direct);
  }
  VARTYPE vt = v->vt;
  if (vt & VT_ARRAY) {
    VARTYPE elem = vt & VT_TYPEMASK;
    // Only the array flag and the element type may be set; another flag, such as VT_VECTOR, is
    // refused. An array of VT_I4 has the tag 0x2003: the mask leaves 3 as the element type.
    if (!IsElementType(elem) || (vt & ~(VT_ARRAY | VT_TYPEMASK))) return DISP_E_BADVARTYPE;
    HRESULT hr = PutLE(s, vt);
    if (FAILED(hr)) return hr;
    return WriteArray(s, elem, v->parray);
  }
  // Tested before the tag is written, so an unsupported type leaves the stream untouched.
  if (vt != VT_EMPTY && vt != VT_NULL && vt != VT_BSTR && vt != VT_UNKNOWN && !IsScalar(vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = PutLE(s, vt);
  if (FAILED(hr)) return hr;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return S_OK;
    case VT_BSTR:
      return WriteText(s, v->bstrVal);
    case VT_UNKNOWN:
      return SaveObject(s, v->punkVal);
    default:
      // The scalar members of the variant share one address in its union, so the address of bVal
      // serves for all of them; WriteScalar picks the width from vt.
      return WriteScalar(s, vt, &v->bVal);
  }
}

[[nodiscard]] HRESULT ReadVariant(IStream* s, VARIANT* v) {
  if (!s || !v) return E_POINTER;
  // VariantInit does not release anything, so the caller must pass a variant that owns nothing. It
  // runs before the depth test, so that a refused variant is still a valid empty one.
  VariantInit(v);
  NestingGuard guard;
  if (!guard.Ok()) return E_FAIL;
  VARTYPE vt = 0;
  if (HRESULT failed_ = GetLE(s, &vt); FAILED(failed_)) return Failure(failed_);
  if (vt & VT_ARRAY) {
    VARTYPE elem = vt & VT_TYPEMASK;
    if (!IsElementType(elem) || (vt & ~(VT_ARRAY | VT_TYPEMASK))) return E_FAIL;
    SAFEARRAY* a = nullptr;
    HRESULT hr = ReadArray(s, elem, &a);
    if (FAILED(hr)) return hr;
    // The type is set only once the payload is in place, here and in the cases below. On failure
    // *v therefore remains VT_EMPTY and can be cleared without harm.
    v->parray = a;
    v->vt = vt;
    return S_OK;
  }
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      v->vt = vt;
      return S_OK;
    case VT_BSTR: {
      BSTR b = nullptr;
      if (HRESULT failed_ = ReadText(s, &b); FAILED(failed_)) return Failure(failed_);
      v->bstrVal = b;
      v->vt = VT_BSTR;
      return S_OK;
    }
    case VT_UNKNOWN: {
      IUnknown* p = nullptr;
      if (HRESULT failed_ = LoadObject(s, IUnknown::iid, reinterpret_cast<void**>(&p)); FAILED(failed_))
        return Failure(failed_);
      v->punkVal = p;
      v->vt = VT_UNKNOWN;
      return S_OK;
    }
    default:
      if (!IsScalar(vt)) return E_FAIL;
      // Clears eight bytes of the union first, so that a narrower scalar leaves no stale bytes
      // beside it.
      v->dblVal = 0;
      if (HRESULT failed_ = ReadScalar(s, vt, &v->bVal); FAILED(failed_)) return Failure(failed_);
      v->vt = vt;
      return S_OK;
  }
}

[[nodiscard]] HRESULT ReadVariantBounded(IStream* s, std::uint32_t maxElements, VARIANT* v) {
  const std::uint32_t outer = tMaxElements;
  // Taking the smaller of the two means a nested call can tighten the limit but never widen it.
  // With 100 outside and 500 asked for, 100 stays in force.
  tMaxElements = std::min(outer, maxElements);
  HRESULT hr = ReadVariant(s, v);
  // Restored on success and failure alike; otherwise later reads on this thread would keep the
  // tighter limit.
  tMaxElements = outer;
  return hr;
}

// Writes class identifier (16 bytes), record length (4 bytes) and the object's own data. The
// stream must be able to seek, because the length is filled in afterwards. A null object is the
// null identifier alone, with no length after it.
[[nodiscard]] HRESULT SaveObject(IStream* s, IUnknown* object) {
  if (!s) return E_POINTER;
  if (!object) return WriteGuid(s, GUID_NULL);
  NestingGuard guard;
  if (!guard.Ok()) return E_FAIL;
  auto persist = QueryAs<IPersistStream>(object);
  if (!persist) return E_INVALIDARG;
  CLSID clsid{};
  HRESULT hr = persist->GetClassID(&clsid);
  if (FAILED(hr)) return hr;
  if (clsid.IsNull()) return E_FAIL;  // the null identifier means "no object"
  hr = WriteGuid(s, clsid);
  if (FAILED(hr)) return hr;
  // The record length is known only after Save: write a placeholder and
  // come back to it, so the record goes straight into this stream (a nested
  // Save must see the stream's document version).
  std::uint64_t lengthAt = 0, start = 0, end = 0;
  if (HRESULT failed_ = Position(s, &lengthAt); FAILED(failed_)) return Failure(failed_);
  hr = PutLE(s, std::uint32_t{0});
  if (FAILED(hr)) return hr;
  // The data begins right behind the 4-byte length. With the length at 116 the data starts at 120;
  // if Save ends at 150, the value 30 is written at 116 and the position goes back to 150.
  start = lengthAt + 4;
  // FALSE tells the object not to clear its dirty flag, so it still counts as changed after this
  // save.
  hr = persist->Save(s, FALSE);
  if (FAILED(hr)) return hr;
  // Also refuses a Save that left the position before its own start, and a record too long for the
  // 32-bit length field.
  if (FAILED(Position(s, &end)) || end < start || end - start > 0xFFFFFFFFu) return E_FAIL;
  if (HRESULT failed_ = s->Seek(static_cast<std::int64_t>(lengthAt), STREAM_SEEK_SET, nullptr); FAILED(failed_))
    return Failure(failed_);
  hr = PutLE(s, static_cast<std::uint32_t>(end - start));
  if (FAILED(hr)) return hr;
  // Without this step back to the end, the next write would land on the object's data, just behind
  // the length.
  return ::ka::host::FailureOr(s->Seek(static_cast<std::int64_t>(end), STREAM_SEEK_SET, nullptr));
}

// Reads the identifier, creates an object of that class and lets it load itself, with the nesting
// level held throughout so that nested records count towards the limit. On success the caller owns
// the reference in *object.
[[nodiscard]] HRESULT LoadObject(IStream* s, REFIID riid, void** object) {
  if (!s || !object) return E_POINTER;
  *object = nullptr;
  NestingGuard guard;
  if (!guard.Ok()) return E_FAIL;
  CLSID clsid{};
  if (HRESULT failed_ = ReadGuid(s, &clsid); FAILED(failed_)) return Failure(failed_);
  // A stored null object is a success with *object left null, so callers must test the pointer as
  // well as the status.
  if (clsid.IsNull()) return S_OK;
  std::uint32_t length = 0;
  if (HRESULT failed_ = GetLE(s, &length); FAILED(failed_)) return Failure(failed_);
  if (HRESULT failed_ = CheckAvailable(s, length); FAILED(failed_)) return Failure(failed_);
  std::uint64_t start = 0, end = 0;
  if (HRESULT failed_ = Position(s, &start); FAILED(failed_)) return Failure(failed_);
  ComPtr<IPersistStream> persist;
  if (HRESULT failed_ = CreateAndRun(clsid, &persist); FAILED(failed_)) return Failure(failed_);
  if (HRESULT failed_ = persist->Load(s); FAILED(failed_)) return Failure(failed_);
  // A record that Load read short or long is a corrupt record, not a value.
  if (FAILED(Position(s, &end)) || end != start + length) return E_FAIL;
  // Adds the caller's reference under the requested interface; the one in persist goes away on
  // return. If the object lacks that interface, the object is released and the failure is returned
  // as it is.
  return persist->QueryInterface(riid, object);
}

// Passes over a record by its length without creating the object, so its class need not be
// available. Nested records lie within that length, hence no recursion and no guard.
[[nodiscard]] HRESULT LoadAndDropObject(IStream* s) {
  if (!s) return E_POINTER;
  CLSID clsid{};
  if (HRESULT failed_ = ReadGuid(s, &clsid); FAILED(failed_)) return Failure(failed_);
  if (clsid.IsNull()) return S_OK;
  std::uint32_t length = 0;
  if (HRESULT failed_ = GetLE(s, &length); FAILED(failed_)) return Failure(failed_);
  // Needed because a seek beyond the end of a stream is not an error in itself and would hide a
  // truncated record.
  if (HRESULT failed_ = CheckAvailable(s, length); FAILED(failed_)) return Failure(failed_);
  return ::ka::host::FailureOr(s->Seek(length, STREAM_SEEK_CUR, nullptr));
}

// A stream that does not offer IDocumentVersion counts as being of the current version, so plain
// streams work without a wrapper.
LONG GetDocumentVersion(IStream* s) {
  LONG version = DocumentVersionCurrent;
  if (auto dv = QueryAs<IDocumentVersion>(s)) {
    // Set again because the failed call may already have changed the variable.
    if (FAILED(dv->get_DocumentVersion(&version))) version = DocumentVersionCurrent;
  }
  return version;
}

[[nodiscard]] HRESULT CreateDocumentStream(LONG documentVersion, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IStream> memory;
  HRESULT hr = CreateMemoryStream(memory.Put());
  if (FAILED(hr)) return hr;
  // The wrapper holds the memory stream from here on, so the local reference may go.
  return WrapDocumentStream(memory.Get(), documentVersion, out);
}

[[nodiscard]] HRESULT WrapDocumentStream(IStream* inner, LONG documentVersion, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Tested after *out is cleared, so the caller finds null there on this failure too.
  if (!inner) return E_POINTER;
  return ComObject<DocumentStream>::Create(out, inner, documentVersion);
}

// Picks the record version an object should write, with the document version as index into the
// table. Versions outside the table are clamped: for {1, 2, 5}, version 1 gives 2, version 7 gives
// 5 and version -3 gives 1. An empty table means the object cannot be written at all.
std::uint16_t SaveVersionFor(IStream* s, std::span<const std::uint16_t> table) {
  if (table.empty()) return kCannotWrite;
  LONG code = GetDocumentVersion(s);
  // Must precede the cast, which would turn a negative version into a huge index and so select the
  // last entry instead of the first.
  if (code < 0) code = 0;
  std::size_t index = static_cast<std::size_t>(code);
  if (index >= table.size()) index = table.size() - 1;
  return table[index];
}

}  // namespace ka::gp
