// Input and output the Unix way: "-" for standard input and output,
// "@FILE" for a text held by a file (a remap one record a line), --json
// for programs; a record an older document version cannot hold is not
// written silently; the example works in folders whose path has blanks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

using Json = nlohmann::json;

// GoogleTest builds a new fixture object for each test, so folder_ is constructed anew each time
// and no test depends on files another one wrote.
class UnixIo : public ::testing::Test {
 protected:
  TempFolder folder_{"kalmeno io test"};  // a blank in every path
};

TEST_F(UnixIo, DashIsStandardOutputForARecordAndStandardInputForReading) {
  const std::string file = folder_.Path("remap.bin");
  ASSERT_EQ(RunKalmeno({"value", "GPKaRemap", "1 10;2 5 20;NODATA 0", "--stream", file}).exitCode, 0);
  CommandResult out = RunKalmeno({"value", "GPKaRemap", "1 10;2 5 20;NODATA 0", "--stream", "-"});
  ASSERT_EQ(out.exitCode, 0) << Describe(out);
  EXPECT_EQ(out.out, ReadFile(file)) << "the record alone, byte for byte";
  EXPECT_FALSE(std::filesystem::exists("-"));

  CommandResult back = RunKalmenoWithInput({"value", "GPKaRemap", "--from-stream", "-"}, out.out);
  EXPECT_EQ(back.exitCode, 0) << Describe(back);
  EXPECT_EQ(back.out, "1 10;2 5 20;NODATA 0\n");

  CommandResult xml = RunKalmeno({"value", "GPKaCellSize", "10 20", "--xml"});
  ASSERT_EQ(xml.exitCode, 0);
  const std::string document = xml.out.substr(xml.out.find('\n') + 1);
  CommandResult fromXml = RunKalmenoWithInput({"value", "GPKaCellSize", "--from-xml", "-", "--xml"}, document);
  EXPECT_EQ(fromXml.exitCode, 0) << Describe(fromXml);
  EXPECT_EQ(fromXml.out, xml.out);

  // A record on standard input must be the whole of it.
  CommandResult trailing = RunKalmenoWithInput({"value", "GPKaRemap", "--from-stream", "-"}, out.out + "x");
  EXPECT_EQ(trailing.exitCode, 2);
  EXPECT_NE(trailing.err.find("1 bytes after the GPKaRemap record"), std::string::npos) << trailing.err;
  // Standard output holds the record alone.
  EXPECT_EQ(RunKalmeno({"value", "GPKaCellSize", "5", "--stream", "-", "--xml"}).exitCode, 1);
  EXPECT_EQ(RunKalmenoWithInput({"value", "GPKaCellSize", "--from-xml", "-", "--domain", "-"}, "").exitCode, 1);
}

// --svg - and --png - put the picture on standard output, alone, after any
// file is in place; it is the picture the file gets.
TEST_F(UnixIo, DashIsStandardOutputForAPicture) {
  const std::string svg = folder_.Path("radius.svg"), png = folder_.Path("radius.png");
  ASSERT_EQ(RunKalmeno({"value", "GPKaRadius", "FIXED 500 3", "--svg", svg, "--png", png}).exitCode, 0);
  const struct {
    std::vector<std::string> args;
    std::string same;  // the file standard output matches
  } cases[] = {
      {{"--svg", "-"}, svg},
      {{"--png", "-"}, png},
      {{"--png", "-", "--svg", folder_.Path("beside.svg")}, png},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"value", "GPKaRadius", "FIXED 500 3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(CommandLine(args));
    CommandResult r = RunKalmeno(args);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, ReadFile(c.same));
    EXPECT_FALSE(std::filesystem::exists("-"));
  }
  EXPECT_EQ(ReadFile(folder_.Path("beside.svg")), ReadFile(svg));
  // Standard output holds one thing; a refused value draws nothing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"value", "GPKaRadius", "FIXED 500 3", "--svg", "-", "--png", "-"},
        std::vector<std::string>{"value", "GPKaRadius", "FIXED 500 3", "--svg", "-", "--stream", "-"},
        std::vector<std::string>{"value", "GPKaRadius", "FIXED 500 3", "--svg", "-", "--xml"}}) {
    CommandResult r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, 1) << CommandLine(args) << "\n" << Describe(r);
    EXPECT_EQ(r.out, "");
  }
  CommandResult refused = RunKalmeno({"value", "GPKaRadius", "FIXED -5", "--svg", "-"});
  EXPECT_EQ(refused.exitCode, 2) << Describe(refused);
  EXPECT_EQ(refused.out, "");
}

