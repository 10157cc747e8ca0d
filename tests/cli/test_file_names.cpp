// File names as the file system has them: a name that is not UTF-8 (the
// Latin-1 bytes of a file made under another locale) opens in every
// command as GDAL opens it, and a message that names it shows its bytes
// escaped; JSON and XML stay well-formed. And the files a value command
// writes appear only once every check has passed.
#include <gdal.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace {

namespace fs = std::filesystem;
using ka::test::CommandResult;
using ka::test::Describe;
using ka::test::ReadFile;
using ka::test::RunKalmeno;
using ka::test::TempFolder;

// Whether the text is well-formed UTF-8 throughout.
bool WellFormed(const std::string& text) { return ka::Utf16ToUtf8(ka::Utf8ToUtf16(text)) == text; }

// A raster of 4 x 3 cells, cell size 30, the values 0 to 11.
std::string WriteCells(const std::string& path) {
  ka::test::RasterRecipe recipe;
  recipe.columns = 4;
  recipe.rows = 3;
  recipe.type = GDT_Int32;
  recipe.cellWidth = recipe.cellHeight = 30;
  recipe.cell = [](int c, int r) { return r * 4 + c; };
  return ka::test::WriteRaster(path, recipe).path;
}

std::string Counts() {
  std::string out;
  for (int v = 0; v < 12; ++v) out += std::to_string(v) + "\t1\n";
  return out;
}

class FileNames : public ::testing::Test {
 protected:
  // No blank in it: a value's text is split at blanks.
  TempFolder dir_{"kalmeno-names"};
};

// "caf\xE9.tif" as Latin-1 bytes, "café.tif" as UTF-8, and a folder of a
// Latin-1 name: the same raster behind each.
TEST_F(FileNames, ANameThatIsNotUtf8OpensInEveryCommand) {
  fs::create_directory(dir_.Path("d\xE9j\xE0"));
  const std::string names[] = {"caf\xE9.tif", "caf\xC3\xA9.tif", "d\xE9j\xE0/r\xE9sum\xE9.tif", "\xFF\xFE.tif"};
  for (const std::string& name : names) {
    const std::string path = WriteCells(dir_.Path(name));
    ASSERT_TRUE(fs::is_regular_file(path)) << "GDAL made " << path;
    CommandResult values = RunKalmeno({"values", path});
    EXPECT_EQ(values.exitCode, 0) << Describe(values);
    EXPECT_EQ(values.out, Counts()) << path;
    CommandResult cell = RunKalmeno({"value", "GPKaCellSize", path});
    EXPECT_EQ(cell.exitCode, 0) << Describe(cell);
    EXPECT_EQ(cell.out, "30\n") << path;
    CommandResult fuzzy = RunKalmeno({"value", "GPKaFuzzyFunction", "NEAR # #", "--raster", path});
    EXPECT_EQ(fuzzy.exitCode, 0) << Describe(fuzzy);
    EXPECT_NE(fuzzy.out.find("defaults: 5.5 "), std::string::npos) << Describe(fuzzy);
    // Its picture names the raster, and stays well-formed UTF-8.
    const std::string svg = dir_.Path("fuzzy.svg");
    CommandResult drawn = RunKalmeno({"value", "GPKaFuzzyFunction", "NEAR # #", "--raster", path, "--svg", svg});
    EXPECT_EQ(drawn.exitCode, 0) << Describe(drawn);
    EXPECT_NE(ReadFile(svg).find("over the range of "), std::string::npos);
    EXPECT_TRUE(WellFormed(ReadFile(svg))) << path;
    // A weighted overlay table names its rasters by path too.
    CommandResult table = RunKalmeno({"value", "GPKaWeightedOverlayTable", "('" + path + "' 100 'Value' (0 1; 1 2))"});
    EXPECT_EQ(table.exitCode, 0) << Describe(table);
    // The JSON answer stays well-formed: such a name is U+FFFD there.
    CommandResult json = RunKalmeno({"values", path, "--json"});
    EXPECT_EQ(json.exitCode, 0) << Describe(json);
    EXPECT_TRUE(WellFormed(json.out)) << json.out;
    EXPECT_EQ(nlohmann::json::parse(json.out)["raster"], ka::Utf16ToUtf8(ka::BytesToUtf16(path)));
  }
}

