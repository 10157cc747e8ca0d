// The outputs of one import: no two on one file and none on an input (by
// file identity, through links), all of them replaced together or none,
// and a write that fails says why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

namespace fs = std::filesystem;

const char kDocument[] = R"(<MDDOC><NAME>Outputs</NAME><WORKDIR>/data/w</WORKDIR><MDNODELIST>
<MDLAYERNODE><NAME>elev</NAME><FILENAME>elev</FILENAME><MDLAYER><LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDLAYERNODE>
<MDDERIVEDDATA><NAME>slope</NAME><MDLAYER><LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDDERIVEDDATA>
<MDSLOPE><INPUTLIST>elev</INPUTLIST><OUTPUTLIST>slope</OUTPUTLIST></MDSLOPE>
</MDNODELIST></MDDOC>)";

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class ImportOutputs : public ::testing::Test {
 protected:
  TempFolder dir_{"kalmeno outputs"};
  std::string doc_ = dir_.File("old.xml", kDocument);
};

// Two outputs that are one file, under any of its names, and an output
// that is the document being imported: refused before anything is read or
// written, naming both.
TEST_F(ImportOutputs, OutputsThatShareAFileOrOverwriteTheInputAreRefused) {
  const std::string existing = dir_.File("existing.dot", "OLD\n");
  fs::create_symlink(existing, dir_.Path("link.dot"));
  fs::create_hard_link(doc_, dir_.Path("hard.xml"));
  fs::create_symlink(doc_, dir_.Path("doclink.xml"));
  struct Case {
    std::vector<std::string> outputs;
    const char* said;
  } cases[] = {
      {{"--model", dir_.Path("same.xml"), "--doc", dir_.Path("same.xml")}, "--model and --doc name the same file"},
      {{"--model", dir_.Path("a/../same.xml"), "--report", dir_.Path("same.xml")},
       "--model and --report name the same file"},
      {{"--doc", existing, "--graph", dir_.Path("link.dot")}, "--doc and --graph name the same file"},
      {{"--model", doc_}, "is the input document"},
      {{"--report", dir_.Path("hard.xml")}, "is the input document"},
      {{"--doc", dir_.Path("doclink.xml")}, "is the input document"},
  };
  fs::create_directory(dir_.Path("a"));
  const std::set<std::string> before = Names(dir_.Dir());
  for (const Case& c : cases) {
    std::vector<std::string> args = {"import", doc_};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const CommandResult r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << Describe(r);
    EXPECT_EQ(ReadFile(doc_), kDocument) << "the input was overwritten";
    EXPECT_EQ(ReadFile(existing), "OLD\n");
    EXPECT_EQ(Names(dir_.Dir()), before) << CommandLine(args);
  }
  // Distinct files are written.
  const CommandResult r = RunKalmeno({"import", doc_, "--model", dir_.Path("m.xml"), "--doc", dir_.Path("d.xml")});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(ReadFile(dir_.Path("m.xml")), ReadFile(dir_.Path("d.xml")));
}

// A write that fails says why, and replaces no output: the outputs are
// written beside their targets first and renamed into place only once all
// of them are whole.
TEST_F(ImportOutputs, AFailingOutputReplacesNoneAndSaysWhy) {
  fs::create_directory(dir_.Path("folder"));
  dir_.File("file", "x");
  const std::string model = dir_.File("m.xml", "OLD\n");
  const std::string report = dir_.File("r.json", "OLD\n");
  struct Case {
    std::string failing;
    const char* reason;
  } cases[] = {
      {dir_.Path("missing/d.xml"), "no such folder"},
      {dir_.Path("folder"), "it is a folder"},
      {dir_.Path("file/d.xml"), "not a folder"},
      {"/dev/full", "no space left on device"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> args = {"import", doc_, "--model", model, "--doc", c.failing, "--report", report};
    const CommandResult r = RunKalmeno(args);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("cannot write " + c.failing + ": " + c.reason), std::string::npos) << Describe(r);
    EXPECT_EQ(ReadFile(model), "OLD\n") << "an output was replaced although another failed: " << CommandLine(args);
    EXPECT_EQ(ReadFile(report), "OLD\n") << CommandLine(args);
    EXPECT_EQ(Names(dir_.Dir()), (std::set<std::string>{"old.xml", "folder", "file", "m.xml", "r.json"}))
        << "something was left beside the outputs: " << CommandLine(args);
  }
  // A read-only folder, where the process may be refused (not as root).
  if (::geteuid() != 0) {
    fs::create_directory(dir_.Path("locked"));
    fs::permissions(dir_.Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const CommandResult r = RunKalmeno({"import", doc_, "--model", dir_.Path("locked/m.xml")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("permission denied"), std::string::npos) << Describe(r);
    fs::permissions(dir_.Path("locked"), fs::perms::owner_all);
  }
  // With every output writable, all are replaced.
  const CommandResult r = RunKalmeno({"import", doc_, "--model", model, "--report", report});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(ReadFile(model), "OLD\n");
  EXPECT_NE(ReadFile(report), "OLD\n");
}

}  // namespace
}  // namespace ka::test

namespace ka::test {
namespace {

// The states the report gives the settings of one path, in document order.
std::vector<std::string> StatesOf(const std::string& reportText, const std::string& path) {
  std::vector<std::string> states;
  const nlohmann::json report = nlohmann::json::parse(reportText, nullptr, false);
  if (!report.is_object()) return states;
  for (const auto& node : report["nodes"])
    for (const auto& setting : node["settings"])
      if (setting["path"] == path) states.push_back(setting["state"]);
  return states;
}

// A setting the import cannot carry into the model (a field, when the
// host's data module that makes fields is not there) is reported as
// dropped, never left out of the report as if the document had none.
TEST(ImportWithoutTheDataModule, SettingsItCannotCarryAreReportedDropped) {
  TempFolder dir;
  const std::string document = std::string(KA_SOURCE_DIR) + "/tests/data/legacy/spline_and_aspect.xml";
  const std::string report = dir.Path("r.json");
  ASSERT_EQ(RunKalmeno({"import", document, "--report", report}).exitCode, 0);
  EXPECT_EQ(StatesOf(ReadFile(report), "MDFIELD/FIELDNAME"), std::vector<std::string>{"mapped"});
  const CommandResult r =
      RunKalmeno({"import", document, "--report", report}, {{"KALMENO_DATA_MODULE", dir.Path("no-such-module.so")}});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(StatesOf(ReadFile(report), "MDFIELD/FIELDNAME"), std::vector<std::string>{"dropped"});
  EXPECT_EQ(StatesOf(ReadFile(report), "MDFIELD/FIELDTYPE"), std::vector<std::string>{"dropped"});
}

}  // namespace
}  // namespace ka::test
