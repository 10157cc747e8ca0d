// Spatial references and the geometry tests of the utility library.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/host_spatial.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

// Checks how spatial references are made, exported and compared, and how the GEOUTIL_ functions
// judge extents, references, coverages and dataset paths. The helpers turn an interface call into
// a plain value and record a failure if the call does not return S_OK, so a test line needs to
// state just the expected answer. References come from Srs, from a class identifier or from
// MakeUnknownSpatialReference, and the tests set these kinds against each other. Where there are
// many inputs, a table holds them with the expected answers and SCOPED_TRACE names the failing
// row.
bool Same(ISpatialReference* a, ISpatialReference* b) {
  VARIANT_BOOL v = VARIANT_FALSE;
  EXPECT_EQ(a->IsSame(b, &v), S_OK);
  return v != VARIANT_FALSE;
}

std::string Wkt(ISpatialReference* sr) {
  Bstr wkt;
  EXPECT_EQ(sr->ExportToWkt(wkt.Out()), S_OK);
  return wkt.Utf8();
}

ComPtr<ISpatialReference> Unknown() {
  ComPtr<ISpatialReference> u;
  EXPECT_EQ(ka::host::MakeUnknownSpatialReference(u.Put()), S_OK);
  return u;
}

class SpatialReferences : public DataTest {};

TEST_F(SpatialReferences, DefinitionsNameExportAndCompare) {
  auto utm = Srs("EPSG:32633");
  Bstr name;
  ASSERT_EQ(utm->get_Name(name.Out()), S_OK);
  EXPECT_NE(name.Utf8().find("UTM zone 33N"), std::string::npos) << name.Utf8();
  std::string wkt = Wkt(utm.Get());
  // rfind with start 0 can match only at the start of the text, so this tests a prefix: 0 on a
  // match, npos otherwise.
  EXPECT_EQ(wkt.rfind("PROJCRS[", 0), 0u) << wkt;
  // A reference made from the exported text is the same; others are not.
  auto fromWkt = Srs(wkt);
  EXPECT_TRUE(Same(utm.Get(), fromWkt.Get()));
  EXPECT_TRUE(Same(fromWkt.Get(), utm.Get()));
  EXPECT_TRUE(Same(utm.Get(), utm.Get()));
  // The temporary ComPtr lives until the end of the full statement, so the raw pointer stays valid
  // during the call.
  EXPECT_FALSE(Same(utm.Get(), Srs("EPSG:32634").Get()));
  EXPECT_FALSE(Same(utm.Get(), Srs("EPSG:4326").Get()));
  EXPECT_FALSE(Same(utm.Get(), Unknown().Get()));
  // A null partner is a proper question: Same still expects S_OK, and the answer is no.
  EXPECT_FALSE(Same(utm.Get(), nullptr));
}

TEST_F(SpatialReferences, UserInputThatDefinesNothingFails) {
  // A definition kept in a file is not read: user texts never open files.
  const std::string file = Join(Files().dir.string(), "utm.wkt");
  // The unnamed stream closes the file at the end of this statement, so the complete definition is
  // on disk before the loop tries its path.
  std::ofstream(file) << Wkt(Srs("EPSG:32633").Get());
  // The last case gives its length because "EPSG:4326" has 9 characters and the zero and the x
  // make 11. Without the length the string would end at the zero and be a good definition.
  const std::vector<std::string> cases = {
      "", "nonsense", "EPSG:999999", file, std::string(300 * 1024, 'E'), std::string("EPSG:4326\0x", 11)};
  for (const std::string& input : cases) {
    // Cuts the trace to 40 characters, as one input is 307,200 characters long.
    SCOPED_TRACE(input.substr(0, 40));
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(ka::host::MakeSpatialReference(input, sr.Put()), E_FAIL);
    EXPECT_FALSE(sr);
  }
  std::filesystem::remove(file);
}

TEST_F(SpatialReferences, MadeByClassIdentifierTakesOneDefinition) {
  auto sr = Make<ISpatialReference>(CLSID_SpatialReference);
  EXPECT_EQ(Wkt(sr.Get()), "");
  EXPECT_FALSE(Same(sr.Get(), Srs("EPSG:4326").Get()));
  auto setup = sr.As<ISpatialReferenceSetup>();
  ASSERT_TRUE(setup);
  // The order of the three imports matters. A failed import does not use up the single definition,
  // so the next one succeeds; the third is well formed but comes too late and must leave EPSG:4326
  // in place.
  EXPECT_EQ(setup->ImportFromUserInput(Bstr(u"nonsense").Get()), E_FAIL);
  ASSERT_EQ(setup->ImportFromUserInput(Bstr(u"EPSG:4326").Get()), S_OK);
  EXPECT_TRUE(Same(sr.Get(), Srs("EPSG:4326").Get()));
  EXPECT_EQ(setup->ImportFromUserInput(Bstr(u"EPSG:32633").Get()), E_UNEXPECTED);
  EXPECT_TRUE(Same(sr.Get(), Srs("EPSG:4326").Get()));
}

TEST_F(SpatialReferences, UnknownCoordinateSystem) {
  auto u = Make<ISpatialReference>(CLSID_UnknownCoordinateSystem);
  EXPECT_TRUE(QueryAs<IUnknownCoordinateSystem>(u.Get()));
  EXPECT_FALSE(QueryAs<IUnknownCoordinateSystem>(Srs("EPSG:4326").Get()));
  EXPECT_EQ(Wkt(u.Get()), "");
  EXPECT_TRUE(Same(u.Get(), Unknown().Get()));
  EXPECT_FALSE(Same(u.Get(), Srs("EPSG:4326").Get()));
}

