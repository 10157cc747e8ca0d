// XML documents of values, on the host's XML data objects. Layout and the
// resolution of type names to classes: docs/xml.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/host_framework.h"

namespace ka::gp {

// The host's standard namespace of value and domain elements.
inline constexpr char16_t kXmlNamespace[] = u"http://kalmeno.org/xml/geoprocessing";

// Bounds of every XML document the host reads, checked before it is
// parsed (docs/xml.md): its size, and its elements (each costs a node of
// the parsed tree, many times the bytes of its tag).
inline constexpr std::uint64_t kMaxXmlDocumentBytes = 256ull << 20;
inline constexpr std::size_t kMaxXmlElements = std::size_t{4} << 20;

// Root element of a document holding one object.
inline constexpr char kXmlRootElement[] = "Value";

// Serializes the object (IXMLSerialize) as the root element of a document.
// A document beyond the bounds above is not written (E_FAIL, the text left
// empty): what is written always reads back.
[[nodiscard]] HRESULT WriteXmlString(IUnknown* object, std::string* xml);
// Writes the document to a file: aside first, then renamed over the target.
[[nodiscard]] HRESULT WriteXmlFile(IUnknown* object, const std::string& path);

// Fills an existing object from the root element of a document. Malformed
// XML or a failing Deserialize gives E_FAIL (the object may be partly set,
// as after any failed Deserialize).
[[nodiscard]] HRESULT ReadXmlString(const std::string& xml, IUnknown* object);
[[nodiscard]] HRESULT ReadXmlFile(const std::string& path, IUnknown* object);
// Creates the object the root element names and fills it.
[[nodiscard]] HRESULT ReadXmlObjectString(const std::string& xml, REFIID riid, void** object);

// Type name of a class, for object elements: registered by the host and,
// for library classes, found through their ProgID in the registry.
[[nodiscard]] HRESULT RegisterXmlType(std::u16string_view typeName, REFCLSID clsid);
[[nodiscard]] HRESULT ResolveXmlType(std::u16string_view typeName, CLSID* clsid);

// A new data object for an empty element of the given name (for tests and
// hosts that serialize by hand), and the document text of one.
[[nodiscard]] HRESULT CreateXmlSerializeData(IXMLSerializeData** data);
[[nodiscard]] HRESULT XmlDataToString(IXMLSerializeData* data, std::string* xml);
[[nodiscard]] HRESULT XmlDataFromString(const std::string& xml, IXMLSerializeData** data);

}  // namespace ka::gp
