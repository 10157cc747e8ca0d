// The table value base: columns and records of values, their operations,
// copy and comparison, the stream record, the XML elements and the
// expression services over the variables a table holds.
#include <algorithm>

#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "framework/host_tables.h"
#include "host/host_util.h"
#include "host/xml_types.h"
#include "platform/creation.h"

using ka::ComPtr;
using ka::host::Guarded;

namespace ka::gp {

namespace {
// Variables may hold variables; a chain this long is a loop.
constexpr int kMaxVariableDepth = 64;
}  // namespace

// A null object is no variable, so callers can pass empty cells directly.
bool IsVariable(IUnknown* object) { return object && QueryAs<IGPVariable>(object); }

// Walks from variable to held value until something is no variable, and hands out a reference the
// caller must release. If A holds B and B holds a number, the loop steps twice and stops at the
// number. A variable that holds itself goes round 64 times and is then returned, still with S_OK,
// so a caller cannot take for granted that the result is no variable.
[[nodiscard]] HRESULT VariableValue(IGPValue* value, IGPValue** held) {
  if (!held) return E_POINTER;
  *held = nullptr;
  if (!value) return E_POINTER;
  ComPtr<IGPValue> current(value);
  for (int depth = 0; depth < kMaxVariableDepth; ++depth) {
    auto variable = current.As<IGPVariable>();
    if (!variable) break;
    ComPtr<IGPValue> inner;
    // A variable without a readable value ends the walk without an error; the result is then that
    // variable itself.
    if (FAILED(variable->get_Value(inner.Put())) || !inner) break;
    current = inner;
  }
  *held = current.Detach();
  return S_OK;
}

}  // namespace ka::gp

namespace {

// Save and Load pass the same number. The layout of the counts and cells belongs to this version.
constexpr std::uint16_t kTableRecordVersion = 1;
// Each persisted object takes at least its 16-byte class identifier.
constexpr std::uint64_t kMinObjectBytes = 16;
// The host type name of an array of record arrays.
constexpr char16_t kRecordsType[] = u"ArrayOfArrayOfGPValue";

// An index equal to the count is out of range. InsertRecord, which accepts that position,
// therefore makes its own test.
bool InRange(LONG index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

// A new array, or the status it could not be made for (never S_OK
// without one).
[[nodiscard]] HRESULT NewArray(ComPtr<IArray>* array) {
  HRESULT hr = ka::CreateAndRun(CLSID_Array, array);
  return *array ? hr : ka::host::FailureOf(hr);
}

// What the table keeps of another's value: a variable is shared, anything
// else cloned.
[[nodiscard]] HRESULT CopyOfValue(IGPValue* value, ComPtr<IGPValue>* copy) {
  // Reset first, so that a failure leaves no old value behind. A null value is an empty cell and
  // copies as one, with S_OK.
  copy->Reset();
  if (!value) return S_OK;
  // Tested before cloning: both tables must go on holding the same variable object, which a clone
  // would break.
  if (ka::gp::IsVariable(value)) {
    *copy = ComPtr<IGPValue>(value);
    return S_OK;
  }
  auto clone = ka::QueryAs<IClone>(value);
  ComPtr<IClone> made;
  if (!clone) return E_FAIL;
  // A clone call that reports success but delivers nothing is turned into a failure too, so an
  // empty cell in the copy stands only for an empty cell in the source.
  if (HRESULT hr = clone->Clone(made.Put()); FAILED(hr) || !made) return ka::host::FailureOf(hr);
  *copy = made.As<IGPValue>();
  return *copy ? S_OK : E_FAIL;
}

// Compares object identity, not content. Only value is followed through its variables here, so the
// caller has to resolve target beforehand, as RemoveValue does. An empty cell matches nothing.
bool SameValue(IGPValue* target, IGPValue* value) {
  if (!value) return false;
  ComPtr<IGPValue> held;
  if (FAILED(ka::gp::VariableValue(value, held.Put()))) return false;
  return ka::SameObject(target, held.Get());
}

}  // namespace

// ---- columns and records ---------------------------------------------------------------

void GPValueTableBase::AddColumn(ComPtr<IGPDataType> type, std::u16string name, LONG width, const CLSID& control) {
  // The new column goes last and every record grows by one empty cell. This keeps the rule that
  // each record has exactly columns_.size() cells, on which GetValue and SetValue rely: they test
  // the column against columns_ and then index the record.
  columns_.push_back({std::move(type), std::move(name), width, control});
  for (Record& record : records_) record.resize(columns_.size());
}

// Drops the column definitions along with the records, whereas Empty keeps the columns so that the
// table can be filled again.
HRESULT GPValueTableBase::Clear() {
  columns_.clear();
  records_.clear();
  empty_ = true;
  resolved_ = false;
  return S_OK;
}

// The records go first, then the base class does its own part of the emptying.
HRESULT GPValueTableBase::Empty() {
  records_.clear();
  return GPValue::Empty();
}

HRESULT GPValueTableBase::get_ColumnCount(LONG* count) { return ka::Answer(count, static_cast<LONG>(columns_.size())); }

HRESULT GPValueTableBase::get_RecordCount(LONG* count) { return ka::Answer(count, static_cast<LONG>(records_.size())); }

HRESULT GPValueTableBase::get_DataType(LONG column, IGPDataType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (!InRange(column, columns_.size())) return E_FAIL;
  return columns_[static_cast<std::size_t>(column)].type.CopyTo(type);
}

// Without a control identifier the column stores GUID_NULL. Existing records get an empty cell for
// the column through AddColumn.
HRESULT GPValueTableBase::AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) {
  return Guarded([&] {
    AddColumn(ComPtr<IGPDataType>(type), ka::host::Text(name), width, control ? *control : GUID_NULL);
    dirty_ = true;
    return S_OK;
  });
}

