/*
 * Builds the parameter values, test rasters and layers that the tool tests feed in, runs a tool by
 * name, and reads back or checks what it wrote. RunTool and RunToolStopped both go through
 * Execute, which gathers the status and messages into a ToolOutcome. Inputs and results travel as
 * file paths, so each writer closes its dataset before a tool or the Python reference opens it.
 * Most helpers report trouble as non-fatal test failures and carry on, so a caller must still be
 * ready for an empty result.
 */
#include "tools/tools_test_util.h"

#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <filesystem>

#include "platform/object.h"
#include "support/run_command.h"

namespace ka::tooltest {

ComPtr<IGPValue> ValueFromText(REFCLSID clsid, const std::string& text) {
  ComPtr<IGPValue> v = Make<IGPValue>(clsid);
  if (!v) return v;
  ComPtr<IGPMessage> message;
  EXPECT_EQ(v->SetAsText(Bstr::FromUtf8(text).Get(), message.Put()), S_OK) << text;
  // A text that does not read can come back with S_OK and an error message, so the status alone
  // proves nothing. A message that is no error is accepted.
  VARIANT_BOOL error = VARIANT_FALSE;
  if (message) message->IsError(&error);
  EXPECT_FALSE(error) << "the text does not read: " << text;
  return v;
}

ComPtr<IGPValue> RasterValue(const std::string& path) { return ValueFromText(CLSID_DERasterDataset, path); }
ComPtr<IGPValue> FeatureValue(const std::string& path) { return ValueFromText(CLSID_DEFeatureClass, path); }

ComPtr<IGPValue> OutputValue(const std::string& path, LONG kind) {
  ComPtr<IGPValue> v = Make<IGPValue>(CLSID_GPOutputData);
  // A class without this interface skips the kind without failing the test. The kind is put before
  // the text, so it is already in place when the path is read.
  if (auto edit = v.As<IGPOutputDataEdit>()) {
    EXPECT_EQ(edit->put_Kind(kind), S_OK);
  }
  ComPtr<IGPMessage> m;
  EXPECT_EQ(v->SetAsText(Bstr::FromUtf8(path).Get(), m.Put()), S_OK);
  return v;
}

ComPtr<IGPValue> DoubleValue(double d) {
  ComPtr<IGPValue> v = Make<IGPValue>(CLSID_GPDouble);
  // Setting the number directly avoids a trip through text, so a factor such as 0.3048 arrives
  // with all its bits.
  EXPECT_EQ(v.As<IGPDouble>()->put_Value(d), S_OK);
  return v;
}

ComPtr<IGPValue> BoolValue(bool b) {
  ComPtr<IGPValue> v = Make<IGPValue>(CLSID_GPBoolean);
  // VARIANT_TRUE is -1, so a C++ bool cannot be passed on as it is.
  EXPECT_EQ(v.As<IGPBoolean>()->put_Value(b ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
  return v;
}

ComPtr<IGPValue> StringValue(const std::string& s) { return ValueFromText(CLSID_GPString, s); }

// Nothing is looked up in a layer here, so a name that does not exist still makes a valid value;
// the refusal is left to the tool.
ComPtr<IGPValue> FieldValue(const std::string& name, LONG type) {
  ComPtr<IGPValue> v = Make<IGPValue>(CLSID_Field);
  auto f = v.As<IGPField>();
  EXPECT_EQ(f->put_Name(Bstr::FromUtf8(name).Get()), S_OK);
  EXPECT_EQ(f->put_Type(type), S_OK);
  return v;
}

ComPtr<IGPValue> RemapValue(const std::string& text) {
  // Loads the library before its remap class is created, so the value can also be made ahead of a
  // fixture's own loading.
  ka::test::Kalmeno();
  return ValueFromText(CLSID_GPKaRemap, text);
}

namespace {

// Besides counting, it checks that progress never runs backwards or past 1. The count and the last
// fraction are plain variables, so a tool must send its reports one at a time, even when it works
// on several threads.
class RecordingProgress : public IGPToolProgress {
 public:
  using Interfaces = InterfaceList<IGPToolProgress>;
  // Asks to stop from the `stopAt`-th report on (0: never), counting the
  // reports into `reports`.
  RecordingProgress(int stopAt, int* reports) : stopAt_(stopAt), reports_(reports) {}
  HRESULT Progress(double fraction) override {
    // The small margin forgives rounding in fractions that are summed up step by step.
    EXPECT_GE(fraction, last_ - 1e-12);
    EXPECT_LE(fraction, 1.0 + 1e-12);
    last_ = fraction;
    ++*reports_;
    // With stopAt 3, reports 1 and 2 answer S_OK and the third and later ones S_FALSE. S_FALSE is
    // a success code, so a tool that tests only for failure would miss the request.
    return stopAt_ > 0 && *reports_ >= stopAt_ ? S_FALSE : S_OK;
  }

 private:
  double last_ = 0;
  int stopAt_;
  // Borrowed from the creator; the counter must outlive the sink.
  int* reports_;
};

ToolOutcome Execute(const std::string& tool, const std::vector<ComPtr<IGPValue>>& values, int threads,
                    IGPEnvironmentList* settings, int stopAt, int* reports) {
  // The status starts as E_FAIL, so the early returns below count as failed runs.
  ToolOutcome out;
  ComPtr<IGPToolbox> box = Make<IGPToolbox>(CLSID_GPToolbox);
  if (!box) return out;
  EXPECT_EQ(box->put_ThreadCount(threads), S_OK);
  ComPtr<IGPToolExecute> exec;
  EXPECT_EQ(box->FindTool(Bstr::FromUtf8(tool).Get(), exec.Put()), S_OK) << tool;
  if (!exec) return out;
  ComPtr<IArray> array = Make<IArray>(CLSID_Array);
  // Null values are added too: parameters are positional, and a gap must keep its place for the
  // later ones to land correctly.
  for (const auto& v : values) EXPECT_EQ(array->Add(v.Get()), S_OK);
  ComPtr<IGPMessages> messages = Make<IGPMessages>(CLSID_GPMessages);
  IGPToolProgress* progress = nullptr;
  // Declared before the holder of the sink, so it is still there when that reference is dropped.
  int seen = 0;
  EXPECT_EQ(ComObject<RecordingProgress>::Create(&progress, stopAt, &seen), S_OK);
  auto held = ComPtr<IGPToolProgress>::Adopt(progress);
  // The status is only recorded, since some tests expect a refusal.
  out.status = exec->Execute(array.Get(), settings, messages.Get(), held.Get());
  if (reports) *reports = seen;
  LONG n = 0;
  messages->get_Count(&n);
  // Messages are gathered after failed runs as well, one per line, so tests can search them for
  // the reason.
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IGPMessage> m;
    messages->GetMessage(i, m.Put());
    Bstr d;
    m->get_Description(d.Out());
    out.messages += d.Utf8() + "\n";
  }
  return out;
}

}  // namespace

ToolOutcome RunTool(const std::string& tool, const std::vector<ComPtr<IGPValue>>& values, int threads,
                    IGPEnvironmentList* settings) {
  // A stopAt of 0 never stops the tool, yet the sink still checks the fractions of every ordinary
  // run.
  return Execute(tool, values, threads, settings, 0, nullptr);
}

ToolOutcome RunToolStopped(const std::string& tool, const std::vector<ComPtr<IGPValue>>& values, int threads, int calls,
                           int* reports) {
  return Execute(tool, values, threads, nullptr, calls, reports);
}

ComPtr<IGPEnvironmentList> Settings(const std::string& cellSize, const std::string& extent) {
  ka::test::Kalmeno();
  ComPtr<IGPEnvironmentList> list = Make<IGPEnvironmentList>(CLSID_GPEnvironmentList);
  // An empty text leaves its setting out of the list altogether, instead of entering an empty
  // value; with both texts empty the result is an empty list, not null.
  auto put = [&](const char* name, ComPtr<IGPValue> value) {
    ComPtr<IGPEnvironment> e = Make<IGPEnvironment>(CLSID_GPEnvironment);
    EXPECT_EQ(e->SetEnvironmentName(Bstr::FromUtf8(name).Get()), S_OK);
    EXPECT_EQ(e->SetEnvironmentValue(value.Get()), S_OK);
    EXPECT_EQ(list->PutEnvironment(e.Get()), S_OK);
  };
  if (!cellSize.empty()) put("cellSize", ValueFromText(CLSID_GPKaCellSize, cellSize));
  if (!extent.empty()) put("extent", ValueFromText(CLSID_GPExtent, extent));
  return list;
}

std::string WriteSurface(const std::string& path, int cols, int rows, double cell,
                         const std::function<double(int c, int r)>& z) {
  std::vector<std::vector<double>> grid(static_cast<std::size_t>(rows),
                                        std::vector<double>(static_cast<std::size_t>(cols)));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = z(c, r);
  return WriteGrid(path, grid, GDT_Float32, std::nullopt, cell);
}

ModelRunFolders::ModelRunFolders(const std::filesystem::path& root) : data(root / "data"), out(root / "out") {
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(out);
}

std::string WriteGrid(const std::string& path, const std::vector<std::vector<double>>& rows, GDALDataType type,
                      std::optional<double> noData, double cell) {
  ka::test::RasterRecipe r;
  r.rows = static_cast<int>(rows.size());
  // The first row sets the width, so there must be at least one row and the others must be as
  // long.
  r.columns = static_cast<int>(rows.front().size());
  r.type = type;
  r.noData = noData;
  r.left = 0;
  // Puts the lower left corner at (0, 0): 30 rows of 10 give a top of 300.
  r.top = cell * r.rows;
  r.cellWidth = r.cellHeight = cell;
  // Captures a copy of the rows, so the recipe does not depend on the caller's vector.
  r.cell = [rows](int c, int row) { return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)]; };
  return ka::test::WriteRaster(path, r).path;
}

