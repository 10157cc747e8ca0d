// The path helpers and small conversions of the data services. Free of
// GDAL: the host's plain values use them too, so they stay in libkahost.
#include "host/data_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "framework/host_clsids.h"
#include "platform/creation.h"
#include "platform/errorinfo.h"

namespace ka::host::data {

namespace {
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
}  // namespace

bool NormalizePath(std::u16string_view text, std::u16string* path, std::string* utf8) {
  // Length first: a huge text is refused before anything copies it.
  if (text.size() > 2 * kMaxPathUnits) return false;
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::u16string_view t = text.substr(b, e - b);
  if (t.empty() || t.size() > kMaxPathUnits) return false;
  if (t.find(u'\0') != std::u16string_view::npos) return false;
  *path = std::u16string(t);
  *utf8 = Utf16ToBytes(t);  // the bytes given, escapes and all
  return true;
}

std::string OutsideDataRoot(const std::string& utf8) {
  const char* root = std::getenv("KALMENO_DATA_ROOT");
  if (!root || !*root) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return "the data folder " + std::string(root) + " cannot be read";
  // Links are followed as far as the path exists and the rest is made
  // plain, so that neither a link nor ".." leads out.
  const fs::path p = fs::weakly_canonical(fs::absolute(fs::path(utf8), ec), ec);
  if (ec) return utf8 + " cannot be told to lie inside the data folder " + base.string();
  auto f = p.begin();
  for (auto d = base.begin(); d != base.end(); ++d, ++f) {
    if (d->empty()) continue;
    if (f == p.end() || *f != *d) return utf8 + " lies outside the data folder " + base.string();
  }
  return {};
}

PathState StateOf(const std::string& utf8) {
  struct stat seen {};
  return StateOf(utf8, &seen);
}

PathState StateOf(const std::string& utf8, struct stat* seen) {
  if (std::string outside = OutsideDataRoot(utf8); !outside.empty()) {
    // Said once, as the thread's error object, as the data services say
    // why they refuse a dataset.
    ComPtr<ICreateErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(info.Put()))) {
      const std::u16string text = BytesToUtf16("refused to open " + outside);
      info->SetDescription(text.c_str());
      info->SetSource(u"kalmeno data services");
      if (auto e = info.As<IErrorInfo>()) SetErrorInfo(0, e.Get());
    }
    return PathState::Missing;
  }
  // Links followed, as a file's open follows them; any failure names
  // nothing here.
  if (::stat(utf8.c_str(), seen) != 0) return PathState::Missing;
  if (S_ISDIR(seen->st_mode)) return PathState::Directory;
  if (S_ISREG(seen->st_mode)) return PathState::File;
  return PathState::Other;
}

std::u16string LastComponent(std::u16string_view path) {
  std::size_t e = path.size();
  while (e > 1 && path[e - 1] == u'/') --e;
  std::u16string_view t = path.substr(0, e);
  std::size_t slash = t.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? t : t.substr(slash + 1));
}

[[nodiscard]] HRESULT CopyOut(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {
// The host code of the message for a value left empty.
constexpr LONG kEmptyValueCode = 893;

[[nodiscard]] HRESULT WithBuilder(IGPMessage** message, auto&& build) {
  if (!message) return E_POINTER;
  *message = nullptr;
  ComPtr<IGPMessageBuilder> builder;
  HRESULT hr = CreateAndRun(CLSID_GPMessageBuilder, &builder);
  if (FAILED(hr) || !builder) return FailureOf(hr);
  return build(builder.Get());
}
}  // namespace

[[nodiscard]] HRESULT SuccessMessage(IGPMessage** message) {
  return WithBuilder(message, [&](IGPMessageBuilder* b) { return b->Message(S_OK, 0, message); });
}
[[nodiscard]] HRESULT EmptyValueMessage(IGPMessage** message) {
  return WithBuilder(message, [&](IGPMessageBuilder* b) { return b->Message(E_FAIL, kEmptyValueCode, message); });
}
[[nodiscard]] HRESULT InvalidValueMessage(IGPValue* value, IGPMessage** message) {
  return WithBuilder(message, [&](IGPMessageBuilder* b) { return b->InvalidValueMessage(value, message); });
}

}  // namespace ka::host::data
