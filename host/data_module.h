// The host's data module: every service that reads data through GDAL, OGR
// or PROJ, built as its own library (libkahostdata) and loaded on first
// use. libkahost registers a stand-in factory for each class below; the
// first creation of any of them loads the module beside libkahost and asks
// its DllGetClassObject, as a host loads any in-process server
// (docs/data_services.md). Internal to the host.
#pragma once

#include <span>

#include "framework/data_module_services.h"
#include "framework/host_clsids.h"
#include "framework/raster_services.h"
#include "framework/remap_services.h"
#include "platform/com.h"

namespace ka::host::data {

// The classes the data module serves, named once: libkahost answers these
// identifiers by loading the module, and the module refuses to attach when
// its own classes and this list differ.
inline constexpr const CLSID* kDataModuleClasses[] = {
    // Data elements and layers.
    &CLSID_DERasterDataset,
    &CLSID_DEFeatureClass,
    &CLSID_DETable,
    &CLSID_DEFile,
    &CLSID_DEFolder,
    &CLSID_GPRasterLayer,
    &CLSID_GPFeatureLayer,
    &CLSID_Field,
    &CLSID_DataElementServices,
    // Spatial references and envelopes.
    &CLSID_SpatialReference,
    &CLSID_UnknownCoordinateSystem,
    &CLSID_Envelope,
    &CLSID_SpatialReferenceTests,
    // Rasters, histograms, value counts.
    &CLSID_RasterDataset,
    &CLSID_RasterHistogramHolder,
    &CLSID_RasterHistogramComputer,
    &CLSID_Point,
    &CLSID_RasterHistogramSource,
    &CLSID_ValueCountListFiller,
    &CLSID_ValueCountList,
    // Remap tables and rasters.
    &CLSID_RasterAnalysisUtilities,
    &CLSID_CsvFolderWorkspaceFactory,
    &CLSID_GeoPackageWorkspaceFactory,
    &CLSID_SpreadsheetWorkspaceFactory,
    // Files for the programs that drive the library.
    &CLSID_DataFileServices,
};

// Inside the module, each class named with KA_HOST_CLASS joins the
// module's own table instead of the process's in-process classes.
struct ModuleClass {
  ModuleClass(REFCLSID clsid, IClassFactory* factory);
};

}  // namespace ka::host::data