Cells ReadCells(const std::string& path) {
  Cells c;
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  EXPECT_NE(ds, nullptr) << path;
  // A raster that does not open gives 0 × 0 cells; loops over it do nothing, but At must not be
  // called.
  if (!ds) return c;
  c.cols = GDALGetRasterXSize(ds);
  c.rows = GDALGetRasterYSize(ds);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  c.type = GDALGetRasterDataType(band);
  int has = 0;
  // The value means something only when hasNoData is set.
  c.noData = GDALGetRasterNoDataValue(band, &has);
  c.hasNoData = has != 0;
  c.values.resize(static_cast<std::size_t>(c.cols) * c.rows);
  // GDAL converts whatever type the band has to double, and zero spacings pack the rows without
  // gaps, as At expects.
  EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, c.cols, c.rows, c.values.data(), c.cols, c.rows, GDT_Float64, 0, 0),
            CE_None);
  GDALClose(ds);
  return c;
}

std::string Reference(const std::vector<std::string>& args, int* code) {
  std::vector<std::string> all = {kReference};
  all.insert(all.end(), args.begin(), args.end());
  ka::test::CommandResult r = ka::test::RunProgram(kPython, all);
  *code = r.exitCode;
  // Error output is joined in, so a Python traceback shows in the failure, and even a warning
  // beside "ok" fails ExpectReference.
  return r.out + r.err;
}

