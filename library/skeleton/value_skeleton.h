// What every data type, value and domain of the library shares: the type
// pattern, host object creation, the XML element readers, the text token
// helpers, number-to-text, typed-array copies and the growable pointer array.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "library/frame/unknown.h"
#include "platform/creation.h"

namespace ka::skel {

// ---- Type pattern -------------------------------------------------------

// Everything a data type fills into its GPDataType fields.
struct TypeDescriptor {
  const char16_t* name;         // the value class name
  std::uint32_t displayNameId;  // string resource of the display name
  const CLSID* typeClsid;
  const CLSID* valueClsid;
  const CLSID* controlClsid;
  const IID* typeIid;
  const IID* valueIid;
};

// Fills the fields: name, display name from the resource module, category
// "SpatialDataTypes", the identifiers, and the data type factory's class
// identifier.
GPDataType::Fields MakeTypeFields(const TypeDescriptor& d);

// The library's own ValidateDataType / ValidateValue rules: accepted when the
// candidate answers one of the interfaces given; the value is unpacked
// first and the unpacked value goes to the domain.
[[nodiscard]] HRESULT ValidateDataTypeAgainst(IGPDataType* candidate, std::span<const IID* const> accepted,
                                              IGPMessage** message);
[[nodiscard]] HRESULT ValidateValueAgainst(IGPValue* value, IGPDomain* domain, std::span<const IID* const> accepted,
                                           IGPMessage** message);

// Runs an operation's body and turns any exception into a status, so that
// none leaves through an interface.
template <class F>
[[nodiscard]] HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// ---- Host objects -------------------------------------------------------

// A failed step answered as E_FAIL, except that memory running out is said
// as such; FailureOr answers S_OK for any success.
[[nodiscard]] inline HRESULT FailureOf(HRESULT hr) { return hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL; }
[[nodiscard]] inline HRESULT FailureOr(HRESULT hr) { return FAILED(hr) ? FailureOf(hr) : S_OK; }
// The status as given, except E_OUTOFMEMORY, which throws std::bad_alloc:
// for steps inside a fence whose callers would take any failure for bad
// input. Not [[nodiscard]]: it is also the whole handling of a step whose
// other failures do not matter, called as a statement.
HRESULT ThrowIfOutOfMemory(HRESULT hr);

// The shared instance of a stateless host service, asked for iid: S_FALSE
// (and nothing made) when clsid names no such service, E_FAIL when its
// creation is refused or fails.
[[nodiscard]] HRESULT SharedHostService(REFCLSID clsid, REFIID iid, void** out);

// Create by class identifier, run, ask for the interface; empty on failure.
// Memory running out is no "cannot be created": it throws std::bad_alloc,
// which the interface fence (Guarded, the class factory) answers as
// E_OUTOFMEMORY.
//
// The host's stateless services (the message builder, the data utilities)
// are made once and shared by every value: each construction still asks
// whether their creation is refused, so a value made while one is refused
// goes without it as before.
template <class T>
ComPtr<T> MakeHostObject(REFCLSID clsid) {
  ComPtr<T> p;
  HRESULT hr = SharedHostService(clsid, T::iid, p.PutVoid());
  if (hr == S_FALSE) hr = CreateAndRun(clsid, &p);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) p.Reset();
  return p;
}

}  // namespace ka::skel
struct IGPUtilities;  // framework/data_services.h
namespace ka::skel {

// The message builder and the data utilities of a value that owns both,
// each as MakeHostObject would make it (empty when its creation is refused
// or fails), with one look at the refusals for the two.
// The host's shared, uncounted instances are kept without a reference; when
// nothing is refused and both were made under the current generation, in
// line from the record the last full look published.
namespace detail {
struct UncountedServices {
  std::uint64_t generation;
  IGPMessageBuilder* builder;
  void* utilities;  // an IGPUtilities
  const UncountedServices* previous;
};
extern std::atomic<const UncountedServices*> g_uncountedServices;
void MakeHostServicesSlow(MaybeCounted<IGPMessageBuilder>* builder, MaybeCounted<IGPUtilities>* utilities);
}  // namespace detail
template <class Utilities = IGPUtilities>
void MakeHostServices(MaybeCounted<IGPMessageBuilder>* builder, MaybeCounted<Utilities>* utilities) {
  std::uint64_t generation = 0;
  const detail::UncountedServices* s = detail::g_uncountedServices.load(std::memory_order_acquire);
  if (s && NothingRefused(&generation) && s->generation == generation) {
    builder->KeepUncounted(s->builder);
    utilities->KeepUncounted(static_cast<Utilities*>(s->utilities));
    return;
  }
  detail::MakeHostServicesSlow(builder, utilities);
}

// The message builder's answers, keeping its status; with no builder the
// status is E_FAIL and no message is made.
[[nodiscard]] HRESULT BuildMessage(IGPMessageBuilder* builder, HRESULT status, LONG code, IGPMessage** message);
[[nodiscard]] HRESULT BuildSuccess(IGPMessageBuilder* builder, IGPMessage** message);
[[nodiscard]] HRESULT BuildInvalidValue(IGPMessageBuilder* builder, IGPValue* value, IGPMessage** message);

// Shared start of a domain's CheckMembership: checks the arguments, unpacks
// the value and answers message 893 for an empty value. Returns S_OK with
// `unpacked` set when the class's own rule must decide; otherwise `done` is
// true and the return value is the answer.
[[nodiscard]] HRESULT BeginMembership(IGPMessageBuilder* builder, IGPValue* value, IGPMessage** message,
                                      ComPtr<IGPValue>* unpacked, bool* done);

// ---- XML element readers -------------------------------------------------
// Each answers S_FALSE when the element is absent and leaves the target at
// its default (read text sets it to empty text).

[[nodiscard]] HRESULT ReadXmlText(IXMLSerializeData* data, const char16_t* name, Bstr* value);
[[nodiscard]] HRESULT ReadXmlDouble(IXMLSerializeData* data, const char16_t* name, double* value);
[[nodiscard]] HRESULT ReadXmlInteger(IXMLSerializeData* data, const char16_t* name, LONG* value);
[[nodiscard]] HRESULT ReadXmlBoolean(IXMLSerializeData* data, const char16_t* name, VARIANT_BOOL* value);
[[nodiscard]] HRESULT ReadXmlObject(IXMLSerializeData* data, const char16_t* name, const char16_t* typeName,
                                    IUnknown** object);

// Adders that take plain texts for element names.
[[nodiscard]] HRESULT AddXmlText(IXMLSerializeData* data, const char16_t* name, std::u16string_view value);
[[nodiscard]] HRESULT AddXmlDouble(IXMLSerializeData* data, const char16_t* name, double value);
[[nodiscard]] HRESULT AddXmlInteger(IXMLSerializeData* data, const char16_t* name, LONG value);
[[nodiscard]] HRESULT AddXmlBoolean(IXMLSerializeData* data, const char16_t* name, VARIANT_BOOL value);
[[nodiscard]] HRESULT AddXmlObject(IXMLSerializeData* data, const char16_t* name, IUnknown* object);

// Sets the type name and the host's standard namespace.
[[nodiscard]] HRESULT SetXmlType(IXMLSerializeData* data, const char16_t* typeName);

// ---- Text token helpers ---------------------------------------------------
// Called inside an interface fence: when memory runs out they throw
// std::bad_alloc rather than answer "no token" or "not made".

// A host tokenizer started on a text and a delimiter set; empty on failure.
ComPtr<IGPTokenizer> StartTokenizer(BSTR text, const char16_t* delimiters);
// Next token as written (runs of delimiters merged, blanks trimmed): S_OK,
// or S_FALSE when there is none (empty token). For texts that may name a
// path, whose letter case matters.
[[nodiscard]] HRESULT NextToken(IGPTokenizer* tokenizer, std::u16string* token);
// Next token upper-cased: S_OK, or S_FALSE when there is none (empty token).
[[nodiscard]] HRESULT NextKeyword(IGPTokenizer* tokenizer, std::u16string* keyword);
// Next token's number through the tokenizer's conversion: S_OK, or S_FALSE
// when there is no token.
[[nodiscard]] HRESULT NextNumber(IGPTokenizer* tokenizer, double* value);
// A text handed to a call that only reads it while it runs: a short one in
// the runtime's text layout on the stack, a longer one as a runtime string.
class CallText {
 public:
  explicit CallText(std::u16string_view text) {
    if (text.size() <= kMax) {
      bytes_ = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
      std::copy(text.begin(), text.end(), text_);
      text_[text.size()] = u'\0';
    } else {
      long_ = Bstr(text);
    }
  }
  // The text upper-cased as the next-keyword helper does it.
  struct Upper {};
  CallText(std::u16string_view text, Upper);
  CallText(const CallText&) = delete;
  CallText& operator=(const CallText&) = delete;
  BSTR Get() {
    static_assert(offsetof(CallText, text_) == offsetof(CallText, bytes_) + sizeof(std::uint32_t));
    return long_.Get() ? long_.Get() : text_;
  }
  std::u16string_view View() const {
    return long_.Get() ? long_.View() : std::u16string_view(text_, bytes_ / sizeof(char16_t));
  }

