// Shared helpers of the host's data services: path checks and the small
// conversions every data class needs. Free of GDAL (the opening of data is
// in host/data/data_open.h, part of the data module). Internal to libkahost.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "framework/host_framework.h"
#include "host/host_util.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/object.h"

struct stat;

namespace ka::host::data {

// The host's exception fence, by the name the data sources know it.
using ka::host::Guarded;

// Longest path text accepted, in UTF-16 units; anything longer names
// nothing a file system can hold.
inline constexpr std::size_t kMaxPathUnits = 4096;

// A path text as the file system sees it: surrounding blanks dropped, not
// empty, no NUL, not longer than kMaxPathUnits. False when unusable.
bool NormalizePath(std::u16string_view text, std::u16string* path, std::string* utf8);

enum class PathState { Missing, File, Directory, Other };
// A path outside the data root (below) is Missing: it names nothing here.
PathState StateOf(const std::string& utf8);
// The same, with what the look at the name found (when it found the path)
// in `seen`, so that the open that follows need not look again.
PathState StateOf(const std::string& utf8, struct stat* seen);

// The folder that KALMENO_DATA_ROOT names confines every path the host
// opens (datasets, their virtual sources, kernel and table files, remap
// tables): the reason a path lies outside it once links are followed, or
// empty when it lies inside or no root is set. Read on every call.
std::string OutsideDataRoot(const std::string& utf8);

// Last component of a path (trailing separators ignored).
std::u16string LastComponent(std::u16string_view path);

// Fresh BSTR for an out argument.
[[nodiscard]] HRESULT CopyOut(std::u16string_view text, BSTR* out);

// A new plain object held through its concrete type, so that the class's
// own members stay reachable (its several IUnknown bases make the class
// type itself ambiguous to count through).
template <class T, class... A>
ComPtr<ComObject<T>> NewObject(A&&... a) {
  return ComPtr<ComObject<T>>::Adopt(new ComObject<T>(std::forward<A>(a)...));
}

// Hands a concrete object out as interface I.
template <class I, class T>
[[nodiscard]] HRESULT HandOut(const ComPtr<T>& obj, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return obj->QueryInterface(I::iid, reinterpret_cast<void**>(out));
}

// Messages of SetAsText, made by the host's message builder. Each answers
// the builder's status (E_FAIL when no builder can be made).
[[nodiscard]] HRESULT SuccessMessage(IGPMessage** message);
[[nodiscard]] HRESULT EmptyValueMessage(IGPMessage** message);  // host code 893
[[nodiscard]] HRESULT InvalidValueMessage(IGPValue* value, IGPMessage** message);

}  // namespace ka::host::data
