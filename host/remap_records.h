// Pieces the host's remap sources share: whole-text number readers, table
// cells, the rows of a remap table, and new remap objects. Internal to
// libkahost.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "framework/remap_services.h"
#include "platform/variant.h"

namespace ka::host::remap {

// The whole text (surrounding blanks dropped, an optional leading "+") as a
// number with a point separator; false for anything else.
bool ParseWholeDouble(std::u16string_view text, double* value);
bool ParseWholeInteger(std::u16string_view text, std::int32_t* value);

// One table cell as a remap table reads it.
struct CellValue {
  enum class Kind { Empty, NoData, Number, Text, Other };
  Kind kind = Kind::Empty;
  bool numeric = false;  // a number, or a text that reads as one
  double number = 0;
  std::u16string text;  // texts only, surrounding blanks dropped
};
CellValue ReadCell(const VARIANT& v);

// A new value cell: an integer, or NoData for an empty cell or "NODATA".
bool CellToNewValue(const CellValue& cell, std::int32_t* value, bool* toNoData);

// Rows of the two remap table layouts (docs/remap_tables.md). A NoData row
// gives the new value of input NoData.
struct NumberRow {
  bool noDataRow = false;
  double from = 0;
  double to = 0;
  std::int32_t newValue = 0;
  bool toNoData = false;
};
struct TextRow {
  bool noDataRow = false;
  std::u16string text;
  std::int32_t newValue = 0;
  bool toNoData = false;
};

// Read every row of the table in order and hand each to `take`; E_FAIL when
// the table lacks a required field, a row does not read, or `take` refuses
// a row.
[[nodiscard]] HRESULT LoadNumberRows(IWorkspaceTable* table, const std::function<bool(const NumberRow&)>& take);
[[nodiscard]] HRESULT LoadTextRows(IWorkspaceTable* table, const std::function<bool(TextRow&&)>& take);

// New empty remaps (the classes CLSID_NumberRemap and CLSID_StringRemap).
[[nodiscard]] HRESULT NewNumberRemap(IRemap** out);
[[nodiscard]] HRESULT NewStringRemap(IRemap** out);

}  // namespace ka::host::remap
