// Streams over memory and over files.
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>

#include "platform/object.h"

namespace {

using Interfaces = ka::InterfaceList<IStream, ka::Alias<ISequentialStream, IStream>>;

[[nodiscard]] HRESULT NewPosition(std::uint64_t pos, std::uint64_t size, std::int64_t move, DWORD origin,
                                  std::uint64_t* out) {
  std::int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<std::int64_t>(pos);
      break;
    case STREAM_SEEK_END:
      base = static_cast<std::int64_t>(size);
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  std::int64_t r;
  if (__builtin_add_overflow(base, move, &r) || r < 0) return STG_E_INVALIDFUNCTION;
  *out = static_cast<std::uint64_t>(r);
  return S_OK;
}

class MemoryStream : public IStream {
 public:
  using Interfaces = ::Interfaces;
  MemoryStream() = default;
  MemoryStream(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size) {}

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    ULONG n = 0;
    if (pos_ < data_.size()) {
      std::uint64_t left = data_.size() - pos_;
      n = static_cast<ULONG>(left < cb ? left : cb);
      if (n) std::memcpy(pv, data_.data() + pos_, n);
      pos_ += n;
    }
    if (read) *read = n;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    if (cb == 0) return S_OK;
    std::uint64_t end = pos_ + cb;
    if (end > data_.max_size()) return E_OUTOFMEMORY;
    try {
      if (end > data_.capacity() && ka::AllocationRefused()) return E_OUTOFMEMORY;
      if (end > data_.size()) data_.resize(static_cast<std::size_t>(end));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(data_.data() + pos_, pv, cb);
    pos_ = end;
    if (written) *written = cb;
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPos) override {
    HRESULT hr = NewPosition(pos_, data_.size(), move, origin, &pos_);
    if (SUCCEEDED(hr) && newPos) *newPos = pos_;
    return hr;
  }

  HRESULT SetSize(std::uint64_t size) override {
    if (size > data_.max_size()) return E_OUTOFMEMORY;
    try {
      data_.resize(static_cast<std::size_t>(size));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT GetSize(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = data_.size();
    return S_OK;
  }

  HRESULT Commit(DWORD) override { return S_OK; }

 private:
  std::vector<std::uint8_t> data_;
  std::uint64_t pos_ = 0;
};

// The system's error number behind the last failure of a file stream on
// this thread, for whoever tells a user why a file was not written.
thread_local int t_lastFileError = 0;

[[nodiscard]] HRESULT FromErrno(int e, HRESULT fallback) {
  t_lastFileError = e;
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return STG_E_ACCESSDENIED;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return fallback;
  }
}

// New files get the permissions the process would give a plain create;
// false when the process's mask could not be read for want of memory.
bool CreateMode(mode_t* mode) {
  mode_t mask = 022;
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f && errno == ENOMEM) return false;
  if (f) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned m;
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        break;
      }
    }
    std::fclose(f);
  }
  *mode = 0666 & ~mask;
  return true;
}

// A file's bytes with one buffer in front, so that a record written or read
// field by field costs a system call per 64 KiB, not per field. The buffer
// holds either bytes read ahead or bytes not yet written, never both: it is
// written out before anything reads, seeks elsewhere, sizes or commits.
// A file stream's first half of a commit (see PrepareFileCommit).
struct IFileCommitPreparation : IUnknown {
  KA_IID("5D0C7A3E-9B41-4F6A-8E2D-3A7C1B9F0E64");
  virtual HRESULT Prepare() = 0;
};

class FileStream : public IStream, public IFileCommitPreparation {
 public:
  using Interfaces = ka::InterfaceList<IStream, ka::Alias<ISequentialStream, IStream>, IFileCommitPreparation>;

