/*
 * Answers whether a value may be passed where only certain kinds of remap are accepted. The
 * constructor fills the inherited code list with the three kinds and makes the message builder.
 * CheckMembership unwraps the value, asks it for its remap kind and looks that kind up in the
 * list, then hands back a message.
 */
#include "library/values/remap/remap_domain.h"

#include "library/frame/class_table.h"

namespace ka::values {

namespace {

constexpr LONG kMsgNotARemap = 10379;
constexpr LONG kMsgKindNotAllowed = 10380;

}  // namespace

const char16_t* RemapKindList::Keyword(LONG kind) {
  switch (kind) {
    case GPKaRemapKindNumber:
      return u"NUMBER";
    case GPKaRemapKindString:
      return u"STRING";
    default:
      return u"NONE";
  }
}

// Case does not matter, and a word that is neither NUMBER nor STRING gives the Other kind. That
// includes "NONE", so each of the three kinds survives a trip through Keyword and back.
LONG RemapKindList::CodeOf(std::u16string_view name) {
  if (EqualsNoCase(name, u"NUMBER")) return GPKaRemapKindNumber;
  if (EqualsNoCase(name, u"STRING")) return GPKaRemapKindString;
  return GPKaRemapKindOther;
}

GPKaRemapDomain::GPKaRemapDomain() {
  SetClassId(CLSID_GPKaRemapDomain);
  codes_ = {GPKaRemapKindNumber, GPKaRemapKindString, GPKaRemapKindOther};
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

HRESULT GPKaRemapDomain::CheckMembership(IGPValue* value, IGPMessage** message) {
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> unpacked;
    bool done = true;
    HRESULT hr = skel::BeginMembership(builder_.Get(), value, message, &unpacked, &done);
    if (done) return hr;
    // The answer is always a message; the host's own comes first, and the
    // builder's replaces it.
    ComPtr<IGPMessage> placed = skel::MakeHostObject<IGPMessage>(CLSID_GPMessage);
    if (!placed) return S_FALSE;
    ComPtr<IGPMessage> built;
    if (!QueryAs<IGPKaRemap>(unpacked.Get())) {
      hr = skel::BuildMessage(builder_.Get(), E_FAIL, kMsgNotARemap, built.Put());
    } else {
      LONG kind = 0;
      auto support = QueryAs<IGPKaRemapPS>(unpacked.Get());
      // A remap that cannot tell its kind ends in the same refusal as one whose kind is not in the
      // list.
      HRESULT kindStatus = support ? support->get_RemapKind(&kind) : E_NOINTERFACE;
      if (SUCCEEDED(kindStatus) && Has(kind))
        hr = skel::BuildSuccess(builder_.Get(), built.Put());
      else
        hr = skel::BuildMessage(builder_.Get(), E_FAIL, kMsgKindNotAllowed, built.Put());
    }
    *message = built ? built.Detach() : placed.Detach();
    return hr;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaRemapDomain, ::ka::values::GPKaRemapDomain)
