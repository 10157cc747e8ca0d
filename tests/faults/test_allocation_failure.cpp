// Allocation failure, swept: each main path of each value family runs once
// as reference, then again with the 1st, 2nd, ... counted allocation of the
// runtime and the host failing, until a run no longer reaches the failure.
// Every run must end with E_OUTOFMEMORY or with the reference answer, and
// leave no object, text or array behind.
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "framework/host_layers.h"
#include "framework/host_model_clsids.h"
#include "framework/model_services.h"
#include "framework/raster_services.h"
#include "framework/remap_services.h"
#include "interfaces/ka_import.h"
#include "interfaces/ka_utility.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/registry.h"
#include "platform/stream.h"
#include "support/counted_new.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

// What one run of a path gave: the first failing status, or S_OK and the
// answer the path computed.
struct Outcome {
  // A failing step returns {status, {}}, so a partly built answer is dropped; the answer counts
  // only beside S_OK.
  HRESULT status = S_OK;
  std::string answer;
};

using Path = std::function<Outcome()>;

// One step of a path: a failing status ends the run with it.
#define KA_STEP(call)                            \
  do {                                           \
    HRESULT step_hr_ = (call);                   \
    if (FAILED(step_hr_)) return {step_hr_, {}}; \
  } while (0)

// The same inside a helper that answers a status.
#define KA_STEP_HR(call)                   \
  do {                                     \
    HRESULT step_hr_ = (call);             \
    if (FAILED(step_hr_)) return step_hr_; \
  } while (0)

// A value of the library's, or of the host's when the library does not
// serve the class (layers, data elements).
HRESULT Make(REFCLSID clsid, ComPtr<IGPValue>* out, bool host = false) {
  HRESULT hr = host ? CreateAndRun(clsid, out) : Kalmeno().Create(clsid, out);
  // Success without an object becomes E_FAIL. Sweep does not accept that status, so a creation
  // that hides a failed allocation behind S_OK is reported.
  return SUCCEEDED(hr) && !*out ? E_FAIL : hr;
}

// SetAsText's answer as text: a message that came back is part of it, so a
// valid text refused for want of memory shows as a wrong answer.
HRESULT SetTextOf(IGPValue* value, const std::string& text, std::string* answer) {
  // Made raw: the test's own text counts like any other allocation.
  std::u16string wide = Utf8ToUtf16(text);
  // Bstr::Adopt takes over the string SysAllocStringLen made, so it is freed on each way out. The
  // length is passed on its own, so the text need not end at a zero character.
  Bstr t = Bstr::Adopt(SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size())));
  // SysAllocStringLen reports failure by null alone, so the status has to be made here.
  if (!t.Get()) return E_OUTOFMEMORY;
  ComPtr<IGPMessage> message;
  HRESULT hr = value->SetAsText(t.Get(), message.Put());
  if (FAILED(hr)) return hr;
  // A message can come back although the call succeeded. Its code goes into the answer, for
  // instance "message 7;" for code 7, and so differs from a reference run that had none.
  if (message) {
    LONG code = 0;
    hr = message->get_ErrorCode(&code);
    if (FAILED(hr)) return hr;
    *answer += "message " + std::to_string(code) + ";";
  }
  return S_OK;
}

// Appends to the answer rather than replacing it, so a path can call this for several objects and
// have all their texts compared at once.
HRESULT TextOf(IGPValue* value, std::string* answer) {
  Bstr text;
  HRESULT hr = value->GetAsText(text.Out());
  if (FAILED(hr)) return hr;
  *answer += "text [" + text.Utf8() + "];";
  return S_OK;
}

// The paths of a value class with a valid text.
std::map<std::string, Path> ValuePaths(const CLSID* clsid, std::string text, bool host = false) {
  // The closures run after this function has returned, so they capture by value. Only the pointer
  // is copied for clsid, so the CLSID it points to must outlive the sweeps; the callers pass
  // constants. Each closure creates its objects anew, and its smart pointers release them on an
  // early return too, which the leak check in Sweep relies on.
  std::map<std::string, Path> paths;
  paths["text"] = [=]() -> Outcome {
    ComPtr<IGPValue> v;
    KA_STEP(Make(*clsid, &v, host));
    Outcome o;
    KA_STEP(SetTextOf(v.Get(), text, &o.answer));
    KA_STEP(TextOf(v.Get(), &o.answer));
    return o;
  };
  // Save and Load through a memory stream. The answer's text is taken from the second object, so
  // it can only be right if the whole record arrived.
  paths["stream"] = [=]() -> Outcome {
    ComPtr<IGPValue> v, back;
    KA_STEP(Make(*clsid, &v, host));
    Outcome o;
    KA_STEP(SetTextOf(v.Get(), text, &o.answer));
    ComPtr<IStream> stream;
    KA_STEP(CreateMemoryStream(stream.Put()));
    auto persist = QueryAs<IPersistStream>(v.Get());
    // E_NOINTERFACE is a status Sweep rejects: a class that cannot be saved is an error of its
    // own, not a shortage of memory.
    if (!persist) return {E_NOINTERFACE, {}};
    KA_STEP(persist->Save(stream.Get(), TRUE));
    // Save leaves the stream's position after the record; without going back to 0, Load would
    // start at the end.
    KA_STEP(stream->Seek(0, STREAM_SEEK_SET, nullptr));
    KA_STEP(Make(*clsid, &back, host));
    KA_STEP(QueryAs<IPersistStream>(back.Get())->Load(stream.Get()));
    KA_STEP(TextOf(back.Get(), &o.answer));
    return o;
  };
  paths["xml"] = [=]() -> Outcome {
    ComPtr<IGPValue> v, back;
    KA_STEP(Make(*clsid, &v, host));
    Outcome o;
    KA_STEP(SetTextOf(v.Get(), text, &o.answer));
    std::string xml;
    KA_STEP(gp::WriteXmlString(v.Get(), &xml));
    KA_STEP(Make(*clsid, &back, host));
    // Reads into a new object, so no content of v can hide something lost in the document.
    KA_STEP(gp::ReadXmlString(xml, back.Get()));
    KA_STEP(TextOf(back.Get(), &o.answer));
    return o;
  };
  // Takes both ways of copying: Clone makes the new object itself, Assign fills one that exists.
  // The text is recorded after each, so a copy that lost content in either shows.
  paths["copy"] = [=]() -> Outcome {
    ComPtr<IGPValue> v, other;
    KA_STEP(Make(*clsid, &v, host));
    Outcome o;
    KA_STEP(SetTextOf(v.Get(), text, &o.answer));
    auto clone = QueryAs<IClone>(v.Get());
    if (!clone) return {E_NOINTERFACE, {}};
    ComPtr<IClone> copy;
    KA_STEP(clone->Clone(copy.Put()));
    // A null copy with a success status must not get as far as TextOf, which calls through the
    // pointer.
    if (!copy) return {E_FAIL, {}};
    KA_STEP(TextOf(QueryAs<IGPValue>(copy.Get()).Get(), &o.answer));
    KA_STEP(Make(*clsid, &other, host));
    KA_STEP(QueryAs<IClone>(other.Get())->Assign(clone.Get()));
    KA_STEP(TextOf(other.Get(), &o.answer));
    return o;
  };
  paths["compare"] = [=]() -> Outcome {
    ComPtr<IGPValue> v, w;
    KA_STEP(Make(*clsid, &v, host));
    KA_STEP(Make(*clsid, &w, host));
    Outcome o;
    KA_STEP(SetTextOf(v.Get(), text, &o.answer));
    KA_STEP(SetTextOf(w.Get(), text, &o.answer));
    // Both start with the opposite of what equal and unequal values should give. If a run answers
    // S_OK without setting them, its answer differs from a reference run that did set them.
    VARIANT_BOOL equal = VARIANT_FALSE, emptyEqual = VARIANT_TRUE;
    KA_STEP(QueryAs<IClone>(v.Get())->IsEqual(QueryAs<IClone>(w.Get()).Get(), &equal));
    // A third object that got no text. Comparing with it reveals a value that lost its content
    // without an error, as two values that both lost theirs would still be equal.
    ComPtr<IGPValue> empty;
    KA_STEP(Make(*clsid, &empty, host));
    KA_STEP(QueryAs<IClone>(v.Get())->IsEqual(QueryAs<IClone>(empty.Get()).Get(), &emptyEqual));
    o.answer += equal ? "equal;" : "different;";
    o.answer += emptyEqual ? "equal to empty;" : "not equal to empty;";
    return o;
  };
  return paths;
}

