// The command explains itself: its version, the data types it serves, each
// type's grammar with an example that reads back, suggestions for misspelt
// names, a hint to quote a text of several words, the manual page and the
// grammar page made from the same texts.
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "kalmeno/version.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

using Json = nlohmann::json;

Json ParseJson(const CommandResult& r) {
  Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << Describe(r);
  return j;
}

// The version, then the module it loads and the data module's GDAL and
// PROJ, as those libraries report themselves.
TEST(Explain, VersionIsTheProjectsVersion) {
  CommandResult r = RunKalmeno({"--version"});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const std::vector<std::string> lines = r.OutLines();
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], std::string("kalmeno ") + KALMENO_VERSION);
  EXPECT_EQ(lines[1], "module: " KA_BIN_DIR "/libkalmeno.so");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string("GDAL ") + GDALVersionInfo("RELEASE_NAME") +
                                                    ", PROJ [0-9]+\\.[0-9]+\\.[0-9]+.*")))
      << lines[2];
  CommandResult other = RunKalmeno({"--version"}, {{"KALMENO_MODULE", "/nonexistent/libkalmeno.so"}});
  EXPECT_EQ(other.exitCode, 0) << Describe(other);
  EXPECT_EQ(other.OutLines().at(1), "module: /nonexistent/libkalmeno.so (no such file)");
}

// The list is the data type factory's own, with the types it makes by name
// after it; a type the factory names but this build cannot make is absent.
TEST(Explain, TypesAreTheFactorysListWithDisplayNames) {
  CommandResult r = RunKalmeno({"types"});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  const std::vector<std::string> lines = r.OutLines();
  ASSERT_GE(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "GPKaNeighborhood\tNeighborhood");
  EXPECT_NE(r.out.find("GPKaCellSize\tCell Size\n"), std::string::npos);
  EXPECT_NE(r.out.find("GPKaNumberRemap\t"), std::string::npos);
  Json j = ParseJson(RunKalmeno({"types", "--json"}));
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(j[i]["name"].get<std::string>() + "\t" + j[i]["displayName"].get<std::string>(), lines[i]);
  const auto cell = std::find_if(j.begin(), j.end(), [](const Json& t) { return t["name"] == "GPKaCellSize"; });
  ASSERT_NE(cell, j.end());
  EXPECT_EQ((*cell)["description"], "Kalmeno cell size data type");
  EXPECT_EQ(j[0]["listed"], true);
}

// Every type served: `describe` gives an example that `value` accepts and
// prints back unchanged (or, where the words belong to a host object, a
// new value's text that reads back unchanged).
// A GeoPackage with one line layer "contours" and its numeric field elev.
void WriteContours(const std::string& file) {
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  ASSERT_NE(ds, nullptr);
  OGRSpatialReferenceH sr = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(sr, 32633);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "contours", sr, wkbLineString, nullptr);
  OSRDestroySpatialReference(sr);
  ASSERT_NE(layer, nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("elev", OFTReal);
  OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);
  OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
  OGR_F_SetFieldDouble(f, 0, 10);
  OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
  OGR_G_AddPoint_2D(line, 1000, 1990);
  OGR_G_AddPoint_2D(line, 1030, 1970);
  OGR_F_SetGeometryDirectly(f, line);
  EXPECT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
  OGR_F_Destroy(f);
  GDALClose(ds);
}

// The datasets the examples of table types name: integer rasters with a
// Value field and a line layer with a field elev, in a folder whose path
// holds no blank (the examples name them unquoted).
class ExampleDatasets {
 public:
  ExampleDatasets() {
    char pattern[] = "/tmp/kalmeno-describe-XXXXXX";
    dir_ = mkdtemp(pattern) ? pattern : "";
  }
  ~ExampleDatasets() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Dir() const { return dir_; }
  // The full path of a dataset of the examples, made on first use.
  std::string Make(const std::string& rel) {
    const std::string path = dir_ + "/" + rel;
    if (rel == "terrain.gpkg/contours") {
      const std::string file = dir_ + "/terrain.gpkg";
      if (!std::filesystem::exists(file)) WriteContours(file);
    } else if (!std::filesystem::exists(path)) {
      RasterRecipe recipe;
      recipe.columns = recipe.rows = 4;
      recipe.type = GDT_Int16;
      recipe.epsg = 32633;
      recipe.cell = [](int c, int r) { return 1 + (c + r) % 3; };
      WriteRaster(path, recipe);
    }
    return path;
  }

 private:
  std::string dir_;
};

