// The neighborhood's picture through the command: one shaded square per
// window cell, the cells with a weight as the host's window has them.
#include <string>

#include "picture_reading.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

TEST(NeighborhoodPicture, OneSquarePerWindowCell) {
  TempFolder folder;
  struct Case {
    const char* text;
    std::size_t cells;
    std::size_t weighted;  // cells whose weight is not 0
    const char* centreWeight;
  } cases[] = {
      {"CIRCLE 5", 121, 81, "1"},
      {"RECTANGLE 3 5", 15, 15, "1"},
      {"ANNULUS 1 2", 25, 12, "0"},
      {"WEIGHT 3 3 1 2 1;2 4 2;1 2 1", 9, 9, "4"},
      {"HIGHPASS", 9, 9, "8"},
      // 201 by 201 cells are drawn in blocks of 4 by 4: 51 by 51 squares.
      {"CIRCLE 100", 51 * 51, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = folder.Path("n.svg");
    CommandResult r = RunKalmeno({"value", "GPKaNeighborhood", c.text, "--svg", path});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    pugi::xml_document svg;
    ParseSvg(path, &svg);
    auto grid = WithClass(svg.child("svg").find_child_by_attribute("g", "class", "cells"), "rect", "cell");
    EXPECT_EQ(grid.size(), c.cells);
    if (!c.centreWeight) continue;
    std::size_t weighted = 0;
    for (const auto& cell : grid)
      if (std::string(cell.attribute("data-weight").value()) != "0") ++weighted;
    EXPECT_EQ(weighted, c.weighted);
    EXPECT_STREQ(grid[c.cells / 2].attribute("data-weight").value(), c.centreWeight);
  }
}

TEST(NeighborhoodPicture, RefusedValuesAndUnknownPicturesWriteNothing) {
  TempFolder folder;
  const std::string path = folder.Path("n.svg");
  CommandResult r = RunKalmeno({"value", "GPKaNeighborhood", "OCTAGON 3", "--svg", path});
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  r = RunKalmeno({"value", "GPKaCellSize", "30", "--svg", path});
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.err.find("no picture for a GPKaCellSize"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(folder.Dir()));
}

}  // namespace
}  // namespace ka::test
