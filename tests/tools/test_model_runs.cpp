// kalmeno import OLD.xml --run and kalmeno run MODEL.xml as a user runs
// them: every output of a legacy model written, the saved model giving the
// same rasters byte for byte, and the refusals that come before anything
// runs; a tool failing half way and an interrupted run leave nothing.
#include <fcntl.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/run_command.h"
#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

namespace fs = std::filesystem;
using ka::test::RunKalmeno;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of a folder, hidden ones included.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string LayerNode(
    const std::string& name, const std::string& file, const std::string& type,
    const std::string& field = "<MDFIELD><FIELDNAME>VALUE</FIELDNAME><FIELDTYPE>INTEGER</FIELDTYPE></MDFIELD>") {
  return "<MDLAYERNODE><NAME>" + name + "</NAME><FILENAME>" + file + "</FILENAME>" + field + "<MDLAYER><NAME>" + name +
         "</NAME><LAYERTYPE>" + type + "</LAYERTYPE><CELLSIZE>10</CELLSIZE></MDLAYER></MDLAYERNODE>";
}
std::string Derived(const std::string& name, const std::string& type = "FLOATGRID") {
  return "<MDDERIVEDDATA><NAME>" + name + "</NAME><FILENAME>" + name + "</FILENAME><MDLAYER><NAME>" + name +
         "</NAME><LAYERTYPE>" + type + "</LAYERTYPE></MDLAYER></MDDERIVEDDATA>";
}
std::string Document(const std::string& nodes, const std::string& workdir = "C:\\GIS\\Site") {
  return "<MDDOC><NAME>Test site</NAME><WORKDIR>" + workdir + "</WORKDIR><MDNODELIST>" + nodes +
         "</MDNODELIST></MDDOC>";
}
std::string Break(const std::string& min, const std::string& max, int out) {
  return "<MDCLASSBREAK><MIN>" + min + "</MIN><MAX>" + max + "</MAX><OUTVALUE>" + std::to_string(out) +
         "</OUTVALUE></MDCLASSBREAK>";
}
std::string TextBreak(const std::string& in, int out) {
  return "<MDCLASSBREAK><INVALUE>" + in + "</INVALUE><OUTVALUE>" + std::to_string(out) + "</OUTVALUE></MDCLASSBREAK>";
}

class ModelRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_);
    fs::create_directories(data_ / "grids");
    fs::create_directories(out_);
    // A hill and a map of land uses; the data of another machine's folders,
    // found by name without regard to case and with an extension.
    std::vector<std::vector<double>> hill(24, std::vector<double>(30)), land(24, std::vector<double>(30)),
        soils(24, std::vector<double>(30));
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 30; ++c) {
        hill[r][c] = 300 - 0.8 * std::hypot(c * 10 - 150, r * 10 - 120);
        land[r][c] = 1 + (c / 10 + r / 8) % 3;
        soils[r][c] = 1 + (c * 7 + r * 3) % 3;
      }
    WriteGrid((data_ / "elev.tif").string(), hill, GDT_Float32, std::nullopt, 10);
    WriteGrid((data_ / "grids" / "LandUse.tif").string(), land, GDT_Byte, std::nullopt, 10);
    // The weighted overlay table admits rasters it can open when the model
    // is imported: these two are named as they are.
    WriteGrid((data_ / "land.tif").string(), land, GDT_Byte, std::nullopt, 10);
    WriteGrid((data_ / "soils.tif").string(), soils, GDT_Int16, std::nullopt, 10);
  }

  std::string Write(const std::string& name, const std::string& text) { return dir_.File(name, text); }

  ka::test::TempFolder dir_;
  fs::path data_ = dir_.Dir() / "data", out_ = dir_.Dir() / "out";
};

