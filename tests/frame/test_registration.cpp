// Self-registration round trips on a registry file of the test's own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "frame/test_frame_classes.h"
#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "interfaces/object_interfaces.h"
#include "platform/categories.h"
#include "platform/registry.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

constexpr char kActivationChild[] = "KALMENO_TEST_ACTIVATION_CHILD";

// In a child process started by RegisteredClassIsCreatedThroughItsModulePath
// this runs before main: a process that never loaded the library creates a
// class by identifier and ProgID, so only the registry can lead to it.
int RunActivationChild() {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(u"zelvarKalmeno.GPKaCellSize", &clsid)) || clsid != CLSID_GPKaCellSize) return 2;
  ComPtr<IGPValue> value;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IGPValue::iid, value.PutVoid())) || !value)
    return 3;
  VARIANT_BOOL empty = VARIANT_FALSE;
  if (FAILED(value->IsEmpty(&empty)) || empty != VARIANT_TRUE) return 4;
  return 0;
}
[[maybe_unused]] const bool g_activationChild = [] {
  if (std::getenv(kActivationChild)) ::_exit(RunActivationChild());
  return false;
}();

std::string U8(const char16_t* s) { return Utf16ToUtf8(s); }

// Every key under the given roots with the values registration writes.
using Dump = std::map<std::string, std::string>;
void DumpKey(const std::string& key, Dump* out) {
  if (!registry::KeyExists(key)) return;
  std::string data;
  (*out)[key] = SUCCEEDED(registry::GetValue(key, "", &data)) ? "@=" + data : "";
  if (SUCCEEDED(registry::GetValue(key, "ThreadingModel", &data))) (*out)[key + "|ThreadingModel"] = data;
  std::vector<std::string> children;
  if (SUCCEEDED(registry::SubKeys(key, &children)))
    for (const std::string& c : children) DumpKey(key + "\\" + c, out);
}

class RegistrationTest : public LeakChecked<ModuleTest> {
 protected:
  void SetUp() override {
    LeakChecked::SetUp();
    if (const char* old = std::getenv("KALMENO_REGISTRY")) oldRegistry_ = old;
    ::setenv("KALMENO_REGISTRY", (folder_.Dir() / "registry").c_str(), 1);
    for (const ClassCase& c : kAllClasses)
      if (Module().Serves(*c.clsid)) served_.push_back(c);
    // Somebody else's class, which the library must leave alone.
    ASSERT_EQ(registry::Change([](registry::Edit& e) {
                HRESULT hr = e.SetValue(kForeignClassKey, "", "Other.Thing");
                return FAILED(hr) ? hr : e.SetValue("Other.Thing\\CLSID", "", kForeignClsid);
              }),
              S_OK);
  }
  void TearDown() override {
    if (oldRegistry_.empty())
      ::unsetenv("KALMENO_REGISTRY");
    else
      ::setenv("KALMENO_REGISTRY", oldRegistry_.c_str(), 1);
    LeakChecked::TearDown();
  }

  Dump Everything() const {
    Dump d;
    DumpKey("CLSID", &d);
    DumpKey("Other.Thing", &d);
    for (const ClassCase& c : kAllClasses) {
      DumpKey("zelvarKalmeno." + c.Name(), &d);
      DumpKey("zelvarKalmeno." + c.Name() + ".1", &d);
    }
    return d;
  }
  static std::string Value(const std::string& key, const std::string& name = "") {
    std::string data;
    return SUCCEEDED(registry::GetValue(key, name, &data)) ? data : "<missing>";
  }

  static constexpr char kForeignClsid[] = "{0A1B2C3D-0000-4000-8000-0000000000AA}";
  static constexpr char kForeignClassKey[] = "CLSID\\{0A1B2C3D-0000-4000-8000-0000000000AA}";

  TempFolder folder_{"kalmeno-registry"};
  std::string oldRegistry_;
  std::vector<ClassCase> served_;
};

// A registry file that cannot be read, or a registry that cannot be
// written, is SELFREG_E_CLASS at both exports, and changes nothing.
TEST_F(RegistrationTest, AnUnreadableOrUnwritableRegistryIsAClassNotRegistered) {
  const std::string file = (folder_.Dir() / "registry").string();
  const std::string original = ReadFile(file);
  ASSERT_FALSE(original.empty());
  WriteFile(file, "this is not a registry file\n\x01\x02");
  EXPECT_EQ(Module().RegisterServer(), SELFREG_E_CLASS);
  EXPECT_EQ(Module().UnregisterServer(), SELFREG_E_CLASS);
  EXPECT_EQ(ReadFile(file), "this is not a registry file\n\x01\x02");
  // A registry whose folder is a file: nothing to read, nowhere to write.
  ::setenv("KALMENO_REGISTRY", (file + "/registry").c_str(), 1);
  EXPECT_EQ(Module().RegisterServer(), SELFREG_E_CLASS);
  EXPECT_EQ(ReadFile(file), "this is not a registry file\n\x01\x02");
}

