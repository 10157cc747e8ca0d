// Document objects over pugixml and the file stream.
#include "host/model/documents.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "host/host_class.h"
#include "host/model/model_support.h"
#include "host/xml_count.h"
#include "platform/creation.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace ka::host::model {
namespace {

// An element as the reader walks it: the tree's node, its first and last
// child elements and its next sibling element, its tag number and its one
// text. Made for every element when a document is loaded (and for every
// element written), so that walking, classifying and reading an element
// costs no look-up in the tree. A handle is the address of its entry.
struct Entry {
  pugi::xml_node_struct* node = nullptr;
  Entry* first = nullptr;
  Entry* last = nullptr;
  Entry* next = nullptr;
  const char* text = nullptr;  // the element's one text ("" for none); null when it has several
  bool textKnown = false;      // text is found when first read
  LONG tag = -1;               // -1: a tag that is not ASCII
};

// The element's one text, found on first use; null when it has several.
const char* OneTextOf(Entry* e);

Entry* EntryOf(DocElement e) { return reinterpret_cast<Entry*>(e); }
DocElement Handle(Entry* e) { return reinterpret_cast<DocElement>(e); }
pugi::xml_node Node(DocElement e) { return pugi::xml_node(EntryOf(e)->node); }
const char* NameOf(const Entry* e) { return pugi::xml_node(e->node).name(); }

[[nodiscard]] HRESULT Out(Entry* e, DocElement* out) {
  if (!out) return E_POINTER;
  *out = Handle(e);
  return e ? S_OK : S_FALSE;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A tag compared without regard to case. Legacy tags are ASCII, which is
// compared byte by byte; anything else goes through the platform's folding.
bool TagEquals(const char* tag, std::string_view wanted, std::u16string_view wanted16) {
  const std::string_view t(tag);
  if (IsAsciiText(t) && IsAsciiText(wanted)) return EqualsNoCaseAscii(t, wanted);
  return EqualsNoCase(Utf8ToUtf16(t), wanted16);
}

// UTF-8 text as a new BSTR. Legacy documents are ASCII nearly throughout:
// such a text is widened straight into the string, in one allocation; any
// other goes through the platform's conversion.
[[nodiscard]] HRESULT OutUtf8(std::string_view text, BSTR* out) {
  if (!IsAsciiText(text)) return OutText(Utf8ToUtf16(text), out);
  BSTR made = SysAllocStringLen(nullptr, static_cast<std::uint32_t>(text.size()));
  if (!made) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < text.size(); ++i) made[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  *out = made;
  return S_OK;
}

bool IsText(const pugi::xml_node& n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// Nearly every element holds one text or none: that one is read as it
// stands, without gathering. False when the element holds several.
bool SingleText(const pugi::xml_node& element, const char** text) {
  pugi::xml_node first;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (!IsText(c)) continue;
    if (first) return false;
    first = c;
  }
  *text = first ? first.value() : "";
  return true;
}

const char* OneTextOf(Entry* e) {
  if (!e->textKnown) {
    const char* single = nullptr;
    e->text = SingleText(pugi::xml_node(e->node), &single) ? single : nullptr;
    e->textKnown = true;
  }
  return e->text;
}

std::string GatheredText(const pugi::xml_node& element) {
  std::string all;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
    if (IsText(c)) all += c.value();
  return all;
}

// UTF-8 text into a caller's buffer of `capacity` characters: S_FALSE, and
// nothing copied, when it does not fit; the length it takes either way.
[[nodiscard]] HRESULT CopyUtf8(std::string_view text, OLECHAR* buffer, LONG capacity, LONG* length) {
  if (!IsAsciiText(text)) {
    std::u16string wide = Utf8ToUtf16(text);
    if (wide.size() > 0x7FFFFFFF) return E_FAIL;
    *length = static_cast<LONG>(wide.size());
    if (wide.size() > static_cast<std::size_t>(capacity)) return S_FALSE;
    wide.copy(buffer, wide.size());
    return S_OK;
  }
  if (text.size() > 0x7FFFFFFF) return E_FAIL;
  *length = static_cast<LONG>(text.size());
  if (text.size() > static_cast<std::size_t>(capacity)) return S_FALSE;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  return S_OK;
}

// The same for a text that ends at its first NUL, as pugixml keeps them:
// an ASCII text that fits is widened in the one pass that finds its end.
[[nodiscard]] HRESULT CopyUtf8(const char* text, OLECHAR* buffer, LONG capacity, LONG* length) {
  LONG n = 0;
  for (; text[n]; ++n) {
    unsigned char c = static_cast<unsigned char>(text[n]);
    if (c >= 0x80 || n >= capacity) return CopyUtf8(std::string_view(text), buffer, capacity, length);
    buffer[n] = static_cast<char16_t>(c);
  }
  *length = n;
  return S_OK;
}

bool IsElement(const pugi::xml_node& n) { return n.type() == pugi::node_element; }

// XML names: what a writer may give CreateChild and SetAttribute.
bool IsXmlName(std::u16string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
    bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    if (c == u':' || (!letter && !(i > 0 && other))) return false;
  }
  return true;
}

[[nodiscard]] HRESULT TextOfVariant(const VARIANT* v, std::string* out) {
  if (!v) return E_POINTER;
  if (v->vt == VT_BSTR) {
    *out = ToUtf8(v->bstrVal);
    return S_OK;
  }
  Variant text;
  HRESULT hr = VariantChangeType(text.Out(), v, 0, VT_BSTR);
  if (FAILED(hr)) return E_INVALIDARG;
  *out = ToUtf8(text.bstrVal);
  return S_OK;
}

class StreamWriter : public pugi::xml_writer {
 public:
  explicit StreamWriter(IStream* s) : stream_(s) {}
  void write(const void* data, size_t size) override {
    while (SUCCEEDED(status_) && size > 0) {
      ULONG n = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
      status_ = WriteAll(stream_, data, n);
      data = static_cast<const char*>(data) + n;
      size -= n;
    }
  }
  [[nodiscard]] HRESULT Status() const { return status_; }

