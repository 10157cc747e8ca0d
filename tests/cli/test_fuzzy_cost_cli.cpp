// The fuzzy function and the horizontal and vertical factors through the
// kalmeno command: texts and their messages, the defaults a fuzzy function
// takes from a raster named with --raster, and stream and XML files
// written and read back.
#include <gdal.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "library/test_skeleton_support.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

// GoogleTest builds a new fixture object for each test, so the rasters, streams and pictures one
// test leaves in the folder are not seen by another.
class FuzzyCostCommandTest : public ModuleTest {
 protected:
  // Writes one row of 101 cells, each holding its column number, so the values run from 0 to 100
  // with their mean at 50. The defaults expected below follow from that: Linear takes 0 and 100,
  // Small takes 50 as its midpoint. With statistics false the same cells are left without stored
  // statistics, so both kinds of raster must give the same defaults.
  std::string Raster(const std::string& name, bool statistics) {
    RasterRecipe recipe;
    recipe.columns = 101;
    recipe.rows = 1;
    recipe.cell = [](int c, int) { return c; };
    const std::string path = folder_.Path(name);
    WriteRaster(path, recipe);
    if (statistics) StoreStatistics(path);
    return path;
  }
  TempFolder folder_;
};

// Each row gives the type, the text, the exit code, the standard output and a part of the message.
// A refused text exits with 2 and still prints a value, which is not the text typed: "Gaussian 10
// -1" prints MSSMALL 1 1. The rows also probe the limits: a horizontal cut angle of 181 passes and
// 182 fails, and a vertical angle beyond 90 either way fails, with a different error for each end.
TEST_F(FuzzyCostCommandTest, TextsAreShownAsTheValuesWriteThem) {
  ExpectValueCommands({
      {"GPKaFuzzyFunction", "Gaussian 10 0.5", 0, "GAUSSIAN 10 0.5\n", ""},
      {"gpkafuzzyfunction", "near # 2", 0, "NEAR  #  2\n", ""},
      {"GPKaFuzzyFunction", "Linear 0 255", 0, "LINEAR 0 255\n", ""},
      {"GPKaFuzzyFunction", "Gaussian 10 -1", 2, "MSSMALL 1 1\n", "error 10143"},
      {"GPKaFuzzyFunction", "Cubic 1 2", 2, "MSSMALL 1 1\n", "error 10001"},
      {"GPKaHorizontalFactor", "binary 2 181", 0, "BINARY 2 181\n", ""},
      {"GPKaHorizontalFactor", "BINARY 2 182", 2, "BINARY 1 45\n", "error 10373"},
      {"GPKaHorizontalFactor", "LINEAR", 0, "LINEAR 0.5 181 0.01\n", ""},
      {"GPKaVerticalFactor", "sec_cos -45 45 2", 0, "SEC_COS -45 45 2 1\n", ""},
      {"GPKaVerticalFactor", "BINARY 1 -90.5 30", 2, "BINARY 1 -30 30\n", "error 10205"},
      {"GPKaVerticalFactor", "BINARY 1 -30 90.5", 2, "BINARY 1 -30 30\n", "error 10203"},
  });
}

