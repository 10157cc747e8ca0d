// The files a command writes: each is written beside its target (with no
// name at all where the file system allows, see platform/stream.h), and
// all are renamed into place together once every one of them is whole, so
// that a failure or a stop on the way replaces none of them. A file that
// cannot be written says why ("no space left on device").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ka::cli {

// Words for a system error number behind a failed write: "no space left on
// device", "read-only file system", "not a folder", ...
std::string WriteFailureWords(int error);

// Refuses (CliError, usage) two outputs that name one file and an output
// that names one of the inputs, compared by file identity (device and
// inode, links followed; for files not there yet, by their resolved path).
// `outputs` holds (option, path) pairs; empty paths are not outputs.
void CheckOutputsDistinct(const std::vector<std::pair<std::string, std::string>>& outputs,
                          const std::vector<std::string>& inputs);

class OutputFiles {
 public:
  OutputFiles();
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Begins an output; answers its number. Throws CliError ("cannot write
  // PATH: reason") when its file cannot be made.
  std::size_t Begin(const std::string& path);
  // Adds bytes to an output (buffered).
  void Write(std::size_t output, std::string_view bytes);
  // Renames every output into place, with Ctrl-C held back; the outputs
  // are then done. A rename that fails says so, with the outputs already
  // in place named.
  void CommitAll();

 private:
  struct File;
  static void Put(File& f, std::string_view bytes);
  void Flush(File& f);
  std::vector<std::unique_ptr<File>> files_;
};

}  // namespace ka::cli
