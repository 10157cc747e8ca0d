// The host's XML data object: IXMLSerializeData over one element of a pugixml
// document. Host-internal; the library sees only IXMLSerializeData.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "framework/host_framework.h"
#include "platform/object.h"

namespace ka::host {

// Namespaces written on every root element.
inline constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char kXsdNamespace[] = "http://www.w3.org/2001/XMLSchema";

// Object elements nested deeper than this are refused, when reading and
// when writing (a cycle of objects would otherwise recurse forever).
inline constexpr int kMaxXmlDepth = 64;

// What host objects that hold lists (arrays) need beyond IXMLSerializeData:
// the element children by position.
// A document written into a string (appended to it).
class XmlStringWriter : public pugi::xml_writer {
 public:
  explicit XmlStringWriter(std::string* out) : out_(out) {}
  void write(const void* data, size_t size) override { out_->append(static_cast<const char*>(data), size); }

 private:
  std::string* out_;
};

struct IXmlElementList : IUnknown {
  KA_IID("2ADC79D5-05F9-4DDD-A28D-0E07ABE33375");
  virtual HRESULT get_ElementCount(LONG* count) = 0;
  virtual HRESULT get_ElementName(LONG index, BSTR* name) = 0;
};

class XmlSerializeData : public IXMLSerializeData, public IXmlElementList {
 public:
  using Interfaces = InterfaceList<IXMLSerializeData, IXmlElementList>;

  // A new document whose root is an empty element named kXmlRootElement.
  XmlSerializeData();
  XmlSerializeData(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node, int depth);
  virtual ~XmlSerializeData() = default;

  HRESULT put_TypeName(BSTR name) override;
  HRESULT put_TypeNamespaceURI(BSTR uri) override;
  HRESULT get_TypeName(BSTR* name) override;
  HRESULT get_TypeNamespaceURI(BSTR* uri) override;
  HRESULT Find(BSTR name, LONG* index) override;
  HRESULT GetString(LONG index, BSTR* value) override;
  HRESULT GetInteger(LONG index, LONG* value) override;
  HRESULT GetBoolean(LONG index, VARIANT_BOOL* value) override;
  HRESULT GetDouble(LONG index, double* value) override;
  HRESULT GetVariant(LONG index, VARIANT* value) override;
  HRESULT GetObject(LONG index, BSTR ns, BSTR typeName, IUnknown** object) override;
  HRESULT AddString(BSTR name, BSTR value) override;
  HRESULT AddInteger(BSTR name, LONG value) override;
  HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) override;
  HRESULT AddDouble(BSTR name, double value) override;
  HRESULT AddVariant(BSTR name, const VARIANT* value) override;
  HRESULT AddObject(BSTR name, IUnknown* object) override;

  HRESULT get_ElementCount(LONG* count) override;
  HRESULT get_ElementName(LONG index, BSTR* name) override;

  pugi::xml_node Node() const { return node_; }
  const std::shared_ptr<pugi::xml_document>& Document() const { return doc_; }
  int Depth() const { return depth_; }

  // For host objects that write or read their elements in place: a new
  // empty child element (what every adder starts with), and the element
  // child at a position (null when there is none).
  [[nodiscard]] HRESULT AppendElement(std::u16string_view name, pugi::xml_node* child);
  pugi::xml_node ElementAt(LONG index) noexcept { return SafeChild(index); }

 private:
  pugi::xml_node Child(LONG index);
  pugi::xml_node SafeChild(LONG index) noexcept;  // null also when the list cannot be built
  [[nodiscard]] HRESULT AddChild(BSTR name, pugi::xml_node* child);
  void WriteTypeAttribute();

  std::shared_ptr<pugi::xml_document> doc_;
  pugi::xml_node node_;
  int depth_ = 0;
  // Element children by position, built on first indexed access and kept
  // up to date by the adders, so reading a long list stays linear.
  std::vector<pugi::xml_node> children_;
  bool childrenBuilt_ = false;
  std::u16string typeName_;
  std::u16string typeNamespace_;
};

// The concrete object behind a data interface, when it is the host's.
XmlSerializeData* AsHostXmlData(IXMLSerializeData* data);

// Declares the standard prefixes on an element that starts a document.
void DeclareNamespaces(pugi::xml_node root);

