#include "library/skeleton/value_skeleton.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "framework/data_services.h"
#include "library/frame/module.h"
#include "platform/number_rule.h"

namespace ka::skel {

// Texts and XML elements are read inside the interface fences; a reader
// that ran out of memory must not take that for an element that is missing
// or a text that ended or did not parse.
HRESULT ThrowIfOutOfMemory(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  return hr;
}

// ---- Type pattern -------------------------------------------------------

GPDataType::Fields MakeTypeFields(const TypeDescriptor& d) {
  GPDataType::Fields f;
  f.name = d.name ? d.name : u"";
  f.displayName = frame::LoadResourceString(d.displayNameId);
  f.category = u"SpatialDataTypes";
  if (d.typeClsid) f.typeClsid = *d.typeClsid;
  // Every type is recreated by name through the library's own factory.
  f.factoryClsid = CLSID_GPKaDataTypeFactory;
  if (d.valueClsid) f.valueClsid = *d.valueClsid;
  if (d.controlClsid) f.controlClsid = *d.controlClsid;
  if (d.typeIid) f.typeIid = *d.typeIid;
  if (d.valueIid) f.valueIid = *d.valueIid;
  return f;
}

namespace {

bool AnswersAny(IUnknown* object, std::span<const IID* const> accepted) {
  for (const IID* iid : accepted) {
    if (!iid) continue;
    ComPtr<IUnknown> probe;
    if (object->QueryInterface(*iid, probe.PutVoid()) == S_OK && probe) return true;
  }
  return false;
}

}  // namespace

[[nodiscard]] HRESULT ValidateDataTypeAgainst(IGPDataType* candidate, std::span<const IID* const> accepted,
                                              IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!candidate) return E_POINTER;
  return gp::MakeDataTypeErrorMessage(AnswersAny(candidate, accepted), candidate, message);
}

[[nodiscard]] HRESULT ValidateValueAgainst(IGPValue* value, IGPDomain* domain, std::span<const IID* const> accepted,
                                           IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!value) return E_POINTER;
  ComPtr<IGPValue> unpacked;
  HRESULT hr = gp::UnpackValue(value, unpacked.Put());
  if (FAILED(hr)) return hr;
  if (!unpacked) return E_FAIL;
  bool ok = AnswersAny(unpacked.Get(), accepted);
  // The domain judges what the variable holds, never the variable itself.
  if (ok && domain) return domain->CheckMembership(unpacked.Get(), message);
  return gp::MakeValueErrorMessage(ok, value, message);
}

// ---- Host objects -------------------------------------------------------

namespace {

// One slot per shared service, with the interface values ask it for. An
// object once kept is never released: other threads may be reading the slot
// while it is replaced (after a class was registered anew), and the host's
// services are not counted objects.
struct SharedSlot {
  const CLSID* clsid;
  const IID* iid;
  std::atomic<IUnknown*> object{nullptr};
  std::atomic<void*> typed{nullptr};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> uncounted{false};  // the object counts no references
};
SharedSlot g_shared[] = {{&CLSID_GPMessageBuilder, &IGPMessageBuilder::iid}, {&CLSID_GPUtilities, &IGPUtilities::iid}};
std::mutex g_sharedMutex;

// Makes the slot's instance for this generation (the first use, or after a
// class was registered anew). Out of line: almost every use finds it made.
[[gnu::noinline]] HRESULT FillSlot(SharedSlot* slot, REFCLSID clsid, std::uint64_t generation) {
  std::lock_guard lock(g_sharedMutex);
  if (slot->generation.load(std::memory_order_acquire) == generation) return S_OK;
  ComPtr<IUnknown> made;
  HRESULT hr = CreateAndRun(clsid, &made);
  if (FAILED(hr)) return hr;
  // The usual interface, asked once; the reference stays with the slot.
  void* typed = nullptr;
  if (FAILED(made->QueryInterface(*slot->iid, &typed))) typed = nullptr;
  slot->typed.store(typed, std::memory_order_relaxed);
  slot->uncounted.store(Uncounted(made.Get()), std::memory_order_relaxed);
  slot->object.store(made.Detach(), std::memory_order_relaxed);
  slot->generation.store(generation, std::memory_order_release);
  return S_OK;
}

}  // namespace

