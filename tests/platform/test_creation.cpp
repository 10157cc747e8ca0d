// Object creation by class identifier: in-process classes, refusals, loaded modules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/creation.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform_module/test_module.h"
#include "platform_test_util.h"
#include "support/leak_check.h"

namespace reg = ka::registry;

namespace {

using ka::test_module::CLSID_TestAnswer;
using ka::test_module::ITestAnswer;

// An in-process class that counts runs.
struct IRunCount : IUnknown {
  KA_IID("B0000000-0000-4000-8000-0000000000B1");
  virtual int Runs() = 0;
};
// Its count tells creation from running: 0 after a plain CreateInstance, 1 once CreateAndRun or
// OleRun has called Run.
class Runner : public IRunCount, public IRunnableObject {
 public:
  using Interfaces = ka::InterfaceList<IRunCount, IRunnableObject>;
  int Runs() override { return runs_; }
  HRESULT Run(void*) override {
    ++runs_;
    return S_OK;
  }
  BOOL IsRunning() override { return runs_ > 0; }

 private:
  int runs_ = 0;
};
constexpr CLSID kRunner = ka::MakeGuid("B0000000-0000-4000-8000-0000000000C1");
constexpr CLSID kUnknownClass = ka::MakeGuid("B0000000-0000-4000-8000-0000000000C2");

// Registers the Runner factory for each test and takes it back afterwards. Registry and module log
// point into the temporary folder, so dir_ has to come before the two variables that use it.
class Creation : public ka::test::LeakChecked<> {
 protected:
  void SetUp() override {
    LeakChecked::SetUp();
    auto* f = new ka::PlainFactory<Runner>();
    ASSERT_EQ(ka::RegisterClassObject(kRunner, f), S_OK);
    // The registration keeps a reference of its own, so the one from new is given up here.
    f->Release();
  }
  void TearDown() override {
    EXPECT_EQ(ka::RevokeClassObject(kRunner), S_OK);
    // The refusals set by SetCreationFailure are not part of the fixture and would otherwise
    // outlast the test.
    ka::ClearCreationFailures();
    LeakChecked::TearDown();
  }
  ka::test::TempDir dir_;
  ka::test::ScopedEnv env_{"KALMENO_REGISTRY", dir_.File("registry")};
  ka::test::ScopedEnv log_{"KA_TEST_MODULE_LOG", dir_.File("module.log")};
};

TEST_F(Creation, InProcessClassCreateAndRun) {
  ka::ComPtr<IRunCount> r;
  ASSERT_EQ(ka::CreateAndRun(kRunner, &r), S_OK);
  EXPECT_EQ(r->Runs(), 1);
  ka::ComPtr<IClassFactory> f;
  // Going through the factory leaves out the run step: the object starts with 0 runs until OleRun
  // asks for one.
  ASSERT_EQ(CoGetClassObject(kRunner, CLSCTX_ALL, nullptr, IClassFactory::iid, f.PutVoid()), S_OK);
  ka::ComPtr<IRunCount> plain;
  ASSERT_EQ(f->CreateInstance(nullptr, IRunCount::iid, plain.PutVoid()), S_OK);
  EXPECT_EQ(plain->Runs(), 0);
  EXPECT_EQ(OleRun(plain.Get()), S_OK);
  EXPECT_EQ(plain->Runs(), 1);
}

TEST_F(Creation, RefusalsUnknownClassesAndAggregation) {
  // Not null at the start, to show that a failed creation clears it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IUnknown::iid, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // Two independent switches refuse a class: this call, and the list in KALMENO_FAIL_CLSID, where
  // the second entry after a comma and a blank has to match as well. Both give E_FAIL, unlike the
  // unknown class, and both can be lifted.
  ka::SetCreationFailure(kRunner, true);
  ka::ComPtr<IRunCount> r;
  EXPECT_EQ(ka::CreateAndRun(kRunner, &r), E_FAIL);
  EXPECT_FALSE(r);
  ka::SetCreationFailure(kRunner, false);
  EXPECT_EQ(ka::CreateAndRun(kRunner, &r), S_OK);
  r = nullptr;
  {
    ka::test::ScopedEnv fail("KALMENO_FAIL_CLSID",
                             "{00000000-0000-0000-0000-000000000001}, " + ka::GuidToString(kRunner));
    EXPECT_EQ(ka::CreateAndRun(kRunner, &r), E_FAIL);
  }
  EXPECT_EQ(ka::CreateAndRun(kRunner, &r), S_OK);
  r = nullptr;

  // An outer unknown may only ask for IUnknown; the plain factory then
  // refuses aggregation itself.
  ka::ComPtr<IRunCount> outer;
  ASSERT_EQ(ka::ComObject<Runner>::Create(outer.Put()), S_OK);
  IUnknown* outerUnk = outer.Get();
  EXPECT_EQ(CoCreateInstance(kRunner, outerUnk, CLSCTX_ALL, IRunCount::iid, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kRunner, outerUnk, CLSCTX_ALL, IUnknown::iid, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kRunner, nullptr, CLSCTX_ALL, IUnknown::iid, nullptr), E_POINTER);
  EXPECT_EQ(ka::RevokeClassObject(kUnknownClass), E_INVALIDARG);
}

// The refusal list of the environment is parsed once and read again only
// when the environment changed: every kind of change must still be seen.
TEST_F(Creation, EnvironmentRefusalsFollowEveryChange) {
  const std::string runner = ka::GuidToString(kRunner);
  // Asks anew at each step, so a stale parsed list would show at once.
  auto refused = [] { return ka::CreationRefused(kRunner); };
  // Placed before the list variable so that removing it later shifts the entries of the
  // environment.
  ka::test::ScopedEnv before("KALMENO_TEST_BEFORE", std::string("1"));
  EXPECT_FALSE(refused());
  {
    // Added after the last variable.
    ka::test::ScopedEnv fail("KALMENO_FAIL_CLSID", runner);
    EXPECT_TRUE(refused());
    // Replaced in place.
    ::setenv("KALMENO_FAIL_CLSID", "{00000000-0000-0000-0000-000000000001}", 1);
    EXPECT_FALSE(refused());
    ::setenv("KALMENO_FAIL_CLSID", (" " + runner + " ").c_str(), 1);
    EXPECT_TRUE(refused());
    // An earlier variable removed: the entries move, the list stays.
    ::unsetenv("KALMENO_TEST_BEFORE");
    EXPECT_TRUE(refused());
    ka::SetCreationFailure(kRunner, true);
    EXPECT_TRUE(refused());
    // Lifts the switch alone; the check after the block shows that the variable's refusal has
    // ended as well.
    ka::SetCreationFailure(kRunner, false);
  }
  EXPECT_FALSE(refused());
  // Removed, then another variable added in the freed place.
  ::setenv("KALMENO_TEST_AFTER", "1", 1);
  EXPECT_FALSE(refused());
  ::unsetenv("KALMENO_TEST_AFTER");
  ka::SetCreationFailure(kRunner, true);
  EXPECT_TRUE(refused());
  ka::ClearCreationFailures();
  EXPECT_FALSE(refused());
}

// The refusals of several classes in one look answer, class by class,
// what CreationRefused answers, under either switch and both, and the
// generation is the one of ClassGeneration.
TEST_F(Creation, RefusalsOfSeveralClassesAnswerAsOneByOne) {
  const CLSID other = ka::MakeGuid("B0000000-0000-4000-8000-0000000000C3");
  // Bit i of the mask belongs to classes[i]: kRunner is 1, kUnknownClass 2, other 4. The two
  // unregistered classes can be refused too, since no creation takes place.
  const CLSID* const classes[] = {&kRunner, &kUnknownClass, &other};
  // Compares the mask with one built from single calls, then returns it so the caller can check
  // the number as well; agreement alone would not show both answers wrong.
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    std::uint64_t generation = 0;
    const std::uint32_t mask = ka::CreationRefusedMask(classes, 3, &generation);
    EXPECT_EQ(generation, ka::ClassGeneration());
    std::uint32_t oneByOne = 0;
    for (std::uint32_t i = 0; i < 3; ++i)
      if (ka::CreationRefused(*classes[i])) oneByOne |= 1u << i;
    EXPECT_EQ(mask, oneByOne);
    return mask;
  };
  EXPECT_EQ(check("nothing refused"), 0u);
  ka::SetCreationFailure(kUnknownClass, true);
  EXPECT_EQ(check("the switch"), 2u);
  {
    ka::test::ScopedEnv fail("KALMENO_FAIL_CLSID", ka::GuidToString(other) + ",{00000000-0000-0000-0000-000000000001}");
    // 2 from the switch and 4 from the list make 6; the second identifier in the list is not among
    // the classes, so it sets no bit.
    EXPECT_EQ(check("the switch and the environment"), 6u);
    ka::SetCreationFailure(kUnknownClass, false);
    EXPECT_EQ(check("the environment"), 4u);
    ::setenv("KALMENO_FAIL_CLSID", (ka::GuidToString(kRunner) + "," + ka::GuidToString(other)).c_str(), 1);
    EXPECT_EQ(check("the environment changed in place"), 5u);
    std::uint64_t generation = 0;
    EXPECT_EQ(ka::CreationRefusedMask(classes, 0, &generation), 0u) << "no classes, none refused";
  }
  EXPECT_EQ(check("all lifted"), 0u);
}