void ExpectReference(const std::vector<std::string>& args) {
  int code = -1;
  const std::string said = Reference(args, &code);
  EXPECT_EQ(code, 0) << said;
  EXPECT_EQ(said, "ok\n") << "reference.py " << ::testing::PrintToString(args);
}

void WriteLayer(const std::string& path, const LayerRecipe& recipe,
                const std::vector<std::pair<std::string, double>>& features) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  // Ends only this function; the calling test goes on.
  ASSERT_NE(ds, nullptr) << path;
  OGRSpatialReferenceH srs = nullptr;
  if (recipe.epsg) {
    srs = OSRNewSpatialReference(nullptr);
    EXPECT_EQ(OSRImportFromEPSG(srs, recipe.epsg), OGRERR_NONE) << recipe.epsg;
  }
  const std::string name = recipe.name.empty() ? std::filesystem::path(path).stem().string() : recipe.name;
  OGRLayerH layer = GDALDatasetCreateLayer(ds, name.c_str(), srs, recipe.type, nullptr);
  if (srs) OSRDestroySpatialReference(srs);
  EXPECT_NE(layer, nullptr) << path;
  if (!layer) {
    GDALClose(ds);
    return;
  }
  if (recipe.field) {
    OGRFieldDefnH f = OGR_Fld_Create(recipe.field, recipe.fieldType);
    EXPECT_EQ(OGR_L_CreateField(layer, f, TRUE), OGRERR_NONE) << recipe.field;
    OGR_Fld_Destroy(f);
  }
  for (const auto& [wkt, value] : features) {
    OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    // Field 0 is the one created above. OGR converts the double when the field is an integer one.
    if (recipe.field) OGR_F_SetFieldDouble(feat, 0, value);
    OGRGeometryH g = nullptr;
    // The parser moves the pointer it is given past what it read, so it gets a copy to move.
    char* text = const_cast<char*>(wkt.c_str());
    EXPECT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &g), OGRERR_NONE) << wkt;
    // The feature takes ownership of the geometry, which is therefore not destroyed here.
    OGR_F_SetGeometryDirectly(feat, g);
    EXPECT_EQ(OGR_L_CreateFeature(layer, feat), OGRERR_NONE) << wkt;
    OGR_F_Destroy(feat);
  }
  // Closing writes out what is still buffered; a tool may open the path only after this.
  GDALClose(ds);
}

}  // namespace ka::tooltest
