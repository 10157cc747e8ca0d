// The data module's envelope class (host/data/envelope.cpp), made directly
// by the module's own objects; code outside the module makes envelopes by
// class identifier (host/envelope.h).
#pragma once

#include "framework/data_services.h"

namespace ka::host {

// A new envelope; empty when `empty`, else the given corners (normalised)
// in the given spatial reference (may be null).
[[nodiscard]] HRESULT NewEnvelope(bool empty, double xmin, double ymin, double xmax, double ymax, ISpatialReference* sr,
                                  IEnvelope** out);

}  // namespace ka::host
