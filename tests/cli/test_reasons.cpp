// Errors that say why: behind the message the library or the command gives,
// the reason on a line of its own (a file that is missing, not a regular
// file or not readable, a missing field, the record or line at fault), and
// status codes with their meaning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

// The lines of standard error after the first.
std::vector<std::string> After(const CommandResult& r) {
  std::vector<std::string> lines;
  std::istringstream in(r.err);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class Reasons : public ::testing::Test {
 protected:
  TempFolder folder_{"kalmeno-reasons"};
};

TEST_F(Reasons, ARejectedTextSaysWhatIsWrongWithIt) {
  const std::string dir = folder_.Path("a folder");
  std::filesystem::create_directories(dir);
  const std::string notRaster = folder_.File("notes.txt", "nothing here\n");
  const std::string kernel = folder_.File("bad kernel.txt", "2 2\n1 2\n3 x\n");
  const std::string shortKernel = folder_.File("short.txt", "2 3\n1 2\n\n3 4\n");
  const std::string lines = folder_.File("records.txt", "1 10\n2 20\n");
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"value", "GPKaCellSize", "/nonexistent.tif"}, "reason: /nonexistent.tif: file not found"},
      {{"value", "GPKaCellSize", dir}, "reason: the text is split at blanks"},
      {{"value", "GPKaCellSize", "-5"}, "reason: a cell size must be above 0 (-5)"},
      {{"value", "GPKaCellSize", notRaster}, "not a dataset GDAL can open"},
      {{"value", "GPKaNeighborhood", "IRREGULAR /nonexistent/kernel.txt"},
       "reason: kernel file /nonexistent/kernel.txt: file not found"},
      {{"value", "GPKaNeighborhood", "WEIGHT " + dir},
       "reason: kernel file " + dir + ": not a regular file (a folder)"},
      {{"value", "GPKaNeighborhood", "IRREGULAR " + kernel}, "reason: line 3 of kernel file " + kernel + ": "},
      {{"value", "GPKaNeighborhood", "WEIGHT " + shortKernel}, "the file holds 2 of 3 rows"},
      {{"value", "GPKaRemap", "1 10;2 5 20;3 x;NODATA 0"}, "reason: record 3 \"3 x\": "},
      {{"value", "GPKaNumberRemap", "1 10;2 3 4 5"}, "reason: record 2 \"2 3 4 5\": "},
      {{"value", "GPKaNumberRemap", lines}, "give @" + lines + " to read one record a line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    CommandResult r = RunKalmeno(c.args);
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    // The library's message first, unchanged; then the reason.
    EXPECT_EQ(r.err.rfind("error ", 0), 0u) << r.err;
    const std::vector<std::string> after = After(r);
    ASSERT_EQ(after.size(), 1u) << r.err;
    EXPECT_NE(after[0].find(c.reason), std::string::npos) << r.err;
  }
}

// A remap read from a file, one record a line: the line at fault.
TEST_F(Reasons, ARecordFromAFileIsNamedByItsLine) {
  const std::string file = folder_.File("classes.txt", "# land cover\n1 10\n\n2 5 20\n3 oak\nNODATA 0\n");
  CommandResult r = RunKalmeno({"value", "GPKaNumberRemap", "@" + file});
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  EXPECT_NE(r.err.find("reason: line 5 of " + file + " \"3 oak\": "), std::string::npos) << r.err;
}

TEST_F(Reasons, FilesTheCommandCannotUseSayWhy) {
  const std::string dir = folder_.Path("records");
  std::filesystem::create_directories(dir);
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"value", "GPKaCellSize", "--from-stream", "/nonexistent/cell.bin"}, "/nonexistent/cell.bin: file not found"},
      {{"value", "GPKaCellSize", "--from-xml", dir}, dir + ": not a regular file (a folder)"},
      {{"value", "GPKaCellSize", "5", "--domain", "/nonexistent/d.xml"}, "/nonexistent/d.xml: file not found"},
      {{"value", "GPKaCellSize", "@/nonexistent/text"}, "/nonexistent/text: file not found"},
      {{"values", "/nonexistent/dem.tif"}, "/nonexistent/dem.tif: file not found"},
      {{"values", dir}, "GDAL opens no raster with a band in this folder"},
      {{"values", "-"}, "name the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    CommandResult r = RunKalmeno(c.args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> after = After(r);
    ASSERT_EQ(after.size(), 1u) << r.err;
    EXPECT_EQ(after[0].rfind("kalmeno: reason: ", 0), 0u) << r.err;
    EXPECT_NE(after[0].find(c.reason), std::string::npos) << r.err;
  }
}