struct ValueCase {
  // Used for the label only, so several entries may share a class and still be told apart in a
  // report.
  const char* name;
  const CLSID* clsid;
  // Null where the text is known only at run time, as for the raster tables, whose texts hold file
  // paths.
  const char* text;
};

// One class can appear with several texts because different texts take different ways through its
// parser and its copies. To cover a new form of a text, add an entry; the sweep derives its five
// paths by itself.
const ValueCase kValues[] = {
    {"GPKaCellSize", &CLSID_GPKaCellSize, "30"},
    {"GPEvaluationScale", &CLSID_GPEvaluationScale, "1 9 2"},
    {"GPKaRemap", &CLSID_GPKaRemap, "1 10;2 5 20;NODATA 0"},
    {"GPKaRemapExponent", &CLSID_GPKaRemap, "0.00001 5;7 8"},
    {"GPKaNumberRemap", &CLSID_GPKaNumberRemap, "1 10;2 5 20"},
    {"GPKaStringRemap", &CLSID_GPKaStringRemap, "a 1;b 2;NODATA 0"},
    {"GPKaNeighborhoodRectangle", &CLSID_GPKaNeighborhood, "Rectangle 5 5 CELL"},
    {"GPKaNeighborhoodWedge", &CLSID_GPKaNeighborhood, "Wedge 3 0 90 MAP"},
    // Inline kernels: the copies of the matrix (SetKernel, the Load
    // snapshot) are where a failed variant copy used to drop the kernel.
    {"GPKaNeighborhoodWeight", &CLSID_GPKaNeighborhood, "WEIGHT 2 2 0.5 1;1 0.5"},
    {"GPKaNeighborhoodIrregular", &CLSID_GPKaNeighborhood, "IRREGULAR 2 2 1 0;0 1"},
    {"GPKaMapAlgebraExp", &CLSID_GPKaMapAlgebraExp, "Slope(\"elev\") * 2"},
    // The surface-model values and the raster calculator expression.
    {"GPKaRadius", &CLSID_GPKaRadius, "FIXED 500 3"},
    {"GPKaSemiVariogram", &CLSID_GPKaSemiVariogram, "Spherical 12 100 50 0"},
    {"GPKaTimeConfiguration", &CLSID_GPKaTimeConfiguration, "WITHINDAY 172 6 18"},
    {"GPKaFuzzyFunction", &CLSID_GPKaFuzzyFunction, "GAUSSIAN 10 0.5"},
    {"GPKaHorizontalFactor", &CLSID_GPKaHorizontalFactor, "LINEAR 1 120 0.0125"},
    {"GPKaVerticalFactor", &CLSID_GPKaVerticalFactor, "COS_SEC -80 80 2 3"},
    {"GPRasterCalculatorExpression", &CLSID_GPRasterCalculatorExpression, "\"%elevation%\" * 2"},
};

// Runs a path with every counted allocation failing in turn.
// `documented` is a failure status the path's contract gives for an object
// that cannot be made, taken beside E_OUTOFMEMORY.
// One run of a path. No exception crosses the library's interfaces, so a
// std::bad_alloc that reaches here comes from the test's own texts (made
// while the standard library's allocations are counted too): the run ran
// out of memory.
Outcome Run(const Path& path) {
  try {
    return path();
  } catch (const std::bad_alloc&) {
    return {E_OUTOFMEMORY, {}};
  }
}

