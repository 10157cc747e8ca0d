// What the host's data module serves to code outside it that would
// otherwise call GDAL itself: the geometry tests of the utility library
// (in libkahost) and the programs that drive the library (the command, the
// Python module). Created by class identifier like every host object, so
// that asking loads the module (docs/data_services.md).
#pragma once

#include "framework/data_services.h"
#include "framework/host_framework.h"
#include "platform/com.h"
#include "platform/variant.h"

// Tests on spatial references that need their definition read.
struct ISpatialReferenceTests : IUnknown {
  KA_IID("FB695CC4-BBB2-4764-ADB9-935D08AE088F");
  // VARIANT_TRUE when the reference says where coordinates lie: not null,
  // not the unknown coordinate system, and with a definition that reads.
  virtual HRESULT IsKnown(ISpatialReference* sr, VARIANT_BOOL* known) = 0;
};

// Data elements and their fields, for the host's data utilities (in
// libkahost, made by every value that may name data).
struct IDataElementServices : IUnknown {
  KA_IID("EA2249FB-294A-4928-9C95-A60D707783EA");
  // The data element a path names, of the wanted kind (DataElementUnknown
  // takes what the path holds).
  virtual HRESULT ElementFromPath(BSTR path, LONG wanted, IDataElement** element) = 0;
  // The element's fields as new field values in an array (CLSID_Array).
  virtual HRESULT GetFields(IDataElement* element, IArray** fields) = 0;
  // The field of that name (compared without case); E_FAIL when the
  // element has none of that name.
  virtual HRESULT FindField(IDataElement* element, BSTR name, IGPValue** field) = 0;
};

// Files, for the programs that drive the library.
struct IDataFileServices : IUnknown {
  KA_IID("2FFFEC87-F434-494E-9EC3-BD9B344B48F1");
  // The subdataset names a container file lists (a GeoPackage of several
  // rasters, a netCDF file of several variables), as VT_ARRAY | VT_BSTR;
  // an empty array for any other file or one that does not open.
  virtual HRESULT Subdatasets(BSTR path, VARIANT* names) = 0;
  // Writes a one-band Float32 GeoTIFF of `columns` × `rows` square cells
  // of `cellSize`, upper-left corner (originX, originY) in the units of
  // the EPSG code's projection, holding a gentle slope of elevations. The
  // file is written aside and renamed into place, so a failure leaves
  // nothing behind; the reason is posted as the thread's error object.
  virtual HRESULT WriteSlopeRaster(BSTR path, LONG columns, LONG rows, double cellSize, LONG epsg, double originX,
                                   double originY) = 0;
  // The bins of reals the host's raster objects count a band's values
  // into when its range is [min, max] and `bins` are asked for: the lower
  // and upper edge and the number of bins.
  virtual HRESULT RealBins(double min, double max, LONG bins, double* lower, double* upper, LONG* count) = 0;
  // Writes the rasters of the command's worked examples into the folder
  // (elevation.tif with statistics and an attribute table, "land use.tif",
  // slope.tif, dem.gpkg of two raster tables: host/data/example_rasters.h),
  // on a grid of `columns` × `rows` cells of `cellSize` from (originX,
  // originY) in the EPSG code's projection; each file aside first, then
  // renamed into place. The reason of a failure is posted as the thread's
  // error object.
  virtual HRESULT WriteExampleRasters(BSTR folder, LONG columns, LONG rows, double cellSize, LONG epsg, double originX,
                                      double originY) = 0;
  // The versions of GDAL and PROJ the module runs with ("3.6.2", "9.1.1"),
  // as the libraries themselves report them.
  virtual HRESULT LibraryVersions(BSTR* gdal, BSTR* proj) = 0;
};

inline constexpr CLSID CLSID_SpatialReferenceTests = ka::MakeGuid("EC3176BD-74BC-42EC-A4FE-173803FE39A8");
inline constexpr CLSID CLSID_DataElementServices = ka::MakeGuid("F3AD3D27-013D-4FDD-AC3B-D4A9A0577623");
inline constexpr CLSID CLSID_DataFileServices = ka::MakeGuid("B5EB22C8-F0AF-4D62-A9B8-111034AA29E7");
