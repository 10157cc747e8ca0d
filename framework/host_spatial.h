// Making spatial references of the host stand-in. A spatial reference made
// by class identifier (CLSID_SpatialReference) starts without a definition
// and takes one, once, through ISpatialReferenceSetup.
#pragma once

#include <string>

#include "framework/data_services.h"

struct ISpatialReferenceSetup : IUnknown {
  KA_IID("AA27D2C0-F18B-4E6E-9DA5-7C8BDBCE4A60");
  // Defines the reference from a user's text: "EPSG:32633", a WKT or
  // PROJJSON text, a PROJ string. Neither files nor the network are read.
  // E_FAIL when the text defines nothing; E_UNEXPECTED when the reference
  // already has a definition (defined references never change, so that
  // they can be shared).
  virtual HRESULT ImportFromUserInput(BSTR text) = 0;
};

namespace ka::host {

// A defined spatial reference from a user's text (as ImportFromUserInput).
[[nodiscard]] HRESULT MakeSpatialReference(const std::string& userInput, ISpatialReference** out);
// The unknown coordinate system.
[[nodiscard]] HRESULT MakeUnknownSpatialReference(ISpatialReference** out);

}  // namespace ka::host
