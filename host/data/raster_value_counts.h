// Value-count lists of the host and the text of a list stored with a band
// (docs/raster_services.md). Internal to libkahost; free of GDAL, so that a
// fuzz target can reach the reader.
#pragma once

#include <string_view>

#include "framework/raster_services.h"

namespace ka::host::raster {

// A new, empty value-count list.
[[nodiscard]] HRESULT NewValueCountList(IValueCountList** out);

// The text of a stored list ("<value>:<count>" pairs separated by ";")
// added to `list`: S_OK, or E_FAIL when a pair does not read (the list then
// holds the pairs before it). One pass, nothing allocated ahead.
[[nodiscard]] HRESULT ParseStoredValueCounts(std::string_view text, IValueCountList* list);

}  // namespace ka::host::raster
