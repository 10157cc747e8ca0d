/*
 * Writes small rasters, vector datasets and text files for the tests to open, and wraps calls on
 * host objects so that tests get smart pointers and plain strings. The first call to Files()
 * constructs a static Holder, whose constructor registers the GDAL drivers and then makes one file
 * after another with the functions above it. Each dataset is closed before the next is begun, so
 * its content is on disk by the time a test sees a path. The functions after Files() work on host
 * objects and do not need the Holder.
 */
#include "tests/host/test_data_fixture.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "framework/host_clsids.h"
#include "framework/host_spatial.h"
#include "platform/stream.h"

namespace ka::test {
namespace {

// The caller owns the handle and must destroy it. The traditional axis order makes x the longitude
// for EPSG:4326, so "POINT (10 50)" means longitude 10, latitude 50; GDAL 3 would otherwise follow
// the authority's latitude-first order.
OGRSpatialReferenceH Epsg(int code) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, code);
  OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// An epsg of 0 leaves the file without a spatial reference. A failed ASSERT returns from this
// function only, so the Holder's constructor carries on with the next file.
void MakeRaster(const std::string& path, int cols, int rows, int bands, const double* gt, int epsg) {
  GDALDriverH drv = GDALGetDriverByName("GTiff");
  ASSERT_NE(drv, nullptr);
  GDALDatasetH ds = GDALCreate(drv, path.c_str(), cols, rows, bands, GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr);
  GDALSetGeoTransform(ds, const_cast<double*>(gt));
  if (epsg) {
    OGRSpatialReferenceH srs = Epsg(epsg);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
  }
  std::vector<float> cells(static_cast<std::size_t>(cols) * rows);
  // Values cycle through 0 to 6 along the rows: with 30 columns, the first cell of the second row
  // has index 30 and holds 30 % 7 = 2.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<float>(i % 7);
  // GDAL numbers bands from 1. The same buffer goes to each band, so the bands are equal.
  for (int b = 1; b <= bands; ++b)
    ASSERT_EQ(
        GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Float32, 0, 0),
        CE_None);
  GDALClose(ds);
}

// The layer belongs to the dataset and its handle is good only until GDALClose. The layer holds
// its own hold on the spatial reference, so ours is released here.
OGRLayerH AddLayer(GDALDatasetH ds, const char* name, OGRwkbGeometryType geom, int epsg) {
  OGRSpatialReferenceH srs = epsg ? Epsg(epsg) : nullptr;
  OGRLayerH layer = GDALDatasetCreateLayer(ds, name, srs, geom, nullptr);
  if (srs) OSRDestroySpatialReference(srs);
  return layer;
}

void AddField(OGRLayerH layer, const char* name, OGRFieldType type) {
  OGRFieldDefnH f = OGR_Fld_Create(name, type);
  EXPECT_EQ(OGR_L_CreateField(layer, f, TRUE), OGRERR_NONE);
  OGR_Fld_Destroy(f);
}

// The text goes into field 0, so a field must have been added first; any further fields stay
// unset. A null wkt makes a row without geometry.
void AddFeature(OGRLayerH layer, const char* wkt, const char* text) {
  OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(layer));
  if (wkt) {
    OGRGeometryH g = nullptr;
    // The parser moves the pointer it is given past the text it read, so it gets a local copy.
    char* w = const_cast<char*>(wkt);
    OGR_G_CreateFromWkt(&w, nullptr, &g);
    // The feature takes over the geometry here and frees it in OGR_F_Destroy; destroying g as well
    // would free it twice.
    OGR_F_SetGeometryDirectly(feat, g);
  }
  OGR_F_SetFieldString(feat, 0, text);
  EXPECT_EQ(OGR_L_CreateFeature(layer, feat), OGRERR_NONE);
  OGR_F_Destroy(feat);
}

