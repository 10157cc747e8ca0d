// The library module as the command loads it: found by path, loaded through
// the platform loader, asked for class factories through its exported
// DllGetClassObject, exactly as a host does.
#pragma once

#include <string>

#include "platform/creation.h"

namespace CLI {
class App;
}

namespace ka::cli {

// The --module PATH option, which every command takes.
void AddModuleOption(CLI::App& command, std::string& path);

// The description of the error object the host posted on this thread (why
// it refused data, for one), taken and cleared; empty when there is none.
// Called once before a call, it clears what an earlier one left. A path
// it quotes is the bytes given, as in the command's own messages (shown
// through ForTerminal).
std::string TakePostedError();

// Why the host's data services cannot be had (their module does not
// load), as a reason line's text; empty when they can.
std::string DataServicesProblem();

// Where the library is looked for: the --module path when given, else
// $KALMENO_MODULE, else libkalmeno.so beside the running executable.
std::string LocateModule(const std::string& option);

class LoadedModule {
 public:
  // Throws CliError when the file is missing or does not load.
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& Path() const { return path_; }
  HMODULE Handle() const { return module_; }

  // The class factory of a class through DllGetClassObject.
  ComPtr<IClassFactory> Factory(REFCLSID clsid) const;

  // A new object of the class, answered as T; throws CliError on failure.
  template <class T>
  ComPtr<T> Create(REFCLSID clsid, const char* what) const {
    ComPtr<T> out;
    HRESULT hr = Factory(clsid)->CreateInstance(nullptr, T::iid, out.PutVoid());
    if (FAILED(hr) || !out) Fail(hr, what);
    return out;
  }

  // Calls an exported function without arguments (the registration entries).
  [[nodiscard]] HRESULT CallExport(const char* name) const;

 private:
  [[noreturn]] static void Fail(HRESULT hr, const char* what);

  std::string path_;
  HMODULE module_ = nullptr;
};

}  // namespace ka::cli
