// The host's remap services as the library sees them: the number and string
// remap objects that hold reclassification records, the table workspaces a
// remap table is opened from, the number format used to round remap ranges,
// and the raster-analysis utilities that build a remap from a raster.
// Formats and meanings the host chose: docs/remap_tables.md.
#pragma once

#include "framework/host_framework.h"
#include "framework/host_layers.h"

// ---- Remap objects ----------------------------------------------------------
//
// A remap is a list of records kept in the order they were added, plus an
// optional new value for input NoData cells. A number record maps the range
// from..to (a single value when both are equal) to a new value or to NoData;
// a string record maps one text. Records are neither sorted nor checked for
// overlaps: the first record that holds an input decides.

struct IRemap : IUnknown {
  KA_IID("F644CDD5-2124-4D78-993A-B3583B977AD8");
  // 1. Number of records.
  virtual HRESULT get_Count(LONG* count) = 0;
  // 2. Input NoData becomes newValue.
  virtual HRESULT MapNoData(LONG newValue) = 0;
  // 3. Record `index` as two texts: its input ("1", "2 5", "oak") and its
  //    output (the new value in decimal, or "NODATA"). E_INVALIDARG for an
  //    index out of range.
  virtual HRESULT QueryRecordText(LONG index, BSTR* input, BSTR* output) = 0;
  // 4. Whether input NoData is mapped, and to what (0 when it is not).
  virtual HRESULT QueryNoData(VARIANT_BOOL* mapped, LONG* newValue) = 0;
  // 5. Largest new value of the records that map to a value; 0 when none does.
  virtual HRESULT get_MaxNewValue(LONG* value) = 0;
  // 6. Input NoData is no longer mapped.
  virtual HRESULT UnmapNoData() = 0;
  // 7. Removes every record and the NoData mapping.
  virtual HRESULT Clear() = 0;
  // 8. Replaces the records with the rows of a table (an object answering
  //    IWorkspaceTable, laid out as docs/remap_tables.md says). A table that
  //    does not fit is E_FAIL and leaves the remap as it was.
  virtual HRESULT LoadFromTable(IUnknown* table) = 0;
  // 9. Removes record `index`; E_INVALIDARG out of range.
  virtual HRESULT RemoveRecord(LONG index) = 0;
  // 10. Adds a record from the two texts operation 3 gives. An input of
  //     "NODATA" (any case) sets the NoData mapping instead. E_INVALIDARG
  //     when a text does not read; nothing is added then.
  virtual HRESULT AddRecordText(BSTR input, BSTR output) = 0;
  // 11. Smallest new value of the records that map to a value; 0 when none.
  virtual HRESULT get_MinNewValue(LONG* value) = 0;
  // 12. Moves record `from` to position `to`, keeping the order of the rest.
  virtual HRESULT MoveRecord(LONG from, LONG to) = 0;
};

