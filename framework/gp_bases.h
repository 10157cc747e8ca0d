// Host base classes of data types, values and domains. They implement the
// operations the host owns (naming, creation, validation rule, empty and
// dirty flags, base stream record and XML elements, clone); the library's
// classes derive from them and supply the rest. They carry no IUnknown of
// their own: the most-derived object answers identity.
#pragma once

#include <string>

#include "framework/gp_stream.h"
#include "framework/host_framework.h"

namespace ka::gp {

// Shared IClone::IsSameObject: the same IUnknown identity.
[[nodiscard]] HRESULT IsSameObject(IUnknown* self, IClone* other, VARIANT_BOOL* same);

// What a variable or parameter holds, else the value itself (one reference
// added in every case). E_POINTER on a null value.
[[nodiscard]] HRESULT UnpackValue(IGPValue* value, IGPValue** unpacked);

// No message when accepted; otherwise the host's data-type or value error.
[[nodiscard]] HRESULT MakeDataTypeErrorMessage(bool accepted, IGPDataType* candidate, IGPMessage** message);
[[nodiscard]] HRESULT MakeValueErrorMessage(bool accepted, IGPValue* value, IGPMessage** message);

}  // namespace ka::gp

class GPDataType : public IGPDataType, public IClone {
 public:
  struct Fields {
    std::u16string name;  // data type name: the value class name
    std::u16string displayName;
    std::u16string category;
    CLSID typeClsid{};
    CLSID factoryClsid{};
    CLSID valueClsid{};
    CLSID controlClsid{};
    IID typeIid{};
    IID valueIid{};
  };

  // IGPDataType
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_DisplayName(BSTR* name) override;
  HRESULT get_ControlCLSID(CLSID* control) override;
  HRESULT get_FullName(IGPName** name) override;
  HRESULT get_HelpFile(BSTR* file) override;
  HRESULT get_HelpContext(LONG* context) override;
  HRESULT get_MetadataFile(BSTR* file) override;
  HRESULT CreateValue(IGPValue** value) override;
  // Base rule: accepted when the candidate answers the type interface.
  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
  // Base rule: unpack, accept what answers the value interface, then the
  // domain decides.
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override;

  // IClone: types are stateless; a clone is a new object of the same class
  // and two types are equal when they have the same data type name.
  HRESULT Clone(IClone** copy) override;
  HRESULT Assign(IClone* other) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
  HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) override;

  const Fields& TypeFields() const { return fields_; }

 protected:
  GPDataType() = default;
  virtual ~GPDataType() = default;
  void SetFields(Fields f) { fields_ = std::move(f); }

 private:
  Fields fields_;
};