// A record written to a symbolic link lands in the link's target and the
// link stays; a pipe is written straight through.
TEST_F(UnixIo, StreamsThroughALinkWriteItsTargetAndPipesStraight) {
  namespace fs = std::filesystem;
  const std::string target = folder_.Path("cell record.bin"), link = folder_.Path("latest.bin");
  // The known content "old" makes it visible below whether the write reached the link's target.
  folder_.File("cell record.bin", "old");
  fs::create_symlink(target, link);
  CommandResult r = RunKalmeno({"value", "GPKaCellSize", "30", "--stream", link});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
  // Read through the target's own path, not the link. The bytes are kept as the reference for the
  // pipe further down.
  const std::string record = ReadFile(target);
  EXPECT_NE(record, "old");
  CommandResult back = RunKalmeno({"value", "GPKaCellSize", "--from-stream", link});
  EXPECT_EQ(back.exitCode, 0) << Describe(back);
  EXPECT_EQ(back.out, "30\n");

  const std::string fifo = folder_.Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string piped;
  // Opening a pipe for writing blocks until someone opens it for reading, and RunKalmeno returns
  // once the command has ended. The reader therefore needs its own thread, started first; on one
  // thread the two would wait for each other.
  std::thread reader([&] { piped = ReadFile(fifo); });
  CommandResult toPipe = RunKalmeno({"value", "GPKaCellSize", "30", "--stream", fifo});
  // The join must come before piped is looked at: it ensures the reader has seen the end of the
  // data and that its write to piped is visible here.
  reader.join();
  EXPECT_EQ(toPipe.exitCode, 0) << Describe(toPipe);
  EXPECT_EQ(piped, record);
  // Writing a temporary file and renaming it over the name would leave a regular file where the
  // pipe was.
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo) << "the pipe was replaced";
}

TEST_F(UnixIo, AtFileIsTheTextAFileHolds) {
  // Covers what a remap file may hold: a "#" line and an empty line, which give no record, a line
  // with two records joined by ";", and one record a line. The four records come back joined by
  // ";" in file order.
  const std::string remap = folder_.File("classes.txt", "# forest classes\n1 10\n\n2 5 20;3 30\nNODATA 0\n");
  CommandResult r = RunKalmeno({"value", "GPKaNumberRemap", "@" + remap});
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.out, "1 10;2 5 20;3 30;NODATA 0\n");
  // The newline that ends the file is not part of the text, or "25" would not be read as a plain
  // number.
  const std::string cell = folder_.File("cell.txt", "25\n");
  EXPECT_EQ(RunKalmeno({"value", "GPKaCellSize", "@" + cell}).out, "25\n");
  // "@-" joins both notations: the text comes from standard input, again one record a line. The
  // quotes around 'red pine' keep its blank from splitting the record, and they are printed again.
  CommandResult stdinText = RunKalmenoWithInput({"value", "GPKaStringRemap", "@-"}, "oak 1\n'red pine' 2\n");
  EXPECT_EQ(stdinText.out, "oak 1;'red pine' 2\n") << Describe(stdinText);
  // "@@" is a text that starts with "@".
  EXPECT_EQ(RunKalmeno({"value", "GPKaMapAlgebraExp", "@@home"}).out, "@home\n");
}