// With `everything`, the standard library's allocations (the test
// program's operator new) are counted and failed in turn too.
// `expected`, when given, is the answer the path must give without any
// failure (made under other conditions).
void Sweep(const std::string& label, const Path& path, HRESULT documented = E_OUTOFMEMORY, bool everything = false,
           const std::string* expected = nullptr) {
  std::optional<CountedNewAllocations> counted;
  if (everything || std::getenv("KALMENO_SWEEP_EVERYTHING")) counted.emplace();
  SetAllocationFailure(0);
  // A first run makes what stays by design (the per-thread singletons,
  // such as the utility object), so that it is not counted as a leak.
  (void)path();
  const LiveCounts start = CurrentLiveCounts();
  Outcome reference = path();
  ASSERT_EQ(reference.status, S_OK) << label << ": the path fails without any allocation failure";
  if (expected) {
    ASSERT_EQ(reference.answer, *expected) << label << ": a wrong answer without any allocation failure";
  }
  ASSERT_EQ(CurrentLiveCounts(), start) << label << ": reference run leaks";
  // KALMENO_SWEEP_TRACE="<label> <n>" prints where that run's refused
  // allocation was asked for, for whoever hunts a fault this reports.
  const char* traced = std::getenv("KALMENO_SWEEP_TRACE");
  for (long n = 1;; ++n) {
    const bool trace = traced && label + " " + std::to_string(n) == traced;
    if (trace) ::setenv("KALMENO_TRACE_ALLOC", "1", 1);
    SetAllocationFailure(n);
    Outcome o = Run(path);
    if (trace) ::unsetenv("KALMENO_TRACE_ALLOC");
    const bool reached = AllocationsCounted() >= n;
    SetAllocationFailure(0);
    // The first fault of a path is reported; later runs of it would only
    // repeat it.
    const LiveCounts now = CurrentLiveCounts();
    EXPECT_EQ(now, start) << label << ": leak when allocation " << n << " fails";
    const bool failedCleanly = o.status == E_OUTOFMEMORY || o.status == documented;
    if (o.status == S_OK)
      EXPECT_EQ(o.answer, reference.answer) << label << ": wrong answer with S_OK when allocation " << n << " fails";
    else
      EXPECT_TRUE(failedCleanly) << label << ": allocation " << n << " failing gives " << HrText(o.status);
    if (now != start || (o.status == S_OK ? o.answer != reference.answer : !failedCleanly)) return;
    if (!reached) break;
    ASSERT_LT(n, 100000) << label << ": the path never completes";
  }
}

class AllocationFailureTest : public ModuleTest {
 protected:
  // An ASSERT can leave a test while a failure is still armed. Switching it off here keeps it from
  // striking the next test.
  void TearDown() override { SetAllocationFailure(0); }
};

TEST_F(AllocationFailureTest, SwitchFailsExactlyTheCountedAllocation) {
  const long failuresBefore = AllocationFailuresOnThread();
  // Only the second allocation fails: the third string is made again. The switch strikes once and
  // does not stay on, which is what lets Sweep test one failure at a time.
  SetAllocationFailure(2);
  BSTR first = SysAllocString(u"a");
  BSTR second = SysAllocString(u"b");
  BSTR third = SysAllocString(u"c");
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // The refused request counts too, hence 3 and not 2. Sweep depends on this when it compares the
  // count with n.
  EXPECT_EQ(AllocationsCounted(), 3);
  // The failure is counted on this thread only.
  EXPECT_EQ(AllocationFailuresOnThread(), failuresBefore + 1);
  // Starts at -1 so that a thread that never stored its result cannot pass for one that counted 0.
  long elsewhere = -1;
  std::thread([&] { elsewhere = AllocationFailuresOnThread(); }).join();
  EXPECT_EQ(elsewhere, 0);
  // second is null, so only the two strings that were made are freed.
  SysFreeString(first);
  SysFreeString(third);
  // The switch is set again before each kind of allocation, as it is used up by the first request.
  // Strings came first; arrays, streams and the library's objects follow, to show that all four go
  // through the count.
  SetAllocationFailure(1);
  EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 4), nullptr);
  SetAllocationFailure(1);
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateMemoryStream(stream.Put()), E_OUTOFMEMORY);
  SetAllocationFailure(1);
  ComPtr<IGPValue> value;
  EXPECT_EQ(Kalmeno().Create(CLSID_GPKaCellSize, &value), E_OUTOFMEMORY);
  SetAllocationFailure(0);
}

TEST_F(AllocationFailureTest, VariantCopyFailureIsVisible) {
  // A text variant owns a string, so copying it allocates. The long used as target below owns
  // nothing, which leaves the text's copy as the allocation that can fail.
  Variant text = Variant::Text(u"kernel");
  SetAllocationFailure(1);
  // A constructor has no status to return, so it must throw; Copy further down reports the same
  // failure as E_OUTOFMEMORY.
  EXPECT_THROW({ Variant copy(text); }, std::bad_alloc);
  Variant target = Variant::Long(7);
  SetAllocationFailure(1);
  // The assignment has to make its copy before it lets go of the old value, or target would be
  // left empty after the throw.
  EXPECT_THROW(target = text, std::bad_alloc);
  EXPECT_EQ(target.vt, VT_I4) << "a failed assignment keeps the old value";
  SetAllocationFailure(1);
  EXPECT_EQ(target.Copy(text), E_OUTOFMEMORY);
  EXPECT_EQ(target.lVal, 7);
  SetAllocationFailure(0);
  // With the switch off the same call succeeds, so the failed attempts damaged neither the source
  // nor the target.
  EXPECT_EQ(target.Copy(text), S_OK);
  EXPECT_EQ(View(target.bstrVal), u"kernel");
}

TEST_F(AllocationFailureTest, EveryValuePathFailsCleanlyOrAnswersRight) {
  for (const ValueCase& c : kValues) {
    // Classes the loaded module does not serve are passed over, so the test also runs against a
    // module with fewer classes.
    if (!Module().Serves(*c.clsid)) continue;
    for (const auto& [name, path] : ValuePaths(c.clsid, c.text)) {
      // Gives labels such as "GPKaCellSize stream". KALMENO_SWEEP_TRACE is compared with this
      // label, a blank and the number, for example "GPKaCellSize stream 3".
      Sweep(std::string(c.name) + " " + name, path);
    }
  }
}

// The search radius with every allocation counted, the standard library's
// too, and again without the utility library it converts texts with: its
// count and distance come back whole or the path fails.
TEST_F(AllocationFailureTest, SearchRadiusUnderEveryAllocationFailsCleanlyOrAnswersRight) {
  if (!Module().Serves(CLSID_GPKaRadius)) GTEST_SKIP();
  for (const char* text : {"FIXED 500 3", "VARIABLE 8 75.5"}) {
    for (const auto& [name, path] : ValuePaths(&CLSID_GPKaRadius, text))
      Sweep(std::string("GPKaRadius ") + text + " " + name, path, E_OUTOFMEMORY, true);
    for (const auto& [name, path] : ValuePaths(&CLSID_GPKaRadius, text)) {
      const std::string answer = path().answer;
      SetCreationFailure(CLSID_RasterAnalysisUtilities, true);
      Sweep(std::string("GPKaRadius without the utility library ") + text + " " + name, path, E_OUTOFMEMORY, true,
            &answer);
      SetCreationFailure(CLSID_RasterAnalysisUtilities, false);
    }
  }
}

