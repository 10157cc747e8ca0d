// Data elements made from paths: which kind a path names, what each kind
// answers, and what a raster, a feature class and a table read.
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/host_spatial.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

// Asks only whether the interface is there. The pointer QueryAs hands back is a temporary that
// goes away with the expression, so a probe leaves no reference behind and cannot disturb a live
// count taken around it.
template <class I>
bool Answers(IUnknown* p) {
  return static_cast<bool>(QueryAs<I>(p));
}

// One path with the kind and name its element must report; the label is what a failing case shows
// in the test output.
struct KindCase {
  const char* label;
  std::string path;
  LONG kind;
  const char* name;
};

// Built on call because the paths come from Files() at run time. The expected name is the last
// part of the path once blanks and a trailing separator are gone: a layer gives its own name
// ("points"), and the same shapefile is "roads.shp" or "roads" depending on how it was reached. A
// GeoPackage given without a layer counts as a feature class when it holds one layer and as a
// plain file when it holds several.
std::vector<KindCase> KindCases() {
  const DataFiles& f = Files();
  return {
      {"GeoTIFF", f.raster, DataElementRasterDataset, "raster.tif"},
      {"GeoTIFF without spatial reference", f.rasterNoSrs, DataElementRasterDataset, "nosrs.tif"},
      {"GeoPackage point layer", Join(f.gpkg, "points"), DataElementFeatureClass, "points"},
      {"GeoPackage attribute table", Join(f.gpkg, "attrs"), DataElementTable, "attrs"},
      {"GeoPackage of one layer", f.singleGpkg, DataElementFeatureClass, "single.gpkg"},
      {"GeoPackage of several layers is a file", f.gpkg, DataElementFile, "data.gpkg"},
      {"shapefile", Join(f.shapeDir, "roads.shp"), DataElementFeatureClass, "roads.shp"},
      {"shapefile as a layer of its folder", Join(f.shapeDir, "roads"), DataElementFeatureClass, "roads"},
      {"CSV", f.csv, DataElementTable, "table.csv"},
      {"folder", f.folder, DataElementFolder, "folder"},
      {"folder with a trailing separator", f.folder + "/", DataElementFolder, "folder"},
      {"folder of shapefiles", f.shapeDir, DataElementFolder, "shapes"},
      {"plain file", f.plain, DataElementFile, "notes.txt"},
      {"garbage named .tif", f.garbage, DataElementFile, "garbage.tif"},
      {"path in blanks", "  " + f.raster + " ", DataElementRasterDataset, "raster.tif"},
  };
}

// The live counts are taken before the first element exists and compared after the loop, when the
// pointers of every pass have left their scope; a reference kept by any call in between would show
// as a difference.
TEST(DataElementKinds, MakeDataElementNamesEachKind) {
  const auto before = CurrentLiveCounts();
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.label);
    HRESULT hr = E_FAIL;
    auto e = Element(c.path, &hr);
    // An ASSERT that fails leaves the whole test, not just this pass, so later cases and the final
    // count are skipped. It is used where going on would mean calling through an empty pointer.
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(e);
    LONG kind = -1;
    EXPECT_EQ(e->get_Kind(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    Bstr name;
    EXPECT_EQ(e->get_Name(name.Out()), S_OK);
    EXPECT_EQ(name.Utf8(), c.name);
    // What each kind answers beside IDataElement.
    const bool geo = kind == DataElementRasterDataset || kind == DataElementFeatureClass;
    // These expectations follow the kind the element reported. A feature class answers the two geo
    // interfaces and IDETable but not IDERasterDataset, a raster the geo ones and
    // IDERasterDataset, a table IDETable alone, and a folder or file none of the four.
    EXPECT_EQ(Answers<IDEGeoDataset>(e.Get()), geo);
    EXPECT_EQ(Answers<IGeoDataset>(e.Get()), geo);
    EXPECT_EQ(Answers<IDERasterDataset>(e.Get()), kind == DataElementRasterDataset);
    EXPECT_EQ(Answers<IDETable>(e.Get()), kind == DataElementFeatureClass || kind == DataElementTable);
    EXPECT_TRUE(Answers<IGPValue>(e.Get()));
    EXPECT_TRUE(Answers<IPersist>(e.Get()));
    // The element's text is its path, blanks dropped.
    auto value = e.As<IGPValue>();
    // The expected text is worked out here rather than stored in the case. Only blanks go: two are
    // cut in front of the raster path and one behind it, while "folder/" keeps its separator in
    // the text although the element's name is "folder".
    std::string trimmed = c.path;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    EXPECT_EQ(TextOf(value.Get()), trimmed);
    // Starts as the wrong answer, so a call that returned S_OK without writing its result would be
    // caught.
    VARIANT_BOOL empty = VARIANT_TRUE;
    EXPECT_EQ(value->IsEmpty(&empty), S_OK);
    EXPECT_EQ(empty, VARIANT_FALSE);
  }
  // Still holds although every element was asked for several interfaces: each of those pointers
  // was released within its own pass.
  EXPECT_EQ(CurrentLiveCounts(), before);
}

