// What the loader tests' component module serves, shared by the module and
// the tests.
#pragma once

#include "platform/com.h"

namespace ka::test_module {

struct ITestAnswer : IUnknown {
  KA_IID("5E0C2A71-93B4-4C1D-8F22-6A7D10B3E4C5");
  virtual int Answer() = 0;
};

inline constexpr CLSID CLSID_TestAnswer = ka::MakeGuid("A3F1C0D2-7B64-4E85-9C1A-2D3E4F506172");

}  // namespace ka::test_module
