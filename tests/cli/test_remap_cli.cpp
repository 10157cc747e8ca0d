// The remap values through the kalmeno command: the three types by name,
// messages and exit codes, and stream and XML files written and read back.
#include <string>
#include <vector>

#include "library/test_remap_support.h"
#include "support/run_command.h"

namespace ka::test {
namespace {

class RemapCommandTest : public ModuleTest {
 protected:
  TempFolder folder_{"kalmeno-remap"};
};

TEST_F(RemapCommandTest, EachRemapTypeIsMadeByName) {
  ExpectValueCommands({
      {"GPKaRemap", "1 10;2 5 20;NODATA 0", 0, "1 10;2 5 20;NODATA 0\n", ""},
      {"GPKaRemap", "oak 1;'red pine' NODATA", 0, "oak 1;'red pine' NODATA\n", ""},
      {"GPKaRemap", "1 2 3 4", 2, "\n", "10375"},
      {"GPKaNumberRemap", "0.1 5", 0, "0.10000000000000001 5\n", ""},
      {"gpkanumberremap", "1 2;x 3", 2, "1 2\n", "10376"},
      {"GPKaStringRemap", "(oak 1;pine 2)", 0, "oak 1;pine 2\n", ""},
      {"GPKaStringRemap", "oak x", 2, "\n", "error"},
  });
}

TEST_F(RemapCommandTest, StreamAndXmlFilesReadBack) {
  const std::string record = folder_ / "remap.bin", old = folder_ / "old.bin", xml = folder_ / "remap.xml";
  ASSERT_EQ(RunKalmeno({"value", "GPKaRemap", "1 10;2 5 20;NODATA 0", "--stream", record}).exitCode, 0);
  EXPECT_EQ(RunKalmeno({"value", "GPKaRemap", "--from-stream", record}).out, "1 10;2 5 20;NODATA 0\n");
  // A document of the oldest version keeps no NoData mapping: written only
  // when asked to be (--lossy).
  ASSERT_EQ(RunKalmeno({"value", "GPKaNumberRemap", "1 10;NODATA 0", "--stream", old, "--doc-version", "0", "--lossy"})
                .exitCode,
            0);
  EXPECT_EQ(RunKalmeno({"value", "GPKaNumberRemap", "--from-stream", old}).out, "1 10\n");

  CommandResult shown = RunKalmeno({"value", "GPKaStringRemap", "oak 1;'red pine' 2", "--xml"});
  ASSERT_EQ(shown.exitCode, 0);
  std::size_t at = shown.out.find('\n');
  ASSERT_NE(at, std::string::npos);
  WriteFile(xml, shown.out.substr(at + 1));
  EXPECT_EQ(RunKalmeno({"value", "GPKaStringRemap", "--from-xml", xml}).out, "oak 1;'red pine' 2\n");
}

}  // namespace
}  // namespace ka::test
