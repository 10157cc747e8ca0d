// Dataset services of the host that the raster tables stand on beside the
// data utilities and the message builder: the cell size of a dataset seen in
// another spatial reference, and completing the description of a data
// element that was read while its dataset could not be. Implemented on
// GDAL and PROJ by the host stand-in (docs/raster_table_services.md).
#pragma once

#include "framework/data_services.h"

// The option object of a description request; its one setting asks for
// every property of the element, not only those already known.
struct IGPDescribeOptions : IUnknown {
  KA_IID("A2590ACF-6FBD-45C6-A639-4052B5EB23D0");
  virtual HRESULT get_RetrieveFullProperties(VARIANT_BOOL* full) = 0;
  virtual HRESULT put_RetrieveFullProperties(VARIANT_BOOL full) = 0;
};

struct IGPDatasetServices : IUnknown {
  KA_IID("5EE13575-9598-4642-B6E6-6C84C0BDE17F");
  // Cell size of a raster dataset (a data element answering
  // IDERasterDataset, or a layer showing one) in map units of `sr`. When
  // `sr` is null, not valid, or compatible with the dataset's own, it is the
  // dataset's cell width. Otherwise the side of the square cell that covers
  // the same ground as one of the dataset's cells, the dataset's extent
  // projected through PROJ. E_FAIL when the dataset has no cell size or the
  // projection fails.
  virtual HRESULT CellSizeIn(IUnknown* dataset, ISpatialReference* sr, double* size) = 0;
  // Reads the element's dataset again from its path and fills what the
  // element lacks (spatial reference, extent) through IDEGeoDataset. Without
  // options, or with the setting off, nothing is read. S_FALSE when the
  // dataset still cannot be read (nothing changes); E_INVALIDARG for an
  // object that is no geographic data element.
  virtual HRESULT CompleteDescription(IUnknown* element, IGPDescribeOptions* options) = 0;
};

inline constexpr CLSID CLSID_GPDescribeOptions = ka::MakeGuid("F174D2A7-3F2B-4374-93C9-066F6EDEA83E");
inline constexpr CLSID CLSID_GPDatasetServices = ka::MakeGuid("565596CD-9F1A-44E0-896F-638F8C0CD544");
