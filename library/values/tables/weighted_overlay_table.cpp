// The weighted overlay table and its type: columns, records and the record
// operations, the modes and the geographic dataset queries.
#include "library/values/tables/weighted_overlay_table.h"

#include <algorithm>
#include <limits>

#include "framework/host_layers.h"
#include "library/frame/class_table.h"
#include "library/values/tables/evaluation_scale.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kWeightedOverlayType{
    u"GPKaWeightedOverlayTable",         1085,
    &CLSID_GPKaWeightedOverlayTableType, &CLSID_GPKaWeightedOverlayTable,
    &CLSID_GPKaWeightedOverlayTableCtrl, &IGPKaWeightedOverlayTableType::iid,
    &IGPKaWeightedOverlayTable::iid,
};

// Sizes the type and name arrays, the cells of GetRecord and the types in ValidateValue. A new
// column has to be added to each of them, and to ReplaceRecord, whose default case stands for the
// remap.
constexpr LONG kColumnCount = 4;

}  // namespace

// Makes a new type object on each call and hands its reference to the caller. The order raster,
// influence, field, remap is the column order used throughout the table, including the arrays
// passed to AddRecord and GetRecord.
[[nodiscard]] HRESULT WeightedOverlayColumnType(LONG column, IGPDataType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  static constexpr const CLSID* kTypes[kColumnCount] = {&CLSID_GPRasterLayerType, &CLSID_GPDoubleType, &CLSID_FieldType,
                                                        &CLSID_GPKaRemapType};
  // Must come before the array is indexed, since the column number arrives unchecked from
  // get_DataType.
  if (column < 0 || column >= kColumnCount) return E_FAIL;
  ComPtr<IGPDataType> made;
  HRESULT hr = CreateAndRun(*kTypes[column], &made);
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  *type = made.Detach();
  return S_OK;
}

// Unlike WeightedOverlayColumnType, a column out of range is no failure here; it gets an empty
// name.
std::u16string WeightedOverlayColumnName(LONG column) {
  static constexpr const char16_t* kNames[kColumnCount] = {u"raster", u"influence", u"field", u"remap"};
  return column >= 0 && column < kColumnCount ? kNames[column] : u"";
}

// ---- GPKaWeightedOverlayTableType ---------------------------------------------------

GPKaWeightedOverlayTableType::GPKaWeightedOverlayTableType() { SetFields(skel::MakeTypeFields(kWeightedOverlayType)); }

// The verdict travels in the message, not in the HRESULT: a refusal made here still returns S_OK.
// Another weighted overlay table type goes to the base class, anything else to the raster column's
// type, and the error message is built only when that type cannot be made.
HRESULT GPKaWeightedOverlayTableType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!candidate) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    if (QueryAs<IGPKaWeightedOverlayTableType>(candidate)) return GPDataType::ValidateDataType(candidate, message);
    // A raster is accepted where a table of rasters is expected.
    ComPtr<IGPDataType> raster;
    if (SUCCEEDED(WeightedOverlayColumnType(GPKaWeightedOverlayRaster, raster.Put())))
      return raster->ValidateDataType(candidate, message);
    ComPtr<IGPMessage> made = skel::MakeHostObject<IGPMessage>(CLSID_GPMessage);
    if (!made) return E_FAIL;
    made->put_Type(GPMessageTypeError);
    made->put_ErrorCode(1);
    *message = made.Detach();
    return S_OK;
  });
}

