// The data folder of `kalmeno serve`: every path a request names, and every
// path inside a value text, must lie in it once links are followed. The
// host's data services are told the same folder (KALMENO_DATA_ROOT), so
// that what the library opens deep inside a value, a kernel file, a table
// file or an imported document, stays in it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ka::cli::serve {

struct DataFile {
  std::string path;  // relative to the folder, '/' separated
  std::uintmax_t size = 0;
};

class DataFolder {
 public:
  // `root` must name an existing folder; it is made canonical. Throws
  // std::runtime_error otherwise.
  explicit DataFolder(const std::filesystem::path& root);

  const std::filesystem::path& Root() const { return root_; }

  // A path of a request, relative to the folder or absolute: the path,
  // canonical where it exists, when it lies in the folder; nothing when it
  // lies outside or names nothing a file system can hold (empty, NUL, too
  // long).
  std::optional<std::filesystem::path> Resolve(std::string_view path) const;

  // The first piece of a value text (the whole text, a quoted part, a
  // word, or the rest of the text from one of its first 64 words that
  // start with '/' or '.') that names an existing file or folder outside
  // the data folder;
  // empty when there is none. Relative pieces are taken from the folder,
  // which is the server's working folder.
  std::string EscapingPath(std::string_view text) const;

  // The files of the folder and its subfolders, hidden ones left out, in
  // name order, at most `most` of them (`truncated` says when more exist).
  std::vector<DataFile> List(std::size_t most, bool* truncated) const;

 private:
  bool Holds(const std::filesystem::path& canonical) const;

  std::filesystem::path root_;
};

}  // namespace ka::cli::serve
