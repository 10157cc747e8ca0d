// The registry file: keys and values, names without regard to case, whole rewrites.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "platform/registry.h"
#include "platform_test_util.h"

namespace reg = ka::registry;

namespace {

// Gives each test a registry file of its own in a temporary folder and points the runtime at it
// through the environment. Members are built in the order written: path_ needs dir_, and env_
// needs path_. They go in reverse, so the variable is restored before the folder object ends.
class Registry : public ::testing::Test {
 protected:
  ka::test::TempDir dir_;
  // Neither this file nor its parent folders are made here, so a test begins with an empty
  // registry.
  std::string path_ = dir_.File("config/kalmeno/registry");
  ka::test::ScopedEnv env_{"KALMENO_REGISTRY", path_};

  // Returns the data or, on failure, the status number in angle brackets, so one string comparison
  // checks both.
  static std::string Get(const std::string& key, const std::string& name = "") {
    std::string data;
    HRESULT hr = reg::GetValue(key, name, &data);
    return SUCCEEDED(hr) ? data : "<" + std::to_string(hr) + ">";
  }
  // Drops the status, so a missing key looks like a key without subkeys. Tests that care about the
  // difference call SubKeys directly.
  static std::vector<std::string> Sub(const std::string& key) {
    std::vector<std::string> names;
    reg::SubKeys(key, &names);
    return names;
  }
};

TEST_F(Registry, SetGetSubkeysDeleteRoundTrip) {
  EXPECT_EQ(reg::Location(), path_);
  EXPECT_EQ(Get("CLSID"), "<" + std::to_string(REGDB_E_KEYMISSING) + ">") << "a missing file is an empty registry";
  // One Change is one edit session. The body passes on its first failure, and the status it
  // returns decides whether anything is written.
  ASSERT_EQ(reg::Change([](reg::Edit& e) {
              HRESULT hr = e.SetValue("CLSID\\{B}\\InprocServer32", "", "/lib/b.so");
              if (SUCCEEDED(hr)) hr = e.SetValue("CLSID\\{B}\\InprocServer32", "ThreadingModel", "Apartment");
              // Making a deeper key also makes the keys above it, so {A} comes into being here,
              // after {B} and before {C}.
              if (SUCCEEDED(hr)) hr = e.CreateKey("CLSID\\{A}\\ProgID");
              if (SUCCEEDED(hr)) hr = e.CreateKey("CLSID\\{C}");
              if (SUCCEEDED(hr)) hr = e.SetValue("Prog.X\\CLSID", "", "{B}");
              return hr;
            }),
            S_OK);
  EXPECT_TRUE(std::filesystem::exists(path_)) << "parent folders are made";
  EXPECT_EQ(Get("CLSID\\{B}\\InprocServer32"), "/lib/b.so");
  EXPECT_EQ(Get("CLSID\\{B}\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Sub("CLSID"), (std::vector<std::string>{"{B}", "{A}", "{C}"})) << "creation order";
  EXPECT_TRUE(reg::KeyExists("CLSID\\{A}\\ProgID"));
  EXPECT_FALSE(reg::KeyExists("CLSID\\{D}"));
  std::vector<std::string> names;
  EXPECT_EQ(reg::SubKeys("CLSID\\{D}", &names), REGDB_E_KEYMISSING);
  std::string data;
  EXPECT_EQ(reg::GetValue("CLSID\\{A}", "", &data), REGDB_E_KEYMISSING) << "key without value";

  // DeleteKey takes only a key without subkeys: {B} still holds InprocServer32 and is refused,
  // while the bare {C} goes. DeleteTree removes a key with all below it.
  EXPECT_EQ(reg::Change([](reg::Edit& e) { return e.DeleteKey("CLSID\\{B}"); }), REGDB_E_WRITEREGDB);
  EXPECT_TRUE(reg::KeyExists("CLSID\\{B}\\InprocServer32")) << "refused delete changed nothing";
  EXPECT_EQ(reg::Change([](reg::Edit& e) { return e.DeleteKey("CLSID\\{C}"); }), S_OK);
  EXPECT_EQ(reg::Change([](reg::Edit& e) { return e.DeleteTree("CLSID\\{B}"); }), S_OK);
  EXPECT_EQ(Sub("CLSID"), (std::vector<std::string>{"{A}"}));
  EXPECT_EQ(reg::Change([](reg::Edit& e) { return e.DeleteTree("CLSID"); }), S_OK);
  EXPECT_FALSE(reg::KeyExists("CLSID\\{A}\\ProgID"));
  // This CLSID is a subkey of Prog.X, so removing the top-level key of the same name leaves it
  // alone.
  EXPECT_EQ(Get("Prog.X\\CLSID"), "{B}");
  EXPECT_EQ(reg::Change([](reg::Edit& e) { return e.DeleteTree("CLSID"); }), REGDB_E_KEYMISSING);
}

TEST_F(Registry, NamesIgnoreCaseButKeepSpelling) {
  // The three calls spell one path in three ways and must meet in one key. The first spelling is
  // the one listed later, while the last value written wins.
  ASSERT_EQ(reg::Change([](reg::Edit& e) {
              e.SetValue("CLSID\\{ab-CD}\\ProgID", "Name", "one");
              e.CreateKey("clsid\\{AB-cd}\\progid\\Deeper");
              return e.SetValue("Clsid\\{Ab-Cd}\\PROGID", "NAME", "two");
            }),
            S_OK);
  EXPECT_EQ(Sub(""), std::vector<std::string>{}) << "the root is no key path";
  EXPECT_EQ(Get("CLSID\\{AB-CD}\\progID", "name"), "two");
  std::vector<std::string> root;
  ASSERT_EQ(reg::SubKeys("cLsId", &root), S_OK);
  EXPECT_EQ(root, std::vector<std::string>{"{ab-CD}"});
  EXPECT_EQ(Sub("CLSID\\{ab-cd}\\ProgID"), std::vector<std::string>{"Deeper"});
}

TEST_F(Registry, TextsSurviveTheFile) {
  // The blank after \x07 matters: a hex escape takes every hex digit that follows, so an "e"
  // directly after it would become part of the number.
  const std::string awkward = "quote \" backslash \\ tab \t newline \n cr \r bell \x07 end ] [ = é 中";
  ASSERT_EQ(reg::Change([&](reg::Edit& e) { return e.SetValue("K [x] = y", "va\"l\\ue", awkward); }), S_OK);
  EXPECT_EQ(Get("k [X] = Y", "VA\"L\\UE"), awkward);
  std::string text = ka::test::ReadText(path_);
  // Key names stand in the file as they are, even with brackets and an equals sign inside. Value
  // names and data are quoted and escaped, with \x and two digits for a control character that has
  // no short form.
  EXPECT_NE(text.find("[K [x] = y]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"va\\\"l\\\\ue\"=\"quote \\\" backslash \\\\ tab \\t newline \\n cr \\r bell \\x07 end"),
            std::string::npos)
      << text;
}

TEST_F(Registry, FailedOrThrowingBodyWritesNothing) {
  ASSERT_EQ(reg::Change([](reg::Edit& e) { return e.SetValue("A", "", "1"); }), S_OK);
  std::string before = ka::test::ReadText(path_);
  // The edits work on a copy that is dropped unless the body succeeds. A failure status comes back
  // unchanged, while an exception is turned into E_FAIL and doesn't leave Change.
  EXPECT_EQ(reg::Change([](reg::Edit& e) {
              e.SetValue("A", "", "2");
              e.DeleteTree("A");
              return E_ABORT;
            }),
            E_ABORT);
  // The return type is spelled out because a body that only throws would be taken to return void.
  EXPECT_EQ(reg::Change([](reg::Edit& e) -> HRESULT {
              e.SetValue("A", "", "3");
              throw std::runtime_error("body failed");
            }),
            E_FAIL);
  EXPECT_EQ(ka::test::ReadText(path_), before);
  EXPECT_EQ(Get("A"), "1");
  std::size_t entries = 0;
  for (auto& f : std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
    (void)f;
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "the registry and its lock file, no temporary left";
}

TEST_F(Registry, PathLengthAndShapeLimits) {
  // A key of 255 characters is the longest accepted; one more is refused.
  std::string longest(255, 'k');
  std::string tooLong(256, 'k');
  EXPECT_EQ(reg::Change([&](reg::Edit& e) { return e.CreateKey(longest); }), S_OK);
  EXPECT_TRUE(reg::KeyExists(longest));
  // Besides the long one, these are the empty path, an empty part in the middle, at the start and
  // at the end, and a line break, which would split the key's line in the file. Reading and
  // writing refuse them alike.
  const std::string bad[] = {tooLong, "", "A\\\\B", "\\A", "A\\", "line\nbreak"};
  for (const std::string& key : bad) {
    EXPECT_EQ(reg::Change([&](reg::Edit& e) { return e.CreateKey(key); }), E_INVALIDARG) << key;
    std::string data;
    EXPECT_EQ(reg::GetValue(key, "", &data), E_INVALIDARG) << key;
    EXPECT_FALSE(reg::KeyExists(key));
  }
}

TEST_F(Registry, MalformedFilesAreReadErrors) {
  // Each text breaks one rule of the form. The whole file is judged before any answer, so a bad
  // line counts as a read error whatever key is asked for.
  const char* files[] = {
      "\"name\"=\"value before any key\"\n",
      "[A]\njunk line\n",
      "[A]\n\"unterminated=\"x\"\n",
      "[A]\n@=\"bad escape \\q\"\n",
      "[A]\n@=\"short hex \\x4\"\n",
      "[A]\n@=\"trailing\" garbage\n",
      "[A]\n@\"missing equals\"\n",
      "[A\\\\B]\n",
      "[]\n",
      "[unclosed\n",
  };
  for (const char* f : files) {
    // The file is written directly here, not through Change, which would have made the folders.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    ka::test::WriteText(path_, f);
    std::string data;
    EXPECT_EQ(reg::GetValue("A", "", &data), REGDB_E_READREGDB) << f;
    // An edit has to read the file first, so it fails there and the broken text stays for someone
    // to repair.
    EXPECT_EQ(reg::Change([](reg::Edit& e) { return e.CreateKey("New"); }), REGDB_E_READREGDB) << f;
    EXPECT_EQ(ka::test::ReadText(path_), f) << "a broken file is never overwritten";
  }
  // A single line of 2,097,152 bytes with no line end.
  ka::test::WriteText(path_, std::string(2u << 20, 'x'));  // one line over the cap
  // KeyExists has no status to give, so an unreadable file looks the same as a missing key;
  // GetValue below tells them apart.
  EXPECT_FALSE(reg::KeyExists("A"));
  std::string data;
  EXPECT_EQ(reg::GetValue("A", "", &data), REGDB_E_READREGDB);
  ka::test::WriteText(path_, "# comment\n; other comment\n\n  [A]  \r\n  @ = \"x\"\n");
  EXPECT_EQ(reg::GetValue("A", "", &data), REGDB_E_READREGDB) << "blanks around '=' are not part of the form";
  ka::test::WriteText(path_, "# comment\n; other comment\n\n  [A]  \r\n  @=\"x\"  \r\n");
  EXPECT_EQ(Get("A"), "x") << "comments, blank lines, indentation and CRLF are fine";
}

TEST_F(Registry, DamagedFilesAreRefusedOrRead) {
  ASSERT_EQ(reg::Change([](reg::Edit& e) {
              e.SetValue("CLSID\\{A}\\InprocServer32", "", "/lib/a \"quoted\".so");
              e.SetValue("CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment\tx");
              return e.SetValue("Prog.A\\CLSID", "", "{A}");
            }),
            S_OK);
  const std::string good = ka::test::ReadText(path_);
  // The seed is fixed, so a failing round comes back on the next run, and the message prints its
  // text.
  std::mt19937 rng(1234);
  // Holds a zero byte in the middle. That is why the length is taken with sizeof, less one for the
  // terminator, and not with strlen, which would stop early.
  const char alphabet[] = "[]\\\"=@#\n\r\t x\x00\xFF";
  for (int round = 0; round < 300; ++round) {
    std::string text = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = alphabet[rng() % (sizeof alphabet - 1)];
          break;
        case 1:
          // Removes up to 8 bytes; near the end, erase takes just what is left.
          text.erase(at, 1 + rng() % 8);
          break;
        default:
          text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
      }
      // The next edit takes a remainder by the text's size, so the text must not become empty.
      if (text.empty()) text = "[";
    }
    ka::test::WriteText(path_, text);
    std::string data;
    HRESULT hr = reg::GetValue("CLSID\\{A}\\InprocServer32", "", &data);
    // Damage may miss the value, remove its key or break the form. Any of the three answers is
    // right; another status, a crash or an escaping exception is not.
    EXPECT_TRUE(hr == S_OK || hr == REGDB_E_KEYMISSING || hr == REGDB_E_READREGDB) << hr << " for " << text;
    std::vector<std::string> names;
    hr = reg::SubKeys("CLSID", &names);
    EXPECT_TRUE(hr == S_OK || hr == REGDB_E_KEYMISSING || hr == REGDB_E_READREGDB) << hr;
  }
}

// Adds one to the counter value in one edit session.
HRESULT Increment(const std::string& key) {
  return reg::Change([&](reg::Edit& e) {
    // The first call finds no value and counts on from this "0", so it stores 1. Reading and
    // writing in the same session is what keeps the count right: with the read outside, two
    // writers could both see 5 and both store 6.
    std::string v = "0";
    e.GetValue(key, "n", &v);
    return e.SetValue(key, "n", std::to_string(std::stoi(v) + 1));
  });
}

TEST_F(Registry, ConcurrentThreadsLoseNoWrite) {
  constexpr int kThreads = 6, kEach = 20;
  std::vector<std::thread> threads;
  // Atomic because all the threads add to it.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (FAILED(Increment("Counter"))) ++failures;
        // Each thread also has a subkey of its own, so a rewrite that lost another thread's key
        // would show in the subkey count.
        if (FAILED(Increment("Counter\\T" + std::to_string(t)))) ++failures;
        std::string data;
        // A plain read while other threads rewrite the file; it must find a whole file each time.
        if (FAILED(reg::GetValue("Counter", "n", &data)) && i > 0) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Six threads of 20 rounds make 120; a lower number means that one session overwrote another.
  EXPECT_EQ(Get("Counter", "n"), std::to_string(kThreads * kEach));
  EXPECT_EQ(Sub("Counter").size(), static_cast<std::size_t>(kThreads));
}

// Two children and the parent add to the same value, 40 times each, for 120. A lock that works
// only between threads of one process would not pass this.
TEST_F(Registry, ConcurrentProcessesLoseNoWrite) {
  constexpr int kEach = 40;
  pid_t kids[2];
  for (pid_t& k : kids) {
    k = ::fork();
    ASSERT_GE(k, 0);
    // A failed expectation in a child would not reach the parent's results, so the child counts
    // its failures and reports them by exit code. It leaves through _exit, which skips the
    // destructors and exit handlers copied from the parent.
    if (k == 0) {
      int bad = 0;
      for (int i = 0; i < kEach; ++i) bad += FAILED(Increment("Shared")) ? 1 : 0;
      ::_exit(bad == 0 ? 0 : 1);
    }
  }
  for (int i = 0; i < kEach; ++i) ASSERT_EQ(Increment("Shared"), S_OK);
  for (pid_t k : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(k, &status, 0), k);
    // Also false for a child ended by a signal, which has no exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Get("Shared", "n"), std::to_string(3 * kEach));
}

// Doesn't use the fixture, which sets KALMENO_REGISTRY itself. That variable wins when set, then
// XDG_CONFIG_HOME, then HOME; nullopt stands for an unset variable.
TEST(RegistryLocation, EnvironmentOrder) {
  ka::test::ScopedEnv a("KALMENO_REGISTRY", std::nullopt);
  ka::test::ScopedEnv b("XDG_CONFIG_HOME", "/x/config");
  ka::test::ScopedEnv c("HOME", "/home/someone");
  EXPECT_EQ(reg::Location(), "/x/config/kalmeno/registry");
  {
    ka::test::ScopedEnv d("XDG_CONFIG_HOME", std::nullopt);
    // Only the path built from HOME gets the .config part; XDG_CONFIG_HOME already names the
    // configuration folder.
    EXPECT_EQ(reg::Location(), "/home/someone/.config/kalmeno/registry");
  }
  ka::test::ScopedEnv e("KALMENO_REGISTRY", "/tmp/explicit");
  EXPECT_EQ(reg::Location(), "/tmp/explicit");
}

TEST_F(Registry, ProgIdLookups) {
  constexpr CLSID id = ka::MakeGuid("1A2B3C4D-0000-4000-8000-0000000000C1");
  std::string text = ka::GuidToString(id);
  // The two directions use separate entries. From id to name, the ProgID subkey under the class is
  // read; from name to id, the CLSID subkey under the name. The names differ here, Thing.1 and
  // Thing, so the answer shows which entry was used.
  ASSERT_EQ(reg::Change([&](reg::Edit& e) {
              e.SetValue("CLSID\\" + text + "\\ProgID", "", "zelvarKalmeno.Thing.1");
              e.SetValue("zelvarKalmeno.Thing\\CLSID", "", text);
              return e.SetValue("Broken.Thing\\CLSID", "", "not an identifier");
            }),
            S_OK);
  LPOLESTR prog = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(id, &prog), S_OK);
  EXPECT_EQ(std::u16string_view(prog), u"zelvarKalmeno.Thing.1");
  // The string belongs to the caller and comes from the COM task allocator.
  CoTaskMemFree(prog);
  CLSID back;
  ASSERT_EQ(CLSIDFromProgID(u"ZELVARKALMENO.thing", &back), S_OK);
  EXPECT_EQ(back, id);
  ASSERT_EQ(CLSIDFromString(u"zelvarKalmeno.Thing", &back), S_OK) << "a ProgID names its class too";
  EXPECT_EQ(back, id);
  EXPECT_EQ(ProgIDFromCLSID(ka::MakeGuid("1A2B3C4D-0000-4000-8000-0000000000C2"), &prog), REGDB_E_CLASSNOTREG);
  // prog still held the address freed above, so this null was written by the failing call.
  EXPECT_EQ(prog, nullptr);
  // Three causes share one status: no such key, a key whose value is no GUID, and a name with a
  // backslash, which would otherwise be read as a path of two keys.
  EXPECT_EQ(CLSIDFromProgID(u"No.Such", &back), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"Broken.Thing", &back), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"a\\b", &back), CO_E_CLASSSTRING);
}

}  // namespace

