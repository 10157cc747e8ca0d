// kalmeno value GPKaFuzzyFunction TEXT --raster FILE: the parameter
// defaults a fuzzy function takes from a raster's statistics.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/memory_guard.h"
#include "framework/host_framework.h"

namespace ka::cli {

// "defaults: N1 N2" for the value's function over the raster at `path`,
// each number in the host's text form of a double, "#" where the function
// has no default. Throws CliError when the value is no fuzzy function or
// the file is missing.
std::string FuzzyDefaultsLine(IGPValue* value, const std::string& path);

// While it lives, a raster without stored statistics answers with
// statistics computed from its cells in memory (writing nothing), as
// `values` counts such a raster: the defaults and the picture of a fuzzy
// function over it then have its range. A raster of more cells than
// `values` counts without --max-cells keeps answering none.
class InMemoryStatistics {
 public:
  explicit InMemoryStatistics(const std::string& rasterPath);
  ~InMemoryStatistics();
  // Throws CliError when computing them failed since: no cell holds a
  // value, the cells cannot be read, or memory ran short; or when the
  // raster could not be opened to be looked at. Defaults made without them
  // would pass for the raster's.
  void Check() const;
  InMemoryStatistics(const InMemoryStatistics&) = delete;
  InMemoryStatistics& operator=(const InMemoryStatistics&) = delete;

 private:
  bool previous_ = false;
  std::string path_;
  // Why the raster could not be opened to be looked at, when it could not:
  // answered by Check, unless the opener of the defaults says it first.
  std::optional<CliError> unopened_;
  MemoryGuard memory_;  // whether memory ran short meanwhile
};

}  // namespace ka::cli
