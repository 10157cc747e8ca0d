// The registry file: parsing, writing, locking and the look-ups on top.
// The file format is described in docs/registry.md.
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/bstr.h"
#include "platform/internal.h"

namespace ka::detail {

// Keeps a tree of named keys and text values in one file and answers look-ups and edits on it. A
// look-up reads the file under a shared lock and parses it, or reuses the last parsed tree when
// the text is the same. A change takes the exclusive lock, loads the tree, runs the caller's
// function on it and replaces the file if something changed. Two thread-local pointers redirect
// look-ups inside a running change or grouped read to the tree already in hand, which also keeps a
// thread from waiting on its own lock.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Reads from the descriptor's current position to the end and leaves closing it to the caller.
// Exactly maxBytes is still accepted. On failure *out may hold what was read so far, so callers
// must go by the result.
bool ReadFileCapped(int fd, std::size_t maxBytes, std::string* out) {
  out->clear();
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > maxBytes) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (out->size() + static_cast<std::size_t>(n) > maxBytes) return false;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace ka::detail

namespace ka::registry {
namespace {

using detail::LowerAscii;

constexpr std::size_t kMaxPath = 255;
constexpr std::size_t kMaxFile = 64u << 20;
constexpr std::size_t kMaxLine = 1u << 20;

// One key: subkeys in creation order with a case-blind index, values the same.
struct Node {
  std::string name;
  // Owning the children through pointers keeps each node at a fixed address while this vector
  // grows, which the raw pointers in childIndex depend on.
  std::vector<std::unique_ptr<Node>> children;
  std::unordered_map<std::string, Node*> childIndex;
  std::vector<std::pair<std::string, std::string>> values;
  std::unordered_map<std::string, std::size_t> valueIndex;

