// Per-thread error objects.
#pragma once

#include "platform/bstr.h"

struct IErrorInfo : IUnknown {
  KA_IID("1CF2B120-547D-101B-8E65-08002B2BD119");
  virtual HRESULT GetGUID(GUID* out) = 0;
  virtual HRESULT GetSource(BSTR* out) = 0;
  virtual HRESULT GetDescription(BSTR* out) = 0;
  virtual HRESULT GetHelpFile(BSTR* out) = 0;
  virtual HRESULT GetHelpContext(DWORD* out) = 0;
};

struct ICreateErrorInfo : IUnknown {
  KA_IID("22F03340-547D-101B-8E65-08002B2BD119");
  virtual HRESULT SetGUID(REFGUID g) = 0;
  virtual HRESULT SetSource(LPCOLESTR s) = 0;
  virtual HRESULT SetDescription(LPCOLESTR s) = 0;
  virtual HRESULT SetHelpFile(LPCOLESTR s) = 0;
  virtual HRESULT SetHelpContext(DWORD ctx) = 0;
};

struct ISupportErrorInfo : IUnknown {
  KA_IID("DF0B3D60-548F-101B-8E65-08002B2BD119");
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

KA_PLATFORM_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Makes info (may be null) the calling thread's current error object.
KA_PLATFORM_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands over and clears the calling thread's error object; S_FALSE when none.
KA_PLATFORM_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** out);