[[nodiscard]] HRESULT SharedHostService(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  SharedSlot* slot = nullptr;
  // Callers name the identifiers of host_clsids.h, so the address usually
  // decides.
  for (SharedSlot& s : g_shared)
    if (&clsid == s.clsid) slot = &s;
  if (!slot)
    for (SharedSlot& s : g_shared)
      if (*s.clsid == clsid) slot = &s;
  if (!slot) return S_FALSE;
  std::uint64_t generation = 0;
  if (CreationRefused(clsid, &generation)) return E_FAIL;
  if (slot->generation.load(std::memory_order_acquire) != generation) {
    HRESULT hr = FillSlot(slot, clsid, generation);
    if (FAILED(hr)) return hr;
  }
  if (iid == *slot->iid) {
    auto* typed = static_cast<IUnknown*>(slot->typed.load(std::memory_order_relaxed));
    if (!typed) return E_NOINTERFACE;
    typed->AddRef();
    *out = typed;
    return S_OK;
  }
  return slot->object.load(std::memory_order_relaxed)->QueryInterface(iid, out);
}

namespace detail {
constinit std::atomic<const UncountedServices*> g_uncountedServices{nullptr};

void MakeHostServicesSlow(MaybeCounted<IGPMessageBuilder>* builder, MaybeCounted<IGPUtilities>* utilities) {
  SharedSlot& builders = g_shared[0];
  SharedSlot& utils = g_shared[1];
  static constexpr const CLSID* kClasses[] = {&CLSID_GPMessageBuilder, &CLSID_GPUtilities};
  std::uint64_t generation = 0;
  const std::uint32_t refused = NothingRefused(&generation) ? 0 : CreationRefusedMask(kClasses, 2, &generation);
  // Both made for this generation and neither refused: the usual case.
  if (refused == 0 && builders.generation.load(std::memory_order_acquire) == generation &&
      utils.generation.load(std::memory_order_acquire) == generation) {
    // Read after the generations, which publish them.
    auto* b = static_cast<IGPMessageBuilder*>(builders.typed.load(std::memory_order_relaxed));
    auto* u = static_cast<IGPUtilities*>(utils.typed.load(std::memory_order_relaxed));
    if (b && u && builders.uncounted.load(std::memory_order_relaxed) &&
        utils.uncounted.load(std::memory_order_relaxed)) {
      builder->KeepUncounted(b);
      utilities->KeepUncounted(u);
      // For the in-line look of the constructions after this one; each
      // record stays (behind the next), as the slots' objects do.
      const UncountedServices* last = g_uncountedServices.load(std::memory_order_acquire);
      if (last && last->generation == generation) return;
      if (auto* fresh = new (std::nothrow) UncountedServices{generation, b, u, last})
        if (!g_uncountedServices.compare_exchange_strong(last, fresh, std::memory_order_acq_rel)) delete fresh;
      return;
    }
  }
  // Anything else (the first use, a class registered anew, a refusal) as
  // one service after the other.
  *builder = MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  *utilities = MakeHostObject<IGPUtilities>(CLSID_GPUtilities);
}
}  // namespace detail

[[nodiscard]] HRESULT BuildMessage(IGPMessageBuilder* builder, HRESULT status, LONG code, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!builder) return E_FAIL;
  return builder->Message(status, code, message);
}

[[nodiscard]] HRESULT BuildSuccess(IGPMessageBuilder* builder, IGPMessage** message) {
  return BuildMessage(builder, S_OK, 0, message);
}