// Takes either a whole table, checked cell by cell, or a single value, checked as a raster. As in
// ValidateDataType, a caller has to look at the message to learn of a refusal.
HRESULT GPKaWeightedOverlayTableType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!value) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> unpacked;
    HRESULT unpackStatus = gp::UnpackValue(value, unpacked.Put());
    if (FAILED(unpackStatus)) return unpackStatus;
    // Both interfaces are required: the first identifies the kind of table, the second gives
    // access to its cells.
    auto table = unpacked.As<IGPKaWeightedOverlayTable>();
    auto values = unpacked.As<IGPValueTable>();
    if (table && values) {
      // Every record's values are checked by their column's type; the host's
      // message list is no message, so the first refusal is the answer.
      ComPtr<IGPDataType> types[kColumnCount];
      // A column type that cannot be made leaves its column unchecked.
      for (LONG c = 0; c < kColumnCount; ++c) (void)WeightedOverlayColumnType(c, types[c].Put());
      LONG count = 0;
      values->get_RecordCount(&count);
      // Both loops watch *message, so checking stops at the first error in record order, then
      // column order.
      for (LONG r = 0; r < count && !*message; ++r) {
        for (LONG c = 0; c < kColumnCount && !*message; ++c) {
          ComPtr<IGPValue> cell;
          // An empty cell is passed over, not refused, and so is a column whose type could not be
          // made.
          if (FAILED(values->GetValue(r, c, cell.Put())) || !cell || !types[c]) continue;
          ComPtr<IGPMessage> answer;
          types[c]->ValidateValue(cell.Get(), nullptr, answer.Put());
          VARIANT_BOOL error = VARIANT_FALSE;
          // Only errors are kept. A message of another severity is released with `answer`, and the
          // search goes on.
          if (answer && SUCCEEDED(answer->IsError(&error)) && error) *message = answer.Detach();
        }
      }
      return unpackStatus;
    }
    ComPtr<IGPDataType> raster;
    HRESULT hr = WeightedOverlayColumnType(GPKaWeightedOverlayRaster, raster.Put());
    if (FAILED(hr)) return hr;
    (void)domain;  // the host's domains answer no per-column domain
    // The value is passed on as it came, not in its unpacked form.
    return raster->ValidateValue(value, nullptr, message);
  });
}

HRESULT GPKaWeightedOverlayTableType::get_ColumnCount(LONG* count) { return Answer(count, kColumnCount); }

HRESULT GPKaWeightedOverlayTableType::get_DataType(LONG column, IGPDataType** type) {
  return WeightedOverlayColumnType(column, type);
}

HRESULT GPKaWeightedOverlayTableType::get_ColumnWidth(LONG, LONG*) { return S_OK; }

HRESULT GPKaWeightedOverlayTableType::get_DisplayName(LONG column, BSTR* name) {
  if (!name) return E_POINTER;
  *name = Bstr(WeightedOverlayColumnName(column)).Detach();
  return *name ? S_OK : E_OUTOFMEMORY;
}

// The null id is given for every column, valid or not.
HRESULT GPKaWeightedOverlayTableType::get_ControlCLSID(LONG, CLSID* control) {
  if (!control) return E_POINTER;
  *control = GUID_NULL;
  return S_OK;
}

// The four columns are fixed, so requests to add or remove one are accepted and change nothing.
HRESULT GPKaWeightedOverlayTableType::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPKaWeightedOverlayTableType::RemoveDataType(LONG) { return S_OK; }

// ---- GPKaWeightedOverlayTable: construction and records --------------------------------

GPKaWeightedOverlayTable::GPKaWeightedOverlayTable() {
  // Sets up a 1 to 9 scale in steps of 1. Any of the three host objects may be missing afterwards,
  // so their users check: DefaultRemap falls back to fixed codes without builder_ and fails
  // without utility_ once it needs value counts.
  SetClassIds(CLSID_GPKaWeightedOverlayTable, CLSID_GPKaWeightedOverlayTableType);
  scale_ = skel::MakeHostObject<IGPEvaluationScale>(CLSID_GPEvaluationScale);
  if (scale_) {
    scale_->put_ScaleIncrement(1);
    scale_->put_ScaleMin(1.0);
    scale_->put_ScaleMax(9.0);
  }
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  utility_ = skel::MakeHostObject<IGPKaUtilPS>(CLSID_GPKaUtil);
}

