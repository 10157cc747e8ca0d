// Raster attribute tables (GDAL's), their cursors, and the filler that
// turns a value field and a count field into a value-count list.
#include <gdal_rat.h>

#include <algorithm>
#include <cmath>

#include "framework/host_layers.h"
#include "host/data/raster_internal.h"
#include "host/host_class.h"
#include "host/host_util.h"

namespace ka::host::raster {

namespace {

using data::Guarded;

// Rows the filler reserves room for at most before it has seen them.
constexpr LONG kMaxReservedRows = 1 << 16;

// Must split the types as Cursor::GetValue does, so that the type a field reports matches the
// variant its cells arrive in; whatever is neither integer nor real counts as text in both.
LONG FieldTypeOf(GDALRATFieldType t) {
  switch (t) {
    case GFT_Integer:
      return GPFieldTypeInteger;
    case GFT_Real:
      return GPFieldTypeDouble;
    default:
      return GPFieldTypeString;
  }
}

// The table stays owned by its band; the shared dataset keeps both alive.
class AttributeTable : public IRasterTable {
 public:
  using Interfaces = InterfaceList<IRasterTable>;
  AttributeTable(SharedDataset ds, GDALRasterAttributeTableH rat) : dataset_(std::move(ds)), rat_(rat) {}
  virtual ~AttributeTable() = default;

  HRESULT get_FieldCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = GDALRATGetColumnCount(rat_);
    return S_OK;
  }
  // The output is cleared before the index is checked, so a bad index leaves null rather than an
  // old pointer. A column for which GDAL has no name is given as empty text.
  HRESULT get_FieldName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!ValidField(index)) return E_INVALIDARG;
    const char* n = GDALRATGetNameOfCol(rat_, index);
    return Guarded([&] { return OutText(Utf8ToUtf16(n ? n : ""), name); });
  }
  HRESULT get_FieldType(LONG index, LONG* type) override {
    if (!type) return E_POINTER;
    if (!ValidField(index)) return E_INVALIDARG;
    *type = FieldTypeOf(GDALRATGetTypeOfCol(rat_, index));
    return S_OK;
  }
  // The first column whose name matches, ignoring case, wins. No match is S_FALSE with index -1,
  // which SUCCEEDED lets through, so a caller has to look at the index or the exact code.
  HRESULT FindField(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    return Guarded([&]() -> HRESULT {
      const int n = GDALRATGetColumnCount(rat_);
      for (int i = 0; i < n; ++i) {
        const char* col = GDALRATGetNameOfCol(rat_, i);
        if (col && EqualsNoCase(Utf8ToUtf16(col), View(name))) {
          *index = i;
          return S_OK;
        }
      }
      return S_FALSE;
    });
  }
  HRESULT get_RowCount(LONG* rows) override {
    if (!rows) return E_POINTER;
    *rows = std::max(GDALRATGetRowCount(rat_), 0);
    return S_OK;
  }
  // Defined below Cursor, since it needs that class complete.
  HRESULT OpenCursor(IRasterCursor** cursor) override;

  bool ValidField(LONG index) const { return index >= 0 && index < GDALRATGetColumnCount(rat_); }
  GDALRasterAttributeTableH Handle() const { return rat_; }

 private:
  // Never read here; it is held so that the band, and with it rat_, outlives this object.
  SharedDataset dataset_;
  GDALRasterAttributeTableH rat_;
};

// Walks a table forward only. It starts before the first row, so NextRow has to succeed before
// GetValue can answer, and each cursor keeps its own position.
class Cursor : public IRasterCursor {
 public:
  using Interfaces = InterfaceList<IRasterCursor>;
  explicit Cursor(ComPtr<ComObject<AttributeTable>> table) : table_(std::move(table)) {}
  virtual ~Cursor() = default;

  // With two rows, row_ goes from -1 to 0 and 1, then to 2 with S_FALSE. Parking it at the row
  // count makes GetValue fail after the end and makes further calls answer S_FALSE again. An empty
  // table ends on the first call.
  HRESULT NextRow() override {
    const int rows = GDALRATGetRowCount(table_->Handle());
    if (row_ + 1 >= rows) {
      row_ = rows;
      return S_FALSE;
    }
    ++row_;
    return S_OK;
  }
  // E_FAIL means the cursor is not on a row, E_INVALIDARG that the field does not exist.
  HRESULT GetValue(LONG field, VARIANT* value) override {
    if (!value) return E_POINTER;
    // VariantInit frees nothing, so the caller must pass a variant that holds no text or array of
    // its own.
    VariantInit(value);
    GDALRasterAttributeTableH rat = table_->Handle();
    if (row_ < 0 || row_ >= GDALRATGetRowCount(rat)) return E_FAIL;
    if (!table_->ValidField(field)) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      switch (GDALRATGetTypeOfCol(rat, field)) {
        case GFT_Integer:
          value->vt = VT_I4;
          value->lVal = GDALRATGetValueAsInt(rat, row_, field);
          return S_OK;
        case GFT_Real:
          value->vt = VT_R8;
          value->dblVal = GDALRATGetValueAsDouble(rat, row_, field);
          return S_OK;
        default: {
          const char* t = GDALRATGetValueAsString(rat, row_, field);
          std::u16string text = Utf8ToUtf16(t ? t : "");
          BSTR b = nullptr;
          // The variant is marked as text only once the string exists; on failure it stays
          // VT_EMPTY and can still be cleared. On success the caller owns the string.
          HRESULT hr = OutText(text, &b);
          if (FAILED(hr)) return hr;
          value->vt = VT_BSTR;
          value->bstrVal = b;
          return S_OK;
        }
      }
    });
  }

 private:
  ComPtr<ComObject<AttributeTable>> table_;
  int row_ = -1;
};