class GPValue : public IGPValue, public IGPDescribe, public IClone, public IPersistStream, public IXMLSerialize {
 public:
  // IGPValue
  HRESULT get_DataType(IGPDataType** type) override;
  HRESULT IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT Empty() override;  // sets the empty flag
  // IGPDescribe: "Text", "IsEmpty", "DataType" (its name).
  HRESULT Describe(BSTR name, VARIANT* value) override;
  // IClone
  HRESULT Clone(IClone** copy) override;                         // new object by class identifier, then Assign
  HRESULT Assign(IClone* other) override;                        // base part: the empty flag; marks dirty
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;  // same class and text
  HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) override;
  // IPersistStream
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;                   // base record only
  HRESULT Save(IStream* stream, BOOL clearDirty) override;  // base record only
  HRESULT GetSizeMax(std::uint64_t* size) override;         // size of the current record
  // IXMLSerialize: base elements only.
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

  // Clears the empty flag and sets the dirty flag.
  void SetModified() {
    empty_ = false;
    dirty_ = true;
  }

 protected:
  GPValue() = default;
  virtual ~GPValue() = default;
  void SetClassIds(const CLSID& value, const CLSID& type) {
    valueClsid_ = value;
    typeClsid_ = type;
  }

  // A value's stream record around the base record: the version, the base
  // record, then what `rest()` writes. Written whole, the value is clean if
  // asked; the first failing status is answered.
  template <class Rest>
  [[nodiscard]] HRESULT SaveValueRecord(IStream* stream, std::uint16_t version, BOOL clearDirty, Rest&& rest) {
    HRESULT hr = ka::gp::WriteU16(stream, version);
    if (SUCCEEDED(hr)) hr = GPValue::Save(stream, FALSE);
    if (SUCCEEDED(hr)) hr = rest();
    if (FAILED(hr)) return hr;
    if (clearDirty) dirty_ = false;
    return S_OK;
  }

  // Reads it back: a version no newer than `newest`, the base record, then
  // `rest(version)`, which reads and applies the value's own part. The base
  // record is applied as it is read, so when what follows fails, emptiness
  // and dirtiness are put back (E_FAIL); read whole, the value is clean.
  template <class Rest>
  [[nodiscard]] HRESULT LoadValueRecord(IStream* stream, std::uint16_t newest, Rest&& rest) {
    const bool wasEmpty = empty_;
    const bool wasDirty = dirty_;
    std::uint16_t version = 0;
    if (FAILED(ka::gp::ReadU16(stream, &version)) || version > newest) return E_FAIL;
    HRESULT hr = GPValue::Load(stream);
    if (SUCCEEDED(hr)) hr = rest(version);
    if (FAILED(hr)) {
      empty_ = wasEmpty;
      dirty_ = wasDirty;
      return hr == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;  // memory running out is said as such
    }
    dirty_ = false;
    return S_OK;
  }

  CLSID valueClsid_{};
  CLSID typeClsid_{};
  bool empty_ = true;
  bool dirty_ = false;
};

class GPDomain : public IGPDomain, public IXMLSerialize, public IClone, public IPersistStream {
 public:
  HRESULT Clone(IClone** copy) override;  // new object by class identifier, then Assign
  HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT GetSizeMax(std::uint64_t* size) override;

  [[nodiscard]] static HRESULT UnpackValue(IGPValue* value, IGPValue** unpacked) {
    return ka::gp::UnpackValue(value, unpacked);
  }

 protected:
  GPDomain() = default;
  virtual ~GPDomain() = default;
  void SetClassId(const CLSID& c) { domainClsid_ = c; }

  CLSID domainClsid_{};
  bool dirty_ = false;
};

// Table-shaped parameters: a list of columns (data types) and records of
// values. The bodies come with the table-valued parameters.
struct IGPValueTableType : IUnknown {
  KA_IID("0F3F73B7-CD91-4E49-B18C-CC5C83185A57");
  virtual HRESULT get_ColumnCount(LONG* count) = 0;
  virtual HRESULT get_DataType(LONG column, IGPDataType** type) = 0;
  virtual HRESULT get_ColumnWidth(LONG column, LONG* width) = 0;
  virtual HRESULT get_DisplayName(LONG column, BSTR* name) = 0;
  virtual HRESULT get_ControlCLSID(LONG column, CLSID* control) = 0;
  virtual HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) = 0;
  virtual HRESULT RemoveDataType(LONG column) = 0;
};

struct IGPValueTable : IUnknown {
  KA_IID("0980BB63-6923-49AD-81E5-3DE16CD99500");
  virtual HRESULT get_ColumnCount(LONG* count) = 0;
  virtual HRESULT get_RecordCount(LONG* count) = 0;
  virtual HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) = 0;
  virtual HRESULT RemoveDataType(LONG column) = 0;
  virtual HRESULT AddRecord(IArray* values) = 0;
  virtual HRESULT GetRecord(LONG record, IArray** values) = 0;
  virtual HRESULT GetValue(LONG record, LONG column, IGPValue** value) = 0;
  virtual HRESULT SetValue(LONG record, LONG column, IGPValue* value) = 0;
  virtual HRESULT RemoveRecord(LONG record) = 0;
};

class GPValueTableTypeBase;  // defined with the table-valued parameters
class GPValueTableBase;
