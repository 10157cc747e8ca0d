// The search radius, semivariogram and time configuration through the
// kalmeno command: texts, refused texts with their messages, and the XML
// and stream files written and read back at every document version.
#include <string>

#include "library/test_surface_models_support.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

// Each row gives the type, the text, the expected exit status, the expected output and a piece of
// the expected message. A refused text exits 2 yet still has an output line: "FIXED -5" is
// expected to show "VARIABLE 12 -5" beside error 10146.
TEST(SurfaceModelsCommand, TextsAreShownAsTheValuesRenderThem) {
  ExpectValueCommands({
      {"GPKaRadius", "fixed 500 3", 0, "FIXED 500 3\n", ""},
      {"gpkaradius", "VARIABLE 8 75.5", 0, "VARIABLE 8 75.5\n", ""},
      {"GPKaRadius", "FIXED -5", 2, "VARIABLE 12 -5\n", "error 10146"},
      {"GPKaRadius", "NEAREST 5", 2, "VARIABLE 12\n", "error 10001"},
      {"GPKaSemiVariogram", "Spherical 12 100 50 0", 0, "Spherical 12.000000 100.000000 50.000000 0.000000\n", ""},
      {"GPKaSemiVariogram", "(\"Exponential\" # 5 1 0)", 0, "Exponential # 5.000000 1.000000 0.000000\n", ""},
      {"GPKaSemiVariogram", "Spherical 12 100", 2, "Spherical 12.000000\n", "error 10378"},
      {"GPKaSemiVariogram", "Cubic 12", 2, "None #\n", "error 10095"},
      {"GPKaTimeConfiguration", "WithinDay 172 6 18", 0, "WITHINDAY 172 6 18\n", ""},
      {"GPKaTimeConfiguration", "WHOLEYEAR -1", 2, "SOLSTICEDAYS\n", "error 10143"},
  });
}

TEST(SurfaceModelsCommand, FilesTravelAtEveryDocumentVersion) {
  TempFolder folder;
  struct Case {
    const char* type;
    const char* text;
  } cases[] = {
      {"GPKaRadius", "FIXED 500 3"},
      {"GPKaSemiVariogram", "Gaussian # 250 10 2"},
      {"GPKaTimeConfiguration", "MULTIDAY 2024 60 366"},
  };
  for (const Case& c : cases) {
    for (const char* version : {"0", "2", "5"}) {
      SCOPED_TRACE(std::string(c.type) + " at " + version);
      // All nine passes share these two paths, so each pass must rewrite both files before it
      // reads them.
      const std::string stream = folder.Path("value.bin"), xml = folder.Path("value.xml");
      CommandResult made = RunKalmeno({"value", c.type, c.text, "--stream", stream, "--doc-version", version, "--xml"});
      // A failure here ends the whole test, not just this pass, since the reads below need both
      // files.
      ASSERT_EQ(made.exitCode, 0) << Describe(made);
      // The reads are compared with this rendering rather than with c.text, because the two may
      // differ: semivariogram numbers come back with six decimals, 250 as 250.000000.
      const std::string shown = made.FirstLine();
      // The first line of output is the text and the XML follows it, so the document starts one
      // past the first newline.
      WriteFile(xml, made.out.substr(made.out.find('\n') + 1));
      CommandResult fromStream = RunKalmeno({"value", c.type, "--from-stream", stream, "--doc-version", version});
      EXPECT_EQ(fromStream.exitCode, 0) << Describe(fromStream);
      EXPECT_EQ(fromStream.FirstLine(), shown);
      CommandResult fromXml = RunKalmeno({"value", c.type, "--from-xml", xml});
      EXPECT_EQ(fromXml.exitCode, 0) << Describe(fromXml);
      EXPECT_EQ(fromXml.FirstLine(), shown);
    }
  }
  // A file holding another class's record is refused with a message.
  const std::string radius = folder.Path("radius.bin");
  // The record has to exist for the next check to mean anything: a missing file would also fail,
  // but not for holding the wrong class.
  ASSERT_EQ(RunKalmeno({"value", "GPKaRadius", "FIXED 1", "--stream", radius}).exitCode, 0);
  CommandResult wrong = RunKalmeno({"value", "GPKaTimeConfiguration", "--from-stream", radius});
  EXPECT_EQ(wrong.exitCode, 2) << Describe(wrong);
  EXPECT_NE(wrong.err.find("no readable GPKaTimeConfiguration record"), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace ka::test
