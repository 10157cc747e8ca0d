// The library's own values that the importer fills, reached like any other
// object: by class identifier and interface.
#pragma once

#include "framework/gp_bases.h"
#include "framework/host_framework.h"

namespace ka::import {

// A search radius value: fixed (a distance with a minimum number of
// points) or variable (a number of points with a maximum distance); none
// when it cannot be made.
ComPtr<IGPValue> FixedRadius(double distance, LONG minimumPoints);
ComPtr<IGPValue> VariableRadius(LONG points, double maximumDistance);

// The evaluation scale object of a weighted overlay table (the table's own,
// not a copy); none when the table has none.
ComPtr<IUnknown> EvaluationScaleOf(IUnknown* table);

}  // namespace ka::import