// The data folder of the local-data policy judges the bytes: a raster
// inside a folder of a Latin-1 name opens, one beside it is refused.
TEST_F(FileNames, TheDataFolderJudgesTheBytes) {
  const std::string root = dir_.Path("racine\xE9"), beside = dir_.Path("racine\xE9-autre");
  fs::create_directory(root);
  fs::create_directory(beside);
  const std::string inside = WriteCells(root + "/r\xE9.tif"), outside = WriteCells(beside + "/r\xE9.tif");
  const std::map<std::string, std::string> env{{"KALMENO_DATA_ROOT", root}};
  CommandResult in = RunKalmeno({"value", "GPKaCellSize", inside}, env);
  EXPECT_EQ(in.exitCode, 0) << Describe(in);
  EXPECT_EQ(in.out, "30\n");
  CommandResult out = RunKalmeno({"values", outside}, env);
  EXPECT_EQ(out.exitCode, 2) << Describe(out);
  EXPECT_NE(out.err.find("lies outside the data folder"), std::string::npos) << Describe(out);
  EXPECT_NE(out.err.find("racine\\xE9-autre/r\\xE9.tif"), std::string::npos) << Describe(out);
}

// The subdatasets of a container file of a Latin-1 name are named by the
// file's own list, and open by that name and by their position.
TEST_F(FileNames, SubdatasetsOfAContainerOfALatin1Name) {
  const std::string path = dir_.Path("mod\xE8le.gpkg");
  GDALAllRegister();
  for (const char* table : {"dem", "slope"}) {
    const std::string name = std::string("RASTER_TABLE=") + table;
    const char* options[] = {name.c_str(), std::string(table) == "dem" ? nullptr : "APPEND_SUBDATASET=YES", nullptr};
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 4, 2, 1, GDT_Byte, const_cast<char**>(options));
    ASSERT_NE(ds, nullptr) << table;
    double gt[6] = {0, 1, 0, 2, 0, -1};
    GDALSetGeoTransform(ds, gt);
    std::vector<std::uint8_t> cells(8, std::string(table) == "dem" ? 3 : 7);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 4, 2, cells.data(), 4, 2, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  CommandResult second = RunKalmeno({"values", path, "--subdataset", "2"});
  EXPECT_EQ(second.exitCode, 0) << Describe(second);
  EXPECT_EQ(second.out, "7\t8\n");
  CommandResult byName = RunKalmeno({"values", "GPKG:" + path + ":dem"});
  EXPECT_EQ(byName.exitCode, 0) << Describe(byName);
  EXPECT_EQ(byName.out, "3\t8\n");
  CommandResult container = RunKalmeno({"value", "GPKaCellSize", path});
  EXPECT_EQ(container.exitCode, 2) << Describe(container);
  EXPECT_NE(container.err.find("mod\\xE8le.gpkg:slope"), std::string::npos) << Describe(container);
}

// A weighted overlay table read from its text file: the file's own name
// and the raster names it holds may be Latin-1 bytes, and the table read
// from the file is the table of the same text given whole.
TEST_F(FileNames, AWeightedOverlayTableFileKeepsTheBytesOfItsNames) {
  const std::string raster = WriteCells(dir_.Path("caf\xE9.tif"));
  const std::string text = "('" + raster + "' 100 'Value' (0 1; 1 2));1 9 1";
  CommandResult whole = RunKalmeno({"value", "GPKaWeightedOverlayTable", text, "--validate"});
  ASSERT_EQ(whole.exitCode, 0) << Describe(whole);
  for (const std::string name : {"tabl\xE9.txt", "table.txt", "tabl\xC3\xA9.txt", "\xE9/t.txt"}) {
    if (name[0] == '\xE9') fs::create_directory(dir_.Path("\xE9"));
    const std::string file = dir_.File(name, text);
    CommandResult read = RunKalmeno({"value", "GPKaWeightedOverlayTable", file, "--validate"});
    EXPECT_EQ(read.exitCode, 0) << Describe(read);
    EXPECT_EQ(read.out, whole.out) << Describe(read);
    CommandResult json = RunKalmeno({"value", "GPKaWeightedOverlayTable", file, "--json"});
    EXPECT_EQ(json.exitCode, 0) << Describe(json);
    EXPECT_TRUE(WellFormed(json.out)) << json.out;
  }
}

// What names a missing file shows its name printable: a byte that is not
// UTF-8 as \xNN, a control character too; never the raw byte, never a
// replacement character that hides which byte it was.
TEST_F(FileNames, MessagesShowTheBytesEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"nix\xE9.tif", "nix\\xE9.tif"},          {"red\x1B[31m.tif", "red\\x1B[31m.tif"},
      {"c1\xC2\x9B.tif", "c1\\xC2\\x9B.tif"},   {"cut\xE2\x82.tif", "cut\\xE2\\x82.tif"},
      {"fine\xC3\xA9.tif", "fine\xC3\xA9.tif"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Path(c.name);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"values", path}, {"value", "GPKaCellSize", path}, {"import", path}}) {
      CommandResult r = RunKalmeno(args);
      EXPECT_EQ(r.exitCode, 2) << Describe(r);
      EXPECT_NE(r.err.find(c.shown), std::string::npos) << Describe(r);
      EXPECT_TRUE(WellFormed(r.err)) << Describe(r);
      EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << Describe(r);
      EXPECT_EQ(r.err.find("\xEF\xBF\xBD"), std::string::npos) << Describe(r);
    }
  }
}

