// The kalmeno command as a user runs it: its output, its exit codes and the
// files it writes, checked against the library itself where the answer is
// the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/gp_xml.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/registry.h"
#include "support/loaded_module.h"
#include "support/run_command.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed after it.
class TempFolderTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.Path(name); }

  // Protected rather than private, because a test also hands the folder itself to the command as
  // its TMPDIR.
  TempFolder folder_{"kalmeno-cli-test"};
};

// A north-up GeoTIFF with square cells of the given size.
void MakeRaster(const std::string& path, double cellSize) {
  RasterRecipe recipe;
  // 20 by 10 makes 200 cells, well above the limit of 10 that a refused `values --exact
  // --max-cells 10` case sets.
  recipe.columns = 20;
  recipe.rows = 10;
  recipe.cell = [](int, int) { return 7; };
  recipe.left = 400000;
  recipe.top = 5000000;
  recipe.cellWidth = recipe.cellHeight = cellSize;
  // EPSG:32633 is UTM zone 33N, whose unit is the metre, so the cell size is a length in metres.
  recipe.epsg = 32633;
  WriteRaster(path, recipe);
}

// The line the command writes for a message the library gives for a text:
// the library itself is asked, so the test needs no copy of its wording.
std::string LibraryMessageLine(REFCLSID valueClass, const std::u16string& text) {
  ComPtr<IGPValue> value;
  HRESULT hr = Kalmeno().Create(valueClass, &value);
  // A failure comes back as text, so the caller's comparison fails and shows the cause instead of
  // the test using a null pointer.
  if (FAILED(hr) || !value) return "cannot create the value: " + HrText(hr);
  Bstr t(text);
  ComPtr<IGPMessage> message;
  // The HRESULT is not looked at: the message object alone decides what line is expected.
  value->SetAsText(t.Get(), message.Put());
  if (!message) return "no message";
  VARIANT_BOOL error = VARIANT_FALSE;
  LONG code = 0;
  Bstr description;
  message->IsError(&error);
  message->get_ErrorCode(&code);
  message->get_Description(description.Out());
  // VARIANT_TRUE is -1 and VARIANT_FALSE 0, so the flag works as a condition. A code of 7 with the
  // description "bad" would give "error 7: bad", and without a description just "error 7".
  std::string line = std::string(error ? "error " : "message ") + std::to_string(code);
  if (!description.Empty()) line += ": " + description.Utf8();
  return line;
}

// ---- Texts in, texts out --------------------------------------------------

struct TextCase {
  std::vector<std::string> args;
  int exitCode;
  // Compared with the first line of standard output only; later lines are not checked.
  std::string firstLine;
};