 private:
  IStream* stream_;
  HRESULT status_ = S_OK;
};

class CountingWriter : public pugi::xml_writer {
 public:
  void write(const void*, size_t size) override { bytes += size; }
  std::uint64_t bytes = 0;
};

// Numbers for ASCII tags by their folding, in the order first asked for:
// one pass over the tag folds and hashes it, one probe of an
// open-addressed table finds it. Tags are few; a hostile document with very
// many distinct ones costs memory in proportion to its size.
class TagNumbers {
 public:
  static constexpr LONG kNotAscii = -2;
  // The number of a tag given as UTF-16, without numbering it: -1 when no
  // tag of that folding has a number, kNotAscii for a tag that is not
  // ASCII.
  LONG Find(std::u16string_view tag) const {
    std::uint64_t hash = 0;
    if (!FoldedHash(tag, &hash)) return kNotAscii;
    if (slots_.empty()) return -1;
    const Slot* s = Probe(tag, hash);
    return s->number;
  }

  // -1 for a tag that is not ASCII.
  LONG Number(const char* name) {
    const std::string_view tag(name);
    std::uint64_t hash = 0;
    if (!FoldedHash(tag, &hash)) return -1;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot* s = Probe(tag, hash);
    if (s->number >= 0) return s->number;
    if (count_ >= 0x7FFFFFFF) return -1;
    *s = Slot{hash, keys_.size(), tag.size(), static_cast<LONG>(count_)};
    for (char c : tag) keys_.push_back(FoldAscii(c));
    return static_cast<LONG>(count_++);
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t at = 0;
    std::size_t size = 0;
    LONG number = -1;  // -1: free
  };
  // The hash of the tag's ASCII folding, in the one pass that finds
  // whether it is ASCII (8-bit or UTF-16 units alike).
  template <class Unit>
  static bool FoldedHash(std::basic_string_view<Unit> tag, std::uint64_t* hash) {
    std::uint64_t h = 14695981039346656037ull;
    for (Unit u : tag) {
      const auto unit = static_cast<std::make_unsigned_t<Unit>>(u);
      if (unit >= 0x80) return false;
      h = (h ^ static_cast<unsigned char>(FoldAscii(static_cast<char>(unit)))) * 1099511628211ull;
    }
    *hash = h;
    return true;
  }
  // The slot of the tag's folding, or the free slot where it would go.
  template <class Unit>
  const Slot* Probe(std::basic_string_view<Unit> tag, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.number < 0) return &s;
      if (s.hash != hash || s.size != tag.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < s.size && same; ++k) same = FoldAscii(static_cast<char>(tag[k])) == keys_[s.at + k];
      if (same) return &s;
    }
  }
  template <class Unit>
  Slot* Probe(std::basic_string_view<Unit> tag, std::uint64_t hash) {
    return const_cast<Slot*>(std::as_const(*this).Probe(tag, hash));
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.number < 0) continue;
      std::size_t i = static_cast<std::size_t>(s.hash) & mask;
      while (slots_[i].number >= 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;  // a power of two, at most half used
  std::string keys_;
  std::size_t count_ = 0;
};

