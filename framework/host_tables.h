// The host's table bases of table-shaped parameters (GPValueTableTypeBase,
// GPValueTableBase), the record operations and expression services they
// answer beside the table interfaces of framework/gp_bases.h, the variable
// expander, and the field look-up of the data utilities. Text, stream and
// XML forms of the bases: docs/value_tables.md.
#pragma once

#include <string>
#include <vector>

#include "framework/gp_bases.h"
#include "framework/host_layers.h"

// ---- Interfaces -------------------------------------------------------------------

// Record operations of a table value beyond IGPValueTable.
struct IGPValueTableEdit : IUnknown {
  KA_IID("A91A56CC-1E8F-4501-A469-962CC0EDFF95");
  // The data type of a column; E_FAIL for a column the table lacks.
  virtual HRESULT get_DataType(LONG column, IGPDataType** type) = 0;
  // A new record before `position` (0 to the record count; the count
  // appends). The array's elements are the values in column order.
  virtual HRESULT InsertRecord(LONG position, IArray* values) = 0;
  // The record's values become the array's (columns past its count keep
  // theirs).
  virtual HRESULT ReplaceRecord(LONG position, IArray* values) = 0;
  // Removes every record that holds the value (the same object, seen
  // through variables) in any column.
  virtual HRESULT RemoveValue(IGPValue* value) = 0;
};

// A value whose text may refer to model variables and that is resolved
// against a context when its tool runs.
struct IGPValueExpression : IUnknown {
  KA_IID("F08C5E8C-8AEB-4BA1-8138-01B003E5FCC5");
  virtual HRESULT get_Resolved(VARIANT_BOOL* resolved) = 0;
  virtual HRESULT put_Resolved(VARIANT_BOOL resolved) = 0;
  // The value with its variables replaced by what the context gives; none
  // when nothing changes.
  virtual HRESULT ResolveValue(IUnknown* context, IGPValue** value) = 0;
  // The names of the variables the value refers to.
  virtual HRESULT GetVariableNames(IStringArray** names) = 0;
  virtual HRESULT get_Variables(IArray** variables) = 0;
  virtual HRESULT putref_Variables(IArray* variables) = 0;
  // The text with the variables expanded from the context.
  virtual HRESULT GetAsText(IUnknown* context, BSTR* text) = 0;
};

// The text a tool dialog shows when the pointer rests on the value.
struct IGPToolTip : IUnknown {
  KA_IID("6EB3F6C4-A2FD-4A5C-8C5E-25BFC73197F9");
  virtual HRESULT get_ToolTip(BSTR* text) = 0;
};

// The variable expander (CLSID_GPVariableExpander). An inline variable is a
// name between percent signs inside double quotes: "%elevation%". A
// context is a host array of variables (IGPVariable), a single variable, or
// none (nothing is expanded).
struct IGPVariableExpander : IUnknown {
  KA_IID("E1D0F179-6A18-46CF-A65B-ECED97E293DD");
  // Every inline variable the context names (ignoring case) is replaced by
  // the text of the value it holds; the others stay as written.
  virtual HRESULT Expand(BSTR text, IUnknown* context, BSTR* expanded) = 0;
  // The names of the inline variables, in order of first appearance,
  // each once (ignoring case).
  virtual HRESULT ListVariables(BSTR text, IStringArray** names) = 0;
  // Every occurrence of `oldText` (exact, left to right, not overlapping)
  // replaced by `newText`; an empty `oldText` changes nothing.
  virtual HRESULT Replace(BSTR text, BSTR oldText, BSTR newText, BSTR* result) = 0;
};

// Answered by the data utilities (CLSID_GPUtilities) beside IGPUtilities:
// the fields of the dataset a value stands for. A raster's fields are the
// columns of its attribute table, or the one field "Value" of its cell
// values when it has none; a table's or feature class's are its own.
struct IGPUtilitiesFields : IUnknown {
  KA_IID("294C0B26-B882-46E7-9CB1-2094343C2544");
  // A new field value (IGPField) with the field's name as the dataset
  // spells it and its type code; names compare ignoring case. E_FAIL when
  // the dataset has no such field or the value stands for no dataset.
  virtual HRESULT FindField(IGPValue* dataset, BSTR name, IGPValue** field) = 0;
  // Every field, in the dataset's order, as field values in a new array.
  virtual HRESULT GetFields(IGPValue* dataset, IArray** fields) = 0;
};

// ---- Class identifiers ----------------------------------------------------------

inline constexpr CLSID CLSID_GPVariableExpander = ka::MakeGuid("C08423CB-6142-4299-A35B-32B78DE00650");

// ---- Host bases ----------------------------------------------------------------------

// One declared column of a table type or value.
struct GPValueTableColumn {
  ka::ComPtr<IGPDataType> type;  // may be none: a type that could not be made
  std::u16string name;
  LONG width = 0;
  CLSID control{};
};

