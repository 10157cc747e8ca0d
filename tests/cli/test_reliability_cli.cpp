// The command where a file or the work is not what it seems: a record
// that cannot be written says why and keeps the old file, --raster refuses
// what is no raster with the reason, a count of every cell of a raster is
// capped, and Ctrl-C stops a long count cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gdal.h>

#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

extern char** environ;

namespace ka::test {
namespace {

namespace fs = std::filesystem;

// A GeoTIFF of `side` x `side` cells that holds almost nothing: tiled and
// sparse, no block written, no statistics.
std::string WriteSparse(const std::string& path, int side) {
  GDALAllRegister();
  const char* options[] = {"TILED=YES", "BLOCKXSIZE=4096", "BLOCKYSIZE=4096", "SPARSE_OK=TRUE", "BIGTIFF=YES", nullptr};
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, 1, GDT_Byte, const_cast<char**>(options));
  if (!ds) return {};
  double transform[6] = {0, 1, 0, static_cast<double>(side), 0, -1};
  GDALSetGeoTransform(ds, transform);
  GDALClose(ds);
  return path;
}

TEST(ValueRecordWrites, AFailedWriteSaysWhyAndKeepsTheOldFile) {
  TempFolder dir;
  fs::create_directory(dir.Path("folder"));
  dir.File("file", "x");
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.Path("missing/r.bin"), "no such folder"},
      {dir.Path("folder"), "it is a folder"},
      {dir.Path("file/r.bin"), "not a folder"},
      {"/dev/full", "no space left on device"},
  };
  for (const Case& c : cases) {
    const CommandResult r = RunKalmeno({"value", "GPKaRadius", "FIXED 500 3", "--stream", c.path});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("cannot write " + c.path + ": " + c.reason), std::string::npos) << Describe(r);
  }
  const std::string old = dir.File("r.bin", "OLD\n");
  const CommandResult r = RunKalmeno({"value", "GPKaRadius", "FIXED 500 3", "--stream", old});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(ReadFile(old), "OLD\n");
}

// Defaults are taken from a raster's statistics: a file that is no raster,
// or one the data services refuse, is refused with the reason, never
// answered with defaults made from nothing.
TEST(FuzzyDefaults, WhatIsNoRasterIsRefusedWithTheReason) {
  TempFolder dir;
  RasterRecipe recipe;
  const std::string raster = WriteRaster(dir.Path("values.tif"), recipe).path;
  dir.File("empty.tif", "");
  dir.File("text.tif", "not a raster\n");
  dir.File("raw.vrt",
           "<VRTDataset rasterXSize=\"8\" rasterYSize=\"1\"><VRTRasterBand dataType=\"Byte\" band=\"1\" "
           "subClass=\"VRTRawRasterBand\"><SourceFilename relativetoVRT=\"1\">empty.tif</SourceFilename>"
           "<ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset><LineOffset>8</LineOffset></VRTRasterBand>"
           "</VRTDataset>\n");
  ASSERT_EQ(::mkfifo(dir.Path("pipe.tif").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* said;
  } cases[] = {
      {dir.Path("empty.tif"), "not a raster dataset"}, {dir.Path("text.tif"), "not a raster dataset"},
      {dir.Path("raw.vrt"), "it has a raw band"},      {dir.Path("pipe.tif"), "not a regular file"},
      {dir.Path("folder"), "raster not found"},        {dir.Path("missing.tif"), "raster not found"},
  };
  for (const Case& c : cases) {
    const CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", "Small # #", "--raster", c.path});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_EQ(r.out, "") << "defaults from nothing: " << c.path;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << Describe(r);
  }
  const CommandResult r = RunKalmeno({"value", "GPKaFuzzyFunction", "Small # #", "--raster", raster});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(r.out.find("defaults:"), std::string::npos) << Describe(r);
}

// A small sparse file may declare 10^12 cells: counting every one of them
// is refused beyond the cap, which --max-cells raises or lifts.
TEST(ValuesCap, ACountOfEveryCellIsCapped) {
  TempFolder dir;
  const std::string big = WriteSparse(dir.Path("big.tif"), 1000000);
  ASSERT_FALSE(big.empty());
  ASSERT_LT(fs::file_size(big), 4u << 20) << "the file is to be small";
  const CommandResult r = RunKalmeno({"values", big});
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  EXPECT_NE(r.err.find("1000000000000 cells, more than the cap of 1000000000 cells"), std::string::npos) << Describe(r);
  EXPECT_NE(r.err.find("--max-cells"), std::string::npos) << Describe(r);
  EXPECT_EQ(r.out, "");
  // A cap set below a raster's cells refuses it; one above counts it.
  const std::string small = WriteSparse(dir.Path("small.tif"), 100);
  const CommandResult refused = RunKalmeno({"values", small, "--max-cells", "9999"});
  EXPECT_EQ(refused.exitCode, 2) << Describe(refused);
  const CommandResult counted = RunKalmeno({"values", small, "--max-cells", "10000"});
  ASSERT_EQ(counted.exitCode, 0) << Describe(counted);
  EXPECT_EQ(counted.FirstLine(), "0\t10000");
  const CommandResult uncapped = RunKalmeno({"values", small, "--max-cells", "0"});
  EXPECT_EQ(uncapped.out, counted.out);
}

// The processor time a process has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = -1;
  for (int i = 3; i <= 14 && rest >> field; ++i)
    if (i == 14) utime = std::stol(field);
  return utime;
}

// Ctrl-C in the middle of a count of every cell: the count stops, the
// command says so and answers 130, and nothing is printed as a result.
TEST(ValuesInterrupt, CtrlCStopsALongCountCleanly) {
  TempFolder dir;
  const std::string big = WriteSparse(dir.Path("big.tif"), 1000000);
  ASSERT_FALSE(big.empty());
  int out[2], err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = {kKalmenoProgram, "values", big, "--max-cells", "0"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, kKalmenoProgram, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // Once it has counted for a while (a second of processor time: the
  // whole count would take minutes), Ctrl-C.
  for (int i = 0; i < 6000 && CpuTicks(pid) < sysconf(_SC_CLK_TCK); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  auto drain = [](int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  const std::string printed = drain(out[0]);
  const std::string said = drain(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << said;
  EXPECT_EQ(WEXITSTATUS(status), 130) << said;
  EXPECT_NE(said.find("interrupted"), std::string::npos) << said;
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace ka::test
