// The host's data services are a module of their own, loaded on first use:
// a command that needs no data never loads it nor GDAL, one that reads data
// loads both, and a module that cannot be loaded is said, not a crash. The
// dynamic loader's own account of what it loaded (LD_DEBUG=libs) is the
// witness.
#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

// Whether the loader's account names a library file of that name.
bool Loaded(const CommandResult& r, const std::string& name) { return r.err.find("/" + name) != std::string::npos; }

const std::map<std::string, std::string> kLoaderAccount = {{"LD_DEBUG", "libs"}};

TEST(DataModule, ACellSizeNumberIsAnsweredWithoutTheDataModuleOrGdal) {
  const CommandResult r = RunKalmeno({"value", "GPKaCellSize", "10"}, kLoaderAccount);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out, "10\n");
  // The account is there: the library and the runtime were loaded.
  ASSERT_TRUE(Loaded(r, "libkalmeno.so")) << r.err.substr(0, 2000);
  ASSERT_TRUE(Loaded(r, "libkaplatform.so"));
  EXPECT_FALSE(Loaded(r, "libkahostdata.so"));
  EXPECT_FALSE(Loaded(r, "libgdal.so"));
  EXPECT_FALSE(Loaded(r, "libproj.so"));
}

TEST(DataModule, ACellSizeFromARasterLoadsTheModuleOnFirstUse) {
  TempFolder folder("kalmeno-data-module");
  RasterRecipe recipe;
  recipe.cellWidth = recipe.cellHeight = 25;
  const TestRaster raster = WriteRaster(folder.Path("dem.tif"), recipe);
  const CommandResult r = RunKalmeno({"value", "GPKaCellSize", raster.path}, kLoaderAccount);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out, "25\n");
  EXPECT_TRUE(Loaded(r, "libkahostdata.so"));
  EXPECT_TRUE(Loaded(r, "libgdal.so"));
}

TEST(DataModule, AModuleThatCannotBeLoadedIsSaidAndTheRestStillWorks) {
  TempFolder folder("kalmeno-data-module");
  const TestRaster raster = WriteRaster(folder.Path("dem.tif"), RasterRecipe{});
  const std::map<std::string, std::string> gone = {{"KALMENO_DATA_MODULE", folder.Path("missing.so")}};
  const CommandResult data = RunKalmeno({"value", "GPKaCellSize", raster.path}, gone);
  EXPECT_EQ(data.exitCode, 2) << Describe(data);
  EXPECT_NE(data.err.find("reason: the host's data services cannot be loaded"), std::string::npos) << data.err;
  // A file that is not a module at all is refused the same way.
  const std::map<std::string, std::string> notModule = {{"KALMENO_DATA_MODULE", raster.path}};
  const CommandResult junk = RunKalmeno({"value", "GPKaCellSize", raster.path}, notModule);
  EXPECT_EQ(junk.exitCode, 2) << Describe(junk);
  EXPECT_NE(junk.err.find("data services cannot be loaded"), std::string::npos) << junk.err;
  // Values that need no data do not notice.
  const CommandResult number = RunKalmeno({"value", "GPKaCellSize", "10"}, gone);
  EXPECT_EQ(number.exitCode, 0) << Describe(number);
  EXPECT_EQ(number.out, "10\n");
}

}  // namespace
}  // namespace ka::test