// Test names show the command a case runs.
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  // An empty argument is shown as '', so a case with an empty text can be told from one without a
  // text.
  for (const auto& a : args) s += (s.empty() ? "" : " ") + (a.empty() ? std::string("''") : a);
  return s;
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase; without it a failing case would be shown as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << Joined(c.args); }

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueText, PrintsTheValuesTextAndExitCode) {
  const TextCase& c = GetParam();
  CommandResult r = RunKalmeno(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << CommandLine(c.args) << "\n" << Describe(r);
  EXPECT_EQ(r.FirstLine(), c.firstLine) << CommandLine(c.args) << "\n" << Describe(r);
  // Standard error is checked only for accepted values, since a rejected one reports its reason
  // there.
  if (c.exitCode == 0) {
    EXPECT_EQ(r.err, "") << "an accepted value has nothing to report";
  }
}

// The cases show that type names and keywords are matched without regard to case, that "10 20" is
// shown by its first number alone, and that an evaluation scale cuts fractions off rather than
// rounding: 1.9 5.7 2.6 becomes 1 5 2, not 2 6 3.
INSTANTIATE_TEST_SUITE_P(
    Cli, ValueText,
    ::testing::Values(TextCase{{"value", "GPKaCellSize", "10 20"}, 0, "10"},
                      TextCase{{"value", "gpkacellsize", "maxof"}, 0, "MAXOF"},
                      TextCase{{"value", "GPKACELLSIZE", "MinOf"}, 0, "MINOF"},
                      TextCase{{"value", "GPKaCellSize", "0.5"}, 0, "0.5"},
                      // Options may follow the text.
                      TextCase{{"value", "GPKaCellSize", "25", "--module", KA_BIN_DIR "/libkalmeno.so"}, 0, "25"},
                      TextCase{{"value", "GPEvaluationScale", "1.9 5.7 2.6"}, 0, "1 5 2"},
                      // A new value, filled from nothing, shows its initial text.
                      TextCase{{"value", "GPKaCellSize"}, 0, "MAXOF"}));

// Texts the value rejects: exit 2 and exactly the library's message, then
// at most the reasons behind it, each on a line of its own.
struct RejectedCase {
  std::vector<std::string> args;
  // The class and text put to the library directly; they must name the same type and text as args,
  // or the expected message belongs to another value.
  CLSID valueClass;
  std::u16string text;
};

void PrintTo(const RejectedCase& c, std::ostream* os) { *os << Joined(c.args); }

class ValueRejected : public ::testing::TestWithParam<RejectedCase> {};

// Asks the library for its message on the same text and requires the command's standard error to
// begin with exactly that line; whatever follows must be reason lines.
TEST_P(ValueRejected, ExitsTwoWithTheLibrarysMessage) {
  const RejectedCase& c = GetParam();
  CommandResult r = RunKalmeno(c.args);
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  // The newline belongs to the comparison, so a message that merely starts the same way does not
  // pass.
  const std::string message = LibraryMessageLine(c.valueClass, c.text) + "\n";
  // Must be an ASSERT: when standard error is shorter than the message, the substr for the rest
  // below would throw out_of_range.
  ASSERT_EQ(r.err.substr(0, message.size()), message) << Describe(r);
  std::istringstream rest(r.err.substr(message.size()));
  for (std::string line; std::getline(rest, line);) EXPECT_EQ(line.rfind("reason: ", 0), 0u) << Describe(r);
  EXPECT_EQ(r.OutLines().size(), 1u) << "only the text line: no XML for a rejected value\n" << Describe(r);
}

// The case with --xml gives the check for a single output line its point, as XML would otherwise
// follow. An empty text is a text and is rejected, whereas leaving the text out gives a new value,
// as in ValueText. After "--", "-.5" is taken as text.
INSTANTIATE_TEST_SUITE_P(Cli, ValueRejected,
                         ::testing::Values(
                             // A leading "-" is a negative size, not an option.
                             RejectedCase{{"value", "GPKaCellSize", "-5"}, CLSID_GPKaCellSize, u"-5"},
                             RejectedCase{{"value", "GPKaCellSize", "-5", "--xml"}, CLSID_GPKaCellSize, u"-5"},
                             RejectedCase{{"value", "GPKaCellSize", "0"}, CLSID_GPKaCellSize, u"0"},
                             RejectedCase{{"value", "GPKaCellSize", ""}, CLSID_GPKaCellSize, u""},
                             RejectedCase{{"value", "GPKaCellSize", "--", "-.5"}, CLSID_GPKaCellSize, u"-.5"},
                             RejectedCase{{"value", "GPEvaluationScale", "2 5"}, CLSID_GPEvaluationScale, u"2 5"}));

// ---- Usage and internal errors -------------------------------------------

class UsageError : public ::testing::TestWithParam<std::vector<std::string>> {};

// One line says what failed; notes (the reason, a suggestion) may follow,
// each a line of its own in the same form.
TEST_P(UsageError, ExitsOneWithOneLineOnStderr) {
  CommandResult r = RunKalmeno(GetParam());
  EXPECT_EQ(r.exitCode, 1) << CommandLine(GetParam()) << "\n" << Describe(r);
  // Stops the test when nothing was written, because back() on an empty string is undefined.
  ASSERT_GE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << Describe(r);
  EXPECT_EQ(r.err.back(), '\n') << Describe(r);
  std::istringstream lines(r.err);
  // rfind with position 0 can only match at the start, so this tests the prefix of each line.
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("kalmeno: ", 0), 0u) << Describe(r);
  EXPECT_EQ(r.out, "") << Describe(r);
}

