/*
 * Turns a module path, given or searched for, into a loaded component library, and hands out class
 * factories and exported entry points from it. LocateModule only picks a path; the LoadedModule
 * constructor checks it, loads it and turns each failure into a CliError. Factory and CallExport
 * then look up exports through the handle, which the destructor frees. The two functions at the
 * end stand apart from any LoadedModule and deal with the host's services and the thread's error
 * object.
 */
#include "cli/module_host.h"

#include "platform/errorinfo.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "framework/data_module_services.h"

namespace ka::cli {

namespace {

constexpr char kModuleFile[] = "libkalmeno.so";

// Follows the /proc link, so the answer does not depend on argv[0] or PATH. When the link cannot
// be read, "." makes the search start in the working directory.
std::string ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace

void AddModuleOption(CLI::App& command, std::string& path) {
  command.add_option("--module", path, "Path of libkalmeno.so (default: $KALMENO_MODULE, else beside this program)")
      ->type_name("PATH");
}

std::string LocateModule(const std::string& option) {
  if (!option.empty()) return option;
  // A variable set to the empty string counts as unset and the search goes on.
  if (const char* env = std::getenv("KALMENO_MODULE"); env && *env) return env;
  // Beside the program in a build; in the library folder once installed
  // (by its plain name, else by its versioned one).
  const std::filesystem::path dir(ExecutableDirectory());
  const std::filesystem::path candidates[] = {
      dir / kModuleFile,
      dir / KA_BIN_TO_LIB / kModuleFile,
      dir / KA_BIN_TO_LIB / (std::string(kModuleFile) + "." KA_SOVERSION),
  };
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // The error_code overload makes a candidate that cannot be examined count as absent instead of
    // throwing.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
  }
  // Nothing was found: the first candidate is returned all the same, so that the LoadedModule
  // constructor fails with a concrete path in its message.
  return candidates[0].string();
}

LoadedModule::LoadedModule(const std::string& path) : path_(path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw CliError("library module not found: " + path + " (give --module PATH or set KALMENO_MODULE)");
  // The loader keys modules by path; an absolute one keeps the registration
  // entry usable from any working directory.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // If no absolute path can be formed, path_ keeps the path as it was given.
  if (!ec) path_ = absolute.lexically_normal().string();
  HRESULT hr = LoadComponentModule(path_, &module_);
  // A success status with a null handle is a failure too; it matches neither special case below
  // and ends in the general message with the status.
  if (FAILED(hr) || !module_) {
    module_ = nullptr;
    // The file is there (checked above): say what is wrong with it, not
    // that it is missing.
    if (hr == CO_E_DLLNOTFOUND)
      throw CliError("cannot load library module " + path_ + ": it is no shared library the loader can open",
                     kExitUsage, {"give --module PATH or set KALMENO_MODULE to libkalmeno.so"});
    if (hr == CO_E_ERRORINDLL)
      throw CliError("cannot load library module " + path_ +
                         ": it exports no DllGetClassObject, so it is no "
                         "component module",
                     kExitUsage, {"give --module PATH or set KALMENO_MODULE to libkalmeno.so"});
    throw CliError("cannot load library module " + path_ + " (status " + StatusText(hr) + ")");
  }
}

// Factories and objects obtained from the module run its code, so release them before this object
// goes.
LoadedModule::~LoadedModule() {
  if (module_) FreeComponentModule(module_);
}

ComPtr<IClassFactory> LoadedModule::Factory(REFCLSID clsid) const {
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(module_, "DllGetClassObject"));
  if (!get) throw CliError(path_ + " does not export DllGetClassObject");
  ComPtr<IClassFactory> factory;
  HRESULT hr = get(clsid, IClassFactory::iid, factory.PutVoid());
  if (FAILED(hr) || !factory)
    throw CliError(path_ + " serves no class " + GuidToString(clsid) + " (status " + StatusText(hr) + ")");
  return factory;
}

// Only a missing export throws; a failing status from the function itself is returned, and the
// caller must look at it.
HRESULT LoadedModule::CallExport(const char* name) const {
  auto fn = reinterpret_cast<DllSimpleFn>(GetModuleProc(module_, name));
  if (!fn) throw CliError(path_ + " does not export " + name);
  return fn();
}

void LoadedModule::Fail(HRESULT hr, const char* what) {
  throw CliError(std::string("cannot create ") + what + " (status " + StatusText(hr) + ")");
}

std::string DataServicesProblem() {
  // The object is made only as a probe and is released on return.
  ComPtr<IDataFileServices> files;
  const HRESULT hr = CreateAndRun(CLSID_DataFileServices, &files);
  if (SUCCEEDED(hr)) return {};
  return "the host's data services cannot be loaded (status " + StatusText(hr) +
         "); KALMENO_TRACE=1 shows where their module was looked for";
}

std::string TakePostedError() {
  ComPtr<IErrorInfo> info;
  Bstr description;
  // GetErrorInfo answers S_FALSE, which is a success code, when no error object is set, hence the
  // comparison with S_OK and not FAILED.
  if (GetErrorInfo(0, info.Put()) != S_OK || !info || FAILED(info->GetDescription(description.Out()))) return {};
  return description.Bytes();  // a path it quotes as the bytes it names
}

}  // namespace ka::cli
