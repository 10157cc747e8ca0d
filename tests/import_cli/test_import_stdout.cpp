// `kalmeno import OLD.xml --graph -` (and --model, --doc, --report): the
// output on standard output, written once every file is in place, the
// summary on standard error; "-" is never a file named "-".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

const std::string kSite = KA_SOURCE_DIR "/tests/data/legacy/site_model.xml";

TEST(ImportToStandardOutput, EachOutputGoesToStandardOutputWhenNamedDash) {
  struct Case {
    std::vector<std::string> args;
    std::string starts;  // how standard output begins
  } cases[] = {
      {{"--graph", "-"}, "<?xml"},
      {{"--graph", "-", "--graph-format", "dot"}, "digraph"},
      {{"--graph", "-", "--graph-format", "png"}, "\x89PNG\r\n\x1a\n"},
      {{"--report", "-"}, "{"},
      {{"--model", "-"}, "<?xml"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::string> args{"import", kSite, "--doc", folder.Path("d.xml")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    CommandResult r = RunKalmeno(args);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out.substr(0, 80);
    EXPECT_NE(r.err.find("model \"Site suitability\""), std::string::npos) << "the summary on standard error";
    EXPECT_TRUE(std::filesystem::exists(folder.Path("d.xml"))) << "the file output is in place";
    EXPECT_FALSE(std::filesystem::exists("-"));
  }
}

TEST(ImportToStandardOutput, OneOutputAtMostAndOnlyForOneDocument) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", kSite, "--graph", "-", "--report", "-"},
        std::vector<std::string>{"import", kSite, KA_SOURCE_DIR "/tests/data/legacy/spline_and_aspect.xml", "--report",
                                 "-"},
        std::vector<std::string>{"import", kSite, "--graph", "g.svg", "--graph-format", "dot"}}) {
    CommandResult r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace ka::test