// The in-line check never says "nothing refused" while anything is, and
// it sees a refusal the environment gains or changes with no creation in
// between (the case a value made on every call meets in a test that sets
// the variable); with nothing refused and a snapshot taken it answers so
// without the call, and its generation is ClassGeneration's.
TEST_F(Creation, InLineCheckSeesEveryRefusal) {
  const CLSID other = ka::MakeGuid("B0000000-0000-4000-8000-0000000000C4");
  const CLSID* const classes[] = {&kRunner, &other};
  // Only looks at the last snapshot and does not take a new one, which is why the order of inLine
  // and mask calls below matters.
  auto inLine = [&] {
    std::uint64_t generation = 0;
    const bool none = ka::NothingRefused(&generation);
    EXPECT_EQ(generation, ka::ClassGeneration());
    return none;
  };
  // Brings the snapshot up to date as a side effect; here kRunner is bit 0 and other bit 1.
  auto mask = [&] {
    std::uint64_t generation = 0;
    return ka::CreationRefusedMask(classes, 2, &generation);
  };
  ASSERT_EQ(mask(), 0u);  // a snapshot of the environment as it is
  EXPECT_TRUE(inLine()) << "nothing refused, the snapshot current";
  ka::SetCreationFailure(other, true);
  EXPECT_FALSE(inLine()) << "the switch";
  ka::SetCreationFailure(other, false);
  EXPECT_TRUE(inLine());
  {
    ka::test::ScopedEnv fail("KALMENO_FAIL_CLSID", ka::GuidToString(other));
    EXPECT_FALSE(inLine()) << "the variable added, no creation since";
    EXPECT_EQ(mask(), 2u);
    EXPECT_FALSE(inLine()) << "a snapshot that refuses is never passed in line";
    ::setenv("KALMENO_FAIL_CLSID", "", 1);
    EXPECT_EQ(mask(), 0u);
    EXPECT_TRUE(inLine()) << "an empty list refuses nothing";
    ::setenv("KALMENO_FAIL_CLSID", ka::GuidToString(kRunner).c_str(), 1);
    EXPECT_FALSE(inLine()) << "the variable changed in place, no creation since";
    EXPECT_EQ(mask(), 1u);
  }
  // False here does not mean that something is refused, only that the full check has to decide.
  // That check answers 0 and renews the snapshot, after which the in-line answer is true again.
  EXPECT_FALSE(inLine()) << "the variable removed: the old snapshot no longer describes the environment";
  EXPECT_EQ(mask(), 0u);
  EXPECT_TRUE(inLine());
  ::setenv("KALMENO_TEST_AFTER_INLINE", "1", 1);
  EXPECT_FALSE(inLine()) << "another variable added: the table moved or grew";
  EXPECT_EQ(mask(), 0u);
  EXPECT_TRUE(inLine());
  ::unsetenv("KALMENO_TEST_AFTER_INLINE");
}