// Exit 1 covers a wrong command line, a module that does not load and an output that cannot be
// written. Among the wrong lines are a text given together with --from-xml, and --doc-version
// without a stream. Input that cannot be used is exit 2 instead, see RefusedInput.
INSTANTIATE_TEST_SUITE_P(
    Cli, UsageError,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"frobnicate"}, std::vector<std::string>{"value"},
        std::vector<std::string>{"value", "NoSuchType", "1"},
        std::vector<std::string>{"value", "GPKaCellSize", "5", "--module", "/nonexistent/libkalmeno.so"},
        std::vector<std::string>{"value", "GPKaCellSize", "5", "--from-xml", "/tmp/x.xml"},
        std::vector<std::string>{"value", "GPKaCellSize", "5", "--doc-version", "3"},
        std::vector<std::string>{"value", "GPKaCellSize", "5", "--stream", "/tmp/x", "--doc-version", "99"},
        std::vector<std::string>{"value", "GPKaCellSize", "5", "--nonsense"},
        std::vector<std::string>{"value", "GPKaCellSize", "5", "--stream", "/nonexistent/folder/record.bin"}));

// ---- Input the command refuses ------------------------------------------

// A named file that is missing, a folder, a file that is not what it must
// be, a band or field or subdataset the input does not have: exit 2 in
// every command, with the file named on standard error and nothing on
// standard output but a value's text line.
class RefusedInput : public TempFolderTest {};

