// Class identifiers of the host's surface-analysis objects that the
// library's surface values create. Fixed once written: saved documents and
// hosts rely on them.
#pragma once

#include "platform/com.h"

// The host raster-neighborhood object (framework/neighborhood_services.h).
inline constexpr CLSID CLSID_RasterNeighborhood = ka::MakeGuid("EEFECCFC-EA21-4589-B5B7-95B7EB291965");