[[nodiscard]] HRESULT BuildInvalidValue(IGPMessageBuilder* builder, IGPValue* value, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!builder) return E_FAIL;
  return builder->InvalidValueMessage(value, message);
}

[[nodiscard]] HRESULT BeginMembership(IGPMessageBuilder* builder, IGPValue* value, IGPMessage** message,
                                      ComPtr<IGPValue>* unpacked, bool* done) {
  if (done) *done = true;
  if (!done || !unpacked) return E_POINTER;
  unpacked->Reset();
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!value) return E_POINTER;
  HRESULT hr = GPDomain::UnpackValue(value, unpacked->Put());
  if (FAILED(hr)) return hr;
  if (!*unpacked) return E_FAIL;
  VARIANT_BOOL empty = VARIANT_FALSE;
  hr = (*unpacked)->IsEmpty(&empty);
  if (FAILED(hr)) return hr;
  if (empty != VARIANT_FALSE) return BuildMessage(builder, E_FAIL, 893, message);
  *done = false;
  return S_OK;
}

// ---- XML element readers -------------------------------------------------

namespace {

// Index of a named element: S_OK, S_FALSE when absent, or a failure.
[[nodiscard]] HRESULT FindElement(IXMLSerializeData* data, const char16_t* name, LONG* index) {
  *index = -1;
  if (!data || !name) return E_POINTER;
  Bstr n(name);
  HRESULT hr = data->Find(n.Get(), index);
  if (FAILED(hr)) return hr;
  return hr == S_OK && *index >= 0 ? S_OK : S_FALSE;
}

[[nodiscard]] HRESULT AsReadStatus(HRESULT hr) { return FAILED(hr) ? hr : S_OK; }

}  // namespace

[[nodiscard]] HRESULT ReadXmlText(IXMLSerializeData* data, const char16_t* name, Bstr* value) {
  if (!value) return E_POINTER;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    value->Reset();
    LONG index = -1;
    HRESULT hr = FindElement(data, name, &index);
    if (hr != S_OK) return hr;
    return AsReadStatus(data->GetString(index, value->Out()));
  }));
}

[[nodiscard]] HRESULT ReadXmlDouble(IXMLSerializeData* data, const char16_t* name, double* value) {
  if (!value) return E_POINTER;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    LONG index = -1;
    HRESULT hr = FindElement(data, name, &index);
    if (hr != S_OK) return hr;
    double v = 0;
    hr = data->GetDouble(index, &v);
    if (FAILED(hr)) return hr;
    *value = v;
    return S_OK;
  }));
}

[[nodiscard]] HRESULT ReadXmlInteger(IXMLSerializeData* data, const char16_t* name, LONG* value) {
  if (!value) return E_POINTER;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    LONG index = -1;
    HRESULT hr = FindElement(data, name, &index);
    if (hr != S_OK) return hr;
    LONG v = 0;
    hr = data->GetInteger(index, &v);
    if (FAILED(hr)) return hr;
    *value = v;
    return S_OK;
  }));
}

[[nodiscard]] HRESULT ReadXmlBoolean(IXMLSerializeData* data, const char16_t* name, VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    LONG index = -1;
    HRESULT hr = FindElement(data, name, &index);
    if (hr != S_OK) return hr;
    VARIANT_BOOL v = VARIANT_FALSE;
    hr = data->GetBoolean(index, &v);
    if (FAILED(hr)) return hr;
    *value = v;
    return S_OK;
  }));
}

[[nodiscard]] HRESULT ReadXmlObject(IXMLSerializeData* data, const char16_t* name, const char16_t* typeName,
                                    IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    LONG index = -1;
    HRESULT hr = FindElement(data, name, &index);
    if (hr != S_OK) return hr;
    Bstr ns(gp::kXmlNamespace);
    Bstr type(typeName ? typeName : u"");
    return AsReadStatus(data->GetObject(index, ns.Get(), type.Get(), object));
  }));
}

