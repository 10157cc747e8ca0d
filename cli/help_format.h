// Help texts wrapped to the terminal's width: CLI11 lays the help out in
// columns and leaves long descriptions and footers on one line each; this
// formatter breaks them at blanks, continuing under the description's own
// column, at $COLUMNS, else the terminal's width, else 80 columns.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace ka::cli {

// The width help is wrapped to (40 to 200 columns).
std::size_t HelpWidth();

// Text wrapped to `width`: a line that is longer is broken at blanks, each
// further piece indented like the text of the line (the description column
// of an option's line, else its own indentation).
std::string WrapHelp(const std::string& text, std::size_t width);

// The option of the command nearest to a word that names none
// ("--sv" -> "--svg"), when one is near enough; empty otherwise.
std::string NearestOption(const CLI::App& cmd, const std::string& word);

class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
};

}  // namespace ka::cli
