// The feature source the message builder hands out for a data element and a
// field: what a tool needs to read one attribute of a feature class.
#pragma once

#include "framework/host_framework.h"

struct IGPFeatureSource : IUnknown {
  KA_IID("927B2A3D-5914-4345-A969-D2956CDB0B01");
  // The data element the source reads (one reference added).
  virtual HRESULT get_DataElement(IUnknown** element) = 0;
  // The field text given when the source was made (may be empty).
  virtual HRESULT get_FieldName(BSTR* field) = 0;
  // The element's catalog path, empty when it has none.
  virtual HRESULT get_Path(BSTR* path) = 0;
};
