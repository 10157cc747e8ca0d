// Host messages, message lists and the message builder.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "framework/host_feature_source.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/message_catalog.h"
#include "platform/creation.h"

namespace ka::host {

namespace {

class GPMessage : public IGPMessage {
 public:
  using Interfaces = InterfaceList<IGPMessage>;
  virtual ~GPMessage() = default;

  HRESULT get_Type(LONG* type) override { return Answer(type, type_); }
  HRESULT put_Type(LONG type) override {
    type_ = type;
    return S_OK;
  }
  HRESULT get_ErrorCode(LONG* code) override { return Answer(code, code_); }
  HRESULT put_ErrorCode(LONG code) override {
    code_ = code;
    return S_OK;
  }
  HRESULT get_Description(BSTR* text) override { return OutText(description_, text); }
  HRESULT put_Description(BSTR text) override {
    return Guarded([&] {
      description_ = Text(text);
      return S_OK;
    });
  }
  HRESULT IsError(VARIANT_BOOL* error) override {
    if (!error) return E_POINTER;
    *error = type_ >= GPMessageTypeError ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  void Fill(LONG type, LONG code, std::u16string_view description) {
    type_ = type;
    code_ = code;
    description_.assign(description);
  }

 protected:
  void ResetMessage() {
    type_ = GPMessageTypeInformative;
    code_ = 0;
    description_.clear();
  }

 private:
  LONG type_ = GPMessageTypeInformative;
  LONG code_ = 0;
  std::u16string description_;
};

// ---- messages made by the builder ---------------------------------------------------
//
// Every text a value reads answers a new message, and nearly every one is
// released before the next text is read. A message its last holder
// releases goes to a spare shelf of the releasing thread (one a thread)
// instead of back to the heap, and the builder's next message on that
// thread is the spare, cleared: each caller still gets a message of its own
// that no one else holds, so changing it changes nothing anyone else sees.
// A spare on a shelf is no live object (the leak checks count it out); the
// shelves report how many spares they hold without a shared counter stepped
// for each message.

class PooledMessage;

struct MessageShelf {
  PooledMessage* spare = nullptr;
  std::atomic<long> held{0};  // 1 while `spare` is set; written by its thread only
  bool listed = false;
  bool closed = false;  // its thread is ending: nothing more is shelved
};

thread_local MessageShelf t_shelf;

struct ShelfList {
  std::mutex m;
  std::vector<MessageShelf*> shelves;
  pthread_key_t key{};
  bool keyMade = false;
  LiveObjectSource source;
  static long SparesHeld();
  ShelfList() {
    keyMade = ::pthread_key_create(&key, &ReleaseShelf) == 0;
    source.count = &SparesHeld;
    AddLiveObjectSource(&source);
  }
  static void ReleaseShelf(void* shelf);
};

// Made once and never destroyed: messages are released until the process
// ends, and threads end after static destruction began (the library is
// linked not to be unloaded, so the key's destructor stays).
ShelfList& Shelves() {
  static ShelfList* const list = new ShelfList();
  return *list;
}

class PooledMessage final : public GPMessage {
 public:
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (AllocationRefused()) return nullptr;
    return ::operator new(n, std::nothrow);
  }
  static void operator delete(void* p) noexcept { ::operator delete(p); }

  // A message of the calling thread's shelf, or a new one; null when
  // memory runs out (or its switch refuses, as for a new object).
  static PooledMessage* Take() noexcept {
    MessageShelf& shelf = t_shelf;
    if (PooledMessage* spare = shelf.spare) {
      // The switch that refuses allocations counts this one as one too.
      if (AllocationRefused()) return nullptr;
      shelf.spare = nullptr;
      shelf.held.store(0, std::memory_order_relaxed);
      spare->count_.store(1, std::memory_order_relaxed);
      return spare;
    }
    auto* made = new (std::nothrow) PooledMessage();
    if (made) AdjustLiveObjects(1);
    return made;
  }

  void Clear() { ResetMessage(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid) {
      IUnknown* p = Interfaces::template Primary<PooledMessage>(this);
      p->AddRef();
      *ppv = p;
      return S_OK;
    }
    return FindInterface(this, Interfaces::template Table<PooledMessage>(), riid, ppv);
  }
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) Shelve(this);
    return n;
  }

 private:
  PooledMessage() = default;
  ~PooledMessage() override = default;
  friend struct ShelfList;

  static void Destroy(PooledMessage* m) {
    delete m;
    AdjustLiveObjects(-1);
  }

  static void Shelve(PooledMessage* m) {
    MessageShelf& shelf = t_shelf;
    if (shelf.closed || shelf.spare || !Listed(&shelf)) {
      Destroy(m);
      return;
    }
    m->Clear();
    shelf.spare = m;
    shelf.held.store(1, std::memory_order_relaxed);
  }

