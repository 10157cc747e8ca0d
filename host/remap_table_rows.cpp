// The two remap table layouts (docs/remap_tables.md), read from any opened
// workspace table through its interface. Free of GDAL: the remap objects
// in libkahost read tables with it, whichever workspace opened them.
#include <charconv>
#include <functional>
#include <string>

#include "framework/host_layers.h"
#include "framework/remap_services.h"
#include "host/host_util.h"
#include "host/remap_records.h"
#include "platform/bstr.h"
#include "platform/variant.h"

namespace ka::host::remap {

namespace {

// ---- The remap table layouts ------------------------------------------------------

struct Columns {
  // A negative index marks a field that was not found or not looked for.
  LONG from = -1, to = -1, text = -1, newValue = -1;
};

LONG Find(IWorkspaceTable* table, const char16_t* name) {
  LONG index = -1;
  Bstr n(name);
  // Any answer but S_OK counts as a missing field, so the callers decide whether that field was
  // required.
  if (table->FindField(n.Get(), &index) != S_OK) return -1;
  return index;
}

[[nodiscard]] HRESULT Cell(IWorkspaceTable* table, LONG field, CellValue* out) {
  Variant v;
  HRESULT hr = table->GetValue(field, v.Out());
  if (FAILED(hr)) return hr;
  *out = ReadCell(v);
  return S_OK;
}

// Reads each row in order; `row` turns one into the caller's record.
template <class F>
[[nodiscard]] HRESULT EachRow(IWorkspaceTable* table, F&& row) {
  // Rewinds first, since the table may already have been read part of the way.
  HRESULT hr = table->ResetRows();
  if (FAILED(hr)) return E_FAIL;
  for (;;) {
    hr = table->NextRow();
    if (FAILED(hr)) return E_FAIL;
    // A success code other than S_OK marks the end of the rows. An empty table therefore loads as
    // no rows, without an error.
    if (hr != S_OK) return S_OK;
    if (!row()) return E_FAIL;
  }
}

}  // namespace

[[nodiscard]] HRESULT LoadNumberRows(IWorkspaceTable* table, const std::function<bool(const NumberRow&)>& take) {
  if (!table) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    Columns c;
    c.from = Find(table, u"From");
    c.to = Find(table, u"To");
    c.newValue = Find(table, u"NewValue");
    // The To field may be absent; every row then describes a single value.
    if (c.from < 0 || c.newValue < 0) return E_FAIL;
    return EachRow(table, [&] {
      CellValue from, to, out;
      if (FAILED(Cell(table, c.from, &from)) || FAILED(Cell(table, c.newValue, &out))) return false;
      if (c.to >= 0 && FAILED(Cell(table, c.to, &to))) return false;
      NumberRow row;
      if (from.kind == CellValue::Kind::NoData) {
        // The new value of input NoData: a number is required here.
        if (out.kind == CellValue::Kind::Empty || out.kind == CellValue::Kind::NoData) return false;
        row.noDataRow = true;
        bool ignored = false;
        return CellToNewValue(out, &row.newValue, &ignored) && take(row);
      }
      // An empty From cell or a text that is no number fails the load; a text such as "12.5"
      // passes as a number.
      if (!from.numeric) return false;
      row.from = from.number;
      // With From 3 and an empty To the row covers just 3. An absent To field leaves its cell at
      // the Empty default, and is tested first all the same.
      if (c.to < 0 || to.kind == CellValue::Kind::Empty) {
        row.to = row.from;
      } else if (to.numeric) {
        row.to = to.number;
      } else {
        return false;
      }
      // The row reaches the caller only if its new value reads, so take never sees a half-read
      // row.
      return CellToNewValue(out, &row.newValue, &row.toNoData) && take(row);
    });
  });
}

[[nodiscard]] HRESULT LoadTextRows(IWorkspaceTable* table, const std::function<bool(TextRow&&)>& take) {
  if (!table) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    Columns c;
    c.text = Find(table, u"Text");
    c.newValue = Find(table, u"NewValue");
    if (c.text < 0 || c.newValue < 0) return E_FAIL;
    return EachRow(table, [&] {
      CellValue text, out;
      if (FAILED(Cell(table, c.text, &text)) || FAILED(Cell(table, c.newValue, &out))) return false;
      TextRow row;
      // Here the input cell is used as text. The NoData word is recognised before any text, so a
      // table cannot map the literal text NODATA.
      switch (text.kind) {
        case CellValue::Kind::NoData: {
          if (out.kind == CellValue::Kind::Empty || out.kind == CellValue::Kind::NoData) return false;
          row.noDataRow = true;
          bool ignored = false;
          return CellToNewValue(out, &row.newValue, &ignored) && take(std::move(row));
        }
        case CellValue::Kind::Text:
          // ReadCell has dropped the surrounding blanks but kept the characters, so a code such as
          // "007" does not lose its zeros.
          row.text = std::move(text.text);
          break;
        case CellValue::Kind::Number: {
          // A spreadsheet may type a column of codes as numbers.
          char buf[32];
          // The shortest form that reads back as the same double takes at most 24 characters, so
          // the buffer is large enough and the error code is not checked.
          auto r = std::to_chars(buf, buf + sizeof buf, text.number);
          row.text.assign(buf, r.ptr);
          break;
        }
        default:
          // An empty cell is refused rather than read as an empty text.
          return false;
      }
      return CellToNewValue(out, &row.newValue, &row.toNoData) && take(std::move(row));
    });
  });
}

}  // namespace ka::host::remap
