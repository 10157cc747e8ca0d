// Stream records and XML of data elements, layers and fields.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "platform/stream.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

// The text is what SetAsText receives: a path for elements and layers, a plain name for the field.
struct RoundTripCase {
  const char* label;
  const CLSID* clsid;
  std::string text;
};

std::vector<RoundTripCase> RoundTripCases() {
  const DataFiles& f = Files();
  return {
      {"raster", &CLSID_DERasterDataset, f.raster},
      {"feature class", &CLSID_DEFeatureClass, Join(f.gpkg, "points")},
      {"table", &CLSID_DETable, f.csv},
      {"file", &CLSID_DEFile, f.plain},
      {"folder", &CLSID_DEFolder, f.folder},
      {"raster layer", &CLSID_GPRasterLayer, f.raster},
      {"feature layer", &CLSID_GPFeatureLayer, Join(f.shapeDir, "roads.shp")},
      {"field", &CLSID_Field, "height"},
  };
}

// Compares with VARIANT_FALSE because the true value of this type is -1, not 1.
bool IsEmptyValue(IGPValue* v) {
  VARIANT_BOOL e = VARIANT_FALSE;
  EXPECT_EQ(v->IsEmpty(&e), S_OK);
  return e != VARIANT_FALSE;
}

// Both values must offer IClone, through which the comparison by content runs.
bool Equal(IGPValue* a, IGPValue* b) {
  VARIANT_BOOL e = VARIANT_FALSE;
  EXPECT_EQ(QueryAs<IClone>(a)->IsEqual(QueryAs<IClone>(b).Get(), &e), S_OK);
  return e != VARIANT_FALSE;
}

class DataPersistence : public DataTest {};

// Saves and loads one value of each class, then checks that the copy has the same text, equals the
// source and counts as unchanged since loading.
TEST_F(DataPersistence, StreamRecordsRoundTrip) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.label);
    auto value = Make<IGPValue>(*c.clsid);
    ASSERT_EQ(SetText(value.Get(), c.text).code, 0);
    auto copy = StreamCopy(value.Get(), *c.clsid);
    ASSERT_TRUE(copy);
    EXPECT_EQ(TextOf(copy.Get()), c.text);
    EXPECT_FALSE(IsEmptyValue(copy.Get()));
    EXPECT_TRUE(Equal(value.Get(), copy.Get()));
    EXPECT_EQ(QueryAs<IPersistStream>(copy.Get())->IsDirty(), S_FALSE);
    // What the record restores is read again from the dataset.
    if (auto geo = QueryAs<IDEGeoDataset>(copy.Get())) {
      ComPtr<IEnvelope> env;
      EXPECT_EQ(geo->get_Extent(env.Put()), S_OK);
      EXPECT_TRUE(GEOUTIL_IsValidExtent(env.Get()));
    }
    // The size announced holds the record.
    std::uint64_t size = 0;
    // GetSizeMax is an upper bound, so the record may turn out shorter than announced but not
    // longer.
    ASSERT_EQ(QueryAs<IPersistStream>(value.Get())->GetSizeMax(&size), S_OK);
    ComPtr<IStream> s;
    CreateMemoryStream(s.Put());
    QueryAs<IPersistStream>(value.Get())->Save(s.Get(), FALSE);
    std::uint64_t written = 0;
    s->GetSize(&written);
    EXPECT_GE(size, written);
  }
  // An empty value comes back empty.
  auto empty = Make<IGPValue>(CLSID_DERasterDataset);
  // The record of a value that was never set must load without error as well, and not be taken for
  // a damaged one.
  auto copy = StreamCopy(empty.Get(), CLSID_DERasterDataset);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(IsEmptyValue(copy.Get()));
  EXPECT_EQ(TextOf(copy.Get()), "");
}

TEST_F(DataPersistence, XmlRoundTrip) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.label);
    auto value = Make<IGPValue>(*c.clsid);
    ASSERT_EQ(SetText(value.Get(), c.text).code, 0);
    std::string xml;
    ASSERT_EQ(gp::WriteXmlString(value.Get(), &xml), S_OK);
    // A field is stored under its name, the other classes under their catalog path. The blank
    // after the tag name means that attributes follow, and keeps longer tag names from matching.
    const char* element = *c.clsid == CLSID_Field ? "<Name " : "<CatalogPath ";
    EXPECT_NE(xml.find(element), std::string::npos) << xml;
    auto copy = Make<IGPValue>(*c.clsid);
    ASSERT_EQ(gp::ReadXmlString(xml, copy.Get()), S_OK);
    EXPECT_EQ(TextOf(copy.Get()), c.text);
    EXPECT_TRUE(Equal(value.Get(), copy.Get()));
  }
}

