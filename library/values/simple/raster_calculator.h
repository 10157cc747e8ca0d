// The raster calculator expression parameter: the text of a statement and,
// as the records of a one-column table, the model variables it refers to
// through inline variables ("%name%" inside double quotes). The library
// never parses the statement; the host's variable expander finds, expands
// and replaces the inline variables.
#pragma once

#include <string>

#include "framework/host_tables.h"
#include "interfaces/ka_table_values.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

class GPRasterCalculatorExpressionType : public frame::Unknown,
                                         public GPValueTableTypeBase,
                                         public IGPRasterCalculatorExpressionType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPRasterCalculatorExpressionType;
  static constexpr char16_t kClassName[] = u"GPRasterCalculatorExpressionType";
  using Interfaces = InterfaceList<IGPRasterCalculatorExpressionType, IGPValueTableType, IGPDataType, IClone>;

  GPRasterCalculatorExpressionType();

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override;
  // A type has nothing to copy.
  HRESULT Assign(IClone* other) override;
  // The column is fixed.
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
};

class GPRasterCalculatorExpression : public frame::Unknown,
                                     public GPValueTableBase,
                                     public IGPRasterCalculatorExpression,
                                     public IDocumentVersionSupport,
                                     public IGPToolTip {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPRasterCalculatorExpression;
  static constexpr char16_t kClassName[] = u"GPRasterCalculatorExpression";
  using Interfaces = InterfaceList<IGPRasterCalculatorExpression, IGPValueTable, IGPValueTableEdit, IGPValue,
                                   IXMLSerialize, IClone, IPersistStream, Alias<IPersist, IPersistStream>,
                                   IDocumentVersionSupport, IGPValueExpression, IGPToolTip>;

  GPRasterCalculatorExpression();

  // IGPValue
  using GPValueTableBase::get_DataType;
  HRESULT get_DataType(IGPDataType** type) override;
  HRESULT IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT GetAsText(BSTR* text) override;
  HRESULT SetAsText(BSTR text, IGPMessage** message) override;

  // IClone
  HRESULT Assign(IClone* other) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;

  // IPersistStream
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;

  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

  // IGPValueTable and IGPValueTableEdit: the records follow the statement;
  // only SetValue edits them.
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
  HRESULT SetValue(LONG record, LONG column, IGPValue* value) override;
  HRESULT AddRecord(IArray* values) override;
  HRESULT InsertRecord(LONG position, IArray* values) override;
  HRESULT ReplaceRecord(LONG position, IArray* values) override;
  HRESULT RemoveRecord(LONG record) override;
  HRESULT RemoveValue(IGPValue* value) override;

  // IGPValueExpression
  HRESULT ResolveValue(IUnknown* context, IGPValue** value) override;
  HRESULT GetVariableNames(IStringArray** names) override;
  HRESULT get_Variables(IArray** variables) override;
  HRESULT putref_Variables(IArray* variables) override;
  HRESULT GetAsText(IUnknown* context, BSTR* text) override;

  // IDocumentVersionSupport: from document version 4 on.
  HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) override;
  HRESULT ConvertForVersion(LONG docVersion, IUnknown** converted) override;

  // IGPToolTip: the statement.
  HRESULT get_ToolTip(BSTR* text) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 1;

  // Adds one value as a record of its own through the base.
  [[nodiscard]] HRESULT AddVariableRecord(IGPValue* value);
  // Drops the records and keeps the empty flag as it is: the statement,
  // not the records, says whether the value is set.
  void DropRecords();

  std::u16string expression_;
};

}  // namespace ka::values
