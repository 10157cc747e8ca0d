#include "cli/help_format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "cli/type_catalog.h"

namespace ka::cli {

namespace {

// Columns a piece of UTF-8 text takes (one per character).
std::size_t Columns(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Where the line's text goes on when it is broken: after the gap of two or
// more blanks that follows an option's name, else under its first word.
std::size_t ContinuationIndent(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  const std::size_t gap = line.find("  ", first);
  if (first > 0 && gap != std::string::npos) {
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string::npos && text < line.size() / 2 + 40) return text;
  }
  return first;
}

void WrapLine(const std::string& line, std::size_t width, std::string& out) {
  if (Columns(line) <= width) {
    out += line + '\n';
    return;
  }
  const std::size_t indent = std::min(ContinuationIndent(line), width / 2);
  std::string current;
  std::size_t at = 0;
  // The leading blanks and the option column are kept as they stand.
  const std::size_t keep = line.find_first_not_of(' ');
  current = line.substr(0, keep == std::string::npos ? line.size() : keep);
  at = current.size();
  bool firstWord = true;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    const std::string word = line.substr(at, end - at);
    std::size_t blanks = 0;
    while (end + blanks < line.size() && line[end + blanks] == ' ') ++blanks;
    if (!firstWord && Columns(current) + Columns(word) > width) {
      while (!current.empty() && current.back() == ' ') current.pop_back();
      out += current + '\n';
      current = std::string(indent, ' ');
    }
    current += word;
    // Gaps inside the text (the option column's) are kept, single blanks
    // between words restored.
    current += std::string(std::max<std::size_t>(blanks, end < line.size() ? 1 : 0), ' ');
    firstWord = false;
    at = end + blanks;
  }
  while (!current.empty() && current.back() == ' ') current.pop_back();
  out += current + '\n';
}

}  // namespace

std::size_t HelpWidth() {
  std::size_t width = 0;
  if (const char* columns = std::getenv("COLUMNS"); columns && *columns) width = std::strtoul(columns, nullptr, 10);
  if (width == 0) {
    winsize ws{};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) width = ws.ws_col;
  }
  if (width == 0) width = 80;
  return std::clamp<std::size_t>(width, 40, 200);
}

std::string WrapHelp(const std::string& text, std::size_t width) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) WrapLine(line, width, out);
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

std::string NearestOption(const CLI::App& cmd, const std::string& word) {
  std::vector<std::string> names;
  for (const CLI::App* at = &cmd; at; at = at->get_parent())
    for (const CLI::Option* opt : at->get_options()) {
      if (opt->get_group().empty() || !opt->nonpositional()) continue;
      for (const std::string& name : opt->get_lnames()) names.push_back("--" + name);
    }
  const std::string bare = word.substr(0, word.find('='));
  return Closest(bare, names);
}

std::string WrappingFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  return WrapHelp(CLI::Formatter::make_help(app, std::move(name), mode), HelpWidth());
}

}  // namespace ka::cli