TEST(DataElementKinds, PathsThatNameNothingFail) {
  const DataFiles& f = Files();
  // The folder path with 5000 separators still spells a real directory on POSIX, where repeated
  // separators count as one, so it has to be refused for its length. The last two entries are
  // written in GDAL's own notation, a driver prefix and the in-memory file system, which must not
  // name an element either.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"missing file", Join(f.dir.string(), "missing.tif")},
      {"missing folder and file", Join(f.dir.string(), "no/such/thing")},
      {"empty", ""},
      {"blanks", "   "},
      {"missing layer", Join(f.gpkg, "nolayer")},
      {"layer of a file that holds none", Join(f.plain, "x")},
      {"layer of a raster", Join(f.raster, "band")},
      {"device", "/dev/null"},
      {"ten megabyte path", std::string(10 * 1024 * 1024, 'a')},
      {"long path of real folders", f.dir.string() + std::string(5000, '/')},
      {"driver prefix", "GPKG:" + f.gpkg + ":points"},
      {"virtual file system", "/vsimem/nothing.tif"},
  };
  const auto before = CurrentLiveCounts();
  auto util = Utilities();
  for (const auto& [label, path] : cases) {
    SCOPED_TRACE(label);
    // Declared inside the loop so that each case starts with empty pointers; the checks that they
    // are still empty then show that a failed call hands out nothing.
    ComPtr<IDataElement> e;
    EXPECT_EQ(util->MakeDataElement(Bstr::FromUtf8(path).Get(), e.Put()), E_FAIL);
    EXPECT_FALSE(e);
    ComPtr<IUnknown> ds;
    EXPECT_EQ(util->OpenDataset(Bstr::FromUtf8(path).Get(), ds.Put()), E_FAIL);
    EXPECT_FALSE(ds);
  }
  // A path holding a NUL names nothing either.
  std::u16string withNul = Utf8ToUtf16(f.raster);
  // Puts the NUL just before the four characters of ".tif", so "raster.tif" becomes "raster", NUL,
  // ".tif". The string carries its length, so the characters after the NUL are still part of the
  // path and the whole of it must be judged, not the part in front.
  withNul.insert(withNul.size() - 4, 1, u'\0');
  ComPtr<IDataElement> e;
  EXPECT_EQ(util->MakeDataElement(Bstr(withNul).Get(), e.Put()), E_FAIL);
  // A null BSTR means the empty string by COM convention and fails as the empty path does. The
  // next call pairs a good path with a null result pointer, so its different code can come only
  // from the pointer.
  EXPECT_EQ(util->MakeDataElement(nullptr, e.Put()), E_FAIL);
  EXPECT_EQ(util->MakeDataElement(Bstr::FromUtf8(f.raster).Get(), nullptr), E_POINTER);
  // Both pointers live to the end of the test, so they have to be let go by hand before the counts
  // are compared; otherwise the utilities object itself would be counted.
  util.Reset();
  e.Reset();
  EXPECT_EQ(CurrentLiveCounts(), before);
}

class RasterElement : public DataTest {};

