// kalmeno value GPKaFuzzyFunction TEXT --raster FILE: the parameter
// defaults a fuzzy function takes from a raster's statistics.
#pragma once

#include <string>

#include "framework/host_framework.h"

namespace ka::cli {

// "defaults: N1 N2" for the value's function over the raster at `path`,
// each number in the host's text form of a double, "#" where the function
// has no default. Throws CliError when the value is no fuzzy function or
// the file is missing.
std::string FuzzyDefaultsLine(IGPValue* value, const std::string& path);

}  // namespace ka::cli