// Reads the log afresh on each call; a newline at the end adds no empty line.
std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ka::test::ReadText(path));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Three loads of one file, one of them through a link, need three frees. The module logs attach
// and detach, so the log shows the first load and the last free and nothing between.
TEST_F(Creation, LoadedModuleServesAndDetaches) {
  const std::string logPath = dir_.File("module.log");
  HMODULE m = nullptr, again = nullptr;
  ASSERT_EQ(ka::LoadComponentModule(KA_TEST_MODULE, &m), S_OK);
  ASSERT_EQ(ka::LoadComponentModule(KA_TEST_MODULE, &again), S_OK);
  EXPECT_EQ(m, again) << "one record per file";
  std::filesystem::create_symlink(KA_TEST_MODULE, dir_.File("link.so"));
  HMODULE viaLink = nullptr;
  ASSERT_EQ(ka::LoadComponentModule(dir_.File("link.so"), &viaLink), S_OK);
  EXPECT_EQ(viaLink, m) << "a link names the same module";
  EXPECT_EQ(ka::FreeComponentModule(viaLink), S_OK);
  EXPECT_EQ(LogLines(logPath), std::vector<std::string>{"attach"}) << "attached once, knowing its handle";
  EXPECT_EQ(ka::ModuleFileName(m), std::filesystem::canonical(KA_TEST_MODULE).string());
  auto magic = reinterpret_cast<int (*)()>(ka::GetModuleProc(m, "TestModuleMagic"));
  ASSERT_NE(magic, nullptr);
  EXPECT_EQ(magic(), 7);
  EXPECT_EQ(ka::GetModuleProc(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(ka::LoadModuleString(m, 2), u"Module two");
  {
    // The object lives in this block so that it is gone before the module with its code is
    // unloaded.
    ka::ComPtr<ITestAnswer> a;
    ASSERT_EQ(CoCreateInstance(CLSID_TestAnswer, nullptr, CLSCTX_INPROC_SERVER, ITestAnswer::iid, a.PutVoid()), S_OK);
    EXPECT_EQ(a->Answer(), 42);
  }
  EXPECT_EQ(ka::FreeComponentModule(m), S_OK);
  EXPECT_EQ(LogLines(logPath).size(), 1u) << "still loaded once";
  // The third free matches the third load and unloads the module; the pointer in magic must not be
  // called after this.
  EXPECT_EQ(ka::FreeComponentModule(m), S_OK);
  EXPECT_EQ(LogLines(logPath), (std::vector<std::string>{"attach", "detach"}));
  EXPECT_EQ(ka::FreeComponentModule(m), E_INVALIDARG) << "a freed handle is no longer known";
  EXPECT_EQ(ka::ModuleFileName(m), "");
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestAnswer, nullptr, CLSCTX_ALL, ITestAnswer::iid, &p), REGDB_E_CLASSNOTREG)
      << "an unloaded module serves nothing";
}