// A site model: its data named as on another machine (found by name
// without regard to case and with an extension, in a subfolder), besides the
// two rasters of the weighted overlay, named as they are.
const std::string kSiteNodes =
    LayerNode("elevation", "ELEV", "FLOATGRID") + LayerNode("landuse", "grids\\landuse", "INTEGERGRID") +
    LayerNode("land", "land.tif", "INTEGERGRID") + LayerNode("soils", "soils.tif", "INTEGERGRID") +
    Derived("slopeclass", "INTEGERGRID") + Derived("shade") + Derived("contours") +
    Derived("landclass", "INTEGERGRID") + Derived("total", "INTEGERGRID") + Derived("suitable", "INTEGERGRID") +
    "<MDSLOPE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>slopeclass</OUTPUTLIST><SLOPETYPE>DEGREES</SLOPETYPE>"
    "<LAYERTYPE>INTEGERGRID</LAYERTYPE><MDRECLASSTABLE><RECLASSTYPE>RANGE</RECLASSTYPE>" +
    Break("0", "20", 3) + Break("20", "35", 2) + Break("35", "90", 1) +
    "</MDRECLASSTABLE></MDSLOPE>"
    "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>"
    "<MDCONTOUR><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>contours</OUTPUTLIST><CONTOURINTERVAL>25</CONTOURINTERVAL>"
    "</MDCONTOUR>"
    "<MDRECLASS><INPUTLIST>landuse</INPUTLIST><OUTPUTLIST>landclass</OUTPUTLIST><MDRECLASSTABLE>"
    "<RECLASSTYPE>SINGLE</RECLASSTYPE>" +
    "<MDCLASSBREAK><INVALUE>1</INVALUE><OUTVALUE>5</OUTVALUE></MDCLASSBREAK>"
    "<MDCLASSBREAK><INVALUE>2</INVALUE><OUTVALUE>1</OUTVALUE></MDCLASSBREAK>"
    "<MDCLASSBREAK><INVALUE>3</INVALUE><OUTVALUE>3</OUTVALUE></MDCLASSBREAK></MDRECLASSTABLE></MDRECLASS>"
    "<MDADDITIVEOVERLAY><INPUTLIST>slopeclass,landclass</INPUTLIST><OUTPUTLIST>total</OUTPUTLIST><MDOVERLAYTABLE>"
    "<MDOVERLAYELEMENT><DATATYPE>LAYER</DATATYPE><WEIGHT>1</WEIGHT></MDOVERLAYELEMENT>"
    "<MDOVERLAYELEMENT><DATATYPE>LAYER</DATATYPE><OPERATOR>+</OPERATOR><WEIGHT>1</WEIGHT></MDOVERLAYELEMENT>"
    "</MDOVERLAYTABLE></MDADDITIVEOVERLAY>";
const std::string kOverlayNodes =
    "<MDWEIGHTEDOVERLAY><INPUTLIST>land,soils</INPUTLIST><OUTPUTLIST>suitable</OUTPUTLIST><MDOVERLAYTABLE>"
    "<MDOVERLAYELEMENT><WEIGHT>0.6</WEIGHT><MDRECLASSTABLE>" +
    TextBreak("1", 1) + TextBreak("2", 5) + TextBreak("3", 9) +
    "</MDRECLASSTABLE></MDOVERLAYELEMENT><MDOVERLAYELEMENT><WEIGHT>0.4</WEIGHT><MDRECLASSTABLE>" + TextBreak("1", 9) +
    TextBreak("2", 0) + TextBreak("3", 4) + "</MDRECLASSTABLE></MDOVERLAYELEMENT></MDOVERLAYTABLE></MDWEIGHTEDOVERLAY>";

const char* const kSiteOutputs[] = {"contours.gpkg",  "landclass.tif", "shade.tif",
                                    "slopeclass.tif", "suitable.tif",  "total.tif"};

