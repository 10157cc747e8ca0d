// The rasters of the command's worked examples, written by the data module
// and read back with GDAL: the cells, the attribute tables, the stored
// statistics and the two tables of the GeoPackage.
#include <gdal.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "framework/data_module_services.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/errorinfo.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

// Has the data module write its example rasters into a temporary folder and opens them with GDAL
// directly, so that the checks do not rest on the module's own reading. Write asks for a fixed
// grid of 20 by 10 cells, 30 wide, in EPSG 32633; the tests then count the cells by value and hold
// the attribute tables against those counts. GDALAllRegister must run before the first GDALOpen.
// Each Dataset is declared after its TempFolder, so it closes before the folder object is
// destroyed.
struct Closer {
  void operator()(void* ds) const {
    if (ds) GDALClose(ds);
  }
};
using Dataset = std::unique_ptr<void, Closer>;

// The reason the data module posted for the last failure.
std::string PostedReason() {
  ComPtr<IErrorInfo> info;
  // Compares with S_OK instead of using FAILED, because S_FALSE is a success code that means no
  // error object is set.
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
  Bstr text;
  (void)info->GetDescription(text.Out());  // no description reads as none
  return text.Utf8();
}

HRESULT Write(const std::string& folder) {
  ComPtr<IDataFileServices> files;
  HRESULT hr = CreateAndRun(CLSID_DataFileServices, &files);
  if (FAILED(hr)) return hr;
  hr = files->WriteExampleRasters(Bstr::FromUtf8(folder).Get(), 20, 10, 30, 32633, 500000, 5100000);
  // ADD_FAILURE notes the reason without leaving the function; the caller's ASSERT on the returned
  // code ends the test.
  if (FAILED(hr)) ADD_FAILURE() << PostedReason();
  return hr;
}

// value -> cells, from the band's cells (NoData left out).
std::map<int, int> Counts(GDALRasterBandH band) {
  const int columns = GDALGetRasterBandXSize(band), rows = GDALGetRasterBandYSize(band);
  // GDAL returns some number even if the band has no NoData value, so this flag decides whether
  // noData counts at all.
  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  // The cast comes before the multiplication so that the product is formed in size_t and not in
  // int.
  std::vector<int> cells(static_cast<std::size_t>(columns) * rows);
  // GDAL converts the cells to 32-bit integers, so Byte and Int16 bands share one path. The buffer
  // is as large as the window, so nothing is resampled, and the zero spacings mean tightly packed
  // cells.
  EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, columns, rows, cells.data(), columns, rows, GDT_Int32, 0, 0), CE_None);
  std::map<int, int> counts;
  for (int v : cells)
    if (!hasNoData || v != noData) ++counts[v];
  return counts;
}

// value -> Count column of the band's attribute table.
std::map<int, int> TableCounts(GDALRasterBandH band) {
  std::map<int, int> counts;
  // The table belongs to the band and must not be freed here. Without one the result is empty,
  // which cannot equal the cell counts the caller has already found not to be empty.
  GDALRasterAttributeTableH rat = GDALGetDefaultRAT(band);
  if (!rat) return counts;
  int value = -1, count = -1;
  // Finds the columns by name, so their order in the file does not matter. If either is missing,
  // the result is empty too.
  for (int c = 0; c < GDALRATGetColumnCount(rat); ++c) {
    if (std::string(GDALRATGetNameOfCol(rat, c)) == "Value") value = c;
    if (std::string(GDALRATGetNameOfCol(rat, c)) == "Count") count = c;
  }
  if (value < 0 || count < 0) return counts;
  for (int r = 0; r < GDALRATGetRowCount(rat); ++r)
    counts[GDALRATGetValueAsInt(rat, r, value)] = GDALRATGetValueAsInt(rat, r, count);
  return counts;
}

