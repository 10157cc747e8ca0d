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

// The summary beside an output on standard output is a note: -q drops it.
TEST(ImportToStandardOutput, QuietLeavesStandardErrorEmpty) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"import", kSite, "--report", "-", "-q"},
                                               std::vector<std::string>{"--quiet", "import", kSite, "--report", "-"}}) {
    CommandResult r = RunKalmeno(args);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("{", 0), 0u) << r.out.substr(0, 80);
    EXPECT_EQ(r.err, "");
  }
}

// "-" as the document reads it from standard input: the same model and
// report as from its file; what is not a document is refused (exit 2).
TEST(ImportFromStandardInput, DashReadsTheDocumentFromStandardInput) {
  const std::string site = ReadFile(kSite);
  ASSERT_FALSE(site.empty());
  TempFolder folder;
  const std::string fromFile = folder.Path("file.model.xml"), fromStdin = folder.Path("stdin.model.xml");
  ASSERT_EQ(RunKalmeno({"import", kSite, "--model", fromFile}).exitCode, 0);
  CommandResult r = RunKalmenoWithInput({"import", "-", "--model", fromStdin}, site);
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(r.out.find("model \"Site suitability\""), std::string::npos) << Describe(r);
  EXPECT_EQ(ReadFile(fromStdin), ReadFile(fromFile));
  // The documentation is read from the same copy of standard input.
  const std::string docFromFile = folder.Path("file.doc.xml"), docFromStdin = folder.Path("stdin.doc.xml");
  ASSERT_EQ(RunKalmeno({"import", kSite, "--doc", docFromFile}).exitCode, 0);
  CommandResult doc = RunKalmenoWithInput({"import", "-", "--doc", docFromStdin}, site);
  ASSERT_EQ(doc.exitCode, 0) << Describe(doc);
  EXPECT_EQ(ReadFile(docFromStdin), ReadFile(docFromFile));
  const struct {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string says;
  } cases[] = {
      {{"import", "-", "--report", "-"}, site, 0, ""},
      {{"import", "-"}, "", 2, "-: cannot import"},
      {{"import", "-"}, "<MDMODEL/>", 2, "not MDDOC"},
      {{"import", "-"}, site.substr(0, site.size() / 2), 2, "-: cannot import"},
      {{"import", "-", kSite}, site, 1, "import it alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    CommandResult got = RunKalmenoWithInput(c.args, c.input);
    EXPECT_EQ(got.exitCode, c.exitCode) << Describe(got);
    EXPECT_NE(got.err.find(c.says), std::string::npos) << Describe(got);
  }
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// A graph file named without an extension takes --graph-format; one with
// an extension gives its own, and --graph-format beside it is refused.
TEST(ImportGraphFormat, ANameWithoutAnExtensionTakesGraphFormat) {
  TempFolder folder;
  const struct {
    std::string name;
    std::vector<std::string> format;
    int exitCode;
    std::string starts;
  } cases[] = {
      {"graph", {"--graph-format", "dot"}, 0, "digraph"},
      {"graph", {"--graph-format", "svg"}, 0, "<?xml"},
      {"graph", {"--graph-format", "png"}, 0, "\x89PNG"},
      {"graph", {}, 1, ""},
      {"graph.dot", {}, 0, "digraph"},
      {"graph.svg", {"--graph-format", "dot"}, 1, ""},
      {"graph.txt", {}, 1, ""},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Path(c.name);
    std::filesystem::remove(path);
    std::vector<std::string> args{"import", kSite, "--graph", path};
    args.insert(args.end(), c.format.begin(), c.format.end());
    SCOPED_TRACE(CommandLine(args));
    CommandResult r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
    if (c.exitCode == 0)
      EXPECT_EQ(ReadFile(path).rfind(c.starts, 0), 0u) << ReadFile(path).substr(0, 40);
    else
      EXPECT_FALSE(std::filesystem::exists(path));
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
