// kalmeno values RASTER [--field NAME] [--band N] [--exact]: the values of a
// raster and how many cells hold each, as the tool utility service answers
// them, or counted cell by cell by the host.
#pragma once

#include <string>

namespace CLI { class App; }

namespace ka::cli {

struct ValuesOptions {
  std::string raster;
  std::string field = "Value";
  bool fieldGiven = false;  // --field given: the field must exist
  int band = 1;             // 1 for the first
  int subdataset = 0;       // subdataset N of a container file; 0 for the file itself
  bool exact = false;       // every cell counted
  int bins = 256;           // bins of a band of reals, with --exact
  bool json = false;
};

// Adds the subcommand; the options land in `options` and `moduleOption`.
CLI::App* AddValuesCommand(CLI::App& app, ValuesOptions& options, std::string& moduleOption);

// Runs it and answers the exit code: one "value<TAB>count" line per entry on
// standard output (bins of reals as "[lower, upper)<TAB>count"), notes and
// the progress of a long count on standard error when that is a terminal.
int RunValues(const ValuesOptions& options, const std::string& moduleOption);

}  // namespace ka::cli
