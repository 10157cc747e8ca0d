// The neighborhood domain: the list of shapes a neighborhood parameter
// accepts.
#pragma once

#include "interfaces/ka_surface.h"
#include "library/skeleton/code_list_domain.h"

namespace ka::values {

// The accepted neighborhood shapes as a code list.
struct NeighborhoodShapeList {
  using Interface = IGPKaNeighborhoodDomain;
  static constexpr std::uint16_t kRecordVersion = 1;
  static constexpr char16_t kXmlArray[] = u"NbdTypeArray";
  static constexpr bool kCheckCountFirst = false;
  static constexpr HRESULT kNotAStringArray = S_OK;
  [[nodiscard]] static HRESULT Count(IGPKaNeighborhoodDomain* d, LONG* count) { return d->get_TypeCount(count); }
  [[nodiscard]] static HRESULT At(IGPKaNeighborhoodDomain* d, LONG index, LONG* shape) {
    return d->get_Type(index, shape);
  }
  // Falls back to "RECTANGLE" when NeighborhoodKeyword returns null, so the result is never null.
  // A code outside 1 to 8, such as 9, therefore becomes "RECTANGLE" and reads back through CodeOf
  // as the rectangle, not as 9.
  static const char16_t* Keyword(LONG shape);
  // Ignores letter case and turns the 0 of an unknown word into GPKaNbrRectangle, so a caller
  // cannot tell a misspelt shape from a real rectangle.
  static LONG CodeOf(std::u16string_view keyword);
};

class GPKaNeighborhoodDomain : public skel::CodeListDomain<GPKaNeighborhoodDomain, NeighborhoodShapeList> {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNeighborhoodDomain;
  static constexpr char16_t kClassName[] = u"GPKaNeighborhoodDomain";
  using Interfaces = InterfaceList<IGPKaNeighborhoodDomain, IGPDomain, IXMLSerialize, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>>;

  // Fills the code list with all eight shapes, so a new domain accepts each of them until the list
  // is changed.
  GPKaNeighborhoodDomain();

  // IGPKaNeighborhoodDomain
  HRESULT get_TypeCount(LONG* count) override { return CodeCount(count); }
  HRESULT get_Type(LONG index, LONG* shape) override { return CodeAt(index, shape); }
  HRESULT AddType(LONG shape) override { return AddCode(shape); }
  HRESULT RemoveType(LONG shape) override { return RemoveCode(shape); }
  HRESULT HasType(LONG shape, VARIANT_BOOL* has) override { return HasCode(shape, has); }

  // IGPDomain
  HRESULT CheckMembership(IGPValue* value, IGPMessage** message) override;

 private:
  // Created once in the constructor and reused by CheckMembership for its success and refusal
  // messages.
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
