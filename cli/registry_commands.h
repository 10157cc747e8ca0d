// kalmeno register / unregister / classes: the library's self-registration
// entries and what the registry holds afterwards.
#pragma once

#include <string>
#include <vector>

namespace ka::cli {

int RunRegister(const std::string& moduleOption);
int RunUnregister(const std::string& moduleOption);
// `moduleFilter` non-empty: only the classes whose InprocServer32 module is
// that file. `json`: one JSON array instead of tab-separated lines.
int RunClasses(const std::string& moduleFilter, bool json = false);

// One registered class of the library, as `classes` lists it.
struct RegisteredClass {
  std::string progId;
  std::string clsid;
  std::string threadingModel;
  std::string module;
};
// Every class whose ProgID starts with the library's prefix, sorted by ProgID.
std::vector<RegisteredClass> ListRegisteredClasses();

}  // namespace ka::cli