[[nodiscard]] HRESULT AddXmlText(IXMLSerializeData* data, const char16_t* name, std::u16string_view value) {
  if (!data || !name) return E_POINTER;
  return Guarded([&] { return data->AddString(Bstr(name).Get(), Bstr(value).Get()); });
}

[[nodiscard]] HRESULT AddXmlDouble(IXMLSerializeData* data, const char16_t* name, double value) {
  if (!data || !name) return E_POINTER;
  return Guarded([&] { return data->AddDouble(Bstr(name).Get(), value); });
}

[[nodiscard]] HRESULT AddXmlInteger(IXMLSerializeData* data, const char16_t* name, LONG value) {
  if (!data || !name) return E_POINTER;
  return Guarded([&] { return data->AddInteger(Bstr(name).Get(), value); });
}

[[nodiscard]] HRESULT AddXmlBoolean(IXMLSerializeData* data, const char16_t* name, VARIANT_BOOL value) {
  if (!data || !name) return E_POINTER;
  return Guarded([&] { return data->AddBoolean(Bstr(name).Get(), value); });
}

[[nodiscard]] HRESULT AddXmlObject(IXMLSerializeData* data, const char16_t* name, IUnknown* object) {
  if (!data || !name) return E_POINTER;
  return Guarded([&] { return data->AddObject(Bstr(name).Get(), object); });
}

[[nodiscard]] HRESULT SetXmlType(IXMLSerializeData* data, const char16_t* typeName) {
  if (!data || !typeName) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    HRESULT hr = data->put_TypeName(Bstr(typeName).Get());
    if (FAILED(hr)) return hr;
    return data->put_TypeNamespaceURI(Bstr(gp::kXmlNamespace).Get());
  });
}

// ---- Text token helpers ---------------------------------------------------

namespace {

// A constant delimiter set handed to the tokenizer without an allocation:
// the runtime's text layout (the byte count in the four bytes before the
// characters) built on the stack. The tokenizer only reads it during Start.
struct ShortText {
  static constexpr std::size_t kMax = 15;
  std::uint32_t bytes = 0;
  char16_t text[kMax + 1] = {};
  BSTR Get() { return text; }
};
static_assert(offsetof(ShortText, text) == sizeof(std::uint32_t));

// The next merged token, kept as the tokenizer's own text: S_FALSE at the
// empty token that ends the text.
HRESULT NextTokenText(IGPTokenizer* tokenizer, Bstr* token) {
  HRESULT hr = tokenizer->NextTokenMerged(token->Out());
  if (FAILED(hr)) return hr;
  if (hr != S_OK || token->Empty()) return S_FALSE;
  return S_OK;
}

}  // namespace

// The thread's own tokenizer, kept for the next text (platform/creation.h).
constexpr std::size_t kTokenizerSlot = 0;

// Whether the caller's reference is the only one: AddRef and Release answer
// the count they leave.
bool OnlyHolder(IUnknown* object) {
  const ULONG withOurs = object->AddRef();
  object->Release();
  return withOurs == 2;
}

ComPtr<IGPTokenizer> StartTokenizer(BSTR text, const char16_t* delimiters) {
  // A tokenizer is made once for the thread and started again for every
  // text while no one else holds it (a text read inside another reading
  // gets one of its own). Creation is asked first every time, so that a
  // tokenizer the creation service refuses still fails the text, and one
  // kept from before a class was registered anew is not used.
  std::uint64_t generation = 0;
  if (CreationRefused(CLSID_GPTokenizer, &generation)) return {};
  ComPtr<IGPTokenizer> tokenizer;
  IUnknown* kept = ThreadKept(kTokenizerSlot, generation);
  if (kept && OnlyHolder(kept)) tokenizer = QueryAs<IGPTokenizer>(kept);
  if (!tokenizer) {
    tokenizer = MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
    if (!tokenizer) return {};
    if (!kept) KeepForThread(kTokenizerSlot, tokenizer.Get(), generation);
  }
  std::u16string_view list(delimiters ? delimiters : u"");
  HRESULT hr = S_OK;
  if (list.size() <= ShortText::kMax) {
    ShortText delims;
    delims.bytes = static_cast<std::uint32_t>(list.size() * sizeof(char16_t));
    std::copy(list.begin(), list.end(), delims.text);
    hr = tokenizer->Start(text, delims.Get());
  } else {
    Bstr delims(list);
    hr = tokenizer->Start(text, delims.Get());
  }
  if (FAILED(ThrowIfOutOfMemory(hr))) return {};
  return tokenizer;
}

