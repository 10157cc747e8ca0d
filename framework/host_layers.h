// Layers and fields of the host stand-in as values: a layer shows one data
// element (a raster dataset or a feature class), a field value names one
// field of a table. The layer values answer IGPLayer, IGPValue and
// IDEGeoDataset beside these.
#pragma once

#include "framework/data_services.h"
#include "framework/host_framework.h"

// What a layer shows.
struct IGPLayerAccess : IUnknown {
  KA_IID("E2125C79-9DB9-4298-BF4A-7C48DB66CB5C");
  // The element shown; E_FAIL when the layer shows none.
  virtual HRESULT get_DataElement(IDataElement** element) = 0;
  // Shows another element (null: shows none, the value becomes empty).
  // E_INVALIDARG when the element is not of the layer's kind.
  virtual HRESULT putref_DataElement(IDataElement* element) = 0;
  // The layer's name: the element's name.
  virtual HRESULT get_Name(BSTR* name) = 0;
};

// Field type codes of the host.
enum GPFieldType : LONG {
  GPFieldTypeSmallInteger = 0,
  GPFieldTypeInteger = 1,
  GPFieldTypeSingle = 2,
  GPFieldTypeDouble = 3,
  GPFieldTypeString = 4,
  GPFieldTypeDate = 5,
  GPFieldTypeOID = 6,
  GPFieldTypeGeometry = 7,
  GPFieldTypeBlob = 8,
};

// A field value (CLSID_Field): the field's name (its text form), its alias
// and its type code. A new field has empty texts and type code 4 (text).
struct IGPField : IUnknown {
  KA_IID("711B5870-4376-4CBA-8D44-04ACD43B98C5");
  virtual HRESULT get_Name(BSTR* name) = 0;
  // An empty name empties the value; any other fills it.
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_AliasName(BSTR* alias) = 0;
  virtual HRESULT put_AliasName(BSTR alias) = 0;
  virtual HRESULT get_Type(LONG* type) = 0;
  // E_INVALIDARG for a code outside GPFieldType.
  virtual HRESULT put_Type(LONG type) = 0;
};

// Tables and feature classes also answer this: the type code of each field
// (GPFieldType), by the same index as IDETable::get_FieldName.
struct IDETableFieldTypes : IUnknown {
  KA_IID("F2C99A34-42EC-4EB3-AEC2-4BB48EECB403");
  virtual HRESULT get_FieldType(LONG index, LONG* type) = 0;
};
