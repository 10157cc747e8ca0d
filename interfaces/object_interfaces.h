// Identity interfaces of the library's objects.
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"

// The non-delegating identity of a library object. Its first three slots are
// the object's own InternalQueryInterface, InternalAddRef and InternalRelease
// (named as IUnknown's, so an aggregating object can hold it as IUnknown);
// the rest give the class name, class identifier and the release hook.
struct IZELVARInternalUnknown : IUnknown {
  KA_IID("5788073E-DDC2-4C6D-8B0E-CFBCC90DBC15");
  virtual const char16_t* GetClassName() = 0;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual void FinalRelease() = 0;
};

// Class identifier and ProgID of an object (answered by a tear-off).
struct IClassID : IUnknown {
  KA_IID("CF9C4F88-4E52-457A-82DE-047E6199A3E8");
  virtual HRESULT get_ClassID(CLSID* clsid) = 0;
  virtual HRESULT get_ProgID(BSTR* progId) = 0;
};

// Served by the singleton factories.
struct ISingleton : IUnknown {
  KA_IID("BAF4090F-0297-4B8E-9A61-074EBDDE7BC4");
  virtual HRESULT ReleaseUnusedInstance() = 0;
};