[[nodiscard]] HRESULT NextToken(IGPTokenizer* tokenizer, std::u16string* token) {
  if (!tokenizer || !token) return E_POINTER;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    token->clear();
    Bstr t;
    HRESULT hr = NextTokenText(tokenizer, &t);
    if (hr != S_OK) return hr;
    token->assign(t.View());
    return S_OK;
  }));
}

[[nodiscard]] HRESULT NextKeyword(IGPTokenizer* tokenizer, std::u16string* keyword) {
  if (!tokenizer || !keyword) return E_POINTER;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    Bstr t;
    HRESULT hr = NextTokenText(tokenizer, &t);
    if (hr != S_OK) {
      keyword->clear();
      return hr;
    }
    *keyword = ToUpper(t.View());
    return S_OK;
  }));
}

[[nodiscard]] HRESULT NextNumber(IGPTokenizer* tokenizer, double* value) {
  if (!tokenizer || !value) return E_POINTER;
  return ThrowIfOutOfMemory(Guarded([&]() -> HRESULT {
    // The token goes back to the tokenizer's conversion as it came out.
    Bstr t;
    HRESULT hr = NextTokenText(tokenizer, &t);
    if (hr != S_OK) return hr;
    double v = 0;
    // Whatever the conversion makes of the token counts: a present token
    // is a read number.
    hr = tokenizer->TokenToDouble(t.Get(), &v);
    if (FAILED(hr)) return hr;
    *value = v;
    return S_OK;
  }));
}

[[nodiscard]] HRESULT TokenToDouble(IGPTokenizer* tokenizer, std::u16string_view token, double* value) {
  if (!tokenizer || !value) return E_POINTER;
  // The conversion only reads the token during the call. A token holding
  // U+0000 is handed over whole, as a runtime string would hold it.
  CallText t(token);
  return tokenizer->TokenToDouble(t.Get(), value);
}

namespace {

// The thread's own tokenizer of the readers, kept in its own slot; the
// slot holds the reference, these are the interfaces asked of it once. A
// tokenizer answers IGPTokenizerSpans on itself (the contract says so), so
// the interface stays valid while the slot holds the object. Plain thread
// storage: nothing to destroy at the thread's end.
constexpr std::size_t kReaderSlot = 1;
struct ReaderTokenizer {
  IUnknown* object = nullptr;  // what the slot was given, to recognise it
  IGPTokenizer* tokenizer = nullptr;
  IGPTokenizerSpans* spans = nullptr;
  bool busy = false;  // lent to a reader on this thread now
};
thread_local ReaderTokenizer t_reader;

IGPTokenizerSpans* SpansOf(IGPTokenizer* tokenizer) {
  void* p = nullptr;
  if (tokenizer->QueryInterface(IGPTokenizerSpans::iid, &p) != S_OK || !p) return nullptr;
  auto* spans = static_cast<IGPTokenizerSpans*>(p);
  // The reference through the other face is the tokenizer's own.
  spans->Release();
  return spans;
}

char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // The runtime's case mapping maps unit by unit.
  return ToUpper(std::u16string_view(&c, 1))[0];
}

}  // namespace

TokenReader::~TokenReader() { Finish(); }

