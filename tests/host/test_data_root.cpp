// KALMENO_DATA_ROOT confines everything the host opens to one folder:
// datasets, the sources of virtual rasters, data elements of any kind,
// kernel files and factor table files. Paths that climb out with "..", or
// through a link, are refused like any other path outside.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/data_services.h"
#include "host/data_support.h"
#include "host/neighborhood_kernel_file.h"
#include "host/surface/factor_table_file.h"
#include "host/test_data_fixture.h"
#include "platform/errorinfo.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

namespace fs = std::filesystem;

// GetErrorInfo hands over the thread's error object and clears it, so a message can be taken once;
// with none pending the answer is empty.
std::string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
  Bstr d;
  info->GetDescription(d.Out());
  return d.Utf8();
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Each test gets two sibling folders: "data", which becomes the root, and "elsewhere", which holds
// files that exist and are readable but lie outside it.
class DataRootTest : public ::testing::Test {
 protected:
  // The allow setting is cleared first so that a value from the caller's environment cannot change
  // the results. The root is set only once the files on both sides of it are in place.
  void SetUp() override {
    ::unsetenv("KALMENO_DATA_ALLOW");
    fs::create_directories(dir_ / "data" / "sub");
    fs::create_directories(dir_ / "elsewhere" / "folder");
    RasterRecipe r;
    // The 4 by 3 size matches the one declared in escape.vrt below.
    r.columns = 4;
    r.rows = 3;
    WriteRaster((dir_ / "data" / "inner.tif").string(), r);
    WriteRaster((dir_ / "elsewhere" / "other.tif").string(), r);
    // The link's own path lies under the root and only its target does not, so comparing path text
    // alone would let it pass.
    fs::create_symlink(dir_ / "elsewhere" / "other.tif", dir_ / "data" / "link.tif");
    // Here the link is a folder in the middle of a path, as in door/other.tif, where the last part
    // is an ordinary file.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "data" / "door");
    // The kernel and factor files have the same content inside and outside, so a different result
    // can only come from where they lie.
    Write(dir_ / "data" / "kernel.txt", "2 2\n1 0\n0 1\n");
    Write(dir_ / "elsewhere" / "kernel.txt", "2 2\n1 0\n0 1\n");
    Write(dir_ / "data" / "factors.txt", "0 1\n90 2\n");
    Write(dir_ / "elsewhere" / "factors.txt", "0 1\n90 2\n");
    // A virtual raster inside the folder whose source lies outside it.
    Write(dir_ / "data" / "escape.vrt",
          "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\"><VRTRasterBand dataType=\"Byte\" band=\"1\">"
          "<SimpleSource><SourceFilename relativeToVRT=\"1\">../elsewhere/other.tif</SourceFilename>"
          "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>\n");
    ::setenv("KALMENO_DATA_ROOT", (dir_ / "data").c_str(), 1);
    GetErrorInfo(0, ComPtr<IErrorInfo>().Put());
  }
  // Environment variables belong to the whole process; a root left set would confine the tests
  // that run afterwards.
  void TearDown() override {
    ::unsetenv("KALMENO_DATA_ROOT");
    ::unsetenv("KALMENO_DATA_ALLOW");
  }

  // Taking the message also clears it, so in a loop each case sees only its own. Without a message
  // argument, a posted error stays pending.
  bool OpensAsRaster(const fs::path& p, std::string* message = nullptr) {
    ComPtr<IDataElement> e = Element(p.string());
    if (message) *message = TakeErrorDescription();
    return e && QueryAs<IDERasterDataset>(e.Get());
  }

  // Must stay declared before dir_, whose initializer reads it: members are initialized in order
  // of declaration.
  TempFolder folder_;
  fs::path dir_ = folder_.Dir();
};

TEST_F(DataRootTest, DatasetsOutsideTheRootAreRefused) {
  EXPECT_TRUE(OpensAsRaster(dir_ / "data" / "inner.tif"));
  // A path with ".." that ends up inside the root is still accepted; what counts is where it
  // leads.
  EXPECT_TRUE(OpensAsRaster(dir_ / "data" / "sub" / ".." / "inner.tif"));
  // Four ways to reach the same outside file: directly, by climbing out, through a linked file and
  // through a linked folder.
  const fs::path outside[] = {
      dir_ / "elsewhere" / "other.tif",
      dir_ / "data" / ".." / "elsewhere" / "other.tif",
      dir_ / "data" / "link.tif",
      dir_ / "data" / "door" / "other.tif",
  };
  for (const fs::path& p : outside) {
    SCOPED_TRACE(p.string());
    std::string message;
    EXPECT_FALSE(OpensAsRaster(p, &message));
    // The wording is checked because a missing or broken file would fail to open as well.
    EXPECT_NE(message.find("outside the data folder"), std::string::npos) << message;
  }
}

TEST_F(DataRootTest, AVirtualSourceOutsideTheRootIsRefusedEvenWhereSourcesMayLeaveTheirFolder) {
  // "outside" lets a virtual raster's source leave the raster's own folder, but it does not lift
  // the root. The root's message is expected with both settings.
  for (const char* allow : {"", "outside"}) {
    SCOPED_TRACE(allow);
    ::setenv("KALMENO_DATA_ALLOW", allow, 1);
    std::string message;
    EXPECT_FALSE(OpensAsRaster(dir_ / "data" / "escape.vrt", &message));
    EXPECT_NE(message.find("outside the data folder"), std::string::npos) << message;
  }
}

