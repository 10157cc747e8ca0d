// Envelopes for host code outside the data module (the model's values):
// made by class identifier, which loads the module that serves them
// (host/envelope.cpp). The data module's own objects make theirs directly
// (host/data/envelope.h).
#pragma once

#include "framework/data_services.h"

namespace ka::host {

// A new envelope; empty when `empty`, else the given corners (normalised)
// in the given spatial reference (may be null).
[[nodiscard]] HRESULT MakeEnvelope(bool empty, double xmin, double ymin, double xmax, double ymax,
                                   ISpatialReference* sr, IEnvelope** out);

}  // namespace ka::host
