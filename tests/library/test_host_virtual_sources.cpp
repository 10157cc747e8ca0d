// The local-data policy's walk over the sources of virtual files, called
// directly: a file that many sources name, at every level of a nest, is
// checked once a level (a nest of wide virtual files answers at once), and
// the depth bound holds for a file that is reached at several levels.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/data/data_open.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

// A virtual raster of one band whose `count` simple sources are `sources`
// in turn, relative to its folder.
std::string VirtualRaster(const std::vector<std::string>& sources, int count) {
  std::string band = "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n";
  for (int i = 0; i < count; ++i)
    band += "    <SimpleSource><SourceFilename relativeToVRT=\"1\">" + sources[i % sources.size()] +
            "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>\n";
  return "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">\n" + band + "  </VRTRasterBand>\n</VRTDataset>\n";
}

class VirtualSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KALMENO_DATA_ALLOW");
    folder_.File("cells.tif", "not a virtual file");
  }
  TempFolder folder_;
};

TEST_F(VirtualSourcesTest, AFileNamedByEverySourceOfEveryLevelIsCheckedOnceALevel) {
  // Eight levels of 40 sources each, all naming the next level: 40^8 paths
  // to the cells, eight virtual files and one raster.
  constexpr int kLevels = 8;
  for (int level = 0; level < kLevels; ++level) {
    const std::string next = level + 1 < kLevels ? "level" + std::to_string(level + 1) + ".vrt" : "cells.tif";
    folder_.File("level" + std::to_string(level) + ".vrt", VirtualRaster({next}, 40));
  }
  EXPECT_EQ(host::data::LocalDataRefusal(folder_ / "level0.vrt"), "");
  // One level more is one too deep.
  folder_.File("top.vrt", VirtualRaster({"level0.vrt"}, 40));
  EXPECT_NE(host::data::LocalDataRefusal(folder_ / "top.vrt").find("nest deeper than"), std::string::npos);
}

TEST_F(VirtualSourcesTest, AFileSoundNearTheTopIsCheckedAgainWhereItLiesTooDeep) {
  // shallow.vrt names the cells; the top names it directly, and again at
  // the end of a chain of seven, where its own source is one level too deep.
  folder_.File("shallow.vrt", VirtualRaster({"cells.tif"}, 1));
  for (int link = 1; link <= 7; ++link) {
    const std::string next = link < 7 ? "chain" + std::to_string(link + 1) + ".vrt" : "shallow.vrt";
    folder_.File("chain" + std::to_string(link) + ".vrt", VirtualRaster({next}, 1));
  }
  folder_.File("top.vrt", VirtualRaster({"shallow.vrt", "chain1.vrt"}, 2));
  EXPECT_NE(host::data::LocalDataRefusal(folder_ / "top.vrt").find("nest deeper than"), std::string::npos);
  EXPECT_EQ(host::data::LocalDataRefusal(folder_ / "chain2.vrt"), "");
}

}  // namespace
}  // namespace ka::test
