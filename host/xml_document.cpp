// Whole XML documents of one object, and the table of XML type names.
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "framework/gp_xml.h"
#include "host/host_util.h"
#include "host/xml_count.h"
#include "host/xml_data.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/registry.h"
#include "platform/stream.h"

namespace ka::gp {

namespace {

// Documents larger than this are refused before they are read.
constexpr std::uint64_t kMaxXmlFileBytes = kMaxXmlDocumentBytes;

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

struct TypeTable {
  std::mutex mutex;
  std::unordered_map<std::u16string, CLSID> byName;  // keys lower-cased
};

TypeTable& Types() {
  static TypeTable* table = new TypeTable;  // lives as long as the process: used from static initializers
  return *table;
}

// The tree's root element, the standard prefixes declared on it.
[[nodiscard]] HRESULT Root(std::shared_ptr<pugi::xml_document> d, std::shared_ptr<pugi::xml_document>* doc,
                           pugi::xml_node* root) {
  pugi::xml_node e = d->document_element();
  if (!e) return E_FAIL;
  // Undeclared standard prefixes (documents written by hand) mean the
  // standard namespaces.
  host::DeclareNamespaces(e);
  *doc = std::move(d);
  *root = e;
  return S_OK;
}

[[nodiscard]] HRESULT Parse(const std::string& xml, std::shared_ptr<pugi::xml_document>* doc, pugi::xml_node* root) {
  if (xml.size() > kMaxXmlDocumentBytes || host::XmlElementCount(xml, kMaxXmlElements) > kMaxXmlElements) return E_FAIL;
  auto d = std::make_shared<pugi::xml_document>();
  pugi::xml_parse_result r = d->load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_auto);
  if (!r) return E_FAIL;
  return Root(std::move(d), doc, root);
}

struct PugiFree {
  void operator()(void* p) const { pugi::get_memory_deallocation_function()(p); }
};

// A file's bytes read into memory the tree then owns and parses where they
// stand: the text of a large document is held once, not once here and
// again in the tree.
[[nodiscard]] HRESULT ParseFile(IStream* file, std::uint64_t size, std::shared_ptr<pugi::xml_document>* doc,
                                pugi::xml_node* root) {
  if (size > kMaxXmlFileBytes) return E_FAIL;
  const auto n = static_cast<std::size_t>(size);
  std::unique_ptr<void, PugiFree> bytes(pugi::get_memory_allocation_function()(n ? n : 1));
  if (!bytes) return E_OUTOFMEMORY;
  if (n && FAILED(ReadExact(file, bytes.get(), static_cast<ULONG>(n)))) return E_FAIL;
  if (host::XmlElementCount(std::string_view(static_cast<const char*>(bytes.get()), n), kMaxXmlElements) >
      kMaxXmlElements)
    return E_FAIL;
  auto d = std::make_shared<pugi::xml_document>();
  // The tree owns the bytes from here on, whether the parse succeeds or not.
  pugi::xml_parse_result r = d->load_buffer_inplace_own(bytes.release(), n, kParseOptions, pugi::encoding_auto);
  if (!r) return E_FAIL;
  return Root(std::move(d), doc, root);
}

// A document the reader would refuse is not written either: whatever is
// written reads back, and a value too large for a document says so when it
// is saved, not when the document is opened again.
[[nodiscard]] HRESULT Save(const pugi::xml_document& doc, std::string* xml) {
  xml->clear();
  host::XmlStringWriter writer(xml);
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
  // The writer leaves a carriage return in element text as it is, and the
  // reader takes it for a line end (a line feed): written as a character
  // reference it reads back. Every carriage return of a tree is text the
  // host put there, since reading turns those of a document into line feeds.
  if (xml->find('\r') != std::string::npos) {
    std::string escaped;
    escaped.reserve(xml->size() + 64);
    for (char c : *xml) {
      if (c == '\r')
        escaped += "&#13;";
      else
        escaped += c;
    }
    xml->swap(escaped);
  }
  if (xml->size() > kMaxXmlDocumentBytes || host::XmlElementCount(*xml, kMaxXmlElements) > kMaxXmlElements) {
    xml->clear();
    xml->shrink_to_fit();
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace

[[nodiscard]] HRESULT RegisterXmlType(std::u16string_view typeName, REFCLSID clsid) {
  if (typeName.empty()) return E_INVALIDARG;
  return host::Guarded([&] {
    TypeTable& t = Types();
    std::lock_guard lock(t.mutex);
    t.byName[ToLower(typeName)] = clsid;
    return S_OK;
  });
}

[[nodiscard]] HRESULT ResolveXmlType(std::u16string_view typeName, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  if (typeName.empty()) return E_INVALIDARG;
  return host::Guarded([&] {
    {
      TypeTable& t = Types();
      std::lock_guard lock(t.mutex);
      auto it = t.byName.find(ToLower(typeName));
      if (it != t.byName.end()) {
        *clsid = it->second;
        return S_OK;
      }
    }
    // The library's classes are registered under "zelvarKalmeno.<name>".
    std::u16string progId = std::u16string(kProgIdPrefix) + u"." + std::u16string(typeName);
    CLSID found{};
    if (FAILED(CLSIDFromProgID(progId.c_str(), &found)) || found.IsNull()) return REGDB_E_CLASSNOTREG;
    *clsid = found;
    return S_OK;
  });
}

[[nodiscard]] HRESULT WriteXmlString(IUnknown* object, std::string* xml) {
  if (!object || !xml) return E_POINTER;
  return host::Guarded([&] {
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_node root = doc->append_child(kXmlRootElement);
    host::DeclareNamespaces(root);
    HRESULT hr = host::WriteObjectElement(doc, root, object, 0);
    if (FAILED(hr)) return hr;
    return Save(*doc, xml);
  });
}

[[nodiscard]] HRESULT WriteXmlFile(IUnknown* object, const std::string& path) {
  std::string xml;
  HRESULT hr = WriteXmlString(object, &xml);
  if (FAILED(hr)) return hr;
  if (xml.size() > 0xFFFFFFFFu) return E_FAIL;
  ComPtr<IStream> file;
  // The file stream writes beside the target and renames on Commit; a
  // failure before that leaves the old file as it was.
  if (HRESULT failed_ = CreateFileStream(path, FileMode::CreateWrite, file.Put()); FAILED(failed_))
    return ::ka::host::FailureOf(failed_);
  if (HRESULT failed_ = WriteAll(file.Get(), xml.data(), static_cast<ULONG>(xml.size())); FAILED(failed_))
    return ::ka::host::FailureOf(failed_);
  return ::ka::host::FailureOr(file->Commit(0));
}

[[nodiscard]] HRESULT ReadXmlString(const std::string& xml, IUnknown* object) {
  if (!object) return E_POINTER;
  auto serialize = QueryAs<IXMLSerialize>(object);
  if (!serialize) return E_INVALIDARG;
  return host::Guarded([&] {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node root;
    if (HRESULT failed_ = Parse(xml, &doc, &root); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
    auto data = host::MakeHeld<host::XmlSerializeData, IXMLSerializeData>(nullptr, doc, root, 0);
    return ::ka::host::FailureOr(serialize->Deserialize(data.Get()));
  });
}

[[nodiscard]] HRESULT ReadXmlFile(const std::string& path, IUnknown* object) {
  if (!object) return E_POINTER;
  return host::Guarded([&] {
    ComPtr<IStream> file;
    if (HRESULT failed_ = CreateFileStream(path, FileMode::Read, file.Put()); FAILED(failed_))
      return ::ka::host::FailureOf(failed_);
    std::uint64_t size = 0;
    if (FAILED(file->GetSize(&size)) || size > kMaxXmlFileBytes) return E_FAIL;
    auto serialize = QueryAs<IXMLSerialize>(object);
    if (!serialize) return E_INVALIDARG;
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node root;
    if (HRESULT failed_ = ParseFile(file.Get(), size, &doc, &root); FAILED(failed_))
      return ::ka::host::FailureOf(failed_);
    file.Reset();
    auto data = host::MakeHeld<host::XmlSerializeData, IXMLSerializeData>(nullptr, doc, root, 0);
    return ::ka::host::FailureOr(serialize->Deserialize(data.Get()));
  });
}

[[nodiscard]] HRESULT ReadXmlObjectString(const std::string& xml, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return host::Guarded([&] {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node root;
    if (HRESULT failed_ = Parse(xml, &doc, &root); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
    ComPtr<IUnknown> made;
    HRESULT hr = host::ReadObjectElement(doc, root, u"", 0, made.Put());
    if (FAILED(hr)) return hr;
    if (!made) return E_FAIL;
    return made->QueryInterface(riid, object);
  });
}

[[nodiscard]] HRESULT CreateXmlSerializeData(IXMLSerializeData** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  return host::Guarded([&] { return ComObject<host::XmlSerializeData>::Create(data); });
}

[[nodiscard]] HRESULT XmlDataToString(IXMLSerializeData* data, std::string* xml) {
  if (!data || !xml) return E_POINTER;
  host::XmlSerializeData* mine = host::AsHostXmlData(data);
  if (!mine) return E_INVALIDARG;
  return host::Guarded([&] {
    pugi::xml_document doc;
    pugi::xml_node copy = doc.append_copy(mine->Node());
    if (!copy) return E_OUTOFMEMORY;
    host::DeclareNamespaces(copy);
    return Save(doc, xml);
  });
}

[[nodiscard]] HRESULT XmlDataFromString(const std::string& xml, IXMLSerializeData** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  return host::Guarded([&] {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node root;
    if (HRESULT failed_ = Parse(xml, &doc, &root); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
    return ComObject<host::XmlSerializeData>::Create(data, doc, root, 0);
  });
}

}  // namespace ka::gp