// Builds the text by which a raster and field pair counts as the same record. Upper-casing makes
// the comparison ignore case, and the zero character between the parts keeps "AB" with "C" apart
// from "A" with "BC". A null part adds no text.
std::u16string GPKaWeightedOverlayTable::KeyOf(IGPValue* raster, IGPValue* field) {
  Bstr r, f;
  if (raster) raster->GetAsText(r.Out());
  if (field) field->GetAsText(f.Out());
  std::u16string key = ToUpper(r.View());
  key += u'\0';
  key += ToUpper(f.View());
  return key;
}

// The key is stored with the record because the raster or field may change later; UnindexRecord
// has to take back exactly the key that was counted. keys_ holds counts, since InsertRecord,
// ReplaceRecord and SetValue can give two records the same key.
void GPKaWeightedOverlayTable::IndexRecord(Record& record) {
  record.key = KeyOf(record.raster.Get(), record.field.Get());
  ++keys_[record.key];
}

// Must run before the record's key is rewritten. The entry is erased at zero, because Append takes
// the mere presence of a key to mean that the pair is in the table.
void GPKaWeightedOverlayTable::UnindexRecord(const Record& record) {
  auto it = keys_.find(record.key);
  if (it != keys_.end() && --it->second == 0) keys_.erase(it);
}

// records_ and keys_ have to be cleared together; a leftover key would make Append silently skip a
// pair that is no longer there.
void GPKaWeightedOverlayTable::DropRecords() {
  records_.clear();
  keys_.clear();
  empty_ = true;
}

// The shared end of AddRecord, AddRasterField and AppendRecord. All four parts are required, but a
// remap value that does not offer IGPKaRemap is stored as a null remap.
HRESULT GPKaWeightedOverlayTable::Append(IGPValue* raster, IGPValue* field, IGPValue* influence, IGPValue* remap) {
  if (!raster || !field || !influence || !remap) return E_FAIL;
  Record record;
  record.raster = raster;
  record.field = field;
  record.influence = influence;
  record.remap = QueryAs<IGPKaRemap>(remap);
  std::u16string key = KeyOf(raster, field);
  // A pair already in the table is left as it is and reported as success, so S_OK does not prove
  // that a record was added.
  if (keys_.count(key)) return S_OK;
  records_.push_back(std::move(record));
  records_.back().key = std::move(key);
  // `key` has just been moved from, so the count is raised through the copy now held by the
  // record.
  ++keys_[records_.back().key];
  empty_ = false;
  return S_OK;
}

// A failed read, an empty slot and an element that is no IGPValue all come back as null, which
// callers treat as "not given".
ComPtr<IGPValue> GPKaWeightedOverlayTable::ElementValue(IArray* values, LONG index) {
  ComPtr<IUnknown> element;
  if (FAILED(values->get_Element(index, element.Put())) || !element) return {};
  return element.As<IGPValue>();
}

// The pointers are borrowed from the records, so the list must be used before the table changes.
// An entry may be null where a record has no raster.
std::vector<IGPValue*> GPKaWeightedOverlayTable::Rasters() const {
  std::vector<IGPValue*> rasters;
  rasters.reserve(records_.size());
  for (const Record& r : records_) rasters.push_back(r.raster.Get());
  return rasters;
}

// A null `value` leaves the new double as it was created, with no number put into it; that differs
// from passing a pointer to 0.
HRESULT GPKaWeightedOverlayTable::NewInfluence(const double* value, ComPtr<IGPValue>* influence) {
  ComPtr<IGPDouble> d;
  HRESULT hr = CreateAndRun(CLSID_GPDouble, &d);
  if (FAILED(hr)) return hr;
  if (!d) return E_FAIL;
  if (value) {
    hr = d->put_Value(*value);
    if (FAILED(hr)) return hr;
  }
  *influence = d.As<IGPValue>();
  return *influence ? S_OK : E_FAIL;
}

