// Value counts a user can trust: every cell counted on request, a band
// without statistics counted in memory with nothing written beside it, any
// band, a NoData row, bins of reals shown as ranges that hold their labels,
// a 1-bit raster counted cell by cell.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

using Json = nlohmann::json;

// Splits each line the command wrote at its first tab, so "NODATA\t5" becomes {"NODATA", 5}. A
// line without a tab fails the test but is skipped, so the other lines are still read. A label met
// twice keeps only its last count, and the map sorts labels as text, so checks of the output's
// order must look at the lines themselves.
std::map<std::string, std::int64_t> Counts(const CommandResult& r) {
  std::map<std::string, std::int64_t> out;
  for (const std::string& line : r.OutLines()) {
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    if (tab != std::string::npos) out[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
  }
  return out;
}

// Gives true counts the same keys as Counts(), so the two maps compare directly: -8.0 becomes
// "-8". The cast drops fractions, so this suits whole values only; 2.25 and 2.5 would share the
// key "2" and the later count would replace the earlier one.
std::map<std::string, std::int64_t> AsTexts(const std::map<double, std::int64_t>& counts) {
  std::map<std::string, std::int64_t> out;
  for (const auto& [v, n] : counts) out[std::to_string(static_cast<long long>(v))] = n;
  return out;
}

// Names only, and of this folder alone, not of folders inside it. Comparing the sets from before
// and after a run shows a file that was added or removed, but not one whose content changed.
std::set<std::string> FolderListing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class ExactCounts : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one makes its own TempFolder and
  // the tests share no rasters.
  TempFolder folder_{"kalmeno-exact"};
};

// A raster over 4000 cells a side: the library's list is a sample, and
// says so; --exact counts all of it.
TEST_F(ExactCounts, ExactCountsEveryCellWhereTheListSamples) {
  RasterRecipe recipe;
  recipe.columns = 8100;
  recipe.rows = 3;
  recipe.cell = [](int c, int r) { return (c + r) % 4; };
  TestRaster t = WriteRaster(folder_.Path("wide.tif"), recipe);
  // Statistics have to be there before the first run: a band without them is counted in full, as
  // the GeoPackage test below expects, and no sample would be seen.
  StoreStatistics(t.path);
  CommandResult sampled = RunKalmeno({"values", t.path});
  ASSERT_EQ(sampled.exitCode, 0) << Describe(sampled);
  std::int64_t total = 0;
  for (const auto& [v, n] : Counts(sampled)) total += n;
  EXPECT_LT(total, 8100 * 3);
  // The total in the message is built from the printed rows, so the list and the note about it
  // must agree on how many cells were sampled.
  EXPECT_NE(sampled.err.find(std::to_string(total) + " of 24300 cells; --exact counts every cell"), std::string::npos)
      << sampled.err;
  CommandResult exact = RunKalmeno({"values", t.path, "--exact"});
  ASSERT_EQ(exact.exitCode, 0) << Describe(exact);
  EXPECT_EQ(Counts(exact), AsTexts(t.counts));
  EXPECT_EQ(exact.err, "");
}

