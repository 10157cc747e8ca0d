// The table type base: a data type with a list of declared columns.
#include "framework/host_tables.h"
#include "host/host_util.h"

using ka::host::Guarded;
using ka::host::OutText;

namespace {
// Accepts 0 to count - 1, so with no columns every index is refused.
bool InRange(LONG column, std::size_t count) { return column >= 0 && static_cast<std::size_t>(column) < count; }
}  // namespace

HRESULT GPValueTableTypeBase::get_ColumnCount(LONG* count) {
  return ka::Answer(count, static_cast<LONG>(columns_.size()));
}

// The out pointer is set to null before the range test, so a refused index leaves the caller with
// null rather than an old pointer.
HRESULT GPValueTableTypeBase::get_DataType(LONG column, IGPDataType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (!InRange(column, columns_.size())) return E_INVALIDARG;
  return columns_[static_cast<std::size_t>(column)].type.CopyTo(type);
}

// Unlike the getters that hand out pointers, this one leaves the caller's width untouched when the
// index is refused.
HRESULT GPValueTableTypeBase::get_ColumnWidth(LONG column, LONG* width) {
  if (!width) return E_POINTER;
  if (!InRange(column, columns_.size())) return E_INVALIDARG;
  *width = columns_[static_cast<std::size_t>(column)].width;
  return S_OK;
}

HRESULT GPValueTableTypeBase::get_DisplayName(LONG column, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (!InRange(column, columns_.size())) return E_INVALIDARG;
  return OutText(columns_[static_cast<std::size_t>(column)].name, name);
}

HRESULT GPValueTableTypeBase::get_ControlCLSID(LONG column, CLSID* control) {
  if (!control) return E_POINTER;
  if (!InRange(column, columns_.size())) return E_INVALIDARG;
  *control = columns_[static_cast<std::size_t>(column)].control;
  return S_OK;
}

// A null control is stored as GUID_NULL. The type is stored as given, without a test for null.
HRESULT GPValueTableTypeBase::AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) {
  return Guarded([&] {
    DeclareColumn(ka::ComPtr<IGPDataType>(type), ka::host::Text(name), width, control ? *control : GUID_NULL);
    return S_OK;
  });
}

// Later columns move down by one: with columns A, B and C, removing index 1 makes C the new index
// 1. Indexes a caller kept from before are then out of date.
HRESULT GPValueTableTypeBase::RemoveDataType(LONG column) {
  if (!InRange(column, columns_.size())) return E_INVALIDARG;
  columns_.erase(columns_.begin() + column);
  return S_OK;
}

HRESULT GPValueTableTypeBase::Clear() {
  columns_.clear();
  return S_OK;
}

// The new column goes last, so its index is the count before the call. The braces fill the
// column's members by position, so their order must match its declaration.
void GPValueTableTypeBase::DeclareColumn(ka::ComPtr<IGPDataType> type, std::u16string name, LONG width,
                                         const CLSID& control) {
  columns_.push_back({std::move(type), std::move(name), width, control});
}