// Runs every case against one set of inputs: a path that is never created, a folder, a text file
// and a valid raster.
TEST_F(RefusedInput, ExitsTwoInEveryCommandNamingTheFile) {
  const std::string missing = Path("missing.tif"), folder = Path("a folder"), text = Path("notes.tif");
  const std::string raster = Path("cells.tif");
  fs::create_directories(folder);
  // The name ends in .tif on purpose, so the file is refused for its content and not for its
  // extension.
  WriteFile(text, "not a raster, not a record, not XML\n");
  // This one is readable, so the cases that name it are refused for what they ask of it: band 9, a
  // field "Nope", subdataset 3, or more cells than --max-cells allows.
  MakeRaster(raster, 30);
  const struct {
    std::vector<std::string> args;
    std::string named;      // said on standard error
    // True only where the missing path is itself the value's text. With --from-xml or
    // --from-stream there is no text to echo, and the other cases must print nothing at all.
    bool textLine = false;  // the value's text line stays on standard output
  } cases[] = {
      {{"value", "GPKaCellSize", missing}, missing, true},
      {{"value", "GPKaCellSize", "--from-xml", missing}, missing},
      {{"value", "GPKaCellSize", "--from-xml", folder}, folder},
      {{"value", "GPKaCellSize", "--from-xml", text}, text},
      {{"value", "GPKaCellSize", "--from-stream", missing}, missing},
      {{"value", "GPKaCellSize", "--from-stream", text}, text},
      {{"value", "GPKaCellSize", "5", "--domain", missing}, missing},
      {{"value", "GPKaCellSize", "5", "--domain", folder}, folder},
      {{"value", "GPKaNumberRemap", "@" + missing}, missing},
      {{"value", "GPKaFuzzyFunction", "Small # #", "--raster", missing}, missing},
      {{"value", "GPKaFuzzyFunction", "Small # #", "--raster", text}, text},
      {{"value", "GPKaFuzzyFunction", "Small # #", "--raster", folder}, folder},
      {{"values", missing}, missing},
      {{"values", folder}, folder},
      {{"values", text}, text},
      {{"values", raster, "--band", "9"}, raster},
      {{"values", raster, "--field", "Nope"}, raster},
      {{"values", raster, "--subdataset", "3"}, raster},
      {{"values", raster, "--exact", "--max-cells", "10"}, raster},
      {{"import", missing}, missing},
      {{"import", folder}, folder},
      {{"import", text}, text},
      {{"run", missing}, missing},
  };
  // EXPECT is used throughout, so one failing case does not hide the ones after it; each failure
  // prints its command line.
  for (const auto& c : cases) {
    const CommandResult r = RunKalmeno(c.args);
    EXPECT_EQ(r.exitCode, 2) << CommandLine(c.args) << "\n" << Describe(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << CommandLine(c.args) << "\n" << Describe(r);
    EXPECT_EQ(r.OutLines().size(), c.textLine ? 1u : 0u) << CommandLine(c.args) << "\n" << Describe(r);
  }
}

// No --module is given here, so a path in the error message can only have come from the variable.
// The second run shows that a valid path there is really loaded.
TEST(CliModule, FoundThroughTheEnvironmentVariable) {
  CommandResult missing = RunKalmeno({"value", "GPKaCellSize", "5"}, {{"KALMENO_MODULE", "/nonexistent/lib.so"}});
  EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
  EXPECT_NE(missing.err.find("/nonexistent/lib.so"), std::string::npos) << Describe(missing);
  CommandResult found = RunKalmeno({"value", "GPKaCellSize", "5"}, {{"KALMENO_MODULE", KA_BIN_DIR "/libkalmeno.so"}});
  EXPECT_EQ(found.exitCode, 0) << Describe(found);
  EXPECT_EQ(found.FirstLine(), "5");
}

class Help : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Help, ExitsZeroWithUsageOnStdout) {
  CommandResult r = RunKalmeno(GetParam());
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(r.out.find("Usage"), std::string::npos) << Describe(r);
  // Each command's help names its own options.
  const std::string& cmd = GetParam().front();
  // Anything but value and example must mention --module, and that includes the general help,
  // whose first argument is "--help" itself.
  const char* own = cmd == "value" ? "--from-stream" : cmd == "example" ? "--keep" : "--module";
  EXPECT_NE(r.out.find(own), std::string::npos) << Describe(r);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Help,
    ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"value", "--help"},
                      std::vector<std::string>{"register", "--help"}, std::vector<std::string>{"unregister", "--help"},
                      std::vector<std::string>{"classes", "--help"}, std::vector<std::string>{"example", "--help"}));

// ---- Rasters, XML and streams --------------------------------------------

class CliFiles : public TempFolderTest {};

// Passes a raster's path as the text and expects its cell size as the value, for a whole and a
// fractional size.
TEST_F(CliFiles, CellSizeOfARealRaster) {
  struct {
    double cellSize;
    const char* text;
  } cases[] = {{30, "30"}, {12.5, "12.5"}};
  for (const auto& c : cases) {
    // The size is part of the file name, so each round reads a raster of its own and not the one
    // before.
    std::string tif = Path("cells-" + std::string(c.text) + ".tif");
    MakeRaster(tif, c.cellSize);
    CommandResult r = RunKalmeno({"value", "GPKaCellSize", tif});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.FirstLine(), c.text) << Describe(r);
  }
  CommandResult gone = RunKalmeno({"value", "GPKaCellSize", Path("absent.tif")});
  EXPECT_EQ(gone.exitCode, 2) << "a missing dataset is an invalid text\n" << Describe(gone);
}

