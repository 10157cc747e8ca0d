// What the tool utility tests share: the per-thread GPKaUtil (dropped after
// each test so that nothing looks leaked), host objects by class
// identifier, raster objects opened on the rasters the tests write, and the
// value-count lists and coded-value domains read back.
#pragma once

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_rat.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/host_clsids.h"
#include "interfaces/ka_utility.h"
#include "interfaces/kalmeno_ids.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"
#include "test_skeleton_support.h"

namespace ka::test {

// "<bytes>:<seconds>" of a file: what a current stored list must name.
inline std::string FileSignature(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(static_cast<long long>(st.st_mtime));
}

// Host objects by class identifier.
template <class T>
ComPtr<T> Host(REFCLSID clsid) {
  ComPtr<T> p;
  HRESULT hr = CreateAndRun(clsid, &p);
  EXPECT_EQ(hr, S_OK) << GuidToString(clsid);
  return p;
}

// A raster object over the whole of a raster file.
inline ComPtr<IRaster> OpenRaster(const std::string& path) {
  auto dataset = Host<IRasterDataset>(CLSID_RasterDataset);
  if (!dataset) return nullptr;
  HRESULT hr = dataset->Open(Bstr::FromUtf8(path).Get());
  EXPECT_EQ(hr, S_OK) << path;
  ComPtr<IRaster> raster;
  if (SUCCEEDED(hr)) {
    EXPECT_EQ(dataset->CreateRaster(raster.Put()), S_OK);
  }
  return raster;
}

// One entry of a value-count list.
struct Entry {
  VARTYPE type = VT_EMPTY;
  double number = 0;
  std::string text;
  std::int64_t count = 0;
};

inline std::vector<Entry> EntriesOf(IValueCountList* list) {
  std::vector<Entry> out;
  LONG n = 0;
  if (!list || FAILED(list->get_Count(&n))) {
    ADD_FAILURE() << "no list";
    return out;
  }
  for (LONG i = 0; i < n; ++i) {
    Variant v;
    Entry e;
    EXPECT_EQ(list->GetEntry(i, &v, &e.count), S_OK);
    e.type = v.vt;
    if (v.vt == VT_I4)
      e.number = v.lVal;
    else if (v.vt == VT_R8)
      e.number = v.dblVal;
    else if (v.vt == VT_BSTR)
      e.text = ToUtf8(v.bstrVal);
    out.push_back(e);
  }
  return out;
}

// value -> count of numeric entries.
inline std::map<double, std::int64_t> CountsOf(const std::vector<Entry>& entries) {
  std::map<double, std::int64_t> out;
  for (const Entry& e : entries) out[e.number] += e.count;
  return out;
}

// The codes and names a coded-value domain holds, as texts.
inline std::vector<std::pair<std::string, std::string>> CodesOf(ICodedValueDomain* domain) {
  std::vector<std::pair<std::string, std::string>> out;
  LONG n = 0;
  EXPECT_EQ(domain->get_CodeCount(&n), S_OK);
  for (LONG i = 0; i < n; ++i) {
    Variant v, text;
    Bstr name;
    EXPECT_EQ(domain->get_Value(i, &v), S_OK);
    EXPECT_EQ(domain->get_Name(i, name.Out()), S_OK);
    EXPECT_EQ(VariantChangeType(&text, &v, 0, VT_BSTR), S_OK);
    out.emplace_back(ToUtf8(text.bstrVal), name.Utf8());
  }
  return out;
}

// Fixture: the thread's GPKaUtil through both interfaces; everything made
// is released by the end of each test.
class UtilTest : public LeakChecked<ModuleTest> {
 protected:
  void SetUp() override {
    LeakChecked::SetUp();
    util_ = New<IGPKaUtil>(CLSID_GPKaUtil);
    ASSERT_TRUE(util_);
    ps_ = util_.As<IGPKaUtilPS>();
    ASSERT_TRUE(ps_);
  }
  void TearDown() override {
    ClearCreationFailures();
    util_.Reset();
    ps_.Reset();
    // The per-thread instance goes once nobody holds it.
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }

  ComPtr<IGPKaUtil> util_;
  ComPtr<IGPKaUtilPS> ps_;
};

}  // namespace ka::test
