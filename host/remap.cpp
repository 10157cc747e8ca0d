// The host's number and string remaps: records in the order they were
// added, the NoData mapping, record texts, tables and copies.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "framework/remap_services.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/remap_records.h"
#include "host/xml_data.h"
#include "platform/number_rule.h"

namespace ka::host::remap {

namespace {

// Written out for a record that maps to NoData, and taken back by IsNoDataWord in any case and
// with blanks around it.
constexpr char16_t kNoDataWord[] = u"NODATA";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The result is a view into the caller's text, so it lasts only as long as that text. A text of
// nothing but blanks gives an empty view.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsNoDataWord(std::u16string_view s) { return EqualsNoCase(Trim(s), kNoDataWord); }

// Narrows an ASCII-only text; false when it holds anything else.
bool Narrow(std::u16string_view s, std::string* out) {
  out->clear();
  out->reserve(s.size());
  for (char16_t c : s) {
    // A zero character is refused too, although it is ASCII. On failure out keeps the characters
    // before the refused one, so callers must go by the result.
    if (c == 0 || c > 0x7F) return false;
    out->push_back(static_cast<char>(c));
  }
  return true;
}

std::u16string Widen(const char* s, std::size_t n) { return std::u16string(s, s + n); }

// NaN counts as equal to NaN here, unlike with a plain ==. Without that, a record with a NaN bound
// would differ from its own clone.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// "%.17g", with a point in every locale.
std::u16string NumberText(double d) {
  std::string text;
  // Seventeen significant digits are enough for the text to read back as the same double. The
  // price is longer texts: 0.1 comes out as 0.10000000000000001.
  AppendGeneralNumber(&text, d, 17);
  return Widen(text.data(), text.size());
}

std::u16string IntegerText(std::int32_t v) {
  // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of room
  // and its error code is not checked.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Widen(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Accepts 0 to size - 1, so no index passes when there are no records.
[[nodiscard]] HRESULT CheckIndex(LONG index, std::size_t size) {
  return index < 0 || static_cast<std::size_t>(index) >= size ? E_INVALIDARG : S_OK;
}

}  // namespace

// ---- Reading texts and cells ---------------------------------------------------

bool ParseWholeDouble(std::u16string_view text, double* value) {
  std::string narrow;
  if (!Narrow(Trim(text), &narrow) || narrow.empty()) return false;
  const char* first = narrow.data();
  const char* last = first + narrow.size();
  // std::from_chars reads a leading minus but not a plus, so the plus is stepped over first.
  if (*first == '+') ++first;
  auto r = std::from_chars(first, last, *value);
  // The second test demands that the number uses up the text: "12abc" stops at the "a" and is
  // refused. A number too large for a double, such as "1e999", fails the first test.
  return r.ec == std::errc() && r.ptr == last;
}

// Stricter than a table cell: "5.0" is refused here because reading stops at the point, while
// ReadCell and CellToNewValue together turn the same text into 5. "2147483648" is refused as out
// of range.
bool ParseWholeInteger(std::u16string_view text, std::int32_t* value) {
  std::string narrow;
  if (!Narrow(Trim(text), &narrow) || narrow.empty()) return false;
  const char* first = narrow.data();
  const char* last = first + narrow.size();
  if (*first == '+') ++first;
  auto r = std::from_chars(first, last, *value);
  return r.ec == std::errc() && r.ptr == last;
}

// Sorts a variant into the few kinds the row loaders tell apart. Types without a case here become
// Other, which no loader accepts as an input or as a new value.
CellValue ReadCell(const VARIANT& v) {
  CellValue cell;
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      cell.kind = CellValue::Kind::Empty;
      break;
    case VT_I2:
      cell.kind = CellValue::Kind::Number;
      cell.number = v.iVal;
      break;
    case VT_I4:
      cell.kind = CellValue::Kind::Number;
      cell.number = v.lVal;
      break;
    case VT_R4:
      cell.kind = CellValue::Kind::Number;
      cell.number = v.fltVal;
      break;
    case VT_R8:
      cell.kind = CellValue::Kind::Number;
      cell.number = v.dblVal;
      break;
    case VT_BSTR: {
      std::u16string_view t = Trim(View(v.bstrVal));
      if (t.empty()) {
        cell.kind = CellValue::Kind::Empty;
      } else if (IsNoDataWord(t)) {
        cell.kind = CellValue::Kind::NoData;
      } else {
        cell.kind = CellValue::Kind::Text;
        cell.text.assign(t);
        double d = 0;
        // A text that reads as a number keeps both forms. A cell "007" gives a string remap the
        // text "007" and a number remap the value 7.
        if (ParseWholeDouble(t, &d)) {
          cell.numeric = true;
          cell.number = d;
        }
      }
      break;
    }
    default:
      cell.kind = CellValue::Kind::Other;
      break;
  }
  if (cell.kind == CellValue::Kind::Number) cell.numeric = true;
  return cell;
}

// When the answer is NoData, value is left untouched, so callers rely on having set it to 0
// beforehand.
bool CellToNewValue(const CellValue& cell, std::int32_t* value, bool* toNoData) {
  *toNoData = false;
  if (cell.kind == CellValue::Kind::Empty || cell.kind == CellValue::Kind::NoData) {
    *toNoData = true;
    return true;
  }
  if (!cell.numeric) return false;
  double d = cell.number;
  // Written as a negated equality so that NaN is refused along with fractions such as 2.5.
  // Infinity passes that test but fails the range limits. The limits must come before the cast,
  // since converting a double outside the integer's range is undefined.
  if (!(d == std::trunc(d)) || d < std::numeric_limits<std::int32_t>::min() ||
      d > std::numeric_limits<std::int32_t>::max())
    return false;
  *value = static_cast<std::int32_t>(d);
  return true;
}

namespace {

// ---- The shared part of both remaps ----------------------------------------------

// The mapping word of a record in XML: "ValueToValue" (any case) maps to
// the new value, any other word to NoData.
bool IsValueToValue(const char* word) {
  const std::string_view w(word);
  // An ASCII word is compared in place; only other text pays for the conversion to UTF-16.
  if (IsAsciiText(w)) return EqualsNoCaseAscii(w, "ValueToValue");
  return EqualsNoCase(Utf8ToUtf16(w), u"ValueToValue");
}

// Derived supplies Record, RecordText(), AddFromText(), LoadRows(), and
// for XML kXmlWidth, WriteXmlRow(writer, record) and ReadXmlRow(items,
// &record).
template <class Derived, class Record>
class RemapCore : public IRemap, public IClone, public IRemapXmlRecords, public IRemapReserve {
 public:
  // IRemapReserve
  HRESULT ReserveRecords(ULONG count) override {
    return Guarded([&] {
      // The count comes on top of the records already held: with 10 held, a count of 5 asks for
      // room for 15.
      const std::size_t wanted = records_.size() + count;
      // Beyond max_size, reserve would throw std::length_error instead of reporting a memory
      // shortage.
      if (wanted > records_.max_size()) return E_OUTOFMEMORY;
      records_.reserve(wanted);
      return S_OK;
    });
  }

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(records_.size());
    return S_OK;
  }
  // The mapping is kept apart from the records, so it changes neither the count nor the smallest
  // and largest new values. A second call replaces the first.
  HRESULT MapNoData(LONG newValue) override {
    noDataMapped_ = true;
    noDataValue_ = newValue;
    return S_OK;
  }
  HRESULT QueryRecordText(LONG index, BSTR* input, BSTR* output) override {
    if (!input || !output) return E_POINTER;
    *input = nullptr;
    *output = nullptr;
    if (FAILED(CheckIndex(index, records_.size()))) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      const Record& r = records_[static_cast<std::size_t>(index)];
      // Both texts are made before either is handed over, so an exception while making the second
      // leaves both outputs null.
      Bstr in(Self().InputText(r));
      Bstr out(r.toNoData ? std::u16string(kNoDataWord) : IntegerText(r.newValue));
      *input = in.Detach();
      *output = out.Detach();
      return S_OK;
    });
  }
  HRESULT QueryNoData(VARIANT_BOOL* mapped, LONG* newValue) override {
    if (!mapped || !newValue) return E_POINTER;
    *mapped = noDataMapped_ ? VARIANT_TRUE : VARIANT_FALSE;
    *newValue = noDataMapped_ ? noDataValue_ : 0;
    return S_OK;
  }
  HRESULT get_MaxNewValue(LONG* value) override { return Extreme(value, true); }
  HRESULT get_MinNewValue(LONG* value) override { return Extreme(value, false); }
  HRESULT UnmapNoData() override {
    noDataMapped_ = false;
    noDataValue_ = 0;
    return S_OK;
  }
  HRESULT Clear() override {
    records_.clear();
    // Clearing drops the NoData mapping as well, while RemoveRecord never touches it.
    return UnmapNoData();
  }
  HRESULT LoadFromTable(IUnknown* table) override {
    auto rows = QueryAs<IWorkspaceTable>(table);
    if (!rows) return table ? E_INVALIDARG : E_POINTER;
    return Guarded([&]() -> HRESULT {
      // Built aside: a table that does not fit leaves the remap as it was.
      std::vector<Record> loaded;
      // Starting from unmapped means that a table without a NoData row also removes the mapping
      // the remap had before.
      bool mapped = false;
      std::int32_t value = 0;
      HRESULT hr = Self().LoadRows(rows.Get(), &loaded, &mapped, &value);
      if (FAILED(hr)) return hr;
      // From here on nothing can fail, so the records and the NoData mapping change together or
      // not at all.
      records_.swap(loaded);
      noDataMapped_ = mapped;
      noDataValue_ = value;
      return S_OK;
    });
  }
  // Later records move down by one, so indexes a caller holds beyond this one are no longer right.
  HRESULT RemoveRecord(LONG index) override {
    if (FAILED(CheckIndex(index, records_.size()))) return E_INVALIDARG;
    records_.erase(records_.begin() + index);
    return S_OK;
  }
  HRESULT AddRecordText(BSTR input, BSTR output) override {
    return Guarded([&]() -> HRESULT {
      std::u16string_view in = Trim(View(input));
      std::u16string_view out = Trim(View(output));
      // An input of NODATA sets the NoData mapping and adds no record: "NODATA" with "7" acts as
      // MapNoData(7). Mapping NODATA to NODATA is refused, because the output must then read as an
      // integer.
      if (IsNoDataWord(in)) {
        std::int32_t v = 0;
        if (!ParseWholeInteger(out, &v)) return E_INVALIDARG;
        return MapNoData(v);
      }
      Record r{};
      if (IsNoDataWord(out)) {
        r.toNoData = true;
      } else if (!ParseWholeInteger(out, &r.newValue)) {
        return E_INVALIDARG;
      }
      // The record is appended only once both texts have been read, so a refused pair leaves the
      // remap unchanged.
      if (!Self().ReadInput(in, &r)) return E_INVALIDARG;
      records_.push_back(std::move(r));
      return S_OK;
    });
  }
  // The target is the record's final position. With A B C D, moving 0 to 2 gives B C A D, and
  // moving 3 to 1 gives A D B C. The order matters because lookups answer with the first record
  // that matches.
  HRESULT MoveRecord(LONG from, LONG to) override {
    if (FAILED(CheckIndex(from, records_.size())) || FAILED(CheckIndex(to, records_.size()))) return E_INVALIDARG;
    auto f = records_.begin() + from;
    auto t = records_.begin() + to;
    if (from < to)
      std::rotate(f, f + 1, t + 1);
    else if (from > to)
      std::rotate(t, f, f + 1);
    return S_OK;
  }

  // IRemapXmlRecords
  HRESULT AddRecordsElement(IXMLSerializeData* data, BSTR name) override {
    if (!data) return E_POINTER;
    XmlSerializeData* host = AsHostXmlData(data);
    if (!host) return E_NOTIMPL;
    return Guarded([&]() -> HRESULT {
      pugi::xml_node rows;
      HRESULT hr = host->AppendElement(View(name), &rows);
      if (FAILED(hr)) return hr;
      XmlRowsWriter writer(rows);
      for (const Record& r : records_) {
        writer.BeginRow();
        Self().WriteXmlRow(&writer, r);
      }
      // The writer is asked once, after the last row, so this single answer covers the failures of
      // all the rows before it.
      return writer.Complete() ? S_OK : E_OUTOFMEMORY;
    });
  }
  HRESULT ReadRecordsElement(IXMLSerializeData* data, LONG index) override {
    if (!data) return E_POINTER;
    XmlSerializeData* host = AsHostXmlData(data);
    if (!host) return S_FALSE;
    return Guarded([&]() -> HRESULT {
      // Read aside: an element the host objects must judge leaves the
      // records as they were.
      std::vector<Record> read;
      bool plain =
          ReadPlainRows(host->ElementAt(index), host->Depth(), Derived::kXmlWidth, [&](const XmlPlainItem* items) {
            Record r{};
            if (!Derived::ReadXmlRow(items, &r)) return false;
            read.push_back(std::move(r));
            return true;
          });
      // S_FALSE is not an error: it tells the caller that the element was not read here and must
      // be handled another way.
      if (!plain) return S_FALSE;
      records_.swap(read);
      return S_OK;
    });
  }

  // IClone
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return Guarded([&]() -> HRESULT {
      // The pointer owns the new object from the start, so an exception while the records are
      // copied releases it. The records are copied by value, and later changes to one remap do not
      // show in the other.
      auto made = ComPtr<ComObject<Derived>>::Adopt(new ComObject<Derived>());
      made->records_ = records_;
      made->noDataMapped_ = noDataMapped_;
      made->noDataValue_ = noDataValue_;
      return made->QueryInterface(IClone::iid, reinterpret_cast<void**>(copy));
    });
  }
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    // Same answers null for a remap of the other class, so a number remap cannot take over a
    // string remap's records.
    Derived* source = Self().Same(other);
    if (!source) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      if (source != this) {
        // The records go first because copying them can run out of memory; the two plain fields
        // after them cannot fail.
        records_ = source->records_;
        noDataMapped_ = source->noDataMapped_;
        noDataValue_ = source->noDataValue_;
      }
      return S_OK;
    });
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    Derived* source = Self().Same(other);
    // An object of another class is a valid question with the answer "not equal", not an error as
    // in Assign.
    if (!source) return S_OK;
    // The NoData value counts only when both sides map NoData. Records are then compared position
    // by position, so the same records in another order are not equal.
    bool same = noDataMapped_ == source->noDataMapped_ && (!noDataMapped_ || noDataValue_ == source->noDataValue_) &&
                records_.size() == source->records_.size();
    for (std::size_t i = 0; same && i < records_.size(); ++i)
      same = Derived::SameRecord(records_[i], source->records_[i]);
    *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Tells identity, not content: a fresh clone is equal to its source but not the same object. The
  // cast names one base, because the class inherits several interfaces.
  HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    *same = VARIANT_FALSE;
    if (!other) return E_POINTER;
    *same = SameObject(static_cast<IRemap*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  virtual ~RemapCore() = default;
  // The downcast holds because each Derived inherits RemapCore<Derived, ...> with itself as the
  // argument.
  Derived& Self() { return static_cast<Derived&>(*this); }

  // Records that map to NoData are passed over, and the answer is 0 when no others exist. New
  // values 5, NoData and -2 give 5 as the largest and -2 as the smallest.
  [[nodiscard]] HRESULT Extreme(LONG* value, bool largest) {
    if (!value) return E_POINTER;
    bool any = false;
    std::int32_t best = 0;
    for (const Record& r : records_) {
      if (r.toNoData) continue;
      // The first value is taken whatever it is. Otherwise the starting 0 would win over a lone -2
      // when looking for the largest.
      if (!any || (largest ? r.newValue > best : r.newValue < best)) best = r.newValue;
      any = true;
    }
    *value = best;
    return S_OK;
  }

  // The order is part of the remap's meaning, since the first match wins in both Lookup methods.
  std::vector<Record> records_;
  bool noDataMapped_ = false;
  // Stays 0 while NoData is not mapped.
  std::int32_t noDataValue_ = 0;
};

