// What the command says of itself beyond --help: the manual page (its
// examples within 80 columns, a paragraph said once, the installed
// documents named), the bash completion made from the same option tables,
// and help wrapped to the terminal's width.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Columns a line of UTF-8 takes once roff's escapes ("\-", "\e", "\&")
// are read.
std::size_t Shown(const std::string& roff) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      if (roff[i + 1] != '&') ++n;
      ++i;
      continue;
    }
    if ((static_cast<unsigned char>(roff[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

TEST(CommandPages, TheManualPageHasExamplesWithinEightyColumnsAndSaysEachParagraphOnce) {
  CommandResult r = RunKalmeno({"--man-page"});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  const std::vector<std::string> lines = Lines(r.out);
  bool examples = false, preformatted = false, seeAlso = false;
  std::size_t exampleLines = 0;
  std::map<std::string, int> paragraphs;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind(".SH ", 0) == 0) {
      examples = l == ".SH EXAMPLES";
      seeAlso = seeAlso || l == ".SH SEE ALSO";
    }
    if (l == ".nf") preformatted = true;
    if (l == ".fi") preformatted = false;
    if (examples && preformatted && l != ".nf") {
      ++exampleLines;
      // The page indents a section's text by 7 columns.
      EXPECT_LE(7 + Shown(l), 80u) << l;
    }
    // Text a footer gives: each paragraph once in the whole page.
    if ((l == ".PP" || l == ".br") && i + 1 < lines.size() && lines[i + 1].size() > 40 && lines[i + 1].front() != '.')
      ++paragraphs[lines[i + 1]];
  }
  // Every line of the guide's shell blocks is there (long ones broken in
  // two or more).
  std::ifstream guide(KA_SOURCE_DIR "/docs/cli.md");
  std::size_t guideLines = 0;
  bool inside = false;
  for (std::string l; std::getline(guide, l);) {
    if (l == "```sh" || (inside && l == "```")) {
      inside = l == "```sh";
      continue;
    }
    if (inside) ++guideLines;
  }
  ASSERT_GT(guideLines, 0u);
  EXPECT_GE(exampleLines, guideLines) << "the guide's shell blocks";
  for (const auto& [text, times] : paragraphs) EXPECT_EQ(times, 1) << text;
  EXPECT_TRUE(seeAlso);
  EXPECT_NE(r.out.find("share/doc/kalmeno/cli.md"), std::string::npos) << "SEE ALSO names the installed guide";
  EXPECT_EQ(r.out.find("docs/ folder of the sources"), std::string::npos);
}

// The completion script, run by bash: commands, a command's options, the
// choices of an option and the data type names.
TEST(CommandPages, BashCompletesCommandsOptionsChoicesAndTypes) {
  TempFolder folder;
  CommandResult script = RunKalmeno({"--bash-completion"});
  ASSERT_EQ(script.exitCode, 0) << Describe(script);
  const std::string file = folder.File("kalmeno", script.out);
  struct Case {
    std::vector<std::string> words;
    std::string expected;  // one of the completions
  } cases[] = {
      {{"kalmeno", "va"}, "value"},
      {{"kalmeno", "va"}, "values"},
      {{"kalmeno", "value", "GPKaCellSize", "30", "--s"}, "--svg"},
      {{"kalmeno", "import", "old.xml", "--graph-format", ""}, "png"},
      {{"kalmeno", "value", "GPKaCell"}, "GPKaCellSize"},
      {{"kalmeno", "describe", "GPKaNeigh"}, "GPKaNeighborhood"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " '" + w + "'";
    // The first word is the built command, as the user's shell would find it.
    const std::string run =
        "source '" + file + "'; COMP_WORDS=(" + words +
        "); COMP_WORDS[0]='" KA_BIN_DIR "/kalmeno'; COMP_CWORD=" + std::to_string(c.words.size() - 1) +
        "; _kalmeno; printf '%s\\n' \"${COMPREPLY[@]}\"";
    CommandResult r = RunProgram("/bin/bash", {"-c", run});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<std::string> got = Lines(r.out);
    EXPECT_NE(std::set<std::string>(got.begin(), got.end()).count(c.expected), 0u) << words << ":\n" << r.out;
  }
}

TEST(CommandPages, HelpIsWrappedToTheTerminalsWidth) {
  for (const char* columns : {"60", "100"}) {
    SCOPED_TRACE(columns);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"value", "--help"}, std::vector<std::string>{"values", "--help"},
          std::vector<std::string>{"--help"}}) {
      CommandResult r = RunKalmeno(args, {{"COLUMNS", columns}});
      ASSERT_EQ(r.exitCode, 0) << Describe(r);
      std::size_t longest = 0;
      for (const std::string& line : Lines(r.out)) longest = std::max(longest, Shown(line));
      EXPECT_LE(longest, std::stoul(columns)) << r.out;
    }
  }
  // Wrapped words are all still there.
  CommandResult narrow = RunKalmeno({"value", "--help"}, {{"COLUMNS", "60"}});
  CommandResult wide = RunKalmeno({"value", "--help"}, {{"COLUMNS", "200"}});
  auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  };
  EXPECT_EQ(words(narrow.out), words(wide.out));
}

}  // namespace
}  // namespace ka::test
