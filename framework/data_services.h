// The host's data services as the library sees them: data elements made
// from paths, geographic datasets with extent, spatial reference and cell
// size, envelopes, and the geometry tests. Implemented on GDAL/OGR and PROJ
// by the host stand-in.
#pragma once

#include "framework/host_framework.h"

struct ISpatialReference;
struct IEnvelope;

// Kinds of data element a path can name.
enum DataElementKind : LONG {
  DataElementUnknown = 0,
  DataElementRasterDataset = 1,
  DataElementFeatureClass = 2,
  DataElementTable = 3,
  DataElementFile = 4,
  DataElementFolder = 5,
};

struct IDataElement : IUnknown {
  KA_IID("65E56E30-F0C8-4ADB-A369-51AD6D3B199D");
  virtual HRESULT get_CatalogPath(BSTR* path) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Kind(LONG* kind) = 0;
};

// A geographic data element: raster dataset or feature class.
struct IDEGeoDataset : IUnknown {
  KA_IID("9A66FD6F-412D-4A9C-AE7A-514FF0C9C0A7");
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  virtual HRESULT put_Extent(IEnvelope* extent) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  virtual HRESULT put_SpatialReference(ISpatialReference* sr) = 0;
};

// An opened dataset.
struct IGeoDataset : IUnknown {
  KA_IID("14DE3B13-F4BB-4FAC-9222-1FCF087AFFF6");
  virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
};

// Raster data elements also answer this: cell size in map units.
struct IDERasterDataset : IUnknown {
  KA_IID("477C2610-B524-48E7-8CC9-34C225F8A49F");
  virtual HRESULT get_MeanCellSize(double* width, double* height) = 0;
  virtual HRESULT get_BandCount(LONG* count) = 0;
};

// Table data elements (tables and feature classes).
struct IDETable : IUnknown {
  KA_IID("394B34E7-D3CF-4352-A4ED-69DC56FDADB5");
  virtual HRESULT get_FieldCount(LONG* count) = 0;
  virtual HRESULT get_FieldName(LONG index, BSTR* name) = 0;
};

struct ISpatialReference : IUnknown {
  KA_IID("95BA79FF-0385-4F6A-B9BB-7264F0FF18FB");
  virtual HRESULT get_Name(BSTR* name) = 0;
  // Well-known text (WKT2); empty for the unknown coordinate system.
  virtual HRESULT ExportToWkt(BSTR* wkt) = 0;
  virtual HRESULT IsSame(ISpatialReference* other, VARIANT_BOOL* same) = 0;
};

// Answered only by the unknown coordinate system.
struct IUnknownCoordinateSystem : IUnknown {
  KA_IID("1912419B-B7BC-41E7-B1AB-59839C5ABB70");
};

struct IEnvelope : IUnknown {
  KA_IID("C7BBBDCD-7DB2-4FF5-AA60-434173E39838");
  virtual HRESULT get_XMin(double* v) = 0;
  virtual HRESULT get_YMin(double* v) = 0;
  virtual HRESULT get_XMax(double* v) = 0;
  virtual HRESULT get_YMax(double* v) = 0;
  virtual HRESULT PutCoords(double xmin, double ymin, double xmax, double ymax) = 0;
  virtual HRESULT get_Width(double* v) = 0;
  virtual HRESULT get_Height(double* v) = 0;
  virtual HRESULT get_IsEmpty(VARIANT_BOOL* empty) = 0;
  virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
  virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
  // Reprojects in place (corners and edge points through PROJ).
  virtual HRESULT Project(ISpatialReference* target) = 0;
  // Grows to cover the other envelope.
  virtual HRESULT Union(IEnvelope* other) = 0;
  // Shrinks to the overlap; an empty envelope when they do not meet.
  virtual HRESULT Intersect(IEnvelope* other) = 0;
};

// Data utilities (host object): open what a text names.
struct IGPUtilities : IUnknown {
  KA_IID("CFF6B4EA-D018-40DD-844C-F2D576E9600D");
  // Data element for a path: raster dataset, feature class, table, file or
  // folder. E_FAIL when nothing exists there.
  virtual HRESULT MakeDataElement(BSTR path, IDataElement** element) = 0;
  // Opened dataset (IGeoDataset) for a path or a data element's path.
  virtual HRESULT OpenDataset(BSTR path, IUnknown** dataset) = 0;
  // The data element a value stands for (a dataset value, a layer, a path
  // text).
  virtual HRESULT DecodeDataElement(IGPValue* value, IDataElement** element) = 0;
  // A plain value behind a variable, parameter or layer.
  virtual HRESULT UnpackGPValue(IUnknown* object, IGPValue** value) = 0;
};

// Geometry tests and helpers (host library functions).
namespace ka::geoutil {
bool IsValidExtent(IEnvelope* extent);
bool IsValidSpatialReference(ISpatialReference* sr);
bool IsSpatialRefCompatible(ISpatialReference* a, ISpatialReference* b);
bool IsCoverage(IDataElement* element);
[[nodiscard]] HRESULT GetDatasetFullPath(IUnknown* dataset, BSTR* path);
}  // namespace ka::geoutil

#define GEOUTIL_IsValidExtent ::ka::geoutil::IsValidExtent
#define GEOUTIL_IsValidSpatialReference ::ka::geoutil::IsValidSpatialReference
#define GEOUTIL_IsSpatialRefCompatiable ::ka::geoutil::IsSpatialRefCompatible
#define GEOUTIL_IsCoverage ::ka::geoutil::IsCoverage
#define GEOUTIL_GetDatasetFullPath ::ka::geoutil::GetDatasetFullPath