TEST_F(ModelRuns, ImportRunWritesEveryOutputAndTheSavedModelGivesTheSameRasters) {
  const std::string legacy = Write("site.xml", Document(kSiteNodes + kOverlayNodes, data_.string()));
  auto r = RunKalmeno({"import", legacy, "--run", "--data", data_.string(), "--out", out_.string()});
  ASSERT_EQ(r.exitCode, 0) << ka::test::Describe(r);
  std::vector<std::string> want(std::begin(kSiteOutputs), std::end(kSiteOutputs));
  EXPECT_EQ(Entries(out_), want);
  EXPECT_FALSE(fs::exists(data_ / "slopeclass1.tif")) << "the intermediate is gone";
  for (const char* f : kSiteOutputs) EXPECT_NE(r.out.find("wrote " + (out_ / f).string()), std::string::npos) << f;

  // The additive overlay is slope class + land class, cell by cell.
  const Cells slope = ReadCells((out_ / "slopeclass.tif").string()),
              land = ReadCells((out_ / "landclass.tif").string()), total = ReadCells((out_ / "total.tif").string()),
              suit = ReadCells((out_ / "suitable.tif").string());
  std::set<double> classes;
  for (std::size_t i = 0; i < total.values.size(); ++i) {
    EXPECT_EQ(total.values[i], slope.values[i] + land.values[i]) << i;
    classes.insert(slope.values[i]);
  }
  EXPECT_GE(classes.size(), 2u) << "the hill has gentle and steep cells";
  // The classes themselves against GDAL's own computation: the land classes
  // from the land uses, the slope classes from GDAL's slope of the hill.
  ExpectReference({"reclassify", (data_ / "grids" / "LandUse.tif").string(), (out_ / "landclass.tif").string(),
                   "[[1,1,5],[2,2,1],[3,3,3]]", "false", "none"});
  {
    const std::string gdalSlope = dir_ / "gdal-slope.tif";
    GDALDatasetH elev = GDALOpen((data_ / "elev.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(elev, nullptr);
    const char* args[] = {"-compute_edges", nullptr};
    GDALDEMProcessingOptions* options = GDALDEMProcessingOptionsNew(const_cast<char**>(args), nullptr);
    ASSERT_NE(options, nullptr);
    GDALDatasetH made = GDALDEMProcessing(gdalSlope.c_str(), elev, "slope", nullptr, options, nullptr);
    GDALDEMProcessingOptionsFree(options);
    GDALClose(elev);
    ASSERT_NE(made, nullptr);
    GDALClose(made);
    ExpectReference({"reclassify", gdalSlope, (out_ / "slopeclass.tif").string(), "[[0,20,3],[20,35,2],[35,90,1]]",
                     "false", "none"});
  }
  ExpectReference({"overlay", (out_ / "suitable.tif").string(), "0",
                   "[{\"path\":\"" + (data_ / "land.tif").string() +
                       "\",\"influence\":0.6,\"remap\":{\"1\":1,\"2\":5,\"3\":9}},{\"path\":\"" +
                       (data_ / "soils.tif").string() + "\",\"influence\":0.4,\"remap\":{\"1\":9,\"2\":0,\"3\":4}}]"});

  // The saved model runs to the same rasters.
  const std::string saved = dir_ / "site.model.xml";
  auto save = RunKalmeno({"import", legacy, "--model", saved});
  ASSERT_EQ(save.exitCode, 0) << ka::test::Describe(save);
  const fs::path again = dir_.Dir() / "again";
  fs::create_directories(again);
  auto r2 = RunKalmeno({"run", saved, "--data", data_.string(), "--out", again.string(), "--threads", "3"});
  ASSERT_EQ(r2.exitCode, 0) << ka::test::Describe(r2);
  for (const char* f : kSiteOutputs) {
    if (fs::path(f).extension() != ".tif") continue;
    EXPECT_EQ(Bytes((out_ / f).string()), Bytes((again / f).string())) << f << " differs between the two runs";
  }
  // Existing outputs are refused, then replaced on request.
  auto r3 = RunKalmeno({"run", saved, "--data", data_.string(), "--out", again.string()});
  EXPECT_EQ(r3.exitCode, 2);
  EXPECT_NE(r3.err.find("exists"), std::string::npos) << r3.err;
  EXPECT_NE(r3.err.find("--overwrite"), std::string::npos) << r3.err;
  auto r4 = RunKalmeno(
      {"run", saved, "--data", data_.string(), "--out", again.string(), "--overwrite", "--keep-intermediate"});
  EXPECT_EQ(r4.exitCode, 0) << ka::test::Describe(r4);
  // Kept on request, in the model's scratch folder (its work folder, here).
  EXPECT_TRUE(fs::exists(data_ / "slopeclass1.tif"));
  EXPECT_NE(r4.out.find("kept " + (data_ / "slopeclass1.tif").string()), std::string::npos) << r4.out;
}

TEST_F(ModelRuns, PlanPrintsTheOrderedStepsAndWritesNothing) {
  const std::string legacy = Write("site.xml", Document(kSiteNodes, data_.string()));
  const std::string saved = dir_ / "site.model.xml";
  ASSERT_EQ(RunKalmeno({"import", legacy, "--model", saved}).exitCode, 0);
  auto r = RunKalmeno({"run", saved, "--data", data_.string(), "--out", out_.string(), "--plan", "--json"});
  ASSERT_EQ(r.exitCode, 0) << ka::test::Describe(r);
  EXPECT_TRUE(Entries(out_).empty());
  const auto j = nlohmann::json::parse(r.out);
  std::vector<std::string> tools;
  int slope = -1, reclassOfSlope = -1, plus = -1;
  for (const auto& s : j["steps"]) {
    tools.push_back(s["tool"]);
    const int at = static_cast<int>(tools.size()) - 1;
    if (s["tool"] == "Slope_ka") slope = at;
    if (s["tool"] == "Plus_ka") plus = at;
    if (s["tool"] == "Reclassify_ka" && s["inputs"][0]["intermediate"] == true) reclassOfSlope = at;
  }
  ASSERT_EQ(tools.size(), 6u) << r.out;
  // The slope's reclassification comes after the slope, the sum after both.
  EXPECT_LT(slope, reclassOfSlope);
  EXPECT_LT(reclassOfSlope, plus);
  auto text = RunKalmeno({"run", saved, "--data", data_.string(), "--out", out_.string(), "--plan"});
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("in  in_raster: elevation = " + (data_ / "elev.tif").string()), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("set remap = 0 20 3;20 35 2;35 90 1"), std::string::npos) << text.out;
  EXPECT_TRUE(Entries(out_).empty());
}

TEST_F(ModelRuns, DataOfAnotherMachineIsFoundUnderData) {
  // Windows folders of the machine the model was made on: found below
  // --data by their part below the workspace, without regard to case.
  const std::string nodes =
      LayerNode("elevation", "ELEV", "FLOATGRID") + LayerNode("landuse", "GRIDS\\landuse", "INTEGERGRID") +
      Derived("shade") + Derived("landclass", "INTEGERGRID") +
      "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>"
      "<MDRECLASS><INPUTLIST>landuse</INPUTLIST><OUTPUTLIST>landclass</OUTPUTLIST><MDRECLASSTABLE>" +
      Break("1", "2", 7) + "</MDRECLASSTABLE></MDRECLASS>";
  const std::string legacy = Write("far.xml", Document(nodes, "C:\\GIS\\Site"));
  // Without --out the model's folders are not on this machine.
  auto refused = RunKalmeno({"import", legacy, "--run", "--data", data_.string()});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("not on this machine (give --out DIR)"), std::string::npos) << refused.err;
  auto r = RunKalmeno({"import", legacy, "--run", "--data", data_.string(), "--out", out_.string()});
  ASSERT_EQ(r.exitCode, 0) << ka::test::Describe(r);
  EXPECT_EQ(Entries(out_), (std::vector<std::string>{"landclass.tif", "shade.tif"}));
  const Cells land = ReadCells((data_ / "grids" / "LandUse.tif").string()),
              out = ReadCells((out_ / "landclass.tif").string());
  // The importer's reclassification sends values no record holds to NoData.
  for (std::size_t i = 0; i < land.values.size(); ++i)
    EXPECT_EQ(out.values[i], land.values[i] <= 2 ? 7 : out.noData) << i;
}

