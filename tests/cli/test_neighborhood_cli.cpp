// The neighborhood through the kalmeno command: the text a user types,
// the message of a refused text, a domain read from its XML form, and the
// stream and XML files written and read back.
#include <string>
#include <vector>

#include "library/test_neighborhood_support.h"
#include "support/run_command.h"

namespace ka::test {
namespace {

class NeighborhoodCommandTest : public ModuleTest {
 protected:
  TempFolder folder_;
};

// A refused neighborhood text is printed back as it was typed, "OCTAGON 3" for instance, and the
// exit code and error number alone tell it from an accepted one. Accepted texts come out with
// their keywords in capitals.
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
    CommandResult r = RunKalmeno({"value", "GPKaNeighborhood", c.text});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_EQ(r.out, c.out);
    // An accepted case has an empty string here, which find locates at position 0, so the check
    // constrains refused cases only.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// The rectangle text is the one accepted without a domain in the test above, so its refusal here
// comes from the domain file. The circle shows that the other shapes stay allowed.
TEST_F(NeighborhoodCommandTest, ADomainFileDecidesTheShapesAccepted) {
  auto domain = New<IGPKaNeighborhoodDomain>(CLSID_GPKaNeighborhoodDomain);
  ASSERT_TRUE(domain);
  ASSERT_EQ(domain->RemoveType(GPKaNbrRectangle), S_OK);
  const std::string file = folder_.Path("no rectangles.xml");
  ASSERT_EQ(gp::WriteXmlFile(domain.Get(), file), S_OK);
  struct Case {
    const char* text;
    int exit;
    const char* err;
  } cases[] = {{"Rectangle 5 5 CELL", 2, "10385"}, {"CIRCLE 3", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandResult r = RunKalmeno({"value", "GPKaNeighborhood", c.text, "--domain", file});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// The kernel's path holds a blank and is given unquoted after IRREGULAR; the same text must come
// back from both files.
TEST_F(NeighborhoodCommandTest, KernelFilesTravelThroughStreamAndXmlFiles) {
  const std::string kernel = folder_.File("my kernel.txt", "2 1\n0.5 2\n");
  const std::string text = "IRREGULAR " + kernel;
  const std::string stream = folder_.Path("kernel.rec"), xml = folder_.Path("kernel.xml");
  CommandResult first = RunKalmeno({"value", "GPKaNeighborhood", text, "--stream", stream, "--xml"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.out.substr(0, first.out.find('\n')), text);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(xml) << first.out.substr(first.out.find('\n') + 1);
  for (const char* option : {"--from-stream", "--from-xml"}) {
    SCOPED_TRACE(option);
    // Index 7 is the first letter after "--from-", so 's' picks the stream file and 'x' the XML
    // file.
    CommandResult back = RunKalmeno({"value", "GPKaNeighborhood", option, option[7] == 's' ? stream : xml});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(back.out, text + "\n");
  }
}

}  // namespace
}  // namespace ka::test
