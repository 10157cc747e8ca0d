// The host opens local data only: virtual rasters and virtual vector files
// whose sources are on a network, raw bands, and sources outside the
// virtual file's folder are refused with a message, and nothing connects.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "framework/remap_services.h"
#include "host/test_data_fixture.h"
#include "platform/errorinfo.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

// A listening socket on the loopback address that counts who knocks.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that accept returns at once when nobody is waiting; Connections depends on
    // this to end its loop.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, which lets the system choose a free one; getsockname then
    // reads back which it was. The order matters, since each call needs the success of the one
    // before.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }
  // Connections made so far (accepted and closed).
  int Connections() {
    int n = 0;
    // The system completes connections into the queue of the listening socket without any accept,
    // so attempts made while the host was opening data are still found here. Each is counted by
    // one call only: a second call sees just those that came later.
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      ::close(c);
      ++n;
    }
    return n;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Fetching the error object also removes it from the thread, so a second call gives an empty text
// until another error is posted.
std::string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
  Bstr d;
  info->GetDescription(d.Out());
  return d.Utf8();
}

// The temporary stream is closed at the end of the statement, so the file is complete before
// anything opens it. An existing file is replaced.
void Write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The size of 4 by 3 matches the rasters SetUp writes, so a band can map its source cell for cell.
std::string Vrt(const std::string& band) {
  return "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">\n" + band + "</VRTDataset>\n";
}
// With relative set, GDAL resolves the source against the folder of the virtual file; otherwise it
// takes the name as it stands.
std::string SimpleBand(const std::string& source, bool relative) {
  return "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n    <SimpleSource>\n      <SourceFilename relativeToVRT=\"" +
         std::string(relative ? "1" : "0") + "\">" + source +
         "</SourceFilename>\n      <SourceBand>1</SourceBand>\n    </SimpleSource>\n  </VRTRasterBand>\n";
}
// The offsets describe one byte per cell and four per row: column 2 of row 1, both counted from 0,
// is byte 1 * 4 + 2 = 6 of the source.
std::string RawBand(const std::string& source) {
  return "  <VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">\n    <SourceFilename "
         "relativeToVRT=\"0\">" +
         source +
         "</SourceFilename>\n    <ImageOffset>0</ImageOffset>\n    <PixelOffset>1</PixelOffset>\n    "
         "<LineOffset>4</LineOffset>\n  </VRTRasterBand>\n";
}

// Starts each test with the permission variable unset and clears it again afterwards, so a test
// that grants permissions cannot influence the next one. "data" holds the virtual files under
// test, and "elsewhere" a valid raster outside their folder.
class LocalDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KALMENO_DATA_ALLOW");
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "elsewhere");
    RasterRecipe r;
    r.columns = 4;
    r.rows = 3;
    WriteRaster((dir_ / "data" / "inner.tif").string(), r);
    WriteRaster((dir_ / "elsewhere" / "other.tif").string(), r);
    GetErrorInfo(0, ComPtr<IErrorInfo>().Put());  // nothing left from before
  }
  void TearDown() override { ::unsetenv("KALMENO_DATA_ALLOW"); }

  // Whether the path opens as a raster dataset, and the message posted.
  bool OpensAsRaster(const std::filesystem::path& p, std::string* message = nullptr) {
    ComPtr<IDataElement> e = Element(p.string());
    // Taken directly after the attempt, before another call can replace the posted error. Without
    // a message argument the error stays posted.
    if (message) *message = TakeErrorDescription();
    return e && QueryAs<IDERasterDataset>(e.Get());
  }

  // Must be declared before dir_, whose initialiser asks it for the path.
  TempFolder folder_;
  std::filesystem::path dir_ = folder_.Dir();
};