// The table values over rasters the test writes: one raster of integer
// classes, one of floating-point distances.
TEST_F(AllocationFailureTest, RasterTablePathsFailCleanlyOrAnswerRight) {
  TempFolder folder;
  RasterRecipe classes;
  classes.type = GDT_Int32;
  // Yields the classes 1 to 4: at c = 2, r = 1 the sum 3 leaves 3, plus 1 gives 4. The overlay
  // table's text below maps exactly these four.
  classes.cell = [](int c, int r) { return (c + r) % 4 + 1; };
  const std::string land = WriteRaster((folder.Dir() / "land.tif").string(), classes).path;
  RasterRecipe distances;
  distances.type = GDT_Float32;
  // Multiples of 2.5, so there are values with a fraction: c = 1, r = 0 gives 2.5.
  distances.cell = [](int c, int r) { return (r * 10 + c) * 2.5; };
  const std::string distance = WriteRaster((folder.Dir() / "distance.tif").string(), distances).path;
  // The entries pair with texts by index, so both arrays must keep the same order and length.
  const ValueCase tables[] = {
      {"GPKaWeightedSum", &CLSID_GPKaWeightedSum, nullptr},
      {"GPKaExtractValues", &CLSID_GPKaExtractValues, nullptr},
      {"GPKaWeightedOverlayTable", &CLSID_GPKaWeightedOverlayTable, nullptr},
  };
  // Built at run time because the paths depend on the temporary folder. They are quoted so that a
  // blank in a path does not split a record.
  const std::string texts[] = {
      "'" + land + "' Value 0.75;'" + distance + "' Value 0.25",
      "'" + land + "' land;'" + distance + "' distance",
      "('" + land + "' 100 'Value' (1 1; 2 3; 3 5; 4 9; NODATA NODATA));1 9 1",
  };
  for (std::size_t i = 0; i < std::size(tables); ++i) {
    if (!Module().Serves(*tables[i].clsid)) continue;
    for (const auto& [name, path] : ValuePaths(tables[i].clsid, texts[i]))
      Sweep(std::string(tables[i].name) + " " + name, path);
  }
}

// A GeoPackage with one point layer "spots" whose field "elev" holds
// heights, for the topographic feature table.
std::string WriteSpots(const std::string& gpkg) {
  // Drivers must be registered before one can be looked up by name; calling this again does no
  // harm.
  GDALAllRegister();
  // A size of 0 with no bands and an unknown cell type is how GDAL is asked for a dataset that
  // holds vector layers only.
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), gpkg.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!ds) return {};
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "spots", nullptr, wkbPoint, nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("elev", OFTReal);
  // The layer takes over the description of the field, not the object, so field is destroyed right
  // after.
  OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);
  // Writes the points (0, 0), (10, 20) and (20, 40) with the heights 100, 101 and 102.
  for (int i = 0; i < 3; ++i) {
    // Made from the layer's definition after the field was added, so that index 0 below is "elev".
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldDouble(f, 0, 100.0 + i);
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, 10.0 * i, 20.0 * i);
    // Passes ownership of g to the feature: destroying f frees it, and freeing g here would free
    // it twice.
    OGR_F_SetGeometryDirectly(f, g);
    // The result is kept first, so the feature is destroyed whether or not it was written.
    const bool written = OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
    OGR_F_Destroy(f);
    if (!written) {
      GDALClose(ds);
      return {};
    }
  }
  // Closing writes out what is still buffered. It has to happen before the caller's code opens the
  // file.
  GDALClose(ds);
  // The layer is addressed like a file inside a folder, the GeoPackage's path followed by
  // "/spots". An empty string tells the caller that something failed.
  return gpkg + "/spots";
}

TEST_F(AllocationFailureTest, FeatureTablePathsFailCleanlyOrAnswerRight) {
  if (!Module().Serves(CLSID_GPKaTopoFeatures)) GTEST_SKIP();
  TempFolder folder;
  const std::string spots = WriteSpots((folder.Dir() / "terrain.gpkg").string());
  // An empty result means the test data is missing, which would make every path fail for the wrong
  // reason.
  ASSERT_FALSE(spots.empty());
  for (const auto& [name, path] : ValuePaths(&CLSID_GPKaTopoFeatures, "'" + spots + "' elev PointElevation"))
    Sweep("GPKaTopoFeatures " + name, path);
}

// The domains, as made new: stream, XML, copy and compare; the answer is
// the XML document of what came back.
std::map<std::string, Path> DomainPaths(const CLSID* clsid) {
  // Same rule as in Make: success without an object counts as E_FAIL, which Sweep reports.
  auto make = [clsid](ComPtr<IUnknown>* out) {
    HRESULT hr = Kalmeno().Create(*clsid, out);
    return SUCCEEDED(hr) && !*out ? E_FAIL : hr;
  };
  // Adds the document only when the whole of it was written, so no half document gets into an
  // answer.
  auto document = [](IUnknown* object, std::string* answer) {
    std::string xml;
    HRESULT hr = gp::WriteXmlString(object, &xml);
    if (SUCCEEDED(hr)) *answer += xml;
    return hr;
  };
  std::map<std::string, Path> paths;
  // Domains take no text here, so the object is saved as created, and the XML of the loaded one
  // stands for its content.
  paths["stream"] = [=]() -> Outcome {
    ComPtr<IUnknown> d, back;
    KA_STEP(make(&d));
    ComPtr<IStream> stream;
    KA_STEP(CreateMemoryStream(stream.Put()));
    KA_STEP(QueryAs<IPersistStream>(d.Get())->Save(stream.Get(), TRUE));
    KA_STEP(stream->Seek(0, STREAM_SEEK_SET, nullptr));
    KA_STEP(make(&back));
    KA_STEP(QueryAs<IPersistStream>(back.Get())->Load(stream.Get()));
    Outcome o;
    KA_STEP(document(back.Get(), &o.answer));
    return o;
  };
  // Two writes and one read: the first document fills back, the second shows what back made of it.
  paths["xml"] = [=]() -> Outcome {
    ComPtr<IUnknown> d, back;
    KA_STEP(make(&d));
    std::string xml;
    KA_STEP(gp::WriteXmlString(d.Get(), &xml));
    KA_STEP(make(&back));
    KA_STEP(gp::ReadXmlString(xml, back.Get()));
    Outcome o;
    KA_STEP(document(back.Get(), &o.answer));
    return o;
  };
  // A copy that compares as equal could still lack content if both the copy and the comparison
  // missed it. The document of the copy is therefore recorded beside the result.
  paths["copy and compare"] = [=]() -> Outcome {
    ComPtr<IUnknown> d;
    KA_STEP(make(&d));
    ComPtr<IClone> copy;
    KA_STEP(QueryAs<IClone>(d.Get())->Clone(copy.Put()));
    if (!copy) return {E_FAIL, {}};
    VARIANT_BOOL equal = VARIANT_FALSE;
    KA_STEP(QueryAs<IClone>(d.Get())->IsEqual(copy.Get(), &equal));
    Outcome o;
    o.answer = equal ? "equal;" : "different;";
    KA_STEP(document(copy.Get(), &o.answer));
    return o;
  };
  return paths;
}

