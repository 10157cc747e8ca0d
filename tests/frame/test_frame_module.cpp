// Module entry points and class factories, seen through the loaded module.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "frame/test_frame_classes.h"
#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "interfaces/object_interfaces.h"
#include "platform/object.h"
#include "platform/resources.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"

namespace ka::test {
namespace {

using FrameModuleTest = LeakChecked<ModuleTest>;

// Symbols the dynamic symbol table defines, as nm lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  // Each failure on the way here (no pipe, no nm, an unreadable file) ends in an empty set, and
  // the caller's comparison with seven names then fails instead of passing unnoticed.
  std::set<std::string> names;
  // Single quotes let the path hold spaces; the path itself must hold no single quote. What nm
  // writes to standard error is dropped.
  std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A defined symbol is listed as address, type letter and name, so "0000000000001139 T DllMain"
    // adds "DllMain". A line with fewer than three fields adds nothing.
    if (fields >> address >> type >> name) names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

TEST_F(FrameModuleTest, ExportsExactlyTheSevenEntryPoints) {
  const std::set<std::string> expected = {"DllMain",
                                          "DllGetClassObject",
                                          "DllCanUnloadNow",
                                          "DllRegisterServer",
                                          "DllUnregisterServer",
                                          "zelvarDllRegisterServer",
                                          "zelvarDllUnregisterServer"};
  // Equality of the sets works both ways: a missing entry point fails, and so does an additional
  // symbol that became visible by accident.
  EXPECT_EQ(DefinedDynamicSymbols(kLibraryPath), expected);
  // The names are looked up once more through the loaded module, the way a host reaches them.
  for (const std::string& name : expected) EXPECT_NE(Module().Proc(name.c_str()), nullptr) << name;
}

TEST_F(FrameModuleTest, StandardRegistrationExportsDoNothing) {
  for (const char* name : {"DllRegisterServer", "DllUnregisterServer"}) {
    auto fn = reinterpret_cast<DllSimpleFn>(Module().Proc(name));
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_EQ(fn(), S_OK) << name;
  }
}

TEST_F(FrameModuleTest, FoundationClassesAreServed) {
  for (const CLSID* clsid : kFoundationClasses) EXPECT_TRUE(Module().Serves(*clsid)) << GuidToString(*clsid);
}

// Every class either has a factory answering IUnknown and IClassFactory as
// one object, or is not available; nothing in between.
TEST_F(FrameModuleTest, EveryClassHasAFactoryOrIsNotAvailable) {
  // Counts the classes that gave a factory. Without the check after the loop, a module answering
  // "not available" for every class would pass.
  int served = 0;
  for (const ClassCase& c : kAllClasses) {
    SCOPED_TRACE(c.Name());
    ComPtr<IClassFactory> factory;
    HRESULT hr = Module().GetClassObject(*c.clsid, IClassFactory::iid, factory.PutVoid());
    if (hr == CLASS_E_CLASSNOTAVAILABLE) {
      EXPECT_FALSE(factory);
      continue;
    }
    // Any status other than S_OK or CLASS_E_CLASSNOTAVAILABLE ends the test here.
    ASSERT_EQ(hr, S_OK) << HrText(hr);
    ASSERT_TRUE(factory);
    ++served;
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(Module().GetClassObject(*c.clsid, IUnknown::iid, unknown.PutVoid()), S_OK);
    // Two separate requests must lead to the same object. The factory is cast to IUnknown so that
    // both sides are compared as the same pointer type.
    EXPECT_EQ(static_cast<IUnknown*>(factory.Get()), unknown.Get()) << "one factory per class";
  }
  EXPECT_GE(served, static_cast<int>(std::size(kFoundationClasses)));
}

TEST_F(FrameModuleTest, UnknownClassIsNotAvailableAndOutIsUntouched) {
  // A null identifier, a made-up one, and the class of a host object that this module must not
  // claim to serve.
  const CLSID unknownClasses[] = {GUID_NULL, ka::MakeGuid("0A1B2C3D-0000-4000-8000-000000000001"),
                                  CLSID_GPMessageBuilder};
  for (const CLSID& clsid : unknownClasses) {
    // A recognizable non-null value shows whether the call wrote to the pointer. Here it must
    // survive, whereas a refused QueryInterface or CreateInstance on a factory must set it to
    // null.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(Module().GetClassObject(clsid, IClassFactory::iid, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  }
  // A class identifier that differs from a served one in its last byte only.
  CLSID near = CLSID_GPKaCellSize;
  // Flipping the lowest bit gives a different byte whatever its value was, so a lookup that
  // compared only part of the identifier would be caught.
  near.Data4[7] ^= 1;
  void* out = nullptr;
  EXPECT_EQ(Module().GetClassObject(near, IClassFactory::iid, &out), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(FrameModuleTest, FactoriesRefuseOtherInterfaces) {
  // Interfaces that belong to the objects a factory makes; the factory must not answer for them
  // itself.
  const IID* refused[] = {&IClassID::iid, &IGPValue::iid, &IZELVARInternalUnknown::iid};
  for (const ClassCase& c : kAllClasses) {
    ComPtr<IClassFactory> factory;
    // Classes this build does not serve have no factory to question and are skipped.
    if (FAILED(Module().Factory(*c.clsid, &factory))) continue;
    SCOPED_TRACE(c.Name());
    for (const IID* iid : refused) {
      void* out = reinterpret_cast<void*>(0x1234);
      EXPECT_EQ(factory->QueryInterface(*iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    // ISingleton only on the singleton classes' factories.
    ComPtr<ISingleton> singleton;
    // The expected answer follows the singleton flag of the class list, so a class whose flag and
    // factory disagree fails in either direction.
    HRESULT hr = factory->QueryInterface(ISingleton::iid, singleton.PutVoid());
    if (c.singleton) {
      EXPECT_EQ(hr, S_OK);
      ASSERT_TRUE(singleton);
      EXPECT_EQ(singleton->ReleaseUnusedInstance(), S_OK);
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_FALSE(singleton);
    }
    // The interface is one the factory does answer, so E_POINTER can only come from the missing
    // out pointer.
    EXPECT_EQ(factory->QueryInterface(IClassFactory::iid, nullptr), E_POINTER);
  }
}

TEST_F(FrameModuleTest, FactoryCountIncludesTheTablesReference) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(Module().Factory(CLSID_GPKaCellSize, &factory), S_OK);
  // The table's reference, ours, and the one taken here.
  EXPECT_EQ(factory->AddRef(), 3u);
  // Gives back the reference taken by hand above; the smart pointer still holds its own and drops
  // it at the end of the test. The exact counts hold only while nobody else keeps this factory.
  EXPECT_EQ(factory->Release(), 2u);
}

// Locks share the module lock count with the objects, and the live object
// count is read from it: a lock must never show as an object, nor an
// object made or dropped while locked go uncounted.
TEST_F(FrameModuleTest, LockServerKeepsTheFactoryWorking) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(Module().Factory(CLSID_GPKaCellSizeType, &factory), S_OK);
  // Read after the factory was fetched, so that the differences below come from the locks and the
  // object alone. Relative to this value the count goes 0 after two locks, 1 with the object made,
  // 1 after both unlocks and 0 once the object is dropped.
  const long before = ka::LiveObjectCount();
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(ka::LiveObjectCount(), before);
  ComPtr<IGPDataType> type;
  EXPECT_EQ(factory->CreateInstance(nullptr, IGPDataType::iid, type.PutVoid()), S_OK);
  EXPECT_EQ(ka::LiveObjectCount(), before + 1);
  // The locks are taken off while the object made under them still lives; the count must neither
  // lose that object nor fall with the locks.
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(ka::LiveObjectCount(), before + 1);
  EXPECT_TRUE(type);
  type = nullptr;
  EXPECT_EQ(ka::LiveObjectCount(), before);
}

TEST_F(FrameModuleTest, CreateInstanceOfAnUnansweredInterfaceFails) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(Module().Factory(CLSID_GPKaCellSize, &factory), S_OK);
  void* out = reinterpret_cast<void*>(0x1234);
  // A created object is no class factory, so creation fails at the interface request and the out
  // pointer must be cleared.
  EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, nullptr), E_POINTER);
}

TEST_F(FrameModuleTest, CanUnloadNowAlwaysAnswersFalse) {
  // Asked before an object is made, while one is held and after it is gone: the answer must not
  // depend on live objects. S_FALSE tells a COM host to keep the module loaded.
  EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
  ComPtr<IUnknown> held = New<IUnknown>(CLSID_GPKaCellSize);
  EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
  held = nullptr;
  EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
}

// ---- string table ------------------------------------------------------------

struct StringCase {
  std::uint32_t id;
  const char16_t* text;
};

// Display names, descriptions and group texts of the data types.
constexpr StringCase kStrings[] = {
    {1010, u"Data Type"},
    {1011, u"Kalmeno cell size data type"},
    {1012, u"Cell Size"},
    {1013, u"Raster Calculator Expression"},
    {1014, u"Raster Calculator Expression"},
    {1015, u"Data Type"},
    {1028, u"Data Type"},
    {1029, u"Evaluation Scale Data Type"},
    {1030, u"Evaluation Scale"},
    {1031, u"Fuzzy function"},
    {1032, u"Fuzzy function type"},
    {1033, u"Data Type"},
    {1051, u"MapAlgebra Expression"},
    {1052, u"Data Type"},
    {1053, u"Neighborhood data type"},
    {1054, u"Neighborhood"},
    {1055, u"Data Type"},
    {1056, u"Radius data type"},
    {1057, u"Radius"},
    {1070, u"Data Type"},
    {1071, u"Remap data type"},
    {1072, u"Remap"},
    {1077, u"Data Type"},
    {1078, u"Semi variogram data type"},
    {1079, u"SemiVariogram"},
    {1080, u"Data Type"},
    {1081, u"Topo features data type"},
    {1082, u"Topo features"},
    {1083, u"Data Type"},
    {1084, u"Weighted Overlay Table Data Type"},
    {1085, u"Weighted Overlay Table"},
    {1086, u"Data Type"},
    {1087, u"Horizoanl factor data type"},
    {1088, u"Vertical factor"},
    {1089, u"Data Type"},
    {1090, u"Horizontal factor data type"},
    {1091, u"Horizontal factor"},
    {1099, u"Data Type"},
    {1100, u"Time configuration data type"},
    {1101, u"Time configuration"},
    {1102, u"Data Type"},
    {1103, u"Weighted sum data type"},
    {1104, u"Weighted Sum"},
    {1105, u"Extract values data type"},
    {1106, u"Extract Values"},
};

TEST_F(FrameModuleTest, BuiltInStringTableHoldsTheTypeTexts) {
  // The texts are compared letter for letter, so any change to a string in the library, even of
  // case, needs the same change in the table above.
  for (const StringCase& s : kStrings)
    EXPECT_EQ(LoadModuleString(Module().Handle(), s.id), std::u16string(s.text)) << "id " << s.id;
  // Ids between the groups are not part of the table.
  for (std::uint32_t id : {1009u, 1016u, 1050u, 1092u, 1107u})
    EXPECT_TRUE(LoadModuleString(Module().Handle(), id).empty()) << id;
}

// A copy of the library in a folder of its own, with a satellite string file
// for a made-up locale: a second, independent load of the module.
class SatelliteTest : public LeakChecked<> {
 protected:
  // The base class is set up first and torn down last, so its leak check spans everything done by
  // this fixture.
  void SetUp() override {
    LeakChecked::SetUp();
    // A writable array, since mkdtemp replaces the X's in place with the name it chose.
    char pattern[] = "/tmp/kalmeno-satellite-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::copy_file(kLibraryPath, dir_ / "libkalmeno.so");
    // The value is copied into a string because later setenv calls may invalidate the pointer
    // getenv returned.
    const char* lang = std::getenv("KALMENO_LANG");
    if (lang) oldLang_ = lang;
    hadLang_ = lang != nullptr;
  }
  void TearDown() override {
    if (hadLang_)
      ::setenv("KALMENO_LANG", oldLang_.c_str(), 1);
    else
      ::unsetenv("KALMENO_LANG");
    // With an error code, a folder that cannot be removed does not throw, and the base class is
    // still torn down.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    LeakChecked::TearDown();
  }
  void WriteSatellite(const std::string& locale, const std::string& lines) {
    std::filesystem::create_directories(dir_ / locale);
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // module is loaded that reads it. For locale "xx" it is xx/libkalmeno.so.strings beside the
    // copied library.
    std::ofstream(dir_ / locale / "libkalmeno.so.strings") << lines;
  }
  // Takes the module as an argument so that the copy, not the shared library, makes the type and
  // supplies its text.
  static std::u16string DisplayName(const LoadedModule& module, REFCLSID typeClsid) {
    ComPtr<IGPDataType> type;
    // A text no string table holds, so that a failed creation shows up in the comparison as such
    // and not as an empty name.
    if (FAILED(module.Create(typeClsid, &type))) return u"<not made>";
    Bstr name;
    type->get_DisplayName(name.Out());
    // Copies the characters out, as the Bstr is freed on return.
    return std::u16string(name.View());
  }

  std::filesystem::path dir_;
  std::string oldLang_;
  // Tells a variable that was unset from one set to an empty string; TearDown must restore the two
  // differently.
  bool hadLang_ = false;
};

TEST_F(SatelliteTest, StringsComeFromTheSatelliteWithTheBuiltInTableBehind) {
  // One line starting with # and one entry: id, tab, UTF-8 text. The literal is split before "e"
  // because that letter is a hexadecimal digit and would otherwise be read as part of the \x9F
  // escape.
  WriteSatellite("xx",
                 "# test locale\n1012\tZellengr\xC3\xB6\xC3\x9F"
                 "e\n");
  ::setenv("KALMENO_LANG", "xx_YY", 1);  // falls back from xx_YY to xx
  {
    // The locale is set before the load, and the inner scope ends this module before the locale
    // changes for the next one.
    LoadedModule copy((dir_ / "libkalmeno.so").string());
    ASSERT_TRUE(copy.Ok()) << HrText(copy.LoadStatus());
    // The copy must be a module of its own; were it the library already loaded, the satellite
    // beside the copy would not be what is tested.
    ASSERT_NE(copy.Handle(), Kalmeno().Handle());
    EXPECT_EQ(DisplayName(copy, CLSID_GPKaCellSizeType), u"Zellengr\u00f6\u00dfe");
    // Not translated: the library's own text.
    EXPECT_EQ(DisplayName(copy, CLSID_GPEvaluationScaleType), u"Evaluation Scale");
  }
  // Without a satellite for the locale the library itself serves.
  ::setenv("KALMENO_LANG", "zz", 1);
  // The xx folder is still there, but nothing exists for zz, so id 1012 must come out as the
  // built-in "Cell Size" and not as the translation.
  LoadedModule plain((dir_ / "libkalmeno.so").string());
  ASSERT_TRUE(plain.Ok());
  EXPECT_EQ(DisplayName(plain, CLSID_GPKaCellSizeType), u"Cell Size");
}

}  // namespace
}  // namespace ka::test
