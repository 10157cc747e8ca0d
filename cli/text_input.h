// Texts and files as the command takes them, the Unix way: "-" names
// standard input (or output), "@FILE" stands for the text a file holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/reasons.h"

namespace ka::cli {

// The name that stands for standard input or output.
inline bool IsStdio(const std::string& path) { return path == "-"; }

// The whole content of a file, or of standard input for "-". Throws
// CliError naming `what` and saying why the file cannot be read.
std::string ReadInput(const std::string& path, const char* what);
std::vector<std::uint8_t> ReadInputBytes(const std::string& path, const char* what);

struct TextInput {
  std::string text;
  TextOrigin origin;
};

// A TEXT argument: "@FILE" is the file's text ("@-" standard input),
// "@@..." the text "@..." itself, anything else the text as given. With
// `recordsPerLine` (remaps) the file may hold one record a line: its lines
// are joined with ";", blank lines and lines starting with "#" left out,
// and each record remembers its line. A single line ending is dropped
// from any other file.
TextInput ResolveText(const std::string& given, bool recordsPerLine);

}  // namespace ka::cli