// A path outside the root gets the same answer as one that does not exist, although all those
// asked about here do exist.
TEST_F(DataRootTest, FilesAndFoldersOutsideTheRootNameNothing) {
  using host::data::PathState;
  using host::data::StateOf;
  EXPECT_EQ(StateOf((dir_ / "data" / "kernel.txt").string()), PathState::File);
  EXPECT_EQ(StateOf((dir_ / "data" / "sub").string()), PathState::Directory);
  EXPECT_EQ(StateOf((dir_ / "elsewhere" / "kernel.txt").string()), PathState::Missing);
  EXPECT_EQ(StateOf((dir_ / "elsewhere" / "folder").string()), PathState::Missing);
  EXPECT_EQ(StateOf((dir_ / "data" / "door").string()), PathState::Missing);
  // The root lies under "/", but a folder that contains the root is not inside it.
  EXPECT_EQ(StateOf("/"), PathState::Missing);
  EXPECT_FALSE(Element((dir_ / "elsewhere" / "folder").string()));
  EXPECT_TRUE(Element((dir_ / "data" / "sub").string()));
}

// The look at a name that is handed on to the open that follows answers as
// the plain look does, and holds what the file system says of the path.
TEST_F(DataRootTest, TheLookHandedOnAnswersAsThePlainLook) {
  using host::data::PathState;
  using host::data::StateOf;
  ASSERT_EQ(::mkfifo((dir_ / "data" / "pipe").c_str(), 0600), 0);
  // The target gone.tif is never made. It would lie inside the root, so Missing comes from the
  // absent target, not from the confinement.
  fs::create_symlink(dir_ / "data" / "gone.tif", dir_ / "data" / "dangling.tif");
  // A link whose target stays inside the root is followed and counts as a file.
  fs::create_symlink(dir_ / "data" / "inner.tif", dir_ / "data" / "near.tif");
  struct Case {
    fs::path path;
    PathState state;
  } cases[] = {
      {dir_ / "data" / "inner.tif", PathState::File},       {dir_ / "data" / "near.tif", PathState::File},
      {dir_ / "data" / "sub", PathState::Directory},        {dir_ / "data" / "pipe", PathState::Other},
      {dir_ / "data" / "dangling.tif", PathState::Missing}, {dir_ / "data" / "none.tif", PathState::Missing},
      {dir_ / "data" / "link.tif", PathState::Missing},     {dir_ / "elsewhere" / "other.tif", PathState::Missing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    struct stat seen {};
    EXPECT_EQ(StateOf(c.path.string()), c.state);
    EXPECT_EQ(StateOf(c.path.string(), &seen), c.state);
    // A Missing path has no status to compare: none.tif would fail the stat below, and link.tif
    // would pass it although StateOf hides it.
    if (c.state == PathState::Missing) continue;
    struct stat st {};
    // stat follows links, so for near.tif the look must have returned the inode of inner.tif and
    // not that of the link.
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    // Inode and device together identify the file, and the mode carries its type and permissions.
    EXPECT_EQ(seen.st_ino, st.st_ino);
    EXPECT_EQ(seen.st_dev, st.st_dev);
    EXPECT_EQ(seen.st_mode, st.st_mode);
  }
}

// The file names are the same in all three folders; "door" leads to the very files of "elsewhere",
// by a path that begins under the root.
TEST_F(DataRootTest, KernelAndFactorTableFilesOutsideTheRootAreNotRead) {
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {{dir_ / "data", true}, {dir_ / "elsewhere", false}, {dir_ / "data" / "door", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    host::Kernel kernel;
    std::string error;
    EXPECT_EQ(SUCCEEDED(host::ReadKernelFile((c.path / "kernel.txt").string(), &kernel, &error)), c.inside) << error;
    if (!c.inside) {
      EXPECT_NE(error.find("outside the data folder"), std::string::npos) << error;
    }
    host::FactorTable table;
    // Without this, the message left by the kernel file could satisfy the check on the factor
    // table's message.
    error.clear();
    EXPECT_EQ(SUCCEEDED(host::ReadFactorTableFile((c.path / "factors.txt").string(), &table, &error)), c.inside)
        << error;
    if (!c.inside) {
      EXPECT_NE(error.find("outside the data folder"), std::string::npos) << error;
    }
  }
}

// Reads what the other tests see refused, which shows that those refusals come from the root and
// not from the files themselves.
TEST_F(DataRootTest, WithoutARootNothingIsConfined) {
  ::unsetenv("KALMENO_DATA_ROOT");
  EXPECT_TRUE(OpensAsRaster(dir_ / "elsewhere" / "other.tif"));
  EXPECT_TRUE(OpensAsRaster(dir_ / "data" / "link.tif"));
  // An empty text means that the path is not refused.
  EXPECT_EQ(host::data::OutsideDataRoot((dir_ / "elsewhere" / "kernel.txt").string()), "");
  host::Kernel kernel;
  std::string error;
  EXPECT_EQ(host::ReadKernelFile((dir_ / "elsewhere" / "kernel.txt").string(), &kernel, &error), S_OK) << error;
}

}  // namespace
}  // namespace ka::test