void TokenReader::Finish() noexcept {
  // The flag is reached through the pointer kept, not the thread storage.
  if (lentFlag_)
    *lentFlag_ = false;
  else if (tokenizer_)
    tokenizer_->Release();
  tokenizer_ = nullptr;
  spans_ = nullptr;
  lentFlag_ = nullptr;
  last_.Reset();
}

bool TokenReader::Start(std::u16string_view text, std::u16string_view delimiters) {
  Finish();
  std::uint64_t generation = 0;
  if (CreationRefused(CLSID_GPTokenizer, &generation)) return false;
  ReaderTokenizer& own = t_reader;
  if (!own.busy) {
    IUnknown* kept = ThreadKept(kReaderSlot, generation);
    if (kept && kept != own.object) {
      // Not the one these interfaces were asked of: made anew below.
      KeepForThread(kReaderSlot, nullptr, generation);
      kept = nullptr;
    }
    if (!kept) {
      own = ReaderTokenizer{};
      ComPtr<IGPTokenizer> made = MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
      if (!made) return false;
      IUnknown* object = made.Get();
      KeepForThread(kReaderSlot, object, generation);
      if (ThreadKept(kReaderSlot, generation) == object) {
        own.object = object;
        own.tokenizer = made.Get();
        own.spans = SpansOf(made.Get());
        kept = object;
      } else {
        // Not kept (no thread storage): this reader's own.
        spans_ = SpansOf(made.Get());
        tokenizer_ = made.Detach();
      }
    }
    if (kept) {
      own.busy = true;
      lentFlag_ = &own.busy;
      tokenizer_ = own.tokenizer;
      spans_ = own.spans;
    }
  }
  if (!tokenizer_) {
    ComPtr<IGPTokenizer> made = MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
    if (!made) return false;
    spans_ = SpansOf(made.Get());
    tokenizer_ = made.Detach();
  }
  HRESULT hr = S_OK;
  if (spans_) {
    hr = spans_->StartSpan(text.data(), static_cast<ULONG>(text.size()), delimiters.data(),
                           static_cast<ULONG>(delimiters.size()));
  } else {
    CallText t(text);
    CallText d(delimiters);
    hr = tokenizer_->Start(t.Get(), d.Get());
  }
  if (FAILED(ThrowIfOutOfMemory(hr))) {
    Finish();
    return false;
  }
  return true;
}

HRESULT TokenReader::Next(std::u16string_view* token) {
  if (!token) return E_POINTER;
  *token = {};
  if (!tokenizer_) return E_FAIL;
  if (spans_) {
    const OLECHAR* p = nullptr;
    ULONG n = 0;
    HRESULT hr = ThrowIfOutOfMemory(spans_->NextTokenMergedSpan(&p, &n));
    if (FAILED(hr)) return hr;
    if (hr != S_OK || n == 0 || !p) return S_FALSE;
    *token = std::u16string_view(p, n);
    return S_OK;
  }
  HRESULT hr = ThrowIfOutOfMemory(tokenizer_->NextTokenMerged(last_.Out()));
  if (FAILED(hr)) return hr;
  if (hr != S_OK || last_.Empty()) return S_FALSE;
  *token = last_.View();
  return S_OK;
}

HRESULT TokenReader::ToDouble(std::u16string_view token, double* value) {
  if (!value) return E_POINTER;
  if (!tokenizer_) return E_FAIL;
  if (spans_) return ThrowIfOutOfMemory(spans_->SpanToDouble(token.data(), static_cast<ULONG>(token.size()), value));
  return ThrowIfOutOfMemory(TokenToDouble(tokenizer_, token, value));
}

HRESULT TokenReader::NextNumber(double* value) {
  if (!value) return E_POINTER;
  std::u16string_view token;
  HRESULT hr = Next(&token);
  if (hr != S_OK) return hr;
  double v = 0;
  // Whatever the conversion makes of the token counts: a present token is
  // a read number.
  hr = ToDouble(token, &v);
  if (FAILED(hr)) return hr;
  *value = v;
  return S_OK;
}

