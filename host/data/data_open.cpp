// GDAL start-up and the local-data policy every open goes through. Part of
// the data module (docs/data_services.md).
#include "host/data/data_open.h"

#include "framework/host_clsids.h"
#include "platform/bstr.h"
#include "platform/creation.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstring>

#include <pugixml.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/errorinfo.h"

namespace ka::host::data {

namespace {

// What KALMENO_DATA_ALLOW lifts, read on every open so that a process may
// change it.
struct Allowed {
  bool network = false;  // virtual and network file systems, server drivers
  bool raw = false;      // raw bands of virtual rasters
  bool outside = false;  // virtual sources outside the virtual file's folder
};

Allowed AllowedNow() {
  Allowed a;
  const char* v = std::getenv("KALMENO_DATA_ALLOW");
  std::string_view list(v ? v : "");
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item == "network")
      a.network = true;
    else if (item == "raw")
      a.raw = true;
    else if (item == "outside")
      a.outside = true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return a;
}

// Drivers whose datasets live on servers or in databases.
constexpr const char* kServerDrivers[] = {"WMS", "WMTS", "WCS", "HTTP", "PLMOSAIC", "PLScenes", "EEDA", "EEDAI", "DAAS",
                                          "OGCAPI", "STACTA", "STACIT", "NGW", "Elasticsearch", "CouchDB", "WFS",
                                          "OAPIF", "CSW", "Carto", "AmigoCloud", "PostgreSQL", "PostGISRaster", "MySQL",
                                          "MSSQLSpatial", "OCI", "ODBC", "MongoDBv3", "GNMDatabase", "HANA",
                                          // Runs an outside program on the data.
                                          "GPSBabel"};

bool IsServerDriver(std::string_view name) {
  for (const char* d : kServerDrivers)
    if (name == d) return true;
  return false;
}

// Every registered driver except those that reach servers, as GDAL's
// null-terminated list of names; made once.
const char* const* LocalDriverList() {
  static const auto list = [] {
    struct Names {
      std::vector<std::string> names;
      std::vector<const char*> list;
    } n;
    for (int i = 0; i < GDALGetDriverCount(); ++i) {
      const char* name = GDALGetDriverShortName(GDALGetDriver(i));
      if (name && !IsServerDriver(name)) n.names.emplace_back(name);
    }
    for (const std::string& name : n.names) n.list.push_back(name.c_str());
    n.list.push_back(nullptr);
    return n;
  }();
  return list.list.data();
}

// A path that names a local file by itself: no virtual file system, no
// "scheme://" and no "DRIVER:" prefix (a colon before the first slash).
bool IsPlainLocalPath(std::string_view p) {
  if (p.rfind("/vsi", 0) == 0) return false;
  if (p.find("://") != std::string_view::npos) return false;
  std::size_t colon = p.find(':');
  return colon == std::string_view::npos || p.find('/') < colon;
}

// The local file inside a subdataset name of a container driver
// ("GPKG:/data/two.gpkg:dem", "NETCDF:\"/data/t.nc\":temp",
// "GTIFF_DIR:2:/data/pages.tif"); empty when the path is no such name.
std::string SubdatasetFile(std::string_view p) {
  static constexpr std::string_view kContainers[] = {"GPKG", "NETCDF", "HDF5", "HDF4_SDS", "HDF4_EOS", "GTIFF_DIR"};
  const std::size_t colon = p.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view driver = p.substr(0, colon);
  bool known = false;
  for (std::string_view c : kContainers) known = known || ka::EqualsNoCaseAscii(driver, c);
  if (!known) return {};
  std::string_view rest = p.substr(colon + 1);
  if (ka::EqualsNoCaseAscii(driver, "GTIFF_DIR")) {  // GTIFF_DIR:<page>:<file>
    const std::size_t page = rest.find(':');
    return page == std::string_view::npos ? std::string() : std::string(rest.substr(page + 1));
  }
  if (!rest.empty() && rest.front() == '"') {  // DRIVER:"<file>":<name>
    const std::size_t close = rest.find('"', 1);
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  const std::size_t last = rest.rfind(':');  // DRIVER:<file>:<name>
  return last == std::string_view::npos ? std::string() : std::string(rest.substr(0, last));
}

// What keeps a named file from being opened as data without waiting: a
// FIFO (whose open waits for a writer), a device or a socket. Looked at
// through a descriptor opened without blocking, so that the answer holds
// for what was opened, whatever the name is made to point to in between;
// the descriptor is handed back (-1 when none) for reading the file's head.
// Empty when the path is a regular file or a folder, or when it cannot be
// opened at all (GDAL then says why it cannot open it).
// `named` is a look at the name already taken, when there is one.
std::string SpecialFile(const std::string& path, int* opened, struct stat* identity = nullptr,
                        const struct stat* named = nullptr) {
  *opened = -1;
  struct stat st {};
  auto kind = [](mode_t mode) -> const char* {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
  };
  // The name first, so that a device is never opened at all.
  if (named)
    st = *named;
  else if (::stat(path.c_str(), &st) != 0)
    return {};
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::string("not a regular file (") + kind(st.st_mode) + ")";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return {};
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::string("not a regular file (") + kind(st.st_mode) + ")";
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {};
  }
  *opened = fd;
  if (identity) *identity = st;
  return {};
}

// Closes a descriptor when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::size_t kMaxVirtualFileBytes = 16u << 20;
constexpr int kMaxVirtualDepth = 8;

// Up to `cap` bytes of an open file from its start, `text` holding the
// first bytes already read; false when it holds more or cannot be read.
bool ReadSmall(int fd, std::size_t cap, std::string* text) {
  if (text->size() > cap) return false;
  char chunk[65536];
  off_t at = static_cast<off_t>(text->size());
  for (;;) {
    const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (text->size() + static_cast<std::size_t>(n) > cap) return false;
    text->append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
}

bool Inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

// The files a walk over virtual sources found sound, each with the deepest
// level it was checked at (sound there, it is sound at every level above):
// a file that many sources name, at every level of a nest, is read once a
// level, not once for every path to it.
using CheckedFiles = std::unordered_map<std::string, int>;

std::string Refusal(const Allowed& allowed, const std::string& file, int depth, CheckedFiles* checked,
                    struct stat* identity = nullptr, const struct stat* named = nullptr);

// The sources a virtual raster (<VRTDataset>) or virtual vector file
// (<OGRVRTDataSource>) names: each must be a local file inside the virtual
// file's folder, no band raw, and a source that is itself virtual is checked
// the same way.
std::string VirtualRefusal(const Allowed& allowed, const std::filesystem::path& file, const std::string& text,
                           int depth, CheckedFiles* checked) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype)) return {};
  const std::filesystem::path folder = file.parent_path();
  std::string reason;
  auto check = [&](pugi::xml_node node) {
    if (!reason.empty()) return;
    std::string source = node.text().get();
    while (!source.empty() && (source.back() == ' ' || source.back() == '\n' || source.back() == '\r'))
      source.pop_back();
    std::size_t lead = source.find_first_not_of(" \n\r\t");
    source.erase(0, lead == std::string::npos ? source.size() : lead);
    if (source.empty()) return;
    std::string local = source;
    if (!IsPlainLocalPath(local)) {
      // A subdataset of a container file is checked as that file.
      local = SubdatasetFile(source);
      if (local.empty() || !IsPlainLocalPath(local)) {
        if (!allowed.network) reason = "its source \"" + source + "\" is not a local file";
        return;
      }
    }
    std::filesystem::path p(local);
    if (node.attribute("relativeToVRT").as_int() == 1 || p.is_relative()) p = folder / p;
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
    if (ec) canonical = p.lexically_normal();
    std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
    if (ec) base = folder.lexically_normal();
    if (std::string outside = OutsideDataRoot(canonical.string()); !outside.empty()) {
      reason = "its source \"" + source + "\": " + outside;
      return;
    }
    if (!allowed.outside && !Inside(canonical, base)) {
      reason = "its source \"" + source + "\" lies outside the folder " + folder.string();
      return;
    }
    if (depth + 1 > kMaxVirtualDepth) {
      reason = "its sources nest deeper than " + std::to_string(kMaxVirtualDepth) + " virtual files";
      return;
    }
    const auto known = checked->find(canonical.string());
    if (known != checked->end() && known->second >= depth + 1) return;
    std::string inner = Refusal(allowed, canonical.string(), depth + 1, checked);
    if (!inner.empty())
      reason = "its source \"" + source + "\": " + inner;
    else
      (*checked)[canonical.string()] = depth + 1;
  };
  for (pugi::xpath_node band : doc.select_nodes("//VRTRasterBand[@subClass='VRTRawRasterBand']")) {
    if (!allowed.raw) return "it has a raw band";
    check(band.node().child("SourceFilename"));
  }
  for (pugi::xpath_node n : doc.select_nodes("//SourceFilename | //SrcDataSource")) check(n.node());
  return reason;
}

