// Setting up a host parameter (CLSID_GPParameter): IGPParameter itself only
// reads its data type and name, so whoever builds a parameter uses this.
#pragma once

#include "framework/host_framework.h"

struct IGPParameterEdit : IUnknown {
  KA_IID("37705D02-B631-4833-88B6-3EFB44DA010D");
  virtual HRESULT putref_DataType(IGPDataType* type) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
};
