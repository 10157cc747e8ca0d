// Opening data: GDAL start-up, owned GDAL handles and the local-data
// policy. Part of the data module, the one library of the host that links
// GDAL (docs/data_services.md).
#pragma once

#include <cpl_error.h>
#include <gdal.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "host/data_support.h"

namespace ka::host::data {

// Registers GDAL's drivers once per process and keeps GDAL from printing:
// failures reach callers as status codes.
void EnsureGdal();

struct DatasetCloser {
  void operator()(void* h) const {
    if (h) GDALClose(static_cast<GDALDatasetH>(h));
  }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

// The identity of a regular file: device, inode, size and modification
// time; `known` is false for anything else.
struct FileIdentity {
  bool known = false;
  unsigned long long device = 0, inode = 0, size = 0;
  long long modifiedSeconds = 0, modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `st` describes (not known unless a regular file).
FileIdentity IdentityOf(const struct stat& st);

// Read-only opens; null when GDAL cannot open the path as that kind or the
// local-data policy below refuses it. `opened`, when given, receives the
// identity of the file at a plain path as the policy looked at it, before
// GDAL opens it (not known for any other path). `named`, when given, is
// what a look at the plain path found a moment before (StateOf's), which
// the policy then takes for its own look at the name and for its check
// that the path lies inside the data folder.
DatasetPtr OpenRaster(const std::string& path, FileIdentity* opened = nullptr, const struct stat* named = nullptr);
DatasetPtr OpenVector(const std::string& path);

// The one way data is opened: local files only. Refused, unless
// KALMENO_DATA_ALLOW says otherwise (docs/data_services.md, "Local data
// only"): a path or a source on a virtual or network file system
// ("/vsi...", "scheme://", "DRIVER:..."), the drivers that reach servers,
// raw bands of virtual rasters, and sources of a virtual raster or virtual
// vector file outside that file's folder. A refusal answers null, posts
// the reason as the thread's error object and traces it.
// `flags` are GDALOpenEx's; `drivers` (may be null) narrows the drivers.
DatasetPtr OpenLocal(const std::string& path, unsigned flags, const char* const* drivers = nullptr,
                     const char* const* options = nullptr, FileIdentity* opened = nullptr,
                     const struct stat* named = nullptr);
// The reason the policy refuses a path, empty when it does not.
std::string LocalDataRefusal(const std::string& path);

// The file inside a subdataset name of a container driver
// ("GPKG:/data/two.gpkg:dem" names /data/two.gpkg); empty for any other
// path. Such a name opens as its file does, when that file is local.
std::string LocalSubdatasetFile(const std::string& path);

// Posts a reason as the thread's error object, from the data services.
void PostDataError(const std::string& text);

// What GDAL reported on this thread while the scope lived: whether it ran
// out of memory (it says so with CPLE_OutOfMemory; libtiff's failed
// allocations reach it as messages only) and the first failure it posted.
// GDAL answers a read that failed much as one that found nothing (no
// dataset, no statistics); this tells the two apart. Scopes nest: an inner
// one sees only what was posted while it lived, an outer one all of it.
class GdalFailures {
 public:
  GdalFailures();
  ~GdalFailures();
  GdalFailures(const GdalFailures&) = delete;
  GdalFailures& operator=(const GdalFailures&) = delete;

  bool OutOfMemory() const { return memory_; }
  // Whether GDAL posted a failure (CE_Failure or worse), or ran out of
  // memory, other than "not recognized as a supported file format" or a
  // file that is not there (CPLE_OpenFailed).
  bool Failed() const { return memory_ || !first_.empty(); }
  // GDAL's reason for the first failure; empty for none.
  const std::string& Reason() const { return first_; }
  // E_OUTOFMEMORY when memory ran out, else E_FAIL; S_OK when nothing failed.
  HRESULT Status() const;
  // Status(), with "WHAT: GDAL's reason" posted for a failure that is not
  // memory's.
  HRESULT Answer(const std::string& what) const;

 private:
  friend void NoteGdalError(CPLErr kind, CPLErrorNum number, const char* message) noexcept;
  GdalFailures* outer_;
  bool memory_ = false;
  std::string first_;
};

// Whether a message GDAL passes on says an allocation failed.
bool SaysOutOfMemory(CPLErrorNum number, const char* message);
// What the data module's GDAL error handler does with each message.
void NoteGdalError(CPLErr kind, CPLErrorNum number, const char* message) noexcept;

}  // namespace ka::host::data