std::string Refusal(const Allowed& allowed, const std::string& file, int depth, CheckedFiles* checked,
                    struct stat* identity, const struct stat* named) {
  Descriptor d;
  const std::string special = SpecialFile(file, &d.fd, identity, named);
  if (!special.empty()) return special;
  if (d.fd < 0) return {};
  char buffer[1024];
  ssize_t n = -1;
  do n = ::pread(d.fd, buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  const std::string_view head(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (head.find("<VRTDataset") == std::string_view::npos && head.find("<OGRVRTDataSource") == std::string_view::npos)
    return {};
  // The head is not read again.
  std::string text(head);
  if (!ReadSmall(d.fd, kMaxVirtualFileBytes, &text))
    return "the virtual file is larger than " + std::to_string(kMaxVirtualFileBytes >> 20) + " MB";
  return VirtualRefusal(allowed, std::filesystem::path(file), text, depth, checked);
}

// The refusal for a path, with the identity of the file it names as it
// was opened to be looked at (when it is a plain local regular file).
std::string RefusalOf(const std::string& path, const Allowed& allowed, struct stat* identity, bool* identified,
                      const struct stat* named = nullptr) {
  if (!IsPlainLocalPath(path)) {
    if (allowed.network) return {};
    // A subdataset of a local container file opens like the file.
    const std::string inner = SubdatasetFile(path);
    if (inner.empty() || !IsPlainLocalPath(inner)) return "\"" + path + "\" is not a local file";
    return RefusalOf(inner, allowed, nullptr, nullptr);
  }
  // A look at the name taken by StateOf has found it inside the data folder.
  if (!named)
    if (std::string outside = OutsideDataRoot(path); !outside.empty()) return outside;
  CheckedFiles checked;
  struct stat st {};
  std::string why = Refusal(allowed, path, 0, &checked, &st, named);
  if (identity && S_ISREG(st.st_mode)) {
    *identity = st;
    *identified = true;
  }
  return why.empty() ? why : path + ": " + why;
}

}  // namespace

void PostDataError(const std::string& text) {
  ComPtr<ICreateErrorInfo> info;
  if (SUCCEEDED(CreateErrorInfo(info.Put()))) {
    std::u16string wide = BytesToUtf16(text);  // it may quote a path as its bytes
    info->SetDescription(wide.c_str());
    info->SetSource(u"kalmeno data services");
    if (auto e = info.As<IErrorInfo>()) SetErrorInfo(0, e.Get());
  }
}

namespace {

// The innermost scope of each thread, behind a thread key rather than a
// thread_local: this module is loaded at run time, and glibc allocates a
// loaded module's thread_local storage on a thread's first touch, ending the
// process when memory is short. A key's slot is in the thread itself.
struct ScopeKey {
  pthread_key_t key{};
  bool made = false;
  ScopeKey() { made = ::pthread_key_create(&key, nullptr) == 0; }
};
ScopeKey& Scopes() {
  static ScopeKey k;
  return k;
}
GdalFailures* InnermostScope() {
  ScopeKey& k = Scopes();
  return k.made ? static_cast<GdalFailures*>(::pthread_getspecific(k.key)) : nullptr;
}
bool SetInnermostScope(GdalFailures* scope) {
  ScopeKey& k = Scopes();
  return k.made && ::pthread_setspecific(k.key, scope) == 0;
}

bool Holds(const char* text, const char* part) {
  const std::size_t n = std::strlen(part);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, part, n) == 0) return true;
  return false;
}

