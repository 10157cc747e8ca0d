// The import report the user's guide shows is the report the command
// writes: the same members, in the same order, at every level.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace ka::test {
namespace {

using Json = nlohmann::ordered_json;

// The JSON block under "### The report" in docs/cli.md.
Json GuideReport() {
  std::ifstream in(KA_SOURCE_DIR "/docs/cli.md");
  const std::string guide((std::istreambuf_iterator<char>(in)), {});
  const std::size_t section = guide.find("### The report");
  EXPECT_NE(section, std::string::npos);
  const std::size_t begin = guide.find("```json\n", section);
  const std::size_t end = guide.find("```\n", begin + 8);
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  return Json::parse(guide.substr(begin + 8, end - begin - 8));
}

// Every member's path in document order ("nodes[].became[].kind"), the
// first element standing for all of an array's.
void Paths(const Json& j, const std::string& at, std::vector<std::string>* out) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      out->push_back(at + it.key());
      Paths(it.value(), at + it.key() + ".", out);
    }
  } else if (j.is_array() && !j.empty()) {
    Paths(j.front(), at.substr(0, at.size() - 1) + "[].", out);
  }
}

TEST(ReportGuide, TheGuideShowsTheMembersInTheCommandsOrder) {
  const CommandResult r = RunKalmeno({"import", KA_SOURCE_DIR "/tests/data/legacy/site_model.xml", "--report", "-"});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  std::vector<std::string> written, shown;
  Json report = Json::parse(r.out);
  // The report's first node record that has settings and results, as the
  // guide's one node.
  Json one = Json::array();
  for (const Json& node : report["nodes"])
    if (!node["settings"].empty() && !node["became"].empty()) {
      one.push_back(node);
      break;
    }
  ASSERT_FALSE(one.empty());
  report["nodes"] = one;
  Paths(report, "", &written);
  Paths(GuideReport(), "", &shown);
  EXPECT_EQ(shown, written);
}

}  // namespace
}  // namespace ka::test
