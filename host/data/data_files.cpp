// Files for the programs that drive the library (the command, the Python
// module): what they would otherwise ask GDAL themselves, served by the
// data module so that they link no GDAL of their own.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/data_module_services.h"
#include "host/data/data_open.h"
#include "host/data/example_rasters.h"
#include "host/data/raster_internal.h"
#include "host/host_class.h"

namespace ka::host::data {

namespace {

// The reason of a failure, for the caller to show.
[[nodiscard]] HRESULT Fail(const std::string& why) {
  PostDataError(why);
  return E_FAIL;
}

struct SrsDestroyer {
  void operator()(void* srs) const { OSRDestroySpatialReference(srs); }
};

// Throws the reason as a string when the code is unknown.
std::string ProjectionWkt(int epsg) {
  std::unique_ptr<void, SrsDestroyer> srs(OSRNewSpatialReference(nullptr));
  if (!srs || OSRImportFromEPSG(srs.get(), epsg) != OGRERR_NONE)
    throw std::string("the spatial reference EPSG:" + std::to_string(epsg) + " is unknown to PROJ");
  char* wkt = nullptr;
  if (OSRExportToWkt(srs.get(), &wkt) != OGRERR_NONE || !wkt) {
    CPLFree(wkt);
    throw std::string("cannot describe EPSG:" + std::to_string(epsg));
  }
  std::string text = wkt;
  CPLFree(wkt);
  return text;
}

struct Slope {
  int columns, rows, epsg;
  double cellSize, originX, originY;
};

void WriteSlope(const std::string& path, const Slope& r) {
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  if (!driver) throw std::string("GDAL has no GeoTIFF driver");
  DatasetPtr ds(GDALCreate(driver, path.c_str(), r.columns, r.rows, 1, GDT_Float32, nullptr));
  if (!ds) throw "cannot create " + path + ": " + CPLGetLastErrorMsg();
  double transform[6] = {r.originX, r.cellSize, 0, r.originY, 0, -r.cellSize};
  if (GDALSetGeoTransform(ds.get(), transform) != CE_None ||
      GDALSetProjection(ds.get(), ProjectionWkt(r.epsg).c_str()) != CE_None)
    throw "cannot georeference " + path + ": " + CPLGetLastErrorMsg();
  std::vector<float> row(static_cast<std::size_t>(r.columns));
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  for (int y = 0; y < r.rows; ++y) {
    for (int x = 0; x < r.columns; ++x)
      row[static_cast<std::size_t>(x)] = static_cast<float>(200.0 + 1.5 * x + 0.75 * y);
    if (GDALRasterIO(band, GF_Write, 0, y, r.columns, 1, row.data(), r.columns, 1, GDT_Float32, 0, 0) != CE_None)
      throw "cannot write " + path + ": " + CPLGetLastErrorMsg();
  }
  // Closing flushes; an error raised there is a failed write too.
  CPLErrorReset();
  GDALClose(ds.release());
  if (CPLGetLastErrorType() >= CE_Failure) throw "cannot finish " + path + ": " + CPLGetLastErrorMsg();
}

class DataFileServices : public IDataFileServices {
 public:
  using Interfaces = InterfaceList<IDataFileServices>;

  HRESULT Subdatasets(BSTR path, VARIANT* names) override {
    if (!names) return E_POINTER;
    VariantInit(names);
    return Guarded([&]() -> HRESULT {
      std::vector<std::u16string> found;
      std::u16string wide;
      std::string utf8;
      if (NormalizePath(View(path), &wide, &utf8)) {
        // Through the local-data policy like every open.
        DatasetPtr ds = OpenLocal(utf8, GDAL_OF_RASTER | GDAL_OF_READONLY);
        char** list = ds ? GDALGetMetadata(ds.get(), "SUBDATASETS") : nullptr;
        for (int i = 0; list && list[i]; ++i) {
          const std::string item = list[i];
          const std::size_t eq = item.find('=');
          if (eq != std::string::npos && eq > 5 && item.compare(eq - 5, 5, "_NAME") == 0)
            found.push_back(BytesToUtf16(item.substr(eq + 1)));
        }
        SetErrorInfo(0, nullptr);  // a refusal here only means "none"
      }
      SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, static_cast<std::uint32_t>(found.size()));
      if (!a) return E_OUTOFMEMORY;
      for (std::size_t i = 0; i < found.size(); ++i) {
        Bstr b(found[i]);
        const std::int32_t index = static_cast<std::int32_t>(i);
        HRESULT hr = SafeArrayPutElement(a, &index, b.Get());
        if (FAILED(hr)) {
          SafeArrayDestroy(a);
          return hr;
        }
      }
      names->vt = VT_ARRAY | VT_BSTR;
      names->parray = a;
      return S_OK;
    });
  }

  HRESULT WriteSlopeRaster(BSTR path, LONG columns, LONG rows, double cellSize, LONG epsg, double originX,
                           double originY) override {
    return Guarded([&]() -> HRESULT {
      std::u16string wide;
      std::string target;
      if (!NormalizePath(View(path), &wide, &target)) return Fail("no usable path to write the raster to");
      if (columns < 1 || rows < 1 || !(cellSize > 0)) return Fail("a raster needs at least one cell of a size above 0");
      EnsureGdal();
      const std::string aside = target + ".part";
      try {
        WriteSlope(aside, {static_cast<int>(columns), static_cast<int>(rows), static_cast<int>(epsg), cellSize, originX,
                           originY});
      } catch (const std::string& why) {
        std::remove(aside.c_str());
        return Fail(why);
      }
      if (std::rename(aside.c_str(), target.c_str()) != 0) {
        std::remove(aside.c_str());
        return Fail("cannot move the raster into place at " + target);
      }
      return S_OK;
    });
  }

  HRESULT WriteExampleRasters(BSTR folder, LONG columns, LONG rows, double cellSize, LONG epsg, double originX,
                              double originY) override {
    return Guarded([&]() -> HRESULT {
      std::u16string wide;
      std::string target;
      if (!NormalizePath(View(folder), &wide, &target)) return Fail("no usable folder to write the rasters to");
      EnsureGdal();
      try {
        ExampleGrid grid{static_cast<int>(columns),
                         static_cast<int>(rows),
                         cellSize,
                         originX,
                         originY,
                         ProjectionWkt(static_cast<int>(epsg))};
        data::WriteExampleRasters(target, grid);
      } catch (const std::string& why) {
        return Fail(why);
      }
      return S_OK;
    });
  }

  HRESULT LibraryVersions(BSTR* gdal, BSTR* proj) override {
    if (!gdal || !proj) return E_POINTER;
    *gdal = nullptr;
    *proj = nullptr;
    const PJ_INFO info = proj_info();
    *gdal = SysAllocString(Utf8ToUtf16(GDALVersionInfo("RELEASE_NAME")).c_str());
    *proj = SysAllocString(Utf8ToUtf16(info.version ? info.version : "").c_str());
    if (!*gdal || !*proj) {
      SysFreeString(*gdal);
      SysFreeString(*proj);
      *gdal = *proj = nullptr;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT RealBins(double min, double max, LONG bins, double* lower, double* upper, LONG* count) override {
    if (!lower || !upper || !count) return E_POINTER;
    const raster::BinPlan plan = raster::PlanBins(min, max, false, static_cast<int>(bins));
    *lower = plan.lower;
    *upper = plan.upper;
    *count = plan.count;
    return S_OK;
  }
};

}  // namespace

KA_HOST_SHARED_CLASS(CLSID_DataFileServices, DataFileServices)

}  // namespace ka::host::data