// The same position is erased from the columns and from each record, so the cells behind it move
// down together with their columns.
HRESULT GPValueTableBase::RemoveDataType(LONG column) {
  if (!InRange(column, columns_.size())) return E_FAIL;
  columns_.erase(columns_.begin() + column);
  for (Record& record : records_) record.erase(record.begin() + column);
  dirty_ = true;
  return S_OK;
}

// Builds a record of full table width from an array that may be shorter: two values in a table of
// three columns give the two values and an empty third cell. More values than columns are refused.
// On failure the record may be partly filled, so callers pass a local one and store it only on
// success.
HRESULT GPValueTableBase::RecordFromArray(IArray* values, Record* record) const {
  if (!values) return E_POINTER;
  LONG n = 0;
  HRESULT hr = values->get_Count(&n);
  if (FAILED(hr)) return hr;
  if (n < 0 || static_cast<std::size_t>(n) > columns_.size()) return E_INVALIDARG;
  record->assign(columns_.size(), nullptr);
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IUnknown> element;
    hr = values->get_Element(i, element.Put());
    if (FAILED(hr)) return hr;
    // A null element leaves its cell empty, while an object that is no IGPValue refuses the whole
    // record.
    if (!element) continue;
    (*record)[static_cast<std::size_t>(i)] = element.As<IGPValue>();
    if (!(*record)[static_cast<std::size_t>(i)]) return E_INVALIDARG;
  }
  return S_OK;
}

// The record is completed before the table is touched, so a refused array changes nothing. A null
// array is caught in RecordFromArray.
HRESULT GPValueTableBase::AddRecord(IArray* values) {
  return Guarded([&] {
    Record record;
    HRESULT hr = RecordFromArray(values, &record);
    if (FAILED(hr)) return hr;
    records_.push_back(std::move(record));
    SetModified();
    return S_OK;
  });
}

// A position equal to the record count is allowed and appends.
HRESULT GPValueTableBase::InsertRecord(LONG position, IArray* values) {
  if (position < 0 || static_cast<std::size_t>(position) > records_.size()) return E_FAIL;
  return Guarded([&] {
    Record record;
    HRESULT hr = RecordFromArray(values, &record);
    if (FAILED(hr)) return hr;
    records_.insert(records_.begin() + position, std::move(record));
    SetModified();
    return S_OK;
  });
}