// A value that offers no IGPDouble counts as 0, so it adds nothing to the influence sum.
double GPKaWeightedOverlayTable::InfluenceOf(IGPValue* influence) {
  double v = 0;
  if (auto d = QueryAs<IGPDouble>(influence)) d->get_Value(&v);
  return v;
}

// Works out raster, field and remap from an array that may be shorter than a full record. The
// three results must be empty on entry, because a pointer still null is what triggers each
// default. The influence is left to the callers, whose defaults differ.
HRESULT GPKaWeightedOverlayTable::RecordParts(IArray* values, LONG count, ComPtr<IGPValue>* raster,
                                              ComPtr<IGPValue>* field, ComPtr<IGPValue>* remap) {
  if (count >= 1) *raster = ElementValue(values, 0);
  if (!*raster) return E_FAIL;
  const RasterState state = StateOfRaster(raster->Get());
  if (state == RasterState::Refused) return E_FAIL;
  if (state == RasterState::Absent) {
    // Reading a stored table must not depend on its data being there now:
    // a record that gives its remap keeps its raster by name. Without a
    // remap there is nothing to build one from.
    ComPtr<IGPValue> given = count >= 4 ? ElementValue(values, 3) : ComPtr<IGPValue>();
    if (!given || !given.As<IGPKaRemap>()) return E_FAIL;
  }
  if (count >= 3) {
    // An element of the wrong kind is treated as missing, not as an error, and the raster's
    // "Value" field takes its place. The remap below is handled in the same way.
    ComPtr<IGPValue> given = ElementValue(values, 2);
    if (given && given.As<IGPField>()) *field = given;
  }
  if (!*field) {
    HRESULT hr = FieldFor(raster->Get(), u"Value", true, field);
    if (FAILED(hr)) return hr;
  }
  if (count >= 4) {
    ComPtr<IGPValue> given = ElementValue(values, 3);
    if (given && given.As<IGPKaRemap>()) *remap = given;
  }
  // Comes last because the default is built from the raster and field settled above.
  if (!*remap) return DefaultRemap(raster->Get(), field->Get(), remap);
  return S_OK;
}

// The array may stop after the raster; whatever is missing is filled in. A pair already in the
// table succeeds without adding anything, as Append decides.
HRESULT GPKaWeightedOverlayTable::AddRecord(IArray* values) {
  if (!values) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    LONG count = 0;
    HRESULT hr = values->get_Count(&count);
    if (FAILED(hr)) return hr;
    ComPtr<IGPValue> raster, field, remap, influence;
    hr = RecordParts(values, count, &raster, &field, &remap);
    if (FAILED(hr)) return hr;
    const double whole = 1.0;
    // The first record carries the whole influence, 1.0; later ones start with a double that has
    // no number set.
    hr = NewInfluence(records_.empty() ? &whole : nullptr, &influence);
    if (FAILED(hr)) return hr;
    // A given influence replaces the default unchecked. If slot 1 is there but holds no value, the
    // null makes Append fail.
    if (count >= 2) influence = ElementValue(values, 1);
    return Append(raster.Get(), field.Get(), influence.Get(), remap.Get());
  });
}

// Differs from AddRecord in two ways: a pair already in the table is inserted again, and a missing
// influence is left unset whatever the table holds.
HRESULT GPKaWeightedOverlayTable::InsertRecord(LONG position, IArray* values) {
  if (!values) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    LONG count = 0;
    HRESULT hr = values->get_Count(&count);
    if (FAILED(hr)) return hr;
    ComPtr<IGPValue> raster, field, remap, influence;
    hr = RecordParts(values, count, &raster, &field, &remap);
    if (FAILED(hr)) return hr;
    if (count >= 2) {
      influence = ElementValue(values, 1);
    } else {
      hr = NewInfluence(nullptr, &influence);
      if (FAILED(hr)) return hr;
    }
    // The position must name an existing record, so this call is not the way to fill an empty
    // table.
    if (!HasRecord(position)) return E_FAIL;
    Record record;
    record.raster = raster;
    record.influence = influence;
    record.field = field;
    record.remap = remap.As<IGPKaRemap>();
    // Has to happen before the move below, which empties `record`.
    IndexRecord(record);
    // Position 0 puts the record in front of the first one; another position puts it behind the
    // record named. Position 2 therefore becomes index 3.
    const std::size_t at = position == 0 ? 0 : static_cast<std::size_t>(position) + 1;
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
    empty_ = false;
    return S_OK;
  });
}

