// Byte streams and the persistence interfaces, with streams over memory and
// over files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"

enum STREAM_SEEK : std::uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

struct ISequentialStream : IUnknown {
  KA_IID("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
  // Reads up to cb bytes; *read (optional) gets the count. At the end of
  // the data the call succeeds with a smaller count, as on the platform.
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* read) = 0;
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
  KA_IID("0000000C-0000-0000-C000-000000000046");
  virtual HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPos) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  // Total size in bytes (the platform's Stat, reduced to what is used).
  virtual HRESULT GetSize(std::uint64_t* size) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
};

struct IPersist : IUnknown {
  KA_IID("0000010C-0000-0000-C000-000000000046");
  virtual HRESULT GetClassID(CLSID* out) = 0;
};

struct IPersistStream : IPersist {
  KA_IID("00000109-0000-0000-C000-000000000046");
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;
};

struct IPersistStreamInit : IPersist {
  KA_IID("7FD52380-4E07-101B-AE2D-08002B2EC713");
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;
  virtual HRESULT InitNew() = 0;
};

namespace ka {

// Growable stream over memory, position 0. Optionally starts with a copy of
// the given bytes.
KA_PLATFORM_API HRESULT CreateMemoryStream(IStream** out);
KA_PLATFORM_API HRESULT CreateMemoryStream(const void* data, std::size_t size, IStream** out);
// Copies the whole content of a memory stream (any stream: reads from 0 and
// restores the position).
KA_PLATFORM_API HRESULT StreamContent(IStream* s, std::vector<std::uint8_t>* out);

enum class FileMode { Read, CreateWrite };
// Over a file. CreateWrite writes a new file beside the target and renames
// it over the target on Commit; released uncommitted, the partial file is
// removed and the target is left untouched.
KA_PLATFORM_API HRESULT CreateFileStream(const std::string& path, FileMode mode, IStream** out);
// The system's error number (errno) behind the last failure of a file
// stream made by CreateFileStream on the calling thread, 0 when none has
// failed: what a status such as STG_E_WRITEFAULT leaves unsaid ("no space
// left on device", "read-only file system").
KA_PLATFORM_API int LastFileStreamError();
// The first half of a file stream's Commit: the buffered bytes are written
// out and made durable, but the file does not replace its target yet, so
// that several files can be made whole before any of them is renamed into
// place. S_OK, and nothing done, for a stream that is no such file.
KA_PLATFORM_API HRESULT PrepareFileCommit(IStream* stream);

// Bytes left between the position and the end; used by readers to check a
// count before they allocate for it.
KA_PLATFORM_API HRESULT StreamRemaining(IStream* s, std::uint64_t* left);

// Reads exactly cb bytes; anything short is STG_E_READFAULT.
KA_PLATFORM_API HRESULT ReadExact(IStream* s, void* pv, ULONG cb);
KA_PLATFORM_API HRESULT WriteAll(IStream* s, const void* pv, ULONG cb);

}  // namespace ka