// Overwrites as many leading cells as the array has elements and keeps the rest: a record a, b, c
// replaced with the single value x becomes x, b, c. A null element within the array does empty its
// cell.
HRESULT GPValueTableBase::ReplaceRecord(LONG position, IArray* values) {
  if (!InRange(position, records_.size())) return E_FAIL;
  if (!values) return E_POINTER;
  return Guarded([&] {
    // The count is needed separately because RecordFromArray fills up to full width, which hides
    // how many values were given.
    LONG n = 0;
    HRESULT hr = values->get_Count(&n);
    if (FAILED(hr)) return hr;
    Record replacement;
    hr = RecordFromArray(values, &replacement);
    if (FAILED(hr)) return hr;
    Record& record = records_[static_cast<std::size_t>(position)];
    // Here n is at most the column count, since RecordFromArray has already refused a longer
    // array.
    std::copy_n(replacement.begin(), n, record.begin());
    dirty_ = true;
    return S_OK;
  });
}

HRESULT GPValueTableBase::GetRecord(LONG record, IArray** values) {
  if (!values) return E_POINTER;
  *values = nullptr;
  if (!InRange(record, records_.size())) return E_FAIL;
  return Guarded([&]() -> HRESULT {
    ComPtr<IArray> array;
    if (HRESULT made = NewArray(&array); FAILED(made)) return made;
    // Empty cells are added as well, so that an element's index in the array remains its column.
    for (const auto& value : records_[static_cast<std::size_t>(record)]) {
      HRESULT hr = array->Add(value.Get());
      if (FAILED(hr)) return hr;
    }
    *values = array.Detach();
    return S_OK;
  });
}

HRESULT GPValueTableBase::GetValue(LONG record, LONG column, IGPValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!InRange(record, records_.size()) || !InRange(column, columns_.size())) return E_FAIL;
  return records_[static_cast<std::size_t>(record)][static_cast<std::size_t>(column)].CopyTo(value);
}

// A null value empties the cell. The value is stored as given, without a comparison with the
// column's data type.
HRESULT GPValueTableBase::SetValue(LONG record, LONG column, IGPValue* value) {
  if (!InRange(record, records_.size()) || !InRange(column, columns_.size())) return E_FAIL;
  records_[static_cast<std::size_t>(record)][static_cast<std::size_t>(column)] = ComPtr<IGPValue>(value);
  dirty_ = true;
  return S_OK;
}

HRESULT GPValueTableBase::RemoveRecord(LONG record) {
  if (!InRange(record, records_.size())) return E_FAIL;
  records_.erase(records_.begin() + record);
  // The flag has to follow the records: Serialize writes no records element for a table marked
  // empty.
  if (records_.empty()) empty_ = true;
  dirty_ = true;
  return S_OK;
}

// Removes whole records, namely those with at least one cell that leads to the same object as
// value. Both sides are followed through their variables, so a variable and the value it holds
// select the same records.
HRESULT GPValueTableBase::RemoveValue(IGPValue* value) {
  if (!value) return E_POINTER;
  return Guarded([&] {
    ComPtr<IGPValue> target;
    HRESULT hr = ka::gp::VariableValue(value, target.Put());
    if (FAILED(hr)) return hr;
    std::erase_if(records_, [&](const Record& record) {
      return std::any_of(record.begin(), record.end(),
                         [&](const ComPtr<IGPValue>& v) { return SameValue(target.Get(), v.Get()); });
    });
    dirty_ = true;
    // With no record left the table goes through Empty, so that the base class state is emptied
    // along with it.
    if (records_.empty()) return Empty();
    return S_OK;
  });
}

// Nests one array per record, each made by GetRecord, inside an outer array. There is no Guarded
// here; Serialize calls it from within its own.
HRESULT GPValueTableBase::RecordsArray(IArray** records) {
  if (!records) return E_POINTER;
  *records = nullptr;
  ComPtr<IArray> all;
  if (HRESULT made = NewArray(&all); FAILED(made)) return made;
  for (std::size_t r = 0; r < records_.size(); ++r) {
    ComPtr<IArray> one;
    HRESULT hr = GetRecord(static_cast<LONG>(r), one.Put());
    if (SUCCEEDED(hr)) hr = all->Add(one.Get());
    if (FAILED(hr)) return hr;
  }
  *records = all.Detach();
  return S_OK;
}

