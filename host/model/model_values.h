// Host classes of the model-building services that have no identifier in
// the framework's contract: the planned output of a tool (what an output
// parameter holds before the tool has run) and the extent value's data
// type. Fixed once written: saved model documents name them.
#pragma once

#include "framework/model_services.h"
#include "platform/com.h"

// A path a tool is to write: an output data parameter's value. Its text is
// the path, kept as given (nothing is read from the disk); it answers
// IDataElement with the kind of data the tool writes.
inline constexpr CLSID CLSID_GPOutputData = ka::MakeGuid("5D0B7C2E-94A1-4E3F-8B66-1F2A9C0D7E48");
inline constexpr CLSID CLSID_GPExtentType = ka::MakeGuid("A83E6F10-2C5B-4D97-9E04-6B1D3F8A2C75");

struct IGPExtentType : IUnknown {
  KA_IID("C41F9A27-6E3D-4B80-A5C2-0D8E7B1F3A96");
};

// Setting up a planned output: the kind of data element it stands for.
struct IGPOutputDataEdit : IUnknown {
  KA_IID("E92C4B15-7A3F-4D60-B8E1-3C5F0A9D2B74");
  // A DataElementKind other than unknown; E_INVALIDARG otherwise.
  virtual HRESULT put_Kind(LONG kind) = 0;
};