TEST_F(AllocationFailureTest, EveryDomainPathFailsCleanlyOrAnswersRight) {
  for (const CLSID* clsid :
       {&CLSID_GPKaNeighborhoodDomain, &CLSID_GPKaRemapDomain, &CLSID_GPKaNameDomain, &CLSID_GPKaTextTableNameDomain}) {
    if (!Module().Serves(*clsid)) continue;
    for (const auto& [name, path] : DomainPaths(clsid)) Sweep(GuidToString(*clsid) + " " + name, path);
  }
}

// The data types: a value made and validated by its type.
TEST_F(AllocationFailureTest, DataTypesValidateOrFailCleanly) {
  const std::pair<const CLSID*, const char*> types[] = {
      {&CLSID_GPKaCellSizeType, "30"},
      {&CLSID_GPKaRemapType, "1 2;3 4"},
      {&CLSID_GPKaNeighborhoodType, "Circle 3 CELL"},
      {&CLSID_GPEvaluationScaleType, "1 9 2"},
  };
  for (const auto& [clsid, text] : types) {
    if (!Module().Serves(*clsid)) continue;
    std::string t = text;
    // Structured bindings cannot be captured by plain name before C++20, hence clsid = clsid. The
    // text is captured as a string of its own.
    Sweep(GuidToString(*clsid) + " validate", [clsid = clsid, t]() -> Outcome {
      ComPtr<IGPDataType> type;
      KA_STEP(Kalmeno().Create(*clsid, &type));
      ComPtr<IGPValue> value;
      // The type creates the value itself, so this sweep covers the creation of a value through
      // its type, which Make does not take.
      KA_STEP(type->CreateValue(value.Put()));
      if (!value) return {E_FAIL, {}};
      Outcome o;
      KA_STEP(SetTextOf(value.Get(), t, &o.answer));
      ComPtr<IGPMessage> message;
      KA_STEP(type->ValidateValue(value.Get(), nullptr, message.Put()));
      // -1 stays when validation gives no message. A message that is lost, or one that appears,
      // changes the answer even if the status is S_OK.
      LONG code = -1;
      if (message) KA_STEP(message->get_ErrorCode(&code));
      o.answer += "validated " + std::to_string(code);
      return o;
    });
  }
}

// Every key under CLSID and the ProgID roots the library writes.
std::string RegistryDump() {
  std::string out;
  std::vector<std::string> roots;
  // The marker differs from a dump of real keys, so a failed listing shows up as a wrong answer
  // instead of passing as an empty registry.
  if (FAILED(registry::SubKeys("CLSID", &roots))) return "<no CLSID>";
  // Lists all keys under CLSID, not just the library's, so damage to a foreign class would be seen
  // as well.
  for (const std::string& k : roots) out += k + ";";
  for (const char* p : {"zelvarKalmeno.GPKaCellSize", "zelvarKalmeno.GPKaCellSize.1", "zelvarKalmeno.GPKaRemap"})
    out += registry::KeyExists(p) ? std::string(p) + " present;" : std::string(p) + " absent;";
  return out;
}

TEST_F(AllocationFailureTest, RegistrationFailsCleanlyOrAnswersRight) {
  TempFolder folder;
  // Copied into a string, since setenv may invalidate the pointer getenv returned. An empty string
  // stands for "was not set" when the variable is put back at the end.
  std::string old = std::getenv("KALMENO_REGISTRY") ? std::getenv("KALMENO_REGISTRY") : "";
  ::setenv("KALMENO_REGISTRY", (folder.Dir() / "registry").c_str(), 1);
  Sweep("register", []() -> Outcome {
    // Every run starts from an empty registry.
    KA_STEP(registry::Change([](registry::Edit& e) {
      std::vector<std::string> keys;
      // Deletes only what is there. In the warm-up run CLSID does not exist yet, and that must not
      // count as a failure.
      if (SUCCEEDED(e.SubKeys("CLSID", &keys))) e.DeleteTree("CLSID");
      // Leaves one class that is not the library's. It appears in each dump, so a registration
      // that drops foreign entries gives a different answer.
      return e.SetValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "Other");
    }));
    KA_STEP(Kalmeno().RegisterServer());
    // The dump is made inside the path, so its own allocations are swept along with those of the
    // registration.
    return {S_OK, RegistryDump()};
  });
  // Removal: registered without the switch, then removed under it.
  long n = 1;
  // Written out instead of using Sweep, because each round needs a full registration first, and
  // that must not meet the failure. The numbering works as in Sweep: the loop ends with the first
  // n that the removal no longer reaches.
  for (;; ++n) {
    SetAllocationFailure(0);
    ASSERT_EQ(Kalmeno().RegisterServer(), S_OK);
    // Taken after the registration, so only what the removal leaves behind counts as a leak.
    const LiveCounts start = CurrentLiveCounts();
    SetAllocationFailure(n);
    HRESULT hr = Kalmeno().UnregisterServer();
    const bool reached = AllocationsCounted() >= n;
    SetAllocationFailure(0);
    ASSERT_EQ(CurrentLiveCounts(), start) << "leak when allocation " << n << " fails";
    // S_OK promises that both the ProgID and the CLSID key are gone. With E_OUTOFMEMORY part of
    // the entries may remain; the next round registers again and so starts from a complete state.
    if (hr == S_OK)
      ASSERT_FALSE(registry::KeyExists("zelvarKalmeno.GPKaCellSize") ||
                   registry::KeyExists("CLSID\\" + GuidToString(CLSID_GPKaCellSize)))
          << "unregister answered S_OK with a class left when allocation " << n << " fails";
    else
      ASSERT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n << " failing gives " << HrText(hr);
    if (!reached) break;
  }
  // If n were still 1, the removal would not have reached a single counted allocation and the loop
  // would have tested nothing.
  EXPECT_GT(n, 1);
  // Unset and empty are different for a program that reads the variable, so the absence is
  // restored by unsetenv and not by an empty value.
  if (old.empty())
    ::unsetenv("KALMENO_REGISTRY");
  else
    ::setenv("KALMENO_REGISTRY", old.c_str(), 1);
}