// ---- copy and comparison ---------------------------------------------------------------

HRESULT GPValueTableBase::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto table = ka::QueryAs<IGPValueTable>(other);
  if (!table) return E_INVALIDARG;
  // Works in three steps: copy all cells aside, assign the base class part, then replace the
  // records. An error while reading or cloning thus leaves this table as it was, and assigning a
  // table to itself copies its cells before they are replaced.
  return Guarded([&]() -> HRESULT {
    LONG count = 0, columns = 0;
    HRESULT hr = table->get_RecordCount(&count);
    if (SUCCEEDED(hr)) hr = table->get_ColumnCount(&columns);
    if (FAILED(hr)) return hr;
    // This table keeps its own columns and takes only the leading ones both have. With three
    // columns here, a source of five loses its last two, and a source of two leaves the third cell
    // empty.
    const LONG taken = std::min<LONG>(columns, static_cast<LONG>(columns_.size()));
    std::vector<Record> copies;
    // A negative count would turn into a huge size in the cast, hence the lower bound of 0.
    copies.reserve(static_cast<std::size_t>(std::max<LONG>(count, 0)));
    for (LONG r = 0; r < count; ++r) {
      Record record(columns_.size());
      for (LONG c = 0; c < taken; ++c) {
        ComPtr<IGPValue> value;
        hr = table->GetValue(r, c, value.Put());
        if (FAILED(hr)) return hr;
        hr = CopyOfValue(value.Get(), &record[static_cast<std::size_t>(c)]);
        if (FAILED(hr)) return hr;
      }
      copies.push_back(std::move(record));
    }
    hr = GPValue::Assign(other);
    if (FAILED(hr)) return hr;
    records_ = std::move(copies);
    // The resolved flag belongs to another interface than the table; if the source does not offer
    // it or cannot answer, the present flag stays.
    if (auto expression = ka::QueryAs<IGPValueExpression>(other)) {
      VARIANT_BOOL resolved = VARIANT_FALSE;
      if (SUCCEEDED(expression->get_Resolved(&resolved))) resolved_ = resolved != VARIANT_FALSE;
    }
    return S_OK;
  });
}

// Any difference found ends the comparison with S_OK and equal still false. The class identifier,
// the record and column counts and the cells decide; column names, types and widths do not take
// part.
HRESULT GPValueTableBase::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    auto persist = ka::QueryAs<IPersist>(other);
    auto table = ka::QueryAs<IGPValueTable>(other);
    CLSID clsid{};
    if (!persist || !table || FAILED(persist->GetClassID(&clsid)) || !(clsid == valueClsid_)) return S_OK;
    LONG count = 0, columns = 0;
    if (FAILED(table->get_RecordCount(&count)) || FAILED(table->get_ColumnCount(&columns))) return S_OK;
    // After this test the loops can index records_ with the other table's counts.
    if (static_cast<std::size_t>(count) != records_.size() || static_cast<std::size_t>(columns) != columns_.size())
      return S_OK;
    for (LONG r = 0; r < count; ++r) {
      for (LONG c = 0; c < columns; ++c) {
        ComPtr<IGPValue> theirs;
        if (HRESULT got = table->GetValue(r, c, theirs.Put()); FAILED(got)) return got == E_OUTOFMEMORY ? got : S_OK;
        const ComPtr<IGPValue>& mine = records_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        // Two empty cells are equal; an empty cell against a filled one is a difference.
        if (!mine || !theirs) {
          if (mine || theirs) return S_OK;
          continue;
        }
        // A shared value (a variable) is equal to itself.
        if (ka::SameObject(mine.Get(), theirs.Get())) continue;
        auto a = mine.As<IClone>();
        auto b = theirs.As<IClone>();
        VARIANT_BOOL same = VARIANT_FALSE;
        // Values that are separate objects can only be compared through IClone, so a pair lacking
        // it counts as different.
        if (!a || !b) return S_OK;
        // Memory running out while comparing is no difference.
        if (HRESULT compared = a->IsEqual(b.Get(), &same); FAILED(compared))
          return compared == E_OUTOFMEMORY ? compared : S_OK;
        if (!same) return S_OK;
      }
    }
    *equal = VARIANT_TRUE;
    return S_OK;
  });
}

