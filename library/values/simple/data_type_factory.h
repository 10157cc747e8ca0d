// The data type factory: makes the library's data types by name and
// describes them by host name objects; names it does not know go on to the
// host's two data type factories. SimpleEnumerator walks a list of name
// objects.
#pragma once

#include <vector>

#include "library/skeleton/value_skeleton.h"

namespace ka::values {

// One type the factory serves by name.
struct DataTypeEntry {
  const char16_t* name;  // data type name (the value class name)
  const CLSID* typeClsid;
  std::uint32_t displayNameId;
  std::uint32_t descriptionId;
  std::uint32_t groupId;
};

// The fifteen served types, in enumeration order.
std::span<const DataTypeEntry> DataTypeTable();
// Entry whose name equals `name` without regard to case, or null.
const DataTypeEntry* FindDataType(std::u16string_view name);

class GPKaDataTypeFactory : public frame::Unknown, public IGPDataTypeFactory {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaDataTypeFactory;
  static constexpr char16_t kClassName[] = u"GPKaDataTypeFactory";
  using Interfaces = InterfaceList<IGPDataTypeFactory>;

  HRESULT GetFactoryClassID(IUID** id) override;
  HRESULT GetDataType(BSTR name, IGPDataType** type) override;
  HRESULT GetDataTypeName(BSTR name, IGPName** nameObject) override;
  HRESULT GetDataTypeNames(IEnumGPName** names) override;

 private:
  [[nodiscard]] HRESULT MakeName(const DataTypeEntry& entry, IGPName** nameObject);
};

// Enumerates its own copy of a list of name objects. It has no class
// identifier of its own and is made only by the factory.
class SimpleEnumerator : public frame::Unknown, public IEnumGPName {
 public:
  static constexpr char16_t kClassName[] = u"ENUM_TYPE";
  using Interfaces = InterfaceList<IEnumGPName>;

  // Copies the name objects of `items` (IGPName pointers), adding a
  // reference to each.
  void CopyFrom(const skel::PointerArray& items);

  HRESULT Next(IGPName** item) override;
  HRESULT Reset() override;

 private:
  std::vector<ComPtr<IGPName>> items_;
  std::uint32_t position_ = 0;
};

}  // namespace ka::values