// Overwrites the leading columns and leaves the others alone: an array of two elements changes
// raster and influence only. A slot without a usable value clears its column, since no defaults
// are built here.
HRESULT GPKaWeightedOverlayTable::ReplaceRecord(LONG position, IArray* values) {
  if (!HasRecord(position)) return E_FAIL;
  if (!values) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    LONG count = 0;
    HRESULT hr = values->get_Count(&count);
    if (FAILED(hr)) return hr;
    Record& record = records_[static_cast<std::size_t>(position)];
    // The old key must be given back now, as IndexRecord overwrites it once the new raster and
    // field are in place.
    UnindexRecord(record);
    for (LONG c = 0; c < count && c < kColumnCount; ++c) {
      ComPtr<IGPValue> v = ElementValue(values, c);
      switch (c) {
        case GPKaWeightedOverlayRaster:
          record.raster = v;
          break;
        case GPKaWeightedOverlayInfluence:
          record.influence = v;
          break;
        case GPKaWeightedOverlayField:
          record.field = v;
          break;
        // The loop bound keeps c below 4, so this case is reached only by the remap column.
        default:
          record.remap = v.As<IGPKaRemap>();
          break;
      }
    }
    IndexRecord(record);
    return S_OK;
  });
}

// A record number that does not exist is taken as already removed and succeeds.
HRESULT GPKaWeightedOverlayTable::RemoveRecord(LONG record) {
  if (!HasRecord(record)) return S_OK;
  UnindexRecord(records_[static_cast<std::size_t>(record)]);
  records_.erase(records_.begin() + record);
  return S_OK;
}

// Fills the array in the order that AddRecord and ReplaceRecord read, so its result can be passed
// back to them.
HRESULT GPKaWeightedOverlayTable::GetRecord(LONG record, IArray** values) {
  if (!values) return E_POINTER;
  *values = nullptr;
  if (!HasRecord(record)) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IArray> array = skel::MakeHostObject<IArray>(CLSID_Array);
    if (!array) return E_FAIL;
    const Record& r = records_[static_cast<std::size_t>(record)];
    ComPtr<IGPValue> remap = r.remap.As<IGPValue>();
    IGPValue* cells[kColumnCount] = {r.raster.Get(), r.influence.Get(), r.field.Get(), remap.Get()};
    for (IGPValue* cell : cells) {
      HRESULT hr = array->Add(cell);
      if (FAILED(hr)) return hr;
    }
    *values = array.Detach();
    return S_OK;
  });
}

// Removes every record whose raster is the same object as the value. Identity decides, not the
// name, so a second object for the same path matches nothing.
HRESULT GPKaWeightedOverlayTable::RemoveValue(IGPValue* value) {
  if (!value) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> held;
    // A value that cannot be unpacked is compared as it stands; the rasters in the loop get the
    // same treatment, so both sides are compared in like form.
    if (FAILED(gp::UnpackValue(value, held.Put())) || !held) held = value;
    std::vector<Record> kept;
    kept.reserve(records_.size());
    // Records are moved to a new list, which keeps their order and avoids erasing while walking.
    // The moved ones keep their keys, so only dropped records touch the index.
    for (Record& r : records_) {
      ComPtr<IGPValue> raster;
      if (!r.raster || FAILED(gp::UnpackValue(r.raster.Get(), raster.Put())) || !raster) raster = r.raster;
      if (raster && SameObject(raster.Get(), held.Get())) {
        UnindexRecord(r);
        continue;
      }
      kept.push_back(std::move(r));
    }
    records_ = std::move(kept);
    // Losing the last record does more than clear the list: Empty also resets the modes and runs
    // the base class's own step. RemoveRecord does not do this.
    if (records_.empty()) return Empty();
    return S_OK;
  });
}