// ---- stream record ---------------------------------------------------------------------

HRESULT GPValueTableBase::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return Guarded([&] {
    return SaveValueRecord(stream, kTableRecordVersion, clearDirty, [&]() -> HRESULT {
      // Both counts precede the cells because Load checks the shape before it creates objects. Two
      // records of three columns are written as 2, 3 and then six objects, record by record.
      // Column definitions are not written here; the loading table must already have them.
      HRESULT hr = ka::gp::WriteI32(stream, static_cast<std::int32_t>(records_.size()));
      if (SUCCEEDED(hr)) hr = ka::gp::WriteI32(stream, static_cast<std::int32_t>(columns_.size()));
      for (std::size_t r = 0; r < records_.size() && SUCCEEDED(hr); ++r)
        for (std::size_t c = 0; c < records_[r].size() && SUCCEEDED(hr); ++c)
          hr = ka::gp::SaveObject(stream, records_[r][c].Get());
      return hr;
    });
  });
}

HRESULT GPValueTableBase::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return Guarded([&] {
    return LoadValueRecord(stream, kTableRecordVersion, [&](std::uint16_t) -> HRESULT {
      std::int32_t count = 0, columns = 0;
      if (FAILED(ka::gp::ReadI32(stream, &count)) || FAILED(ka::gp::ReadI32(stream, &columns))) return E_FAIL;
      // The record's shape must be this table's, and the values it counts
      // must fit in what is left of the stream before anything is made.
      if (count < 0 || columns < 0 || static_cast<std::size_t>(columns) != columns_.size()) return E_FAIL;
      // Without this test a record count of any size would pass the next one, because multiplied
      // by zero columns it asks for zero bytes.
      if (count > 0 && columns == 0) return E_FAIL;
      // A lower bound, not the exact size: 1000 records of 4 columns need at least 1000 * 4 * 16 =
      // 64000 bytes. It keeps a damaged count from reserving memory the stream could never fill.
      if (FAILED(ka::gp::CheckAvailable(stream, std::uint64_t(count) * std::uint64_t(columns) * kMinObjectBytes)))
        return E_FAIL;
      // Cells are collected aside, so a failure halfway leaves the present records in place.
      std::vector<Record> read;
      read.reserve(static_cast<std::size_t>(count));
      for (std::int32_t r = 0; r < count; ++r) {
        Record record(columns_.size());
        for (auto& value : record) {
          ComPtr<IUnknown> object;
          if (HRESULT loaded = ka::gp::LoadObject(stream, IUnknown::iid, object.PutVoid()); FAILED(loaded))
            return ka::host::FailureOf(loaded);
          // No object stands for an empty cell; an object of another kind than IGPValue makes the
          // record unreadable.
          if (!object) continue;
          value = object.As<IGPValue>();
          if (!value) return E_FAIL;
        }
        read.push_back(std::move(record));
      }
      records_ = std::move(read);
      return S_OK;
    });
  });
}

// ---- XML ---------------------------------------------------------------------------------

HRESULT GPValueTableBase::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return Guarded([&] {
    HRESULT hr = GPValue::Serialize(data);
    // An empty table ends with what the base class wrote. Deserialize mirrors this: it looks for
    // the records element only if the base class read a table that is not empty.
    if (FAILED(hr) || empty_) return hr;
    ComPtr<IArray> records;
    hr = RecordsArray(records.Put());
    if (FAILED(hr)) return hr;
    ka::Bstr name(recordsElement_);
    return data->AddObject(name.Get(), records.Get());
  });
}