// A legacy model document of a Latin-1 name imports, its outputs under
// Latin-1 names; the model document and the report stay well-formed.
TEST_F(FileNames, ImportReadsAndWritesLatin1Names) {
  const std::string legacy =
      dir_.File("site \xE9t\xE9.xml", ReadFile(KA_SOURCE_DIR "/tests/data/legacy/site_model.xml"));
  const std::string model = dir_.Path("mod\xE8le.xml"), report = dir_.Path("rapport \xE9.json");
  CommandResult r = RunKalmeno({"import", legacy, "--model", model, "--report", report});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(r.out.find("site \\xE9t\\xE9.xml"), std::string::npos) << Describe(r);
  ASSERT_TRUE(fs::is_regular_file(model));
  EXPECT_TRUE(WellFormed(ReadFile(model)));
  const std::string json = ReadFile(report);
  EXPECT_TRUE(WellFormed(json));
  EXPECT_EQ(nlohmann::json::parse(json)["document"], ka::Utf16ToUtf8(ka::BytesToUtf16(legacy)));
}

// A model run finds its data under a --data folder of a Latin-1 name and
// writes into an --out folder of one.
TEST_F(FileNames, RunFindsDataAndWritesUnderLatin1Folders) {
  const std::string data = dir_.Path("donn\xE9\x65s"), out = dir_.Path("r\xE9sultats");
  fs::create_directory(data);
  fs::create_directory(out);
  WriteCells(data + "/elev.tif");
  const std::string legacy =
      dir_.File("slope.xml",
                "<MDDOC><NAME>Slope</NAME><WORKDIR>C:\\GIS\\Site</WORKDIR><MDNODELIST>"
                "<MDLAYERNODE><NAME>elevation</NAME><FILENAME>ELEV</FILENAME><MDLAYER><NAME>elevation</NAME>"
                "<LAYERTYPE>FLOATGRID</LAYERTYPE><CELLSIZE>30</CELLSIZE></MDLAYER></MDLAYERNODE>"
                "<MDDERIVEDDATA><NAME>slope</NAME><FILENAME>slope</FILENAME><MDLAYER><NAME>slope</NAME>"
                "<LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDDERIVEDDATA>"
                "<MDSLOPE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST><SLOPETYPE>DEGREES</SLOPETYPE>"
                "</MDSLOPE></MDNODELIST></MDDOC>");
  CommandResult r = RunKalmeno({"import", legacy, "--run", "--data", data, "--out", out});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_TRUE(fs::is_regular_file(out + "/slope.tif")) << Describe(r);
  CommandResult counted = RunKalmeno({"values", out + "/slope.tif", "--exact"});
  EXPECT_EQ(counted.exitCode, 0) << Describe(counted);
}

// A command that refuses leaves no file: the pictures and the record are
// written only once every check has passed.
TEST_F(FileNames, ARefusedValueCommandWritesNoFile) {
  const std::string svg = dir_.Path("p.svg"), png = dir_.Path("p.png"), record = dir_.Path("r.bin");
  auto none = [&](const CommandResult& r) {
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    for (const std::string& f : {svg, png, record}) EXPECT_FALSE(fs::exists(f)) << f << "\n" << Describe(r);
  };
  // A record the old document version cannot hold.
  none(RunKalmeno({"value", "GPKaFuzzyFunction", "NEAR 1 2", "--svg", svg, "--png", png, "--stream", record,
                   "--doc-version", "1"}));
  // A raster whose statistics cannot be computed: every cell is NoData.
  ka::test::RasterRecipe empty;
  empty.noData = 0;
  empty.cell = [](int, int) { return 0; };
  const std::string raster = ka::test::WriteRaster(dir_.Path("empty.tif"), empty).path;
  none(RunKalmeno({"value", "GPKaFuzzyFunction", "NEAR # #", "--raster", raster, "--svg", svg, "--png", png}));
  none(RunKalmeno({"value", "GPKaFuzzyFunction", "NEAR 1 2", "--raster", raster, "--svg", svg, "--stream", record}));
  // A text the value refuses.
  none(RunKalmeno({"value", "GPKaFuzzyFunction", "NEAR x", "--svg", svg, "--stream", record}));
  // Accepted, every file is there; --lossy takes the loss.
  CommandResult all = RunKalmeno({"value", "GPKaFuzzyFunction", "NEAR 1 2", "--svg", svg, "--png", png, "--stream",
                                  record, "--doc-version", "1", "--lossy"});
  EXPECT_EQ(all.exitCode, 0) << Describe(all);
  EXPECT_NE(ReadFile(svg).find("<svg"), std::string::npos);
  EXPECT_EQ(ReadFile(png).substr(0, 4), "\x89PNG");
  EXPECT_TRUE(fs::exists(record));
}

}  // namespace
