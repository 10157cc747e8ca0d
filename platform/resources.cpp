// Module string tables and localized satellites (format: docs/resources.md).
#include "platform/resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/bstr.h"
#include "platform/internal.h"

namespace {

// Gives modules a table of strings by number and finds translated tables in files beside them. A
// module's own strings are registered from an array, while the locale in the environment selects a
// text file whose lines are parsed into a new module record. That record joins the live modules,
// is read through the same look-up and belongs to the caller until it is freed. Each entry point
// checks the handle against the live modules before touching it, and a shared string table is used
// under its mutex.
constexpr std::size_t kMaxSatellite = 16u << 20;

// The locale name to look for, reduced to "ll_CC"; empty for none.
std::string LocaleName() {
  // The first variable that is not empty decides, even when it leads to no satellite: LC_ALL=C
  // ends the search although LANG names a language. A value of de_DE.UTF-8@euro is cut to de_DE.
  static const char* const vars[] = {"KALMENO_LANG", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::string raw;
  for (const char* v : vars) {
    raw = ka::detail::Env(v);
    if (!raw.empty()) break;
  }
  std::string_view name(raw);
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  // The name becomes a folder name: anything but letters, digits, '_' and
  // '-' means no satellite rather than a path of the user's choosing.
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return {};
  return std::string(name.begin(), name.end());
}

// One "id<TAB>text" line; false for a line to skip.
bool ParseLine(std::string_view line, std::uint32_t* id, std::string* text) {
  std::size_t tab = line.find('\t');
  // UINT32_MAX has ten digits, so a longer id is refused at once. Ten digits stay far within 64
  // bits, which is why the range test can wait until after the loop.
  if (tab == 0 || tab == std::string_view::npos || tab > 10) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < tab; ++i) {
    char c = line[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  text->clear();
  for (std::size_t i = tab + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case 't':
        text->push_back('\t');
        break;
      case 'n':
        text->push_back('\n');
        break;
      case '\\':
        text->push_back('\\');
        break;
      default:
        return false;
    }
  }
  *id = static_cast<std::uint32_t>(v);
  return true;
}

// Reads a satellite file; null when it is missing, too large or holds no
// valid line.
std::unique_ptr<ModuleRecord> ReadSatellite(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string content;
  bool ok = ka::detail::ReadFileCapped(fd, kMaxSatellite, &content);
  ::close(fd);
  if (!ok) {
    ka::Trace("satellite " + path + " unreadable or too large");
    return nullptr;
  }
  auto rec = std::make_unique<ModuleRecord>();
  rec->kind = ModuleRecord::Kind::Satellite;
  rec->path = path;
  rec->count = 1;
  std::string_view all(content);
  if (all.substr(0, 3) == "\xEF\xBB\xBF") all.remove_prefix(3);
  std::string text;
  while (!all.empty()) {
    std::size_t eol = all.find('\n');
    std::string_view line = all.substr(0, eol);
    all.remove_prefix(eol == std::string_view::npos ? all.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::uint32_t id;
    // Invalid lines are skipped one by one instead of rejecting the file, and a repeated id takes
    // the last text.
    if (ParseLine(line, &id, &text)) rec->strings[id] = ka::Utf8ToUtf16(text);
  }
  if (rec->strings.empty()) return nullptr;
  return rec;
}

}  // namespace

namespace ka {

void RegisterModuleStrings(HMODULE module, const StringEntry* table, std::size_t count) {
  if (!detail::IsLiveModule(module) || (!table && count)) return;
  try {
    // The texts are copied before the mutex is taken, which keeps the locked part short and leaves
    // a failed copy without effect on the module.
    std::unordered_map<std::uint32_t, std::u16string> copy;
    copy.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::u16string_view text = table[i].text ? std::u16string_view(table[i].text) : std::u16string_view();
      copy.insert_or_assign(table[i].id, std::u16string(text.begin(), text.end()));
    }
    std::lock_guard g(module->stringsMutex);
    for (auto& [id, text] : copy) module->strings[id] = std::move(text);
  } catch (...) {
    // Out of memory: the module keeps the strings it had.
  }
}

HMODULE LoadLocalizedResourceModule(HMODULE module) {
  if (!detail::IsLiveModule(module) || module->kind != ModuleRecord::Kind::Component) return nullptr;
  try {
    std::string locale = LocaleName();
    if (locale.empty()) return nullptr;
    const std::string& file = module->path;
    std::size_t slash = file.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    std::vector<std::string> tries{locale};
    std::size_t us = locale.find('_');
    // de_DE gives the folders de_DE and then de. For a module /opt/x/libm.so the first file tried
    // is /opt/x/de_DE/libm.so.strings. A name that starts with '_' gets no second try, as its
    // language part would be empty.
    if (us != std::string::npos && us > 0) tries.push_back(locale.substr(0, us));
    for (const std::string& l : tries) {
      std::string path = dir + "/" + l + "/" + base + ".strings";
      if (auto rec = ReadSatellite(path)) {
        HMODULE m = rec.release();
        detail::AddLiveModule(m);
        Trace("satellite " + path);
        return m;
      }
    }
  } catch (...) {
  }
  return nullptr;
}

void FreeResourceModule(HMODULE satellite) {
  if (!detail::IsLiveModule(satellite) || satellite->kind != ModuleRecord::Kind::Satellite) return;
  // The record leaves the live modules before its memory goes, so that the handle is not taken for
  // a live one once it is freed.
  detail::RemoveLiveModule(satellite);
  delete satellite;
}

std::u16string LoadModuleString(HMODULE module, std::uint32_t id) {
  if (!detail::IsLiveModule(module)) return {};
  std::lock_guard g(module->stringsMutex);
  auto it = module->strings.find(id);
  // The copy is made while the mutex is held, since a concurrent registration may replace the
  // text. An unknown id and an empty text look the same to the caller.
  return it == module->strings.end() ? std::u16string() : it->second;
}

}  // namespace ka
