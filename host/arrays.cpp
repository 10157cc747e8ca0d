// Host arrays: of objects (IArray), of texts (IStringArray) and of values
// (IGPValueArray, itself a value). Records and elements: docs/formats.md and
// docs/xml.md.
#include <vector>

#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/message_catalog.h"
#include "host/xml_data.h"
#include "host/xml_types.h"
#include "platform/creation.h"

namespace ka::host {

namespace {

// Save writes version 1, while the Load methods also take 0 and read it with the same layout. A
// higher version answers E_FAIL before the list is touched.
constexpr std::uint16_t kArrayRecordVersion = 1;

// True for 0 up to size - 1, so an empty list has no valid index. The sign is tested before the
// cast turns a negative LONG into a huge unsigned number. InsertItem has its own test, as it also
// takes the index one past the end.
bool InRange(LONG index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

[[nodiscard]] HRESULT SetType(IXMLSerializeData* data, std::u16string_view name) {
  Bstr type(name), ns(gp::kXmlNamespace);
  HRESULT hr = data->put_TypeName(type.Get());
  return SUCCEEDED(hr) ? data->put_TypeNamespaceURI(ns.Get()) : hr;
}

// Every element child of a host data object, in order; fails for a foreign
// data object (only the host's can list its children).
[[nodiscard]] HRESULT ElementCount(IXMLSerializeData* data, LONG* count) {
  auto list = QueryAs<IXmlElementList>(data);
  if (!list) return E_INVALIDARG;
  return list->get_ElementCount(count);
}

// Saves a list of objects as a count and persisted objects.
[[nodiscard]] HRESULT SaveObjects(IStream* s, const std::vector<ComPtr<IUnknown>>& items) {
  // The count goes first because LoadObjects sizes its list from it. Writing stops at the first
  // failure, so what a failed call left on the stream is not a whole record.
  HRESULT hr = gp::WriteU32(s, static_cast<std::uint32_t>(items.size()));
  for (std::size_t i = 0; i < items.size() && SUCCEEDED(hr); ++i) hr = gp::SaveObject(s, items[i].Get());
  return hr;
}

// Reads what SaveObjects wrote. The objects gather in a local list that replaces the caller's only
// after the last one has loaded, so a record cut short leaves the caller's list as it was.
[[nodiscard]] HRESULT LoadObjects(IStream* s, std::vector<ComPtr<IUnknown>>* items) {
  std::uint32_t n = 0;
  if (HRESULT failed_ = gp::ReadU32(s, &n); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
  // Each persisted object takes at least its 16-byte identifier.
  if (HRESULT failed_ = gp::CheckAvailable(s, std::uint64_t(n) * 16); FAILED(failed_))
    return ::ka::host::FailureOf(failed_);
  std::vector<ComPtr<IUnknown>> loaded;
  // The check above has to come before this reserve, or a damaged count could ask for a huge
  // allocation. Its product is taken in 64 bits: a count of 0x10000000 times 16 is 2^32, which
  // would wrap to 0 in 32 bits.
  loaded.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    ComPtr<IUnknown> item;
    if (HRESULT failed_ = gp::LoadObject(s, IUnknown::iid, item.PutVoid()); FAILED(failed_))
      return ::ka::host::FailureOf(failed_);
    loaded.push_back(std::move(item));
  }
  *items = std::move(loaded);
  return S_OK;
}

// The type name of an object array follows what it holds, the way schema
// arrays are named: values give "ArrayOfGPValue", arrays of those
// "ArrayOfArrayOfGPValue", anything else "ArrayOfAnyType".
std::u16string ArrayTypeName(const std::vector<ComPtr<IUnknown>>& items, int depth = 0);

// Names look this many levels down; deeper (or cyclic) content is "AnyType",
// so naming stays linear in the array's size.
constexpr int kNamedLevels = 3;

// Names one item for ArrayTypeName, which in turn is called from here for nested arrays. IGPValue
// is asked for first, so a ValueArray counts as a plain GPValue and is not opened. A null item,
// which ObjectArray::Add accepts, gives "AnyType".
std::u16string ItemTypeName(IUnknown* item, int depth) {
  if (!item) return u"AnyType";
  if (QueryAs<IGPValue>(item)) return u"GPValue";
  if (depth < kNamedLevels) {
    if (auto array = QueryAs<IArray>(item)) {
      // The elements are read through IArray, so other implementations of the interface can be
      // named too. Arrays met at depths 0, 1 and 2 are opened; one met at depth 3 is "AnyType",
      // which also ends the walk through an array that contains itself.
      std::vector<ComPtr<IUnknown>> inner;
      LONG n = 0;
      array->get_Count(&n);
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IUnknown> e;
        array->get_Element(i, e.Put());
        inner.push_back(e);
      }
      return ArrayTypeName(inner, depth + 1);
    }
  }
  return u"AnyType";
}

// The items must agree on one name. Two values give "ArrayOfGPValue"; a value followed by a null
// item gives "ArrayOfAnyType" at the second item, and the rest are not looked at.
std::u16string ArrayTypeName(const std::vector<ComPtr<IUnknown>>& items, int depth) {
  if (items.empty()) return u"ArrayOfAnyType";
  std::u16string first = ItemTypeName(items[0].Get(), depth);
  for (std::size_t i = 1; i < items.size(); ++i)
    if (ItemTypeName(items[i].Get(), depth) != first) return u"ArrayOfAnyType";
  return u"ArrayOf" + first;
}

// The list an object or string array keeps and the operations both answer
// alike; `make` turns what a caller hands in into an item.
template <class Item>
class ArrayItems {
 protected:
  [[nodiscard]] HRESULT CountItems(LONG* count) const {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  template <class Make>
  [[nodiscard]] HRESULT AddItem(Make&& make) {
    // make() runs inside Guarded, so building the item is covered as well as growing the list.
    // dirty_ is set last, so an add that throws does not mark the array as changed.
    return Guarded([&] {
      items_.push_back(make());
      dirty_ = true;
      return S_OK;
    });
  }
  template <class Make>
  [[nodiscard]] HRESULT InsertItem(LONG index, Make&& make) {
    // An index equal to the size is allowed and appends: with 3 items, 0 to 3 are good, while -1
    // and 4 answer E_INVALIDARG.
    if (index < 0 || static_cast<std::size_t>(index) > items_.size()) return E_INVALIDARG;
    return Guarded([&] {
      items_.insert(items_.begin() + index, make());
      dirty_ = true;
      return S_OK;
    });
  }
  [[nodiscard]] HRESULT RemoveItem(LONG index) {
    if (!InRange(index, items_.size())) return E_INVALIDARG;
    // Later items move down by one, so a caller that removes several by index has to go from the
    // highest down or adjust its indexes.
    items_.erase(items_.begin() + index);
    dirty_ = true;
    return S_OK;
  }
  [[nodiscard]] HRESULT RemoveAllItems() {
    items_.clear();
    // Set even if the array was already empty.
    dirty_ = true;
    return S_OK;
  }
  // S_FALSE means unchanged but is a success code, so callers must compare with S_OK and not use
  // SUCCEEDED.
  [[nodiscard]] HRESULT DirtyState() const { return dirty_ ? S_OK : S_FALSE; }
  // The items of a document's elements, read by `read(index, &item)`; the
  // array changes only when every element reads.
  template <class Read>
  [[nodiscard]] HRESULT DeserializeItems(IXMLSerializeData* data, Read&& read) {
    if (!data) return E_POINTER;
    return Guarded([&] {
      LONG n = 0;
      if (HRESULT failed_ = ElementCount(data, &n); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
      std::vector<Item> got;
      // Every element child becomes an item in document order, whatever its name;
      // ValueArray::Deserialize picks by name instead. Unlike Load, a successful read leaves the
      // array dirty.
      for (LONG i = 0; i < n; ++i) {
        Item item;
        if (HRESULT failed_ = read(i, &item); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
        got.push_back(std::move(item));
      }
      items_ = std::move(got);
      dirty_ = true;
      return S_OK;
    });
  }

  std::vector<Item> items_;
  // Set by each change to items_, cleared by Load and by a Save that is asked to clear it.
  bool dirty_ = false;
};

// ---- IArray ---------------------------------------------------------------------------

class ObjectArray : public IArray, public IPersistStream, public IXMLSerialize, private ArrayItems<ComPtr<IUnknown>> {
 public:
  using Interfaces = InterfaceList<IArray, IPersistStream, Alias<IPersist, IPersistStream>, IXMLSerialize>;
  virtual ~ObjectArray() = default;

  HRESULT get_Count(LONG* count) override { return CountItems(count); }
  HRESULT get_Element(LONG index, IUnknown** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    // The out pointer is already null here, so a caller that overlooks the error does not go on
    // with a stale pointer.
    if (!InRange(index, items_.size())) return E_INVALIDARG;
    return items_[index].CopyTo(element);
  }
  HRESULT Add(IUnknown* element) override {
    // A null element is accepted and takes a place in the list; ValueArray::Add refuses it.
    return AddItem([&] { return ComPtr<IUnknown>(element); });
  }
  HRESULT Insert(LONG index, IUnknown* element) override {
    return InsertItem(index, [&] { return ComPtr<IUnknown>(element); });
  }
  HRESULT Remove(LONG index) override { return RemoveItem(index); }
  HRESULT RemoveAll() override { return RemoveAllItems(); }

  HRESULT GetClassID(CLSID* clsid) override { return Answer(clsid, CLSID_Array); }
  HRESULT IsDirty() override { return DirtyState(); }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    std::uint16_t version = 0;
    if (FAILED(gp::ReadU16(stream, &version)) || version > kArrayRecordVersion) return E_FAIL;
    return Guarded([&] {
      // LoadObjects leaves items_ alone when it fails, and dirty_ is cleared only on success, so a
      // refused record changes neither.
      HRESULT hr = LoadObjects(stream, &items_);
      if (SUCCEEDED(hr)) dirty_ = false;
      return hr;
    });
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    HRESULT hr = gp::WriteU16(stream, kArrayRecordVersion);
    if (SUCCEEDED(hr)) hr = SaveObjects(stream, items_);
    // Cleared only once the whole record is written; after a failed save the changes still count
    // as unsaved.
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    // The size of an object's record is not known here, so the whole record is written to a memory
    // stream and measured, at the cost of a full save. Save gets FALSE because asking for the size
    // must not mark the array as saved.
    ComPtr<IStream> memory;
    HRESULT hr = CreateMemoryStream(memory.Put());
    if (SUCCEEDED(hr)) hr = Save(memory.Get(), FALSE);
    return SUCCEEDED(hr) ? memory->GetSize(size) : hr;
  }

  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&] {
      // The name follows the items held at this moment, so one array may be written under
      // different names as its content changes. That is why several names lead to CLSID_Array at
      // the end.
      HRESULT hr = SetType(data, ArrayTypeName(items_));
      Bstr item(u"Item");
      for (std::size_t i = 0; i < items_.size() && SUCCEEDED(hr); ++i)
        hr = data->AddObject(item.Get(), items_[i].Get());
      return hr;
    });
  }
  HRESULT Deserialize(IXMLSerializeData* data) override {
    return DeserializeItems(
        data, [&](LONG i, ComPtr<IUnknown>* item) { return data->GetObject(i, nullptr, nullptr, item->Put()); });
  }
};

// ---- IStringArray ---------------------------------------------------------------------------

class StringArray : public IStringArray,
                    public IPersistStream,
                    public IXMLSerialize,
                    private ArrayItems<std::u16string> {
 public:
  using Interfaces = InterfaceList<IStringArray, IPersistStream, Alias<IPersist, IPersistStream>, IXMLSerialize>;
  virtual ~StringArray() = default;

  HRESULT get_Count(LONG* count) override { return CountItems(count); }
  HRESULT get_Element(LONG index, BSTR* element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (!InRange(index, items_.size())) return E_INVALIDARG;
    return OutText(items_[index], element);
  }
  HRESULT Add(BSTR element) override {
    // The items are std::u16string, so the array keeps its own characters and does not depend on
    // the caller's BSTR afterwards.
    return AddItem([&] { return Text(element); });
  }
  HRESULT Insert(LONG index, BSTR element) override {
    return InsertItem(index, [&] { return Text(element); });
  }
  HRESULT Remove(LONG index) override { return RemoveItem(index); }
  HRESULT RemoveAll() override { return RemoveAllItems(); }

  HRESULT GetClassID(CLSID* clsid) override { return Answer(clsid, CLSID_StrArray); }
  HRESULT IsDirty() override { return DirtyState(); }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&] {
      std::uint16_t version = 0;
      std::uint32_t n = 0;
      if (FAILED(gp::ReadU16(stream, &version)) || version > kArrayRecordVersion) return E_FAIL;
      if (HRESULT failed_ = gp::ReadU32(stream, &n); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
      // Each text takes at least its 4-byte count.
      if (HRESULT failed_ = gp::CheckAvailable(stream, std::uint64_t(n) * 4); FAILED(failed_))
        return ::ka::host::FailureOf(failed_);
      // The texts are read into a local list first, so a record that ends early leaves items_ and
      // dirty_ untouched. The check above works in 64 bits here too: 0x40000000 times 4 would wrap
      // to 0 in 32.
      std::vector<std::u16string> read;
      read.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        Bstr b;
        if (HRESULT failed_ = gp::ReadText(stream, b.Out()); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
        read.emplace_back(b.View());
      }
      items_ = std::move(read);
      dirty_ = false;
      return S_OK;
    });
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    // Version, count, then the texts. Load reads this order and GetSizeMax adds up this layout, so
    // the three must change together.
    HRESULT hr = gp::WriteU16(stream, kArrayRecordVersion);
    if (SUCCEEDED(hr)) hr = gp::WriteU32(stream, static_cast<std::uint32_t>(items_.size()));
    for (std::size_t i = 0; i < items_.size() && SUCCEEDED(hr); ++i) hr = gp::WriteText(stream, items_[i]);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    // 2 bytes of version and 4 of count; each text then adds a 4-byte count and 2 bytes per UTF-16
    // unit. The texts "ab" and "" give 6 + 8 + 4 = 18.
    std::uint64_t n = 2 + 4;
    for (const auto& s : items_) n += 4 + 2 * s.size();
    *size = n;
    return S_OK;
  }

  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&] {
      HRESULT hr = SetType(data, u"ArrayOfString");
      Bstr item(u"String");
      for (std::size_t i = 0; i < items_.size() && SUCCEEDED(hr); ++i) {
        Bstr text(items_[i]);
        hr = data->AddString(item.Get(), text.Get());
      }
      return hr;
    });
  }
  HRESULT Deserialize(IXMLSerializeData* data) override {
    return DeserializeItems(data, [&](LONG i, std::u16string* item) {
      Bstr b;
      HRESULT hr = data->GetString(i, b.Out());
      if (SUCCEEDED(hr)) *item = std::u16string(b.View());
      return hr;
    });
  }
};