// Negative whole numbers, NoData, 16 and 32 bits: the true counts, and the
// NoData cells in a row of their own.
TEST_F(ExactCounts, WholeNumbersWithTheirTrueCountsAndANoDataRow) {
  for (GDALDataType type : {GDT_Int16, GDT_Int32, GDT_Byte, GDT_UInt16}) {
    SCOPED_TRACE(GDALGetDataTypeName(type));
    RasterRecipe recipe;
    recipe.type = type;
    recipe.columns = 37;
    recipe.rows = 23;
    const bool isSigned = type == GDT_Int16 || type == GDT_Int32;
    // The NoData value must lie outside the data: signed cells start at -8, so -9 is free, and
    // unsigned ones run from 0 to 16, so 200 is free and still fits a byte.
    recipe.noData = isSigned ? -9 : 200;
    recipe.cell = [&](int c, int r) {
      if ((c * 7 + r) % 11 == 0) return *recipe.noData;
      const int v = (c * 3 + r * 5) % 17;
      // For Int32 the added 0, 100000 or 200000 takes values beyond what 16 bits hold, so a count
      // that narrowed them would not match.
      return double(isSigned ? v - 8 : v) + (type == GDT_Int32 ? 100000 * (c % 3) : 0);
    };
    TestRaster t = WriteRaster(folder_.Path(std::string("w") + GDALGetDataTypeName(type) + ".tif"), recipe);
    CommandResult r = RunKalmeno({"values", t.path, "--exact"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    std::map<std::string, std::int64_t> want = AsTexts(t.counts);
    // The true counts leave NoData out, so what remains of the 37 * 23 = 851 cells is the NoData
    // row's count.
    std::int64_t noData = 37 * 23;
    for (const auto& [v, n] : t.counts) noData -= n;
    want["NODATA"] = noData;
    EXPECT_EQ(Counts(r), want);
    // The map comparison cannot see order; this holds the NoData row to the last place.
    EXPECT_EQ(r.OutLines().back(), "NODATA\t" + std::to_string(noData));
  }
}

TEST_F(ExactCounts, AOneBitRasterIsCountedCellByCell) {
  RasterRecipe recipe;
  recipe.options = {"NBITS=1"};
  recipe.columns = 13;
  recipe.rows = 7;
  recipe.cell = [](int c, int r) { return (c + r) % 3 == 0 ? 1 : 0; };
  TestRaster t = WriteRaster(folder_.Path("bits.tif"), recipe);
  CommandResult r = RunKalmeno({"values", t.path});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Counts(r), AsTexts(t.counts));
  // The pattern gives 60 zeros and 31 ones, so a list that merely names both values with a count
  // of 1 each is refused.
  EXPECT_NE(r.out, "0\t1\n1\t1\n");
}

// A GeoPackage raster carries no statistics: counted in memory, and the
// folder and the file stay as they were.
TEST_F(ExactCounts, ARasterWithoutStatisticsIsCountedWithoutWritingBesideIt) {
  const std::filesystem::path dir = folder_.Dir() / "gpkg";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "dem.gpkg").string();
  std::map<std::string, std::int64_t> truth;
  {
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 30, 20, 1, GDT_Int16, nullptr);
    ASSERT_NE(ds, nullptr);
    double gt[6] = {0, 1, 0, 20, 0, -1};
    GDALSetGeoTransform(ds, gt);
    std::vector<std::int16_t> cells(600);
    for (int i = 0; i < 600; ++i) {
      // Values cycle from -2 to 4. As 600 = 85 * 7 + 5, the values -2 to 2 occur 86 times each,
      // and 3 and 4 occur 85 times.
      cells[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 7 - 2);
      ++truth[std::to_string(i % 7 - 2)];
    }
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 30, 20, cells.data(), 30, 20, GDT_Int16, 0, 0),
              CE_None);
    // Closing writes out what GDAL still holds, so it must come before the listing and the bytes
    // are taken; otherwise the "before" state would not be the finished file.
    GDALClose(ds);
  }
  const std::set<std::string> before = FolderListing(dir);
  const std::string bytes = ReadFile(path);
  CommandResult r = RunKalmeno({"values", path});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Counts(r), truth);
  EXPECT_NE(r.err.find("carries no statistics: every cell was counted"), std::string::npos) << r.err;
  // Statistics are computed in memory for --json.
  CommandResult j = RunKalmeno({"values", path, "--json"});
  ASSERT_EQ(j.exitCode, 0) << Describe(j);
  Json stats = Json::parse(j.out)["statistics"];
  EXPECT_EQ(stats["minimum"], -2);
  EXPECT_EQ(stats["maximum"], 4);
  EXPECT_EQ(stats["stored"], false);
  // Checked after both the plain and the --json run, so neither may leave a file behind.
  EXPECT_EQ(FolderListing(dir), before);
  EXPECT_EQ(ReadFile(path), bytes) << "the GeoPackage was written to";
}

TEST_F(ExactCounts, AnyBandCanBeCounted) {
  const std::string path = folder_.Path("two.tif");
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 4, 3, 2, GDT_Byte, nullptr);
  ASSERT_NE(ds, nullptr);
  std::vector<std::uint8_t> one(12, 1), two(12, 2);
  // Band 2 differs from band 1 in every cell and holds a single 9, so reading the wrong band
  // cannot give the expected rows.
  two[0] = 9;
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 4, 3, one.data(), 4, 3, GDT_Byte, 0, 0), CE_None);
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 2), GF_Write, 0, 0, 4, 3, two.data(), 4, 3, GDT_Byte, 0, 0), CE_None);
  GDALClose(ds);
  EXPECT_EQ(RunKalmeno({"values", path, "--band", "2"}).out, "2\t11\n9\t1\n");
  EXPECT_EQ(RunKalmeno({"values", path, "--band", "1", "--exact"}).out, "1\t12\n");
  CommandResult none = RunKalmeno({"values", path, "--band", "3"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("reason: the raster has 2 bands"), std::string::npos) << none.err;
}