namespace {

// Look-ups inside a Read answer from one snapshot: a writer that removes
// or adds classes between them (another process, here a thread outside
// the read) changes nothing the read sees; after it, the change shows.
TEST_F(Registry, ReadAnswersFromOneSnapshot) {
  // Replaces whatever classes there are with the given number, numbered from {0}. It looks for
  // CLSID first because the key may not exist yet, and deleting a missing tree is an error.
  auto fill = [](int classes) {
    return reg::Change([classes](reg::Edit& e) {
      std::vector<std::string> keys;
      if (SUCCEEDED(e.SubKeys("CLSID", &keys))) (void)e.DeleteTree("CLSID");
      for (int i = 0; i < classes; ++i) {
        HRESULT hr = e.SetValue("CLSID\\{" + std::to_string(i) + "}\\ProgID", "", "p." + std::to_string(i));
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    });
  };
  ASSERT_EQ(fill(4), S_OK);
  std::vector<std::string> keys, values;
  bool present = false;
  ASSERT_EQ(reg::Read([&]() -> HRESULT {
              HRESULT hr = reg::SubKeys("CLSID", &keys);
              if (FAILED(hr)) return hr;
              // A writer in between: all classes gone, then others made.
              HRESULT written = E_FAIL;
              // The snapshot belongs to the reading thread, so the writer needs a thread of its
              // own. Joining at once makes sure the change is on disk before the next look-up; if
              // Read kept writers out, this join would never return.
              std::thread([&] { written = fill(0); }).join();
              EXPECT_EQ(written, S_OK);
              // After this the file holds just {0} and {1}. A look-up that went back to the file
              // would fail at {2}, so all four values can only come from the snapshot.
              std::thread([&] { written = fill(2); }).join();
              EXPECT_EQ(written, S_OK);
              for (const std::string& k : keys) {
                std::string data;
                hr = reg::GetValue("CLSID\\" + k + "\\ProgID", "", &data);
                if (FAILED(hr)) return hr;
                values.push_back(data);
              }
              // {3} is gone from the file by now, so true means that KeyExists uses the snapshot
              // too.
              present = reg::KeyExists("CLSID\\{3}");
              return S_OK;
            }),
            S_OK);
  EXPECT_EQ(keys, (std::vector<std::string>{"{0}", "{1}", "{2}", "{3}"}));
  EXPECT_EQ(values, (std::vector<std::string>{"p.0", "p.1", "p.2", "p.3"}));
  EXPECT_TRUE(present);
  // Outside the read the file is read again.
  EXPECT_EQ(Sub("CLSID"), (std::vector<std::string>{"{0}", "{1}"}));
  EXPECT_FALSE(reg::KeyExists("CLSID\\{3}"));
  // The body's status is the answer, and a missing body is refused.
  EXPECT_EQ(reg::Read([] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(reg::Read({}), E_INVALIDARG);
  ka::test::WriteText(path_, "not a registry\n");
  // Shows that the file is loaded before the body: when that fails, Read returns the error and the
  // body doesn't run.
  bool ran = false;
  EXPECT_EQ(reg::Read([&] {
              ran = true;
              return S_OK;
            }),
            REGDB_E_READREGDB);
  EXPECT_FALSE(ran);
}

}  // namespace
