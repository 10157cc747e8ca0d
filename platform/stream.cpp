// Streams over memory and over files.
#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>

#include "platform/object.h"

namespace {

using Interfaces = ka::InterfaceList<IStream, ka::Alias<ISequentialStream, IStream>>;

HRESULT NewPosition(std::uint64_t pos, std::uint64_t size, std::int64_t move, DWORD origin, std::uint64_t* out) {
  std::int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(pos); break;
    case STREAM_SEEK_END: base = static_cast<std::int64_t>(size); break;
    default: return STG_E_INVALIDFUNCTION;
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

HRESULT FromErrno(int e, HRESULT fallback) {
  switch (e) {
    case ENOENT: case ENOTDIR: return STG_E_FILENOTFOUND;
    case EACCES: case EPERM: case EROFS: return STG_E_ACCESSDENIED;
    case ENOMEM: return E_OUTOFMEMORY;
    default: return fallback;
  }
}

// New files get the permissions the process would give a plain create.
mode_t CreateMode() {
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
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
  return 0666 & ~mask;
}

class FileStream : public IStream {
 public:
  using Interfaces = ::Interfaces;
  FileStream(int fd, std::string target, std::string temp) : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
  ~FileStream() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = ::pread(fd_, static_cast<char*>(pv) + done, cb - done, static_cast<off_t>(pos_));
      if (n < 0) {
        if (errno == EINTR) continue;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      done += static_cast<ULONG>(n);
      pos_ += static_cast<std::uint64_t>(n);
    }
    if (read) *read = done;
    return S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
    if (written) *written = 0;
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (!pv && cb) return STG_E_INVALIDFUNCTION;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = ::pwrite(fd_, static_cast<const char*>(pv) + done, cb - done, static_cast<off_t>(pos_));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == ENOSPC ? STG_E_WRITEFAULT : FromErrno(errno, STG_E_WRITEFAULT);
      }
      done += static_cast<ULONG>(n);
      pos_ += static_cast<std::uint64_t>(n);
      if (written) *written = done;
    }
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPos) override {
    std::uint64_t size = 0;
    if (origin == STREAM_SEEK_END) {
      HRESULT hr = GetSize(&size);
      if (FAILED(hr)) return hr;
    }
    std::uint64_t p;
    HRESULT hr = NewPosition(pos_, size, move, origin, &p);
    if (FAILED(hr)) return hr;
    if (p > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return STG_E_INVALIDFUNCTION;
    pos_ = p;
    if (newPos) *newPos = pos_;
    return S_OK;
  }

  HRESULT SetSize(std::uint64_t size) override {
    if (!Writable()) return STG_E_ACCESSDENIED;
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return STG_E_INVALIDFUNCTION;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return STG_E_WRITEFAULT;
    return S_OK;
  }

  HRESULT GetSize(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return STG_E_READFAULT;
    *size = static_cast<std::uint64_t>(st.st_size);
    return S_OK;
  }

  // Makes the written file the target: flushed to disk first, so a crash
  // leaves either the old target or the whole new one.
  HRESULT Commit(DWORD) override {
    if (temp_.empty() || committed_) return S_OK;
    struct stat st;
    mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : CreateMode();
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return STG_E_WRITEFAULT;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return FromErrno(errno, STG_E_WRITEFAULT);
    committed_ = true;
    std::string dir = target_.substr(0, target_.find_last_of('/') == std::string::npos ? 0 : target_.find_last_of('/'));
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    return S_OK;
  }

 private:
  // Once committed the file is the target itself; later writes would no
  // longer be atomic, so they are refused.
  bool Writable() const { return !temp_.empty() && !committed_; }

  int fd_;
  std::string target_, temp_;
  std::uint64_t pos_ = 0;
  bool committed_ = false;
};

}  // namespace

namespace ka {

HRESULT CreateMemoryStream(IStream** out) { return CreateMemoryStream(nullptr, 0, out); }

HRESULT CreateMemoryStream(const void* data, std::size_t size, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!data && size) return E_INVALIDARG;
  try {
    return data ? ComObject<MemoryStream>::Create(out, data, size) : ComObject<MemoryStream>::Create(out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CreateFileStream(const std::string& path, FileMode mode, IStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (path.empty() || path.find('\0') != std::string::npos) return E_INVALIDARG;
  try {
    int fd;
    std::string temp;
    if (mode == FileMode::Read) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return FromErrno(errno, STG_E_FILENOTFOUND);
      struct stat st;
      if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return STG_E_ACCESSDENIED;
      }
    } else {
      std::string tmpl = path + ".tmp-XXXXXX";
      fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
      if (fd < 0) return FromErrno(errno, STG_E_WRITEFAULT);
      temp = tmpl;
    }
    auto* o = new (std::nothrow) ComObject<FileStream>(fd, path, temp);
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

HRESULT StreamContent(IStream* s, std::vector<std::uint8_t>* out) {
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

HRESULT StreamRemaining(IStream* s, std::uint64_t* left) {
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

HRESULT ReadExact(IStream* s, void* pv, ULONG cb) {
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

HRESULT WriteAll(IStream* s, const void* pv, ULONG cb) {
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
