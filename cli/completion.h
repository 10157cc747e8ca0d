// The bash completion of the command, made from its own option tables
// (installed as share/bash-completion/completions/kalmeno): commands,
// each command's options, data type names from `kalmeno types`, file names
// where an option takes a file.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace ka::cli {

std::string BashCompletion(const CLI::App& app);

}  // namespace ka::cli