// ---- Data elements and layers ------------------------------------------------------

// A text made raw, so that the test's own texts count like any other.
HRESULT RawText(const std::string& text, Bstr* out) {
  // Lives until the function returns, so its data stays valid while SysAllocStringLen copies it.
  std::u16string wide = Utf8ToUtf16(text);
  *out = Bstr::Adopt(SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size())));
  // The caller's Bstr holds null on failure, and the status tells so; a path must use KA_STEP and
  // not go on with an empty text.
  return out->Get() ? S_OK : E_OUTOFMEMORY;
}

// What a data element says of itself: path, name, kind, and for a
// geographic one its extent and coordinate system.
HRESULT DescribeElement(IDataElement* element, std::string* answer) {
  // Both strings free themselves, so KA_STEP_HR may leave at any step. What was already added to
  // the answer then does not matter, since the path's own KA_STEP drops it.
  Bstr path, name;
  LONG kind = -1;
  KA_STEP_HR(element->get_CatalogPath(path.Out()));
  KA_STEP_HR(element->get_Name(name.Out()));
  KA_STEP_HR(element->get_Kind(&kind));
  *answer += "element [" + path.Utf8() + "] [" + name.Utf8() + "] kind " + std::to_string(kind) + ";";
  auto geo = QueryAs<IDEGeoDataset>(element);
  // An element without this interface, such as a folder may be, is complete with path, name and
  // kind. It is not an error.
  if (!geo) return S_OK;
  ComPtr<IEnvelope> extent;
  KA_STEP_HR(geo->get_Extent(extent.Put()));
  // A geographic element has to have an extent: null with a success status is reported as E_FAIL.
  if (!extent) return E_FAIL;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  KA_STEP_HR(extent->get_XMin(&x0));
  KA_STEP_HR(extent->get_YMin(&y0));
  KA_STEP_HR(extent->get_XMax(&x1));
  KA_STEP_HR(extent->get_YMax(&y1));
  *answer += "extent " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
             std::to_string(y1) + ";";
  ComPtr<ISpatialReference> sr;
  KA_STEP_HR(geo->get_SpatialReference(sr.Put()));
  // The coordinate system may be missing. The "in [...]" part is then left out, and because the
  // reference run does the same, losing it under a failure still shows.
  if (sr) {
    Bstr srName;
    KA_STEP_HR(sr->get_Name(srName.Out()));
    *answer += "in [" + srName.Utf8() + "];";
  }
  return S_OK;
}

// A data element the host's utilities make from a path.
Path ElementPath(const std::string& where) {
  // Captures the path by value, since the returned closure outlives the string passed in.
  return [where]() -> Outcome {
    ComPtr<IGPUtilities> utilities;
    KA_STEP(CreateAndRun(CLSID_GPUtilities, &utilities));
    Bstr path;
    KA_STEP(RawText(where, &path));
    ComPtr<IDataElement> element;
    KA_STEP(utilities->MakeDataElement(path.Get(), element.Put()));
    // Without this check, a null element with S_OK would be passed to DescribeElement, which calls
    // through it at once.
    if (!element) return {E_FAIL, {}};
    Outcome o;
    KA_STEP(DescribeElement(element.Get(), &o.answer));
    return o;
  };
}

// A layer's text, then the element it shows and its name.
Path LayerPath(const CLSID* clsid, const std::string& text) {
  return [clsid, text]() -> Outcome {
    ComPtr<IGPValue> layer;
    // true sends the creation to the host, as the library does not serve layer classes.
    KA_STEP(Make(*clsid, &layer, true));
    Outcome o;
    KA_STEP(SetTextOf(layer.Get(), text, &o.answer));
    KA_STEP(TextOf(layer.Get(), &o.answer));
    auto access = QueryAs<IGPLayerAccess>(layer.Get());
    if (!access) return {E_NOINTERFACE, {}};
    ComPtr<IDataElement> element;
    // The element is made from the layer's text, so the answer joins three views of one thing: the
    // text, the element behind it and the layer's name.
    KA_STEP(access->get_DataElement(element.Put()));
    if (!element) return {E_FAIL, {}};
    KA_STEP(DescribeElement(element.Get(), &o.answer));
    Bstr name;
    KA_STEP(access->get_Name(name.Out()));
    o.answer += "layer [" + name.Utf8() + "];";
    return o;
  };
}

TEST_F(AllocationFailureTest, DataElementAndLayerPathsFailCleanlyOrAnswerRight) {
  TempFolder folder;
  RasterRecipe recipe;
  // Gives the raster a coordinate system, so that DescribeElement also gets as far as the name of
  // one.
  recipe.epsg = 32633;
  const std::string raster = WriteRaster((folder.Dir() / "elevation.tif").string(), recipe).path;
  const std::string spots = WriteSpots((folder.Dir() / "terrain.gpkg").string());
  // Checked before the sweeps so that a file that could not be written is reported as such.
  ASSERT_FALSE(spots.empty());
  Sweep("element raster", ElementPath(raster));
  Sweep("element feature class", ElementPath(spots));
  // The folder itself is swept as the case of a path that is neither a raster nor a feature class.
  Sweep("element folder", ElementPath(folder.Dir().string()));
  Sweep("raster layer", LayerPath(&CLSID_GPRasterLayer, raster));
  Sweep("feature layer", LayerPath(&CLSID_GPFeatureLayer, spots));
  // The same values through every path a parameter value takes.
  const std::pair<const CLSID*, std::string> values[] = {
      {&CLSID_GPRasterLayer, raster},
      {&CLSID_GPFeatureLayer, spots},
      {&CLSID_DERasterDataset, raster},
      {&CLSID_DEFeatureClass, spots},
  };
  // The host flag goes through ValuePaths to Make. Each of these classes takes all five paths,
  // from text to compare.
  for (const auto& [clsid, text] : values)
    for (const auto& [name, path] : ValuePaths(clsid, text, true)) Sweep(GuidToString(*clsid) + " " + name, path);
}

// ---- The tool utility service --------------------------------------------------------