// Memory handed to the tree is freed the tree's way until it is handed.
struct PugiFree {
  void operator()(void* p) const { pugi::get_memory_deallocation_function()(p); }
};

// The entries of a document, in blocks that grow with it, so that entries
// made one after the other lie one after the other and an address stays
// put as more are made.
class EntryStore {
 public:
  Entry& Add() {
    if (blocks_.empty() || used_ == capacity_) {
      capacity_ = blocks_.empty() ? kFirstBlock : std::min(capacity_ * 2, kLargestBlock);
      blocks_.push_back(std::make_unique<Entry[]>(capacity_));
      used_ = 0;
    }
    return blocks_.back()[used_++];
  }
  void Clear() {
    blocks_.clear();
    used_ = capacity_ = 0;
  }

 private:
  static constexpr std::size_t kFirstBlock = 64;
  static constexpr std::size_t kLargestBlock = 8192;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t used_ = 0;      // in the last block
  std::size_t capacity_ = 0;  // of the last block
};

// One document: an element tree the reader walks and writes. The legacy
// document and the tool documentation differ only in their class and in
// what InitNew makes.
class DocumentBase : public IPersistStreamInit, public IGPDocumentReader, public IGPDocumentQuickRead {
 public:
  // IPersist
  HRESULT GetClassID(CLSID* out) override { return Answer(out, clsid_); }
  // IPersistStreamInit
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      std::uint64_t left = 0;
      HRESULT hr = StreamRemaining(stream, &left);
      if (FAILED(hr)) return hr;
      if (left > kMaxDocumentBytes) return E_FAIL;
      // The bytes are read into memory the tree then owns and parses where
      // it stands, rather than into a buffer of ours that it would copy.
      const auto size = static_cast<std::size_t>(left);
      std::unique_ptr<void, PugiFree> bytes(pugi::get_memory_allocation_function()(size ? size : 1));
      if (!bytes) return E_OUTOFMEMORY;
      if (left && FAILED(ReadExact(stream, bytes.get(), static_cast<ULONG>(left)))) return E_FAIL;
      if (XmlElementCount(std::string_view(static_cast<const char*>(bytes.get()), size), kMaxDocumentElements) >
          kMaxDocumentElements)
        return E_FAIL;
      auto doc = std::make_unique<pugi::xml_document>();
      pugi::xml_parse_result r = doc->load_buffer_inplace_own(
          bytes.release(), size, pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
      if (!r) return E_FAIL;
      Reset(std::move(doc));
      dirty_ = false;
      return S_OK;
    });
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      StreamWriter writer(stream);
      doc_->save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
      if (FAILED(writer.Status())) return writer.Status();
      if (clearDirty) dirty_ = false;
      return S_OK;
    });
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    return Guarded([&] {
      CountingWriter counter;
      doc_->save(counter, "  ", pugi::format_default, pugi::encoding_utf8);
      *size = counter.bytes;
      return S_OK;
    });
  }
  HRESULT InitNew() override {
    return Guarded([&] {
      auto doc = std::make_unique<pugi::xml_document>();
      MakeNew(*doc);
      Reset(std::move(doc));
      dirty_ = false;
      return S_OK;
    });
  }

  // IGPDocumentReader
  HRESULT RootElement(DocElement* element) override { return Out(root_, element); }

  HRESULT FindElement(BSTR path, DocElement* element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    return Guarded([&]() -> HRESULT {
      std::vector<std::u16string> steps;
      std::u16string_view p = View(path);
      for (std::size_t start = 0; start <= p.size();) {
        std::size_t slash = p.find(u'/', start);
        if (slash == std::u16string_view::npos) slash = p.size();
        if (slash == start) return S_FALSE;  // an empty step names nothing
        steps.emplace_back(p.substr(start, slash - start));
        start = slash + 1;
      }
      if (steps.empty()) return S_FALSE;
      std::vector<std::string> steps8;
      for (const auto& s : steps) steps8.push_back(Utf16ToUtf8(s));
      Entry* root = root_;
      if (!root) return S_FALSE;
      Entry* found = nullptr;
      // The path starts at the root itself when the root bears its first
      // tag, else among the root's children.
      if (TagEquals(NameOf(root), steps8[0], steps[0])) found = Descend(root, steps8, steps, 1);
      if (!found) {
        for (Entry* c = root->first; c && !found; c = c->next)
          if (TagEquals(NameOf(c), steps8[0], steps[0])) found = Descend(c, steps8, steps, 1);
      }
      return Out(found, element);
    });
  }

  HRESULT ElementTag(DocElement element, BSTR* tag) override {
    if (!tag) return E_POINTER;
    *tag = nullptr;
    return Guarded([&] { return OutUtf8(element ? Node(element).name() : "", tag); });
  }

  HRESULT ChildCount(DocElement element, LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    if (!element) return S_FALSE;
    if (element != countOf_) {
      LONG n = 0;
      for (Entry* c = EntryOf(element)->first; c; c = c->next)
        if (n < 0x7FFFFFFF) ++n;
      countOf_ = element;
      count_ = n;
    }
    *count = count_;
    return S_OK;
  }

  HRESULT ChildAt(DocElement element, LONG index, DocElement* child) override {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (!element || index < 0) return S_FALSE;
    // Walking one parent's children by rising index continues from the
    // last child answered.
    Entry* c = nullptr;
    LONG at = 0;
    if (element == cursorParent_ && cursorChild_ && index >= cursorIndex_) {
      c = EntryOf(cursorChild_);
      at = cursorIndex_;
    } else {
      c = EntryOf(element)->first;
    }
    while (c && at < index) {
      c = c->next;
      ++at;
    }
    if (!c) return S_FALSE;
    cursorParent_ = element;
    cursorChild_ = Handle(c);
    cursorIndex_ = index;
    return Out(c, child);
  }

  HRESULT FindChild(DocElement element, BSTR tag, DocElement* child) override {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (!element || View(tag).empty()) return S_FALSE;
    return Guarded([&]() -> HRESULT {
      std::u16string_view t16 = View(tag);
      // Two ASCII tags are equal exactly when their numbers are; any other
      // pair is compared as texts.
      LONG wanted = tagNumbers_.Find(t16);
      for (Entry* c = EntryOf(element)->first; c; c = c->next) {
        if (c->tag >= 0 && wanted != TagNumbers::kNotAscii) {
          if (c->tag == wanted) return Out(c, child);
        } else if (EqualsNoCase(Utf8ToUtf16(NameOf(c)), t16)) {  // one of them is not ASCII
          return Out(c, child);
        }
      }
      return S_FALSE;
    });
  }

  HRESULT ElementText(DocElement element, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return Guarded([&]() -> HRESULT {
      if (!element) return OutText(u"", text);
      if (const char* single = OneTextOf(EntryOf(element))) return OutUtf8(single, text);
      return OutUtf8(GatheredText(Node(element)), text);
    });
  }

  HRESULT CreateChild(DocElement parent, BSTR tag, LONG, DocElement* child) override {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (!parent || View(tag).empty()) return S_FALSE;
    if (!IsXmlName(View(tag))) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      pugi::xml_node made = Node(parent).append_child(Utf16ToUtf8(View(tag)).c_str());
      if (!made) return E_OUTOFMEMORY;
      Entry* e = MakeEntry(made);
      Append(EntryOf(parent), e);
      Changed();
      return Out(e, child);
    });
  }

  HRESULT SetElementText(DocElement element, const VARIANT* text) override {
    if (!element) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      std::string t;
      HRESULT hr = TextOfVariant(text, &t);
      if (FAILED(hr)) return hr;
      pugi::xml_node n = Node(element);
      for (pugi::xml_node c = n.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) n.remove_child(c);
        c = next;
      }
      if (!t.empty()) n.prepend_child(pugi::node_pcdata).set_value(t.c_str());
      EntryOf(element)->textKnown = false;
      Changed();
      return S_OK;
    });
  }

  HRESULT SetAttribute(DocElement element, BSTR name, const VARIANT* value) override {
    if (!element) return E_INVALIDARG;
    if (!IsXmlName(View(name))) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      std::string t;
      HRESULT hr = TextOfVariant(value, &t);
      if (FAILED(hr)) return hr;
      std::string n8 = Utf16ToUtf8(View(name));
      pugi::xml_node n = Node(element);
      pugi::xml_attribute a = n.attribute(n8.c_str());
      if (!a) a = n.append_attribute(n8.c_str());
      if (!a || !a.set_value(t.c_str())) return E_OUTOFMEMORY;
      Changed();
      return S_OK;
    });
  }

  HRESULT FindChildByAttribute(DocElement parent, BSTR name, BSTR value, DocElement* child) override {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (!parent) return S_FALSE;
    return Guarded([&]() -> HRESULT {
      std::string n8 = Utf16ToUtf8(View(name)), v8 = Utf16ToUtf8(View(value));
      for (Entry* c = EntryOf(parent)->first; c; c = c->next) {
        pugi::xml_attribute a = pugi::xml_node(c->node).attribute(n8.c_str());
        if (a && v8 == a.value()) return Out(c, child);
      }
      return S_FALSE;
    });
  }

  HRESULT FirstChild(DocElement element, DocElement* child) override {
    if (!child) return E_POINTER;
    *child = nullptr;
    if (!element) return S_FALSE;
    return Out(EntryOf(element)->first, child);
  }
  HRESULT NextSibling(DocElement element, DocElement* sibling) override {
    if (!sibling) return E_POINTER;
    *sibling = nullptr;
    if (!element) return S_FALSE;
    return Out(EntryOf(element)->next, sibling);
  }
  HRESULT GetAttribute(DocElement element, BSTR name, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return Guarded([&]() -> HRESULT {
      pugi::xml_attribute a;
      if (element) a = Node(element).attribute(Utf16ToUtf8(View(name)).c_str());
      HRESULT hr = OutText(a ? Utf8ToUtf16(a.value()) : std::u16string(), value);
      return FAILED(hr) ? hr : (a ? S_OK : S_FALSE);
    });
  }

  // IGPDocumentQuickRead. Tags are numbered by their ASCII folding, in the
  // order they are first asked for.
  HRESULT TagNumber(DocElement element, LONG* number) override {
    if (!number) return E_POINTER;
    *number = -1;
    if (!element) return S_FALSE;
    LONG n = EntryOf(element)->tag;
    if (n < 0) return S_FALSE;
    *number = n;
    return S_OK;
  }
  HRESULT CopyElementText(DocElement element, OLECHAR* buffer, LONG capacity, LONG* length) override {
    if (!length) return E_POINTER;
    *length = 0;
    if (capacity < 0 || (capacity > 0 && !buffer)) return E_INVALIDARG;
    if (!element) return S_OK;
    return Guarded([&]() -> HRESULT {
      if (const char* single = OneTextOf(EntryOf(element))) return CopyUtf8(single, buffer, capacity, length);
      return CopyUtf8(std::string_view(GatheredText(Node(element))), buffer, capacity, length);
    });
  }
  HRESULT CopyElementTag(DocElement element, OLECHAR* buffer, LONG capacity, LONG* length) override {
    if (!length) return E_POINTER;
    *length = 0;
    if (capacity < 0 || (capacity > 0 && !buffer)) return E_INVALIDARG;
    if (!element) return S_OK;
    return Guarded([&] { return CopyUtf8(Node(element).name(), buffer, capacity, length); });
  }

 protected:
  explicit DocumentBase(const CLSID& clsid) : clsid_(clsid), doc_(std::make_unique<pugi::xml_document>()) {}
  virtual ~DocumentBase() = default;
  virtual void MakeNew(pugi::xml_document& doc) = 0;

 private:
  // The next step of a path among an element's children, first match in
  // document order. The depth is the number of steps the caller gave.
  static Entry* Descend(Entry* at, const std::vector<std::string>& steps8, const std::vector<std::u16string>& steps,
                        std::size_t i) {
    if (i == steps.size()) return at;
    for (Entry* c = at->first; c; c = c->next) {
      if (!TagEquals(NameOf(c), steps8[i], steps[i])) continue;
      if (Entry* f = Descend(c, steps8, steps, i + 1)) return f;
    }
    return nullptr;
  }

  void Reset(std::unique_ptr<pugi::xml_document> doc) {
    entries_.Clear();
    root_ = nullptr;
    doc_ = std::move(doc);
    Index();
    Changed();
  }
  // The entries of the whole tree in document order, without recursion (a
  // document may nest very deeply), each element's one text found on the
  // way: the walk passes its text children anyway, and later readings then
  // touch the entries alone, in the order they were made.
  void Index() {
    pugi::xml_node top = doc_->document_element();
    if (!top) return;
    root_ = MakeEntry(top);
    std::vector<Entry*> open;  // the ancestors of `parent`
    Entry* parent = root_;
    pugi::xml_node c = top.first_child();
    for (;;) {
      if (c) {
        if (IsElement(c)) {
          Entry* e = MakeEntry(c);
          Append(parent, e);
          open.push_back(parent);
          parent = e;
          c = c.first_child();
        } else {
          if (IsText(c)) NoteText(parent, c.value());
          c = c.next_sibling();
        }
        continue;
      }
      if (!parent->textKnown) {
        parent->text = "";
        parent->textKnown = true;
      }
      if (open.empty()) break;
      c = pugi::xml_node(parent->node).next_sibling();
      parent = open.back();
      open.pop_back();
    }
  }
  // The first text of an element is its one text; a second makes it one of
  // several (null).
  static void NoteText(Entry* e, const char* text) {
    e->text = e->textKnown ? nullptr : text;
    e->textKnown = true;
  }
  Entry* MakeEntry(pugi::xml_node n) {
    Entry& e = entries_.Add();
    e.node = n.internal_object();
    e.tag = tagNumbers_.Number(n.name());
    return &e;
  }
  static void Append(Entry* parent, Entry* e) {
    if (parent->last) {
      parent->last->next = e;
    } else {
      parent->first = e;
    }
    parent->last = e;
  }

  // The cursors name elements of the tree as it was; a change forgets them.
  void Changed() {
    dirty_ = true;
    countOf_ = nullptr;
    cursorParent_ = cursorChild_ = nullptr;
  }

  CLSID clsid_;
  std::unique_ptr<pugi::xml_document> doc_;
  bool dirty_ = false;
  DocElement countOf_ = nullptr;
  LONG count_ = 0;
  DocElement cursorParent_ = nullptr;
  DocElement cursorChild_ = nullptr;
  LONG cursorIndex_ = 0;
  TagNumbers tagNumbers_;
  EntryStore entries_;
  Entry* root_ = nullptr;
};

