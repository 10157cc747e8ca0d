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

 private:
  pugi::xml_node Child(LONG index);
  pugi::xml_node SafeChild(LONG index) noexcept;  // null also when the list cannot be built
  HRESULT AddChild(BSTR name, pugi::xml_node* child);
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
HRESULT ReadObjectElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node element,
                          std::u16string_view fallbackType, int depth, IUnknown** object);

// Serializes an object into an (empty) element, writing its type and clsid.
HRESULT WriteObjectElement(const std::shared_ptr<pugi::xml_document>& doc, pugi::xml_node element, IUnknown* object,
                           int depth);

}  // namespace ka::host
