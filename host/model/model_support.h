// Small pieces the model-building objects share. Internal to libkahost.
#pragma once

#include <string>
#include <string_view>

#include "framework/model_services.h"
#include "host/host_util.h"
#include "platform/bstr.h"
#include "platform/object.h"

namespace ka::host::model {

using ka::host::Guarded;

// A name as the model and the environment lists index it: compared
// without regard to case.
// ASCII names, nearly all of them, are folded here without a table. The
// second form folds into a string the caller keeps, so that a loop of
// look-ups reuses one buffer.
inline void NameKeyInto(std::u16string_view name, std::u16string* key) {
  key->assign(name);
  for (char16_t& c : *key) {
    if (c >= 0x80) {
      *key = ToLower(name);
      return;
    }
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
}
inline std::u16string NameKey(std::u16string_view name) {
  std::u16string key;
  NameKeyInto(name, &key);
  return key;
}

inline VARIANT_BOOL AsBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// A held reference handed out: S_FALSE and null when there is none.
template <class I>
[[nodiscard]] HRESULT HandOutHeld(const ComPtr<I>& held, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!held) return S_FALSE;
  return held.CopyTo(out);
}

// The same object, whatever interfaces the two pointers are.
inline bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  ComPtr<IUnknown> ia, ib;
  a->QueryInterface(IUnknown::iid, ia.PutVoid());
  b->QueryInterface(IUnknown::iid, ib.PutVoid());
  return ia && ia == ib;
}

// The element name of a model element; empty when it has none.
std::u16string ElementNameOf(IUnknown* element);

}  // namespace ka::host::model
