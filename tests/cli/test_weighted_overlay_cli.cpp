// The weighted overlay table through the kalmeno command: a table text
// naming rasters with spaces in their paths, --validate and --rescale, and
// the exit codes of bad tables.
#include "library/test_weighted_overlay_support.h"
#include "support/run_command.h"

namespace ka::test {
namespace wov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Holds one table in two spellings, as a user types it and as the command prints it, so a change
// to a remap in one must be made in the other too.
class WovCommandTest : public WovTest {
 protected:
  // The weights are parameters so that a test picks their sum: 60 and 40 make 100, 60 and 30 only
  // 90. The first remap has no NODATA entry on purpose, the second has one.
  static std::string Table(int land, int slope) {
    return "('" + Land() + "' " + std::to_string(land) + " 'Value' (1 1; 2 5; 3 9; 4 9; 12 Restricted); '" + Slope() +
           "' " + std::to_string(slope) + " 'Value' (1 9; 2 7; 'n/a' 1;NODATA 2));1 9 1";
  }
  // Differs from Table only by the "NODATA NODATA" that closes the first remap; the second already
  // maps NODATA to 2 and gains nothing.
  static std::string Written(int land, int slope) {
    return "('" + Land() + "' " + std::to_string(land) +
           " 'Value' (1 1; 2 5; 3 9; 4 9; 12 Restricted;NODATA NODATA); '" + Slope() + "' " + std::to_string(slope) +
           " 'Value' (1 9; 2 7; 'n/a' 1;NODATA 2));1 9 1";
  }
};

TEST_F(WovCommandTest, ATableTextIsShownAsTheTableWritesIt) {
  CommandResult r = RunKalmeno({"value", "GPKaWeightedOverlayTable", Table(60, 40)});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out, Written(60, 40) + "\n");
  // Read again, the shown text stays as it is.
  EXPECT_EQ(RunKalmeno({"value", "gpkaweightedoverlaytable", Written(60, 40)}).out, Written(60, 40) + "\n");
}

TEST_F(WovCommandTest, ValidatePrintsEachFindingOnItsOwnLine) {
  CommandResult good = RunKalmeno({"value", "GPKaWeightedOverlayTable", Table(60, 40), "--validate"});
  EXPECT_EQ(good.exitCode, 0) << Describe(good);
  EXPECT_THAT(good.OutLines(), ElementsAre(Written(60, 40)));
  // The weights sum to 90: the table is still printed, the finding follows it on standard output,
  // and the exit code turns to 2.
  CommandResult bad = RunKalmeno({"value", "GPKaWeightedOverlayTable", Table(60, 30), "--validate"});
  EXPECT_EQ(bad.exitCode, 2) << Describe(bad);
  EXPECT_THAT(bad.OutLines(), ElementsAre(Written(60, 30), "The sum of % Influence Weights must equal 100."));
}

TEST_F(WovCommandTest, RescaleMovesTheRemapsToTheNewScale) {
  CommandResult r = RunKalmeno({"value", "GPKaWeightedOverlayTable", Table(60, 40), "--rescale", "1", "5", "1"});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  // From 1..9 to 1..5 a value v becomes 1 + (v - 1) * 4 / 8: 5 gives 3, 7 gives 4, 9 gives 5. The
  // slope's NODATA 2 comes to 1.5 and is expected as 2. Restricted and NODATA are no numbers and
  // stay.
  EXPECT_EQ(r.out, "('" + Land() + "' 60 'Value' (1 1; 2 3; 3 5; 4 5; 12 Restricted;NODATA NODATA); '" + Slope() +
                       "' 40 'Value' (1 5; 2 4; 'n/a' 1;NODATA 2));1 5 1\n");
  CommandResult checked =
      RunKalmeno({"value", "GPKaWeightedOverlayTable", Table(60, 40), "--rescale", "0", "10", "2", "--validate"});
  EXPECT_EQ(checked.exitCode, 0) << Describe(checked);
  EXPECT_THAT(checked.out, HasSubstr(");0 10 2\n"));
  // From 1 to 10 is a span of 9, which steps of 2 do not divide; the 0 to 10 above is five whole
  // steps.
  CommandResult invalid = RunKalmeno({"value", "GPKaWeightedOverlayTable", Table(60, 40), "--rescale", "1", "10", "2"});
  EXPECT_EQ(invalid.exitCode, 2) << Describe(invalid);
  EXPECT_THAT(invalid.err, HasSubstr("not valid"));
  // Exit code 1, not 2: the option does not go with this type, whatever its value.
  CommandResult other = RunKalmeno({"value", "GPKaCellSize", "10", "--validate"});
  EXPECT_EQ(other.exitCode, 1) << Describe(other);
}

TEST_F(WovCommandTest, StreamAndXmlFilesReadBack) {
  TempFolder folder;
  const std::string record = folder / "table.bin", xml = folder / "table.xml";
  CommandResult saved = RunKalmeno({"value", "GPKaWeightedOverlayTable", Table(60, 40), "--stream", record, "--xml"});
  ASSERT_EQ(saved.exitCode, 0) << Describe(saved);
  // The first line of the output is the table's text; what follows its newline is the XML.
  WriteFile(xml, saved.out.substr(saved.out.find('\n') + 1));
  EXPECT_EQ(RunKalmeno({"value", "GPKaWeightedOverlayTable", "--from-stream", record}).out, Written(60, 40) + "\n");
  EXPECT_EQ(RunKalmeno({"value", "GPKaWeightedOverlayTable", "--from-xml", xml}).out, Written(60, 40) + "\n");
}

TEST_F(WovCommandTest, ATableNamingNoRasterIsRejected) {
  TempFolder folder;
  const std::string missing = folder / "no raster.tif";
  // The single weight is 100, so the sum of weights gives no finding of its own here.
  CommandResult r =
      RunKalmeno({"value", "GPKaWeightedOverlayTable", "('" + missing + "' 100 'Value' (1 1));1 9 1", "--validate"});
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  EXPECT_THAT(r.err, HasSubstr(missing));
  CommandResult empty = RunKalmeno({"value", "GPKaWeightedOverlayTable", "(x);1 9 1", "--validate"});
  EXPECT_EQ(empty.exitCode, 2) << Describe(empty);
}

}  // namespace
}  // namespace wov
}  // namespace ka::test