  // Everything of a commit but the naming: the bytes written out and made
  // durable, with the new file's mode, and every name the commit needs
  // made, so that what can fail for want of space or memory fails here and
  // the commit itself allocates nothing.
  HRESULT Prepare() override {
    if (kind_ == Target::None || committed_) return S_OK;
    HRESULT hr = Flush();
    if (FAILED(hr)) return hr;
    if (kind_ == Target::Through || prepared_) return S_OK;
    try {
      if (kind_ == Target::Unnamed) {
        tmpl_ = target_ + ".tmp-XXXXXX";
        self_ = "/proc/self/fd/" + std::to_string(fd_);
      }
      const std::size_t slash = target_.find_last_of('/');
      dir_ = slash == std::string::npos ? std::string(".") : target_.substr(0, slash == 0 ? 1 : slash);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    struct stat st;
    const bool known = ::stat(target_.c_str(), &st) == 0;
    mode_t mode = 0;
    if (known) {
      mode = st.st_mode & 07777;
    } else if (!CreateMode(&mode)) {
      return E_OUTOFMEMORY;
    }
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) {
      t_lastFileError = errno;
      return STG_E_WRITEFAULT;
    }
    prepared_ = true;
    return S_OK;
  }

  // How a writing stream reaches its target.
  enum class Target {
    None,     // read only
    Unnamed,  // an unnamed file (O_TMPFILE) in the target's folder, linked in on Commit
    Aside,    // a named file beside the target, renamed over it on Commit
    Through,  // the target itself (a device, a pipe): written straight
  };