// The downcast holds only if this table was created as a ComObject<AttributeTable>; one built
// directly must not open cursors.
HRESULT AttributeTable::OpenCursor(IRasterCursor** cursor) {
  if (!cursor) return E_POINTER;
  *cursor = nullptr;
  return Guarded([&] {
    // The cursor holds the table (and through it the dataset) while it lives.
    auto self = ComPtr<ComObject<AttributeTable>>(static_cast<ComObject<AttributeTable>*>(this));
    return data::HandOut(data::NewObject<Cursor>(std::move(self)), cursor);
  });
}

// A count cell as a whole number of cells; false for anything else.
bool CountOf(const VARIANT& v, std::int64_t* count) {
  // A double holds every 32-bit integer exactly, so both kinds of cell share the range check
  // below.
  double d = 0;
  if (v.vt == VT_I4)
    d = v.lVal;
  else if (v.vt == VT_R8)
    d = v.dblVal;
  else
    return false;
  // Written as negations so that NaN fails too. The upper limit lies just under 2^63 (about
  // 9.22e18), beyond which the conversion to a 64-bit integer is undefined. A fraction is cut off:
  // 2.9 counts as 2.
  if (!(d >= 0) || !(d < 9.2e18)) return false;
  *count = static_cast<std::int64_t>(d);
  return true;
}

// Pulls rows from a cursor and pushes each as a value with its count into a list. It works through
// the interfaces alone, so the cursor need not be the one above.
class ValueCountListFiller : public IValueCountListFiller {
 public:
  using Interfaces = InterfaceList<IValueCountListFiller>;
  virtual ~ValueCountListFiller() = default;

  // Only a hint for reserving room; Fill reads to the cursor's end whatever is set here.
  HRESULT put_RowCount(LONG rows) override {
    if (rows < 0) return E_INVALIDARG;
    rows_ = rows;
    return S_OK;
  }

  // Starts at the row after the cursor's current one and does not rewind, so a cursor already used
  // yields only its remaining rows. On an error the rows added so far stay in the list.
  HRESULT Fill(IRasterCursor* cursor, LONG valueField, LONG countField, IValueCountList* list) override {
    if (!cursor || !list) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      // The hint comes from the file: it may reserve a little room, never
      // more than a bound, and the list still grows with the rows read.
      if (auto reserve = QueryAs<IValueCountListReserve>(list))
        reserve->Reserve(static_cast<std::size_t>(std::min(rows_, kMaxReservedRows)));
      for (;;) {
        HRESULT hr = cursor->NextRow();
        if (FAILED(hr)) return hr;
        // S_FALSE is a success code, so the end of the rows needs its own test after FAILED.
        if (hr == S_FALSE) return S_OK;
        // New variants for each row: GetValue initialises its output without freeing it, so
        // reusing one would leak the text of the row before.
        Variant value, count;
        hr = cursor->GetValue(valueField, &value);
        if (SUCCEEDED(hr)) hr = cursor->GetValue(countField, &count);
        if (FAILED(hr)) return hr;
        std::int64_t n = 0;
        // A count that is text, negative or too large ends the whole fill instead of skipping the
        // row.
        if (!CountOf(count, &n)) return E_FAIL;
        // The cell's own variant type picks the call, so integers, reals and text stay distinct in
        // the list.
        switch (value.vt) {
          case VT_I4:
            hr = list->AddInteger(value.lVal, n);
            break;
          case VT_R8:
            hr = list->AddReal(value.dblVal, n);
            break;
          case VT_BSTR:
            hr = list->AddText(value.bstrVal, n);
            break;
          default:
            return E_FAIL;
        }
        if (FAILED(hr)) return hr;
      }
    });
  }

 private:
  LONG rows_ = 0;
};

}  // namespace

// The table must belong to a band of this dataset, because holding the dataset is what keeps the
// handle valid.
[[nodiscard]] HRESULT NewAttributeTable(const SharedDataset& dataset, GDALRasterAttributeTableH table,
                                        IRasterTable** out) {
  return data::HandOut(data::NewObject<AttributeTable>(dataset, table), out);
}

}  // namespace ka::host::raster

// Stands outside the namespaces, hence the fully qualified class name.
KA_HOST_CLASS(CLSID_ValueCountListFiller, ::ka::host::raster::ValueCountListFiller)
