// The command keeps the grammars' rule of reading the longest leading
// number of a token, and says on standard error when a token was cut short
// that way; nothing is said for texts whose numbers are whole tokens.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"

namespace ka::test {
namespace {

TEST(CutShortNumbers, TheCommandWarnsWhenANumberTokenWasCutShort) {
  struct Case {
    const char* type;
    const char* text;
    const char* out;      // the first line written
    const char* warning;  // the warning line, or empty for none
  } cases[] = {
      {"GPKaCellSize", "10abc", "10", "warning: the number token \"10abc\" was read as 10, the rest of it dropped"},
      {"GPKaCellSize", "2,5", "2", "warning: the number token \"2,5\" was read as 2, the rest of it dropped"},
      {"GPKaRemap", "1,5 10", "1 10", "warning: the number token \"1,5\" was read as 1, the rest of it dropped"},
      {"GPKaRemap", "1,5 10;2,5 20", "1 10;2 20",
       "warning: the number token \"1,5\" was read as 1, the rest of it dropped (and 1 more number tokens were cut "
       "short)"},
      {"GPKaCellSize", "10", "10", ""},
      {"GPKaCellSize", "2.5 3", "2.5", ""},
      {"GPKaRemap", "1 10;2 5 20;NODATA 0", "1 10;2 5 20;NODATA 0", ""},
      {"GPKaNeighborhood", "RECTANGLE 5 5 CELL", "RECTANGLE 5 5 CELL", ""},
      {"GPKaRadius", "FIXED 500.5 3", "FIXED 500.5 3", ""},
      {"GPKaStringRemap", "3-7 2", "3-7 2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    CommandResult r = RunKalmeno({"value", c.type, c.text});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.FirstLine(), c.out);
    const bool warned = r.err.find("warning: the number token") != std::string::npos;
    if (*c.warning)
      EXPECT_NE(r.err.find(std::string(c.warning) + "\n"), std::string::npos) << r.err;
    else
      EXPECT_FALSE(warned) << r.err;
  }
}

}  // namespace
}  // namespace ka::test