// Fills records step by step, so on failure it may hold part of them; Deserialize passes a local
// vector for that reason. Each inner array goes through RecordFromArray, which fills up short
// records and refuses ones wider than the table.
HRESULT GPValueTableBase::ReadRecords(IXMLSerializeData* data, std::vector<Record>* records) const {
  ka::Bstr name(recordsElement_), ns(ka::gp::kXmlNamespace), type(kRecordsType);
  LONG index = -1;
  // Compared with S_OK and not tested with FAILED, so that a success code such as S_FALSE also
  // counts as a missing element.
  if (data->Find(name.Get(), &index) != S_OK) return E_FAIL;
  ComPtr<IUnknown> object;
  HRESULT hr = data->GetObject(index, ns.Get(), type.Get(), object.Put());
  if (FAILED(hr) || !object) return ka::host::FailureOf(hr);
  auto all = object.As<IArray>();
  LONG n = 0;
  if (!all || FAILED(all->get_Count(&n))) return E_FAIL;
  records->clear();
  records->reserve(static_cast<std::size_t>(std::max<LONG>(n, 0)));
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IUnknown> item;
    hr = all->get_Element(i, item.Put());
    // A missing record is an error here, although a missing value inside a record is just an empty
    // cell.
    if (FAILED(hr) || !item) return ka::host::FailureOf(hr);
    auto one = item.As<IArray>();
    Record record;
    if (!one) return E_FAIL;
    if (FAILED(hr = RecordFromArray(one.Get(), &record))) return ka::host::FailureOf(hr);
    records->push_back(std::move(record));
  }
  return S_OK;
}

HRESULT GPValueTableBase::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    // The base class reads the empty flag before the records are known to be readable. The old
    // flag is kept so that it can be put back.
    const bool wasEmpty = empty_;
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    // An empty table has no records element to look for, so the old records are dropped and
    // reading ends here.
    if (empty_) {
      records_.clear();
      return S_OK;
    }
    std::vector<Record> read;
    if (HRESULT got = ReadRecords(data, &read); FAILED(got)) {
      // The old records are still in place, so the flag has to describe them again.
      empty_ = wasEmpty;
      return ka::host::FailureOf(got);
    }
    records_ = std::move(read);
    dirty_ = true;
    return S_OK;
  });
}

// ---- expression services -------------------------------------------------------------

HRESULT GPValueTableBase::get_Resolved(VARIANT_BOOL* resolved) {
  return ka::Answer(resolved, resolved_ ? VARIANT_TRUE : VARIANT_FALSE);
}

// Any value other than VARIANT_FALSE sets the flag. The table is not marked dirty by it.
HRESULT GPValueTableBase::put_Resolved(VARIANT_BOOL resolved) {
  resolved_ = resolved != VARIANT_FALSE;
  return S_OK;
}

// Answers a copy of the table in which each variable is replaced by the value it leads to; this
// table keeps its variables. The unnamed first argument is not used.
HRESULT GPValueTableBase::ResolveValue(IUnknown*, IGPValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  return Guarded([&]() -> HRESULT {
    bool any = false;
    for (const Record& record : records_)
      for (const auto& v : record) any = any || ka::gp::IsVariable(v.Get());
    // Without variables there is nothing to resolve: S_OK with a null value, which the caller has
    // to expect.
    if (!any) return S_OK;
    ComPtr<IClone> copy;
    HRESULT hr = GPValue::Clone(copy.Put());
    if (FAILED(hr)) return hr;
    auto table = copy.As<IGPValueTable>();
    if (!table) return E_FAIL;
    for (std::size_t r = 0; r < records_.size(); ++r) {
      for (std::size_t c = 0; c < records_[r].size(); ++c) {
        if (!ka::gp::IsVariable(records_[r][c].Get())) continue;
        ComPtr<IGPValue> held;
        hr = ka::gp::VariableValue(records_[r][c].Get(), held.Put());
        // The copy is addressed with this table's positions, so it must have the same records and
        // columns; a position it lacks makes SetValue fail and ends the call.
        if (SUCCEEDED(hr)) hr = table->SetValue(static_cast<LONG>(r), static_cast<LONG>(c), held.Get());
        if (FAILED(hr)) return hr;
      }
    }
    if (auto expression = copy.As<IGPValueExpression>()) expression->put_Resolved(VARIANT_TRUE);
    *value = copy.As<IGPValue>().Detach();
    return *value ? S_OK : E_FAIL;
  });
}

