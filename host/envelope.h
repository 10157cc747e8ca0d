// Envelopes of the host stand-in. Internal to libkahost.
#pragma once

#include "framework/data_services.h"

namespace ka::host {

// A new envelope; empty when `empty`, else the given corners (normalised)
// in the given spatial reference (may be null).
HRESULT MakeEnvelope(bool empty, double xmin, double ymin, double xmax, double ymax, ISpatialReference* sr,
                     IEnvelope** out);

}  // namespace ka::host