// A GeoPackage of two rasters: each is named by the subdataset name the
// file lists, or by its position; the file alone says what it holds.
TEST_F(ExactCounts, SubdatasetsAreCountedByNameOrPosition) {
  const std::string path = folder_.Path("two.gpkg");
  GDALAllRegister();
  const std::pair<const char*, int> tables[] = {{"dem", 3}, {"slope", 7}};
  for (const auto& [table, value] : tables) {
    const std::string name = std::string("RASTER_TABLE=") + table;
    // GDAL reads the options up to the first null. For "dem" the list ends after the table name
    // and the file is created; for "slope" the append option adds a second raster to that file.
    // The pointers lead into name, which must outlive the call.
    const char* options[] = {name.c_str(), std::string(table) == "dem" ? nullptr : "APPEND_SUBDATASET=YES", nullptr};
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 4, 2, 1, GDT_Byte, const_cast<char**>(options));
    ASSERT_NE(ds, nullptr) << table;
    double gt[6] = {0, 1, 0, 2, 0, -1};
    GDALSetGeoTransform(ds, gt);
    std::vector<std::uint8_t> cells(8, static_cast<std::uint8_t>(value));
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 4, 2, cells.data(), 4, 2, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(ds);
  }
  CommandResult byName = RunKalmeno({"values", "GPKG:" + path + ":slope"});
  EXPECT_EQ(byName.exitCode, 0) << Describe(byName);
  EXPECT_EQ(byName.out, "7\t8\n");
  // Positions count from 1 in the order the tables were written, so 1 is "dem", with 8 cells of 3.
  CommandResult byPosition = RunKalmeno({"values", path, "--subdataset", "1"});
  EXPECT_EQ(byPosition.out, "3\t8\n") << Describe(byPosition);
  CommandResult container = RunKalmeno({"values", path});
  EXPECT_EQ(container.exitCode, 2);
  EXPECT_NE(container.err.find("it holds 2 subdatasets; name one (or give --subdataset N): GPKG:" + path + ":dem"),
            std::string::npos)
      << container.err;
  // Only the names the file itself lists open: nothing else behind a prefix.
  CommandResult unlisted = RunKalmeno({"values", "GPKG:" + path + ":nope"});
  EXPECT_EQ(unlisted.exitCode, 2);
  EXPECT_NE(unlisted.err.find("nor a subdataset that its file lists"), std::string::npos) << unlisted.err;
}

// Bins of reals are ranges. A stored 5-bin histogram over 400 to 900 shows
// its bins; a computed one holds each label inside its bin.
TEST_F(ExactCounts, BinsOfRealsArePrintedAsRangesThatHoldTheirLabels) {
  RasterRecipe recipe;
  recipe.type = GDT_Float32;
  recipe.columns = 50;
  recipe.rows = 40;
  // The 2000 cells hold distinct values in steps of 0.25, from 400.25 to 400.25 + 1999 * 0.25 =
  // 900, all exact in Float32.
  recipe.cell = [](int c, int r) { return 400.25 + (r * 50 + c) * 0.25; };
  TestRaster stored = WriteRaster(folder_.Path("stored.tif"), recipe);
  StoreStatistics(stored.path);
  ChangeRaster(stored.path, false, [](GDALRasterBandH band) {
    // These counts add up to 150, not to the raster's 2000 cells, so the expected output can only
    // come from the stored histogram. Each bin is 500 / 5 = 100 wide.
    GUIntBig counts[5] = {10, 20, 30, 40, 50};
    GDALSetDefaultHistogramEx(band, 400, 900, 5, counts);
  });
  CommandResult r = RunKalmeno({"values", stored.path});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out, "[400, 500)\t10\n[500, 600)\t20\n[600, 700)\t30\n[700, 800)\t40\n[800, 900]\t50\n");

  TestRaster computed = WriteRaster(folder_.Path("computed.tif"), recipe);
  StoreStatistics(computed.path);
  CommandResult j = RunKalmeno({"values", computed.path, "--json"});
  ASSERT_EQ(j.exitCode, 0) << Describe(j);
  Json list = Json::parse(j.out);
  EXPECT_EQ(list["source"], "histogram");
  ASSERT_FALSE(list["entries"].empty());
  std::int64_t total = 0;
  for (const Json& e : list["entries"]) {
    const double label = e["label"], lower = e["lower"], upper = e["upper"];
    EXPECT_LE(lower, label);
    EXPECT_LE(label, upper);
    // The label is the middle of its bin.
    EXPECT_NEAR((lower + upper) / 2, label, (upper - lower) * 1e-6);
    total += e["count"].get<std::int64_t>();
  }
  EXPECT_EQ(total, 2000);

  // Four bins from 400.25 to 900 are 499.75 / 4 = 124.9375 wide. The inner edges 525.1875, 650.125
  // and 775.0625 fall between cell values, so each bin holds exactly 500 cells. The last range is
  // closed, or the maximum 900 would belong to none.
  CommandResult exact = RunKalmeno({"values", computed.path, "--exact", "--bins", "4"});
  ASSERT_EQ(exact.exitCode, 0) << Describe(exact);
  const std::vector<std::string> lines = exact.OutLines();
  ASSERT_EQ(lines.size(), 4u) << exact.out;
  EXPECT_EQ(lines[0].rfind("[400.25, ", 0), 0u) << exact.out;
  EXPECT_NE(lines[3].find(", 900]\t"), std::string::npos) << exact.out;
  for (const std::string& line : lines) EXPECT_EQ(line.substr(line.find('\t')), "\t500") << exact.out;
  std::int64_t exactTotal = 0;
  for (const auto& [range, n] : Counts(exact)) exactTotal += n;
  EXPECT_EQ(exactTotal, 2000);
}

}  // namespace
}  // namespace ka::test
