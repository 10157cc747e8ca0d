// Envelopes of the host stand-in. The class is the data module's
// (host/envelope.cpp); MakeEnvelope is libkahost's (host/data_envelope.cpp).
#pragma once

#include "framework/data_services.h"

namespace ka::host {

// A new envelope; empty when `empty`, else the given corners (normalised)
// in the given spatial reference (may be null). Made by class identifier,
// so that host code outside the data module can make one (the module is
// loaded then).
HRESULT MakeEnvelope(bool empty, double xmin, double ymin, double xmax, double ymax, ISpatialReference* sr,
                     IEnvelope** out);

// The same, made directly: for the data module's own objects.
HRESULT NewEnvelope(bool empty, double xmin, double ymin, double xmax, double ymax, ISpatialReference* sr,
                    IEnvelope** out);

}  // namespace ka::host