// ---- IGPValueArray ---------------------------------------------------------------------------

class ValueArray : public GPValue, public IGPValueArray {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPValueArray, IGPDescribe, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>, IXMLSerialize>;
  // The value class has no data type class of its own: get_DataType
  // answers the type of what it holds.
  ValueArray() { SetClassIds(CLSID_GPValueArray, GUID_NULL); }
  virtual ~ValueArray() = default;

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT get_Element(LONG index, IGPValue** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (!InRange(index, items_.size())) return E_INVALIDARG;
    return items_[index].CopyTo(element);
  }
  HRESULT Add(IGPValue* element) override {
    if (!element) return E_POINTER;
    return Guarded([&] {
      items_.emplace_back(element);
      SetModified();
      return S_OK;
    });
  }
  HRESULT RemoveAll() override {
    items_.clear();
    // The qualified call is needed: Empty is overridden below to call RemoveAll, so an unqualified
    // one would recurse without end. dirty_ is set afterwards, so the array ends up changed
    // whatever the base does to the flag.
    GPValue::Empty();
    dirty_ = true;
    return S_OK;
  }

  HRESULT get_DataType(IGPDataType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    // Only the first item is asked, even if the others are of different types. An empty array has
    // no type to give and fails.
    if (items_.empty()) return E_FAIL;
    return items_[0]->get_DataType(type);
  }
  HRESULT Empty() override { return RemoveAll(); }
  HRESULT GetAsText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return Guarded([&] {
      std::u16string all;
      // Values reading 1, 2 and 3 give "1;2;3", and an empty array gives an empty text. One value
      // that cannot render fails the whole call with its own status.
      for (std::size_t i = 0; i < items_.size(); ++i) {
        Bstr t;
        HRESULT hr = items_[i]->GetAsText(t.Out());
        if (FAILED(hr)) return hr;
        if (i) all += u';';
        all += t.View();
      }
      return OutText(all, text);
    });
  }
  // Each piece between ";" becomes a value of the type of the first value
  // held (a text value when the array holds none).
  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (message) *message = nullptr;
    return Guarded([&] {
      ComPtr<IGPDataType> type;
      // The type has to be fetched before RemoveAll lets go of the value that knows it. It then
      // serves for every piece, whatever the types of the other old values.
      if (!items_.empty()) items_[0]->get_DataType(type.Put());
      RemoveAll();
      std::u16string_view all = View(text);
      std::size_t start = 0;
      // Each pass takes the piece from start to the next ";" or the end. For "1;", of size 2, the
      // first pass takes "1" and moves start to 2; the second takes the empty piece there and
      // moves start to 3, which ends the loop. A trailing ";" thus adds a value set from an empty
      // text, while an empty text adds none.
      while (!all.empty() && start <= all.size()) {
        std::size_t end = all.find(u';', start);
        if (end == std::u16string_view::npos) end = all.size();
        Bstr piece(all.substr(start, end - start));
        ComPtr<IGPValue> v;
        HRESULT hr = type ? type->CreateValue(v.Put()) : CreateAndRun(CLSID_GPString, &v);
        if (FAILED(hr)) return hr;
        ComPtr<IGPMessage> m;
        hr = v->SetAsText(piece.Get(), m.Put());
        if (FAILED(hr)) return hr;
        VARIANT_BOOL bad = VARIANT_FALSE;
        // A piece its value refuses is reported through the message, not the status: the pieces
        // already taken are dropped, the value's own message is handed on and the call answers
        // S_OK. A value that gives no message counts as having accepted its piece.
        if (m && SUCCEEDED(m->IsError(&bad)) && bad) {
          RemoveAll();
          if (message) *message = m.Detach();
          return S_OK;
        }
        items_.push_back(v);
        SetModified();
        start = end + 1;
      }
      return message ? MakeSuccessMessage(message) : S_OK;
    });
  }

  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    auto array = QueryAs<IGPValueArray>(other);
    if (!array) return E_INVALIDARG;
    return Guarded([&] {
      LONG n = 0;
      HRESULT hr = array->get_Count(&n);
      if (FAILED(hr)) return hr;
      // All clones are made before anything changes, so a failure halfway leaves the items as they
      // were, and assigning an array to itself works. items_ is replaced last, after the base part
      // has been assigned.
      std::vector<ComPtr<IGPValue>> copies;
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IGPValue> e;
        hr = array->get_Element(i, e.Put());
        if (FAILED(hr)) return hr;
        // Deep copy, so the two arrays do not share values.
        ComPtr<IClone> copy;
        auto clone = e.As<IClone>();
        if (!clone || FAILED(clone->Clone(copy.Put()))) return E_FAIL;
        copies.push_back(copy.As<IGPValue>());
        if (!copies.back()) return E_FAIL;
      }
      hr = GPValue::Assign(other);
      if (FAILED(hr)) return hr;
      items_ = std::move(copies);
      return S_OK;
    });
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    auto array = QueryAs<IGPValueArray>(other);
    // From here on a difference is an answer and not an error: another kind of object, another
    // count or an item that cannot be compared gives S_OK with VARIANT_FALSE. Items are compared
    // by index, so the same values in another order are not equal.
    if (!array) return S_OK;
    LONG n = 0;
    if (FAILED(array->get_Count(&n)) || static_cast<std::size_t>(n) != items_.size()) return S_OK;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGPValue> e;
      if (FAILED(array->get_Element(i, e.Put())) || !e) return S_OK;
      auto mine = items_[i].As<IClone>();
      auto theirs = e.As<IClone>();
      VARIANT_BOOL same = VARIANT_FALSE;
      if (!mine || !theirs || FAILED(mine->IsEqual(theirs.Get(), &same)) || !same) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    std::uint16_t version = 0;
    if (FAILED(gp::ReadU16(stream, &version)) || version > kArrayRecordVersion) return E_FAIL;
    // The base part sits between the version and the objects, as Save writes it; reading them in
    // another order would take one part's bytes for the other's.
    if (HRESULT failed_ = GPValue::Load(stream); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
    return Guarded([&] {
      std::vector<ComPtr<IUnknown>> objects;
      if (HRESULT failed_ = LoadObjects(stream, &objects); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
      std::vector<ComPtr<IGPValue>> values;
      for (auto& o : objects) {
        // LoadObjects accepts any object, so each one must still prove to be a value. A single one
        // that is not refuses the record, and items_ stays as it was.
        auto v = o.As<IGPValue>();
        if (!v) return E_FAIL;
        values.push_back(v);
      }
      items_ = std::move(values);
      dirty_ = false;
      return S_OK;
    });
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return Guarded([&] {
      HRESULT hr = gp::WriteU16(stream, kArrayRecordVersion);
      // The base gets FALSE so that it does not clear the dirty flag while the objects are still
      // unwritten; the flag is cleared below, after the whole record.
      if (SUCCEEDED(hr)) hr = GPValue::Save(stream, FALSE);
      std::vector<ComPtr<IUnknown>> objects(items_.begin(), items_.end());
      if (SUCCEEDED(hr)) hr = SaveObjects(stream, objects);
      if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
      return hr;
    });
  }

  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&] {
      HRESULT hr = SetType(data, u"GPValueArray");
      if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
      // Deserialize looks for this very element name, so the two must change together.
      Bstr item(u"GPValue");
      for (std::size_t i = 0; i < items_.size() && SUCCEEDED(hr); ++i)
        hr = data->AddObject(item.Get(), items_[i].Get());
      return hr;
    });
  }
  HRESULT Deserialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&] {
      HRESULT hr = GPValue::Deserialize(data);
      if (FAILED(hr)) return hr;
      auto list = QueryAs<IXmlElementList>(data);
      LONG n = 0;
      if (!list || FAILED(list->get_ElementCount(&n))) return E_FAIL;
      std::vector<ComPtr<IGPValue>> read;
      for (LONG i = 0; i < n; ++i) {
        Bstr name;
        if (HRESULT failed_ = list->get_ElementName(i, name.Out()); FAILED(failed_))
          return ::ka::host::FailureOf(failed_);
        // Children with other names, such as any the base part has, are skipped and not refused.
        // They still count in i, since get_ElementName and GetObject are given the same index.
        if (name.View() != u"GPValue") continue;
        ComPtr<IUnknown> item;
        if (FAILED(data->GetObject(i, nullptr, nullptr, item.Put())) || !item) return E_FAIL;
        auto v = item.As<IGPValue>();
        if (!v) return E_FAIL;
        read.push_back(v);
      }
      items_ = std::move(read);
      // An array read without items keeps the state that GPValue::Deserialize left.
      if (!items_.empty()) SetModified();
      return S_OK;
    });
  }

 private:
  // Holds no null: Add, Assign, Load and Deserialize each refuse one, and SetAsText adds only
  // values it has just used. GetAsText, get_DataType and IsEqual rely on this and call items
  // without a test.
  std::vector<ComPtr<IGPValue>> items_;
};

}  // namespace

}  // namespace ka::host

// Each class is registered under the identifier its GetClassID answers (ValueArray passes its own
// to SetClassIds). The pairs must stay in step, because that identifier names the class that can
// load a saved record.
KA_HOST_CLASS(CLSID_Array, ka::host::ObjectArray)
KA_HOST_CLASS(CLSID_StrArray, ka::host::StringArray)
KA_HOST_CLASS(CLSID_GPValueArray, ka::host::ValueArray)

KA_HOST_XML_TYPE(u"ArrayOfAnyType", CLSID_Array)
KA_HOST_XML_TYPE(u"ArrayOfGPValue", CLSID_Array)
KA_HOST_XML_TYPE(u"ArrayOfArrayOfGPValue", CLSID_Array)
KA_HOST_XML_TYPE(u"ArrayOfString", CLSID_StrArray)
KA_HOST_XML_TYPE(u"GPValueArray", CLSID_GPValueArray)
