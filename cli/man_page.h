// The manual page kalmeno(1), made from the command's own help texts: the
// descriptions, options and footers every subcommand declares, so that the
// page never says other than `--help` does.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace ka::cli {

// The page in roff (man macros), for `kalmeno --man-page`: EXAMPLES are
// the shell blocks of `guide` (docs/cli.md) in lines of at most 80
// columns, a footer's paragraph is said once, SEE ALSO names the documents
// installed in `docDir`.
std::string ManPage(const CLI::App& app, const std::string& version, const std::string& guide,
                    const std::string& docDir);

}  // namespace ka::cli