TEST(Explain, EveryTypesExampleReadsBackUnchanged) {
  ExampleDatasets data;
  Json types = ParseJson(RunKalmeno({"types", "--json"}));
  ASSERT_TRUE(types.is_array());
  for (const Json& t : types) {
    const std::string name = t["name"];
    SCOPED_TRACE(name);
    CommandResult d = RunKalmeno({"describe", name, "--json"});
    ASSERT_EQ(d.exitCode, 0) << Describe(d);
    Json j = ParseJson(d);
    EXPECT_EQ(j["name"], name);
    EXPECT_FALSE(j["grammar"].empty()) << "no grammar recorded for " << name;
    EXPECT_FALSE(j["xml"].get<std::string>().empty());
    std::string example = j["example"].is_string() ? j["example"].get<std::string>() : j["newValue"].get<std::string>();
    ASSERT_FALSE(example.empty()) << "no example for " << name;
    const std::string shown = example;
    // An example naming datasets is run over datasets made here, named by
    // their full paths.
    if (j.contains("exampleData")) {
      for (const Json& dataset : j["exampleData"]) {
        const std::string rel = dataset.get<std::string>();
        std::size_t at = example.find(rel);
        ASSERT_NE(at, std::string::npos) << rel << " is not in " << example;
        while (at != std::string::npos) {
          example.replace(at, rel.size(), data.Make(rel));
          at = example.find(rel, at + data.Dir().size() + rel.size() + 1);
        }
      }
    }
    CommandResult v = RunKalmeno({"value", name, example});
    EXPECT_EQ(v.exitCode, 0) << Describe(v);
    EXPECT_EQ(v.out, example + "\n");
    // The plain form shows the same example.
    CommandResult plain = RunKalmeno({"describe", name});
    EXPECT_NE(plain.out.find("\n  " + shown + "\n"), std::string::npos) << plain.out;
  }
}

TEST(Explain, DescribeShowsGrammarDefaultsAndXml) {
  CommandResult r = RunKalmeno({"describe", "gpkaneighborhood"});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.FirstLine(), "GPKaNeighborhood: Neighborhood");
  for (const char* part : {"Text form:", "ANNULUS [inner [outer [units]]]", "Defaults:", "A new value reads: ",
                           "$ kalmeno value GPKaNeighborhood 'RECTANGLE 5 5 CELL'", "XML:", "NeighborhoodUnits"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

// Misspelt names get the nearest one; names far from every one get none.
TEST(Explain, MisspeltNamesGetASuggestion) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"value", "GPKaCelSize", "30"}, "kalmeno: did you mean GPKaCellSize?\n"},
      {{"value", "CellSize", "30"}, "kalmeno: did you mean GPKaCellSize?\n"},
      {{"describe", "GPKaNeighbourhood"}, "kalmeno: did you mean GPKaNeighborhood?\n"},
      {{"valeu", "GPKaCellSize", "30"}, "kalmeno: unknown command valeu; did you mean value?"},
      {{"tpyes"}, "did you mean types?"},
      {{"--module", "/nowhere.so", "descirbe", "x"}, "did you mean describe?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    CommandResult r = RunKalmeno(c.args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  CommandResult far = RunKalmeno({"value", "Zzzzzzzz", "1"});
  EXPECT_EQ(far.exitCode, 1);
  EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
}

// A text given as several words: the message says how to quote it, with
// the words in their order.
TEST(Explain, ATextOfSeveralWordsGetsAQuotingHint) {
  CommandResult r = RunKalmeno({"value", "GPKaCellSize", "10", "20", "30"});
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("kalmeno value GPKaCellSize '10 20 30'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not expected"), std::string::npos) << r.err;
  // An unknown option after the text is still an unknown option.
  CommandResult option = RunKalmeno({"value", "GPKaCellSize", "10", "--bogus"});
  EXPECT_EQ(option.exitCode, 1);
  EXPECT_NE(option.err.find("unknown option --bogus"), std::string::npos) << option.err;
}

// The manual page is made from the help texts: every command and every
// option of every command is on it.
TEST(Explain, TheManualPageHoldsEveryCommandAndOption) {
  CommandResult page = RunKalmeno({"--man-page"});
  ASSERT_EQ(page.exitCode, 0);
  EXPECT_EQ(page.out.rfind(".TH KALMENO 1", 0), 0u);
  for (const char* command : {"value", "values", "types", "describe", "register", "unregister", "classes", "example"})
    EXPECT_NE(page.out.find(".SS \"kalmeno " + std::string(command)), std::string::npos) << command;
  for (const char* option :
       {"\\-\\-from\\-stream", "\\-\\-lossy", "\\-\\-exact", "\\-\\-band", "\\-\\-json", "\\-\\-version", "\\-\\-keep"})
    EXPECT_NE(page.out.find(option), std::string::npos) << option;
  // The build makes the same page.
  EXPECT_EQ(ReadFile(KA_BIN_DIR "/../man/kalmeno.1"), page.out);
}

// docs/grammar.md is the grammar table as the command prints it.
TEST(Explain, TheGrammarPageIsInStepWithTheTable) {
  CommandResult page = RunKalmeno({"--grammar-page"});
  ASSERT_EQ(page.exitCode, 0);
  EXPECT_EQ(ReadFile(KA_SOURCE_DIR "/docs/grammar.md"), page.out)
      << "run scripts/make-grammar-page.sh after changing cli/type_grammar.cpp";
  for (const char* type : {"GPKaRadius", "GPKaSemiVariogram", "GPKaFuzzyFunction", "GPKaHorizontalFactor",
                           "GPKaVerticalFactor", "GPKaTimeConfiguration", "GPKaWeightedOverlayTable", "GPKaWeightedSum",
                           "GPKaExtractValues", "GPKaTopoFeatures", "GPRasterCalculatorExpression"})
    EXPECT_NE(page.out.find(std::string("\n## ") + type + "\n"), std::string::npos) << type;
}

}  // namespace
}  // namespace ka::test