class GeoUtil : public DataTest {};

TEST_F(GeoUtil, ValidExtent) {
  struct Case {
    const char* label;
    bool empty;
    double xmin, ymin, xmax, ymax;
    bool valid;
  };
  // An extent needs a positive size both ways: x from 3 to 3 and y from 2 to 2 are refused. The
  // infinite row has xmin below xmax, so comparing the edges alone would let it through.
  const Case cases[] = {
      {"ordinary", false, 0, 0, 10, 5, true},        {"empty", true, 0, 0, 0, 0, false},
      {"no width", false, 3, 0, 3, 5, false},        {"no height", false, 0, 2, 10, 2, false},
      {"infinite", false, 0, 0, HUGE_VAL, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto e = Make<IEnvelope>(CLSID_Envelope);
    // The empty row skips PutCoords and leaves the envelope as it was made; its zeros are not
    // used.
    if (!c.empty) {
      ASSERT_EQ(e->PutCoords(c.xmin, c.ymin, c.xmax, c.ymax), S_OK);
    }
    EXPECT_EQ(GEOUTIL_IsValidExtent(e.Get()), c.valid);
  }
  EXPECT_FALSE(GEOUTIL_IsValidExtent(nullptr));
}

TEST_F(GeoUtil, ValidAndCompatibleSpatialReferences) {
  auto utm = Srs("EPSG:32633");
  auto utm2 = Srs("EPSG:32633");
  auto geo = Srs("EPSG:4326");
  auto unknown = Unknown();
  auto unknown2 = Unknown();
  auto undefined = Make<ISpatialReference>(CLSID_SpatialReference);
  EXPECT_TRUE(GEOUTIL_IsValidSpatialReference(utm.Get()));
  EXPECT_FALSE(GEOUTIL_IsValidSpatialReference(nullptr));
  EXPECT_FALSE(GEOUTIL_IsValidSpatialReference(unknown.Get()));
  EXPECT_FALSE(GEOUTIL_IsValidSpatialReference(undefined.Get()));
  struct Case {
    const char* label;
    // Borrowed pointers: the ComPtr variables above own the references and outlive the table.
    ISpatialReference* a;
    ISpatialReference* b;
    bool compatible;
  };
  // Null, undefined and unknown all count as having no known system, so the pairs of them listed
  // here are compatible though none is valid by itself. One of them beside a defined reference is
  // not.
  const Case cases[] = {
      {"same definition", utm.Get(), utm2.Get(), true},
      {"different definitions", utm.Get(), geo.Get(), false},
      {"known and unknown", utm.Get(), unknown.Get(), false},
      {"unknown and known", unknown.Get(), utm.Get(), false},
      {"both unknown", unknown.Get(), unknown2.Get(), true},
      {"unknown and undefined", unknown.Get(), undefined.Get(), true},
      {"none and unknown", nullptr, unknown.Get(), true},
      {"none and known", nullptr, geo.Get(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(GEOUTIL_IsSpatialRefCompatiable(c.a, c.b), c.compatible);
  }
}

TEST_F(GeoUtil, CoverageIsAFolderHoldingTheGridHeader) {
  const DataFiles& f = Files();
  const std::vector<std::pair<std::string, bool>> cases = {
      {f.coverage, true}, {f.folder, false}, {f.raster, false}, {f.plain, false}};
  for (const auto& [path, coverage] : cases) {
    SCOPED_TRACE(path);
    auto e = Element(path);
    // Stops on a missing element, since null also gives false below and would pass unnoticed in
    // the three false rows.
    ASSERT_TRUE(e);
    EXPECT_EQ(GEOUTIL_IsCoverage(e.Get()), coverage);
  }
  EXPECT_FALSE(GEOUTIL_IsCoverage(nullptr));
}

TEST_F(GeoUtil, DatasetFullPathIsAbsolute) {
  const DataFiles& f = Files();
  // A path relative to the working folder comes back whole.
  const std::string relative = std::filesystem::relative(f.raster).string();
  // Makes sure the input is relative; with an absolute one the comparison below would prove
  // nothing about resolving.
  ASSERT_FALSE(std::filesystem::path(relative).is_absolute());
  auto value = Make<IGPValue>(CLSID_DERasterDataset);
  ASSERT_EQ(SetText(value.Get(), relative).code, 0);
  Bstr full;
  ASSERT_EQ(GEOUTIL_GetDatasetFullPath(value.Get(), full.Out()), S_OK);
  // Compares path objects instead of strings, with the dots removed from the expected side by
  // lexically_normal, which does not touch the disk.
  EXPECT_EQ(std::filesystem::path(full.Utf8()), std::filesystem::path(f.raster).lexically_normal());
  // Through a layer, and for a layer path inside a dataset.
  auto layer = Make<IGPValue>(CLSID_GPFeatureLayer);
  ASSERT_EQ(SetText(layer.Get(), Join(f.gpkg, "points")).code, 0);
  ASSERT_EQ(GEOUTIL_GetDatasetFullPath(layer.Get(), full.Out()), S_OK);
  EXPECT_EQ(full.Utf8(), Join(f.gpkg, "points"));
  // Something that is no data element has no path.
  EXPECT_EQ(GEOUTIL_GetDatasetFullPath(Make<IEnvelope>(CLSID_Envelope).Get(), full.Out()), E_FAIL);
  EXPECT_EQ(GEOUTIL_GetDatasetFullPath(nullptr, full.Out()), E_POINTER);
}

}  // namespace
}  // namespace ka::test
