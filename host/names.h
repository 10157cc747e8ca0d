// Helpers for host code that hands out identifier and data type name objects
// (data type factories).
#pragma once

#include <string_view>
#include <vector>

#include "framework/host_framework.h"

namespace ka::host {

// A new identifier object holding the class identifier.
[[nodiscard]] HRESULT MakeUid(REFCLSID clsid, IUID** out);

// A new name object (CLSID_GPName) filled with the texts and the factory.
[[nodiscard]] HRESULT MakeDataTypeName(std::u16string_view name, std::u16string_view displayName,
                                       std::u16string_view description, std::u16string_view category,
                                       IGPDataTypeFactory* factory, IGPName** out);

// An enumerator over the given name objects, in order.
[[nodiscard]] HRESULT MakeNameEnumerator(std::vector<ComPtr<IGPName>> items, IEnumGPName** out);

}  // namespace ka::host
