/*
 * Carries a value's path through two stored forms, a binary stream and XML, after the GPValue base
 * has handled its own part. In the stream the path follows the base's data, so Load must read in
 * the order in which Save writes. Both readers call Empty first and hand the text they read to
 * TakePath, while the writers take it from StoredPath.
 */
#include "host/path_value.h"

#include "framework/gp_stream.h"
#include "host/data_support.h"
#include "platform/bstr.h"

namespace ka::host::data {

HRESULT PathValue::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    Empty();
    HRESULT hr = GPValue::Load(stream);
    if (FAILED(hr)) return hr;
    Bstr path;
    hr = gp::ReadText(stream, path.Out());
    if (FAILED(hr)) return hr;
    hr = TakePath(path.View());
    if (FAILED(hr)) return hr;
    dirty_ = false;
    return S_OK;
  });
}

HRESULT PathValue::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Save(stream, clearDirty);
    if (FAILED(hr)) return hr;
    return gp::WriteText(stream, std::u16string_view(StoredPath()));
  });
}

// Adds 4 bytes and 2 for each character of the path to the base's figure, so a path of 10
// characters adds 24.
HRESULT PathValue::GetSizeMax(std::uint64_t* size) {
  if (!size) return E_POINTER;
  HRESULT hr = GPValue::GetSizeMax(size);
  if (FAILED(hr)) return hr;
  *size += 4 + 2 * static_cast<std::uint64_t>(StoredPath().size());
  return S_OK;
}

HRESULT PathValue::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Serialize(data);
    if (FAILED(hr) || empty_) return hr;
    return data->AddString(Bstr(u"CatalogPath").Get(), Bstr(StoredPath()).Get());
  });
}

HRESULT PathValue::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    Empty();
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr) || empty_) return hr;
    LONG index = -1;
    // Serialize leaves the path out only for an empty value, so its absence here is a failure.
    if (data->Find(Bstr(u"CatalogPath").Get(), &index) != S_OK) return E_FAIL;
    Bstr path;
    hr = data->GetString(index, path.Out());
    if (FAILED(hr)) return hr;
    return TakePath(path.View());
  });
}

}  // namespace ka::host::data