  // The shelf is known to the list (for the count) and to the key that
  // empties it when its thread ends; false when either cannot be made.
  static bool Listed(MessageShelf* shelf) {
    if (shelf->listed) return true;
    try {
      ShelfList& list = Shelves();
      if (!list.keyMade) return false;
      std::lock_guard lock(list.m);
      list.shelves.push_back(shelf);
      if (::pthread_setspecific(list.key, shelf) != 0) {
        list.shelves.pop_back();
        return false;
      }
      shelf->listed = true;
      return true;
    } catch (...) {
      return false;
    }
  }

  std::atomic<ULONG> count_{1};
};

long ShelfList::SparesHeld() {
  ShelfList& list = Shelves();
  std::lock_guard lock(list.m);
  long held = 0;
  for (MessageShelf* shelf : list.shelves) held += shelf->held.load(std::memory_order_relaxed);
  // Spares are made live objects and stay counted; on a shelf they are not.
  return -held;
}

void ShelfList::ReleaseShelf(void* p) {
  auto* shelf = static_cast<MessageShelf*>(p);
  ShelfList& list = Shelves();
  {
    std::lock_guard lock(list.m);
    std::erase(list.shelves, shelf);
  }
  shelf->listed = false;
  shelf->closed = true;
  if (PooledMessage* spare = shelf->spare) {
    shelf->spare = nullptr;
    shelf->held.store(0, std::memory_order_relaxed);
    PooledMessage::Destroy(spare);
  }
}

// The list shares its messages with the callers rather than copying them: a type changed later
// through a caller's pointer also changes what get_MaxSeverity answers.
class GPMessages : public IGPMessages {
 public:
  using Interfaces = InterfaceList<IGPMessages>;
  virtual ~GPMessages() = default;

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT GetMessage(LONG index, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    // With three messages the valid indexes are 0 to 2. The sign is tested before the cast to an
    // unsigned size, and a rejected index leaves the output null.
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return E_INVALIDARG;
    return items_[index].CopyTo(message);
  }
  HRESULT Add(IGPMessage* message) override {
    if (!message) return E_POINTER;
    return Guarded([&] {
      items_.emplace_back(message);
      return S_OK;
    });
  }
  // The text is stored as given, with no catalogue look-up for the code. The message is complete
  // before it is added, so a failure in making it leaves the list as it was.
  HRESULT AddError(LONG code, BSTR text) override {
    ComPtr<IGPMessage> m;
    HRESULT hr = Guarded([&] { return MakeMessage(GPMessageTypeError, code, View(text), m.Put()); });
    if (FAILED(hr)) return hr;
    return Add(m.Get());
  }
  HRESULT Clear() override {
    items_.clear();
    return S_OK;
  }
  // A higher type number counts as worse. An empty list answers informative, and a message that
  // cannot tell its type is passed over.
  HRESULT get_MaxSeverity(LONG* type) override {
    if (!type) return E_POINTER;
    LONG worst = GPMessageTypeInformative;
    for (const auto& m : items_) {
      LONG t = GPMessageTypeInformative;
      if (SUCCEEDED(m->get_Type(&t)) && t > worst) worst = t;
    }
    *type = worst;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IGPMessage>> items_;
};

class FeatureSourceObject : public IGPFeatureSource {
 public:
  using Interfaces = InterfaceList<IGPFeatureSource>;
  FeatureSourceObject(IUnknown* element, std::u16string field) : element_(element), field_(std::move(field)) {}
  virtual ~FeatureSourceObject() = default;

  HRESULT get_DataElement(IUnknown** element) override { return element_.CopyTo(element); }
  HRESULT get_FieldName(BSTR* field) override { return OutText(field_, field); }
  // An element that is no data element, or whose path cannot be had, gives an empty path rather
  // than an error.
  HRESULT get_Path(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    Bstr text;
    if (auto de = QueryAs<IDataElement>(element_.Get())) {
      if (FAILED(de->get_CatalogPath(text.Out()))) text.Reset();
    }
    return OutText(text.View(), path);
  }

 private:
  ComPtr<IUnknown> element_;
  std::u16string field_;
};

// The status is written as eight hex digits, so E_FAIL reads "The operation failed (status
// 0x80004005)." The ten characters and the closing NUL fit the buffer.
std::u16string StatusText(HRESULT status) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(status));
  return u"The operation failed (status " + AsciiText(buf) + u").";
}

class GPMessageBuilder : public IGPMessageBuilder {
 public:
  using Interfaces = InterfaceList<IGPMessageBuilder>;
  virtual ~GPMessageBuilder() = default;

  // The status picks the type and the code picks the wording. A failure with code 10143 reads "The
  // value must not be negative."; with code 0 it falls back to the status text, while a success
  // with code 0 has no text.
  HRESULT Message(HRESULT status, LONG code, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return Guarded([&] {
      if (SUCCEEDED(status)) {
        // A success may still carry an informative code.
        return MakeMessage(GPMessageTypeInformative, code, code ? MessageText(code) : std::u16string(), message);
      }
      return MakeMessage(GPMessageTypeError, code, code ? MessageText(code) : StatusText(status), message);
    });
  }

  HRESULT InvalidValueMessage(IGPValue* value, IGPMessage** message) override {
    return MakeInvalidValueMessage(value, message);
  }

