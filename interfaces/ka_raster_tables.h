// The tool-support interfaces every raster-valued table shares (weighted
// overlay, weighted sum, extract values, and topo features for the first
// two): the table as a source of rasters, its combined extent and cell
// size modes. Identifiers are fixed once written: hosts rely on them.
#pragma once

#include "framework/data_services.h"
#include "framework/host_framework.h"

// Extent and cell size modes of a raster table: how the extents and cell
// sizes of its rasters combine.
enum GPKaRasterTableMode : LONG {
  GPKaRasterTableMaxOf = 1,  // extents united, the largest cell size
  GPKaRasterTableMinOf = 2,  // extents intersected, the smallest cell size
};

struct IGPKaValueTablePS : IUnknown {
  KA_IID("E00761DD-F143-49B3-BE1E-955841700E24");
  // Always true.
  virtual HRESULT get_IsValueTable(VARIANT_BOOL* isTable) = 0;
  // The path of the first record's raster (none when it has none).
  virtual HRESULT QueryFirstRaster(BSTR* path) = 0;
};

struct IGPKaGeoValueTablePS : IUnknown {
  KA_IID("3D0F739E-EE23-49E2-A370-97FB2CAF954D");
  virtual HRESULT put_ExtentMode(LONG mode) = 0;
  virtual HRESULT get_ExtentMode(LONG* mode) = 0;
  // A new host array of the records' geographic datasets, in record order.
  virtual HRESULT GetGeoDatasets(IArray** datasets) = 0;
};

struct IGPRasterValueTablePS : IUnknown {
  KA_IID("E8DE1788-EF48-45E2-AAC7-03E041125923");
  virtual HRESULT put_CellSizeMode(LONG mode) = 0;
  virtual HRESULT get_CellSizeMode(LONG* mode) = 0;
  // The combined cell size of the records' rasters in a spatial reference
  // (the table's own when the one given is not valid); 0 when none has one.
  virtual HRESULT GetCellSize(ISpatialReference* sr, double* size) = 0;
};
