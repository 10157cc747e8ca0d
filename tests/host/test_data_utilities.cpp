// The data utilities: opening datasets, the element a value stands for and
// the plain value behind variables.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "platform/object.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

// A model variable as the data utilities see one: a value that holds
// another.
class TestVariable : public IGPVariable, public IGPValue {
 public:
  using Interfaces = InterfaceList<IGPVariable, IGPValue>;
  virtual ~TestVariable() = default;
  // A counted reference: a variable that holds itself stays alive until the reference is taken
  // away.
  ComPtr<IGPValue> held;

  HRESULT get_Value(IGPValue** value) override { return held.CopyTo(value); }
  HRESULT putref_Value(IGPValue* value) override {
    held = value;
    return S_OK;
  }
  // From here on the members answer E_NOTIMPL, which leaves the utilities only the held value to
  // work from.
  HRESULT get_DataType(IGPDataType**) override { return E_NOTIMPL; }
  HRESULT putref_DataType(IGPDataType*) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Empty() override { return E_NOTIMPL; }
  HRESULT GetAsText(BSTR*) override { return E_NOTIMPL; }
  HRESULT SetAsText(BSTR, IGPMessage**) override { return E_NOTIMPL; }
};

// Wraps a value in a new variable and returns it as a value, so that calls can be nested. Null
// makes a variable that holds nothing.
ComPtr<IGPValue> Variable(IGPValue* held) {
  ComPtr<IGPValue> v;
  EXPECT_EQ(ComObject<TestVariable>::Create(v.Put()), S_OK);
  QueryAs<IGPVariable>(v.Get())->putref_Value(held);
  return v;
}

class DataUtilities : public DataTest {};

TEST_F(DataUtilities, OpenDatasetAnswersGeographicDatasets) {
  const DataFiles& f = Files();
  auto util = Utilities();
  for (const std::string& path : {f.raster, Join(f.gpkg, "points")}) {
    SCOPED_TRACE(path);
    ComPtr<IUnknown> ds;
    ASSERT_EQ(util->OpenDataset(Bstr::FromUtf8(path).Get(), ds.Put()), S_OK);
    // OpenDataset answers a plain IUnknown; callers ask it for the dataset interface they need.
    auto geo = QueryAs<IGeoDataset>(ds.Get());
    ASSERT_TRUE(geo);
    ComPtr<IEnvelope> env;
    EXPECT_EQ(geo->get_Extent(env.Put()), S_OK);
    EXPECT_TRUE(GEOUTIL_IsValidExtent(env.Get()));
  }
  // The table is among the refused paths although DecodeDataElement knows the same file as a
  // table: opening is for geographic datasets.
  for (const std::string& path : {f.csv, f.folder, f.plain}) {
    SCOPED_TRACE(path);
    ComPtr<IUnknown> ds;
    EXPECT_EQ(util->OpenDataset(Bstr::FromUtf8(path).Get(), ds.Put()), E_FAIL);
    EXPECT_FALSE(ds);
  }
}