// Width and height differ on purpose: in "10 20" the width comes first, so swapped fields would
// show.
TEST_F(CliFiles, XmlFormHoldsHeightAndWidth) {
  CommandResult r = RunKalmeno({"value", "GPKaCellSize", "10 20", "--xml"});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  ASSERT_EQ(r.FirstLine(), "10");
  // The XML starts after the line with the value's text, which has to be cut off before parsing.
  std::string xml = r.out.substr(r.out.find('\n') + 1);
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::XmlDataFromString(xml, data.Put()), S_OK) << xml;
  struct {
    std::u16string name;
    double expected;
  } fields[] = {{u"CellHeight", 20}, {u"CellWidth", 10}};
  for (const auto& f : fields) {
    Bstr name(f.name);
    LONG index = -1;
    // ASSERT, because the index is used right below and means nothing when the field was not
    // found.
    ASSERT_EQ(data->Find(name.Get(), &index), S_OK) << ka::Utf16ToUtf8(f.name) << " missing in\n" << xml;
    double v = 0;
    ASSERT_EQ(data->GetDouble(index, &v), S_OK);
    EXPECT_EQ(v, f.expected) << ka::Utf16ToUtf8(f.name);
  }
}

TEST_F(CliFiles, DomainFileMustHoldADomain) {
  // A value's document is well-formed XML but no domain.
  CommandResult w = RunKalmeno({"value", "GPKaCellSize", "10", "--xml"});
  ASSERT_EQ(w.exitCode, 0) << Describe(w);
  // Drops the text line so that the file holds the XML document alone; otherwise it would fail for
  // not being well-formed, which is what broken.xml is for.
  WriteFile(Path("value.xml"), w.out.substr(w.out.find('\n') + 1));
  WriteFile(Path("broken.xml"), "<Value><");
  // Both kinds of bad file must end the same way: exit 2, the same message and no text line,
  // although the value 10 itself is fine.
  for (const char* file : {"value.xml", "broken.xml"}) {
    CommandResult r = RunKalmeno({"value", "GPKaCellSize", "10", "--domain", Path(file)});
    EXPECT_EQ(r.exitCode, 2) << file << "\n" << Describe(r);
    EXPECT_NE(r.err.find("no readable domain"), std::string::npos) << file << "\n" << Describe(r);
    EXPECT_EQ(r.out, "") << file;
  }
}

// A domain file is an XML document: one larger than the document cap is
// refused before it is read (before, --domain read a file of any size).
TEST_F(CliFiles, DomainFileAboveTheDocumentCapIsRefusedUnread) {
  const std::string big = Path("big.xml");
  WriteFile(big, "<Value>");
  // Grows the file to one byte over the cap. The added bytes read as zeros, so the content is no
  // XML either; only the wording checked below shows that the size was the reason for refusing it.
  std::filesystem::resize_file(big, gp::kMaxXmlDocumentBytes + 1);
  CommandResult r = RunKalmeno({"value", "GPKaCellSize", "10", "--domain", big});
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  EXPECT_NE(r.err.find("larger than 256 MB"), std::string::npos) << Describe(r);
  EXPECT_EQ(r.out, "");
}