// GDAL prints nothing: its failures reach callers as status codes. One it
// ran out of memory for is counted as the runtime counts its own, so that
// work that goes on past a failing step (an import) does not hand out a
// result that memory left short; a warning counts too, as libtiff goes on
// with what it could not read (a strip's offsets) and hands out cells that
// are not the file's.
void CPL_STDCALL QuietErrors(CPLErr kind, CPLErrorNum number, const char* message) {
  NoteGdalError(kind, number, message);
}

}  // namespace

bool SaysOutOfMemory(CPLErrorNum number, const char* message) {
  if (number == CPLE_OutOfMemory) return true;
  if (!message) return false;
  // libtiff's words for an allocation that failed, which GDAL passes on as
  // CPLE_AppDefined.
  for (const char* words : {"out of memory", "cannot allocate", "failed to allocate", "no space for", "malloc("})
    if (Holds(message, words)) return true;
  return false;
}

void NoteGdalError(CPLErr kind, CPLErrorNum number, const char* message) noexcept {
  const bool memory = SaysOutOfMemory(number, message);
  if (memory) ka::NoteAllocationFailure();
  const bool failure = kind >= CE_Failure && number != CPLE_OpenFailed;
  for (GdalFailures* f = InnermostScope(); f; f = f->outer_) {
    if (memory) f->memory_ = true;
    if (failure && f->first_.empty()) {
      try {
        f->first_ = message && *message ? message : "GDAL posted a failure without a message";
      } catch (...) {
        f->memory_ = true;  // no room for the reason
      }
    }
  }
}