// Lists each name once, in the order of first appearance and ignoring case: Input followed by
// INPUT gives Input alone. Variables without a name are passed over, and only the variable in the
// cell itself is looked at, not one it may hold.
HRESULT GPValueTableBase::GetVariableNames(IStringArray** names) {
  if (!names) return E_POINTER;
  *names = nullptr;
  return Guarded([&]() -> HRESULT {
    ComPtr<IStringArray> list;
    HRESULT hr = ka::CreateAndRun(CLSID_StrArray, &list);
    if (FAILED(hr)) return hr;
    std::vector<std::u16string> seen;
    for (const Record& record : records_) {
      for (const auto& v : record) {
        auto variable = ka::QueryAs<IGPVariable>(v.Get());
        ka::Bstr name;
        if (!variable || FAILED(variable->get_Name(name.Out())) || name.Empty()) continue;
        if (std::any_of(seen.begin(), seen.end(),
                        [&](const std::u16string& s) { return ka::EqualsNoCase(s, name.View()); }))
          continue;
        seen.emplace_back(name.View());
        hr = list->Add(name.Get());
        if (FAILED(hr)) return hr;
      }
    }
    *names = list.Detach();
    return S_OK;
  });
}

// Unlike GetVariableNames this removes no duplicates: a variable used in two cells is listed
// twice.
HRESULT GPValueTableBase::get_Variables(IArray** variables) {
  if (!variables) return E_POINTER;
  *variables = nullptr;
  return Guarded([&]() -> HRESULT {
    ComPtr<IArray> list;
    if (HRESULT made = NewArray(&list); FAILED(made)) return made;
    for (const Record& record : records_)
      for (const auto& v : record)
        if (ka::gp::IsVariable(v.Get())) {
          HRESULT hr = list->Add(v.Get());
          if (FAILED(hr)) return hr;
        }
    *variables = list.Detach();
    return S_OK;
  });
}

// Every record value that is a variable of the same name as one given is
// bound to the given variable.
HRESULT GPValueTableBase::putref_Variables(IArray* variables) {
  // No array means nothing to bind, which is no error.
  if (!variables) return S_OK;
  return Guarded([&]() -> HRESULT {
    LONG n = 0;
    HRESULT hr = variables->get_Count(&n);
    if (FAILED(hr)) return hr;
    // The names are read once up front, so the cells can be matched without asking each given
    // variable again.
    std::vector<std::pair<std::u16string, ComPtr<IGPValue>>> given;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> element;
      // Entries that cannot be read, are no variables or have no name are passed over, so one bad
      // entry does not stop the others from being bound.
      if (FAILED(variables->get_Element(i, element.Put())) || !element) continue;
      auto variable = element.As<IGPVariable>();
      ka::Bstr name;
      if (!variable || FAILED(variable->get_Name(name.Out())) || name.Empty()) continue;
      given.emplace_back(std::u16string(name.View()), element.As<IGPValue>());
    }
    for (Record& record : records_) {
      for (auto& v : record) {
        auto variable = ka::QueryAs<IGPVariable>(v.Get());
        ka::Bstr name;
        if (!variable || FAILED(variable->get_Name(name.Out()))) continue;
        // Names match without regard to case, and the first match wins: of two given variables
        // with the same name the later one is ignored. The cell then shares the given object, and
        // the table is marked dirty only when a cell was bound.
        for (const auto& [other, replacement] : given)
          if (replacement && ka::EqualsNoCase(other, name.View())) {
            v = replacement;
            dirty_ = true;
            break;
          }
      }
    }
    return S_OK;
  });
}

HRESULT GPValueTableBase::GetAsText(IUnknown* context, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return Guarded([&]() -> HRESULT {
    ka::Bstr plain;
    // The cast selects the one-argument GetAsText of IGPValue; this method has the same name but
    // also takes a context.
    HRESULT hr = static_cast<IGPValue*>(this)->GetAsText(plain.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IGPVariableExpander> expander;
    // Expansion is optional: without a context, or if the expander cannot be made, the plain text
    // is the answer and not an error.
    if (!context || FAILED(ka::CreateAndRun(CLSID_GPVariableExpander, &expander)) || !expander) {
      *text = plain.Detach();
      return S_OK;
    }
    // Once an expander exists its status is passed on, so a failed expansion does not fall back to
    // the plain text.
    return expander->Expand(plain.Get(), context, text);
  });
}

KA_HOST_XML_TYPE(u"GPValues", CLSID_GPValueArray)