TEST_F(LocalDataTest, NetworkSourcesAreRefusedWithoutConnecting) {
  Listener server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/remote.tif";
  // The same server file through the curl file system and as a bare URL, then a bucket name that
  // does not involve the listener at all.
  for (const std::string& source : {"/vsicurl/" + url, url, std::string("/vsis3/bucket/remote.tif")}) {
    SCOPED_TRACE(source);
    const auto vrt = dir_ / "data" / "remote.vrt";
    Write(vrt, Vrt(SimpleBand(source, false)));
    std::string message;
    EXPECT_FALSE(OpensAsRaster(vrt, &message));
    EXPECT_NE(message.find("is not a local file"), std::string::npos) << message;
    EXPECT_NE(message.find("KALMENO_DATA_ALLOW"), std::string::npos) << message;
  }
  // A virtual vector file pointing at a server is refused the same way.
  const auto ogr = dir_ / "data" / "remote_layer.vrt";
  Write(ogr, "<OGRVRTDataSource><OGRVRTLayer name=\"x\"><SrcDataSource>" + url +
                 "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>\n");
  ComPtr<IDataElement> e = Element(ogr.string());
  // A null element and an element that is no table both count as a refusal.
  EXPECT_FALSE(e && QueryAs<IDETable>(e.Get()));
  EXPECT_NE(TakeErrorDescription().find("is not a local file"), std::string::npos);
  // The message alone would not prove that the check comes before the opening; the empty queue of
  // the listener does.
  EXPECT_EQ(server.Connections(), 0) << "the host connected to the network";
}

TEST_F(LocalDataTest, SubdatasetNamesOpenOnlyOverLocalFiles) {
  Listener server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/remote.gpkg";
  // A container's subdataset name over a server is refused like the server;
  // the same name over a local file is no refusal of the policy.
  const std::string local = "GPKG:" + (dir_ / "data" / "absent.gpkg").string() + ":dem";
  for (const std::string& name :
       {"GPKG:/vsicurl/" + url + ":dem", "NETCDF:\"" + url + "\":t", "GTIFF_DIR:1:" + url, local}) {
    SCOPED_TRACE(name);
    const auto vrt = dir_ / "data" / "sub.vrt";
    Write(vrt, Vrt(SimpleBand(name, false)));
    std::string message;
    const bool opened = OpensAsRaster(vrt, &message);
    if (name != local) {
      EXPECT_FALSE(opened);
    }
    EXPECT_EQ(message.find("is not a local file") != std::string::npos, name != local) << message;
  }
  EXPECT_EQ(server.Connections(), 0) << "the host connected to the network";
}

TEST_F(LocalDataTest, RawBandsAreRefused) {
  // Over a file outside the folder, and over one inside it.
  for (const std::string& source : {std::string("/etc/hostname"), (dir_ / "data" / "inner.tif").string()}) {
    SCOPED_TRACE(source);
    const auto vrt = dir_ / "data" / "raw.vrt";
    Write(vrt, Vrt(RawBand(source)));
    std::string message;
    // The second source lies in the permitted folder and is refused as well, so it is the kind of
    // band that counts here and not the location.
    EXPECT_FALSE(OpensAsRaster(vrt, &message));
    EXPECT_NE(message.find("raw band"), std::string::npos) << message;
  }
}

TEST_F(LocalDataTest, SourcesOutsideTheFolderAreRefused) {
  const auto vrt = dir_ / "data" / "outside.vrt";
  for (const std::pair<std::string, bool>& source : {std::pair<std::string, bool>{"../elsewhere/other.tif", true},
                                                     {(dir_ / "elsewhere" / "other.tif").string(), false}}) {
    SCOPED_TRACE(source.first);
    Write(vrt, Vrt(SimpleBand(source.first, source.second)));
    std::string message;
    EXPECT_FALSE(OpensAsRaster(vrt, &message));
    EXPECT_NE(message.find("outside the folder"), std::string::npos) << message;
  }
  // A virtual raster of a virtual raster that reaches out is refused too.
  Write(dir_ / "data" / "outer.vrt", Vrt(SimpleBand("outside.vrt", true)));
  std::string message;
  EXPECT_FALSE(OpensAsRaster(dir_ / "data" / "outer.vrt", &message));
  EXPECT_NE(message.find("outside the folder"), std::string::npos) << message;
}

// The whole virtual file is looked at, not only the head that tells its
// kind: a source named far into it counts, and one too large is refused.
TEST_F(LocalDataTest, VirtualFilesAreReadWholeUpToTheirLimit) {
  const std::string padding = "<!--" + std::string(200000, 'x') + "-->\n";
  const auto far = dir_ / "data" / "far.vrt";
  Write(far, "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">\n" + padding +
                 SimpleBand("../elsewhere/other.tif", true) + "</VRTDataset>\n");
  std::string message;
  EXPECT_FALSE(OpensAsRaster(far, &message));
  EXPECT_NE(message.find("outside the folder"), std::string::npos) << message;

  const auto big = dir_ / "data" / "big.vrt";
  Write(big, "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">\n<!--" + std::string(17u << 20, 'x') + "-->\n" +
                 SimpleBand("inner.tif", true) + "</VRTDataset>\n");
  EXPECT_FALSE(OpensAsRaster(big, &message));
  EXPECT_NE(message.find("larger than 16 MB"), std::string::npos) << message;
}

