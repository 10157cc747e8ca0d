// Usage mistakes a newcomer makes, answered with what to do: the nearest
// option for one that is misspelt, the command whose help to read, "--"
// for a text that starts with '-'.
#include <gdal.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

TEST(UsageHints, MistakesAreAnsweredWithWhatToDo) {
  struct Case {
    std::vector<std::string> args;
    const char* said;  // a part of standard error
  } cases[] = {
      {{"value", "GPKaCellSize", "30", "--sv", "x.svg"},
       "unknown option --sv; did you mean --svg? (see kalmeno value --help)"},
      {{"value", "GPKaCellSize", "30", "--xlm"}, "did you mean --xml?"},
      {{"values", "x.tif", "--exat"}, "did you mean --exact? (see kalmeno values --help)"},
      {{"import", "a.xml", "--graf", "g.svg"}, "did you mean --graph? (see kalmeno import --help)"},
      {{"describe", "GPKaCellSize", "--jsn"}, "did you mean --json? (see kalmeno describe --help)"},
      {{"value", "GPKaCellSize", "-.5"}, "kalmeno value GPKaCellSize -- -.5"},
      {{"value", "GPKaCellSize", "30", "--nothing-like-it"}, "(see kalmeno value --help)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    CommandResult r = RunKalmeno(c.args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A word far from every option gets no guess.
  CommandResult far = RunKalmeno({"value", "GPKaCellSize", "30", "--nothing-like-it"});
  EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
}

// A module file that is there but is no library module is said to be
// what it is, not missing.
TEST(UsageHints, AModuleThatIsNoModuleIsNotCalledMissing) {
  struct Case {
    std::string module;
    const char* said;
  } cases[] = {
      {"/etc/passwd", "it is no shared library the loader can open"},
      {KA_BIN_DIR "/libkaplatform.so", "it exports no DllGetClassObject"},
      {"/nonexistent/libkalmeno.so", "library module not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    CommandResult r = RunKalmeno({"value", "GPKaCellSize", "30"}, {{"KALMENO_MODULE", c.module}});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the module file is missing"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace ka::test

namespace ka::test {
namespace {

// The defaults line names the numbers a tool runs with: a number the user
// gave stays as given, an open one takes the raster's default (what the
// line says of the function with both numbers open).
TEST(FuzzyDefaultsLine, GivenNumbersStayAndOpenOnesTakeTheRastersDefaults) {
  TempFolder folder;
  const std::string dir = folder.Path("ex");
  ASSERT_EQ(RunKalmeno({"example", "--keep", dir}).exitCode, 0);
  const std::string raster = dir + "/elevation.tif";
  auto line = [&](const std::string& text) {
    CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", text, "--raster", raster});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<std::string> lines = r.OutLines();
    return lines.size() == 2 ? lines[1] : std::string();
  };
  for (const char* function : {"Near", "Small", "Large", "Gaussian", "Linear"}) {
    SCOPED_TRACE(function);
    std::istringstream open(line(std::string(function) + " # #"));
    std::string word, first, second;
    open >> word >> first >> second;
    ASSERT_EQ(word, "defaults:");
    ASSERT_NE(first, "#");
    ASSERT_NE(second, "#");
    EXPECT_EQ(line(std::string(function) + " # 2"), "defaults: " + first + " 2");
    EXPECT_EQ(line(std::string(function) + " 7 #"), "defaults: 7 " + second);
    EXPECT_EQ(line(std::string(function) + " 7 2"), "defaults: 7 2");
  }
}

}  // namespace
}  // namespace ka::test

namespace ka::test {
namespace {

// A cell size named by a container file lists what it holds; a
// subdataset's name is not reported as a missing file.
TEST(UsageHints, ACellSizeFromAContainerFileListsItsSubdatasets) {
  TempFolder folder;
  const std::string dir = folder.Path("ex");
  ASSERT_EQ(RunKalmeno({"example", "--keep", dir}).exitCode, 0);
  // Inside the folder: a cell size text is split at blanks, and the
  // temporary folder's name holds one.
  auto run = [&](const std::string& text) {
    return RunProgram("/bin/sh", {"-c", "cd '" + dir + "' && '" KA_BIN_DIR "/kalmeno' value GPKaCellSize " + text});
  };
  CommandResult r = run("dem.gpkg");
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  EXPECT_NE(r.err.find("dem.gpkg holds 2 subdatasets"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("GPKG:dem.gpkg:slope"), std::string::npos) << r.err;
  // A subdataset the file lists opens as values opens it (the folder's path
  // holds a blank: named from inside it): its cell size is GDAL's; one it
  // does not list is refused with the names it does.
  GDALAllRegister();
  for (const std::string& name : {std::string("GPKG:dem.gpkg:slope"), std::string("GPKG:./dem.gpkg:elevation")}) {
    SCOPED_TRACE(name);
    const std::string opened = "GPKG:" + dir + "/dem.gpkg:" + name.substr(name.rfind(':') + 1);
    GDALDatasetH ds = GDALOpen(opened.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(ds, gt), CE_None);
    GDALClose(ds);
    CommandResult sub = run(name);
    EXPECT_EQ(sub.exitCode, 0) << Describe(sub);
    EXPECT_EQ(sub.FirstLine(), RunKalmeno({"value", "GPKaCellSize", std::to_string(gt[1])}).FirstLine());
    EXPECT_EQ(sub.err, "");
  }
  CommandResult none = run("GPKG:dem.gpkg:nope");
  EXPECT_EQ(none.exitCode, 2) << Describe(none);
  EXPECT_EQ(none.err.find("file not found"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("dem.gpkg lists no subdataset GPKG:dem.gpkg:nope; it lists GPKG:dem.gpkg:elevation"),
            std::string::npos)
      << none.err;
  // Nothing was written beside the container.
  EXPECT_FALSE(std::filesystem::exists(dir + "/dem.gpkg.aux.xml"));
}

}  // namespace
}  // namespace ka::test