// Places the record behind the one `to` names, or at the front when `to` is 0. The checks are
// finished before anything moves, so a failing call changes nothing.
HRESULT GPKaWeightedOverlayTable::MoveRecord(LONG from, LONG to) {
  if (!HasRecord(from)) return E_FAIL;
  // Positions are those before the record is taken out; when `to` names no
  // record afterwards the table stays as it was.
  const std::size_t left = records_.size() - 1;
  std::size_t target = 0;
  // The record `to` names must be another one (0 included).
  if (to == from) return E_FAIL;
  if (to != 0) {
    if (to < 0) return E_FAIL;
    // The record numbered `to` before the removal sits at `to` - 1 after it
    // when it came after `from`.
    const std::size_t old = static_cast<std::size_t>(to);
    if (old > left) return E_FAIL;
    // With A, B, C, D, moving 0 to 2 gives after = 1 and target = 2, so A lands behind C: B, C, A,
    // D. Moving 3 to 1 needs no shift and gives A, B, D, C.
    const std::size_t after = old > static_cast<std::size_t>(from) ? old - 1 : old;
    target = after + 1;
  }
  // The key index needs no update, because it counts keys and knows nothing of positions.
  Record moved = std::move(records_[static_cast<std::size_t>(from)]);
  records_.erase(records_.begin() + from);
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
  return S_OK;
}

// A success may still deliver null: a record without a remap and an unknown column both return
// S_OK with nothing in *value.
HRESULT GPKaWeightedOverlayTable::GetValue(LONG record, LONG column, IGPValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!HasRecord(record)) return E_FAIL;
  const Record& r = records_[static_cast<std::size_t>(record)];
  switch (column) {
    case GPKaWeightedOverlayRaster:
      return r.raster.CopyTo(value);
    case GPKaWeightedOverlayInfluence:
      return r.influence.CopyTo(value);
    case GPKaWeightedOverlayField:
      return r.field.CopyTo(value);
    case GPKaWeightedOverlayRemap:
      if (r.remap) r.remap->QueryInterface(IGPValue::iid, reinterpret_cast<void**>(value));
      return S_OK;
    default:
      return S_OK;
  }
}

// Writes one cell in place. An unknown column is ignored with S_OK, and no duplicate check is made
// when the raster or field changes.
HRESULT GPKaWeightedOverlayTable::SetValue(LONG record, LONG column, IGPValue* value) {
  if (!value) return E_POINTER;
  if (!HasRecord(record)) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    Record& r = records_[static_cast<std::size_t>(record)];
    switch (column) {
      case GPKaWeightedOverlayRaster:
      case GPKaWeightedOverlayField:
        // Raster and field form the key, so the old key is released before the change and the new
        // one counted after it. Influence and remap play no part in the key and need neither step.
        UnindexRecord(r);
        (column == GPKaWeightedOverlayRaster ? r.raster : r.field) = value;
        IndexRecord(r);
        break;
      case GPKaWeightedOverlayInfluence:
        r.influence = value;
        break;
      case GPKaWeightedOverlayRemap:
        // A value that does not offer IGPKaRemap leaves the record with a null remap, and the call
        // still succeeds.
        r.remap = QueryAs<IGPKaRemap>(value);
        r.remapUnchecked = true;
        break;
      default:
        break;
    }
    return S_OK;
  });
}

