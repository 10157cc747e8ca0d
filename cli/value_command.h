// kalmeno value TYPE [TEXT] ...: makes, fills, checks and shows one value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/weighted_overlay_options.h"
#include "platform/com.h"

namespace CLI {
class App;
}

namespace ka::cli {

struct ValueOptions {
  std::string type;
  std::optional<std::string> text;
  bool xml = false;
  std::string streamOut;
  std::string fromXml;
  std::string fromStream;
  std::optional<LONG> documentVersion;
  std::string domainFile;
  bool json = false;                    // one JSON object on standard output
  bool lossy = false;                   // write a record even when its document version loses content
  std::vector<std::string> extraWords;  // arguments after TEXT that no option took
  std::string raster;                   // --raster: a fuzzy function's defaults from this raster
  std::string svgOut;                   // picture of the value (pictures/picture_makers.h)
  std::string pngOut;                   // the same picture as PNG
  WeightedOverlayOptions weightedOverlay;
};

// Adds the subcommand; the options land in `options` and `moduleOption`.
CLI::App* AddValueCommand(CLI::App& app, ValueOptions& options, std::string& moduleOption);

// Runs it and answers the exit code; prints the value's text and forms on
// standard output and its messages on standard error.
int RunValue(const ValueOptions& options, const std::string& moduleOption);

}  // namespace ka::cli
