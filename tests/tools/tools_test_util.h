// Helpers of the tool tests: the toolbox, parameter values made as a
// model's are (host values, the library's values by class identifier),
// running one tool, and the independent references the results are checked
// against (numpy and GDAL's own utilities through /usr/bin/python3).
#pragma once

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_core.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/host_model_clsids.h"
#include "framework/host_tools.h"
#include "framework/model_services.h"
#include "host/model/model_values.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "support/loaded_module.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::tooltest {

inline constexpr char kPython[] = "/usr/bin/python3";
inline constexpr char kReference[] = KA_SOURCE_DIR "/tests/tools/reference.py";

template <class T>
ComPtr<T> Make(REFCLSID clsid) {
  ComPtr<T> p;
  EXPECT_EQ(CreateAndRun(clsid, &p), S_OK) << GuidToString(clsid);
  return p;
}

// A value of a class made from a text (SetAsText), as a model document
// holds it.
ComPtr<IGPValue> ValueFromText(REFCLSID clsid, const std::string& text);
ComPtr<IGPValue> RasterValue(const std::string& path);
ComPtr<IGPValue> FeatureValue(const std::string& path);
ComPtr<IGPValue> OutputValue(const std::string& path, LONG kind = DataElementRasterDataset);
ComPtr<IGPValue> DoubleValue(double v);
ComPtr<IGPValue> BoolValue(bool v);
ComPtr<IGPValue> StringValue(const std::string& v);
ComPtr<IGPValue> FieldValue(const std::string& name, LONG type);
ComPtr<IGPValue> RemapValue(const std::string& text);  // GPKaRemap

// The outcome of one tool run.
struct ToolOutcome {
  HRESULT status = E_FAIL;
  std::string messages;
};

// Runs the tool of that name with the values (null elements stand for
// empty parameters) on `threads` threads, under the settings given.
ToolOutcome RunTool(const std::string& tool, const std::vector<ComPtr<IGPValue>>& values, int threads = 1,
                    IGPEnvironmentList* settings = nullptr);
// Runs it as RunTool does with a progress sink that asks the tool to stop
// from its `calls`-th report on; `reports` receives how many it took.
ToolOutcome RunToolStopped(const std::string& tool, const std::vector<ComPtr<IGPValue>>& values, int threads, int calls,
                           int* reports);

// Settings of a run: a list holding cellSize (a GPKaCellSize text) and
// extent (GPExtent text) when given.
ComPtr<IGPEnvironmentList> Settings(const std::string& cellSize, const std::string& extent);

// A raster from rows of values (row 0 first), upper left corner (0, rows ×
// cell), square cells.
std::string WriteGrid(const std::string& path, const std::vector<std::vector<double>>& rows, GDALDataType type,
                      std::optional<double> noData = std::nullopt, double cell = 10);
// A new GeoPackage of one layer: its name (empty: the file's stem), its
// geometry type, a reference system by EPSG code (0: none) and one number
// field (null: none) that each feature's value is written into.
struct LayerRecipe {
  std::string name;
  OGRwkbGeometryType type = wkbUnknown;
  const char* field = nullptr;
  OGRFieldType fieldType = OFTReal;
  int epsg = 0;
};
// Writes the features, each a WKT geometry and its value, into `path`.
void WriteLayer(const std::string& path, const LayerRecipe& recipe,
                const std::vector<std::pair<std::string, double>>& features);

// A Float32 raster of cols × rows cells of `cell`, laid out as WriteGrid's,
// each cell (c, r) holding z(c, r).
std::string WriteSurface(const std::string& path, int cols, int rows, double cell,
                         const std::function<double(int c, int r)>& z);

// The folders of a model run below `root`: "data" for its inputs and "out"
// for its outputs, both made.
struct ModelRunFolders {
  std::filesystem::path data, out;
  explicit ModelRunFolders(const std::filesystem::path& root);
};

// The first band of a raster as doubles, row by row, with its NoData.
struct Cells {
  int cols = 0, rows = 0;
  std::vector<double> values;
  bool hasNoData = false;
  double noData = 0;
  GDALDataType type = GDT_Unknown;
  double At(int c, int r) const { return values[static_cast<std::size_t>(r) * cols + c]; }
};
Cells ReadCells(const std::string& path);

// Runs reference.py with the arguments: its standard output, and the exit
// code through `code`.
std::string Reference(const std::vector<std::string>& args, int* code);
// Expects reference.py to answer "ok" (it prints what differs otherwise).
void ExpectReference(const std::vector<std::string>& args);

}  // namespace ka::tooltest
