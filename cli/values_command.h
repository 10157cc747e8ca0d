// kalmeno values RASTER [--field NAME]: the values of a raster and how many
// cells hold each, as the tool utility service answers them.
#pragma once

#include <string>

namespace CLI { class App; }

namespace ka::cli {

struct ValuesOptions {
  std::string raster;
  std::string field = "Value";
};

// Adds the subcommand; the options land in `options` and `moduleOption`.
CLI::App* AddValuesCommand(CLI::App& app, ValuesOptions& options, std::string& moduleOption);

// Runs it and answers the exit code: one "value<TAB>count" line per entry on
// standard output, progress of a long count on standard error when that is
// a terminal.
int RunValues(const ValuesOptions& options, const std::string& moduleOption);

}  // namespace ka::cli