HRESULT GPKaWeightedOverlayTable::get_RecordCount(LONG* count) {
  return Answer(count, static_cast<LONG>(records_.size()));
}

HRESULT GPKaWeightedOverlayTable::get_ColumnCount(LONG* count) { return Answer(count, kColumnCount); }
HRESULT GPKaWeightedOverlayTable::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPKaWeightedOverlayTable::RemoveDataType(LONG) { return S_OK; }

HRESULT GPKaWeightedOverlayTable::get_DataType(LONG column, IGPDataType** type) {
  return WeightedOverlayColumnType(column, type);
}

// Adds a record from a raster and field alone, building its remap and influence. Empty values are
// refused before DefaultRemap starts its costlier work on the raster.
HRESULT GPKaWeightedOverlayTable::AddRasterField(IGPValue* raster, IGPValue* field) {
  if (!raster || !field) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    VARIANT_BOOL empty = VARIANT_FALSE;
    if (FAILED(raster->IsEmpty(&empty)) || empty) return E_FAIL;
    if (FAILED(field->IsEmpty(&empty)) || empty) return E_FAIL;
    ComPtr<IGPValue> remap, influence;
    HRESULT hr = DefaultRemap(raster, field, &remap);
    if (FAILED(hr)) return hr;
    // The first record gets the whole influence and later ones an explicit 0, so adding rasters
    // this way leaves the sum unchanged.
    const double share = records_.empty() ? 1.0 : 0.0;
    hr = NewInfluence(&share, &influence);
    if (FAILED(hr)) return hr;
    return Append(raster, field, influence.Get(), remap.Get());
  });
}

// Builds no defaults: a null part fails in Append, and a pair already present succeeds without
// being added.
HRESULT GPKaWeightedOverlayTable::AppendRecord(IGPValue* raster, IGPValue* field, IGPValue* influence,
                                               IGPValue* remap) {
  return skel::Guarded([&] { return Append(raster, field, influence, remap); });
}

// Leaves a remap that already has entries alone. Otherwise it builds the default and stores it in
// the first record with this raster and field; the `remap` object passed in is not filled.
HRESULT GPKaWeightedOverlayTable::EnsureRemap(IGPValue* raster, IGPValue* field, IGPValue* remap) {
  if (!raster || !field || !remap) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    LONG entries = 0;
    if (auto held = QueryAs<IGPKaRemap>(remap); held && SUCCEEDED(held->get_Count(&entries)) && entries > 0)
      return S_OK;
    ComPtr<IGPValue> made;
    HRESULT hr = DefaultRemap(raster, field, &made);
    if (FAILED(hr)) return hr;
    // The search goes by key, so the caller may pass other objects as long as their texts match,
    // ignoring case. If no record matches, the new remap is dropped and the call fails.
    const std::u16string key = KeyOf(raster, field);
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (records_[i].key == key) return SetValue(static_cast<LONG>(i), GPKaWeightedOverlayRemap, made.Get());
    return E_FAIL;
  });
}

// Hands out the table's own scale, so changes made through it affect the default remaps built
// later. Remaps already in records are not recomputed.
HRESULT GPKaWeightedOverlayTable::get_EvaluationScale(IGPEvaluationScale** scale) {
  if (!scale) return E_POINTER;
  return scale_.CopyTo(scale);
}

