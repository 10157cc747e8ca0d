// The files the README's examples read, written by `kalmeno example --keep
// DIR`: the rasters (through the host's data module), a neighborhood domain,
// a remap file and a legacy model document, so that every command of the
// examples runs in that folder as it stands.
#pragma once

#include <string>
#include <vector>

namespace ka::cli {

// Writes the files into the folder (each aside first, then renamed into
// place) and answers their names, in the order written. Throws CliError.
std::vector<std::string> WriteExampleFiles(const std::string& folder);

}  // namespace ka::cli
