// The frame of a surface-model value's Serialize: the type name in the
// host's namespace, the base's elements, and the value's own elements only
// when it is not empty.
#pragma once

#include "library/skeleton/value_skeleton.h"

namespace ka::values {

// `isEmpty` is asked after the base has written; `own` adds the elements.
template <class IsEmpty, class Own>
[[nodiscard]] HRESULT SerializeValue(GPValue* self, IXMLSerializeData* data, const char16_t* typeName, IsEmpty isEmpty,
                                     Own own) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, typeName);
    if (SUCCEEDED(hr)) hr = self->GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    if (isEmpty()) return S_OK;
    return own();
  });
}

}  // namespace ka::values