 private:
  static constexpr std::size_t kMax = 63;
  std::uint32_t bytes_ = 0;  // the layout's length, just before the text
  char16_t text_[kMax + 1];
  Bstr long_;
};

// A token's number through the tokenizer's conversion (its answer as it
// stands); a short token is handed over without a runtime string.
[[nodiscard]] HRESULT TokenToDouble(IGPTokenizer* tokenizer, std::u16string_view token, double* value);

// The host tokenizer over one text, read as views: the token helpers above
// without a runtime string for each token. The thread's own tokenizer is
// used while no other reading on the thread has it (a text read inside
// another reading gets one of its own); creation is asked first every
// time, so a tokenizer the creation service refuses still fails the text.
// A tokenizer that answers IGPTokenizerSpans hands out views of its own
// text; one that does not is read through IGPTokenizer, each token kept
// here until the next. Never shared: the reader lives on its caller's
// stack and its tokenizer does not leave it.
class TokenReader {
 public:
  TokenReader() = default;
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;
  ~TokenReader();

  // Starts on the text; false when no tokenizer could be made or started.
  // Memory running out throws std::bad_alloc.
  [[nodiscard]] bool Start(std::u16string_view text, std::u16string_view delimiters);
  // The next token (runs of delimiters merged, blanks trimmed), valid until
  // the next call: S_OK, or S_FALSE when there is none.
  [[nodiscard]] HRESULT Next(std::u16string_view* token);
  // The next token's number through the tokenizer's conversion: S_OK (a
  // present token is a read number), or S_FALSE when there is no token.
  [[nodiscard]] HRESULT NextNumber(double* value);
  // A token's number through the tokenizer's conversion, its answer as it
  // stands (S_FALSE when the token is not wholly a number).
  [[nodiscard]] HRESULT ToDouble(std::u16string_view token, double* value);

