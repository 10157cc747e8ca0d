/*
 * Builds a three-part text from two independent probes, the library module's path and the host
 * data module's library versions; a module that cannot be located puts its reason in its own line,
 * so the rest still follows.
 */
#include "cli/version_report.h"

#include <filesystem>

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "framework/data_module_services.h"
#include "kalmeno/version.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::cli {

std::string VersionReport(const std::string& moduleOption) {
  std::string out = std::string("kalmeno ") + KALMENO_VERSION + '\n';
  std::string module;
  try {
    module = LocateModule(moduleOption);
  } catch (const CliError& e) {
    module = std::string("none: ") + e.what();
  }
  // With an error code passed, is_regular_file answers false on failure, where the other overload
  // would throw.
  std::error_code ec;
  const bool there = !module.empty() && std::filesystem::is_regular_file(module, ec);
  out += "module: " + module + (there ? "" : " (no such file)") + '\n';
  ComPtr<IDataFileServices> files;
  Bstr gdal, proj;
  if (SUCCEEDED(CreateAndRun(CLSID_DataFileServices, &files)) && files &&
      SUCCEEDED(files->LibraryVersions(gdal.Out(), proj.Out()))) {
    out += "GDAL " + gdal.Utf8() + ", PROJ " + proj.Utf8() + '\n';
  } else {
    // Taken only on failure; an empty text leaves out the parentheses.
    const std::string why = TakePostedError();
    out += "GDAL, PROJ: the host's data module does not load" + (why.empty() ? std::string() : " (" + why + ")") + '\n';
  }
  return out;
}

}  // namespace ka::cli