// A parameter left out or given as # is filled from the raster, while a number in the text stays:
// "Near # 2" gives 50 2. MSLarge keeps 1 1 over the same raster.
TEST_F(FuzzyCostCommandTest, RasterDefaultsOfAFuzzyFunction) {
  const std::string raster = Raster("elevation.tif", true);
  const std::string bare = Raster("no statistics.tif", false);
  struct Case {
    const char* text;
    std::string raster;
    const char* defaults;
  } cases[] = {
      {"Small # #", raster, "defaults: 50 5"},
      {"Linear", raster, "defaults: 0 100"},
      {"Gaussian 3 #", raster, "defaults: 3 0.1"},  // the midpoint given stays
      {"MSLarge", raster, "defaults: 1 1"},
      // A raster without stored statistics is read for them, in memory.
      {"Small", bare, "defaults: 50 5"},
      {"Linear", bare, "defaults: 0 100"},
      {"Near # 2", bare, "defaults: 50 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " over " + c.raster);
    CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", c.text, "--raster", c.raster});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    // The value comes first and the defaults second; the size is asserted because the next line
    // indexes the second entry.
    ASSERT_EQ(r.OutLines().size(), 2u) << r.out;
    EXPECT_EQ(r.OutLines()[1], c.defaults);
  }
  // Nothing was written beside the raster without statistics, and its
  // curve is drawn over its range.
  const std::string svg = folder_.Path("curve.svg");
  CommandResult drawn = RunKalmeno({"value", "GPKaFuzzyFunction", "Linear # #", "--raster", bare, "--svg", svg});
  EXPECT_EQ(drawn.exitCode, 0) << Describe(drawn);
  EXPECT_TRUE(std::filesystem::exists(svg));
  // GDAL can save computed statistics in a sidecar file next to the raster, so the folder is
  // searched for such names after all the runs over the bare raster.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder_.Dir())) names.insert(e.path().filename().string());
  EXPECT_EQ(names.count("no statistics.tif.aux.xml"), 0u);
  EXPECT_EQ(names.count("no statistics.aux"), 0u);
  // Drivers must be registered in the test's own process before GDALOpen can recognise the file.
  GDALAllRegister();
  GDALDatasetH ds = GDALOpen(bare.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  // The sidecar check cannot see statistics kept inside the raster file itself, so its band
  // metadata is asked as well.
  EXPECT_EQ(GDALGetMetadataItem(GDALGetRasterBand(ds, 1), "STATISTICS_MINIMUM", nullptr), nullptr)
      << "statistics stored in the raster";
  GDALClose(ds);
  // A refused text shows its message and no defaults.
  CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", "Cubic 1 2", "--raster", raster});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "MSSMALL 1 1\n");
  r = RunKalmeno({"value", "GPKaFuzzyFunction", "Small", "--raster", folder_.Path("none.tif")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("raster not found"), std::string::npos) << r.err;
  // A missing raster leaves standard output empty, whereas the refused text above still printed a
  // value line.
  EXPECT_TRUE(r.out.empty());
  r = RunKalmeno({"value", "GPKaVerticalFactor", "COS", "--raster", raster});
  // An option that does not fit the type exits with 1, as a misuse of the command; refused texts
  // and missing files exit with 2.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--raster needs a GPKaFuzzyFunction"), std::string::npos) << r.err;
}

TEST_F(FuzzyCostCommandTest, StreamAndXmlFilesReadBack) {
  TempFolder plain("kalmeno_cli_tables");  // the text form cannot name a path with spaces
  const std::string table = plain.File("steep.txt", "-90 9\n0 1\n90 9\n");
  struct Case {
    const char* type;
    std::string text;
  } cases[] = {
      {"GPKaFuzzyFunction", "near # 2"},
      {"GPKaFuzzyFunction", "MSSMALL 2 3"},
      {"GPKaHorizontalFactor", "INVERSE_LINEAR 2 120 0.0125"},
      {"GPKaVerticalFactor", "COS_SEC -80 80 2 3"},
      {"GPKaVerticalFactor", "TABLE " + table},
  };
  // The two files are overwritten in every round. The texts all differ, so a file left over from
  // the round before would read back as the wrong value and fail the comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string stream = folder_.Path("value.bin"), xml = folder_.Path("value.xml");
    CommandResult r = RunKalmeno({"value", c.type, c.text, "--stream", stream, "--xml"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::string shown = r.FirstLine();
    // Standard output holds the value's line and then the XML, so everything after the first
    // newline is the document to save.
    WriteFile(xml, r.out.substr(r.out.find('\n') + 1));
    r = RunKalmeno({"value", c.type, "--from-stream", stream});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.FirstLine(), shown);
    r = RunKalmeno({"value", c.type, "--from-xml", xml});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.FirstLine(), shown);
  }
  // Documents older than version 4 hold no fuzzy function record.
  const std::string old = folder_.Path("old.bin");
  CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", "Linear 0 1", "--stream", old, "--doc-version", "3"});
  EXPECT_EQ(r.exitCode, 2) << Describe(r);  // the version cannot hold the value: nothing written
  EXPECT_NE(r.err.find("--lossy"), std::string::npos) << Describe(r);
  EXPECT_FALSE(std::filesystem::exists(old));
  // The same command with --lossy succeeds but leaves an empty record, and reading that record
  // back as version 3 is refused below.
  r = RunKalmeno({"value", "GPKaFuzzyFunction", "Linear 0 1", "--stream", old, "--doc-version", "3", "--lossy"});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_TRUE(ReadFile(old).empty());
  r = RunKalmeno({"value", "GPKaFuzzyFunction", "--from-stream", old, "--doc-version", "3"});
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace ka::test
