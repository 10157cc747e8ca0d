// Registration of the host stand-in's classes with the runtime. Each host
// source file names its classes once:
//
//   KA_HOST_CLASS(CLSID_GPString, GPStringValue)
//
// and the class is registered in-process when libkahost is loaded, so that
// the library creates it by class identifier like any other host object.
// A class that keeps no state of its own is named with KA_HOST_SHARED_CLASS
// instead: one instance serves the whole process.
#pragma once

#include "platform/creation.h"
#include "platform/object.h"

namespace ka::host {

struct HostClassRegistrar {
  HostClassRegistrar(REFCLSID clsid, IClassFactory* factory) {
    RegisterClassObject(clsid, factory);
    factory->Release();
  }
};

}  // namespace ka::host

#define KA_HOST_CLASS_CAT2(a, b) a##b
#define KA_HOST_CLASS_CAT(a, b) KA_HOST_CLASS_CAT2(a, b)
// The data module's sources are built with KA_HOST_DATA_MODULE: their
// classes are served by the module's DllGetClassObject (host/data_module.h).
#if defined(KA_HOST_DATA_MODULE)
#include "host/data_module.h"
#define KA_HOST_CLASS_REGISTRAR ::ka::host::data::ModuleClass
#else
#define KA_HOST_CLASS_REGISTRAR ::ka::host::HostClassRegistrar
#endif
#define KA_HOST_CLASS(clsid, Type) \
  static KA_HOST_CLASS_REGISTRAR KA_HOST_CLASS_CAT(ka_host_class_, __LINE__){clsid, new ::ka::PlainFactory<Type>()};
// A stateless service: every creation answers the one shared instance.
#define KA_HOST_SHARED_CLASS(clsid, Type) \
  static KA_HOST_CLASS_REGISTRAR KA_HOST_CLASS_CAT(ka_host_class_, __LINE__){clsid, new ::ka::SharedFactory<Type>()};