HRESULT GPKaWeightedOverlayTable::get_InfluenceSum(LONG* sum) {
  if (!sum) return E_POINTER;
  // Whole percents, each rounded as the text form writes it: a table whose
  // written percents add up to 100 sums to 100 (0.29 + 0.57 + 0.14 in
  // doubles is below 1, and its truncation would say 99).
  std::int64_t total = 0;
  // The 64-bit total leaves room for adding many large percents before the result is clamped to
  // the range of LONG.
  for (const Record& r : records_) total += WholePercent(InfluenceOf(r.influence.Get()));
  *sum = static_cast<LONG>(
      std::clamp<std::int64_t>(total, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
  return S_OK;
}

// Clears records and modes but, unlike Empty, does not call the base class. The evaluation scale
// survives both.
HRESULT GPKaWeightedOverlayTable::Reset() {
  DropRecords();
  modes_.Reset();
  return S_OK;
}

// While held_ is set, its records decide the answer instead of the table's own list.
HRESULT GPKaWeightedOverlayTable::IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return E_POINTER;
  *empty = (held_ ? held_->records : records_).empty() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaWeightedOverlayTable::Empty() {
  DropRecords();
  modes_.Reset();
  return GPValue::Empty();
}

// A null object is ignored, so it cannot be used to clear the host object set earlier.
HRESULT GPKaWeightedOverlayTable::putref_HostObject(IUnknown* object) {
  if (!object) return S_OK;
  ComPtr<IGPParameter> parameter = QueryAs<IGPParameter>(object);
  hostObject_ = parameter.As<IUnknown>();
  return S_OK;
}

// ---- Modes and the geographic dataset ----------------------------------------------------

HRESULT GPKaWeightedOverlayTable::get_IsValueTable(VARIANT_BOOL* isTable) { return Answer(isTable, VARIANT_TRUE); }

// An empty table is no failure: the path stays null and the call returns S_OK, so callers must
// check both.
HRESULT GPKaWeightedOverlayTable::QueryFirstRaster(BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  if (records_.empty()) return S_OK;
  return tables::RasterPathOf(records_.front().raster.Get(), path);
}

// The mode is stored unchecked and read only when get_Extent is called, so changing it touches no
// record. The cell size mode works the same way for GetCellSize.
HRESULT GPKaWeightedOverlayTable::put_ExtentMode(LONG mode) {
  modes_.extentMode = mode;
  return S_OK;
}
HRESULT GPKaWeightedOverlayTable::get_ExtentMode(LONG* mode) { return Answer(mode, modes_.extentMode); }
HRESULT GPKaWeightedOverlayTable::put_CellSizeMode(LONG mode) {
  modes_.cellSizeMode = mode;
  return S_OK;
}
HRESULT GPKaWeightedOverlayTable::get_CellSizeMode(LONG* mode) { return Answer(mode, modes_.cellSizeMode); }

HRESULT GPKaWeightedOverlayTable::GetGeoDatasets(IArray** datasets) {
  if (!datasets) return E_POINTER;
  auto rasters = Rasters();
  return tables::TableGeoDatasets(rasters, datasets);
}

// Worked out from the current rasters on each call and not kept, so it follows changes to the
// records. The spatial reference and cell size are found in the same manner.
HRESULT GPKaWeightedOverlayTable::get_Extent(IEnvelope** extent) {
  if (!extent) return E_POINTER;
  auto rasters = Rasters();
  return tables::TableExtent(rasters, modes_.extentMode, extent);
}

HRESULT GPKaWeightedOverlayTable::get_SpatialReference(ISpatialReference** sr) {
  if (!sr) return E_POINTER;
  auto rasters = Rasters();
  return tables::TableSpatialReference(rasters, sr);
}

// Extent and spatial reference come from the rasters, so setting them is accepted but stores
// nothing.
HRESULT GPKaWeightedOverlayTable::put_Extent(IEnvelope*) { return S_OK; }
HRESULT GPKaWeightedOverlayTable::put_SpatialReference(ISpatialReference*) { return S_OK; }

HRESULT GPKaWeightedOverlayTable::GetCellSize(ISpatialReference* sr, double* size) {
  if (!size) return E_POINTER;
  auto rasters = Rasters();
  return tables::TableCellSize(rasters, modes_.cellSizeMode, sr, size);
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaWeightedOverlayTable, ::ka::values::GPKaWeightedOverlayTable)
KA_DEFINE_CLASS(GPKaWeightedOverlayTableType, ::ka::values::GPKaWeightedOverlayTableType)