// The codes and names of a coded-value domain, as text.
HRESULT CodesOf(ICodedValueDomain* domain, std::string* answer) {
  LONG n = 0;
  KA_STEP_HR(domain->get_CodeCount(&n));
  for (LONG i = 0; i < n; ++i) {
    // Declared inside the loop, so the values of one round are released before the next and cannot
    // carry over.
    Variant code, text;
    Bstr name;
    KA_STEP_HR(domain->get_Value(i, &code));
    KA_STEP_HR(domain->get_Name(i, name.Out()));
    // Codes may be numbers or texts. Turning them into a string gives one form to compare, but it
    // allocates, so it is a step that can fail too.
    KA_STEP_HR(VariantChangeType(&text, &code, 0, VT_BSTR));
    *answer += ToUtf8(text.bstrVal) + "=" + name.Utf8() + ",";
  }
  *answer += ";";
  return S_OK;
}

TEST_F(AllocationFailureTest, UtilityServicePathsFailCleanlyOrAnswerRight) {
  if (!Module().Serves(CLSID_GPKaUtil)) GTEST_SKIP();
  auto utility = [](ComPtr<IGPKaUtil>* out) {
    HRESULT hr = Kalmeno().Create(CLSID_GPKaUtil, out);
    return SUCCEEDED(hr) && !*out ? E_FAIL : hr;
  };
  Sweep("utility keywords", [&]() -> Outcome {
    ComPtr<IGPKaUtil> util;
    KA_STEP(utility(&util));
    Outcome o;
    using KeywordOp = HRESULT (IGPKaUtil::*)(BSTR, LONG*);
    const std::pair<KeywordOp, const char*> calls[] = {
        {&IGPKaUtil::SplineTypeCode, "tension"},  {&IGPKaUtil::SemivariogramModelCode, "GAUSSIAN"},
        {&IGPKaUtil::PathTypeCode, "EACH_ZONE"},  {&IGPKaUtil::SortOrderCode, "ascend"},
        {&IGPKaUtil::TopoFeatureCode, "Contour"}, {&IGPKaUtil::GeometryMeasureCode, "AREA,"},
    };
    for (const auto& [op, keyword] : calls) {
      Bstr k;
      KA_STEP(RawText(keyword, &k));
      LONG code = -1;
      const HRESULT hr = (util.Get()->*op)(k.Get(), &code);
      if (hr == E_OUTOFMEMORY) return {hr, {}};
      o.answer += std::string(keyword) + " " + HrText(hr) + " " + std::to_string(code) + ";";
    }
    Bstr name;
    KA_STEP(util->TopoFeatureName(2, name.Out()));
    o.answer += "feature 2 [" + name.Utf8() + "];";
    ComPtr<IGPKaUtilPS> ps = util.As<IGPKaUtilPS>();
    if (!ps) return {E_NOINTERFACE, {}};
    Bstr fuzzy;
    KA_STEP(ps->FuzzyFunctionKeyword(3, fuzzy.Out()));
    o.answer += "fuzzy 3 [" + fuzzy.Utf8() + "];";
    return o;
  });
  Sweep("utility statistics domains", [&]() -> Outcome {
    ComPtr<IGPKaUtil> util;
    KA_STEP(utility(&util));
    ComPtr<ICodedValueDomain> domain;
    KA_STEP(CreateAndRun(CLSID_CodedValueDomain, &domain));
    Outcome o;
    KA_STEP(util->FillStatisticsTypes(VARIANT_TRUE, domain.Get()));
    KA_STEP(CodesOf(domain.Get(), &o.answer));
    Bstr tool;
    KA_STEP(RawText("BlockStatistics", &tool));
    KA_STEP(util.As<IGPKaUtilPS>()->FillToolStatisticsTypes(tool.Get(), domain.Get()));
    KA_STEP(CodesOf(domain.Get(), &o.answer));
    return o;
  });
  Sweep("utility domain from remap", [&]() -> Outcome {
    ComPtr<IGPKaUtil> util;
    KA_STEP(utility(&util));
    ComPtr<IGPValue> remap;
    KA_STEP(Make(CLSID_GPKaNumberRemap, &remap));
    Outcome o;
    KA_STEP(SetTextOf(remap.Get(), "1 5 7;6 NODATA;9 -3", &o.answer));
    ComPtr<ICodedValueDomain> domain;
    KA_STEP(util->CodedDomainFromRemap(remap.Get(), domain.Put()));
    if (!domain) return {E_FAIL, {}};
    KA_STEP(CodesOf(domain.Get(), &o.answer));
    return o;
  });
  Sweep("utility string remap from values", [&]() -> Outcome {
    ComPtr<IGPKaUtil> util;
    KA_STEP(utility(&util));
    ComPtr<IValueList> list;
    KA_STEP(CreateAndRun(CLSID_ValueList, &list));
    for (const char* text : {"oak", "red pine", "4.7"}) {
      Variant v;
      Bstr t;
      KA_STEP(RawText(text, &t));
      v.vt = VT_BSTR;
      v.bstrVal = t.Detach();
      KA_STEP(list->Add(&v));
    }
    const Variant number = Variant::Long(12);
    KA_STEP(list->Add(&number));
    ComPtr<IGPEvaluationScale> scale;
    HRESULT hr = Kalmeno().Create(CLSID_GPEvaluationScale, &scale);
    if (FAILED(hr)) return {hr, {}};
    KA_STEP(scale->put_ScaleMin(2));
    KA_STEP(scale->put_ScaleMax(6));
    ComPtr<IGPValue> value;
    KA_STEP(util->StringRemapFromValues(list.Get(), scale.Get(), value.Put()));
    if (!value) return {E_FAIL, {}};
    Outcome o;
    KA_STEP(TextOf(value.Get(), &o.answer));
    return o;
  });
}