TEST_F(UnixIo, JsonOnValueValuesTypesDescribeAndClasses) {
  // The two numbers given come back as the text "10". With --json the XML does not follow as a
  // document of its own but becomes the member "xml", so the output stays one JSON value.
  CommandResult v = RunKalmeno({"value", "GPKaCellSize", "10 20", "--json", "--xml"});
  ASSERT_EQ(v.exitCode, 0) << Describe(v);
  Json j = Json::parse(v.out);
  EXPECT_EQ(j["type"], "GPKaCellSize");
  EXPECT_EQ(j["text"], "10");
  EXPECT_EQ(j["accepted"], true);
  EXPECT_TRUE(j["messages"].empty());
  EXPECT_NE(j["xml"].get<std::string>().find("CellHeight"), std::string::npos);

  // A refused value still prints a complete JSON object; the refusal shows in both exit code 2 and
  // "accepted".
  CommandResult bad = RunKalmeno({"value", "GPKaCellSize", "-5", "--json"});
  EXPECT_EQ(bad.exitCode, 2);
  Json b = Json::parse(bad.out);
  EXPECT_EQ(b["accepted"], false);
  ASSERT_EQ(b["messages"].size(), 1u);
  EXPECT_EQ(b["messages"][0]["kind"], "error");
  EXPECT_EQ(b["messages"][0]["code"], 10001);
  EXPECT_EQ(b["reasons"][0], "reason: a cell size must be above 0 (-5)");

  // The first list spells out its type because the element type of the loop's list is deduced from
  // it; the second then converts to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"types", "--json"}, {"describe", "GPEvaluationScale", "--json"}}) {
    CommandResult r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // With exceptions switched off, parse returns a discarded value for bad JSON, so the check can
    // print the output instead of ending the test with an exception.
    EXPECT_FALSE(Json::parse(r.out, nullptr, false).is_discarded()) << r.out;
  }
  // Both commands need this environment: register writes to a registry inside the test's folder,
  // and classes must read that same one.
  const std::map<std::string, std::string> env = {{"KALMENO_REGISTRY", folder_.Path("registry")}};
  ASSERT_EQ(RunKalmeno({"register"}, env).exitCode, 0);
  CommandResult classes = RunKalmeno({"classes", "--json"}, env);
  ASSERT_EQ(classes.exitCode, 0) << Describe(classes);
  Json c = Json::parse(classes.out);
  ASSERT_TRUE(c.is_array());
  ASSERT_FALSE(c.empty());
  // The plain listing prints one class a line, so its line count must equal the array's size.
  EXPECT_EQ(c.size(), RunKalmeno({"classes"}, env).OutLines().size());
  // rfind with start 0 can match at the beginning alone, which makes it a test for a prefix.
  EXPECT_EQ(c[0]["progId"].get<std::string>().rfind("zelvarKalmeno.", 0), 0u);
  EXPECT_EQ(c[0]["threadingModel"], "Apartment");
}

// A remap's NoData mapping has no place in the records of document
// versions 0 and 1: the command warns, writes nothing and exits 2, unless
// --lossy.
TEST_F(UnixIo, AnOlderDocumentVersionThatLosesContentIsRefused) {
  for (const char* version : {"0", "1"}) {
    SCOPED_TRACE(version);
    const std::string file = folder_.Path(std::string("old") + version + ".bin");
    CommandResult r =
        RunKalmeno({"value", "GPKaNumberRemap", "1 10;NODATA 0", "--stream", file, "--doc-version", version});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("warning: document version " + std::string(version) +
                         " cannot hold all of it: it reads back as \"1 10\""),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    CommandResult lossy = RunKalmeno(
        {"value", "GPKaNumberRemap", "1 10;NODATA 0", "--stream", file, "--doc-version", version, "--lossy"});
    EXPECT_EQ(lossy.exitCode, 0) << Describe(lossy);
    EXPECT_NE(lossy.err.find("warning: "), std::string::npos);
    EXPECT_EQ(RunKalmeno({"value", "GPKaNumberRemap", "--from-stream", file, "--doc-version", version}).out, "1 10\n");
  }
  // A version that holds it all writes quietly.
  const std::string current = folder_.Path("v3.bin");
  CommandResult fine =
      RunKalmeno({"value", "GPKaNumberRemap", "1 10;NODATA 0", "--stream", current, "--doc-version", "3"});
  EXPECT_EQ(fine.exitCode, 0) << Describe(fine);
  EXPECT_EQ(fine.err, "");
  EXPECT_TRUE(std::filesystem::exists(current));
}

// The example's folder, temporary or kept, may have blanks in its path.
TEST_F(UnixIo, TheExampleWorksInAFolderWithBlanks) {
  const std::string tmp = folder_.Path("tmp dir");
  std::filesystem::create_directories(tmp);
  // TMPDIR leads the command's temporary folder into tmp, whose name has a blank. As tmp starts
  // empty, anything left in it afterwards comes from the command.
  CommandResult temporary = RunKalmeno({"example"}, {{"TMPDIR", tmp}});
  EXPECT_EQ(temporary.exitCode, 0) << Describe(temporary);
  EXPECT_NE(temporary.out.find("text\n  30\n"), std::string::npos) << temporary.out;
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the temporary folder goes";

  const std::string keep = folder_.Path("kept files");
  CommandResult kept = RunKalmeno({"example", "--keep", keep});
  EXPECT_EQ(kept.exitCode, 0) << Describe(kept);
  EXPECT_NE(kept.out.find("text\n  30\n"), std::string::npos) << kept.out;
  // A kept file must be usable by itself: the value command reads it and gives the same 30 the
  // example printed.
  EXPECT_EQ(RunKalmeno({"value", "GPKaCellSize", "--from-stream", keep + "/cellsize.stream"}).out, "30\n");
}

}  // namespace
}  // namespace ka::test