// Zero size, zero bands and an unknown cell type are how GDAL is asked for a vector dataset.
GDALDatasetH CreateVector(const char* driver, const std::string& path) {
  GDALDriverH drv = GDALGetDriverByName(driver);
  return drv ? GDALCreate(drv, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

struct Holder {
  DataFiles files;
  Holder() {
    GDALAllRegister();
    // Keeps GDAL from printing errors that tests provoke on purpose; failures still show in return
    // values.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    std::random_device rd;
    // The process id keeps test programs running side by side apart, and the random number avoids
    // a folder left by an earlier process with the same id.
    files.dir = std::filesystem::temp_directory_path() /
                ("kalmeno-data-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(files.dir);
    auto at = [&](const char* name) { return (files.dir / name).string(); };

    files.raster = at("raster.tif");
    // Order: left edge, cell width, rotation, top edge, rotation, cell height. The height is
    // negative because rows run downwards: 20 rows of 20 span y 4000000 to 3999600, and 30 columns
    // of 10 span x 500000 to 500300.
    const double gt[6] = {kRasterX0, kCellWidth, 0, kRasterY0, 0, -kCellHeight};
    MakeRaster(files.raster, kRasterCols, kRasterRows, 2, gt, 32633);
    files.rasterNoSrs = at("nosrs.tif");
    const double gt2[6] = {100, 2, 0, 200, 0, -2};
    MakeRaster(files.rasterNoSrs, 4, 3, 1, gt2, 0);

    files.gpkg = at("data.gpkg");
    GDALDatasetH ds = CreateVector("GPKG", files.gpkg);
    OGRLayerH pts = AddLayer(ds, "points", wkbPoint, 4326);
    AddField(pts, "name", OFTString);
    AddField(pts, "count", OFTInteger);
    AddField(pts, "height", OFTReal);
    AddFeature(pts, "POINT (10 50)", "a");
    AddFeature(pts, "POINT (12 52)", "b");
    // Lies inside the box of the first two points, so the layer's extent stays 10 to 12 by 50 to
    // 52.
    AddFeature(pts, "POINT (11 51.5)", "c");
    OGRLayerH attrs = AddLayer(ds, "attrs", wkbNone, 0);
    AddField(attrs, "code", OFTString);
    AddFeature(attrs, nullptr, "x");
    GDALClose(ds);

    files.singleGpkg = at("single.gpkg");
    ds = CreateVector("GPKG", files.singleGpkg);
    OGRLayerH one = AddLayer(ds, "pts", wkbPoint, 32633);
    AddField(one, "name", OFTString);
    AddFeature(one, "POINT (500100 3999900)", "p");
    GDALClose(ds);

    files.emptyGpkg = at("empty.gpkg");
    ds = CreateVector("GPKG", files.emptyGpkg);
    AddLayer(ds, "nothing", wkbPoint, 4326);
    GDALClose(ds);

    files.shapeDir = at("shapes");
    std::filesystem::create_directories(files.shapeDir);
    ds = CreateVector("ESRI Shapefile", Join(files.shapeDir, "roads.shp"));
    OGRLayerH roads = AddLayer(ds, "roads", wkbLineString, 32633);
    AddField(roads, "kind", OFTString);
    // Runs from the lower left to the upper right corner of raster.tif, so both have the same
    // extent.
    AddFeature(roads, "LINESTRING (500000 3999600, 500300 4000000)", "main");
    GDALClose(ds);

    files.csv = at("table.csv");
    WriteFile(files.csv, "id,label\n1,one\n2,two\n");
    files.folder = at("folder");
    std::filesystem::create_directories(files.folder);
    files.coverage = at("grid");
    std::filesystem::create_directories(files.coverage);
    WriteFile(Join(files.coverage, "hdr.adf"), std::string(308, '\0'));
    files.plain = at("notes.txt");
    WriteFile(files.plain, "just some words\n");
    files.garbage = at("garbage.tif");
    // The fixed seed gives the same bytes in every run.
    std::mt19937 gen(7);
    std::string junk(4096, '\0');
    for (auto& c : junk) c = static_cast<char>(gen());
    junk[0] = 'I';  // looks like the start of a TIFF header, and is not one
    junk[1] = 'I';
    WriteFile(files.garbage, junk);
  }
  // The error_code form does not throw on a file system error, which would end the program if it
  // left a destructor.
  ~Holder() {
    std::error_code ec;
    std::filesystem::remove_all(files.dir, ec);
  }
};

}  // namespace

// The language constructs a local static once, even when threads race to it, and destroys it at
// normal exit.
const DataFiles& Files() {
  static Holder holder;
  return holder.files;
}

// An absolute b replaces a: joining "/x" and "/y" gives "/y".
std::string Join(const std::string& a, const std::string& b) { return (std::filesystem::path(a) / b).string(); }

ComPtr<IGPUtilities> Utilities() { return Make<IGPUtilities>(CLSID_GPUtilities); }

// A failed status is handed back, not reported as a test failure, so tests can ask for paths that
// must be refused.
ComPtr<IDataElement> Element(const std::string& path, HRESULT* hr) {
  ComPtr<IDataElement> e;
  HRESULT r = Utilities()->MakeDataElement(Bstr::FromUtf8(path).Get(), e.Put());
  if (hr) *hr = r;
  return e;
}

ComPtr<ISpatialReference> Srs(const std::string& userInput) {
  ComPtr<ISpatialReference> sr;
  EXPECT_EQ(ka::host::MakeSpatialReference(userInput, sr.Put()), S_OK) << userInput;
  return sr;
}

std::string TextOf(IGPValue* value) {
  Bstr text;
  EXPECT_EQ(value->GetAsText(text.Out()), S_OK);
  return text.Utf8();
}

std::string PathOf(IDataElement* element) {
  Bstr text;
  EXPECT_EQ(element->get_CatalogPath(text.Out()), S_OK);
  return text.Utf8();
}

// The code stays -1 when the call hands back no message, which keeps that case apart from 0.
SetResult SetText(IGPValue* value, const std::string& text) {
  ComPtr<IGPMessage> message;
  HRESULT hr = value->SetAsText(Bstr::FromUtf8(text).Get(), message.Put());
  LONG code = -1;
  if (message) message->get_ErrorCode(&code);
  return {hr, code};
}

// Save does not write the class identifier, as IPersistStream defines it, so the caller has to
// name the class to make.
ComPtr<IGPValue> StreamCopy(IGPValue* value, REFCLSID clsid) {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateMemoryStream(stream.Put()), S_OK);
  auto persist = QueryAs<IPersistStream>(value);
  EXPECT_TRUE(persist);
  if (!persist) return nullptr;
  EXPECT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  // Save leaves the position behind the last byte; without going back, Load would start at the
  // end.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  auto copy = Make<IPersistStream>(clsid);
  EXPECT_EQ(copy->Load(stream.Get()), S_OK);
  return copy.As<IGPValue>();
}

}  // namespace ka::test
