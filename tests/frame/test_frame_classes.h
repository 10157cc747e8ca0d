// The library's 44 classes as the frame tests see them: identifier, name
// and whether a per-thread singleton serves it, in class-table order.
#pragma once

#include <span>
#include <string>

#include "interfaces/kalmeno_ids.h"
#include "library/frame/class_list.h"
#include "platform/bstr.h"

namespace ka::test {

struct ClassCase {
  const CLSID* clsid;
  const char16_t* name;
  bool singleton;

  std::string Name() const { return Utf16ToUtf8(name); }
};

#define KA_TEST_CLASS(name, singleton) ClassCase{&CLSID_##name, u"" #name, singleton},
inline constexpr ClassCase kAllClasses[] = {KA_CLASS_LIST(KA_TEST_CLASS)};
#undef KA_TEST_CLASS

// The classes this foundation provides; every build serves them.
inline constexpr const CLSID* kFoundationClasses[] = {&CLSID_GPKaCellSize, &CLSID_GPKaCellSizeType,
                                                      &CLSID_GPEvaluationScale, &CLSID_GPEvaluationScaleType,
                                                      &CLSID_GPKaDataTypeFactory};

}  // namespace ka::test