struct INumberRemap : IUnknown {
  KA_IID("850676BE-2C04-4822-B0A2-C086418A57B1");
  // 1. A single value to a new value.
  virtual HRESULT MapValue(double value, LONG newValue) = 0;
  // 2. The range from..to to a new value.
  virtual HRESULT MapRange(double from, double to, LONG newValue) = 0;
  // 3. A single value to NoData.
  virtual HRESULT MapValueToNoData(double value) = 0;
  // 4. The range from..to to NoData.
  virtual HRESULT MapRangeToNoData(double from, double to) = 0;
  // 5. Record `index`; E_INVALIDARG out of range.
  virtual HRESULT QueryRecord(LONG index, double* from, double* to, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  // 6. The first record whose range holds the value: S_OK and its mapping,
  //    or S_FALSE when none does.
  virtual HRESULT Lookup(double value, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  // 7. Smallest from and largest to over all records; S_FALSE when empty.
  virtual HRESULT get_Range(double* min, double* max) = 0;
  // 8. Whether any two records' ranges share a value.
  virtual HRESULT HasOverlaps(VARIANT_BOOL* overlaps) = 0;
};

struct IStringRemap : IUnknown {
  KA_IID("A9FE145C-786C-4C8A-A76D-9896397E2F62");
  // 1. A text to a new value.
  virtual HRESULT MapText(BSTR text, LONG newValue) = 0;
  // 2. A text to NoData.
  virtual HRESULT MapTextToNoData(BSTR text) = 0;
  // 3. Record `index`; E_INVALIDARG out of range.
  virtual HRESULT QueryRecord(LONG index, BSTR* text, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  // 4. The first record for exactly this text: S_OK and its mapping, or
  //    S_FALSE when there is none.
  virtual HRESULT Lookup(BSTR text, LONG* newValue, VARIANT_BOOL* toNoData) = 0;
  // 5. Position of the first record for this text; -1 and S_FALSE when none.
  virtual HRESULT FindText(BSTR text, LONG* index) = 0;
};

// The records of 1 and 2 from a text the caller holds, without a
// length-prefixed text per record (a text remap read in one pass).
struct IStringRemapFill : IUnknown {
  KA_IID("5F2D2E8F-C6C1-4B39-A748-5E8457881A08");
  // `length` units at `text`; toNoData true maps the text to NoData and
  // ignores newValue.
  virtual HRESULT MapTextSpan(const OLECHAR* text, ULONG length, LONG newValue, VARIANT_BOOL toNoData) = 0;
};

// Room for records about to be added, so that a remap filled from a long
// text grows its list once (number and string remaps alike).
struct IRemapReserve : IUnknown {
  KA_IID("127A7F74-711E-444B-932D-69A44684F5C8");
  // Room for `count` more records; nothing is added. A count beyond what
  // the remap can hold is E_OUTOFMEMORY.
  virtual HRESULT ReserveRecords(ULONG count) = 0;
};

// The records of 1 and 2 in the XML form of the remap values: an array of
// rows, one host array of host values per record (docs/xml.md), written and
// read by the remap itself in one pass, without a host object per value.
struct IRemapXmlRecords : IUnknown {
  KA_IID("040E57BC-E00D-4667-9E7D-B7787438DC4D");
  // Appends the element `name` holding the records to the data object's
  // element. E_NOTIMPL, nothing written, when the data object is not one the
  // remap writes into itself; the caller then writes host objects.
  virtual HRESULT AddRecordsElement(IXMLSerializeData* data, BSTR name) = 0;
  // Replaces the records with the rows of element `index` of the data
  // object's element. S_FALSE, the records as they were, when the element is
  // not in the plain form the host writes (or the data object is not the
  // host's): the caller then reads it through host objects, which decide.
  virtual HRESULT ReadRecordsElement(IXMLSerializeData* data, LONG index) = 0;
};

// ---- Tables by path -----------------------------------------------------------
//
// A workspace factory opens a place as a workspace (a folder of table files,
// or a file holding several tables); the workspace opens one table by name.

struct ITableWorkspaceFactory : IUnknown {
  KA_IID("284ABFA7-F442-449D-9F37-CE2BD47C2BE7");
  // E_FAIL when the place is not a workspace of this kind.
  virtual HRESULT OpenFromPath(BSTR path, IUnknown** workspace) = 0;
};

struct ITableWorkspace : IUnknown {
  KA_IID("D12F0BF9-D00B-4A04-9A64-1A8928159DF1");
  // The workspace's location as it was opened.
  virtual HRESULT get_Path(BSTR* path) = 0;
  // E_FAIL when the workspace holds no table of that name.
  virtual HRESULT OpenTable(BSTR name, IUnknown** table) = 0;
};

// An opened table: its fields, and its rows read front to back.
struct IWorkspaceTable : IUnknown {
  KA_IID("AA3BFDD7-73A1-4686-B41A-5412098BA3DF");
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  virtual HRESULT get_FieldName(LONG index, BSTR* name) = 0;
  // GPFieldType code of the field (framework/host_layers.h).
  virtual HRESULT get_FieldType(LONG index, LONG* type) = 0;
  // Index of a field by name (any case); -1 and S_FALSE when none.
  virtual HRESULT FindField(BSTR name, LONG* index) = 0;
  // Starts reading again from the first row.
  virtual HRESULT ResetRows() = 0;
  // Moves to the next row: S_OK, or S_FALSE past the last one.
  virtual HRESULT NextRow() = 0;
  // A field of the current row: VT_EMPTY for an empty cell, VT_I4 or VT_R8
  // for numbers, VT_BSTR for texts. E_FAIL when there is no current row.
  virtual HRESULT GetValue(LONG field, VARIANT* value) = 0;
};

// The three workspace kinds remap tables are looked for in, tried in this
// order: a folder of CSV files (table "name.csv"), a GeoPackage file (a
// table of that name), an OpenDocument spreadsheet (a sheet of that name).
inline constexpr CLSID CLSID_CsvFolderWorkspaceFactory = ka::MakeGuid("31C3F9AA-4164-4A6C-8150-6BF50E41E66F");
inline constexpr CLSID CLSID_GeoPackageWorkspaceFactory = ka::MakeGuid("6FE7A99C-B48C-4AA3-A28F-E737A513FEC8");
inline constexpr CLSID CLSID_SpreadsheetWorkspaceFactory = ka::MakeGuid("54630D52-A123-47BF-A628-3CEEC9543231");

// ---- Remap classes ----------------------------------------------------------

// Number remaps answer IRemap, INumberRemap and IClone; string remaps IRemap,
// IStringRemap and IClone. Two remaps are equal when they are of one kind
// and hold the same records in the same order and the same NoData mapping.
inline constexpr CLSID CLSID_NumberRemap = ka::MakeGuid("E730940F-5A5F-4640-A7BC-B5B8521289FD");
inline constexpr CLSID CLSID_StringRemap = ka::MakeGuid("8BB4FF4E-B359-45AC-8E0F-D6295EC2A57F");

// ---- Number format ------------------------------------------------------------

enum NumberRoundingOption : LONG {
  NumberRoundDecimalPlaces = 0,      // the value is the count of digits after the point
  NumberRoundSignificantDigits = 1,  // the value is the count of significant digits
};

struct INumberFormat : IUnknown {
  KA_IID("2C5A7297-BE6C-4F9B-B6A1-2AEF784399CB");
  virtual HRESULT get_RoundingOption(LONG* option) = 0;
  // E_INVALIDARG for an option outside NumberRoundingOption (kept as it was).
  virtual HRESULT put_RoundingOption(LONG option) = 0;
  virtual HRESULT get_RoundingValue(LONG* digits) = 0;
  // E_INVALIDARG outside 0 to 17 (kept as it was).
  virtual HRESULT put_RoundingValue(LONG digits) = 0;
  // The number rounded and written with a point separator.
  virtual HRESULT ValueToString(double value, BSTR* text) = 0;
  // The whole text as a number; E_INVALIDARG when it is not one.
  virtual HRESULT StringToValue(BSTR text, double* value) = 0;
};

// Starts with decimal places, 6 digits.
inline constexpr CLSID CLSID_NumberFormat = ka::MakeGuid("B37AA122-7EFA-4DDA-866C-F2C4873ED231");

// ---- Raster-analysis utilities --------------------------------------------------

// Renderer kinds the class information of a raster is asked for.
enum RasterRendererKind : LONG {
  RasterRendererNone = 0,          // ten equal intervals of the band's value range
  RasterRendererClassified = 1,    // unique values when few enough, else ten equal intervals
  RasterRendererUniqueValues = 2,  // the distinct texts of an attribute table field
};

// Class information: the classes a raster's values fall into, each with the
// new value a default remap gives it.
struct IRasterClassInfo : IUnknown {
  KA_IID("5323C68D-7BE1-4C2A-90A9-9BFB78EA2E70");
  // The field the classes were taken from ("Value" for the cell values).
  virtual HRESULT get_FieldName(BSTR* name) = 0;
  virtual HRESULT get_RendererKind(LONG* kind) = 0;
  // True when the classes are texts (GetTextClass), else numbers.
  virtual HRESULT get_IsText(VARIANT_BOOL* text) = 0;
  virtual HRESULT get_ClassCount(LONG* count) = 0;
  virtual HRESULT GetNumberClass(LONG index, double* from, double* to, LONG* newValue) = 0;
  virtual HRESULT GetTextClass(LONG index, BSTR* text, LONG* newValue) = 0;
};

// A layer that shows its raster stretched over a colour ramp has no classes:
// a default remap built for it is empty.
struct IRasterStretchRenderer : IUnknown {
  KA_IID("D9D9F7EC-8E58-4081-8C17-48C31BA03300");
};

struct IRasterAnalysisUtilities : IUnknown {
  KA_IID("4D85AFE4-6F0A-44D0-A235-44EB59708E8E");
  // Class information of a raster (a data element, a dataset or a value
  // naming one) for a renderer kind and a field of its attribute table
  // (empty or "Value": the cell values). S_FALSE and no object when the
  // raster gives no classes of that kind (no such field, no valid cell).
  virtual HRESULT GetClassInfoFromRasterInput(IUnknown* raster, LONG rendererKind, BSTR fieldName,
                                              IUnknown** classInfo) = 0;
  // A new remap holding one record per class: a number remap for number
  // classes, a string remap for text classes.
  virtual HRESULT CreateRemapByRasterRendererClassInfo(IUnknown* classInfo, IRemap** remap) = 0;
  // The remap's records as texts (inputs and outputs as IRemap operation 3
  // gives them, number inputs written through the format), then the NoData
  // mapping as the pair "NODATA" and its value.
  virtual HRESULT FillStringsFromRemap(IRemap* remap, INumberFormat* format, IStringArray** inputs,
                                       IStringArray** outputs) = 0;
  // Rebuilds the remap from such texts. All or nothing: a text that does not
  // read is E_INVALIDARG and the remap stays as it was.
  virtual HRESULT FillRemapFromStrings(IRemap* remap, IStringArray* inputs, IStringArray* outputs) = 0;
  // Variant conversions: numbers, booleans and number texts; E_INVALIDARG
  // for anything else, DISP_E_OVERFLOW for a number out of range.
  virtual HRESULT VariantToLong(const VARIANT* value, LONG* result) = 0;
  virtual HRESULT VariantToDouble(const VARIANT* value, double* result) = 0;
  // The band query behind default remaps: false when the raster has no
  // band, or its first band holds complex numbers.
  virtual HRESULT FirstBandHoldsClasses(IUnknown* raster, VARIANT_BOOL* answer) = 0;
  // A field of the raster's attribute table by name (any case), as a new
  // host field value; S_FALSE and none when the raster has no such field.
  virtual HRESULT FindRasterField(IUnknown* raster, BSTR name, IGPField** field) = 0;
};

inline constexpr CLSID CLSID_RasterAnalysisUtilities = ka::MakeGuid("6F15C29D-BB04-48DD-9133-7FA30220C156");