bool IsKeyword(std::u16string_view token, std::u16string_view keyword) {
  if (token.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i)
    if (UpperUnit(token[i]) != keyword[i]) return false;
  return true;
}

CallText::CallText(std::u16string_view text, Upper) {
  if (text.size() <= kMax) {
    bytes_ = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
    for (std::size_t i = 0; i < text.size(); ++i) text_[i] = UpperUnit(text[i]);
    text_[text.size()] = u'\0';
  } else {
    long_ = Bstr(ToUpper(text));
  }
}

// ---- Conversions -----------------------------------------------------------

std::u16string NumberToText(double value) {
  // The runtime's automation text of a double, as the variant conversion
  // to a text writes it (15 significant digits), without a variant and a
  // runtime string on the way.
  std::u16string text;
  AppendAutomationNumber(&text, value, 15);
  return text;
}

namespace {

// Width of the plain element types copied bytewise; 0 for the others.
std::size_t PlainElementSize(VARTYPE vt) {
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
    default:
      return 0;
  }
}

}  // namespace

SAFEARRAY* CopyToSafeArray(VARTYPE vt, const void* elements, std::uint32_t count) {
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
  if (!array || count == 0 || !elements) return array;
  bool ok = true;
  if (std::size_t size = PlainElementSize(vt)) {
    void* data = nullptr;
    if (size == array->cbElements && SUCCEEDED(SafeArrayAccessData(array, &data)) && data) {
      std::memcpy(data, elements, size * count);
      SafeArrayUnaccessData(array);
    } else {
      ok = false;
    }
  } else if (vt == VT_BSTR) {
    auto* texts = static_cast<const BSTR*>(elements);
    for (std::int32_t i = 0; ok && i < static_cast<std::int32_t>(count); ++i)
      ok = SUCCEEDED(SafeArrayPutElement(array, &i, texts[i]));
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    auto* objects = static_cast<IUnknown* const*>(elements);
    for (std::int32_t i = 0; ok && i < static_cast<std::int32_t>(count); ++i)
      ok = SUCCEEDED(SafeArrayPutElement(array, &i, objects[i]));
  } else if (vt == VT_VARIANT) {
    auto* variants = static_cast<const VARIANT*>(elements);
    for (std::int32_t i = 0; ok && i < static_cast<std::int32_t>(count); ++i)
      ok = SUCCEEDED(SafeArrayPutElement(array, &i, &variants[i]));
  }
  if (!ok) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  return array;
}

// ---- Growable pointer array --------------------------------------------------

PointerArray::~PointerArray() {
  if (owned_) std::free(data_);
}

void PointerArray::Reserve(std::size_t entries) {
  if (entries < count_) throw std::length_error("Reserved is less than elements");
  // A wrapped buffer is someone else's memory: it may be neither grown nor
  // freed here.
  if (!owned_) throw std::logic_error("You do not own the buffer!");
  if (entries == capacity_) return;
  if (entries == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  if (entries > std::numeric_limits<std::size_t>::max() / sizeof(void*)) throw std::bad_alloc();
  std::size_t bytes = entries * sizeof(void*);
  void** grown = static_cast<void**>(std::realloc(data_, bytes));
  if (!grown) throw std::bad_alloc();
  data_ = grown;
  capacity_ = entries;
}

void PointerArray::Add(void* p) {
  if (!owned_) throw std::logic_error("You do not own the buffer!");
  if (count_ == capacity_) {
    if (capacity_ == 0) {
      Reserve(8);
    } else {
      if (capacity_ > (std::numeric_limits<std::size_t>::max() - 3) / 3) throw std::bad_alloc();
      std::size_t grown = (capacity_ * 3 + 3) / 2;
      // Never below 64 bytes of entries.
      Reserve(grown < 64 / sizeof(void*) ? 64 / sizeof(void*) : grown);
    }
  }
  data_[count_++] = p;
}

}  // namespace ka::skel