// The registry entry alone is enough: nothing loads the module beforehand, and the first creation
// does.
TEST_F(Creation, RegistryNamesTheModule) {
  ASSERT_EQ(reg::Change([](reg::Edit& e) {
              return e.SetValue("CLSID\\" + ka::GuidToString(CLSID_TestAnswer) + "\\InprocServer32", "",
                                KA_TEST_MODULE);
            }),
            S_OK);
  for (int i = 0; i < 2; ++i) {
    ka::ComPtr<ITestAnswer> a;
    ASSERT_EQ(CoCreateInstance(CLSID_TestAnswer, nullptr, CLSCTX_INPROC_SERVER, ITestAnswer::iid, a.PutVoid()), S_OK);
    EXPECT_EQ(a->Answer(), 42);
  }
  ka::ComPtr<IClassFactory> f;
  EXPECT_EQ(CoGetClassObject(CLSID_TestAnswer, CLSCTX_ALL, nullptr, IClassFactory::iid, f.PutVoid()), S_OK);
  // Released before the module is freed, because the factory's code is in it.
  f = nullptr;
  EXPECT_EQ(LogLines(dir_.File("module.log")), std::vector<std::string>{"attach"}) << "loaded on first use only";
  // The registry's load is the same record an explicit load finds; freeing
  // both unloads the module.
  HMODULE m = nullptr;
  ASSERT_EQ(ka::LoadComponentModule(KA_TEST_MODULE, &m), S_OK);
  // Two frees for the one load in this test: the first gives back that load, the second the one
  // made by the registry lookup.
  EXPECT_EQ(ka::FreeComponentModule(m), S_OK);
  EXPECT_EQ(ka::FreeComponentModule(m), S_OK);
  EXPECT_EQ(LogLines(dir_.File("module.log")), (std::vector<std::string>{"attach", "detach"}));
}