TEST_F(CliFiles, HandWrittenDomainNamesItsTypeOnly) {
  // No class identifier in the document and nothing registered: the type
  // name alone must find the domain class of the loaded library.
  WriteFile(Path("names.xml"),
            "<Value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:typens=\"http://kalmeno.org/xml/geoprocessing\" xsi:type=\"typens:GPKaNameDomain\">"
            "<AlphaNumericOnly>true</AlphaNumericOnly><MaxLength>5</MaxLength></Value>");
  // Points the registry at a path this test never creates, so that classes registered on the
  // machine cannot help the lookup.
  const std::map<std::string, std::string> env = {{"KALMENO_REGISTRY", Path("empty-registry")}};
  // The domain allows at most 5 alphanumeric characters: "abc" fits, "abcdefg" has 7, and "a b" is
  // short enough but contains a space.
  const struct {
    const char* text;
    int exitCode;
  } cases[] = {{"abc", 0}, {"abcdefg", 2}, {"a b", 2}};
  for (const auto& c : cases) {
    CommandResult r = RunKalmeno({"value", "GPString", c.text, "--domain", Path("names.xml")}, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.text << "\n" << Describe(r);
  }
}

struct RoundTrip {
  std::string type;
  std::string text;
  // The stream test adds these to both the writing and the reading command, so the two agree on
  // the version; the XML test does not use them.
  std::vector<std::string> versionArgs;  // --doc-version N, or nothing
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.type << " " << c.text << " " << Joined(c.versionArgs); }

// WithParamInterface instead of TestWithParam, because TempFolderTest already derives from Test
// and a second Test base would make the fixture ambiguous.
class CliRoundTrip : public TempFolderTest, public ::testing::WithParamInterface<RoundTrip> {};

// Writes a value to a stream record and reads it back, then damages the record in both directions,
// too short and too long, and expects exit 2 for each.
TEST_P(CliRoundTrip, StreamRecordReadsBackToTheSameText) {
  const RoundTrip& c = GetParam();
  std::string record = Path("value.stream");
  std::vector<std::string> write = {"value", c.type, c.text, "--stream", record};
  write.insert(write.end(), c.versionArgs.begin(), c.versionArgs.end());
  CommandResult w = RunKalmeno(write);
  ASSERT_EQ(w.exitCode, 0) << Describe(w);
  ASSERT_TRUE(fs::exists(record));
  // Checks for a leftover under the record's name with .tmp added.
  EXPECT_FALSE(fs::exists(record + ".tmp")) << "nothing is left beside the record";

  std::vector<std::string> read = {"value", c.type, "--from-stream", record};
  read.insert(read.end(), c.versionArgs.begin(), c.versionArgs.end());
  CommandResult r = RunKalmeno(read);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Compared with what the writing command printed, not with the text given: "1.9 5.7 2.6" is
  // already "1 5 2" by then.
  EXPECT_EQ(r.FirstLine(), w.FirstLine());

  // Every shortened record is refused as unreadable, never half-taken.
  std::string bytes = ReadFile(record);
  // An empty record would make size() - 1 below wrap round to a huge number.
  ASSERT_FALSE(bytes.empty());
  // Nothing, half, and all but the last byte: for a record of 20 bytes the lengths are 0, 10 and
  // 19.
  for (std::size_t n : {std::size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
    WriteFile(Path("short.stream"), bytes.substr(0, n));
    CommandResult s = RunKalmeno({"value", c.type, "--from-stream", Path("short.stream")});
    EXPECT_EQ(s.exitCode, 2) << n << " of " << bytes.size() << " bytes\n" << Describe(s);
  }
  // Bytes after the record mean the file is not a record of this type.
  WriteFile(Path("long.stream"), bytes + "x");
  CommandResult l = RunKalmeno({"value", c.type, "--from-stream", Path("long.stream")});
  EXPECT_EQ(l.exitCode, 2) << Describe(l);
}

TEST_P(CliRoundTrip, XmlFormReadsBackToTheSameText) {
  const RoundTrip& c = GetParam();
  CommandResult w = RunKalmeno({"value", c.type, c.text, "--xml"});
  ASSERT_EQ(w.exitCode, 0) << Describe(w);
  std::string xmlFile = Path("value.xml");
  // The first line is the value's text and not part of the document.
  WriteFile(xmlFile, w.out.substr(w.out.find('\n') + 1));
  CommandResult r = RunKalmeno({"value", c.type, "--from-xml", xmlFile});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.FirstLine(), w.FirstLine());

  WriteFile(Path("broken.xml"), "<Value");
  CommandResult b = RunKalmeno({"value", c.type, "--from-xml", Path("broken.xml")});
  EXPECT_EQ(b.exitCode, 2) << Describe(b);
}

// Covers a pair of numbers, a keyword, a scale and two explicit document versions; each row runs
// through both the stream and the XML test.
INSTANTIATE_TEST_SUITE_P(Cli, CliRoundTrip,
                         ::testing::Values(RoundTrip{"GPKaCellSize", "10 20", {}},
                                           RoundTrip{"GPKaCellSize", "MINOF", {}},
                                           RoundTrip{"GPKaCellSize", "12.5", {"--doc-version", "0"}},
                                           RoundTrip{"GPEvaluationScale", "1.9 5.7 2.6", {}},
                                           RoundTrip{"GPEvaluationScale", "0 100 10", {"--doc-version", "2"}}));

// ---- Registration ---------------------------------------------------------

class CliRegistry : public TempFolderTest {
 protected:
  void SetUp() override {
    // The base part comes first, as an override replaces it; then the registry path is set inside
    // the test's own folder.
    TempFolderTest::SetUp();
    env_ = {{"KALMENO_REGISTRY", Path("registry")}};
  }
  // Has to be passed to every command a test runs here; a call without it would not use the test's
  // registry.
  std::map<std::string, std::string> env_;
};

// One sequence in which each step builds on the last: empty list, register, list, register again,
// unregister, empty list. An empty list counts as success, with exit 0.
TEST_F(CliRegistry, RegisterListUnregister) {
  CommandResult empty = RunKalmeno({"classes"}, env_);
  EXPECT_EQ(empty.exitCode, 0) << Describe(empty);
  EXPECT_EQ(empty.out, "") << "nothing is registered in a new registry";

  CommandResult reg = RunKalmeno({"register"}, env_);
  ASSERT_EQ(reg.exitCode, 0) << Describe(reg);

  CommandResult list = RunKalmeno({"classes"}, env_);
  ASSERT_EQ(list.exitCode, 0) << Describe(list);
  auto lines = list.OutLines();
  ASSERT_FALSE(lines.empty()) << Describe(list);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << list.out;

  // Both sides are made canonical, so symbolic links or a different spelling of the folder do not
  // make equal files look different.
  const std::string module = fs::canonical(KA_BIN_DIR "/libkalmeno.so").string();
  std::map<std::string, std::string> clsidOf;
  for (const auto& line : lines) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    // The fields are separated by tabs: program identifier, class identifier, threading model and
    // module path. ASSERT guards the indexing below.
    ASSERT_EQ(f.size(), 4u) << line;
    EXPECT_EQ(f[0].rfind("zelvarKalmeno.", 0), 0u) << line;
    EXPECT_EQ(f[2], "Apartment") << line;
    EXPECT_EQ(fs::canonical(f[3]).string(), module) << line;
    clsidOf[f[0]] = f[1];
  }
  // A selection, not the full list: the loop above checks the form of every line, this one the
  // class identifiers of a few known names.
  struct {
    const char* progId;
    CLSID clsid;
  } expected[] = {{"zelvarKalmeno.GPKaCellSize.1", CLSID_GPKaCellSize},
                  {"zelvarKalmeno.GPKaCellSizeType.1", CLSID_GPKaCellSizeType},
                  {"zelvarKalmeno.GPEvaluationScale.1", CLSID_GPEvaluationScale},
                  {"zelvarKalmeno.GPEvaluationScaleType.1", CLSID_GPEvaluationScaleType},
                  {"zelvarKalmeno.GPKaDataTypeFactory.1", CLSID_GPKaDataTypeFactory}};
  for (const auto& e : expected) {
    // Checked first because operator[] below would add an empty entry for a missing name and
    // report a wrong identifier instead of a missing one.
    ASSERT_TRUE(clsidOf.count(e.progId)) << e.progId << " not listed\n" << list.out;
    EXPECT_EQ(clsidOf[e.progId], GuidToString(e.clsid)) << e.progId;
  }

  // Registering again leaves the same list.
  ASSERT_EQ(RunKalmeno({"register"}, env_).exitCode, 0);
  // The whole output is compared, so a second registration may neither add duplicates nor change
  // an entry.
  EXPECT_EQ(RunKalmeno({"classes"}, env_).out, list.out);

  CommandResult unreg = RunKalmeno({"unregister"}, env_);
  ASSERT_EQ(unreg.exitCode, 0) << Describe(unreg);
  CommandResult after = RunKalmeno({"classes"}, env_);
  EXPECT_EQ(after.exitCode, 0) << Describe(after);
  EXPECT_EQ(after.out, "") << "unregistering removes every class";
}