TEST_F(ModelRuns, ProgressLineOnATerminal) {
  const std::string nodes = LayerNode("elevation", "ELEV", "FLOATGRID") + Derived("shade") + Derived("slope") +
                            "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>"
                            "<MDSLOPE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST></MDSLOPE>";
  const std::string legacy = Write("two.xml", Document(nodes));
  auto r =
      ka::test::RunKalmenoOnTerminal({"import", legacy, "--run", "--data", data_.string(), "--out", out_.string()});
  ASSERT_EQ(r.exitCode, 0) << ka::test::Describe(r);
  EXPECT_NE(r.err.find("[1/2] HillShade_ka (HillShade_ka) 100%"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[2/2] Slope_ka (Slope_ka) 100%"), std::string::npos) << r.err;
  // Off a terminal, no progress at all.
  auto quiet = RunKalmeno({"import", legacy, "--run", "--data", data_.string(), "--out", out_.string(), "--overwrite"});
  ASSERT_EQ(quiet.exitCode, 0) << ka::test::Describe(quiet);
  EXPECT_EQ(quiet.err, "");
}

struct Refusal {
  const char* name;
  std::string nodes;
  std::vector<std::string> extra;  // arguments after the data and out options
  std::vector<std::string> says;
};

TEST_F(ModelRuns, RefusedBeforeAnythingRuns) {
  const std::string reclass = "<MDRECLASSTABLE>" + Break("0", "1000", 1) + "</MDRECLASSTABLE>";
  const std::string shade = "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>";
  // A virtual raster whose source is on the network: the host's local-data
  // policy refuses it (nothing is fetched).
  {
    std::ofstream vrt(data_ / "remote.vrt");
    vrt << "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
           "<SimpleSource><SourceFilename>/vsicurl/http://example.invalid/x.tif</SourceFilename>"
           "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>";
  }
  const Refusal cases[] = {
      {"a cycle",
       LayerNode("a", "elev", "FLOATGRID") + Derived("b", "INTEGERGRID") +
           "<MDRECLASS><INPUTLIST>a</INPUTLIST><OUTPUTLIST>b</OUTPUTLIST>" + reclass + "</MDRECLASS>" +
           "<MDRECLASS><INPUTLIST>b</INPUTLIST><OUTPUTLIST>a</OUTPUTLIST>" + reclass + "</MDRECLASS>",
       {},
       {"cycle", "Reclassify_ka", "variable "}},
      {"a missing input",
       LayerNode("elevation", "nowhere", "FLOATGRID") + Derived("shade") + shade,
       {},
       {"HillShade_ka", "variable elevation", "not on this machine"}},
      {"an input no process makes",
       Derived("elevation") + Derived("shade") + shade,
       {},
       {"HillShade_ka", "variable elevation", "made by no process"}},
      {"a raster the local-data policy refuses",
       LayerNode("elevation", "remote", "FLOATGRID") + Derived("shade") + shade,
       {},
       {"HillShade_ka", "variable elevation", "refused", "local"}},
      {"an output over its own input",
       LayerNode("elevation", "elev", "FLOATGRID") + Derived("elev") +
           "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>elev</OUTPUTLIST></MDHILLSHADE>",
       {"--out", data_.string(), "--overwrite"},
       {"HillShade_ka", "would replace the input variable elevation"}},
      // Every tool of the catalogue runs here now; a raster given to the
      // spline as its points stops the run, and what ran before it is
      // removed.
      {"a raster where points belong",
       LayerNode("elevation", "elev", "FLOATGRID") + Derived("shade") + shade + Derived("depth") +
           "<MDINTERPOLATION><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>depth</OUTPUTLIST>"
           "<INTERPOLATIONTYPE>SPLINE</INTERPOLATIONTYPE><MDSPLINE><WEIGHT>0.5</WEIGHT></MDSPLINE></MDINTERPOLATION>",
       {},
       {"Spline_ka", "in_point_features", "no feature class"}},
      {"a folder that cannot be written",
       LayerNode("elevation", "elev", "FLOATGRID") + Derived("shade") + shade,
       {"--out", "/proc/self"},
       {"HillShade_ka", "cannot be written"}},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string legacy = Write("refused.xml", Document(c.nodes));
    std::vector<std::string> args = {"import", legacy, "--run", "--data", data_.string()};
    if (c.extra.empty()) {
      args.push_back("--out");
      args.push_back(out_.string());
    }
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, 2) << ka::test::Describe(r);
    for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << s << " in: " << r.err;
    EXPECT_TRUE(Entries(out_).empty()) << "nothing written";
  }
}

TEST_F(ModelRuns, AToolFailingHalfWayLeavesNothing) {
  // The hillshade runs first and succeeds; the slope after it refuses its
  // z factor: neither output stays, nor anything hidden.
  const std::string nodes =
      LayerNode("elevation", "elev", "FLOATGRID") + Derived("shade") + Derived("slope") +
      "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>"
      "<MDSLOPE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST><ZFACTOR>-1</ZFACTOR></MDSLOPE>";
  const std::string legacy = Write("fails.xml", Document(nodes));
  auto r = RunKalmeno({"import", legacy, "--run", "--data", data_.string(), "--out", out_.string()});
  EXPECT_EQ(r.exitCode, 2) << ka::test::Describe(r);
  EXPECT_NE(r.err.find("process Slope_ka (Slope_ka): z_factor must be above 0"), std::string::npos) << r.err;
  EXPECT_TRUE(Entries(out_).empty()) << ::testing::PrintToString(Entries(out_));
}

TEST_F(ModelRuns, InterruptedRunLeavesNothing) {
  // A large surface with cast shadows: long enough to be interrupted.
  ka::test::RasterRecipe big;
  big.columns = 3000;
  big.rows = 3000;
  big.type = GDT_Float32;
  // Few distinct values: the recipe counts them.
  big.cell = [](int c, int r) { return ((c / 9 + r / 7) % 60) * 4.0; };
  big.left = 0;
  big.top = 30000;
  big.cellWidth = big.cellHeight = 10;
  ka::test::WriteRaster((data_ / "big.tif").string(), big);
  const std::string nodes = LayerNode("elevation", "big", "FLOATGRID") + Derived("shade") + Derived("slope") +
                            "<MDSLOPE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST></MDSLOPE>"
                            "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>";
  const std::string legacy = Write("long.xml", Document(nodes));
  const std::string saved = dir_ / "long.model.xml";
  ASSERT_EQ(RunKalmeno({"import", legacy, "--model", saved}).exitCode, 0);
  const std::string errFile = dir_ / "err.txt";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const std::string data = data_.string(), out = out_.string();
    ::execl(ka::test::kKalmenoProgram, "kalmeno", "run", saved.c_str(), "--data", data.c_str(), "--out", out.c_str(),
            "--threads", "1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the run has begun writing (its hidden folder exists), then
  // interrupt it as Ctrl-C does.
  bool began = false;
  for (int i = 0; i < 2000 && !began; ++i) {
    for (const std::string& e : Entries(out_))
      if (e.rfind(".kalmeno-run-", 0) == 0) began = true;
    if (!began) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(began) << "the run never began writing";
  ASSERT_TRUE(WIFEXITED(status));
  const std::string err = Bytes(errFile);
  if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the run ended before the interruption reached it";
  EXPECT_EQ(WEXITSTATUS(status), 2) << err;
  EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
  EXPECT_TRUE(Entries(out_).empty()) << ::testing::PrintToString(Entries(out_));
}

}  // namespace
}  // namespace ka::tooltest

namespace ka::tooltest {
namespace {

// The legacy site model of the repository, run with the data this test
// makes: every output written.
TEST(SiteModel, ImportRunWritesEveryOutput) {
  ASSERT_TRUE(ka::test::Kalmeno().Ok());
  ka::test::TempFolder dir;
  const ModelRunFolders folders(dir.Dir());
  const fs::path &data = folders.data, &out = folders.out;
  // elev: 20 × 10 cells of 30 over 0..600 × 0..300, a slope rising east.
  WriteSurface((data / "elev.tif").string(), 20, 10, 30,
               [](int c, int r) { return 100 + c * 6.0 + (r % 3) * 4.0 + (c > 12 ? (c - 12) * 20.0 : 0); });
  GDALAllRegister();
  WriteLayer((data / "roads.gpkg").string(), {"roads", wkbLineString, "CLASS", OFTInteger},
             {{"LINESTRING (0 0, 600 300)", 1}, {"LINESTRING (0 300, 300 0)", 2}});
  WriteLayer((data / "wells.gpkg").string(), {"wells", wkbPoint, "DEPTH", OFTReal},
             {{"POINT (0 0)", 12},
              {"POINT (600 300)", 30},
              {"POINT (300 150)", 20},
              {"POINT (90 240)", 8},
              {"POINT (480 60)", 25},
              {"POINT (0 300)", 10},
              {"POINT (600 0)", 15}});
  const std::string legacy = std::string(KA_SOURCE_DIR) + "/tests/data/legacy/site_model.xml";
  auto r = RunKalmeno({"import", legacy, "--run", "--data", data.string(), "--out", out.string()});
  ASSERT_EQ(r.exitCode, 0) << ka::test::Describe(r);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"contours.gpkg", "depth.tif", "roaddist.tif", "shade.tif",
                                                    "slopeclass.tif", "suitability.tif"}));
  // The buffer's classes: 0 to 0.5 km is 3, 0.5 to 2 km is 1 (the remap's
  // kilometres converted to the data's metres); the roads' own cells are 3.
  const Cells roads = ReadCells((out / "roaddist.tif").string());
  std::set<double> classes(roads.values.begin(), roads.values.end());
  EXPECT_EQ(classes, (std::set<double>{3})) << "every cell lies within 500 m of a road";
  // The overlay: slope class + 2 × road class - depth, where all three are.
  const Cells slope = ReadCells((out / "slopeclass.tif").string()), depth = ReadCells((out / "depth.tif").string()),
              suit = ReadCells((out / "suitability.tif").string());
  ASSERT_EQ(suit.values.size(), slope.values.size());
  ASSERT_EQ(depth.values.size(), slope.values.size());
  for (std::size_t i = 0; i < suit.values.size(); ++i)
    EXPECT_NEAR(suit.values[i], slope.values[i] + 2 * roads.values[i] - depth.values[i], 1e-3) << i;
}

}  // namespace
}  // namespace ka::tooltest