#define KA_DOCUMENT_INTERFACES \
  IPersistStreamInit, Alias<IPersist, IPersistStreamInit>, IGPDocumentReader, IGPDocumentQuickRead

class LegacyModelDocument : public DocumentBase {
 public:
  using Interfaces = InterfaceList<KA_DOCUMENT_INTERFACES>;
  LegacyModelDocument() : DocumentBase(CLSID_LegacyModelDocument) {}
  virtual ~LegacyModelDocument() = default;

 private:
  void MakeNew(pugi::xml_document&) override {}
};

// A tool's documentation: "tool" with "summary" and "model/elements".
class ToolDocumentation : public DocumentBase {
 public:
  using Interfaces = InterfaceList<KA_DOCUMENT_INTERFACES>;
  ToolDocumentation() : DocumentBase(CLSID_ToolDocumentation) { InitNew(); }
  virtual ~ToolDocumentation() = default;

 private:
  void MakeNew(pugi::xml_document& doc) override {
    pugi::xml_node tool = doc.append_child("tool");
    tool.append_child("summary");
    tool.append_child("model").append_child("elements");
  }
};

#undef KA_DOCUMENT_INTERFACES

// A file as a stream: read, or written aside and put in place on Commit.
class FileStream : public IStream, public IFileStreamOpen {
 public:
  using Interfaces = InterfaceList<IStream, Alias<ISequentialStream, IStream>, IFileStreamOpen>;
  virtual ~FileStream() = default;