TEST_F(LocalDataTest, LocalSourcesOpenAndTheSettingLiftsTheRefusals) {
  const auto local = dir_ / "data" / "local.vrt";
  Write(local, Vrt(SimpleBand("inner.tif", true)));
  std::string message;
  EXPECT_TRUE(OpensAsRaster(local, &message)) << message;
  EXPECT_EQ(message, "");

  const auto outside = dir_ / "data" / "outside.vrt";
  Write(outside, Vrt(SimpleBand("../elsewhere/other.tif", true)));
  ::setenv("KALMENO_DATA_ALLOW", "outside", 1);
  // The variable changes in the middle of the test and takes effect at once, so the host must read
  // it anew for later openings.
  EXPECT_TRUE(OpensAsRaster(outside));
  const auto raw = dir_ / "data" / "raw.vrt";
  Write(raw, Vrt(RawBand((dir_ / "data" / "inner.tif").string())));
  // Each permission stands alone: this source is inside the folder, yet "outside" does not cover a
  // raw band.
  EXPECT_FALSE(OpensAsRaster(raw)) << "outside does not allow raw bands";
  ::setenv("KALMENO_DATA_ALLOW", "outside, raw", 1);
  // Permissions are separated by commas, and a blank after the comma is accepted.
  EXPECT_TRUE(OpensAsRaster(raw));
}

}  // namespace
}  // namespace ka::test

namespace ka::test {
namespace {

// Keeps knocking on a FIFO as a writer, so that a reader that opened it
// waiting for one is let go (and the test fails rather than hangs);
// counts the times a reader had it open.
class FifoKnocker {
 public:
  explicit FifoKnocker(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~FifoKnocker() {
    stop_ = true;
    thread_.join();
  }
  int ReadersSeen() const { return seen_; }

 private:
  void Run() {
    while (!stop_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ++seen_;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
  std::thread thread_;
};

// A FIFO, named as data or as a virtual raster's source, and a device are
// refused at once with the reason, and nothing opens them for reading
// (a FIFO's reader would wait for a writer for ever).
TEST_F(LocalDataTest, SpecialFilesAreRefusedWithoutWaiting) {
  const auto fifo = dir_ / "data" / "pipe.tif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto vrt = dir_ / "data" / "piped.vrt";
  Write(vrt, Vrt(SimpleBand("pipe.tif", true)));
  FifoKnocker knocker(fifo.string());
  ComPtr<IRasterAnalysisUtilities> utilities;
  ASSERT_EQ(CreateAndRun(CLSID_RasterAnalysisUtilities, &utilities), S_OK);
  // A device, as the source of a virtual raster (through a link in the
  // folder, allowed outside it).
  std::filesystem::create_symlink("/dev/zero", dir_ / "data" / "zero.tif");
  const auto device = dir_ / "data" / "device.vrt";
  Write(device, Vrt(SimpleBand("zero.tif", true)));
  struct Case {
    std::string path;
    const char* reason;  // posted by the data services; null: refused before them
    const char* allow;
  } cases[] = {
      {fifo.string(), nullptr, ""},
      {vrt.string(), "not a regular file (a FIFO)", ""},
      {device.string(), "not a regular file (a character device)", "outside"},
      {"/dev/zero", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("KALMENO_DATA_ALLOW", c.allow, 1);
    ComPtr<IGPString> name;
    ASSERT_EQ(CreateAndRun(CLSID_GPString, &name), S_OK);
    ASSERT_EQ(name->put_Value(Bstr::FromUtf8(c.path).Get()), S_OK);
    VARIANT_BOOL classes = VARIANT_TRUE;
    EXPECT_TRUE(FAILED(utilities->FirstBandHoldsClasses(name.Get(), &classes)));
    EXPECT_EQ(classes, VARIANT_FALSE);
    const std::string message = TakeErrorDescription();
    if (c.reason) {
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
  EXPECT_EQ(knocker.ReadersSeen(), 0) << "the FIFO was opened for reading";
}

}  // namespace
}  // namespace ka::test
