#include "cli/serve_data.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace ka::cli::serve {

namespace fs = std::filesystem;

namespace {

// Longest path text taken, in bytes; longer names nothing here.
constexpr std::size_t kMaxPathBytes = 4096;
constexpr int kMaxListDepth = 8;
// Rests of a text looked at as one path; each costs a look-up of at most
// kMaxPathBytes, so the check stays linear in the text.
constexpr int kMaxTails = 64;

bool UsablePath(std::string_view p) {
  return !p.empty() && p.size() <= kMaxPathBytes && p.find('\0') == std::string_view::npos;
}

// Blanks and control characters: whatever a reader of the text may drop
// around a path.
bool Blank(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

DataFolder::DataFolder(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  if (ec || !fs::is_directory(canonical, ec))
    throw std::runtime_error("the data folder " + root.string() + " is not an existing folder");
  root_ = canonical;
}

bool DataFolder::Holds(const fs::path& canonical) const {
  auto f = canonical.begin();
  for (auto d = root_.begin(); d != root_.end(); ++d, ++f) {
    if (d->empty()) continue;
    if (f == canonical.end() || *f != *d) return false;
  }
  return true;
}

std::optional<fs::path> DataFolder::Resolve(std::string_view path) const {
  if (!UsablePath(path)) return std::nullopt;
  fs::path p(path);
  if (p.is_relative()) p = root_ / p;
  std::error_code ec;
  // Links are followed as far as the path exists; what is left is made
  // plain, so that "a/../../x" cannot climb out.
  fs::path canonical = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  if (!Holds(canonical)) return std::nullopt;
  return canonical;
}

std::string DataFolder::EscapingPath(std::string_view text) const {
  // A document repeats its words (tag names, keywords): each is looked up
  // on the file system once.
  std::unordered_set<std::string_view> seen;
  auto escapes = [&](std::string_view piece) {
    piece = Trimmed(piece);
    if (!UsablePath(piece)) return false;
    if (!seen.insert(piece).second) return false;
    // A lone operator of an expression ("/", "..") opens nothing.
    if (piece.find_first_not_of("/.") == std::string_view::npos) return false;
    fs::path p(piece);
    if (p.is_relative()) p = root_ / p;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec)) || ec) return false;
    fs::path canonical = fs::weakly_canonical(p, ec);
    return ec || !Holds(canonical);
  };
  if (escapes(text)) return std::string(Trimmed(text));
  // Quoted parts, which may hold blanks.
  for (std::size_t open = text.find('\''); open != std::string_view::npos;) {
    const std::size_t close = text.find('\'', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view quoted = text.substr(open + 1, close - open - 1);
    if (escapes(quoted)) return std::string(Trimmed(quoted));
    open = text.find('\'', close + 1);
  }
  // Words between blanks and the separators of the text forms.
  auto separator = [](char c) {
    return Blank(c) || c == ';' || c == '(' || c == ')' || c == '\'' || c == ',' || c == '<' || c == '>' || c == '"' ||
           c == '=';
  };
  std::size_t i = 0;
  int tails = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !separator(text[j])) ++j;
    if (j > i && escapes(text.substr(i, j - i))) return std::string(text.substr(i, j - i));
    // A path that holds blanks and ends the text ("IRREGULAR /my kernels/k.txt"):
    // the rest of the text from a word that starts like a path, for the
    // first few such words.
    if (j > i && (text[i] == '/' || text[i] == '.') && tails < kMaxTails) {
      ++tails;
      if (escapes(text.substr(i))) return std::string(Trimmed(text.substr(i)));
    }
    i = j;
  }
  return {};
}

std::vector<DataFile> DataFolder::List(std::size_t most, bool* truncated) const {
  *truncated = false;
  std::vector<DataFile> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it.depth() >= kMaxListDepth) it.disable_recursion_pending();
    std::error_code fe;
    const fs::file_status link = it->symlink_status(fe);
    if (fe) continue;
    if (fs::is_symlink(link)) {
      // A link is listed when what it names is a file in the folder; a
      // link to a folder is not walked into.
      it.disable_recursion_pending();
      const auto target = Resolve(p.string());
      if (!target || !fs::is_regular_file(*target, fe)) continue;
    } else if (!fs::is_regular_file(link)) {
      continue;
    }
    if (files.size() == most) {
      *truncated = true;
      break;
    }
    std::uintmax_t size = fs::file_size(p, fe);
    // The entry's own name, not where a link leads.
    files.push_back({p.lexically_relative(root_).generic_string(), fe ? 0 : size});
  }
  std::sort(files.begin(), files.end(), [](const DataFile& a, const DataFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace ka::cli::serve