  HRESULT OpenOnPath(BSTR path, LONG mode) override {
    if (mode != FileStreamRead && mode != FileStreamWrite) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      std::string p = ToBytes(path);
      if (p.empty() || p.find('\0') != std::string::npos) return E_FAIL;
      ComPtr<IStream> s;
      if (FAILED(CreateFileStream(p, mode == FileStreamRead ? FileMode::Read : FileMode::CreateWrite, s.Put())))
        return E_FAIL;
      inner_ = s;
      return S_OK;
    });
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override { return inner_ ? inner_->Read(pv, cb, read) : E_FAIL; }
  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    return inner_ ? inner_->Write(pv, cb, written) : E_FAIL;
  }
  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPos) override {
    return inner_ ? inner_->Seek(move, origin, newPos) : E_FAIL;
  }
  HRESULT SetSize(std::uint64_t size) override { return inner_ ? inner_->SetSize(size) : E_FAIL; }
  HRESULT GetSize(std::uint64_t* size) override { return inner_ ? inner_->GetSize(size) : E_FAIL; }
  HRESULT Commit(DWORD flags) override { return inner_ ? inner_->Commit(flags) : E_FAIL; }

 private:
  ComPtr<IStream> inner_;
};

}  // namespace

[[nodiscard]] HRESULT PrepareToolDocumentation(IGPModel* model, IUnknown* documentation) {
  if (!model || !documentation) return E_POINTER;
  auto reader = QueryAs<IGPDocumentReader>(documentation);
  if (!reader) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    DocElement tool = nullptr, elements = nullptr;
    if (reader->FindElement(Bstr(u"tool").Get(), &tool) != S_OK ||
        reader->FindElement(Bstr(u"tool/model/elements").Get(), &elements) != S_OK)
      return E_FAIL;
    Bstr name;
    HRESULT hr = model->get_ModelName(name.Out());
    if (FAILED(hr)) return hr;
    Variant nameText = Variant::Text(name.View());
    if (FAILED(hr = reader->SetAttribute(tool, Bstr(u"name").Get(), &nameText))) return hr;
    LONG count = 0;
    if (FAILED(hr = model->get_ElementCount(&count))) return hr;
    Bstr entryTag(u"element"), nameAttribute(u"name"), kindAttribute(u"kind");
    Variant process = Variant::Text(u"process"), variable = Variant::Text(u"variable");
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> element;
      if (FAILED(hr = model->get_Element(i, element.Put()))) return hr;
      DocElement entry = nullptr;
      if (reader->CreateChild(elements, entryTag.Get(), -1, &entry) != S_OK) return E_FAIL;
      Variant text = Variant::Text(ElementNameOf(element.Get()));
      if (FAILED(hr = reader->SetAttribute(entry, nameAttribute.Get(), &text)) ||
          FAILED(hr = reader->SetAttribute(entry, kindAttribute.Get(),
                                           QueryAs<IGPModelProcess>(element.Get()) ? &process : &variable)))
        return hr;
    }
    return S_OK;
  });
}