TEST_F(RasterElement, ReadsCellSizeBandsExtentAndSpatialReference) {
  auto e = Element(Files().raster);
  ASSERT_TRUE(e);
  auto raster = e.As<IDERasterDataset>();
  double w = 0, h = 0;
  ASSERT_EQ(raster->get_MeanCellSize(&w, &h), S_OK);
  EXPECT_DOUBLE_EQ(w, kCellWidth);
  EXPECT_DOUBLE_EQ(h, kCellHeight);
  LONG bands = 0;
  EXPECT_EQ(raster->get_BandCount(&bands), S_OK);
  EXPECT_EQ(bands, 2);

  ComPtr<IEnvelope> env;
  ASSERT_EQ(e.As<IDEGeoDataset>()->get_Extent(env.Put()), S_OK);
  double x0, y0, x1, y1;
  env->get_XMin(&x0);
  env->get_YMin(&y0);
  env->get_XMax(&x1);
  env->get_YMax(&y1);
  // kRasterY0 is the top edge, since rows run downwards from it. It is therefore YMax, and YMin
  // lies the height of all rows below it; in x the origin is the left edge and the columns are
  // added.
  EXPECT_DOUBLE_EQ(x0, kRasterX0);
  EXPECT_DOUBLE_EQ(x1, kRasterX0 + kRasterCols * kCellWidth);
  EXPECT_DOUBLE_EQ(y0, kRasterY0 - kRasterRows * kCellHeight);
  EXPECT_DOUBLE_EQ(y1, kRasterY0);

  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(e.As<IDEGeoDataset>()->get_SpatialReference(sr.Put()), S_OK);
  VARIANT_BOOL same = VARIANT_FALSE;
  // Asked against two neighbouring UTM zones, 33 and 32 north. The flag is TRUE when the second
  // question is put, so the FALSE after it must have been written by the call.
  EXPECT_EQ(sr->IsSame(Srs("EPSG:32633").Get(), &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
  EXPECT_EQ(sr->IsSame(Srs("EPSG:32632").Get(), &same), S_OK);
  EXPECT_EQ(same, VARIANT_FALSE);
  // The extent is given in the element's spatial reference.
  ComPtr<ISpatialReference> envSr;
  env->get_SpatialReference(envSr.Put());
  ASSERT_TRUE(envSr);
  envSr->IsSame(sr.Get(), &same);
  EXPECT_EQ(same, VARIANT_TRUE);

  // The opened dataset answers the same.
  ComPtr<IEnvelope> env2;
  ASSERT_EQ(e.As<IGeoDataset>()->get_Extent(env2.Put()), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  env.As<IClone>()->IsEqual(env2.As<IClone>().Get(), &equal);
  EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(RasterElement, EachExtentIsANewEnvelope) {
  auto geo = Element(Files().raster).As<IDEGeoDataset>();
  ASSERT_TRUE(geo);
  ComPtr<IEnvelope> a, b;
  ASSERT_EQ(geo->get_Extent(a.Put()), S_OK);
  // Overwrites the envelope that was handed out. If the element gave away its own copy, the next
  // extent would start at the 0 written here and not at kRasterX0.
  ASSERT_EQ(a->PutCoords(0, 0, 1, 1), S_OK);
  ASSERT_EQ(geo->get_Extent(b.Put()), S_OK);
  EXPECT_FALSE(SameObject(a.Get(), b.Get()));
  double x0 = 0;
  b->get_XMin(&x0);
  EXPECT_DOUBLE_EQ(x0, kRasterX0);
}

TEST_F(RasterElement, WithoutSpatialReferenceAnswersTheUnknownCoordinateSystem) {
  auto geo = Element(Files().rasterNoSrs).As<IDEGeoDataset>();
  ASSERT_TRUE(geo);
  ComPtr<ISpatialReference> sr;
  // A missing spatial reference is not an error: the call succeeds and hands out an object of the
  // unknown kind, so a caller need not deal with a null pointer here. The extent is readable all
  // the same.
  ASSERT_EQ(geo->get_SpatialReference(sr.Put()), S_OK);
  EXPECT_TRUE(QueryAs<IUnknownCoordinateSystem>(sr.Get()));
  ComPtr<IEnvelope> env;
  ASSERT_EQ(geo->get_Extent(env.Put()), S_OK);
  double w = 0, h = 0;
  env->get_Width(&w);
  env->get_Height(&h);
  EXPECT_DOUBLE_EQ(w, 8);
  EXPECT_DOUBLE_EQ(h, 6);
}

TEST_F(RasterElement, PutExtentAndSpatialReferenceAmendTheDescription) {
  auto geo = Element(Files().raster).As<IDEGeoDataset>();
  ComPtr<IEnvelope> env;
  ASSERT_EQ(geo->get_Extent(env.Put()), S_OK);
  // The corners are given the wrong way round: x runs from 5 to 1 and y from 6 to 2. Read back
  // from the element they must be in order, so XMin is 1 and YMax is 6.
  env->PutCoords(5, 6, 1, 2);
  ASSERT_EQ(geo->put_Extent(env.Get()), S_OK);
  ComPtr<IEnvelope> back;
  geo->get_Extent(back.Put());
  double x0, y1;
  back->get_XMin(&x0);
  back->get_YMax(&y1);
  EXPECT_DOUBLE_EQ(x0, 1);
  EXPECT_DOUBLE_EQ(y1, 6);
  ASSERT_EQ(geo->put_SpatialReference(Srs("EPSG:4326").Get()), S_OK);
  ComPtr<ISpatialReference> sr;
  geo->get_SpatialReference(sr.Put());
  VARIANT_BOOL same = VARIANT_FALSE;
  sr->IsSame(Srs("EPSG:4326").Get(), &same);
  EXPECT_EQ(same, VARIANT_TRUE);
  // Null clears the reference. The answer is then the unknown coordinate system, not the one set
  // just before and not a return to the one in the file.
  ASSERT_EQ(geo->put_SpatialReference(nullptr), S_OK);
  geo->get_SpatialReference(sr.Put());
  EXPECT_TRUE(QueryAs<IUnknownCoordinateSystem>(sr.Get()));
}

// A raster element reads its spatial reference from its file when it is
// first asked for, not when it is described: the answer is the file's own,
// read once and shared by the element's copies.
class RasterSpatialReference : public DataTest {
 protected:
  // These tests delete and alter their files, so they work in a directory of their own and leave
  // the shared ones of Files() alone. The process id and a random number in its name keep runs at
  // the same time apart.
  void SetUp() override {
    DataTest::SetUp();
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("kalmeno-srs-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code passed in, a directory that cannot be removed does not throw out of
    // TearDown, and the base class still gets its turn.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    DataTest::TearDown();
  }
  // Returns the path of the copy. Copying again under the same name puts the file back at the same
  // path, which is how a test lets a removed raster reappear.
  std::string Copy(const std::string& from, const char* name) {
    const std::string to = (dir_ / name).string();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  // GDAL's own reading of the file's spatial reference, as WKT; empty
  // when it has none.
  static std::string GdalWkt(const std::string& path) {
    GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    EXPECT_NE(ds, nullptr);
    std::string wkt;
    // EXPECT records a failed open but does not return, so the null handle has to be caught here
    // before it is used.
    if (!ds) return wkt;
    // The handle is borrowed from the dataset and must not be used after GDALClose, so the text is
    // made first. That text is allocated by GDAL for the caller, hence the CPLFree, which accepts
    // null if the export gave nothing.
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(ds)) {
      char* text = nullptr;
      // The result is compared character by character with what ExportToWkt gives, so the WKT
      // version and the single-line layout must agree with the element's side. Changing either
      // option breaks the comparison even for equal references.
      const char* const options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
      if (OSRExportToWktEx(srs, &text, options) == OGRERR_NONE && text) wkt = text;
      CPLFree(text);
    }
    GDALClose(ds);
    return wkt;
  }
  // EXPECT and not ASSERT, here and in the other helpers that return a value: a fatal assertion
  // returns without one and does not compile in such a function.
  static std::string WktOf(ISpatialReference* sr) {
    Bstr wkt;
    EXPECT_EQ(sr->ExportToWkt(wkt.Out()), S_OK);
    return wkt.Utf8();
  }
  static ComPtr<IDEGeoDataset> CloneOf(IDataElement* element) {
    ComPtr<IClone> copy;
    EXPECT_EQ(QueryAs<IClone>(element)->Clone(copy.Put()), S_OK);
    return copy.As<IDEGeoDataset>();
  }
  std::filesystem::path dir_;
};

TEST_F(RasterSpatialReference, IsTheFilesOwnReadOnceAndSharedByCopies) {
  const std::string path = Copy(Files().raster, "utm.tif");
  const std::string expected = GdalWkt(path);
  ASSERT_FALSE(expected.empty());
  auto e = Element(path);
  ASSERT_TRUE(e);
  auto geo = e.As<IDEGeoDataset>();
  auto copy = CloneOf(e.Get());  // made before anyone asked
  ASSERT_TRUE(copy);
  ComPtr<ISpatialReference> a, b, c;
  ASSERT_EQ(geo->get_SpatialReference(a.Put()), S_OK);
  EXPECT_EQ(WktOf(a.Get()), expected);
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(a->IsSame(Srs("EPSG:32633").Get(), &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
  ASSERT_EQ(copy->get_SpatialReference(b.Put()), S_OK);
  // Checks for the same object, not an equal one. The copy was made before the first read, so it
  // can hand out this very object only if it shares the place where the reference is kept, not
  // just its value at the time of copying.
  EXPECT_TRUE(SameObject(a.Get(), b.Get()));
  // Read once: with the file gone the element, its copies and a copy made
  // now answer as before, and so does the extent.
  std::filesystem::remove(path);
  // A second read of the file would now fail, so success shows that the kept reference is used.
  ASSERT_EQ(geo->get_SpatialReference(c.Put()), S_OK);
  EXPECT_TRUE(SameObject(a.Get(), c.Get()));
  auto late = CloneOf(e.Get());
  ComPtr<ISpatialReference> d;
  ASSERT_EQ(late->get_SpatialReference(d.Put()), S_OK);
  EXPECT_TRUE(SameObject(a.Get(), d.Get()));
  ComPtr<IEnvelope> env;
  ASSERT_EQ(late->get_Extent(env.Put()), S_OK);
  double x0 = 0, y1 = 0;
  env->get_XMin(&x0);
  env->get_YMax(&y1);
  EXPECT_DOUBLE_EQ(x0, kRasterX0);
  EXPECT_DOUBLE_EQ(y1, kRasterY0);
  ComPtr<ISpatialReference> envSr;
  ASSERT_EQ(env->get_SpatialReference(envSr.Put()), S_OK);
  ASSERT_TRUE(envSr);
  EXPECT_EQ(envSr->IsSame(a.Get(), &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
}

// A file GDAL reads no spatial reference from (here its side file names
// one that does not parse) gives the unknown coordinate system, as GDAL
// gives none, whenever it is asked.
TEST_F(RasterSpatialReference, AFileWhoseSpatialReferenceDoesNotReadGivesTheUnknownOne) {
  const std::string path = Copy(Files().rasterNoSrs, "unreadable.tif");
  {
    // The block ends the stream's life, which writes out and closes the side file before GDAL
    // opens the raster. GDAL looks for it under the raster's full name with ".aux.xml" added.
    std::ofstream aux(path + ".aux.xml");
    aux << "<PAMDataset><SRS dataAxisToSRSAxisMapping=\"1,2\">not a definition</SRS></PAMDataset>\n";
  }
  // Makes sure of the premise: GDAL itself must read no reference here, or the rest would test
  // nothing.
  EXPECT_EQ(GdalWkt(path), "");
  auto e = Element(path);
  ASSERT_TRUE(e);
  // The first pass meets the file for the first time and the second asks an element that has
  // already looked; both must give the unknown system, and neither may fail.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(e.As<IDEGeoDataset>()->get_SpatialReference(sr.Put()), S_OK);
    EXPECT_TRUE(QueryAs<IUnknownCoordinateSystem>(sr.Get()));
    ComPtr<IEnvelope> env;
    ASSERT_EQ(e.As<IDEGeoDataset>()->get_Extent(env.Put()), S_OK);
    double w = 0;
    env->get_Width(&w);
    EXPECT_DOUBLE_EQ(w, 8);
  }
}

// A raster removed before its spatial reference was asked for cannot give
// it: the element fails as one whose dataset is gone does, for the extent
// too, and answers again once the file is back.
TEST_F(RasterSpatialReference, AFileGoneBeforeItWasAskedForFailsUntilItIsBack) {
  const std::string path = Copy(Files().raster, "gone.tif");
  auto e = Element(path);
  ASSERT_TRUE(e);
  auto geo = e.As<IDEGeoDataset>();
  std::filesystem::remove(path);
  // Asked twice so that a failure on the first pass cannot change the second. Unlike a file that
  // was read and has no reference, a file that is gone gives an error, not the unknown system. The
  // extent fails with it because the envelope carries the reference.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(geo->get_SpatialReference(sr.Put()), E_FAIL);
    EXPECT_FALSE(sr);
    ComPtr<IEnvelope> env;
    EXPECT_EQ(geo->get_Extent(env.Put()), E_FAIL);
    EXPECT_FALSE(env);
  }
  // What was read when it was described stays.
  double w = 0, h = 0;
  ASSERT_EQ(e.As<IDERasterDataset>()->get_MeanCellSize(&w, &h), S_OK);
  EXPECT_DOUBLE_EQ(w, kCellWidth);
  EXPECT_EQ(PathOf(e.Get()), path);
  // Told a spatial reference, it needs none from the file.
  auto told = CloneOf(e.Get());
  ASSERT_EQ(told->put_SpatialReference(Srs("EPSG:4326").Get()), S_OK);
  ComPtr<ISpatialReference> geographic;
  ASSERT_EQ(told->get_SpatialReference(geographic.Put()), S_OK);
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(geographic->IsSame(Srs("EPSG:4326").Get(), &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);

  Copy(Files().raster, "gone.tif");
  ComPtr<ISpatialReference> back;
  // The same element, not a new one, now succeeds, so the earlier failures were not kept as its
  // answer.
  ASSERT_EQ(geo->get_SpatialReference(back.Put()), S_OK);
  EXPECT_EQ(WktOf(back.Get()), GdalWkt(path));
}

// Copies asked on several threads at once read the file once between them
// and all hand out the one reference.
TEST_F(RasterSpatialReference, CopiesAskedOnSeveralThreadsShareOneRead) {
  const std::string path = Copy(Files().raster, "threads.tif");
  auto e = Element(path);
  ASSERT_TRUE(e);
  constexpr int kThreads = 8;
  std::vector<ComPtr<IDEGeoDataset>> copies;
  for (int i = 0; i < kThreads; ++i) copies.push_back(CloneOf(e.Get()));
  // Both vectors have their full size before a thread starts, so each thread writes to its own
  // slot without a lock and nothing moves. E_UNEXPECTED marks a slot whose thread never stored a
  // result.
  std::vector<ComPtr<ISpatialReference>> answers(kThreads);
  std::vector<HRESULT> status(kThreads, E_UNEXPECTED);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing its own while threads run;
  // the vectors are captured by reference and outlive the threads.
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      status[static_cast<std::size_t>(i)] =
          copies[static_cast<std::size_t>(i)]->get_SpatialReference(answers[static_cast<std::size_t>(i)].Put());
    });
  // Must come before any result is read, and no ASSERT may stand between start and join: leaving
  // the test with a running thread in the vector would end the process.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(status[static_cast<std::size_t>(i)], S_OK);
    ASSERT_TRUE(answers[static_cast<std::size_t>(i)]);
    // Comparing each answer with the first is enough to show that all eight are one object.
    EXPECT_TRUE(SameObject(answers[0].Get(), answers[static_cast<std::size_t>(i)].Get()));
  }
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(answers[0]->IsSame(Srs("EPSG:32633").Get(), &same), S_OK);
  EXPECT_EQ(same, VARIANT_TRUE);
}

class VectorElement : public DataTest {};

TEST_F(VectorElement, FeatureClassReadsExtentSpatialReferenceAndFields) {
  auto e = Element(Join(Files().gpkg, "points"));
  ASSERT_TRUE(e);
  ComPtr<IEnvelope> env;
  ASSERT_EQ(e.As<IDEGeoDataset>()->get_Extent(env.Put()), S_OK);
  double x0, y0, x1, y1;
  env->get_XMin(&x0);
  env->get_YMin(&y0);
  env->get_XMax(&x1);
  env->get_YMax(&y1);
  EXPECT_DOUBLE_EQ(x0, 10);
  EXPECT_DOUBLE_EQ(y0, 50);
  EXPECT_DOUBLE_EQ(x1, 12);
  EXPECT_DOUBLE_EQ(y1, 52);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(e.As<IDEGeoDataset>()->get_SpatialReference(sr.Put()), S_OK);
  VARIANT_BOOL same = VARIANT_FALSE;
  sr->IsSame(Srs("EPSG:4326").Get(), &same);
  EXPECT_EQ(same, VARIANT_TRUE);
  // Raster questions are not answered by feature classes.
  EXPECT_FALSE(e.As<IDERasterDataset>());
}

// The expected fields stand in the order of their index. The geometry and the feature id are not
// among them, as GDAL keeps both apart from the attribute fields; for the points only name, count
// and height are listed.
struct FieldCase {
  const char* label;
  std::string path;
  std::vector<std::pair<std::string, LONG>> fields;
};

TEST_F(VectorElement, TablesListTheirFields) {
  const DataFiles& f = Files();
  const std::vector<FieldCase> cases = {
      {"GeoPackage points",
       Join(f.gpkg, "points"),
       {{"name", GPFieldTypeString}, {"count", GPFieldTypeInteger}, {"height", GPFieldTypeDouble}}},
      {"GeoPackage attributes", Join(f.gpkg, "attrs"), {{"code", GPFieldTypeString}}},
      {"CSV", f.csv, {{"id", GPFieldTypeString}, {"label", GPFieldTypeString}}},
      {"shapefile", Join(f.shapeDir, "roads.shp"), {{"kind", GPFieldTypeString}}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto table = Element(c.path).As<IDETable>();
    ASSERT_TRUE(table);
    auto types = table.As<IDETableFieldTypes>();
    ASSERT_TRUE(types);
    LONG n = -1;
    ASSERT_EQ(table->get_FieldCount(&n), S_OK);
    // Has to stop the test on a mismatch, since the loop uses the same index for the element and
    // for the expected list.
    ASSERT_EQ(n, static_cast<LONG>(c.fields.size()));
    for (LONG i = 0; i < n; ++i) {
      Bstr name;
      ASSERT_EQ(table->get_FieldName(i, name.Out()), S_OK);
      EXPECT_EQ(name.Utf8(), c.fields[static_cast<std::size_t>(i)].first);
      LONG type = -1;
      ASSERT_EQ(types->get_FieldType(i, &type), S_OK);
      EXPECT_EQ(type, c.fields[static_cast<std::size_t>(i)].second);
    }
    Bstr none;
    // The index n is one past the end: for the three fields of the points, 0 to 2 are valid, while
    // 3 and -1 are refused as bad arguments.
    EXPECT_EQ(table->get_FieldName(n, none.Out()), E_INVALIDARG);
    EXPECT_EQ(table->get_FieldName(-1, none.Out()), E_INVALIDARG);
  }
}

TEST_F(VectorElement, EmptyLayerHasAnEmptyExtent) {
  auto geo = Element(Files().emptyGpkg).As<IDEGeoDataset>();
  ASSERT_TRUE(geo);
  ComPtr<IEnvelope> env;
  // A layer without features still has a dataset, so the call succeeds and the envelope says that
  // it is empty. That differs from a value that holds no dataset at all, whose get_Extent fails.
  ASSERT_EQ(geo->get_Extent(env.Put()), S_OK);
  VARIANT_BOOL empty = VARIANT_FALSE;
  env->get_IsEmpty(&empty);
  EXPECT_EQ(empty, VARIANT_TRUE);
}

// SetAsText of each class accepts exactly the paths of its kind.
struct SetCase {
  const char* label;
  const CLSID* clsid;
  std::string path;
  bool accepted;
};

class DataElementText : public DataTest {};

TEST_F(DataElementText, EachClassAcceptsItsOwnKind) {
  const DataFiles& f = Files();
  // The class decides, not the kind MakeDataElement would choose: a raster is accepted as a file,
  // though MakeDataElement calls it a raster. A feature class is refused as a table, although its
  // element does answer IDETable.
  const std::vector<SetCase> cases = {
      {"raster as raster", &CLSID_DERasterDataset, f.raster, true},
      {"feature class as raster", &CLSID_DERasterDataset, Join(f.gpkg, "points"), false},
      {"garbage as raster", &CLSID_DERasterDataset, f.garbage, false},
      {"coverage folder as raster (no real grid)", &CLSID_DERasterDataset, f.coverage, false},
      {"feature class", &CLSID_DEFeatureClass, Join(f.gpkg, "points"), true},
      {"table as feature class", &CLSID_DEFeatureClass, Join(f.gpkg, "attrs"), false},
      {"raster as feature class", &CLSID_DEFeatureClass, f.raster, false},
      {"table", &CLSID_DETable, f.csv, true},
      {"feature class as table", &CLSID_DETable, Join(f.gpkg, "points"), false},
      {"file", &CLSID_DEFile, f.plain, true},
      {"raster file as file", &CLSID_DEFile, f.raster, true},
      {"folder as file", &CLSID_DEFile, f.folder, false},
      {"folder", &CLSID_DEFolder, f.folder, true},
      {"file as folder", &CLSID_DEFolder, f.plain, false},
      {"missing", &CLSID_DEFolder, Join(f.dir.string(), "missing"), false},
      {"ten megabytes", &CLSID_DEFile, std::string(10 * 1024 * 1024, 'x'), false},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto value = Make<IGPValue>(*c.clsid);
    ASSERT_TRUE(value);
    SetResult r = SetText(value.Get(), c.path);
    // Refusing a text is not a failed call: the result is S_OK both ways and the message code
    // tells them apart, 0 for accepted and something else for refused. A caller that looks at the
    // HRESULT alone would miss it.
    EXPECT_EQ(r.hr, S_OK);
    VARIANT_BOOL empty = VARIANT_FALSE;
    value->IsEmpty(&empty);
    if (c.accepted) {
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(empty, VARIANT_FALSE);
      EXPECT_EQ(TextOf(value.Get()), c.path);
    } else {
      EXPECT_NE(r.code, 0);
      // A refused value must end up empty in both respects, with no text left from the attempt.
      EXPECT_EQ(empty, VARIANT_TRUE);
      EXPECT_EQ(TextOf(value.Get()), "");
    }
  }
}

TEST_F(DataElementText, RefusedTextEmptiesAValueThatHeldOne) {
  auto value = Make<IGPValue>(CLSID_DERasterDataset);
  ASSERT_EQ(SetText(value.Get(), Files().raster).code, 0);
  SetResult r = SetText(value.Get(), Files().plain);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(TextOf(value.Get()), "");
  double w, h;
  // With the earlier raster dropped, its description goes too: the cell size and the extent fail
  // and do not go on answering for the old path.
  EXPECT_EQ(value.As<IDERasterDataset>()->get_MeanCellSize(&w, &h), E_FAIL);
  ComPtr<IEnvelope> env;
  EXPECT_EQ(value.As<IDEGeoDataset>()->get_Extent(env.Put()), E_FAIL);
  // The refusal is an error message.
  ComPtr<IGPMessage> message;
  // Calls SetAsText directly because the message object itself is wanted here, where SetText is
  // read for its code.
  ASSERT_EQ(value->SetAsText(Bstr::FromUtf8(Files().plain).Get(), message.Put()), S_OK);
  ASSERT_TRUE(message);
  VARIANT_BOOL error = VARIANT_FALSE;
  message->IsError(&error);
  EXPECT_EQ(error, VARIANT_TRUE);
  // An empty text gives the empty-value message.
  EXPECT_EQ(SetText(value.Get(), "").code, 893);
}

TEST_F(DataElementText, CloneAssignAndEquality) {
  auto a = Make<IGPValue>(CLSID_DERasterDataset);
  ASSERT_EQ(SetText(a.Get(), Files().raster).code, 0);
  ComPtr<IClone> copy;
  ASSERT_EQ(a.As<IClone>()->Clone(copy.Put()), S_OK);
  ASSERT_TRUE(copy);
  double w = 0, h = 0;
  ASSERT_EQ(copy.As<IDERasterDataset>()->get_MeanCellSize(&w, &h), S_OK);
  EXPECT_DOUBLE_EQ(h, kCellHeight);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(a.As<IClone>()->IsEqual(copy.Get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  // Another raster differs; another kind cannot be assigned.
  auto b = Make<IGPValue>(CLSID_DERasterDataset);
  ASSERT_EQ(SetText(b.Get(), Files().rasterNoSrs).code, 0);
  a.As<IClone>()->IsEqual(b.As<IClone>().Get(), &equal);
  EXPECT_EQ(equal, VARIANT_FALSE);
  auto table = Make<IGPValue>(CLSID_DETable);
  ASSERT_EQ(SetText(table.Get(), Files().csv).code, 0);
  // Assigning across kinds is refused as a bad argument and leaves the target as it was, which the
  // unchanged path of the raster shows.
  EXPECT_EQ(a.As<IClone>()->Assign(table.As<IClone>().Get()), E_INVALIDARG);
  EXPECT_EQ(TextOf(a.Get()), Files().raster);
  // Between two rasters the assignment replaces everything: b held the raster without a reference
  // and afterwards gives the path and the cell size of a.
  EXPECT_EQ(b.As<IClone>()->Assign(a.As<IClone>().Get()), S_OK);
  EXPECT_EQ(TextOf(b.Get()), Files().raster);
  ASSERT_EQ(b.As<IDERasterDataset>()->get_MeanCellSize(&w, &h), S_OK);
  EXPECT_DOUBLE_EQ(w, kCellWidth);
}

}  // namespace
}  // namespace ka::test
