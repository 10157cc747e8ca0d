// The map algebra expression parameter: the text of a statement for the
// tool that runs one. The library holds, copies, compares and persists the
// text; it never parses it.
#pragma once

#include <cstdint>

#include <string>

#include "interfaces/ka_expressions.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

class GPKaMapAlgebraExpType : public frame::Unknown, public GPDataType, public IGPKaMapAlgebraExpType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaMapAlgebraExpType;
  static constexpr char16_t kClassName[] = u"GPKaMapAlgebraExpType";
  using Interfaces = InterfaceList<IGPKaMapAlgebraExpType, IGPDataType, IClone>;

  GPKaMapAlgebraExpType();
};

class GPKaMapAlgebraExp : public frame::Unknown,
                          public GPValue,
                          public IGPKaMapAlgebraExp,
                          public IGPKaMapAlgebraExpPS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaMapAlgebraExp;
  static constexpr char16_t kClassName[] = u"GPKaMapAlgebraExp";
  using Interfaces = InterfaceList<IGPKaMapAlgebraExp, IGPKaMapAlgebraExpPS, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>>;

  GPKaMapAlgebraExp();

  // IGPKaMapAlgebraExp
  HRESULT get_Expression(BSTR* expression) override;
  HRESULT put_Expression(BSTR expression) override;

  // IGPKaMapAlgebraExpPS
  HRESULT SetSupportValues(LONG first, LONG second) override;
  HRESULT GetSupportValues(LONG* first, LONG* second) override;
  HRESULT ReadExpressionFile(BSTR text, BSTR* expression) override;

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

 private:
  static constexpr std::uint16_t kRecordVersion = 2;

  std::u16string expression_;
  LONG first_ = 0;
  LONG second_ = -1;
  ComPtr<IGPMessageBuilder> builder_;
};

// The statement a file holds, read as ReadExpressionFile does: pieces of at
// most 255 bytes ending at line ends, each trimmed and ended by a line feed.
// False when the file cannot be opened as a regular file or holds more than
// kMaxStatementFileBytes.
inline constexpr std::uint64_t kMaxStatementFileBytes = 16u << 20;
bool ReadStatementFile(const std::string& path, std::u16string* statement);

}  // namespace ka::values