  Node* Child(std::string_view n) const {
    auto it = childIndex.find(LowerAscii(n));
    return it == childIndex.end() ? nullptr : it->second;
  }
  // The caller must have checked that the name is absent: with a duplicate, emplace would leave
  // the index on the old node and the new one could not be found by name.
  Node* AddChild(std::string_view n) {
    auto node = std::make_unique<Node>();
    node->name = n;
    Node* raw = node.get();
    childIndex.emplace(LowerAscii(n), raw);
    children.push_back(std::move(node));
    return raw;
  }
  // Frees the child with its whole subtree, so c is dangling afterwards. The index entry goes
  // first because its key is computed from c->name.
  void RemoveChild(Node* c) {
    childIndex.erase(LowerAscii(c->name));
    for (auto it = children.begin(); it != children.end(); ++it)
      if (it->get() == c) {
        children.erase(it);
        break;
      }
  }
  const std::string* Value(std::string_view n) const {
    auto it = valueIndex.find(LowerAscii(n));
    return it == valueIndex.end() ? nullptr : &values[it->second].second;
  }
  // True when something changed.
  bool SetValue(std::string_view n, std::string_view data) {
    // One emplace does both the search and the insertion: values.size() is the position a new
    // entry is about to get, and is not stored when the name exists. With two values present, a
    // new name maps to 2 and is appended as values[2].
    auto [it, fresh] = valueIndex.emplace(LowerAscii(n), values.size());
    if (fresh) {
      values.emplace_back(std::string(n), std::string(data));
      return true;
    }
    std::string& d = values[it->second].second;
    // Equal data reports no change, which lets a session that sets the same values again skip
    // writing the file.
    if (d == data) return false;
    d = data;
    return true;
  }
};

// Splits a key path; refuses empty, over-long and control-character names.
[[nodiscard]] HRESULT Split(std::string_view path, std::vector<std::string_view>* parts) {
  parts->clear();
  if (path.empty() || path.size() > kMaxPath) return E_INVALIDARG;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last name is closed by the same branch as the
  // others. For "A\B" it stores A at i = 1 and B at i = 3; for "A\" the step at i = 2 finds start
  // = 2, an empty name, and the path is refused.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      if (i == start) return E_INVALIDARG;
      parts->push_back(path.substr(start, i - start));
      start = i + 1;
    } else if (static_cast<unsigned char>(path[i]) < 0x20 || path[i] == 0x7F) {
      return E_INVALIDARG;
    }
  }
  return S_OK;
}

// Null covers both an invalid path and a missing key, so callers that must tell them apart run
// Split first. The result may lie in a snapshot shared between threads, so it must only be read
// through, in spite of the cast.
Node* Find(const Node& root, std::string_view path) {
  std::vector<std::string_view> parts;
  if (FAILED(Split(path, &parts))) return nullptr;
  const Node* n = &root;
  for (auto p : parts) {
    n = n->Child(p);
    if (!n) return nullptr;
  }
  return const_cast<Node*>(n);
}

// ---- text form ----

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at s[*i] == '"'; *i ends past the closing quote.
bool ReadQuoted(std::string_view s, std::size_t* i, std::string* out) {
  out->clear();
  if (*i >= s.size() || s[*i] != '"') return false;
  for (std::size_t k = *i + 1; k < s.size(); ++k) {
    char c = s[k];
    if (c == '"') {
      *i = k + 1;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++k >= s.size()) return false;
    switch (s[k]) {
      case '\\':
        out->push_back('\\');
        break;
      case '"':
        out->push_back('"');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'x': {
        // Exactly two hex digits must follow. \x1F gives 1 * 16 + 15 = 31, and k then skips both
        // digits so that the loop's own step lands after them.
        if (k + 2 >= s.size()) return false;
        int h = HexValue(s[k + 1]), l = HexValue(s[k + 2]);
        if (h < 0 || l < 0) return false;
        out->push_back(static_cast<char>(h * 16 + l));
        k += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

void WriteQuoted(std::string_view s, std::string* out) {
  out->push_back('"');
  for (char c : s) {
    // char may be signed, and UTF-8 bytes from 0x80 up would then be negative and pass the < 0x20
    // test. Through unsigned char they are copied as they are.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        *out += "\\\\";
        break;
      case '"':
        *out += "\\\"";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char b[5];
          std::snprintf(b, sizeof b, "\\x%02X", u);
          *out += b;
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

// Adds to root line by line and stops at the first invalid line, leaving the earlier ones in the
// tree, so callers must discard the tree on false. A key header that appears again continues the
// same key, and a repeated value name takes the last data.
bool Parse(std::string_view text, Node* root) {
  Node* current = nullptr;
  std::vector<std::string_view> parts;
  std::string name, data;
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // tolerate a byte order mark
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    if (eol - pos > kMaxLine) return false;
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.size() < 3 || line.back() != ']') return false;
      if (FAILED(Split(line.substr(1, line.size() - 2), &parts))) return false;
      Node* n = root;
      for (auto p : parts) {
        Node* c = n->Child(p);
        n = c ? c : n->AddChild(p);
      }
      current = n;
      continue;
    }
    if (!current) return false;
    std::size_t i = 0;
    if (line[0] == '@') {
      name.clear();
      i = 1;
    } else if (!ReadQuoted(line, &i, &name)) {
      return false;
    }
    if (i >= line.size() || line[i] != '=') return false;
    ++i;
    if (!ReadQuoted(line, &i, &data) || i != line.size()) return false;
    current->SetValue(name, data);
  }
  return true;
}

// Writes a key before its subkeys and in creation order, so parsing the text again rebuilds the
// same order. A key without values still gets its header line, or an empty key would vanish on the
// next load. path is one buffer shared by the recursion: with path "A" and child B, keep is 1, the
// buffer becomes "A\B" and is cut back to "A" for the next child.
void Write(const Node& n, std::string& path, std::string* out) {
  std::size_t keep = path.size();
  for (const auto& c : n.children) {
    if (!path.empty()) path.push_back('\\');
    path += c->name;
    *out += '[';
    *out += path;
    *out += "]\n";
    for (const auto& [name, data] : c->values) {
      if (name.empty())
        out->push_back('@');
      else
        WriteQuoted(name, out);
      out->push_back('=');
      WriteQuoted(data, out);
      out->push_back('\n');
    }
    Write(*c, path, out);
    path.resize(keep);
  }
}

std::string Serialize(const Node& root) {
  std::string out = "# kalmeno registry, format 1 (UTF-8; see the project's docs/registry.md)\n";
  std::string path;
  Write(root, path, &out);
  return out;
}

// ---- file access ----

class LockFile {
 public:
  // Shared or exclusive lock on "<registry>.lock"; create makes the folder.
  LockFile(const std::string& registry, bool exclusive, bool create) {
    // The lock sits on a file of its own because Store replaces the registry file by rename: a
    // lock on the registry itself would stay with the old file while others open the new one.
    std::string path = registry + ".lock";
    if (create) {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(registry).parent_path(), ec);
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 && !exclusive) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // Waits without a time limit; a signal just restarts the wait. The lock belongs to this one
    // open of the file, so a second LockFile in the same thread would wait forever on an exclusive
    // one it already holds.
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads the registry file's text; a missing file is an empty text.
[[nodiscard]] HRESULT ReadText(const std::string& path, std::string* text) {
  text->clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // No file yet means an empty registry, so first use needs no setup. Other errors must fail:
  // taking them as empty would let a following Store replace existing data with a nearly empty
  // file.
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? S_OK : REGDB_E_READREGDB;
  bool ok = detail::ReadFileCapped(fd, kMaxFile, text);
  ::close(fd);
  return ok ? S_OK : REGDB_E_READREGDB;
}

[[nodiscard]] HRESULT Load(const std::string& path, Node* root) {
  std::string text;
  HRESULT hr = ReadText(path, &text);
  if (FAILED(hr)) return hr;
  return Parse(text, root) ? S_OK : REGDB_E_READREGDB;
}

// Finds the permissions a plain open would give a new file. umask() can be read only by setting
// it, which would affect files other threads create meanwhile, so the value is taken from /proc;
// without it 022 is assumed. Umask 077 gives 0666 & ~077 = 0600, and 022 gives 0644.
mode_t CreateMode() {
  mode_t old = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned m;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        old = static_cast<mode_t>(m);
        break;
      }
    std::fclose(f);
  }
  return 0666 & ~old;
}

[[nodiscard]] HRESULT Store(const std::string& path, const std::string& text) {
  // The temporary file lies beside the target because rename replaces atomically only within one
  // file system. mkostemp writes the chosen name back into tmp.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return REGDB_E_WRITEREGDB;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  struct stat st;
  // mkostemp creates the file with owner-only access, so the mode must be set by hand: that of the
  // file being replaced, or the default for a first one.
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : CreateMode();
  // The data has to reach the disk before the rename makes it visible, or a crash could leave the
  // name pointing at incomplete content.
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return REGDB_E_WRITEREGDB;
  }
  // Syncing the folder makes the rename itself last through a crash. Its result does not count, as
  // the new file is already in place by then.
  std::string dir = std::filesystem::path(path).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return S_OK;
}

// Parsed copy of the last text read, reused while the file holds the same
// text: reading is cheap, parsing on every look-up of a busy creation path
// is not.
struct Snapshot {
  std::string text;
  std::shared_ptr<const Node> root;
};

std::mutex& SnapshotMutex() {
  static auto* m = new std::mutex;  // process lifetime: used from any thread until exit
  return *m;
}
Snapshot& Cached() {
  static auto* s = new Snapshot;
  return *s;
}

[[nodiscard]] HRESULT ReadTree(std::shared_ptr<const Node>* out) {
  std::string path = Location();
  std::string text;
  {
    // The lock covers the reading alone. Comparing and parsing work on the private copy under the
    // mutex, so they do not hold up a writer in another process.
    LockFile lock(path, false, false);
    HRESULT hr = ReadText(path, &text);
    if (FAILED(hr)) return hr;
  }
  std::lock_guard g(SnapshotMutex());
  Snapshot& s = Cached();
  if (s.root && s.text == text) {
    *out = s.root;
    return S_OK;
  }
  auto root = std::make_shared<Node>();
  if (!Parse(text, root.get())) return REGDB_E_READREGDB;
  // The cache is replaced only after a successful parse. Readers still holding the previous tree
  // keep it alive through their shared_ptr, and a tree is not modified once it is published here.
  s.text = std::move(text);
  s.root = root;
  *out = std::move(root);
  return S_OK;
}

[[nodiscard]] HRESULT GetFrom(const Node& root, const std::string& key, const std::string& name, std::string* data) {
  if (!data) return E_POINTER;
  std::vector<std::string_view> parts;
  if (FAILED(Split(key, &parts))) return E_INVALIDARG;
  Node* n = Find(root, key);
  if (!n) return REGDB_E_KEYMISSING;
  const std::string* v = n->Value(name);
  if (!v) return REGDB_E_KEYMISSING;
  *data = *v;
  return S_OK;
}

[[nodiscard]] HRESULT SubKeysFrom(const Node& root, const std::string& key, std::vector<std::string>* names) {
  if (!names) return E_POINTER;
  names->clear();
  std::vector<std::string_view> parts;
  if (FAILED(Split(key, &parts))) return E_INVALIDARG;
  Node* n = Find(root, key);
  if (!n) return REGDB_E_KEYMISSING;
  for (const auto& c : n->children) names->push_back(c->name);
  return S_OK;
}

// The Edit handed to callers, working directly on the session's tree. It stores nothing itself:
// dirty_ records whether the tree changed, and Session decides from that. One object serves all
// Change calls joined into a transaction, so dirty_ adds up over them.
class EditSession final : public Edit {
 public:
  explicit EditSession(Node* root) : root_(root) {}
  bool Dirty() const { return dirty_; }

  HRESULT CreateKey(const std::string& key) override {
    Node* n;
    return Make(key, &n);
  }
  HRESULT SetValue(const std::string& key, const std::string& name, const std::string& data) override {
    Node* n;
    HRESULT hr = Make(key, &n);
    if (FAILED(hr)) return hr;
    if (n->SetValue(name, data)) dirty_ = true;
    return S_OK;
  }
  HRESULT GetValue(const std::string& key, const std::string& name, std::string* data) override {
    return GetFrom(*root_, key, name, data);
  }
  bool KeyExists(const std::string& key) override { return Find(*root_, key) != nullptr; }
  HRESULT SubKeys(const std::string& key, std::vector<std::string>* names) override {
    return SubKeysFrom(*root_, key, names);
  }
  HRESULT DeleteKey(const std::string& key) override { return Delete(key, false); }
  HRESULT DeleteTree(const std::string& key) override { return Delete(key, true); }

 private:
  // The path is checked in full before the first node is added, so an invalid one leaves the tree
  // untouched.
  [[nodiscard]] HRESULT Make(const std::string& key, Node** out) {
    std::vector<std::string_view> parts;
    HRESULT hr = Split(key, &parts);
    if (FAILED(hr)) return hr;
    Node* n = root_;
    for (auto p : parts) {
      Node* c = n->Child(p);
      if (!c) {
        c = n->AddChild(p);
        dirty_ = true;
      }
      n = c;
    }
    *out = n;
    return S_OK;
  }
  [[nodiscard]] HRESULT Delete(const std::string& key, bool tree) {
    std::vector<std::string_view> parts;
    HRESULT hr = Split(key, &parts);
    if (FAILED(hr)) return hr;
    Node* parent = root_;
    // Stops one name short, because removal goes through the parent: for A\B\C it ends on B, and C
    // is looked up there. With a single name the parent is the root.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      parent = parent->Child(parts[i]);
      if (!parent) return REGDB_E_KEYMISSING;
    }
    Node* n = parent->Child(parts.back());
    if (!n) return REGDB_E_KEYMISSING;
    if (!tree && !n->children.empty()) return REGDB_E_WRITEREGDB;
    parent->RemoveChild(n);
    dirty_ = true;
    return S_OK;
  }

  Node* root_;
  bool dirty_ = false;
};

// The transaction open on this thread, if any: its view of the file.
struct OpenTransaction {
  Node* root;
  EditSession* edit;
};
thread_local OpenTransaction* t_open = nullptr;

// The snapshot a Read on this thread answers from, if any.
thread_local const Node* t_read = nullptr;

// The view this thread's look-ups answer from without reading the file:
// an open transaction's, else a Read's snapshot; null when none.
const Node* OpenView() { return t_open ? t_open->root : t_read; }

}  // namespace