[[nodiscard]] HRESULT LoadDocumentFile(REFCLSID clsid, const std::string& path, IUnknown** document,
                                       std::string* error) {
  if (!document) return E_POINTER;
  *document = nullptr;
  auto fail = [&](HRESULT hr, const char* why) {
    if (error) *error = why;
    return hr;
  };
  return Guarded([&]() -> HRESULT {
    ComPtr<IPersistStreamInit> doc;
    if (FAILED(CreateAndRun(clsid, &doc))) return fail(E_FAIL, "the document object cannot be made");
    ComPtr<IStream> file;
    if (FAILED(CreateFileStream(path, FileMode::Read, file.Put()))) return fail(E_FAIL, "the file cannot be read");
    std::uint64_t size = 0;
    if (SUCCEEDED(file->GetSize(&size)) && size > kMaxDocumentBytes)
      return fail(E_FAIL, "the file is larger than a document may be (128 MiB)");
    if (HRESULT loaded = doc->Load(file.Get()); FAILED(loaded)) {
      if (loaded == E_OUTOFMEMORY) return fail(loaded, "out of memory");
      // The reason pugixml gives, with the place it stopped.
      std::vector<char> bytes(static_cast<std::size_t>(size));
      ComPtr<IStream> again;
      if (error && SUCCEEDED(CreateFileStream(path, FileMode::Read, again.Put())) &&
          (bytes.empty() || SUCCEEDED(ReadExact(again.Get(), bytes.data(), static_cast<ULONG>(bytes.size()))))) {
        if (XmlElementCount(std::string_view(bytes.data(), bytes.size()), kMaxDocumentElements) > kMaxDocumentElements)
          return fail(E_FAIL, "the file holds more elements than a document may (4 194 304)");
        pugi::xml_document probe;
        pugi::xml_parse_result r = probe.load_buffer(bytes.data(), bytes.size());
        if (!r) {
          *error = std::string("the file is not an XML document: ") + r.description() + " at byte " +
                   std::to_string(r.offset);
          return E_FAIL;
        }
      }
      return fail(E_FAIL, "the file is not an XML document");
    }
    return doc->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(document));
  });
}

[[nodiscard]] HRESULT SaveDocumentFile(IUnknown* document, const std::string& path) {
  auto persist = QueryAs<IPersistStreamInit>(document);
  if (!persist) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    ComPtr<IStream> file;
    if (FAILED(CreateFileStream(path, FileMode::CreateWrite, file.Put()))) return E_FAIL;
    HRESULT hr = persist->Save(file.Get(), TRUE);
    if (FAILED(hr)) return hr;
    return file->Commit(0);
  });
}

KA_HOST_CLASS(CLSID_LegacyModelDocument, LegacyModelDocument)
KA_HOST_CLASS(CLSID_ToolDocumentation, ToolDocumentation)
KA_HOST_CLASS(CLSID_FileStream, FileStream)

}  // namespace ka::host::model
