// The fuzzy membership function parameter of the fuzzy membership tool and
// its data type: a function (Gaussian, Small, Large, Near, MSSmall,
// MSLarge or Linear) with two numbers, each of which may be left open
// ("#") for the tool to fill from its input raster. The value holds the
// function as three host values (a text and two doubles) and shows them to
// the host as a table of one row and three columns.
#pragma once

#include <string>

#include "interfaces/ka_fuzzy_cost.h"
#include "interfaces/ka_utility.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

class GPKaFuzzyFunctionType : public frame::Unknown,
                              public GPDataType,
                              public IGPKaFuzzyFunctionType,
                              public IGPValueTableType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaFuzzyFunctionType;
  static constexpr char16_t kClassName[] = u"GPKaFuzzyFunctionType";
  using Interfaces = InterfaceList<IGPKaFuzzyFunctionType, IGPValueTableType, IGPDataType, IClone>;

  GPKaFuzzyFunctionType();

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override;

  // IGPValueTableType: three fixed columns, the function keyword and the
  // two numbers.
  using GPDataType::get_ControlCLSID;
  using GPDataType::get_DisplayName;
  HRESULT get_ColumnCount(LONG* count) override;
  HRESULT get_DataType(LONG column, IGPDataType** type) override;
  HRESULT get_ColumnWidth(LONG column, LONG* width) override;
  HRESULT get_DisplayName(LONG column, BSTR* name) override;
  HRESULT get_ControlCLSID(LONG column, CLSID* control) override;
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
};

class GPKaFuzzyFunction : public frame::Unknown,
                          public GPValue,
                          public IGPValueTable,
                          public IGPKaFuzzyFunction,
                          public IGPKaFuzzyFunctionPS,
                          public IDocumentVersionSupportGEN {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaFuzzyFunction;
  static constexpr char16_t kClassName[] = u"GPKaFuzzyFunction";
  // The type name of its XML form.
  static constexpr char16_t kXmlTypeName[] = u"FuzzyFunctionType";
  using Interfaces = InterfaceList<IGPKaFuzzyFunction, IGPKaFuzzyFunctionPS, IGPValueTable, IGPValue, IXMLSerialize,
                                   IClone, IPersistStream, Alias<IPersist, IPersistStream>, IDocumentVersionSupportGEN>;

  GPKaFuzzyFunction();

  // IGPKaFuzzyFunction
  HRESULT get_FunctionCode(LONG* code) override;
  HRESULT SetDefault() override;
  HRESULT SetGaussian(double midpoint, double spread) override;
  HRESULT SetSmall(double midpoint, double spread) override;
  HRESULT SetLarge(double midpoint, double spread) override;
  HRESULT SetNear(double midpoint, double spread) override;
  HRESULT SetMSSmall(LONG meanMultiple, LONG deviationMultiple) override;
  HRESULT SetMSLarge(LONG meanMultiple, LONG deviationMultiple) override;
  HRESULT SetLinear(double minimum, double maximum) override;
  HRESULT GetDefaultParameters(LONG code, IUnknown* raster, double* number1, double* number2) override;

  // IGPKaFuzzyFunctionPS
  HRESULT GetValues(IGPValue** type, IGPValue** number1, IGPValue** number2) override;
  HRESULT SetValues(IGPValue* type, IGPValue* number1, IGPValue* number2) override;
  HRESULT QueryFunction(LONG* code, double* number1, double* number2) override;
  HRESULT SetFunction(LONG code, double number1, double number2) override;
  HRESULT GetDefaultValues(LONG code, IUnknown* raster, IGPValue** number1, IGPValue** number2) override;
  HRESULT put_UpdateFlags(VARIANT_BOOL number1, VARIANT_BOOL number2) override;
  HRESULT get_UpdateFlags(VARIANT_BOOL* number1, VARIANT_BOOL* number2) override;

  // IGPValueTable: one row of three columns.
  HRESULT get_ColumnCount(LONG* count) override;
  HRESULT get_RecordCount(LONG* count) override;
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
  HRESULT AddRecord(IArray* values) override;
  HRESULT GetRecord(LONG record, IArray** values) override;
  HRESULT GetValue(LONG record, LONG column, IGPValue** value) override;
  HRESULT SetValue(LONG record, LONG column, IGPValue* value) override;
  HRESULT RemoveRecord(LONG record) override;

  // IGPValue
  HRESULT Empty() override;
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

  // IDocumentVersionSupportGEN: written from document version code 4 on.
  HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) override;
  HRESULT ConvertForVersion(LONG docVersion, VARIANT* converted) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 1;

  [[nodiscard]] HRESULT CodeOfValue(IGPValue* type, LONG* code);
  [[nodiscard]] HRESULT SetMidpointSpread(LONG code, double midpoint, double spread);
  [[nodiscard]] HRESULT SetMultiples(LONG code, LONG mean, LONG deviation);
  // The minimum and maximum of the first band's statistics, when the raster
  // can be opened and carries them.
  bool RasterRange(IUnknown* raster, double* minimum, double* maximum);
  // Replaces the three values (any of them may be null) from a host array.
  [[nodiscard]] HRESULT ReplaceRecord(LONG record, IArray* values);
  [[nodiscard]] HRESULT ParseText(BSTR text, IGPMessage** message);
  ComPtr<IGPValue> NewText(std::u16string_view text);
  ComPtr<IGPValue> NewNumber(const double* number);  // empty for null
  // A part this value made and holds alone (no one else can see it change)
  // written over with the number or the text: S_OK, S_FALSE when it must be
  // made anew instead, a failure when it could not be written.
  HRESULT RewriteNumber(IGPValue* held, const double* number);
  HRESULT RewriteText(IGPValue* held, BSTR text);

  LONG code_ = 0;
  ComPtr<IGPValue> type_;
  ComPtr<IGPValue> number1_;
  ComPtr<IGPValue> number2_;
  // Whether the three parts are host values this value made itself (not
  // ones handed in, which their giver may still hold).
  bool ownParts_ = false;
  bool update1_ = true;
  bool update2_ = true;
  ComPtr<IGPKaUtilPS> util_;
  ComPtr<IGPUtilities> opener_;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
