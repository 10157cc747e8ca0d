/*
 * Turns an argument into text or bytes. ResolveText decides by the leading '@' whether the
 * argument is itself the text or names a source, ReadInput drains that source in blocks, and
 * ReadInputBytes hands on the same content as unsigned bytes. A source that is refused ends in a
 * CliError with kExitRefused. Nothing read is kept, so standard input, once drained, cannot feed a
 * second call.
 */
#include "cli/text_input.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/cli_error.h"

namespace ka::cli {

namespace {

// Larger texts are not what a parameter holds; the limit keeps a wrong
// file from filling memory.
constexpr std::size_t kMaxInputBytes = std::size_t(256) << 20;

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<std::uint8_t> ReadInputBytes(const std::string& path, const char* what) {
  std::string text = ReadInput(path, what);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string ReadInput(const std::string& path, const char* what) {
  std::string content;
  if (IsStdio(path)) {
    std::cin >> std::noskipws;
    char buffer[64 * 1024];
    // The last block is usually short: read() then fails, yet gcount() still says how many bytes
    // came. 100000 bytes arrive as 65536, then 34464 with the stream failed, and the next read
    // gives 0 and ends the loop.
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
      content.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
      if (content.size() > kMaxInputBytes)
        throw CliError(std::string(what) + " on standard input is too large", kExitRefused);
    }
    return content;
  }
  // Asked before opening, because a failed open alone gives no reason to show.
  std::string problem = FileProblem(path);
  if (!problem.empty())
    throw CliError(std::string(what) + " cannot be read: " + path, kExitRefused, {"reason: " + path + ": " + problem});
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError(std::string(what) + " cannot be read: " + path, kExitRefused);
  char buffer[64 * 1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Tested after each block, so exactly 256 MiB still passes and memory overshoots the limit by
    // one block at most.
    if (content.size() > kMaxInputBytes)
      throw CliError(std::string(what) + " is too large: " + path, kExitRefused,
                     {"reason: more than " + std::to_string(kMaxInputBytes >> 20) + " MiB"});
  }
  // End of file and a read error both end the loop; only bad() tells the error apart.
  if (in.bad()) throw CliError(std::string(what) + " cannot be read: " + path, kExitRefused);
  return content;
}

TextInput ResolveText(const std::string& given, bool recordsPerLine) {
  TextInput out;
  // A lone "@" names no file and is taken as text.
  if (given.size() < 2 || given[0] != '@') {
    out.text = given;
    return out;
  }
  if (given[1] == '@') {
    out.text = given.substr(1);
    return out;
  }
  const std::string file = given.substr(1);
  std::string content = ReadInput(file, "the text file");
  out.origin.file = IsStdio(file) ? "standard input" : file;
  if (!recordsPerLine) {
    // The order matters: "a\r\n" loses both characters, while "a\n\n" keeps its first line feed.
    if (!content.empty() && content.back() == '\n') content.pop_back();
    if (!content.empty() && content.back() == '\r') content.pop_back();
    out.text = std::move(content);
    return out;
  }
  std::istringstream lines(content);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counted before any line is skipped, so the numbers match the file as an editor shows it.
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
      std::size_t end = trimmed.find(';', start);
      std::string record = Trim(trimmed.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (!record.empty()) {
        if (!out.text.empty()) out.text += ';';
        out.text += record;
        // One entry per record, not per line, which keeps recordLines parallel to the records in
        // the text. Lines "1 10; 2 20", "# note" and "NODATA 0" give "1 10;2 20;NODATA 0" with 1,
        // 1, 3. Empty records, as after a trailing ';', add neither text nor number.
        out.origin.recordLines.push_back(number);
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return out;
}

}  // namespace ka::cli