// Statuses come with their meaning in words.
TEST_F(Reasons, StatusCodesAreSaidInWords) {
  const std::string record = folder_.Path("cell.bin");
  ASSERT_EQ(RunKalmeno({"value", "GPKaCellSize", "30", "--stream", record}).exitCode, 0);
  const std::string cut = folder_.File("cut.bin", ReadFile(record).substr(0, 5));
  // The reason first; the status code only with --verbose, after it.
  CommandResult plain = RunKalmeno({"value", "GPKaCellSize", "--from-stream", cut});
  EXPECT_EQ(plain.exitCode, 1) << Describe(plain);
  EXPECT_EQ(plain.err.find("0x80004005"), std::string::npos) << plain.err;
  CommandResult r = RunKalmeno({"--verbose", "value", "GPKaCellSize", "--from-stream", cut});
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  const std::size_t status = r.err.find("kalmeno: status 0x80004005, unspecified failure\n");
  EXPECT_NE(status, std::string::npos) << r.err;
  EXPECT_EQ(status + std::string("kalmeno: status 0x80004005, unspecified failure\n").size(), r.err.size())
      << "the status on the last line: " << r.err;
  EXPECT_EQ(r.err.substr(0, status), plain.err) << "the same lines before it";
}

// An unreadable file: permission denied, said in words. Root reads every
// file, so the command runs as another user where the system allows it.
TEST_F(Reasons, AnUnreadableFileIsPermissionDenied) {
  const std::string record = folder_.Path("cell.bin");
  ASSERT_EQ(RunKalmeno({"value", "GPKaCellSize", "30", "--stream", record}).exitCode, 0);
  ASSERT_EQ(chmod(record.c_str(), 0), 0);
  std::vector<std::string> args = {"value", "GPKaCellSize", "--from-stream", record};
  CommandResult r;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    // setpriv runs the command as nobody; it needs the program and the
    // folder reachable for everyone, which a test folder under /tmp is.
    std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups", kKalmenoProgram};
    asNobody.insert(asNobody.end(), args.begin(), args.end());
    chmod(folder_.Dir().c_str(), 0755);
    r = RunProgram("/usr/bin/setpriv", asNobody);
    if (r.err.find("library module") != std::string::npos || r.exitCode == 127)
      GTEST_SKIP() << "the build cannot be reached as nobody: " << r.err;
  } else {
    r = RunKalmeno(args);
  }
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("status 0x80030005)"), std::string::npos) << "a bare status: " << r.err;
}

// A field asked for by name must be there; the command says which are.
TEST_F(Reasons, AMissingFieldIsNamedWithTheFieldsThereAre) {
  TestRaster t = WriteRaster(folder_.Path("landcover.tif"), RasterRecipe{});
  ChangeRaster(t.path, true, [](GDALRasterBandH band) {
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
    GDALRATCreateColumn(rat, "COUNT", GFT_Integer, GFU_PixelCount);
    GDALRATSetValueAsInt(rat, 0, 0, 1);
    GDALRATSetValueAsInt(rat, 0, 1, 5);
    GDALSetDefaultRAT(band, rat);
    GDALDestroyRasterAttributeTable(rat);
  });
  CommandResult r = RunKalmeno({"values", t.path, "--field", "Nope"});
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kalmeno: " + t.path + ": no field Nope in the attribute table\n" +
                       "kalmeno: reason: its fields are Value, COUNT\n");
  EXPECT_EQ(r.err.find("statistics"), std::string::npos);
  TestRaster plain = WriteRaster(folder_.Path("plain.tif"), RasterRecipe{});
  CommandResult none = RunKalmeno({"values", plain.path, "--field", "Cover"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no attribute table"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace ka::test