TEST_F(RegistrationTest, RegisterWritesEveryKeyOfEveryServedClass) {
  ASSERT_EQ(Module().RegisterServer(), S_OK);
  const std::string modulePath = ModuleFileName(Module().Handle());
  ASSERT_FALSE(modulePath.empty());
  ComPtr<ICatInformation> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatInformation::iid,
                             categories.PutVoid()),
            S_OK);

  for (const ClassCase& c : served_) {
    SCOPED_TRACE(c.Name());
    const std::string clsidText = GuidToString(*c.clsid);
    const std::string classKey = "CLSID\\" + clsidText;
    const std::string progId = "zelvarKalmeno." + c.Name();
    const std::string versioned = progId + ".1";
    EXPECT_EQ(Value(classKey), progId);
    EXPECT_EQ(Value(classKey + "\\InprocServer32"), modulePath);
    EXPECT_EQ(Value(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(Value(progId), progId);
    EXPECT_EQ(Value(progId + "\\CLSID"), clsidText);
    EXPECT_EQ(Value(progId + "\\CurVer"), versioned);
    EXPECT_EQ(Value(versioned), progId);
    EXPECT_EQ(Value(versioned + "\\CLSID"), clsidText);
    EXPECT_EQ(Value(classKey + "\\VersionIndependentProgID"), progId);
    EXPECT_EQ(Value(classKey + "\\ProgID"), versioned);
    EXPECT_EQ(Value(classKey + "\\TypeLib"), "{85C844D3-1CBB-4BB9-B01B-DBE7630294F6}");

    LPOLESTR registered = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(*c.clsid, &registered), S_OK);
    EXPECT_EQ(U8(registered), versioned);
    CoTaskMemFree(registered);

    EXPECT_EQ(categories->IsClassOfCategory(*c.clsid, CATID_Programmable), S_OK);
    const HRESULT hostCategory = *c.clsid == CLSID_GPKaDataTypeFactory ? S_OK : S_FALSE;
    EXPECT_EQ(categories->IsClassOfCategory(*c.clsid, CATID_GPDataTypeFactories), hostCategory);
    EXPECT_EQ(categories->IsClassOfCategory(*c.clsid, CATID_GPDataTypes), hostCategory);
  }
  // The registry form of identifiers: braces, upper-case hexadecimal.
  EXPECT_EQ(Value("zelvarKalmeno.GPKaCellSize\\CLSID"), "{E57BDA33-CFCF-4D59-A279-222B8E4699E1}");
  // Classes this build does not serve are not registered.
  for (const ClassCase& c : kAllClasses) {
    if (Module().Serves(*c.clsid)) continue;
    EXPECT_FALSE(registry::KeyExists("CLSID\\" + GuidToString(*c.clsid))) << c.Name();
  }
  EXPECT_EQ(Module().UnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, RegisteringTwiceLeavesTheSameKeys) {
  ASSERT_EQ(Module().RegisterServer(), S_OK);
  const Dump once = Everything();
  ASSERT_EQ(Module().RegisterServer(), S_OK);
  EXPECT_EQ(Everything(), once);
  EXPECT_EQ(Module().UnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, UnregisterRemovesEverythingAndOnlyThat) {
  const Dump before = Everything();
  ASSERT_EQ(Module().RegisterServer(), S_OK);
  ASSERT_NE(Everything(), before);
  ASSERT_EQ(Module().UnregisterServer(), S_OK);
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(Value(kForeignClassKey), "Other.Thing");
  ComPtr<ICatInformation> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatInformation::iid,
                             categories.PutVoid()),
            S_OK);
  for (const ClassCase& c : served_) EXPECT_EQ(categories->IsClassOfCategory(*c.clsid, CATID_Programmable), S_FALSE);
}

TEST_F(RegistrationTest, UnregisteringANeverRegisteredLibrarySucceeds) {
  const Dump before = Everything();
  EXPECT_EQ(Module().UnregisterServer(), S_OK);
  EXPECT_EQ(Everything(), before);
}

