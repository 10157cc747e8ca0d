// What `kalmeno --version` says: the command's version, the library module
// it would load and where from, and the versions of GDAL and PROJ the host's
// data module runs with (asked of the module, which is loaded for it).
#pragma once

#include <string>

namespace ka::cli {

std::string VersionReport(const std::string& moduleOption);

}  // namespace ka::cli
