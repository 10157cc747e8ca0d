// The library's own interfaces of the simple parameter values. Their
// identifiers are fixed once written: hosts and saved documents rely on them.
#pragma once

#include "platform/com.h"
#include "platform/variant.h"

// Marks the cell size data type; no operations of its own.
struct IGPKaCellSizeType : IUnknown {
  KA_IID("878524AB-2357-43B8-A902-CDBD81208F56");
};

// Cell size codes of IGPKaCellSize.
enum GPKaCellSizeKind : LONG {
  GPKaCellSizeMaxOf = 1,  // the largest cell size of the tool's inputs
  GPKaCellSizeMinOf = 2,  // the smallest
  GPKaCellSizeValue = 3,  // an explicit size
};

struct IGPKaCellSize : IUnknown {
  KA_IID("C06D0D8D-62FA-4241-A99B-58C13B181CEC");
  // Kind 3 takes the size from the variant: a number, or a dataset object
  // (IDEGeoDataset and IGeoDataset) whose cell size is used. Any other kind
  // is stored as given with no size. The variant may be null for kinds
  // other than 3.
  virtual HRESULT SetCellSize(LONG kind, const VARIANT* value) = 0;
  virtual HRESULT GetCellSize(LONG* kind, double* width) = 0;
};
