// The README's examples, run as a reader runs them: the folder that
// `kalmeno example --keep` writes, then every command of the block, each
// with the exit status and first line of output its comment promises. A
// README that names a file the example does not write, or a command that
// no longer answers what it says, fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

struct Example {
  std::string command;  // one shell command line (continuations joined)
  std::string comment;  // what follows its '#', trimmed
  int line = 0;         // in the README
};

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Splits at the first '#' that stands outside quotes after a blank: what
// comes after it is the comment.
Example Split(const std::string& text, int line) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
      return {Trim(text.substr(0, i)), Trim(text.substr(i + 1)), line};
    }
  }
  return {Trim(text), "", line};
}

// The commands of the README's first block of shell commands under the
// command's heading.
std::vector<Example> ReadmeExamples() {
  std::ifstream in(KA_SOURCE_DIR "/README.md");
  std::string line, pending;
  std::vector<Example> out;
  bool heading = false, inside = false;
  int number = 0, start = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!heading) {
      heading = line.rfind("## The `kalmeno` command", 0) == 0;
      continue;
    }
    if (!inside) {
      inside = line == "```sh";
      continue;
    }
    if (line == "```") break;
    if (pending.empty()) start = number;
    // A line ending in a backslash goes on with the next one.
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.back() == '\\') {
      pending += trimmed.substr(0, trimmed.size() - 1) + " ";
      continue;
    }
    pending += trimmed;
    if (!pending.empty()) out.push_back(Split(pending, start));
    pending.clear();
  }
  return out;
}

TEST(ReadmeExamples, EveryCommandRunsInTheExampleFolderAsItsCommentSays) {
  const std::vector<Example> examples = ReadmeExamples();
  ASSERT_GE(examples.size(), 20u) << "the README's examples were not found";
  // The block starts by putting the built command on the path and writing
  // the example folder; the test does the same in a folder of its own.
  ASSERT_EQ(examples[0].command, "export PATH=$PWD/build/bin:$PATH");
  ASSERT_EQ(examples[1].command, "kalmeno example --keep examples && cd examples");
  TempFolder folder;
  const std::string dir = folder.Path("examples");
  CommandResult made = RunKalmeno({"example", "--keep", dir});
  ASSERT_EQ(made.exitCode, 0) << Describe(made);

  for (std::size_t i = 2; i < examples.size(); ++i) {
    const Example& e = examples[i];
    SCOPED_TRACE("README line " + std::to_string(e.line) + ": " + e.command);
    // What the comment promises: "exit N..." an exit status, "→ TEXT" the
    // first line of output; any other comment only says what it does.
    int expectedExit = 0;
    std::string expectedFirst;
    bool checkFirst = false;
    if (e.comment.rfind("exit ", 0) == 0) expectedExit = std::stoi(e.comment.substr(5));
    if (e.comment.rfind("\xE2\x86\x92 ", 0) == 0) {
      expectedFirst = e.comment.substr(4);
      checkFirst = true;
    }
    const std::string script = "cd '" + dir + "' && PATH='" KA_BIN_DIR "':$PATH && " + e.command;
    CommandResult r = RunProgram("/bin/sh", {"-c", script});
    EXPECT_EQ(r.exitCode, expectedExit) << Describe(r);
    if (checkFirst) {
      EXPECT_EQ(r.FirstLine(), expectedFirst) << Describe(r);
    }
  }
  // Everything the examples wrote stays in their folder.
  EXPECT_TRUE(std::filesystem::exists(dir + "/cell.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/g.svg"));
}

}  // namespace
}  // namespace ka::test
