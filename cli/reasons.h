// The reasons behind a failure, said in words on lines of their own after
// the message the library or the command gives: what is wrong with a named
// file, which record of a text or which line of a kernel file is at fault,
// what a status code means. The messages themselves stay as they are.
#pragma once

#include <string>
#include <vector>

#include "cli/module_host.h"

namespace ka::cli {

// What keeps a file from being read: "file not found", "not a regular file
// (a folder)", "permission denied", ...; empty when it can be opened.
std::string FileProblem(const std::string& path);

// Where the records of a text came from: a file read with @FILE, one
// record a line, remembers the line each record stood on.
struct TextOrigin {
  std::string file;              // empty: typed on the command line
  std::vector<int> recordLines;  // line of record i (remap files), when known
};

// Lines saying why a value of the type (its own name, as it answers it)
// rejected the text; empty when no reason can be told beyond the message.
std::vector<std::string> RejectionReasons(const LoadedModule& module, const std::string& typeName,
                                          const std::string& text, const TextOrigin& origin);

// Builds the "PATH: reason" note for a file a command could not use.
std::vector<std::string> FileNotes(const std::string& path);

}  // namespace ka::cli
