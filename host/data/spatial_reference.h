// Spatial references on OGR, as the envelopes and data elements of the host
// stand-in use them. Part of the data module (host/data_module.h).
#pragma once

#include <ogr_spatialref.h>

#include <string>

#include "framework/data_services.h"
#include "framework/host_spatial.h"

// Answered by the host's own spatial references: a copy of the definition,
// without a round trip through text.
struct IOgrSpatialReference : IUnknown {
  KA_IID("2B9B558A-5C35-4B45-9288-71C61DE89777");
  // S_OK and the definition; E_FAIL when the reference has none.
  virtual HRESULT CopyDefinition(OGRSpatialReference* out) = 0;
};

namespace ka::host {

// True for null, for the unknown coordinate system and for a reference
// without a definition: none of them says where coordinates lie.
bool IsUnknownSpatialReference(ISpatialReference* sr);

// The OGR definition of any spatial reference (the host's own directly,
// others through their WKT), with the traditional x = easting / longitude
// axis order. False when it has none.
bool ToOgr(ISpatialReference* sr, OGRSpatialReference* out);

// A new host spatial reference holding a copy of the definition.
[[nodiscard]] HRESULT WrapOgr(const OGRSpatialReference& srs, ISpatialReference** out);

// MakeSpatialReference and MakeUnknownSpatialReference (host_spatial.h)
// made directly, for the data module's own objects; the two of the
// framework make theirs by class identifier.
[[nodiscard]] HRESULT NewSpatialReference(const std::string& userInput, ISpatialReference** out);
[[nodiscard]] HRESULT NewUnknownSpatialReference(ISpatialReference** out);

}  // namespace ka::host