// The value counts of a one-bit raster the test writes, opened through the
// host's raster objects inside the path.
TEST_F(AllocationFailureTest, ValueCountPathFailsCleanlyOrAnswersRight) {
  if (!Module().Serves(CLSID_GPKaUtil)) GTEST_SKIP();
  TempFolder folder;
  RasterRecipe recipe;
  // Asks GDAL to store one bit a cell, so cell values can only be 0 and 1.
  recipe.options = {"NBITS=1"};
  // Gives both values: c = 3, r = 1 yields 1, c = 2, r = 1 yields 0.
  recipe.cell = [](int c, int r) { return (c * r) % 3 == 0 ? 1 : 0; };
  const std::string bits = WriteRaster((folder.Dir() / "bits.tif").string(), recipe).path;
  Sweep("utility value counts", [bits]() -> Outcome {
    ComPtr<IGPKaUtilPS> util;
    KA_STEP(Kalmeno().Create(CLSID_GPKaUtil, &util));
    if (!util) return {E_FAIL, {}};
    ComPtr<IRasterDataset> dataset;
    KA_STEP(CreateAndRun(CLSID_RasterDataset, &dataset));
    Bstr path, field;
    KA_STEP(RawText(bits, &path));
    KA_STEP(RawText("Value", &field));
    KA_STEP(dataset->Open(path.Get()));
    ComPtr<IRaster> raster;
    KA_STEP(dataset->CreateRaster(raster.Put()));
    // Starts as true, so a call that succeeds without setting it reads "resampled" and differs
    // from a reference that counted the whole raster.
    VARIANT_BOOL resampled = VARIANT_TRUE;
    ComPtr<IUnknown> table;
    ComPtr<IValueCountList> list;
    KA_STEP(util->ValueCountList(raster.Get(), nullptr, field.Get(), &resampled, table.Put(), list.Put()));
    if (!list) return {E_FAIL, {}};
    Outcome o;
    // A missing table is not a failure. Its presence is recorded, so a table dropped for want of
    // memory changes the answer.
    o.answer = std::string(resampled ? "resampled;" : "whole;") + (table ? "table;" : "no table;");
    LONG n = 0;
    KA_STEP(list->get_Count(&n));
    for (LONG i = 0; i < n; ++i) {
      Variant value;
      std::int64_t count = 0;
      KA_STEP(list->GetEntry(i, &value, &count));
      Variant text;
      // The value may have any numeric type; as text it compares the same way in each run.
      KA_STEP(VariantChangeType(&text, &value, 0, VT_BSTR));
      o.answer += ToUtf8(text.bstrVal) + " " + std::to_string(count) + ";";
    }
    return o;
  });
}

// ---- The importer --------------------------------------------------------------------

// The imported model as text: its name, then each element in order, a
// variable with its value and derived flag, a process with its tool and
// every parameter's name, value and altered flag.
HRESULT DescribeModel(IGPModel* model, std::string* answer) {
  Bstr name;
  KA_STEP_HR(model->get_ModelName(name.Out()));
  *answer += "model [" + name.Utf8() + "];";
  LONG count = 0;
  KA_STEP_HR(model->get_ElementCount(&count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> element;
    KA_STEP_HR(model->get_Element(i, element.Put()));
    // Every element must have a name interface; one without it makes the whole description fail
    // rather than be passed over.
    auto named = QueryAs<IGPModelElement>(element.Get());
    if (!named) return E_FAIL;
    Bstr elementName;
    KA_STEP_HR(named->ElementName(elementName.Out()));
    *answer += "[" + elementName.Utf8() + "]";
    // Tells the kinds apart by the interface an element answers to. One that is neither variable
    // nor process leaves just its name in the answer.
    if (auto variable = QueryAs<IGPModelVariable>(element.Get())) {
      VARIANT_BOOL derived = VARIANT_FALSE;
      KA_STEP_HR(variable->get_Derived(&derived));
      ComPtr<IGPValue> value;
      KA_STEP_HR(variable->VariableValue(value.Put()));
      *answer += derived ? " derived " : " data ";
      // A variable may have no value yet, which leaves the text out. The do/while form of the
      // macro makes it a single statement, so it can stand under an if without braces.
      if (value) KA_STEP_HR(TextOf(value.Get(), answer));
    } else if (auto process = QueryAs<IGPModelProcess>(element.Get())) {
      ComPtr<IGPTool> tool;
      KA_STEP_HR(process->ProcessTool(tool.Put()));
      // A process whose tool could not be found is described without one. If a failed allocation
      // loses the tool, the answer lacks "tool ..." and no longer matches.
      if (tool) {
        Bstr toolName;
        KA_STEP_HR(tool->get_Name(toolName.Out()));
        *answer += " tool " + toolName.Utf8() + ";";
      }
      ComPtr<IGPProcessParameters> parameters;
      KA_STEP_HR(process->ProcessParameters(parameters.Put()));
      // Stays 0 when the process has no parameters object, so the loop below does not touch the
      // null pointer.
      LONG n = 0;
      if (parameters) KA_STEP_HR(parameters->get_Count(&n));
      for (LONG k = 0; k < n; ++k) {
        ComPtr<IGPProcessParameter> parameter;
        KA_STEP_HR(parameters->ParameterAt(k, parameter.Put()));
        // An index below the count must give a parameter, so null is an error here, unlike a
        // missing tool or value.
        if (!parameter) return E_FAIL;
        Bstr parameterName;
        KA_STEP_HR(parameter->get_Name(parameterName.Out()));
        // An altered parameter is marked by "*" after its name, so losing the flag alone is enough
        // to change the answer.
        VARIANT_BOOL altered = VARIANT_FALSE;
        KA_STEP_HR(parameter->get_Altered(&altered));
        *answer += parameterName.Utf8() + (altered ? "*" : "") + " ";
        ComPtr<IGPValue> value;
        KA_STEP_HR(parameter->ParameterValue(value.Put()));
        if (value) KA_STEP_HR(TextOf(value.Get(), answer));
      }
    }
    *answer += "\n";
  }
  return S_OK;
}

TEST_F(AllocationFailureTest, ImportPathsFailCleanlyOrAnswerRight) {
  if (!Module().Serves(CLSID_PexImport)) GTEST_SKIP();
  for (const char* document : {"spline_and_aspect.xml", "weighted_overlay.xml"}) {
    // Starts from the source folder given by the build, so the test does not depend on the working
    // directory.
    const std::string where = std::string(KA_SOURCE_DIR) + "/tests/data/legacy/" + document;
    // Each run imports the whole document anew, so the sweep reaches the reading of the file, the
    // creation of the values and the building of the model. Describing the model comes under the
    // switch too.
    Sweep(std::string("import ") + document, [where]() -> Outcome {
      ComPtr<IPexImport> importer;
      KA_STEP(Kalmeno().Create(CLSID_PexImport, &importer));
      if (!importer) return {E_FAIL, {}};
      Bstr path;
      KA_STEP(RawText(where, &path));
      ComPtr<IUnknown> imported;
      KA_STEP(importer->ImportModel(path.Get(), imported.Put()));
      // ImportModel hands back a plain IUnknown. If it is null or not a model, the E_FAIL below
      // makes Sweep report it.
      auto model = QueryAs<IGPModel>(imported.Get());
      if (!model) return {E_FAIL, {}};
      Outcome o;
      KA_STEP(DescribeModel(model.Get(), &o.answer));
      return o;
    });
  }
}

}  // namespace
}  // namespace ka::test