std::string Location() {
  std::string p = detail::Env("KALMENO_REGISTRY");
  if (!p.empty()) return p;
  std::string xdg = detail::Env("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg + "/kalmeno/registry";
  std::string home = detail::Env("HOME");
  if (home.empty()) {
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) home = res->pw_dir;
  }
  if (home.empty()) home = ".";
  return home + "/.config/kalmeno/registry";
}

[[nodiscard]] HRESULT GetValue(const std::string& key, const std::string& name, std::string* data) {
  try {
    // The view open on this thread must be asked first: inside a transaction the edits are not in
    // the file yet, and reading it would wait for the lock this thread itself holds.
    if (const Node* view = OpenView()) return GetFrom(*view, key, name, data);
    std::shared_ptr<const Node> root;
    HRESULT hr = ReadTree(&root);
    if (FAILED(hr)) return hr;
    return GetFrom(*root, key, name, data);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

bool KeyExists(const std::string& key) {
  try {
    if (const Node* view = OpenView()) return Find(*view, key) != nullptr;
    std::shared_ptr<const Node> root;
    if (FAILED(ReadTree(&root))) return false;
    return Find(*root, key) != nullptr;
  } catch (...) {
    return false;
  }
}

[[nodiscard]] HRESULT SubKeys(const std::string& key, std::vector<std::string>* names) {
  try {
    if (const Node* view = OpenView()) return SubKeysFrom(*view, key, names);
    std::shared_ptr<const Node> root;
    HRESULT hr = ReadTree(&root);
    if (FAILED(hr)) return hr;
    return SubKeysFrom(*root, key, names);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

namespace {

// Turns exceptions from f into status codes. Session and Read rely on this to reach the line that
// clears their thread-local pointer after a throwing body.
template <class F>
[[nodiscard]] HRESULT Guard(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// One locked read-modify-write: the file is locked and read, the body runs
// with the view open for this thread (its own look-ups read the view, not
// the file), and the view is written back when it changed, after a failing
// body too when keepOnFailure.
[[nodiscard]] HRESULT Session(bool keepOnFailure, const std::function<HRESULT(EditSession&)>& body) {
  return Guard([&]() -> HRESULT {
    std::string path = Location();
    // Taken before loading and held until after Store, because the destructor runs on leaving this
    // lambda. Loading first would let another writer's changes in between be overwritten.
    LockFile lock(path, true, true);
    if (!lock.Held()) return REGDB_E_WRITEREGDB;
    Node root;
    HRESULT hr = Load(path, &root);
    if (FAILED(hr)) return hr;
    EditSession edit(&root);
    OpenTransaction open{&root, &edit};
    t_open = &open;
    hr = Guard([&] { return body(edit); });
    t_open = nullptr;
    // Change passes keepOnFailure as false and so drops the edits of a failing body; Transaction
    // passes true and stores them. If the body fails and the store works, the caller still gets
    // the body's status, but a failed store takes its place.
    if (!edit.Dirty() || (FAILED(hr) && !keepOnFailure)) return hr;
    HRESULT stored = Store(path, Serialize(root));
    return FAILED(stored) ? stored : hr;
  });
}

}  // namespace

[[nodiscard]] HRESULT Change(const std::function<HRESULT(Edit&)>& body) {
  if (!body) return E_INVALIDARG;
  // A second session here would wait on this thread's own lock, so the body joins the open one.
  // Storing is left to the outermost call, whose rule for failures then applies.
  if (t_open) return Guard([&] { return body(*t_open->edit); });
  return Session(false, [&](EditSession& edit) { return body(edit); });
}

[[nodiscard]] HRESULT Read(const std::function<HRESULT()>& body) {
  if (!body) return E_INVALIDARG;
  if (OpenView()) return Guard(body);
  return Guard([&]() -> HRESULT {
    std::shared_ptr<const Node> root;
    HRESULT hr = ReadTree(&root);
    if (FAILED(hr)) return hr;
    // The local shared_ptr keeps the tree alive while t_read points at it, even if another thread
    // replaces the cache. No file lock is held here, so a Change inside the body can open its own
    // session; look-ups after it still answer from this older snapshot.
    t_read = root.get();
    hr = Guard(body);
    t_read = nullptr;
    return hr;
  });
}

HRESULT Transaction(const std::function<HRESULT()>& body) {
  if (!body) return E_INVALIDARG;
  if (t_open) return Guard(body);
  return Session(true, [&](EditSession&) { return body(); });
}

}  // namespace ka::registry

// An empty ProgID text counts as not registered, just like a missing key, and *progId is null on
// every failure past the pointer check.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_POINTER;
  *progId = nullptr;
  try {
    std::string text;
    HRESULT hr = ka::registry::GetValue("CLSID\\" + ka::GuidToString(clsid) + "\\ProgID", "", &text);
    if (hr == REGDB_E_KEYMISSING || (SUCCEEDED(hr) && text.empty())) return REGDB_E_CLASSNOTREG;
    if (FAILED(hr)) return hr;
    std::u16string wide = ka::Utf8ToUtf16(text);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = out;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
  if (!progId || !out) return E_INVALIDARG;
  *out = GUID_NULL;
  try {
    std::string name = ka::Utf16ToUtf8(progId);
    // A separator would make the name reach into a deeper key, so it is refused before the path is
    // built.
    if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
    std::string text;
    HRESULT hr = ka::registry::GetValue(name + "\\CLSID", "", &text);
    if (hr == REGDB_E_KEYMISSING || hr == E_INVALIDARG) return CO_E_CLASSSTRING;
    if (FAILED(hr)) return hr;
    return ka::GuidFromString(text, out) ? S_OK : CO_E_CLASSSTRING;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

void* CoTaskMemAlloc(std::size_t n) {
  if (ka::AllocationRefused()) return nullptr;
  // malloc(0) may return null; asking for at least one byte leaves null to mean failure.
  void* p = std::malloc(n ? n : 1);
  if (!p) ka::NoteAllocationFailure();
  return p;
}
void CoTaskMemFree(void* p) { std::free(p); }
