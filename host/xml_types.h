// Registration of the XML type names of host classes. Each host source names
// the types it serves once:
//
//   KA_HOST_XML_TYPE(u"GPString", CLSID_GPString)
//
// so that an object element of that type name is read back as that class.
#pragma once

#include "framework/gp_xml.h"
#include "host/host_class.h"

namespace ka::host {

struct XmlTypeRegistrar {
  // A static registrar has no one to answer: a name that cannot be
  // registered is only not found by name when a document is read.
  XmlTypeRegistrar(std::u16string_view name, REFCLSID clsid) { (void)ka::gp::RegisterXmlType(name, clsid); }
};

}  // namespace ka::host

#define KA_HOST_XML_TYPE(name, clsid) \
  static ::ka::host::XmlTypeRegistrar KA_HOST_CLASS_CAT(ka_host_xml_type_, __LINE__){name, clsid};