  FileStream(int fd, Target kind, std::string target, std::string temp, std::uint64_t size)
      : fd_(fd), kind_(kind), target_(std::move(target)), temp_(std::move(temp)), size_(size) {}
  ~FileStream() {
    if (fd_ >= 0) ::close(fd_);
    if (kind_ == Target::Aside && !committed_) ::unlink(temp_.c_str());
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    HRESULT hr = Flush();
    if (FAILED(hr)) return hr;
    auto* out = static_cast<char*>(pv);
    ULONG done = 0;
    while (done < cb) {
      if (pos_ >= bufStart_ && pos_ < bufStart_ + buf_.size()) {
        std::size_t at = static_cast<std::size_t>(pos_ - bufStart_);
        std::size_t n = std::min<std::size_t>(buf_.size() - at, cb - done);
        std::memcpy(out + done, buf_.data() + at, n);
        done += static_cast<ULONG>(n);
        pos_ += n;
        continue;
      }
      // Large reads go straight into the caller's memory.
      if (cb - done >= kBuffer) {
        ssize_t n = PreadAll(out + done, cb - done, pos_);
        if (n < 0) return STG_E_READFAULT;
        done += static_cast<ULONG>(n);
        pos_ += static_cast<std::uint64_t>(n);
        break;
      }
      buf_.resize(kBuffer);
      ssize_t n = PreadAll(buf_.data(), kBuffer, pos_);
      if (n < 0) {
        buf_.clear();
        return STG_E_READFAULT;
      }
      buf_.resize(static_cast<std::size_t>(n));
      bufStart_ = pos_;
      if (n == 0) break;
    }
    if (read) *read = done;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    if (cb == 0) return S_OK;
    if (!pending_) buf_.clear();  // bytes read ahead are stale now
    if (pending_ && pos_ != bufStart_ + buf_.size()) {
      HRESULT hr = Flush();
      if (FAILED(hr)) return hr;
    }
    if (!pending_) {
      bufStart_ = pos_;
      pending_ = true;
    }
    if (buf_.size() + cb > kBuffer) {
      HRESULT hr = Flush();
      if (FAILED(hr)) return hr;
      if (cb >= kBuffer) {
        hr = PwriteAll(static_cast<const char*>(pv), cb, pos_);
        if (FAILED(hr)) return hr;
        pos_ += cb;
        size_ = std::max(size_, pos_);
        if (written) *written = cb;
        return S_OK;
      }
      bufStart_ = pos_;
      pending_ = true;
    }
    try {
      buf_.insert(buf_.end(), static_cast<const char*>(pv), static_cast<const char*>(pv) + cb);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    pos_ += cb;
    size_ = std::max(size_, pos_);
    if (written) *written = cb;
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPos) override {
    std::uint64_t p;
    HRESULT hr = NewPosition(pos_, size_, move, origin, &p);
    if (FAILED(hr)) return hr;
    if (p > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return STG_E_INVALIDFUNCTION;
    pos_ = p;
    if (newPos) *newPos = pos_;
    return S_OK;
  }

  HRESULT SetSize(std::uint64_t size) override {
    if (!Writable() || kind_ == Target::Through) return STG_E_ACCESSDENIED;
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return STG_E_INVALIDFUNCTION;
    HRESULT hr = Flush();
    if (FAILED(hr)) return hr;
    buf_.clear();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return STG_E_WRITEFAULT;
    size_ = size;
    return S_OK;
  }

  // The size the stream holds, buffered bytes included; a file read is
  // sized once, when it is opened.
  HRESULT GetSize(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = size_;
    return S_OK;
  }

  // Makes the written file the target: flushed to disk first, so a crash
  // leaves either the old target or the whole new one. A target that is a
  // device or a pipe was written straight and is only flushed. Every name
  // the commit needs is made before anything on disk changes, so that a
  // commit without memory leaves the old target and nothing beside it.
  HRESULT Commit(DWORD) override {
    if (kind_ == Target::None || committed_) return S_OK;
    HRESULT hr = Prepare();
    if (FAILED(hr)) return hr;
    if (kind_ == Target::Through) return S_OK;
    if (kind_ == Target::Unnamed) {
      // An unnamed file gets a name only now, for the moment before the
      // rename: a process killed while writing leaves nothing behind.
      // (A failed commit prepares its names again when tried again.)
      prepared_ = false;
      if (!ReserveName(&tmpl_)) return FromErrno(errno, STG_E_WRITEFAULT);
      // Through the descriptor itself where the process may, else through
      // its /proc name.
      if (::linkat(fd_, "", AT_FDCWD, tmpl_.c_str(), AT_EMPTY_PATH) != 0 &&
          ::linkat(AT_FDCWD, self_.c_str(), AT_FDCWD, tmpl_.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return FromErrno(errno, STG_E_WRITEFAULT);
      temp_.swap(tmpl_);  // no allocation: the name moves
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      HRESULT failed = FromErrno(errno, STG_E_WRITEFAULT);
      if (kind_ == Target::Unnamed) ::unlink(temp_.c_str());
      prepared_ = false;
      return failed;
    }
    committed_ = true;
    int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    return S_OK;
  }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  // Once committed the file is the target itself; later writes would no
  // longer be atomic, so they are refused (a device or pipe goes on).
  bool Writable() const { return kind_ == Target::Through || (kind_ != Target::None && !committed_); }

  // A fresh name that nothing holds, for linkat (which never replaces).
  static bool ReserveName(std::string* tmpl) {
    int fd = ::mkostemp(tmpl->data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return ::unlink(tmpl->c_str()) == 0;
  }

  [[nodiscard]] HRESULT Flush() {
    if (!pending_) return S_OK;
    HRESULT hr = PwriteAll(buf_.data(), buf_.size(), bufStart_);
    pending_ = false;
    buf_.clear();
    return hr;
  }

  [[nodiscard]] HRESULT PwriteAll(const char* p, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = kind_ == Target::Through ? ::write(fd_, p + done, n - done)
                                           : ::pwrite(fd_, p + done, n - done, static_cast<off_t>(at + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        if (e != ENOSPC) return FromErrno(e, STG_E_WRITEFAULT);
        t_lastFileError = e;
        return STG_E_WRITEFAULT;
      }
      done += static_cast<std::size_t>(w);
    }
    return S_OK;
  }

  ssize_t PreadAll(char* p, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(at + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(done);
  }

  int fd_;
  Target kind_;
  std::string target_, temp_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  std::vector<char> buf_;
  std::uint64_t bufStart_ = 0;
  bool pending_ = false;  // buf_ holds bytes not yet written
  bool committed_ = false;
  bool prepared_ = false;          // Prepare made everything the commit needs
  std::string tmpl_, self_, dir_;  // the commit's names, made by Prepare
};

// The file a write to `path` replaces: symbolic links are followed, so that
// the link stays and its target gets the bytes (a dangling link names the
// file it will create).
std::string ResolveTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
    if (n < 0) return current;
    std::string link(buf, static_cast<std::size_t>(n));
    if (link.empty() || link[0] != '/') {
      std::size_t slash = current.find_last_of('/');
      link = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
    }
    current = link;
  }
  return current;
}

}  // namespace

namespace ka {

int LastFileStreamError() { return t_lastFileError; }

HRESULT PrepareFileCommit(IStream* stream) {
  if (!stream) return E_POINTER;
  auto preparation = QueryAs<IFileCommitPreparation>(stream);
  return preparation ? preparation->Prepare() : S_OK;
}

[[nodiscard]] HRESULT CreateMemoryStream(IStream** out) { return CreateMemoryStream(nullptr, 0, out); }

[[nodiscard]] HRESULT CreateMemoryStream(const void* data, std::size_t size, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!data && size) return E_INVALIDARG;
  try {
    return data ? ComObject<MemoryStream>::Create(out, data, size) : ComObject<MemoryStream>::Create(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

[[nodiscard]] HRESULT CreateFileStream(const std::string& path, FileMode mode, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (path.empty() || path.find('\0') != std::string::npos) return E_INVALIDARG;
  t_lastFileError = 0;  // the reason of this stream's failures, none yet
  try {
    int fd = -1;
    std::string target = path, temp;
    auto kind = FileStream::Target::None;
    std::uint64_t size = 0;
    struct stat st;
    if (mode == FileMode::Read) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return FromErrno(errno, STG_E_FILENOTFOUND);
      if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return STG_E_ACCESSDENIED;
      }
      size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    } else if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      // A device, a pipe or a socket is written straight; a folder is no
      // file to replace.
      if (S_ISDIR(st.st_mode)) {
        t_lastFileError = EISDIR;
        return STG_E_ACCESSDENIED;
      }
      fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return FromErrno(errno, STG_E_WRITEFAULT);
      kind = FileStream::Target::Through;
    } else {
      target = ResolveTarget(path);
      std::size_t slash = target.find_last_of('/');
      std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
      fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd >= 0) {
        kind = FileStream::Target::Unnamed;
      } else {
        // File systems without unnamed files: a named one beside the target.
        std::string tmpl = target + ".tmp-XXXXXX";
        fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (fd < 0) return FromErrno(errno, STG_E_WRITEFAULT);
        temp = tmpl;
        kind = FileStream::Target::Aside;
      }
    }
    auto* o = new (std::nothrow) ComObject<FileStream>(fd, kind, target, temp, size);
    if (!o) {
      ::close(fd);
      if (!temp.empty()) ::unlink(temp.c_str());
      return E_OUTOFMEMORY;
    }
    HRESULT hr = o->QueryInterface(IStream::iid, reinterpret_cast<void**>(out));
    o->Release();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

[[nodiscard]] HRESULT StreamContent(IStream* s, std::vector<std::uint8_t>* out) {
  if (!s || !out) return E_POINTER;
  out->clear();
  std::uint64_t saved = 0;
  HRESULT hr = s->Seek(0, STREAM_SEEK_CUR, &saved);
  if (FAILED(hr)) return hr;
  hr = s->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  try {
    // Grows by what is actually read, never by a size the stream claims.
    std::uint8_t chunk[65536];
    for (;;) {
      ULONG n = 0;
      hr = s->Read(chunk, sizeof chunk, &n);
      if (FAILED(hr)) break;
      if (n == 0) break;
      out->insert(out->end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  HRESULT back = s->Seek(static_cast<std::int64_t>(saved), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return FAILED(back) ? back : S_OK;
}

[[nodiscard]] HRESULT StreamRemaining(IStream* s, std::uint64_t* left) {
  if (!s || !left) return E_POINTER;
  *left = 0;
  std::uint64_t pos = 0, size = 0;
  HRESULT hr = s->Seek(0, STREAM_SEEK_CUR, &pos);
  if (FAILED(hr)) return hr;
  hr = s->GetSize(&size);
  if (FAILED(hr)) return hr;
  *left = size > pos ? size - pos : 0;
  return S_OK;
}

[[nodiscard]] HRESULT ReadExact(IStream* s, void* pv, ULONG cb) {
  if (!s || (!pv && cb)) return E_POINTER;
  ULONG done = 0;
  while (done < cb) {
    ULONG n = 0;
    HRESULT hr = s->Read(static_cast<char*>(pv) + done, cb - done, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) return STG_E_READFAULT;
    done += n;
  }
  return S_OK;
}

[[nodiscard]] HRESULT WriteAll(IStream* s, const void* pv, ULONG cb) {
  if (!s || (!pv && cb)) return E_POINTER;
  ULONG done = 0;
  while (done < cb) {
    ULONG n = 0;
    HRESULT hr = s->Write(static_cast<const char*>(pv) + done, cb - done, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) return STG_E_WRITEFAULT;
    done += n;
  }
  return S_OK;
}

}  // namespace ka
