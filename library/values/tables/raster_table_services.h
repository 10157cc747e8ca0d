// What the raster-valued tables share as geographic datasets: the datasets
// behind their rasters, their combined extent (united or intersected),
// spatial reference and cell size (largest or smallest), and the path of
// the first raster. The weighted overlay, weighted sum and extract values
// tables give these functions the raster values of their records; topo
// features give its layers and always unites extents.
//
// The weighted overlay table's raster column is the host's raster layer
// type (CLSID_GPRasterLayerType); the weighted sum and extract values
// tables have a raster column type of their own.
#pragma once

#include <span>
#include <vector>

#include "framework/data_services.h"
#include "framework/host_dataset_services.h"
#include "interfaces/ka_raster_tables.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values::tables {

// Extent mode 2 (MINOF) and cell size mode 1 (MAXOF), as a new table and
// every reset have them.
struct RasterTableModes {
  LONG extentMode = GPKaRasterTableMinOf;
  LONG cellSizeMode = GPKaRasterTableMaxOf;
  void Reset() { *this = RasterTableModes{}; }
};

// The geographic dataset (IDEGeoDataset) the data utilities resolve a
// raster or layer value to, through variables and layers. S_OK and the
// dataset; S_FALSE and none when the value stands for no geographic
// dataset; E_FAIL when the data utilities cannot be made.
[[nodiscard]] HRESULT GeoDatasetOf(IGPValue* value, ComPtr<IUnknown>* dataset);

// A new host array of the datasets of `values`, in their order; values that
// stand for none (or are null) add nothing.
[[nodiscard]] HRESULT CollectGeoDatasets(std::span<IGPValue* const> values, IArray** datasets);

// The first spatial reference of the datasets, in their order, that is not
// the unknown coordinate system. A raster dataset that answers none has its
// description completed once (IGPDatasetServices) and is asked again. None
// found: none and S_OK.
[[nodiscard]] HRESULT CombinedSpatialReference(IArray* datasets, ISpatialReference** sr);

// The combined extent in `target` (none: no projection): each dataset's
// extent from the message builder, valid extents only, projected to the
// target when the spatial references are not compatible (an extent that
// cannot be projected is left out: its coordinates cannot be compared);
// the first used one is copied, later ones united (mode 1) or intersected
// (any other mode). The answer is none unless the result is a valid extent.
// A failing extent query is answered unchanged.
[[nodiscard]] HRESULT CombinedExtent(IArray* datasets, LONG extentMode, ISpatialReference* target, IEnvelope** extent);

// The combined cell size in `sr` (the datasets' combined spatial reference
// when `sr` is not valid): of the cell sizes above 0, the smallest for mode
// 2, the largest for any other mode; 0 when none has one.
[[nodiscard]] HRESULT CombinedCellSize(IArray* datasets, LONG cellSizeMode, ISpatialReference* sr, double* size);

// The path text of the raster a value stands for (its data element's
// catalog path; a layer's raster). S_OK and no text when the value stands
// for no raster; E_FAIL when it cannot be resolved at all.
[[nodiscard]] HRESULT RasterPathOf(IGPValue* raster, BSTR* path);

// The whole of IDEGeoDataset and the geo / raster tool-support queries over
// a table's raster values, for tables that keep their values in their own
// records.
[[nodiscard]] HRESULT TableGeoDatasets(std::span<IGPValue* const> rasters, IArray** datasets);
[[nodiscard]] HRESULT TableSpatialReference(std::span<IGPValue* const> rasters, ISpatialReference** sr);
[[nodiscard]] HRESULT TableExtent(std::span<IGPValue* const> rasters, LONG extentMode, IEnvelope** extent);
[[nodiscard]] HRESULT TableCellSize(std::span<IGPValue* const> rasters, LONG cellSizeMode, ISpatialReference* sr,
                                    double* size);
// The first raster's path; none when the table has no record.
[[nodiscard]] HRESULT TableFirstRaster(std::span<IGPValue* const> rasters, BSTR* path);

}  // namespace ka::values::tables