TEST_F(DataPersistence, SavedElementOfARemovedDatasetKeepsItsPath) {
  const std::string path = Join(Files().dir.string(), "gone.tif");
  // Works on a copy, because the shared raster is needed by other tests and must not be deleted.
  std::filesystem::copy_file(Files().raster, path, std::filesystem::copy_options::overwrite_existing);
  auto value = Make<IGPValue>(CLSID_DERasterDataset);
  ASSERT_EQ(SetText(value.Get(), path).code, 0);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateMemoryStream(s.Put()), S_OK);
  ASSERT_EQ(QueryAs<IPersistStream>(value.Get())->Save(s.Get(), TRUE), S_OK);
  // Removed after saving and before loading, so Load meets a valid record whose dataset no longer
  // exists. The load succeeds and keeps the path, while extent and cell size, which come from the
  // dataset, fail.
  std::filesystem::remove(path);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  auto copy = Make<IPersistStream>(CLSID_DERasterDataset);
  ASSERT_EQ(copy->Load(s.Get()), S_OK);
  auto v = copy.As<IGPValue>();
  EXPECT_EQ(TextOf(v.Get()), path);
  EXPECT_EQ(PathOf(copy.As<IDataElement>().Get()), path);
  ComPtr<IEnvelope> env;
  EXPECT_EQ(copy.As<IDEGeoDataset>()->get_Extent(env.Put()), E_FAIL);
  double w, h;
  EXPECT_EQ(copy.As<IDERasterDataset>()->get_MeanCellSize(&w, &h), E_FAIL);
}

TEST_F(DataPersistence, DamagedRecordsFailCleanly) {
  auto value = Make<IGPValue>(CLSID_DEFeatureClass);
  ASSERT_EQ(SetText(value.Get(), Join(Files().gpkg, "points")).code, 0);
  ComPtr<IStream> s;
  ASSERT_EQ(CreateMemoryStream(s.Put()), S_OK);
  ASSERT_EQ(QueryAs<IPersistStream>(value.Get())->Save(s.Get(), TRUE), S_OK);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(StreamContent(s.Get(), &bytes), S_OK);
  // Every truncation fails; none crashes.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ComPtr<IStream> cut;
    ASSERT_EQ(CreateMemoryStream(bytes.data(), n, cut.Put()), S_OK);
    auto copy = Make<IPersistStream>(CLSID_DEFeatureClass);
    EXPECT_TRUE(FAILED(copy->Load(cut.Get()))) << n;
  }
  // A path length far beyond the stream fails before anything is read.
  const std::size_t pathLengthAt = bytes.size() - 4 - 2 * Utf8ToUtf16(Join(Files().gpkg, "points")).size();
  // The path is the last item of the record: a length of 4 bytes, then 2 bytes for each UTF-16
  // unit. For a path of 10 units the length therefore starts 4 + 20 = 24 bytes before the end. A
  // new item written after the path would break this calculation.
  std::vector<std::uint8_t> huge = bytes;
  const std::uint32_t big = 0x7FFFFFF0u;
  std::memcpy(huge.data() + pathLengthAt, &big, 4);
  ComPtr<IStream> bad;
  ASSERT_EQ(CreateMemoryStream(huge.data(), huge.size(), bad.Put()), S_OK);
  EXPECT_EQ(Make<IPersistStream>(CLSID_DEFeatureClass)->Load(bad.Get()), E_FAIL);
  // A stored path of 10 MB names nothing and is refused.
  ComPtr<IStream> longPath;
  // Keeps what precedes the path and appends another text in its place: 5 * 1024 * 1024 units of 2
  // bytes, 10485760 bytes. Unlike the case above the length is truthful, so the refusal concerns
  // the path itself.
  ASSERT_EQ(CreateMemoryStream(bytes.data(), pathLengthAt, longPath.Put()), S_OK);
  // Moves behind the bytes already there, so that the text is appended and does not overwrite
  // them.
  longPath->Seek(0, STREAM_SEEK_END, nullptr);
  ASSERT_EQ(gp::WriteText(longPath.Get(), std::u16string(5 * 1024 * 1024, u'p')), S_OK);
  longPath->Seek(0, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(Make<IPersistStream>(CLSID_DEFeatureClass)->Load(longPath.Get()), E_FAIL);
}

TEST_F(DataPersistence, XmlWithoutThePathFails) {
  auto value = Make<IGPValue>(CLSID_DETable);
  ASSERT_EQ(SetText(value.Get(), Files().csv).code, 0);
  std::string xml;
  ASSERT_EQ(gp::WriteXmlString(value.Get(), &xml), S_OK);
  const auto b = xml.find("<CatalogPath ");
  const auto e = xml.find("</CatalogPath>");
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(e, std::string::npos);
  // Cuts from the opening tag through the end of the closing tag. The rest stays well formed, so
  // the failure comes from the missing path and not from broken XML.
  std::string damaged = xml.substr(0, b) + xml.substr(e + std::strlen("</CatalogPath>"));
  auto copy = Make<IGPValue>(CLSID_DETable);
  EXPECT_EQ(gp::ReadXmlString(damaged, copy.Get()), E_FAIL);
}

}  // namespace
}  // namespace ka::test