TEST_F(DataUtilities, DecodeDataElementOfValuesLayersAndTexts) {
  const DataFiles& f = Files();
  auto util = Utilities();
  auto raster = Make<IGPValue>(CLSID_DERasterDataset);
  ASSERT_EQ(SetText(raster.Get(), f.raster).code, 0);
  auto layer = Make<IGPValue>(CLSID_GPFeatureLayer);
  ASSERT_EQ(SetText(layer.Get(), Join(f.gpkg, "points")).code, 0);
  auto text = Make<IGPValue>(CLSID_GPString);
  ASSERT_EQ(SetText(text.Get(), f.csv).code, 0);
  struct Case {
    const char* label;
    IGPValue* value;
    LONG kind;
    std::string path;
  };
  // Kept in a named variable because the table below stores a raw pointer, which a temporary would
  // leave dangling.
  auto inVariable = Variable(layer.Get());
  const Case cases[] = {
      {"data element", raster.Get(), DataElementRasterDataset, f.raster},
      {"layer", layer.Get(), DataElementFeatureClass, Join(f.gpkg, "points")},
      {"text value", text.Get(), DataElementTable, f.csv},
      {"variable holding a layer", inVariable.Get(), DataElementFeatureClass, Join(f.gpkg, "points")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IDataElement> e;
    ASSERT_EQ(util->DecodeDataElement(c.value, e.Put()), S_OK);
    LONG kind = -1;
    e->get_Kind(&kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(PathOf(e.Get()), c.path);
  }
  // The element of a data element value is the value itself.
  ComPtr<IDataElement> e;
  ASSERT_EQ(util->DecodeDataElement(raster.Get(), e.Put()), S_OK);
  EXPECT_TRUE(SameObject(e.Get(), raster.Get()));
  // Texts that name nothing, and empty layers, decode to nothing.
  ASSERT_EQ(SetText(text.Get(), Join(f.dir.string(), "missing")).code, 0);
  EXPECT_EQ(util->DecodeDataElement(text.Get(), e.Put()), E_FAIL);
  // e held the raster before this call, so null shows that a failed decode leaves no old element
  // behind.
  EXPECT_FALSE(e);
  auto emptyLayer = Make<IGPValue>(CLSID_GPRasterLayer);
  EXPECT_EQ(util->DecodeDataElement(emptyLayer.Get(), e.Put()), E_FAIL);
  EXPECT_EQ(util->DecodeDataElement(nullptr, e.Put()), E_POINTER);
}

TEST_F(DataUtilities, UnpackFollowsVariablesAndStopsOnCycles) {
  auto util = Utilities();
  auto plain = Make<IGPValue>(CLSID_DEFolder);
  // Three variables deep. Each one keeps a reference to the next, so the temporaries may go at the
  // end of the statement.
  auto nested = Variable(Variable(Variable(plain.Get()).Get()).Get());
  ComPtr<IGPValue> out;
  ASSERT_EQ(util->UnpackGPValue(nested.Get(), out.Put()), S_OK);
  EXPECT_TRUE(SameObject(out.Get(), plain.Get()));
  // A value that is no variable unpacks to itself, so callers need not ask first which kind they
  // have.
  ASSERT_EQ(util->UnpackGPValue(plain.Get(), out.Put()), S_OK);
  EXPECT_TRUE(SameObject(out.Get(), plain.Get()));
  // A variable holding nothing, one holding itself, and no value at all.
  auto emptyVar = Variable(nullptr);
  EXPECT_EQ(util->UnpackGPValue(emptyVar.Get(), out.Put()), E_FAIL);
  auto self = Variable(nullptr);
  // The shortest possible cycle: following it blindly would never end. It also keeps its own
  // reference count above zero, so it has to be undone before the test ends.
  QueryAs<IGPVariable>(self.Get())->putref_Value(self.Get());
  EXPECT_EQ(util->UnpackGPValue(self.Get(), out.Put()), E_FAIL);
  QueryAs<IGPVariable>(self.Get())->putref_Value(nullptr);  // breaks the cycle
  // An object that is no value gets its own error, apart from E_FAIL for a variable that leads to
  // nothing.
  EXPECT_EQ(util->UnpackGPValue(Make<IUnknown>(CLSID_Envelope).Get(), out.Put()), E_NOINTERFACE);
  EXPECT_EQ(util->UnpackGPValue(nullptr, out.Put()), E_POINTER);
}

// Callers come from any thread: GDAL starts once and every thread reads
// its own datasets.
TEST_F(DataUtilities, ThreadsDescribeDatasetsAtOnce) {
  const DataFiles& f = Files();
  const std::vector<std::string> paths = {f.raster, Join(f.gpkg, "points"), f.csv, Join(f.shapeDir, "roads")};
  // One element whose spatial reference every thread reads.
  auto shared = Element(f.raster).As<IDEGeoDataset>();
  ASSERT_TRUE(shared);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the thread runs. The rest is captured by
    // reference, which holds because the threads are joined before these locals go.
    threads.emplace_back([&, t] {
      ComPtr<IGPUtilities> util;
      // Each thread makes its own utilities. Failures go into one atomic counter, and the check
      // after the join decides the test.
      if (FAILED(CreateAndRun(CLSID_GPUtilities, &util))) {
        ++failures;
        return;
      }
      for (int i = 0; i < 10; ++i) {
        // Thread t starts at path t % 4, so two threads begin on each path: thread 5 starts at 1,
        // then takes 2, 3 and 0.
        const std::string& path = paths[static_cast<std::size_t>(t + i) % paths.size()];
        ComPtr<IDataElement> e;
        Bstr back;
        // The chain stops at the first failure, so the element and its path are read only after
        // the calls that fill them succeeded. The path must come back unchanged.
        if (FAILED(util->MakeDataElement(Bstr::FromUtf8(path).Get(), e.Put())) ||
            FAILED(e->get_CatalogPath(back.Out())) || back.Utf8() != path)
          ++failures;
        ComPtr<ISpatialReference> sr;
        Bstr wkt;
        VARIANT_BOOL same = VARIANT_FALSE;
        // sr is used only once it was obtained. Comparing it with itself runs IsSame while other
        // threads read the same element's reference.
        if (FAILED(shared->get_SpatialReference(sr.Put())) || FAILED(sr->ExportToWkt(wkt.Out())) || wkt.Empty() ||
            FAILED(sr->IsSame(sr.Get(), &same)) || !same)
          ++failures;
      }
    });
  }
  // Destroying a thread that is still joinable ends the program, and the count is final only after
  // the last join.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ka::test