// An earlier registration under another prefix is found through the ProgID
// the registry gives for the class and removed before the new one is written.
TEST_F(RegistrationTest, EarlierRegistrationUnderAnotherPrefixIsReplaced) {
  const std::string classKey = "CLSID\\" + GuidToString(CLSID_GPKaCellSize);
  const std::pair<std::string, std::string> stale[] = {
      {classKey + "\\ProgID", "oldMaker.GPKaCellSize.1"},
      {classKey + "\\Stale", "left over"},
      {"oldMaker.GPKaCellSize\\CurVer", "oldMaker.GPKaCellSize.1"},
      {"oldMaker.GPKaCellSize.1\\CLSID", "x"},
  };
  ASSERT_EQ(registry::Change([&](registry::Edit& e) {
              HRESULT hr = S_OK;
              for (const auto& [key, data] : stale)
                if (SUCCEEDED(hr)) hr = e.SetValue(key, "", data);
              return hr;
            }),
            S_OK);
  ASSERT_EQ(Module().RegisterServer(), S_OK);
  EXPECT_FALSE(registry::KeyExists("oldMaker.GPKaCellSize"));
  EXPECT_FALSE(registry::KeyExists("oldMaker.GPKaCellSize.1"));
  EXPECT_FALSE(registry::KeyExists(classKey + "\\Stale"));
  EXPECT_EQ(Value(classKey + "\\ProgID"), "zelvarKalmeno.GPKaCellSize.1");
  EXPECT_EQ(Module().UnregisterServer(), S_OK);
}

// A registration whose ProgID keys were removed by hand cannot be removed
// whole: the walk stops there with the class error, and what was deleted
// before the failing key stays deleted.
// A key that is already gone is what removal wants: unregistering a class
// whose versioned ProgID key someone deleted goes on and removes the rest
// (before, this stopped with SELFREG_E_CLASS and left every later class).
TEST_F(RegistrationTest, UnregisterTakesAKeyAlreadyGoneAsRemoved) {
  ASSERT_EQ(Module().RegisterServer(), S_OK);
  const ClassCase& first = served_.front();
  const std::string versioned = "zelvarKalmeno." + first.Name() + ".1";
  ASSERT_EQ(registry::Change([&](registry::Edit& e) { return e.DeleteTree(versioned); }), S_OK);
  EXPECT_EQ(Module().UnregisterServer(), S_OK);
  EXPECT_FALSE(registry::KeyExists("CLSID\\" + GuidToString(*first.clsid)));
  EXPECT_FALSE(registry::KeyExists("zelvarKalmeno." + first.Name()));
  ASSERT_GE(served_.size(), 2u);
  EXPECT_FALSE(registry::KeyExists("zelvarKalmeno." + served_[1].Name()));
  EXPECT_TRUE(registry::KeyExists(kForeignClassKey)) << "somebody else's class stays";
}

TEST_F(RegistrationTest, ProgIdOfTheClassIdTearOff) {
  ComPtr<IClassID> classId = New<IClassID>(CLSID_GPKaCellSize);
  ASSERT_TRUE(classId);
  EXPECT_EQ(classId->get_ProgID(nullptr), E_POINTER);

  // Unregistered: the system's answer for a class without ProgID.
  LPOLESTR direct = nullptr;
  const HRESULT unregistered = ProgIDFromCLSID(CLSID_GPKaCellSize, &direct);
  ASSERT_TRUE(FAILED(unregistered));
  BSTR progId = reinterpret_cast<BSTR>(0x1234);
  EXPECT_EQ(classId->get_ProgID(&progId), unregistered);
  EXPECT_EQ(progId, nullptr);

  ASSERT_EQ(Module().RegisterServer(), S_OK);
  Bstr registered;
  EXPECT_EQ(classId->get_ProgID(registered.Out()), S_OK);
  EXPECT_EQ(registered.Utf8(), "zelvarKalmeno.GPKaCellSize.1");
  EXPECT_EQ(Module().UnregisterServer(), S_OK);
}

TEST_F(RegistrationTest, RegisteredClassIsCreatedThroughItsModulePath) {
  ASSERT_EQ(Module().RegisterServer(), S_OK);
  const int pid = SpawnSelf({std::string(kActivationChild) + "=1"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitExitCode(pid), 0) << "the child process could not create the class through the registry";
  EXPECT_EQ(Module().UnregisterServer(), S_OK);
}

}  // namespace
}  // namespace ka::test
