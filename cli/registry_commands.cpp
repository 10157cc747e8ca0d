/*
 * Runs the library's registration entries and lists what the registry holds for it. Registering
 * and unregistering share one path: load the module, call one of its exports, report the
 * registry's location. Listing collects the classes inside a single registry read, sorts them, and
 * only then filters and prints them, so the filter and both output forms work on the same
 * snapshot.
 */
#include "cli/registry_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/chatter.h"
#include "cli/cli_error.h"
#include "cli/json_text.h"
#include "cli/module_host.h"
#include "cli/terminal_text.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/registry.h"

namespace ka::cli {

namespace {

// The entry is looked up by exactly this name and also appears in the error message. Any success
// status counts as done; a failing one throws before anything is printed.
int CallRegistration(const std::string& moduleOption, const char* entry, const char* done) {
  LoadedModule module(LocateModule(moduleOption));
  HRESULT hr = module.CallExport(entry);
  if (FAILED(hr)) throw CliError(std::string(entry) + " failed (status " + StatusText(hr) + ")");
  std::cout << done << ' ' << module.Path() << " in " << registry::Location() << '\n';
  return kExitAccepted;
}

// A value of the registry, empty when it is missing; any other failure
// (no memory, an unreadable file) is the caller's answer.
HRESULT ValueOr(const std::string& key, const std::string& name, std::string* data) {
  data->clear();
  HRESULT hr = registry::GetValue(key, name, data);
  if (hr == REGDB_E_KEYMISSING) {
    data->clear();
    return S_OK;
  }
  return hr;
}

}  // namespace

int RunRegister(const std::string& moduleOption) {
  return CallRegistration(moduleOption, "zelvarDllRegisterServer", "registered");
}

int RunUnregister(const std::string& moduleOption) {
  return CallRegistration(moduleOption, "zelvarDllUnregisterServer", "unregistered");
}

std::vector<RegisteredClass> ListRegisteredClasses() {
  // The closing dot belongs to the test: with a prefix "Abc", "Abc.X" matches and "Abcd.X" does
  // not.
  const std::string prefix = Utf16ToUtf8(kProgIdPrefix) + ".";
  std::vector<RegisteredClass> classes;
  bool none = false;
  // One snapshot of the file for every look-up: a registration running
  // meanwhile in another process shows as all of its classes or none.
  HRESULT hr = registry::Read([&]() -> HRESULT {
    std::vector<std::string> keys;
    HRESULT sub = registry::SubKeys("CLSID", &keys);
    if (sub == REGDB_E_KEYMISSING) {
      none = true;  // nothing was ever registered
      return S_OK;
    }
    if (FAILED(sub)) return sub;
    for (const std::string& id : keys) {
      const std::string key = "CLSID\\" + id;
      RegisteredClass c;
      HRESULT got = ValueOr(key + "\\ProgID", "", &c.progId);
      if (FAILED(got)) return got;
      // A class without a ProgID has an empty string here, which cannot match the prefix, so it is
      // skipped rather than treated as an error.
      if (c.progId.compare(0, prefix.size(), prefix) != 0) continue;
      c.clsid = id;
      // A missing threading model or module path leaves an empty field and the class stays listed;
      // any other failure ends the whole read.
      if (FAILED(got = ValueOr(key + "\\InprocServer32", "ThreadingModel", &c.threadingModel)) ||
          FAILED(got = ValueOr(key + "\\InprocServer32", "", &c.module)))
        return got;
      classes.push_back(std::move(c));
    }
    return S_OK;
  });
  Check(hr, "cannot read the registry " + registry::Location());
  if (none) classes.clear();
  std::sort(classes.begin(), classes.end(),
            [](const RegisteredClass& a, const RegisteredClass& b) { return a.progId < b.progId; });
  return classes;
}

int RunClasses(const std::string& moduleFilter, bool json) {
  auto classes = ListRegisteredClasses();
  if (!moduleFilter.empty()) {
    std::error_code ec;
    // Checked first, so that a mistyped path is an error and not an empty list.
    if (!std::filesystem::exists(moduleFilter, ec)) throw CliError("library module not found: " + moduleFilter);
    std::erase_if(classes, [&](const RegisteredClass& c) {
      std::error_code same;
      // Compares the files themselves, not the spelling of their paths, so a relative path or a
      // link matches too. A class whose module cannot be examined, for instance because it was
      // deleted, is dropped.
      return !std::filesystem::equivalent(c.module, moduleFilter, same) || same;
    });
  }
  // Goes to standard error, so with JSON the output is still a valid, empty array.
  if (classes.empty() && !Quiet())
    std::cerr << ForTerminal("no classes of the library are registered in " + registry::Location()) << '\n';
  if (json) {
    std::string text;
    JsonText all(&text);
    all.BeginArray();
    for (const auto& c : classes) {
      all.BeginObject();
      // The first pair spells out the type that the others take. The order here is the order of
      // the keys in the output.
      for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"progId", &c.progId},
                                        {"clsid", &c.clsid},
                                        {"threadingModel", &c.threadingModel},
                                        {"module", &c.module}}) {
        all.Key(name);
        all.String(*value);
      }
      all.EndObject();
    }
    all.EndArray();
    std::cout << text << '\n';
    return kExitAccepted;
  }
  // An empty value still keeps its tab, so each line has four columns.
  for (const auto& c : classes)
    std::cout << c.progId << '\t' << c.clsid << '\t' << c.threadingModel << '\t' << c.module << '\n';
  return kExitAccepted;
}

}  // namespace ka::cli
