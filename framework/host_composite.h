// The host's composite data type (CLSID_GPCompositeDataType): a data type
// made of member types that accepts what any of its members accepts.
#pragma once

#include "framework/host_framework.h"

struct IGPCompositeDataType : IUnknown {
  KA_IID("3BBB1CB1-E870-4D18-913A-97628DA77E2F");
  // Appends a member; a null member is kept as a gap (a member that could
  // not be made) and accepts nothing.
  virtual HRESULT AddDataType(IGPDataType* type) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  // The member at an index (none for a gap); E_INVALIDARG out of range.
  virtual HRESULT get_DataType(LONG index, IGPDataType** type) = 0;
};
