// kalmeno values RASTER [--field NAME] [--band N] [--exact]: the values of a
// raster and how many cells hold each, as the tool utility service answers
// them, or counted cell by cell by the host.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/module_host.h"
#include "framework/raster_services.h"

namespace CLI {
class App;
}

namespace ka::cli {

// The cells a count of every cell reads at most unless told otherwise: a
// billion cells take a few seconds; a small sparse file may declare 10^12.
inline constexpr std::int64_t kDefaultMaxCells = 1000000000;

struct ValuesOptions {
  std::string raster;
  std::string field = "Value";
  bool fieldGiven = false;  // --field given: the field must exist
  int band = 1;             // 1 for the first
  int subdataset = 0;       // subdataset N of a container file; 0 for the file itself
  bool exact = false;       // every cell counted
  int bins = 256;           // bins of a band of reals, with --exact
  // Cap on the cells a count of every cell may read (docs/limits.md); 0 for none.
  std::int64_t maxCells = kDefaultMaxCells;
  bool json = false;
  int threads = 0;  // threads counting every cell; 0 for one per processor
  // Column, row, width and height of the cells counted (every one of them).
  std::optional<std::array<int, 4>> window;
};

// One entry of the list: a value, a bin of reals, counted cells.
struct ValueCountRow {
  std::string label;            // as printed: "3", "oak", "[0.5, 1)"
  nlohmann::ordered_json json;  // as --json prints it
  std::int64_t count = 0;
  bool numeric = false;  // a number (or a bin, whose lower bound `number` holds)
  double number = 0;
  bool range = false;  // a bin of reals
  std::string text;    // a text value
};

// What was counted and how.
struct ValueCounts {
  std::string source;  // "cells", "attribute table", "stored list" or "histogram"
  bool sampled = false;
  std::int64_t cells = 0;    // cells of the raster
  std::int64_t counted = 0;  // cells the entries hold
  std::vector<ValueCountRow> rows;
  std::optional<std::int64_t> noData;                // NoData cells, when every cell was counted
  std::optional<nlohmann::ordered_json> statistics;  // with `withStatistics`
  std::vector<std::string> notes;                    // lines for standard error
};

// The counts `kalmeno values` shows, made through the module's tool utility
// service and the host's raster services; throws CliError. `progress` shows
// a long count's progress on standard error when that is a terminal.
// A raster opened through the host's raster dataset, as a tool opens it.
// Throws CliError naming the reason when it is not one: the data services'
// refusal, a container's subdatasets, a file that cannot be read, "GDAL
// opens no raster with a band there".
ComPtr<IRaster> OpenRasterOrExplain(const std::string& path);

ValueCounts CountValues(const LoadedModule& module, const ValuesOptions& options, bool progress, bool withStatistics);

// The subdataset names a container file lists (a GeoPackage of several
// rasters, a netCDF file of several variables), as GDAL opens them
// ("GPKG:dem.gpkg:slope"); empty for any other file.
std::vector<std::string> Subdatasets(const std::string& path);

// Adds the subcommand; the options land in `options` and `moduleOption`.
CLI::App* AddValuesCommand(CLI::App& app, ValuesOptions& options, std::string& moduleOption);

// Runs it and answers the exit code: one "value<TAB>count" line per entry on
// standard output (bins of reals as "[lower, upper)<TAB>count"), notes and
// the progress of a long count on standard error when that is a terminal.
int RunValues(const ValuesOptions& options, const std::string& moduleOption);

}  // namespace ka::cli