// Identity marker that lets a remap recognise another of its own class
// behind an interface pointer.
struct INumberRemapSelf : IUnknown {
  KA_IID("00F0201A-72DA-4D82-91C0-7046439BC790");
};
// A marker separate from the number remap's, so that neither class takes the other for its own
// kind.
struct IStringRemapSelf : IUnknown {
  KA_IID("90C5106E-F95E-4A0C-886C-E5781B414007");
};

// A closed range, or a single value when both ends are equal. The ends stay in the order they were
// given, so from may exceed to. The new value is 0 whenever toNoData is set.
struct NumberRecord {
  double from = 0;
  double to = 0;
  std::int32_t newValue = 0;
  bool toNoData = false;
};

struct TextRecord {
  std::u16string text;
  std::int32_t newValue = 0;
  bool toNoData = false;
};

class NumberRemap : public RemapCore<NumberRemap, NumberRecord>, public INumberRemap, public INumberRemapSelf {
 public:
  using Record = NumberRecord;
  using Interfaces = InterfaceList<IRemap, INumberRemap, IClone, IRemapXmlRecords, IRemapReserve, INumberRemapSelf>;

  HRESULT MapValue(double value, LONG newValue) override { return Add(value, value, newValue, false); }
  HRESULT MapRange(double from, double to, LONG newValue) override { return Add(from, to, newValue, false); }
  HRESULT MapValueToNoData(double value) override { return Add(value, value, 0, true); }
  HRESULT MapRangeToNoData(double from, double to) override { return Add(from, to, 0, true); }
  HRESULT QueryRecord(LONG index, double* from, double* to, LONG* newValue, VARIANT_BOOL* toNoData) override {
    if (!from || !to || !newValue || !toNoData) return E_POINTER;
    if (FAILED(CheckIndex(index, records_.size()))) return E_INVALIDARG;
    const NumberRecord& r = records_[static_cast<std::size_t>(index)];
    *from = r.from;
    *to = r.to;
    *newValue = r.newValue;
    *toNoData = r.toNoData ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Answers with the first matching record: with 1 to 5 giving 10 and then 5 to 9 giving 20, the
  // value 5 gives 10. The mapping of input NoData is not consulted, and NaN matches no record.
  HRESULT Lookup(double value, LONG* newValue, VARIANT_BOOL* toNoData) override {
    if (!newValue || !toNoData) return E_POINTER;
    *newValue = 0;
    *toNoData = VARIANT_FALSE;
    for (const NumberRecord& r : records_) {
      // The ends are sorted here because a record may hold them reversed; 9 to 3 must still match
      // 5.
      double lo = std::min(r.from, r.to), hi = std::max(r.from, r.to);
      if (value >= lo && value <= hi) {
        *newValue = r.newValue;
        *toNoData = r.toNoData ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
    }
    return S_FALSE;
  }
  // Spans the input bounds of the records, including those that map to NoData. Gaps between
  // records do not show in the answer.
  HRESULT get_Range(double* min, double* max) override {
    if (!min || !max) return E_POINTER;
    *min = 0;
    *max = 0;
    if (records_.empty()) return S_FALSE;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const NumberRecord& r : records_) {
      lo = std::min({lo, r.from, r.to});
      hi = std::max({hi, r.from, r.to});
    }
    *min = lo;
    *max = hi;
    return S_OK;
  }
  HRESULT HasOverlaps(VARIANT_BOOL* overlaps) override {
    if (!overlaps) return E_POINTER;
    *overlaps = VARIANT_FALSE;
    return Guarded([&]() -> HRESULT {
      std::vector<std::pair<double, double>> spans;
      spans.reserve(records_.size());
      // Works on sorted copies, because reordering the records themselves would change which one a
      // lookup finds.
      for (const NumberRecord& r : records_) spans.emplace_back(std::min(r.from, r.to), std::max(r.from, r.to));
      std::sort(spans.begin(), spans.end());
      for (std::size_t i = 1; i < spans.size(); ++i) {
        // After sorting by lower end, a span that starts at or before the previous end overlaps
        // it. Touching counts, as both ends belong to a range: 1 to 5 and 5 to 9 share the value
        // 5.
        if (spans[i].first <= spans[i - 1].second) {
          *overlaps = VARIANT_TRUE;
          break;
        }
        spans[i].second = std::max(spans[i].second, spans[i - 1].second);
      }
      return S_OK;
    });
  }

  // For RemapCore.
  std::u16string InputText(const NumberRecord& r) const {
    std::u16string text = NumberText(r.from);
    // A single value is written as one number and a range as two, such as "1 5", which is the form
    // ReadInput takes back.
    if (!SameDouble(r.from, r.to)) {
      text += u' ';
      text += NumberText(r.to);
    }
    return text;
  }
  bool ReadInput(std::u16string_view input, NumberRecord* r) const {
    // "from" or "from to", blank separated.
    std::size_t blank = input.find_first_of(u" \t");
    if (blank == std::u16string_view::npos) {
      if (!ParseWholeDouble(input, &r->from)) return false;
      r->to = r->from;
      return true;
    }
    // The split is at the first blank, and further blanks are trimmed by the number reader, so "1
    // 5" works. "1 5 9" is refused, since "5 9" is not one number.
    return ParseWholeDouble(input.substr(0, blank), &r->from) && ParseWholeDouble(input.substr(blank + 1), &r->to);
  }
  [[nodiscard]] HRESULT LoadRows(IWorkspaceTable* table, std::vector<NumberRecord>* out, bool* mapped,
                                 std::int32_t* noData) {
    return LoadNumberRows(table, [&](const NumberRow& row) {
      if (row.noDataRow) {
        // A second NoData row makes the whole load fail, as there is only one place to keep its
        // value.
        if (*mapped) return false;
        *mapped = true;
        *noData = row.newValue;
        return true;
      }
      out->push_back({row.from, row.to, row.newValue, row.toNoData});
      return true;
    });
  }
  // A row of four values: from, to (doubles, or integers as written by
  // hand), the new value and the mapping word.
  static constexpr std::size_t kXmlWidth = 4;
  static void WriteXmlRow(XmlRowsWriter* w, const NumberRecord& r) {
    w->AddDouble(r.from);
    w->AddDouble(r.to);
    w->AddLong(r.newValue);
    w->AddText(r.toNoData ? u"ValueToNodata" : u"ValueToValue");
  }
  static bool ReadXmlRow(const XmlPlainItem* items, NumberRecord* r) {
    using Kind = XmlPlainItem::Kind;
    if (items[0].kind == Kind::String || items[1].kind == Kind::String || items[2].kind != Kind::Long ||
        items[3].kind != Kind::String)
      return false;
    // Dropping the new value of a NoData row keeps the rule that such records hold 0.
    const bool toValue = IsValueToValue(items[3].text);
    *r = {items[0].number, items[1].number, toValue ? items[2].integer : 0, !toValue};
    return true;
  }
  // The cast is valid because NumberRemap alone implements the marker. The result carries no
  // reference of its own, so it may be used only while the caller keeps other alive.
  NumberRemap* Same(IClone* other) {
    auto self = QueryAs<INumberRemapSelf>(other);
    return self ? static_cast<NumberRemap*>(self.Get()) : nullptr;
  }
  // Bounds are compared as stored, so 1 to 5 and 5 to 1 are different records although they match
  // the same values.
  static bool SameRecord(const NumberRecord& a, const NumberRecord& b) {
    return SameDouble(a.from, b.from) && SameDouble(a.to, b.to) && a.toNoData == b.toNoData &&
           (a.toNoData || a.newValue == b.newValue);
  }

 protected:
  virtual ~NumberRemap() = default;

 private:
  [[nodiscard]] HRESULT Add(double from, double to, LONG newValue, bool toNoData) {
    return Guarded([&] {
      records_.push_back({from, to, toNoData ? 0 : newValue, toNoData});
      return S_OK;
    });
  }
};

class StringRemap : public RemapCore<StringRemap, TextRecord>,
                    public IStringRemap,
                    public IStringRemapFill,
                    public IStringRemapSelf {
 public:
  using Record = TextRecord;
  using Interfaces =
      InterfaceList<IRemap, IStringRemap, IStringRemapFill, IClone, IRemapXmlRecords, IRemapReserve, IStringRemapSelf>;

  HRESULT MapText(BSTR text, LONG newValue) override { return Add(View(text), newValue, false); }
  HRESULT MapTextToNoData(BSTR text) override { return Add(View(text), 0, true); }
  HRESULT MapTextSpan(const OLECHAR* text, ULONG length, LONG newValue, VARIANT_BOOL toNoData) override {
    // A null pointer is accepted only for an empty span. The length rules, not a terminator, so
    // the text may contain zero characters.
    if (!text && length) return E_POINTER;
    return Add(std::u16string_view(text, length), newValue, toNoData != VARIANT_FALSE);
  }
  HRESULT QueryRecord(LONG index, BSTR* text, LONG* newValue, VARIANT_BOOL* toNoData) override {
    if (!text || !newValue || !toNoData) return E_POINTER;
    *text = nullptr;
    if (FAILED(CheckIndex(index, records_.size()))) return E_INVALIDARG;
    const TextRecord& r = records_[static_cast<std::size_t>(index)];
    // The text is copied out first; if that fails, the other two outputs are not written.
    HRESULT hr = OutText(r.text, text);
    if (FAILED(hr)) return hr;
    *newValue = r.newValue;
    *toNoData = r.toNoData ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Lookup(BSTR text, LONG* newValue, VARIANT_BOOL* toNoData) override {
    if (!newValue || !toNoData) return E_POINTER;
    *newValue = 0;
    *toNoData = VARIANT_FALSE;
    LONG index = -1;
    if (FindText(text, &index) != S_OK) return S_FALSE;
    const TextRecord& r = records_[static_cast<std::size_t>(index)];
    *newValue = r.newValue;
    *toNoData = r.toNoData ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Compares exactly, including case and blanks, and finds the first of several equal texts.
  // Lookup is built on it.
  HRESULT FindText(BSTR text, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    std::u16string_view wanted = View(text);
    for (std::size_t i = 0; i < records_.size(); ++i) {
      if (records_[i].text == wanted) {
        *index = static_cast<LONG>(i);
        return S_OK;
      }
    }
    return S_FALSE;
  }

  // For RemapCore.
  std::u16string InputText(const TextRecord& r) const { return r.text; }
  // Takes any text, even an empty one. AddRecordText has already trimmed it, whereas MapText keeps
  // surrounding blanks, so the two can store different texts for the same input.
  bool ReadInput(std::u16string_view input, TextRecord* r) const {
    r->text.assign(input);
    return true;
  }
  [[nodiscard]] HRESULT LoadRows(IWorkspaceTable* table, std::vector<TextRecord>* out, bool* mapped,
                                 std::int32_t* noData) {
    return LoadTextRows(table, [&](TextRow&& row) {
      if (row.noDataRow) {
        if (*mapped) return false;
        *mapped = true;
        *noData = row.newValue;
        return true;
      }
      // The row is handed over for good, so its text is moved rather than copied.
      out->push_back({std::move(row.text), row.newValue, row.toNoData});
      return true;
    });
  }
  // A row of three values: the text, the new value and the mapping word.
  static constexpr std::size_t kXmlWidth = 3;
  static void WriteXmlRow(XmlRowsWriter* w, const TextRecord& r) {
    w->AddText(r.text);
    w->AddLong(r.newValue);
    w->AddText(r.toNoData ? u"ValueToNodata" : u"ValueToValue");
  }
  static bool ReadXmlRow(const XmlPlainItem* items, TextRecord* r) {
    using Kind = XmlPlainItem::Kind;
    if (items[0].kind != Kind::String || items[1].kind != Kind::Long || items[2].kind != Kind::String) return false;
    const bool toValue = IsValueToValue(items[2].text);
    r->text = Utf8ToUtf16(items[0].text);
    r->newValue = toValue ? items[1].integer : 0;
    r->toNoData = !toValue;
    return true;
  }
  StringRemap* Same(IClone* other) {
    auto self = QueryAs<IStringRemapSelf>(other);
    return self ? static_cast<StringRemap*>(self.Get()) : nullptr;
  }
  static bool SameRecord(const TextRecord& a, const TextRecord& b) {
    return a.text == b.text && a.toNoData == b.toNoData && (a.toNoData || a.newValue == b.newValue);
  }

 protected:
  virtual ~StringRemap() = default;

 private:
  // Copies the text into the record, because the view belongs to the caller and need not outlive
  // the call.
  [[nodiscard]] HRESULT Add(std::u16string_view text, LONG newValue, bool toNoData) {
    return Guarded([&] {
      records_.push_back({std::u16string(text), toNoData ? 0 : newValue, toNoData});
      return S_OK;
    });
  }
};

}  // namespace

[[nodiscard]] HRESULT NewNumberRemap(IRemap** out) { return ComObject<NumberRemap>::Create(out); }
[[nodiscard]] HRESULT NewStringRemap(IRemap** out) { return ComObject<StringRemap>::Create(out); }

}  // namespace ka::host::remap

KA_HOST_CLASS(CLSID_NumberRemap, ::ka::host::remap::NumberRemap)
KA_HOST_CLASS(CLSID_StringRemap, ::ka::host::remap::StringRemap)