TEST_F(Creation, LoadFailures) {
  // Starts non-null, so the check after the first failure shows it is cleared.
  HMODULE m = reinterpret_cast<HMODULE>(1);
  EXPECT_EQ(ka::LoadComponentModule(dir_.File("missing.so"), &m), CO_E_DLLNOTFOUND);
  EXPECT_EQ(m, nullptr);
  ka::test::WriteText(dir_.File("garbage.so"), "not an object file");
  EXPECT_EQ(ka::LoadComponentModule(dir_.File("garbage.so"), &m), CO_E_DLLNOTFOUND);
  // This one can be loaded but does not qualify as a component, hence a different code from a
  // missing or unreadable file.
  EXPECT_EQ(ka::LoadComponentModule("libm.so.6", &m), CO_E_ERRORINDLL) << "a library that is no component";
  EXPECT_EQ(ka::LoadComponentModule("", &m), E_INVALIDARG);
  ASSERT_EQ(reg::Change([](reg::Edit& e) {
              return e.SetValue("CLSID\\" + ka::GuidToString(kUnknownClass) + "\\InprocServer32", "", "/no/such.so");
            }),
            S_OK);
  void* p = nullptr;
  // The class has an entry, so the answer is about its missing file and not that the class is
  // unknown.
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IUnknown::iid, &p), CO_E_DLLNOTFOUND);
}

TEST(Runtime, ThreadIdsDiffer) {
  std::uint32_t main = ka::CurrentThreadId(), other = 0;
  // The join comes before other is read, so the two threads do not race.
  std::thread([&] { other = ka::CurrentThreadId(); }).join();
  EXPECT_NE(main, 0u);
  EXPECT_NE(main, other);
  EXPECT_EQ(main, ka::CurrentThreadId());
}

}  // namespace

namespace {

// Counts the destructions of its objects.
std::atomic<int> g_trackedGone{0};
// Its destructor makes the end of an object visible; the counter is atomic because the last
// release happens on another thread.
class Tracked : public IRunCount {
 public:
  using Interfaces = ka::InterfaceList<IRunCount>;
  virtual ~Tracked() { ++g_trackedGone; }
  int Runs() override { return 0; }
};

// What a thread keeps: the object it was given, until another generation
// asks, another object takes the slot or the thread ends; never counted
// among the live objects meanwhile.
TEST_F(Creation, AThreadKeepsAnObjectUntilItEndsOrTheGenerationMoves) {
  const long before = ka::LiveObjectCount();
  // Slots belong to a thread, so a fresh one starts with them empty, and its end can be observed
  // after join.
  std::thread([&] {
    ka::ComPtr<IUnknown> made;
    ASSERT_EQ(ka::CreateAndRun(kRunner, &made), S_OK);
    const std::uint64_t generation = ka::ClassGeneration();
    EXPECT_EQ(ka::ThreadKept(1, generation), nullptr);
    ka::KeepForThread(1, made.Get(), generation);
    EXPECT_EQ(ka::ThreadKept(1, generation), made.Get());
    EXPECT_EQ(ka::ThreadKept(2, generation), nullptr) << "each slot for itself";
    EXPECT_EQ(ka::ThreadKept(ka::kThreadKeptSlots, generation), nullptr);
    made.Reset();
    EXPECT_EQ(ka::LiveObjectCount(), before) << "a kept object is no caller's";
    // Another generation: the slot lets it go.
    EXPECT_EQ(ka::ThreadKept(1, generation + 1), nullptr);
    EXPECT_EQ(ka::ThreadKept(1, generation), nullptr);
    EXPECT_EQ(ka::LiveObjectCount(), before);
    // Kept again, then the thread ends with it.
    ASSERT_EQ(ka::CreateAndRun(kRunner, &made), S_OK);
    ka::KeepForThread(1, made.Get(), generation);
    ka::ComPtr<IUnknown> other;
    ASSERT_EQ(ka::CreateAndRun(kRunner, &other), S_OK);
    ka::KeepForThread(1, other.Get(), generation);
    EXPECT_EQ(ka::ThreadKept(1, generation), other.Get()) << "the later one replaces the earlier";
    made.Reset();
    other.Reset();
    // An object the test can watch go.
    auto tracked = ka::MakeObject<Tracked>();
    // After the Reset below the slot holds the last reference, so the counter stays at 0 until the
    // thread ends.
    ka::KeepForThread(3, static_cast<IRunCount*>(tracked.Get()), generation);
    tracked.Reset();
    EXPECT_EQ(g_trackedGone.load(), 0);
  }).join();
  // The thread's end released what it kept.
  EXPECT_EQ(g_trackedGone.load(), 1);
  EXPECT_EQ(ka::LiveObjectCount(), before);
}

}  // namespace
