// The neighborhood through the kalmeno command: the text a user types,
// the message of a refused text, a domain read from its XML form, and the
// stream and XML files written and read back.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

// Runs the kalmeno program through the shell and compares its exit code, standard output and
// standard error with what a neighborhood value should give. The tests go through Kalmeno, which
// quotes the arguments, sends both outputs to files in the fixture's folder and returns their
// content in a CommandRun. The two file names are the same for each call, so a run overwrites the
// last one's output; Kalmeno reads both back before it returns.
struct CommandRun {
  int exit = -1;
  std::string out, err;
};

// Inside single quotes the shell takes each character literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class NeighborhoodCommandTest : public ModuleTest {
 protected:
  CommandRun Kalmeno(const std::vector<std::string>& args) {
    std::string command = Quoted(KA_BIN_DIR "/kalmeno");
    for (const std::string& a : args) command += " " + Quoted(a);
    const std::string out = folder_.Path("out.txt"), err = folder_.Path("err.txt");
    command += " >" + Quoted(out) + " 2>" + Quoted(err);
    CommandRun r;
    int status = std::system(command.c_str());
    // A shell ended by a signal has no exit code; -1 cannot be mistaken for one, since real codes
    // run from 0 to 255.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
  TempFolder folder_;
};

TEST_F(NeighborhoodCommandTest, TextsAreShownAsTheHostRendersThem) {
  struct Case {
    const char* text;
    int exit;
    const char* out;
    const char* err;  // part of standard error
  } cases[] = {
      {"Rectangle 5 5 CELL", 0, "RECTANGLE 5 5 CELL\n", ""},
      {"circle 2.5 map", 0, "CIRCLE 2.5 MAP\n", ""},
      {"WEIGHT 2 2 1 0;0 1", 0, "WEIGHT 2 2 1 0;0 1\n", ""},
      {"RECTANGLE -1 3", 2, "RECTANGLE -1 3\n", "10146"},
      {"OCTAGON 3", 2, "OCTAGON 3\n", "10001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandRun r = Kalmeno({"value", "GPKaNeighborhood", c.text});
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_EQ(r.out, c.out);
    // An empty expected text is found at position 0, so the accepted cases put no condition on
    // standard error.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(NeighborhoodCommandTest, ADomainFileDecidesTheShapesAccepted) {
  auto domain = New<IGPKaNeighborhoodDomain>(CLSID_GPKaNeighborhoodDomain);
  ASSERT_TRUE(domain);
  ASSERT_EQ(domain->RemoveType(GPKaNbrRectangle), S_OK);
  // The space in the name makes this path depend on the quoting in Kalmeno.
  const std::string file = folder_.Path("no rectangles.xml");
  ASSERT_EQ(gp::WriteXmlFile(domain.Get(), file), S_OK);
  struct Case {
    const char* text;
    int exit;
    const char* err;
  } cases[] = {{"Rectangle 5 5 CELL", 2, "10385"}, {"CIRCLE 3", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandRun r = Kalmeno({"value", "GPKaNeighborhood", c.text, "--domain", file});
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST_F(NeighborhoodCommandTest, KernelFilesTravelThroughStreamAndXmlFiles) {
  const std::string kernel = folder_.File("my kernel.txt", "2 1\n0.5 2\n");
  const std::string text = "IRREGULAR " + kernel;
  const std::string stream = folder_.Path("kernel.rec"), xml = folder_.Path("kernel.xml");
  CommandRun first = Kalmeno({"value", "GPKaNeighborhood", text, "--stream", stream, "--xml"});
  ASSERT_EQ(first.exit, 0) << first.err;
  ASSERT_EQ(first.out.substr(0, first.out.find('\n')), text);
  // The first output line is the value's text and the rest is its XML. The temporary stream closes
  // at the end of this statement, so the file is complete before the next command reads it.
  std::ofstream(xml) << first.out.substr(first.out.find('\n') + 1);
  for (const char* option : {"--from-stream", "--from-xml"}) {
    SCOPED_TRACE(option);
    // Index 7 is the first letter after "--from-": 's' picks the stream file, 'x' the XML file.
    CommandRun back = Kalmeno({"value", "GPKaNeighborhood", option, option[7] == 's' ? stream : xml});
    EXPECT_EQ(back.exit, 0) << back.err;
    EXPECT_EQ(back.out, text + "\n");
  }
}

}  // namespace
}  // namespace ka::test