  HRESULT DatasetCellSize(IUnknown* dataset, double* size) override {
    if (!dataset || !size) return E_POINTER;
    auto raster = QueryAs<IDERasterDataset>(dataset);
    if (!raster) return E_FAIL;
    double width = 0, height = 0;
    if (HRESULT failed_ = raster->get_MeanCellSize(&width, &height); FAILED(failed_))
      return ::ka::host::FailureOf(failed_);
    *size = width;
    return S_OK;
  }

  // A dataset description is asked first and an opened dataset second. The second is tried only
  // when the first interface is absent, not when its call fails.
  HRESULT DatasetExtent(IUnknown* dataset, IUnknown** envelope) override {
    if (!envelope) return E_POINTER;
    *envelope = nullptr;
    if (!dataset) return E_POINTER;
    ComPtr<IEnvelope> extent;
    // This stands as the answer when the object offers neither interface.
    HRESULT hr = E_FAIL;
    if (auto geo = QueryAs<IDEGeoDataset>(dataset)) {
      hr = geo->get_Extent(extent.Put());
    } else if (auto opened = QueryAs<IGeoDataset>(dataset)) {
      hr = opened->get_Extent(extent.Put());
    }
    if (FAILED(hr)) return hr;
    // A call that succeeds without giving an extent is turned into a failure, so S_OK comes with
    // an envelope.
    if (!extent) return E_FAIL;
    *envelope = extent.Detach();
    return S_OK;
  }

  HRESULT ResolveRasterDataset(IGPValue* value, IUnknown** dataset) override {
    if (!dataset) return E_POINTER;
    *dataset = nullptr;
    if (!value) return E_POINTER;
    if (auto direct = QueryAs<IDERasterDataset>(value)) return direct.As<IUnknown>().CopyTo(dataset);
    ComPtr<IGPUtilities> utilities;
    if (HRESULT failed_ = CreateAndRun(CLSID_GPUtilities, &utilities); FAILED(failed_))
      return ::ka::host::FailureOf(failed_);
    ComPtr<IDataElement> element;
    if (FAILED(utilities->DecodeDataElement(value, element.Put())) || !element) return E_FAIL;
    auto raster = element.As<IDERasterDataset>();
    if (!raster) return E_FAIL;
    return raster.As<IUnknown>().CopyTo(dataset);
  }

  // The element's kind is not checked here; get_Path copes with one that is no data element.
  HRESULT FeatureSource(IUnknown* element, BSTR field, IUnknown** source) override {
    if (!source) return E_POINTER;
    *source = nullptr;
    if (!element) return E_POINTER;
    return Guarded([&] {
      ComPtr<IGPFeatureSource> made;
      HRESULT hr = ComObject<FeatureSourceObject>::Create(made.Put(), element, Text(field));
      if (FAILED(hr)) return hr;
      return made.As<IUnknown>().CopyTo(source);
    });
  }
};

}  // namespace

[[nodiscard]] HRESULT MakeMessage(LONG type, LONG code, std::u16string_view description, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  PooledMessage* m = PooledMessage::Take();
  if (!m) return E_OUTOFMEMORY;
  // The one reference goes to the caller.
  auto* out = static_cast<IGPMessage*>(m);
  HRESULT hr = Guarded([&] {
    m->Fill(type, code, description);
    return S_OK;
  });
  if (FAILED(hr)) {
    out->Release();
    return hr;
  }
  *message = out;
  return S_OK;
}

[[nodiscard]] HRESULT MakeSuccessMessage(IGPMessage** message) {
  return MakeMessage(GPMessageTypeInformative, 0, u"", message);
}

[[nodiscard]] HRESULT MakeInvalidValueMessage(IGPValue* value, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!value) return E_POINTER;
  return Guarded([&] {
    // Values empty themselves before they parse, so the text is named only
    // when the value still holds one; the type is named always.
    std::u16string description = MessageText(kMsgInvalidValue);
    description.pop_back();  // the catalogue sentence ends with "."
    ComPtr<IGPDataType> type;
    Bstr typeName;
    if (SUCCEEDED(value->get_DataType(type.Put())) && type) {
      if (FAILED(type->get_DisplayName(typeName.Out())) || typeName.Empty()) type->get_Name(typeName.Out());
      if (!typeName.Empty()) {
        description += u" for ";
        description += typeName.View();
      }
    }
    VARIANT_BOOL empty = VARIANT_TRUE;
    Bstr text;
    if (SUCCEEDED(value->IsEmpty(&empty)) && !empty && SUCCEEDED(value->GetAsText(text.Out())) && !text.Empty()) {
      description += u": ";
      description += text.View();
    } else {
      description += u".";
    }
    return MakeMessage(GPMessageTypeError, kMsgInvalidValue, description, message);
  });
}

}  // namespace ka::host

// The classes live in an unnamed namespace, so they can be registered only from within this source
// file.
KA_HOST_CLASS(CLSID_GPMessage, ka::host::GPMessage)
KA_HOST_CLASS(CLSID_GPMessages, ka::host::GPMessages)
KA_HOST_SHARED_CLASS(CLSID_GPMessageBuilder, ka::host::GPMessageBuilder)
