// What the remap tests share: remap values made through the loaded library,
// their texts and kinds, and host objects made the way
// the library makes them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/host_clsids.h"
#include "interfaces/ka_remap.h"
#include "interfaces/kalmeno_ids.h"
#include "support/temp_folder.h"
#include "test_skeleton_support.h"

namespace ka::test {
// Inside a namespace of their own: the test program holds every library
// test, and other suites' helpers may carry the same names.
namespace remap_support {

// The three remap value classes.
struct RemapClass {
  const char* name;
  const CLSID* clsid;
  LONG kind;  // what a value of the class holds (GPKaRemap: what a number text gives)
};
inline constexpr RemapClass kRemapClasses[] = {
    {"GPKaRemap", &CLSID_GPKaRemap, GPKaRemapKindNumber},
    {"GPKaNumberRemap", &CLSID_GPKaNumberRemap, GPKaRemapKindNumber},
    {"GPKaStringRemap", &CLSID_GPKaStringRemap, GPKaRemapKindString},
};

inline LONG KindOf(IUnknown* value) {
  auto ps = QueryAs<IGPKaRemapPS>(value);
  LONG kind = -1;
  if (!ps || FAILED(ps->get_RemapKind(&kind))) ADD_FAILURE() << "get_RemapKind failed";
  return kind;
}

inline ComPtr<IRemap> HeldRemap(IUnknown* value) {
  ComPtr<IRemap> remap;
  auto r = QueryAs<IGPKaRemap>(value);
  if (!r || FAILED(r->get_Remap(remap.Put()))) ADD_FAILURE() << "get_Remap failed";
  return remap;
}

inline LONG RecordCount(IUnknown* value) {
  auto r = QueryAs<IGPKaRemap>(value);
  LONG n = -1;
  if (!r || FAILED(r->get_Count(&n))) ADD_FAILURE() << "get_Count failed";
  return n;
}

// A host object made by class identifier, as the library makes them.
template <class T>
ComPtr<T> HostObject(REFCLSID clsid) {
  ComPtr<T> p;
  HRESULT hr = CreateAndRun(clsid, &p);
  if (FAILED(hr) || !p) ADD_FAILURE() << "cannot make host object " << GuidToString(clsid) << ": " << HrText(hr);
  return p;
}

// The code of the host's invalid-value message.
inline LONG InvalidValueCode() {
  auto builder = HostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  auto probe = HostObject<IGPValue>(CLSID_GPString);
  ComPtr<IGPMessage> message;
  LONG code = -1;
  if (builder && probe && SUCCEEDED(builder->InvalidValueMessage(probe.Get(), message.Put())) && message)
    message->get_ErrorCode(&code);
  return code;
}

// Base of the remap tests: the loaded library and the leak check.
class RemapTest : public LeakChecked<ModuleTest> {
 protected:
  void TearDown() override {
    // Version 1 records name their type through the per-thread data type
    // factory; its instance goes once nobody holds it.
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }

  static ComPtr<IGPValue> Value(REFCLSID clsid, const char* text = nullptr) {
    auto value = New<IGPValue>(clsid);
    if (value && text) {
      EXPECT_TRUE(SetText(value.Get(), text).message) << text;
    }
    return value;
  }
};

}  // namespace remap_support
using namespace remap_support;
}  // namespace ka::test