 private:
  void Finish() noexcept;
  IGPTokenizer* tokenizer_ = nullptr;   // a reference of ours unless lent
  IGPTokenizerSpans* spans_ = nullptr;  // on the same object, or null
  bool* lentFlag_ = nullptr;            // the thread's own tokenizer, lent: its flag
  Bstr last_;                           // the last token, without spans
};

// Whether a token, upper-cased as the next-keyword helper does it, is the
// keyword given (upper case); nothing is allocated.
[[nodiscard]] bool IsKeyword(std::u16string_view token, std::u16string_view keyword);

// Whether a text holds U+0000, four units at a time.
[[nodiscard]] inline bool HasNul(std::u16string_view text) {
  const char16_t* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    // A unit of zero, and only such a unit, leaves its top bit set here.
    if ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) return true;
  }
  for (; i < n; ++i)
    if (p[i] == u'\0') return true;
  return false;
}

// ---- Conversions -----------------------------------------------------------

// Double to text by the automation conversion (up to 15 significant digits).
// Throws std::bad_alloc when the text cannot be made (never answers empty).
std::u16string NumberToText(double value);

// One-dimensional safe array of `count` elements of type vt copied from
// `elements` (numbers and booleans bytewise, texts duplicated, interfaces
// with a reference added, variants copied; other types stay empty).
SAFEARRAY* CopyToSafeArray(VARTYPE vt, const void* elements, std::uint32_t count);

// ---- Growable pointer array --------------------------------------------------

// A buffer of 8-byte entries on the process heap. The first insertion
// reserves 8 entries; a full buffer grows to the larger of 64 bytes and
// ((capacity * 3 + 3) / 2) entries, keeping the order.
class PointerArray {
 public:
  PointerArray() = default;
  // Wraps a buffer the array does not own; inserting into it throws.
  PointerArray(void** foreign, std::size_t count) : data_(foreign), count_(count), capacity_(count), owned_(false) {}
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;
  ~PointerArray();

  void Reserve(std::size_t entries);  // throws "Reserved is less than elements"
  void Add(void* p);                  // throws "You do not own the buffer!"
  std::size_t Count() const { return count_; }
  std::size_t Capacity() const { return capacity_; }
  void* operator[](std::size_t i) const { return data_[i]; }

 private:
  void** data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  bool owned_ = true;
};

}  // namespace ka::skel
