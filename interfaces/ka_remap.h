// The library's own interfaces of the remap values, their types and the
// remap domain. Their identifiers are fixed once written: hosts and saved
// documents rely on them.
#pragma once

#include "framework/host_framework.h"
#include "framework/remap_services.h"

// Remap kinds.
enum GPKaRemapKind : LONG {
  GPKaRemapKindNumber = 1,  // the held remap is a number remap
  GPKaRemapKindString = 2,  // a string remap
  GPKaRemapKindOther = 3,   // any other remap
};

// Marks the three remap data types; no operations of their own.
struct IGPKaRemapType : IUnknown {
  KA_IID("EB4EFE72-734C-4F24-85A1-0566E0E6CC40");
};
struct IGPKaNumberRemapType : IUnknown {
  KA_IID("80E3A95D-049F-43E8-A07E-6200FABF98DE");
};
struct IGPKaStringRemapType : IUnknown {
  KA_IID("48EBCCDE-B6BF-43C4-9B7A-700018F6D854");
};

// What the three remap values share. Operations 1 to 12 forward to the
// operation of the same position of the held remap's IRemap.
struct IGPKaRemap : IUnknown {
  KA_IID("F80653A1-4E0A-4F3D-841C-57F6AFE6351E");
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT MapNoData(LONG newValue) = 0;
  virtual HRESULT QueryRecordText(LONG index, BSTR* input, BSTR* output) = 0;
  virtual HRESULT QueryNoData(VARIANT_BOOL* mapped, LONG* newValue) = 0;
  virtual HRESULT get_MaxNewValue(LONG* value) = 0;
  virtual HRESULT UnmapNoData() = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT LoadFromTable(IUnknown* table) = 0;
  virtual HRESULT RemoveRecord(LONG index) = 0;
  virtual HRESULT AddRecordText(BSTR input, BSTR output) = 0;
  virtual HRESULT get_MinNewValue(LONG* value) = 0;
  virtual HRESULT MoveRecord(LONG from, LONG to) = 0;
  // 13. The held remap (none when there is none).
  virtual HRESULT get_Remap(IRemap** remap) = 0;
  // 14. Holds another remap.
  virtual HRESULT put_Remap(IRemap* remap) = 0;
};

// Tool-side operations of the remap values.
struct IGPKaRemapPS : IUnknown {
  KA_IID("FACAA009-EC66-494E-A410-7530378881A9");
  virtual HRESULT get_RemapKind(LONG* kind) = 0;
  // The default remap of a tool for its input raster and reclass field
  // (`reserved` is not used). `useField` false: the remap of the cell
  // values, and the field value follows what the remap was built on.
  virtual HRESULT BuildDefaultRemap(IGPValue* raster, IUnknown* reserved, IGPValue* field, VARIANT_BOOL useField) = 0;
  virtual HRESULT get_RemapCode(LONG* code) = 0;
  virtual HRESULT get_RoundingUse(VARIANT_BOOL* use) = 0;
  virtual HRESULT put_RoundingUse(VARIANT_BOOL use) = 0;
  virtual HRESULT get_RoundingOption(LONG* option) = 0;
  virtual HRESULT put_RoundingOption(LONG option) = 0;
  virtual HRESULT get_RoundingValue(LONG* value) = 0;
  virtual HRESULT put_RoundingValue(LONG value) = 0;
  // Rounds the ranges of a number remap through the host number format.
  virtual HRESULT ApplyRounding(IUnknown* trackCancel) = 0;
};

// Operations 1 to 8 forward to the held number remap's INumberRemap.
struct IGPKaNumberRemap : IUnknown {
  KA_IID("8851F936-E54D-46B7-BC34-60C00642485F");
  virtual HRESULT MapValue(double value, LONG newValue) = 0;
  virtual HRESULT MapRange(double from, double to, LONG newValue) = 0;
  virtual HRESULT MapValueToNoData(double value) = 0;
  virtual HRESULT MapRangeToNoData(double from, double to) = 0;
  virtual HRESULT QueryRecord(LONG index, double* from, double* to, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  virtual HRESULT Lookup(double value, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  virtual HRESULT get_Range(double* min, double* max) = 0;
  virtual HRESULT HasOverlaps(VARIANT_BOOL* overlaps) = 0;
};

// Operations 1 to 5 forward to the held string remap's IStringRemap.
struct IGPKaStringRemap : IUnknown {
  KA_IID("223FBA1F-4502-468B-A0B5-95B96E752F1D");
  virtual HRESULT MapText(BSTR text, LONG newValue) = 0;
  virtual HRESULT MapTextToNoData(BSTR text) = 0;
  virtual HRESULT QueryRecord(LONG index, BSTR* text, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  virtual HRESULT Lookup(BSTR text, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  virtual HRESULT FindText(BSTR text, LONG* index) = 0;
};

// The remap kinds a remap parameter accepts.
struct IGPKaRemapDomain : IUnknown {
  KA_IID("D66056C2-BE38-4155-9DAD-04415DFDF73D");
  virtual HRESULT get_KindCount(LONG* count) = 0;
  virtual HRESULT get_Kind(LONG index, LONG* kind) = 0;
  virtual HRESULT AddKind(LONG kind) = 0;
  virtual HRESULT RemoveKind(LONG kind) = 0;
  virtual HRESULT HasKind(LONG kind, VARIANT_BOOL* has) = 0;
};
