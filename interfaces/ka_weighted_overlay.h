// The library's own interfaces of the weighted overlay table and its data
// type. Identifiers are fixed once written: hosts and saved documents rely
// on them. The raster-table interfaces it answers beside these are in
// interfaces/ka_raster_tables.h.
#pragma once

#include "framework/host_framework.h"
#include "interfaces/ka_tables.h"

// Marks the weighted overlay table data type; no operations of its own.
struct IGPKaWeightedOverlayTableType : IUnknown {
  KA_IID("F6D90063-18B1-47E0-B7D5-51A1E973B66E");
};

// Columns of a weighted overlay table.
enum GPKaWeightedOverlayColumn : LONG {
  GPKaWeightedOverlayRaster = 0,
  GPKaWeightedOverlayInfluence = 1,  // a fraction: 0.5 is 50 percent
  GPKaWeightedOverlayField = 2,
  GPKaWeightedOverlayRemap = 3,
};

struct IGPKaWeightedOverlayTable : IUnknown {
  KA_IID("05D1869D-CE7E-4BA3-84C5-73D359F3233B");
  // 1. A record for a raster and its field, with the default remap; the
  //    influence is 100 percent for the first record, 0 otherwise.
  virtual HRESULT AddRasterField(IGPValue* raster, IGPValue* field) = 0;
  // 2. Removes the record at a position; an unknown one changes nothing.
  virtual HRESULT RemoveRecord(LONG record) = 0;
  // 3. The value of a record's column (the remap as IGPValue).
  virtual HRESULT GetValue(LONG record, LONG column, IGPValue** value) = 0;
  // 4. Replaces a record's value; a remap so set is checked by the next
  //    Validate.
  virtual HRESULT SetValue(LONG record, LONG column, IGPValue* value) = 0;
  // 5.
  virtual HRESULT get_RecordCount(LONG* count) = 0;
  // 6. The table's own scale object, not a copy.
  virtual HRESULT get_EvaluationScale(IGPEvaluationScale** scale) = 0;
  // 7. Adopts the new scale and moves every remap output to it by its
  //    place in the old one. S_FALSE when the new scale is not valid.
  virtual HRESULT ChangeEvaluationScale(IGPEvaluationScale* oldScale, IGPEvaluationScale* newScale) = 0;
  // 8. The influences in whole percents, summed and truncated.
  virtual HRESULT get_InfluenceSum(LONG* sum) = 0;
  // 9. Drops every record and resets the modes; the scale stays.
  virtual HRESULT Reset() = 0;
};

struct IGPKaWeightedOverlayTablePS : IUnknown {
  KA_IID("65645E4F-71E2-4E40-9BCB-F9E9A736DFA1");
  // 1. Gives the matching record the default remap when `remap` has none.
  virtual HRESULT EnsureRemap(IGPValue* raster, IGPValue* field, IGPValue* remap) = 0;
  // 2. The weighted overlay tool's checks of `table`, one message per
  //    problem added to `messages`. S_FALSE when a table-wide check failed.
  virtual HRESULT Validate(IGPKaWeightedOverlayTable* table, IGPMessages* messages) = 0;
  // 3. Reads the table from a text file; the message's description comes
  //    back in `description`. E_FAIL when the text does not read.
  virtual HRESULT LoadFromFile(BSTR path, BSTR* description) = 0;
  // 4. Writes the table's text to a file (replaced whole).
  virtual HRESULT SaveToFile(BSTR path) = 0;
  // 5. Appends the four values as they are (duplicates of a raster and
  //    field pair are not added).
  virtual HRESULT AppendRecord(IGPValue* raster, IGPValue* field, IGPValue* influence, IGPValue* remap) = 0;
  // 6. Moves a record: to 0 puts it first, else directly after the record
  //    now at `to`.
  virtual HRESULT MoveRecord(LONG from, LONG to) = 0;
  // 7. Keeps a host object for the host's own use.
  virtual HRESULT putref_HostObject(IUnknown* object) = 0;
};

// Answered by a field value whose field carries a domain: the domain
// object (a coded-value domain answers ICodedValueDomain), or none.
struct IGPFieldDomain : IUnknown {
  KA_IID("5B17A629-BA15-4C20-80B9-3B53D554E112");
  virtual HRESULT get_Domain(IUnknown** domain) = 0;
};