TEST(ExampleRasters, EveryFileHoldsWhatTheExamplesRead) {
  GDALAllRegister();
  TempFolder folder;
  ASSERT_EQ(Write(folder.Dir().string()), S_OK);
  struct Case {
    const char* file;
    GDALDataType type;
    int lowest, highest;
  } cases[] = {{"elevation.tif", GDT_Int16, 0, 100}, {"land use.tif", GDT_Byte, 1, 3}, {"slope.tif", GDT_Byte, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Dataset ds(GDALOpen(folder.Path(c.file).c_str(), GA_ReadOnly));
    ASSERT_TRUE(ds);
    EXPECT_EQ(GDALGetRasterXSize(ds.get()), 20);
    EXPECT_EQ(GDALGetRasterYSize(ds.get()), 10);
    double t[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(ds.get(), t), CE_None);
    // The second of GDAL's six coefficients is the cell width.
    EXPECT_EQ(t[1], 30);
    EXPECT_NE(std::string(GDALGetProjectionRef(ds.get())).find("32633"), std::string::npos);
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    EXPECT_EQ(GDALGetRasterDataType(band), c.type);
    const std::map<int, int> counts = Counts(band);
    ASSERT_FALSE(counts.empty());
    // A std::map is sorted by key, so its first and last entries hold the lowest and highest cell
    // values.
    EXPECT_EQ(counts.begin()->first, c.lowest);
    EXPECT_EQ(counts.rbegin()->first, c.highest);
    // Counts leaves NoData out, so the attribute table must leave it out as well.
    EXPECT_EQ(TableCounts(band), counts) << "the attribute table counts the cells";
  }
  // The elevations carry their statistics; the others do not.
  Dataset elevation(GDALOpen(folder.Path("elevation.tif").c_str(), GA_ReadOnly));
  // Starts min at -1 so that a variable left untouched cannot pass for the expected 0.
  double min = -1, max = -1, mean = 0, sd = 0;
  // The two FALSE arguments refuse approximate figures and forbid computing them, so only
  // statistics already stored can give CE_None. The slope check below relies on the same call not
  // succeeding.
  ASSERT_EQ(GDALGetRasterStatistics(GDALGetRasterBand(elevation.get(), 1), FALSE, FALSE, &min, &max, &mean, &sd),
            CE_None);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);
  Dataset slope(GDALOpen(folder.Path("slope.tif").c_str(), GA_ReadOnly));
  int hasNoData = 0;
  EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(slope.get(), 1), &hasNoData), 255);
  EXPECT_TRUE(hasNoData);
  std::map<int, int> classes = Counts(GDALGetRasterBand(slope.get(), 1));
  // The grid has 200 cells; 100 and 80 make 180, and the 20 left are one full row.
  EXPECT_EQ(classes, (std::map<int, int>{{1, 100}, {2, 80}})) << "the last row is NoData";
  EXPECT_NE(GDALGetRasterStatistics(GDALGetRasterBand(slope.get(), 1), FALSE, FALSE, &min, &max, &mean, &sd), CE_None);
  // Nothing is left aside.
  for (const auto& e : std::filesystem::directory_iterator(folder.Dir()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST(ExampleRasters, TheGeoPackageHoldsTwoTables) {
  GDALAllRegister();
  TempFolder folder;
  ASSERT_EQ(Write(folder.Dir().string()), S_OK);
  const std::string gpkg = folder.Path("dem.gpkg");
  Dataset ds(GDALOpen(gpkg.c_str(), GA_ReadOnly));
  ASSERT_TRUE(ds);
  char** subdatasets = GDALGetMetadata(ds.get(), "SUBDATASETS");
  // The list belongs to the dataset and is not freed. Two tables with two entries each make 4.
  ASSERT_EQ(CSLCount(subdatasets), 4);  // a NAME and a DESC for each
  std::map<std::string, std::map<int, int>> tables;
  for (const char* table : {"elevation", "slope"}) {
    // The GPKG prefix with file and table name opens one table of the container as a dataset of
    // its own.
    Dataset t(GDALOpen(("GPKG:" + gpkg + ":" + table).c_str(), GA_ReadOnly));
    ASSERT_TRUE(t) << table;
    tables[table] = Counts(GDALGetRasterBand(t.get(), 1));
  }
  EXPECT_EQ(tables["elevation"].rbegin()->first, 100);
  // Four classes of 50 fill all 200 cells, so this table has no NoData, unlike slope.tif with its
  // two classes.
  EXPECT_EQ(tables["slope"], (std::map<int, int>{{1, 50}, {2, 50}, {3, 50}, {4, 50}}));
}

TEST(ExampleRasters, AFolderThatCannotBeWrittenSaysWhy) {
  TempFolder folder;
  ComPtr<IDataFileServices> files;
  ASSERT_EQ(CreateAndRun(CLSID_DataFileServices, &files), S_OK);
  // The path lies inside the temporary folder but is not created, and the writer must not create
  // it either, as the emptiness check below shows.
  EXPECT_EQ(files->WriteExampleRasters(Bstr::FromUtf8(folder.Path("no such folder")).Get(), 20, 10, 30, 32633, 0, 0),
            E_FAIL);
  EXPECT_NE(PostedReason().find("no such folder"), std::string::npos) << PostedReason();
  EXPECT_TRUE(std::filesystem::is_empty(folder.Dir()));
}

// The versions the libraries report, for `kalmeno --version`.
TEST(DataLibraryVersions, AreTheLinkedLibrariesOwn) {
  ComPtr<IDataFileServices> files;
  ASSERT_EQ(CreateAndRun(CLSID_DataFileServices, &files), S_OK);
  Bstr gdal, proj;
  ASSERT_EQ(files->LibraryVersions(gdal.Out(), proj.Out()), S_OK);
  // The expected text comes from the GDAL that this test itself calls. For PROJ only the form is
  // checked: three numbers with dots, then any ending.
  EXPECT_EQ(gdal.Utf8(), GDALVersionInfo("RELEASE_NAME"));
  EXPECT_TRUE(std::regex_match(proj.Utf8(), std::regex(R"(\d+\.\d+\.\d+.*)"))) << proj.Utf8();
  // The first pointer is null and the second is good; one missing output is enough for a refusal.
  EXPECT_EQ(files->LibraryVersions(nullptr, proj.Out()), E_POINTER);
}

}  // namespace
}  // namespace ka::test