// A table data type: GPDataType with a list of columns.
class GPValueTableTypeBase : public GPDataType, public IGPValueTableType {
 public:
  // IGPValueTableType. Column queries out of range are E_INVALIDARG.
  HRESULT get_ColumnCount(LONG* count) override;
  HRESULT get_DataType(LONG column, IGPDataType** type) override;
  HRESULT get_ColumnWidth(LONG column, LONG* width) override;
  HRESULT get_DisplayName(LONG column, BSTR* name) override;
  HRESULT get_ControlCLSID(LONG column, CLSID* control) override;
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;

  // IGPDataType names two of them with other arguments.
  using GPDataType::get_ControlCLSID;
  using GPDataType::get_DisplayName;

  // Empties the column list; a type's override declares its columns again.
  virtual HRESULT Clear();

  const std::vector<GPValueTableColumn>& Columns() const { return columns_; }

 protected:
  GPValueTableTypeBase() = default;
  virtual ~GPValueTableTypeBase() = default;
  void DeclareColumn(ka::ComPtr<IGPDataType> type, std::u16string name, LONG width, const CLSID& control = GUID_NULL);

 private:
  std::vector<GPValueTableColumn> columns_;
};

// A table value: GPValue with columns and records of values. Records hold
// one value per column (none where a value is absent). The empty flag is
// cleared when a record is added and set when the last one goes.
class GPValueTableBase : public GPValue, public IGPValueTable, public IGPValueTableEdit, public IGPValueExpression {
 public:
  // IGPValue
  HRESULT Empty() override;  // drops the records, keeps the columns
  HRESULT GetAsText(BSTR* text) override;
  HRESULT SetAsText(BSTR text, IGPMessage** message) override;
  // IClone: Assign copies the records of any table value (variables shared,
  // other values cloned); IsEqual compares class, records and values.
  HRESULT Assign(IClone* other) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
  // IPersistStream: the table's record (docs/value_tables.md).
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  // IXMLSerialize: base elements and, unless empty, the records array under
  // the table's records element.
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

  // IGPValueTable. Record and column positions out of range are E_FAIL.
  HRESULT get_ColumnCount(LONG* count) override;
  HRESULT get_RecordCount(LONG* count) override;
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
  HRESULT AddRecord(IArray* values) override;
  HRESULT GetRecord(LONG record, IArray** values) override;
  HRESULT GetValue(LONG record, LONG column, IGPValue** value) override;
  HRESULT SetValue(LONG record, LONG column, IGPValue* value) override;
  HRESULT RemoveRecord(LONG record) override;

  // IGPValueTableEdit
  HRESULT get_DataType(LONG column, IGPDataType** type) override;
  HRESULT InsertRecord(LONG position, IArray* values) override;
  HRESULT ReplaceRecord(LONG position, IArray* values) override;
  HRESULT RemoveValue(IGPValue* value) override;

  // IGPValueExpression: the records' values that are variables.
  HRESULT get_Resolved(VARIANT_BOOL* resolved) override;
  HRESULT put_Resolved(VARIANT_BOOL resolved) override;
  HRESULT ResolveValue(IUnknown* context, IGPValue** value) override;
  HRESULT GetVariableNames(IStringArray** names) override;
  HRESULT get_Variables(IArray** variables) override;
  HRESULT putref_Variables(IArray* variables) override;
  HRESULT GetAsText(IUnknown* context, BSTR* text) override;

  using GPValue::get_DataType;

  // Drops the records and the columns and sets the empty flag; a value's
  // override declares its columns again.
  virtual HRESULT Clear();

  std::size_t RecordCount() const { return records_.size(); }
  std::size_t ColumnCount() const { return columns_.size(); }

 protected:
  GPValueTableBase() = default;
  virtual ~GPValueTableBase() = default;

  void AddColumn(ka::ComPtr<IGPDataType> type, std::u16string name, LONG width, const CLSID& control = GUID_NULL);
  // The element the records array is written under and read from.
  void SetRecordsElement(std::u16string name) { recordsElement_ = std::move(name); }
  const std::u16string& RecordsElement() const { return recordsElement_; }
  // The records as a host array of record arrays (GetRecord's), for the
  // values that write their own XML.
  [[nodiscard]] HRESULT RecordsArray(IArray** records);

  bool resolved_ = false;

 private:
  using Record = std::vector<ka::ComPtr<IGPValue>>;
  [[nodiscard]] HRESULT RecordFromArray(IArray* values, Record* record) const;
  [[nodiscard]] HRESULT ReadRecords(IXMLSerializeData* data, std::vector<Record>* records) const;

  std::vector<GPValueTableColumn> columns_;
  std::vector<Record> records_;
  std::u16string recordsElement_ = u"Records";
};

namespace ka::gp {
// The value a variable holds, repeatedly, until it is no variable (one
// reference added); the value itself when it is none. A chain that loops
// ends at a fixed depth. E_POINTER for no value.
[[nodiscard]] HRESULT VariableValue(IGPValue* value, IGPValue** held);
// True when the object is a model variable.
bool IsVariable(IUnknown* object);
}  // namespace ka::gp
