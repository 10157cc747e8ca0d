// The parts of kalmeno serve that decide alone: who may ask (the guard),
// which paths stay in the data folder, the jobs of long work, and the
// file system fence.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/serve_data.h"
#include "cli/serve_fence.h"
#include "cli/serve_guard.h"
#include "cli/serve_jobs.h"
#include "cli/serve_json.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

namespace fs = std::filesystem;
using namespace ka::cli::serve;

// Tokens are 64 lowercase hex digits, which bounds them at 256 bits, and two calls must not give
// the same one.
TEST(ServeGuardTest, TokensAreLongRandomAndCompareWhole) {
  const std::string a = NewToken(), b = NewToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(SameSecret(a, a));
  EXPECT_FALSE(SameSecret(a, b));
  // A 63-character prefix and a copy with one character more are both refused, so the length
  // counts as well as the characters both share.
  EXPECT_FALSE(SameSecret(a, a.substr(0, 63)));
  EXPECT_FALSE(SameSecret(a, a + "0"));
  EXPECT_FALSE(SameSecret("", a));
}

TEST(ServeGuardTest, CookieValuesAreFoundByTheirWholeName) {
  struct Case {
    const char* header;
    // An empty value stands for "not found". Blanks around the pair and quotes around the value
    // are dropped, while a longer name on either side, as in xkalmeno_token or kalmeno_token_old,
    // is no match.
    const char* value;
  } cases[] = {
      {"kalmeno_token=abc", "abc"},
      {"a=1; kalmeno_token=abc; b=2", "abc"},
      {"  kalmeno_token=\"abc\"  ", "abc"},
      {"xkalmeno_token=abc", ""},
      {"kalmeno_token_old=abc", ""},
      {"kalmeno_token", ""},
      {"", ""},
      {"a=1;;kalmeno_token=;", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CookieValue(c.header, kTokenCookie), c.value) << c.header;
}

TEST(ServeGuardTest, EachRequestGetsItsVerdict) {
  // With an empty address only the loopback names with port 8470 are allowed hosts.
  const Guard guard{std::string(64, 'a'), AllowedHosts("", 8470)};
  const std::string token(64, 'a'), wrong(64, 'b');
  struct Case {
    const char* what;
    // The fields run in this order: host, origin, cookie header, token header, token from the
    // link. An absent origin (nullopt) passes, but the text "null" is an origin and a foreign one.
    Caller caller;
    Verdict verdict;
  } cases[] = {
      {"token header", {"127.0.0.1:8470", std::nullopt, "", token, ""}, Verdict::Pass},
      {"cookie", {"localhost:8470", std::nullopt, "x=1; kalmeno_token=" + token, "", ""}, Verdict::Pass},
      {"link", {"[::1]:8470", std::nullopt, "", "", token}, Verdict::TradeToken},
      {"own origin", {"127.0.0.1:8470", std::string("http://127.0.0.1:8470"), "", token, ""}, Verdict::Pass},
      {"host in capitals", {"LOCALHOST:8470", std::nullopt, "", token, ""}, Verdict::Pass},
      {"no host", {std::nullopt, std::nullopt, "", token, ""}, Verdict::NoHost},
      {"rebound name", {"evil.example:8470", std::nullopt, "", token, ""}, Verdict::ForeignHost},
      {"other port", {"127.0.0.1:8471", std::nullopt, "", token, ""}, Verdict::ForeignHost},
      {"no port", {"127.0.0.1", std::nullopt, "", token, ""}, Verdict::ForeignHost},
      {"other site", {"127.0.0.1:8470", std::string("http://evil.example"), "", token, ""}, Verdict::ForeignOrigin},
      {"other scheme",
       {"127.0.0.1:8470", std::string("https://127.0.0.1:8470"), "", token, ""},
       Verdict::ForeignOrigin},
      {"null origin", {"127.0.0.1:8470", std::string("null"), "", token, ""}, Verdict::ForeignOrigin},
      {"wrong token", {"127.0.0.1:8470", std::nullopt, "kalmeno_token=" + wrong, wrong, wrong}, Verdict::NoToken},
      {"nothing", {"127.0.0.1:8470", std::nullopt, "", "", ""}, Verdict::NoToken},
  };
  // The host and origin cases carry the right token, so they prove that a token never makes up for
  // a wrong host or origin. A token from the link gives TradeToken instead of Pass, which keeps it
  // apart from one in a cookie or header.
  for (const Case& c : cases) EXPECT_EQ(guard.Check(c.caller), c.verdict) << c.what;
  // The cookie a browser is handed.
  EXPECT_EQ(guard.CookieHeader(), "kalmeno_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(ServeGuardTest, AnotherAddressIsAHostOfItsOwn) {
  EXPECT_EQ(AllowedHosts("192.0.2.7", 80),
            (std::vector<std::string>{"127.0.0.1:80", "localhost:80", "[::1]:80", "192.0.2.7:80"}));
  // An IPv6 address is put in brackets, since its own colons would otherwise run into the one
  // before the port.
  EXPECT_EQ(AllowedHosts("2001:db8::1", 9).back(), "[2001:db8::1]:9");
  // The address ::1 is already among the three loopback names, so the list stays at three and does
  // not grow to four.
  EXPECT_EQ(AllowedHosts("::1", 9).size(), 3u);
}

class ServeDataTest : public ::testing::Test {
 protected:
  // Builds a data folder with a sibling "else" outside it. Two links lead out, link.txt to a file
  // and door to a folder, and inner_link.txt stays inside, so the tests can tell a link's target
  // from its place.
  void SetUp() override {
    fs::create_directories(dir_ / "data" / "sub");
    fs::create_directories(dir_ / "else");
    std::ofstream(dir_ / "data" / "in.txt") << "1 2\n";
    std::ofstream(dir_ / "data" / ".hidden") << "x\n";
    std::ofstream(dir_ / "data" / "sub" / "deep.txt") << "x\n";
    std::ofstream(dir_ / "else" / "out.txt") << "1 2\n";
    fs::create_symlink(dir_ / "else" / "out.txt", dir_ / "data" / "link.txt");
    fs::create_symlink(dir_ / "data" / "in.txt", dir_ / "data" / "inner_link.txt");
    fs::create_directory_symlink(dir_ / "else", dir_ / "data" / "door");
  }
  // Must stay declared before dir_, whose initializer calls it: members are initialized in order
  // of declaration.
  TempFolder folder_;
  fs::path dir_ = folder_.Dir();
};

TEST_F(ServeDataTest, RequestPathsResolveInsideOnly) {
  const DataFolder data(dir_ / "data");
  // A std::string, because one case holds a NUL: "in\0.txt" is built with its length 7, as the
  // plain constructor would stop at "in", which is a harmless inside path.
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {"in.txt", true},
      {"sub/../in.txt", true},
      {"missing/new.txt", true},
      {(dir_ / "data" / "in.txt").string(), true},
      {"inner_link.txt", true},
      {"../else/out.txt", false},
      {"sub/../../else/out.txt", false},
      {"link.txt", false},
      {"door/out.txt", false},
      {(dir_ / "else" / "out.txt").string(), false},
      {"/", false},
      {"", false},
      {std::string("in\0.txt", 7), false},
      {std::string(5000, 'a'), false},
  };
  // What counts is where a path ends: sub/../in.txt climbs and is still inside,
  // sub/../../else/out.txt climbs one step too far. A file need not exist to resolve, so
  // missing/new.txt is accepted.
  for (const Case& c : cases) EXPECT_EQ(data.Resolve(c.path).has_value(), c.inside) << c.path;
  // Resolve hands back the link's target, not the link's own path.
  EXPECT_EQ(*data.Resolve("inner_link.txt"), fs::canonical(dir_ / "data" / "in.txt"));
}

TEST_F(ServeDataTest, TextsNamingPathsOutsideAreFound) {
  const DataFolder data(dir_ / "data");
  const std::string out = (dir_ / "else" / "out.txt").string();
  struct Case {
    std::string text;
    std::string escaping;
  } cases[] = {
      {"RECTANGLE 3 3 CELL", ""},
      {"in.txt", ""},
      {"('in.txt' 50 'Value' (1 1))", ""},
      {"[a] / [b] + 1", ""},
      {"..", ""},
      {out, out},
      {"  " + out + "\n", out},
      {"IRREGULAR " + out, out},
      {"('" + out + "' 50 'Value' (1 1))", out},
      {"link.txt", "link.txt"},
      {"1 5;door;2 6", "door"},
      {"<CatalogPath>../else/out.txt</CatalogPath>", "../else/out.txt"},
      {"\v../else\f", "../else"},
  };
  // The text is cut at blanks, quotes, semicolons and angle brackets, and the piece that leads
  // outside is returned as written. A bare word such as door counts because it is a link on disk,
  // while the lone slash of a division does not, though Resolve refuses "/" as a path.
  for (const Case& c : cases) EXPECT_EQ(data.EscapingPath(c.text), c.escaping) << c.text;
}

TEST_F(ServeDataTest, TheListShowsTheFolderFilesOnly) {
  const DataFolder data(dir_ / "data");
  // Starts as true so that the check below proves List sets it to false.
  bool truncated = true;
  std::vector<std::string> paths;
  for (const DataFile& f : data.List(100, &truncated)) paths.push_back(f.path);
  EXPECT_FALSE(truncated);
  // The hidden file and both links that lead out are missing; the link that stays inside is listed
  // under its own name.
  EXPECT_EQ(paths, (std::vector<std::string>{"in.txt", "inner_link.txt", "sub/deep.txt"}));
  paths.clear();
  // Three files against a limit of 2 must raise the flag. Only the number of paths is checked, not
  // which two they are.
  for (const DataFile& f : data.List(2, &truncated)) paths.push_back(f.path);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(paths.size(), 2u);
  EXPECT_THROW(DataFolder(dir_ / "nothing"), std::runtime_error);
  EXPECT_THROW(DataFolder(dir_ / "data" / "in.txt"), std::runtime_error);
}

// Polls until the job has left the "running" state and returns its last state, or a null JSON
// value when the id is unknown. There is no time limit, so a test must make sure that the job can
// end before it waits.
nlohmann::json WaitFor(const Jobs& jobs, const std::string& id) {
  for (;;) {
    auto s = jobs.State(id);
    if (!s || (*s)["state"] != "running") return s ? *s : nlohmann::json();
    std::this_thread::yield();
  }
}

TEST(ServeJobsTest, JobsAnswerFailAndAreCancelled) {
  // Two jobs may run at once and three finished ones are kept; the next test relies on the same
  // numbers.
  Jobs jobs(2, 3);
  auto done = jobs.Start([](JobControl& c) {
    c.progress = 0.5;
    return nlohmann::json{{"answer", 42}};
  });
  ASSERT_TRUE(done);
  auto s = WaitFor(jobs, *done);
  EXPECT_EQ(s["state"], "done");
  // The work left its progress at 0.5; finishing is what brings it to 1.
  EXPECT_EQ(s["progress"], 1.0);
  EXPECT_EQ(s["result"]["answer"], 42);

  auto failed = jobs.Start([](JobControl&) -> nlohmann::json { throw std::runtime_error("no raster"); });
  s = WaitFor(jobs, *failed);
  EXPECT_EQ(s["state"], "failed");
  EXPECT_EQ(s["error"], "no raster");
  EXPECT_FALSE(s.contains("result"));

  // A job that runs until it is told to stop.
  auto endless = jobs.Start([](JobControl& c) -> nlohmann::json {
    while (!c.cancelled) std::this_thread::yield();
    // Throwing after a cancel request ends as "cancelled", not "failed", and the message is not
    // reported.
    throw std::runtime_error("stopped");
  });
  // No race here: this job cannot end before Cancel is called.
  EXPECT_EQ((*jobs.State(*endless))["state"], "running");
  EXPECT_TRUE(jobs.Cancel(*endless));
  s = WaitFor(jobs, *endless);
  EXPECT_EQ(s["state"], "cancelled");
  EXPECT_FALSE(s.contains("result"));
  EXPECT_FALSE(s.contains("error"));
  // Work that ends without looking at the request is done all the same.
  std::atomic<bool> go{false};
  // Held by go until Cancel has been accepted, so the request surely arrives while the work is
  // still running.
  auto deaf = jobs.Start([&go](JobControl&) {
    while (!go) std::this_thread::yield();
    return nlohmann::json{{"whole", true}};
  });
  EXPECT_TRUE(jobs.Cancel(*deaf));
  go = true;
  s = WaitFor(jobs, *deaf);
  // Accepting a cancel request does not settle the outcome: work that returns a value keeps its
  // result.
  EXPECT_EQ(s["state"], "done");
  EXPECT_EQ(s["result"]["whole"], true);
  EXPECT_FALSE(jobs.Cancel("0123"));
  EXPECT_FALSE(jobs.State("0123"));
}

TEST(ServeJobsTest, FewRunAtOnceAndTheOldestFinishedAreDropped) {
  Jobs jobs(2, 3);
  std::atomic<bool> release{false};
  auto hold = [&](JobControl&) {
    while (!release) std::this_thread::yield();
    return nlohmann::json(1);
  };
  // Both jobs spin until release is set, so the two places are certainly taken when the third
  // start is tried.
  auto a = jobs.Start(hold), b = jobs.Start(hold);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(jobs.Start(hold));  // two run already
  release = true;
  // Both must have ended before the loop, or a start in it could be refused for want of a place.
  WaitFor(jobs, *a);
  WaitFor(jobs, *b);
  std::vector<std::string> later;
  for (int i = 0; i < 3; ++i) {
    auto id = jobs.Start([](JobControl&) { return nlohmann::json(2); });
    ASSERT_TRUE(id);
    // Waiting for each job before starting the next fixes the order in which they finish. In all
    // five finish, a and b first, and with three kept those two are dropped.
    WaitFor(jobs, *id);
    later.push_back(*id);
  }
  // Three are kept: the newest.
  EXPECT_FALSE(jobs.State(*a));
  EXPECT_FALSE(jobs.State(*b));
  for (const std::string& id : later) EXPECT_TRUE(jobs.State(id)) << id;
}

// An answer that quotes a name that is not UTF-8 (a job failing on a raster
// under a folder of a Latin-1 name) is still written, each such byte as
// U+FFFD; well-formed UTF-8 stays as it is.
TEST(ServeJsonTest, AnswersHoldingBytesThatAreNotUtf8AreWritten) {
  Jobs jobs(1, 1);
  auto failed = jobs.Start(
      [](JobControl&) -> nlohmann::json { throw std::runtime_error("/d\xE9j\xE0/caf\xC3\xA9.tif: no raster"); });
  ASSERT_TRUE(failed);
  const nlohmann::json state = WaitFor(jobs, *failed);
  // The library's own dump() throws on such bytes, which shows that this state really needs
  // JsonAnswer.
  EXPECT_THROW(static_cast<void>(state.dump()), nlohmann::json::type_error);
  // The lone bytes E9 and E0 each become EF BF BD, the UTF-8 form of U+FFFD; the pair C3 A9 is
  // well formed and stays.
  EXPECT_NE(JsonAnswer(state).find("\"error\":\"/d\xEF\xBF\xBDj\xEF\xBF\xBD/caf\xC3\xA9.tif: no raster\""),
            std::string::npos)
      << JsonAnswer(state);
  struct Case {
    // FF FE gives two replacement characters, but E2 82, the start of a three-byte character cut
    // short, gives a single one.
    std::string text, written;
  } cases[] = {
      {"plain", R"({"path":"plain"})"},
      {"caf\xE9.tif", "{\"path\":\"caf\xEF\xBF\xBD.tif\"}"},
      {"\xFF\xFE", "{\"path\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
      {"cut\xE2\x82", "{\"path\":\"cut\xEF\xBF\xBD\"}"},
      {"\xE2\x82\xAC \"q\"", "{\"path\":\"\xE2\x82\xAC \\\"q\\\"\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonAnswer(nlohmann::json{{"path", c.text}}), c.written) << c.text;
    // ordered_json is a type of its own, so the same cases run through it too.
    EXPECT_EQ(JsonAnswer(nlohmann::ordered_json{{"path", c.text}}), c.written) << c.text;
  }
}

// Raised in a child process, which then reports what it could open.
TEST(ServeFenceTest, TheFenceLetsReadTheGivenFoldersOnlyAndWriteNothing) {
  TempFolder folder;
  const fs::path inside = folder.Dir() / "inside", outside = folder.Dir() / "outside";
  fs::create_directories(inside);
  fs::create_directories(outside);
  std::ofstream(inside / "a.txt") << "a\n";
  std::ofstream(outside / "b.txt") << "b\n";
  // The fence is raised in a child so that the test program keeps its own access to files.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FenceFolders fence;
    fence.read = SystemFolders();
    fence.read.push_back(inside.string());
    // 77 cannot be mistaken for a finding, as the four bits below add up to 15 at most. _exit
    // skips the exit handlers and stream buffers copied from the parent.
    if (!RaiseFence(fence).empty()) ::_exit(77);
    // One bit for each broken promise, so several can be reported together: outside readable and a
    // file made gives 2 + 4 = 6.
    int code = 0;
    const int in = ::open((inside / "a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) code |= 1;
    const int out = ::open((outside / "b.txt").c_str(), O_RDONLY | O_CLOEXEC);
    // The error must be EACCES; a missing file would fail to open as well and prove nothing about
    // the fence.
    if (out >= 0 || errno != EACCES) code |= 2;
    // Tried in the folder that may be read, to show that leave to read does not bring leave to
    // create.
    const int made = ::open((inside / "new.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made >= 0) code |= 4;
    const int system = ::open("/usr", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a refusal counts, so a system without /usr does not fail the test.
    if (system < 0 && errno == EACCES) code |= 8;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the kernel has no file system fence";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 inside unreadable, 2 outside readable, 4 a file made, 8 system unreadable";
  // The parent, which has no fence, looks for itself and does not rely on the child's report
  // alone.
  EXPECT_FALSE(fs::exists(inside / "new.txt"));
}

}  // namespace
}  // namespace ka::test