TEST_F(CliRegistry, RegisterWithAMissingModuleFails) {
  // The path lies in the test's fresh folder and nothing is created there, so the module cannot be
  // found.
  CommandResult r = RunKalmeno({"register", "--module", Path("nothing.so")}, env_);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_FALSE(fs::exists(Path("registry"))) << "a failed registration writes nothing";
}

// ---- The shipped example --------------------------------------------------

class CliExample : public TempFolderTest {};

// Runs the example with its files kept, checks the report, then feeds the kept raster and record
// to the value command, which must give the same 30.
TEST_F(CliExample, ShowsTheRastersCellSizeInEveryForm) {
  std::string kept = Path("kept");
  CommandResult r = RunKalmeno({"example", "--keep", kept});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  auto lines = r.OutLines();
  // The report puts the value on the line after a line that is exactly "text", indented by two
  // spaces.
  auto text = std::find(lines.begin(), lines.end(), "text");
  ASSERT_NE(text, lines.end()) << r.out;
  // A heading on the last line would leave nothing to read, and dereferencing end() is undefined.
  ASSERT_NE(text + 1, lines.end());
  EXPECT_EQ(*(text + 1), "  30");
  EXPECT_NE(r.out.find("CellWidth"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stream record"), std::string::npos) << r.out;

  // What it kept is a real raster and a record the value command reads.
  ASSERT_TRUE(fs::exists(fs::path(kept) / "elevation.tif"));
  CommandResult again = RunKalmeno({"value", "GPKaCellSize", (fs::path(kept) / "elevation.tif").string()});
  EXPECT_EQ(again.FirstLine(), "30") << Describe(again);
  CommandResult record =
      RunKalmeno({"value", "GPKaCellSize", "--from-stream", (fs::path(kept) / "cellsize.stream").string()});
  EXPECT_EQ(record.exitCode, 0) << Describe(record);
  EXPECT_EQ(record.FirstLine(), "30") << Describe(record);
}

// The example's texts are written together: one that cannot be written
// (its name is taken by a folder) says why and none of them is put in.
TEST_F(CliExample, TextThatCannotBeWrittenSaysWhyAndNoneIsPutIn) {
  const fs::path kept = Path("kept");
  // Takes the name of one of the example's texts with a folder, so that writing it has to fail;
  // the call creates the kept folder too.
  fs::create_directories(kept / "old.xml");
  CommandResult r = RunKalmeno({"example", "--keep", kept.string()});
  EXPECT_NE(r.exitCode, 0) << Describe(r);
  EXPECT_NE(r.err.find("cannot write " + (kept / "old.xml").string() + ": it is a folder"), std::string::npos)
      << Describe(r);
  // These texts could have been written on their own; that they are absent shows one failure holds
  // back the others.
  for (const char* name : {"shapes.xml", "classes.txt"}) EXPECT_FALSE(fs::exists(kept / name)) << name;
  // The folder in the way is left as it was, not replaced or removed.
  EXPECT_TRUE(fs::is_directory(kept / "old.xml"));
}

TEST_F(CliExample, RemovesItsTemporaryFolder) {
  // TMPDIR points at the test's empty folder, so anything the example leaves behind shows up
  // there. Without --keep, nothing may remain.
  CommandResult r = RunKalmeno({"example"}, {{"TMPDIR", folder_.Dir().string()}});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_TRUE(fs::is_empty(folder_.Dir())) << "left behind in " << folder_.Dir();
}

}  // namespace
}  // namespace ka::test