// Creates the object an element describes and fills it from the element:
// class from the element's clsid attribute, else its xsi:type name, else
// the fallback type name, resolved by ResolveXmlType.
[[nodiscard]] HRESULT ReadObjectElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node element,
                                        std::u16string_view fallbackType, int depth, IUnknown** object);

// While a document that has elements of its own is written or read (a
// model document and its variables), a value that holds one of them (a
// table whose raster is a model variable) refers to it instead of writing
// it: the document says how, through this object, set for the calling
// thread by XmlReferenceScope. Outside such a scope a reference is refused.
class XmlObjectReferences {
 public:
  virtual ~XmlObjectReferences() = default;
  // True when `object` is one of the document's elements; the reference is
  // then written onto `element` (an empty element), and nothing else is.
  virtual bool WriteReference(IUnknown* object, pugi::xml_node element) = 0;
  // The element a reference names (E_FAIL when it names none).
  virtual HRESULT ReadReference(pugi::xml_node element, IUnknown** object) = 0;
};

class XmlReferenceScope {
 public:
  explicit XmlReferenceScope(XmlObjectReferences* references);
  ~XmlReferenceScope();
  XmlReferenceScope(const XmlReferenceScope&) = delete;
  XmlReferenceScope& operator=(const XmlReferenceScope&) = delete;

 private:
  XmlObjectReferences* previous_;
};

// The attributes a reference is made of: the element's name in the
// document ("modelVariable"), or its position ("modelElement") when its
// name does not name it alone.
inline constexpr char kReferenceByNameAttr[] = "modelVariable";
inline constexpr char kReferenceByPositionAttr[] = "modelElement";

// Serializes an object into an (empty) element, writing its type and clsid.
[[nodiscard]] HRESULT WriteObjectElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node element,
                                         IUnknown* object, int depth);

// ---- Rows of plain values, in place ---------------------------------------------
//
// Host objects that hold many records (the remaps) write them the way a host
// array of rows of host plain values writes itself, element for element,
// without making those objects: the rows element as an array (type
// "ArrayOfArrayOfGPValue" and the array's class identifier), each row an
// "Item" of type "ArrayOfGPValue", each value an "Item" of type "GPDouble",
// "GPLong" or "GPString" holding "IsEmpty" and "Value". The items carry no
// class identifier: within the rows their type names name their classes.

class XmlRowsWriter {
 public:
  // `rows` is a new empty element.
  explicit XmlRowsWriter(pugi::xml_node rows);
  void BeginRow();
  void AddDouble(double value);
  void AddLong(LONG value);
  void AddText(std::u16string_view value);
  // False once the document could not take a node or a text (out of memory).
  bool Complete() const { return complete_; }

 private:
  pugi::xml_node Item(const char* type);
  pugi::xml_node Append(pugi::xml_node parent, const char* name, const char* type);
  void SetText(pugi::xml_node node, const char* text);

  pugi::xml_node rows_;
  pugi::xml_node row_;
  std::string text_;  // reused for every text
  bool complete_ = true;
};

// One value of a row as the reader found it.
struct XmlPlainItem {
  enum class Kind { Double, Long, String };
  Kind kind = Kind::Double;
  double number = 0;      // Double, and Long as a double
  LONG integer = 0;       // Long
  const char* text = "";  // String: the element's UTF-8 text, held by the document
};

// Reads the rows of `rows` (an element of a data object at `depth`), each of
// exactly `width` values, and hands each row to `take(items)`. False, with
// nothing more handed on, as soon as an element is not in the plain form
// the writer above gives (nil, another class, a class identifier other
// than its own, an empty or unreadable value, a row of another width, too
// deep): host objects then read the element the general way and decide.
// `take` returning false stops the reading too.
bool IsPlainRowsElement(pugi::xml_node rows, int depth);
bool ReadPlainRow(pugi::xml_node row, std::size_t width, XmlPlainItem* items);

template <class Take>
bool ReadPlainRows(pugi::xml_node rows, int depth, std::size_t width, Take&& take) {
  if (width > 8 || !IsPlainRowsElement(rows, depth)) return false;
  XmlPlainItem items[8];
  for (pugi::xml_node row = rows.first_child(); row; row = row.next_sibling()) {
    if (row.type() != pugi::node_element) continue;
    if (!ReadPlainRow(row, width, items) || !take(static_cast<const XmlPlainItem*>(items))) return false;
  }
  return true;
}

}  // namespace ka::host