// A scope that cannot be registered cannot tell a failed read from a sound
// one, so it answers as memory running short would.
GdalFailures::GdalFailures() : outer_(InnermostScope()) {
  if (!SetInnermostScope(this)) memory_ = true;
}
GdalFailures::~GdalFailures() {
  if (InnermostScope() == this) (void)SetInnermostScope(outer_);
}

HRESULT GdalFailures::Status() const {
  if (memory_) return E_OUTOFMEMORY;
  return first_.empty() ? S_OK : E_FAIL;
}

HRESULT GdalFailures::Answer(const std::string& what) const {
  const HRESULT hr = Status();
  if (hr == E_FAIL) PostDataError(what + ": " + first_);
  return hr;
}

void EnsureGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Quiet first, so that not even driver registration prints.
    CPLSetErrorHandler(QuietErrors);
    GDALAllRegister();
    // Virtual rasters run no code; raw bands are refused by OpenLocal unless
    // allowed, and GDAL itself then agrees.
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
  });
}

std::string LocalDataRefusal(const std::string& path) { return RefusalOf(path, AllowedNow(), nullptr, nullptr); }

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  if (!S_ISREG(st.st_mode)) return id;
  id.known = true;
  id.device = static_cast<unsigned long long>(st.st_dev);
  id.inode = static_cast<unsigned long long>(st.st_ino);
  id.size = static_cast<unsigned long long>(st.st_size);
  id.modifiedSeconds = static_cast<long long>(st.st_mtim.tv_sec);
  id.modifiedNanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
  return id;
}

DatasetPtr OpenLocal(const std::string& path, unsigned flags, const char* const* drivers, const char* const* options,
                     FileIdentity* opened, const struct stat* named) {
  EnsureGdal();
  const Allowed allowed = AllowedNow();
  struct stat identity {};
  bool identified = false;
  std::string why = RefusalOf(path, allowed, opened ? &identity : nullptr, &identified, named);
  if (!why.empty()) {
    const std::string text = "refused to open " + why +
                             " (the host opens local data only; KALMENO_DATA_ALLOW lifts this, see "
                             "docs/data_services.md)";
    Trace(text);
    PostDataError(text);
    return {};
  }
  // The driver list leaves out those that reach servers, whatever the file
  // says it is.
  std::vector<const char*> local;
  if (!allowed.network) {
    if (drivers) {
      for (const char* const* d = drivers; *d; ++d)
        if (!IsServerDriver(*d)) local.push_back(*d);
      local.push_back(nullptr);
      drivers = local.data();
    } else {
      drivers = LocalDriverList();
    }
  }
  // Raw bands are refused above; GDAL is told the same, for the sources it
  // opens itself later.
  CPLSetThreadLocalConfigOption("GDAL_VRT_ENABLE_RAWRASTERBAND", allowed.raw ? "YES" : "NO");
  if (opened) *opened = identified ? IdentityOf(identity) : FileIdentity{};
  const GdalFailures failures;
  GDALDatasetH h = GDALOpenEx(path.c_str(), flags, drivers, options, nullptr);
  CPLSetThreadLocalConfigOption("GDAL_VRT_ENABLE_RAWRASTERBAND", nullptr);
  // Memory that ran short is no "no such data": said, for the caller to
  // tell. (Another failure keeps its caller's words: GDAL's differ from
  // driver to driver for what is plainly not there.)
  if (!h && failures.OutOfMemory()) PostDataError(path + ": out of memory while GDAL read it");
  return DatasetPtr(h);
}

DatasetPtr OpenRaster(const std::string& path, FileIdentity* opened, const struct stat* named) {
  return OpenLocal(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, opened, named);
}

DatasetPtr OpenVector(const std::string& path) { return OpenLocal(path, GDAL_OF_VECTOR | GDAL_OF_READONLY); }

std::string LocalSubdatasetFile(const std::string& path) { return SubdatasetFile(path); }

}  // namespace ka::host::data
