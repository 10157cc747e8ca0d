/*
 * Saves, loads, copies and compares remaps, and gives the remap values their common base. Saving
 * and loading come in a binary stream form and an XML form; each loader fills a fresh host remap
 * record by record and hands it over only after the last record has been accepted. The stream
 * loader returns the NoData mapping beside the remap, while the XML loader applies it to the
 * remap. RemapValueBase passes record calls on to the remap it holds and relies on the helpers
 * here for its text, copying and comparison.
 */
#include "library/values/remap/remap_value.h"

#include <string>

#include "framework/gp_stream.h"
#include "platform/bstr.h"

namespace ka::values::remap {

namespace {

// These two words are part of the saved stream format. Readers compare only with ValueToValue,
// ignoring case, and take every other word as a mapping to NoData.
constexpr char kValueToValue[] = "ValueToValue";
constexpr char kValueToNodata[] = "ValueToNodata";

// Smallest record of each kind: two doubles, the new value and an empty
// mapping word; or an empty text, the new value and an empty word.
constexpr std::uint64_t kMinNumberRecord = 8 + 8 + 4 + 4;
constexpr std::uint64_t kMinTextRecord = 4 + 4 + 4;

// Writes the length in bytes, then the bytes with no terminator. "ABC" takes 4 + 3 = 7 bytes, and
// an empty text just the 4 of its length.
[[nodiscard]] HRESULT WriteNarrow(IStream* s, std::string_view text) {
  if (text.size() > 0xFFFFFFFFu) return E_FAIL;
  HRESULT hr = gp::WriteU32(s, static_cast<std::uint32_t>(text.size()));
  if (SUCCEEDED(hr) && !text.empty()) hr = gp::WriteBytes(s, text.data(), static_cast<std::uint32_t>(text.size()));
  return hr;
}

// A length-prefixed narrow text, its length checked against the bytes the
// stream still holds before anything is allocated for it.
[[nodiscard]] HRESULT ReadNarrow(IStream* s, std::string* text) {
  std::uint32_t n = 0;
  if (FAILED(gp::ReadU32(s, &n)) || FAILED(gp::CheckAvailable(s, n))) return E_FAIL;
  // LoadRemapBody passes the same string for record after record, so the resize also drops what
  // the previous one left, even when n is 0.
  text->resize(n);
  if (n > 0 && FAILED(gp::ReadBytes(s, text->data(), n))) return E_FAIL;
  return S_OK;
}

[[nodiscard]] HRESULT WriteMappingWord(IStream* s, bool toNoData) {
  return WriteNarrow(s, toNoData ? kValueToNodata : kValueToValue);
}

// Every kind but number counts as string here, so a remap of the Other kind is saved under the
// string type's name.
const CLSID& TypeOfKind(LONG kind) {
  return kind == GPKaRemapKindNumber ? CLSID_GPKaNumberRemapType : CLSID_GPKaStringRemapType;
}

// Needed for version 1 bodies only. LoadRemapBody reads the object and drops it, since the kind
// number that follows is what it goes by.
[[nodiscard]] HRESULT SaveTypeName(IStream* s, LONG kind) {
  ComPtr<IGPDataType> type;
  HRESULT hr = CreateAndRun(TypeOfKind(kind), &type);
  if (FAILED(hr)) return hr;
  ComPtr<IGPName> name;
  hr = type->get_FullName(name.Put());
  if (FAILED(hr)) return hr;
  return gp::SaveObject(s, name.Get());
}

// The records of a remap that is neither a number nor a string remap: its
// record texts, written like string records.
[[nodiscard]] HRESULT OtherRecord(IRemap* remap, LONG i, std::string* text, LONG* value, bool* toNoData) {
  // The output text is either NODATA or a new value read up to its first character that is no
  // digit: "12 m" gives 12, and a text with no leading digits gives 0.
  Bstr input, output;
  HRESULT hr = remap->QueryRecordText(i, input.Out(), output.Out());
  if (FAILED(hr)) return hr;
  *text = input.Utf8();
  *toNoData = EqualsNoCase(output.View(), u"NODATA");
  *value = *toNoData ? 0 : ReadNewValue(output.View());
  return S_OK;
}

}  // namespace

// Creates a string remap for any kind other than number, the same split as in TypeOfKind.
[[nodiscard]] HRESULT NewHostRemap(LONG kind, ComPtr<IRemap>* out) {
  return CreateAndRun(kind == GPKaRemapKindNumber ? CLSID_NumberRemap : CLSID_StringRemap, out);
}

// The number interface is asked for first, so a remap offering both interfaces counts as a number
// remap.
LONG KindOf(IRemap* remap) {
  if (QueryAs<INumberRemap>(remap)) return GPKaRemapKindNumber;
  if (QueryAs<IStringRemap>(remap)) return GPKaRemapKindString;
  return GPKaRemapKindOther;
}

// Two missing remaps are equal, and a missing one never equals a present one. The comparison
// itself is left to the first remap's IClone. The caller must pass a valid `equal`, which is false
// whenever the call fails.
[[nodiscard]] HRESULT RemapsEqual(IRemap* a, IRemap* b, bool* equal) {
  *equal = false;
  if (!a || !b) {
    *equal = !a && !b;
    return S_OK;
  }
  auto clone = QueryAs<IClone>(a);
  auto other = QueryAs<IClone>(b);
  // A remap that cannot be compared is reported as different, not as a failure.
  if (!clone || !other) return S_OK;
  VARIANT_BOOL same = VARIANT_FALSE;
  HRESULT hr = clone->IsEqual(other.Get(), &same);
  if (FAILED(hr)) return hr;
  *equal = same != VARIANT_FALSE;
  return S_OK;
}

[[nodiscard]] HRESULT CloneRemap(IRemap* remap, ComPtr<IRemap>* copy) {
  // Emptied first, so that after a failure the caller holds no remap from an earlier call.
  copy->Reset();
  auto clone = QueryAs<IClone>(remap);
  if (!clone) return E_FAIL;
  ComPtr<IClone> made;
  HRESULT hr = clone->Clone(made.Put());
  if (FAILED(hr)) return hr;
  *copy = made.As<IRemap>();
  // The clone may come back without the IRemap interface, and then the copy counts as failed.
  return *copy ? S_OK : E_FAIL;
}

// ---- Stream records --------------------------------------------------------------

[[nodiscard]] HRESULT SaveRemapBody(IStream* s, std::uint16_t version, LONG kind, IRemap* remap) {
  if (!s || !remap) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = S_OK;
    // The order of the body, which LoadRemapBody mirrors: the type name in version 1 only, the
    // kind, the count, the NoData mapping from version 3 on, then the records. Version 2 has
    // neither name nor mapping. A change to one function needs the same change in the other, or
    // saved streams stop loading.
    if (version == 1) {
      hr = SaveTypeName(s, kind);
      if (FAILED(hr)) return hr;
    }
    LONG count = 0;
    hr = remap->get_Count(&count);
    if (FAILED(hr)) return hr;
    if (count < 0) return E_FAIL;
    // The kind is written as given. An Other remap therefore keeps its own kind number, although
    // its records take the string layout.
    hr = gp::WriteI32(s, kind);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(s, count);
    if (FAILED(hr)) return hr;
    // Saving with an earlier version leaves the mapping out, and loading such a body reports
    // NoData as unmapped.
    if (version >= 3) {
      VARIANT_BOOL mapped = VARIANT_FALSE;
      LONG value = 0;
      hr = remap->QueryNoData(&mapped, &value);
      if (SUCCEEDED(hr)) hr = gp::WriteBool(s, mapped ? VARIANT_TRUE : VARIANT_FALSE);
      if (SUCCEEDED(hr)) hr = gp::WriteI32(s, value);
      if (FAILED(hr)) return hr;
    }
    auto numbers = QueryAs<INumberRemap>(remap);
    auto strings = QueryAs<IStringRemap>(remap);
    // Only the number kind insists on its interface. Any other kind can fall back on the record
    // texts through OtherRecord when the remap is no string remap.
    if (kind == GPKaRemapKindNumber && !numbers) return E_FAIL;
    std::string text;
    for (LONG i = 0; i < count; ++i) {
      LONG value = 0;
      VARIANT_BOOL toNoData = VARIANT_FALSE;
      if (kind == GPKaRemapKindNumber) {
        double from = 0, to = 0;
        hr = numbers->QueryRecord(i, &from, &to, &value, &toNoData);
        if (SUCCEEDED(hr)) hr = gp::WriteDouble(s, from);
        if (SUCCEEDED(hr)) hr = gp::WriteDouble(s, to);
      } else {
        if (strings) {
          Bstr t;
          hr = strings->QueryRecord(i, t.Out(), &value, &toNoData);
          if (SUCCEEDED(hr)) text = t.Utf8();
        } else {
          bool noData = false;
          hr = OtherRecord(remap, i, &text, &value, &noData);
          toNoData = noData ? VARIANT_TRUE : VARIANT_FALSE;
        }
        if (SUCCEEDED(hr)) hr = WriteNarrow(s, text);
      }
      if (SUCCEEDED(hr)) hr = gp::WriteI32(s, value);
      // The mapping word closes the record. A number record mapped to a value takes 8 + 8 bytes
      // for the range, 4 for the new value and 4 + 12 for the word, 36 in all; one mapped to
      // NoData takes 37.
      if (SUCCEEDED(hr)) hr = WriteMappingWord(s, toNoData != VARIANT_FALSE);
      // The first failure ends the save. What has been written up to then is not taken back here.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

[[nodiscard]] HRESULT LoadRemapBody(IStream* s, std::uint16_t version, LONG forceKind, LoadedBody* body) {
  if (!s || !body) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // The type name of version 1 has to be read past, or the kind and count would be taken from
    // its bytes.
    if (version == 1 && FAILED(gp::LoadAndDropObject(s))) return E_FAIL;
    std::int32_t kind = 0, count = 0;
    if (FAILED(gp::ReadI32(s, &kind)) || FAILED(gp::ReadI32(s, &count))) return E_FAIL;
    // No record holds a negative count.
    if (count < 0) return E_FAIL;
    VARIANT_BOOL mapped = VARIANT_FALSE;
    std::int32_t noData = 0;
    if (version >= 3 && (FAILED(gp::ReadBool(s, &mapped)) || FAILED(gp::ReadI32(s, &noData)))) return E_FAIL;
    // A forceKind of 0 follows the stream, where every stored kind but number builds a string
    // remap. The choice also fixes how the record bytes are read, so a forced kind has to fit the
    // layout the records were saved in.
    LONG builds = forceKind ? forceKind : (kind == GPKaRemapKindNumber ? GPKaRemapKindNumber : GPKaRemapKindString);
    bool asNumbers = builds == GPKaRemapKindNumber;
    // The count must fit in what the stream still holds.
    std::uint64_t least = static_cast<std::uint64_t>(count) * (asNumbers ? kMinNumberRecord : kMinTextRecord);
    // Keeps a damaged count from starting a long loop: 1000 number records need at least 1000 * 24
    // = 24000 bytes. The product is made in 64 bits because the largest count times 24 is about
    // 51.5 billion, too much for 32.
    if (HRESULT failed_ = gp::CheckAvailable(s, least); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
    ComPtr<IRemap> remap;
    HRESULT hr = NewHostRemap(builds, &remap);
    if (FAILED(hr)) return hr;
    auto numbers = remap.As<INumberRemap>();
    auto strings = remap.As<IStringRemap>();
    // Checked once here, so the loop can use the pointer that belongs to the layout without
    // testing it for each record.
    if ((asNumbers && !numbers) || (!asNumbers && !strings)) return E_FAIL;
    std::string text, word;
    for (std::int32_t i = 0; i < count; ++i) {
      double from = 0, to = 0;
      std::int32_t value = 0;
      if (asNumbers) {
        if (FAILED(gp::ReadDouble(s, &from)) || FAILED(gp::ReadDouble(s, &to))) return E_FAIL;
      } else if (FAILED(ReadNarrow(s, &text))) {
        return E_FAIL;
      }
      if (FAILED(gp::ReadI32(s, &value)) || FAILED(ReadNarrow(s, &word))) return E_FAIL;
      // For a record mapped to NoData the new value is still read, to keep the stream in step, but
      // is not used.
      bool toValue = ka::EqualsNoCaseAscii(word, kValueToValue);
      if (asNumbers) {
        hr = toValue ? numbers->MapRange(from, to, value) : numbers->MapRangeToNoData(from, to);
      } else {
        Bstr t = Bstr::FromUtf8(text);
        hr = toValue ? strings->MapText(t.Get(), value) : strings->MapTextToNoData(t.Get());
      }
      if (FAILED(hr)) return hr;
    }
    // The body is filled only now, so a failed load leaves the caller's one as it was. Its kind is
    // the number found in the stream, which can differ from the kind of remap built when forceKind
    // is given or the stored kind is Other.
    body->kind = kind;
    body->remap = std::move(remap);
    // The mapping is only reported. The remap in the body has not been told of it, so whoever
    // takes the body must apply it.
    body->noDataMapped = mapped == VARIANT_TRUE;
    body->noDataValue = noData;
    return S_OK;
  });
}

// ---- XML ----------------------------------------------------------------------------

namespace {

// Makes one host value of class `clsid`, sets it and appends it to the row. The order of the calls
// therefore decides the order of the cells.
template <class I>
[[nodiscard]] HRESULT AddHostValue(IArray* row, REFCLSID clsid, auto value) {
  auto made = skel::MakeHostObject<I>(clsid);
  if (!made) return E_FAIL;
  HRESULT hr = made->put_Value(value);
  if (SUCCEEDED(hr)) hr = row->Add(made.Get());
  return hr;
}

[[nodiscard]] HRESULT AddWord(IArray* row, bool toNoData) {
  Bstr word(toNoData ? u"ValueToNodata" : u"ValueToValue");
  return AddHostValue<IGPString>(row, CLSID_GPString, word.Get());
}

// Turns an empty cell into a failure, so the readers below can query the element without a null
// test.
[[nodiscard]] HRESULT RowElement(IArray* row, LONG i, ComPtr<IUnknown>* element) {
  HRESULT hr = row->get_Element(i, element->Put());
  if (FAILED(hr) || !*element) return E_FAIL;
  return S_OK;
}

// An integer cell is accepted too and widened, so a bound stored as the long 5 reads as 5.0.
[[nodiscard]] HRESULT RowDouble(IArray* row, LONG i, double* value) {
  ComPtr<IUnknown> e;
  if (HRESULT failed_ = skel::ThrowIfOutOfMemory(RowElement(row, i, &e)); FAILED(failed_))
    return ::ka::skel::FailureOf(failed_);
  if (auto d = e.As<IGPDouble>()) return ::ka::skel::FailureOr(skel::ThrowIfOutOfMemory(d->get_Value(value)));
  if (auto l = e.As<IGPLong>()) {
    LONG v = 0;
    if (HRESULT failed_ = l->get_Value(&v); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
    *value = v;
    return S_OK;
  }
  return E_FAIL;
}

// Stricter than RowDouble: a double cell is refused, not rounded.
[[nodiscard]] HRESULT RowLong(IArray* row, LONG i, LONG* value) {
  ComPtr<IUnknown> e;
  if (HRESULT failed_ = skel::ThrowIfOutOfMemory(RowElement(row, i, &e)); FAILED(failed_))
    return ::ka::skel::FailureOf(failed_);
  auto l = e.As<IGPLong>();
  if (!l) return E_FAIL;
  return ::ka::skel::FailureOr(skel::ThrowIfOutOfMemory(l->get_Value(value)));
}

[[nodiscard]] HRESULT RowText(IArray* row, LONG i, Bstr* text) {
  ComPtr<IUnknown> e;
  if (HRESULT failed_ = skel::ThrowIfOutOfMemory(RowElement(row, i, &e)); FAILED(failed_))
    return ::ka::skel::FailureOf(failed_);
  auto t = e.As<IGPString>();
  if (!t) return E_FAIL;
  return ::ka::skel::FailureOr(skel::ThrowIfOutOfMemory(t->get_Value(text->Out())));
}

}  // namespace

namespace {

// The records as host objects: an array of rows, each an array of host
// values made by class identifier, for the data objects and remaps that
// cannot write the records themselves.
[[nodiscard]] HRESULT RecordsAsHostArrays(LONG kind, IRemap* remap, LONG count, ComPtr<IArray>* out) {
  auto rows = skel::MakeHostObject<IArray>(CLSID_Array);
  if (!rows) return E_FAIL;
  // Both pointers are used below without a test. SerializeRemapElements has already made sure that
  // the remap has the interface its kind calls for.
  auto numbers = QueryAs<INumberRemap>(remap);
  auto strings = QueryAs<IStringRemap>(remap);
  HRESULT hr = S_OK;
  for (LONG i = 0; i < count; ++i) {
    // A number row holds from, to, new value and word; a string row holds text, new value and
    // word. The range 1 to 5 mapped to 7 becomes 1.0, 5.0, 7, "ValueToValue".
    // RecordsFromHostArrays finds the cells by these positions.
    auto row = skel::MakeHostObject<IArray>(CLSID_Array);
    if (!row) return E_FAIL;
    LONG value = 0;
    VARIANT_BOOL toNoData = VARIANT_FALSE;
    if (kind == GPKaRemapKindNumber) {
      double from = 0, to = 0;
      hr = numbers->QueryRecord(i, &from, &to, &value, &toNoData);
      if (SUCCEEDED(hr)) hr = AddHostValue<IGPDouble>(row.Get(), CLSID_GPDouble, from);
      if (SUCCEEDED(hr)) hr = AddHostValue<IGPDouble>(row.Get(), CLSID_GPDouble, to);
    } else {
      Bstr text;
      hr = strings->QueryRecord(i, text.Out(), &value, &toNoData);
      if (SUCCEEDED(hr)) hr = AddHostValue<IGPString>(row.Get(), CLSID_GPString, text.Get());
    }
    if (SUCCEEDED(hr)) hr = AddHostValue<IGPLong>(row.Get(), CLSID_GPLong, value);
    if (SUCCEEDED(hr)) hr = AddWord(row.Get(), toNoData != VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = rows->Add(row.Get());
    if (FAILED(hr)) return hr;
  }
  *out = std::move(rows);
  return S_OK;
}

// The rows of the array read back into the new remap, as the records of
// their kind.
[[nodiscard]] HRESULT RecordsFromHostArrays(IArray* rows, LONG kind, IRemap* made) {
  auto numbers = QueryAs<INumberRemap>(made);
  auto strings = QueryAs<IStringRemap>(made);
  // The new value and the word are the last two cells of this width: indexes 2 and 3 in a number
  // row, 1 and 2 in a string row.
  const LONG width = kind == GPKaRemapKindNumber ? 4 : 3;
  LONG count = 0;
  if (HRESULT failed_ = rows->get_Count(&count); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> element;
    if (FAILED(rows->get_Element(i, element.Put())) || !element) return E_FAIL;
    auto row = element.As<IArray>();
    LONG n = 0;
    // A shorter row is refused. A longer one passes, and its extra cells are not read.
    if (!row || FAILED(row->get_Count(&n)) || n < width) return E_FAIL;
    LONG value = 0;
    Bstr word;
    if (FAILED(RowLong(row.Get(), width - 2, &value)) || FAILED(RowText(row.Get(), width - 1, &word))) return E_FAIL;
    bool toValue = EqualsNoCase(word.View(), u"ValueToValue");
    HRESULT hr = S_OK;
    if (kind == GPKaRemapKindNumber) {
      double from = 0, to = 0;
      if (FAILED(RowDouble(row.Get(), 0, &from)) || FAILED(RowDouble(row.Get(), 1, &to))) return E_FAIL;
      hr = toValue ? numbers->MapRange(from, to, value) : numbers->MapRangeToNoData(from, to);
    } else {
      Bstr text;
      if (HRESULT failed_ = RowText(row.Get(), 0, &text); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
      hr = toValue ? strings->MapText(text.Get(), value) : strings->MapTextToNoData(text.Get());
    }
    // Records already mapped stay in `made`, so after a failure the caller has to drop the remap,
    // as DeserializeRemapElements does.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

[[nodiscard]] HRESULT SerializeRemapElements(IXMLSerializeData* data, LONG kind, IRemap* remap) {
  if (!data || !remap) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    VARIANT_BOOL mapped = VARIANT_FALSE;
    LONG noData = 0;
    LONG count = 0;
    HRESULT hr = remap->QueryNoData(&mapped, &noData);
    if (SUCCEEDED(hr)) hr = remap->get_Count(&count);
    if (FAILED(hr)) return hr;
    // Kind and remap must agree before the first element is written. Unlike the stream form, there
    // is no fallback to record texts here, so a remap with neither interface cannot be saved as
    // XML.
    if ((kind == GPKaRemapKindNumber && !QueryAs<INumberRemap>(remap)) ||
        (kind != GPKaRemapKindNumber && !QueryAs<IStringRemap>(remap)))
      return E_FAIL;
    // The host's remap writes its records into the host's document itself;
    // other remaps and data objects get the records as host objects, made
    // before anything is written.
    auto direct = QueryAs<IRemapXmlRecords>(remap);
    ComPtr<IArray> rows;
    if (!direct) {
      hr = RecordsAsHostArrays(kind, remap, count, &rows);
      if (FAILED(hr)) return hr;
    }
    // Any kind other than number is written as 2. On reading, the number only serves to refuse a
    // document of the opposite kind.
    hr = skel::AddXmlInteger(data, u"RemapType", kind == GPKaRemapKindNumber ? 1 : 2);
    if (SUCCEEDED(hr)) hr = skel::AddXmlBoolean(data, u"HasNoDataTo", mapped ? VARIANT_TRUE : VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = skel::AddXmlInteger(data, u"NoDataValue", noData);
    if (FAILED(hr)) return hr;
    if (direct) {
      Bstr name(u"RemapArray");
      hr = direct->AddRecordsElement(data, name.Get());
      // E_NOTIMPL alone leads on to the host arrays; another failure is returned, and any success
      // becomes S_OK. A remap may answer E_NOTIMPL only while it has written nothing, or
      // RemapArray would end up in the document twice.
      if (hr != E_NOTIMPL) return FAILED(hr) ? hr : S_OK;
      hr = RecordsAsHostArrays(kind, remap, count, &rows);
      if (FAILED(hr)) return hr;
    }
    hr = skel::AddXmlObject(data, u"RemapArray", rows.Get());
    return FAILED(hr) ? hr : S_OK;
  });
}

[[nodiscard]] HRESULT DeserializeRemapElements(IXMLSerializeData* data, LONG kind, ComPtr<IRemap>* remap) {
  if (!data || !remap) return E_POINTER;
  // Cleared before any reading, so every later failure leaves the caller without a remap.
  remap->Reset();
  return skel::Guarded([&]() -> HRESULT {
    LONG type = 0;
    VARIANT_BOOL mapped = VARIANT_FALSE;
    LONG noData = 0;
    // The test is against S_OK, not SUCCEEDED, so a success code such as S_FALSE refuses the
    // document as well.
    if (skel::ReadXmlInteger(data, u"RemapType", &type) != S_OK) return E_FAIL;
    // A document of the other kind is refused.
    if (type == (kind == GPKaRemapKindNumber ? 2 : 1)) return E_FAIL;
    if (skel::ReadXmlBoolean(data, u"HasNoDataTo", &mapped) != S_OK) return E_FAIL;
    if (skel::ReadXmlInteger(data, u"NoDataValue", &noData) != S_OK) return E_FAIL;
    Bstr name(u"RemapArray");
    LONG index = -1;
    // A document without RemapArray is refused before a remap is made. The index found is where
    // the direct reader starts.
    if (data->Find(name.Get(), &index) != S_OK) return E_FAIL;
    ComPtr<IRemap> made;
    HRESULT hr = NewHostRemap(kind, &made);
    if (FAILED(hr)) return hr;
    if ((kind == GPKaRemapKindNumber && !made.As<INumberRemap>()) ||
        (kind != GPKaRemapKindNumber && !made.As<IStringRemap>()))
      return E_FAIL;
    // The host's remap reads rows in the form the host writes them itself;
    // anything else is read through host objects, which decide.
    hr = S_FALSE;
    // The preset S_FALSE stands for "not read yet" and remains when the remap has no direct
    // reader, which sends control to the host arrays below.
    if (auto direct = made.As<IRemapXmlRecords>()) hr = direct->ReadRecordsElement(data, index);
    if (FAILED(hr)) return hr;
    // A direct reader that answers S_FALSE must have added no records, because all rows are now
    // read again from the start.
    if (hr == S_FALSE) {
      ComPtr<IUnknown> object;
      if (skel::ReadXmlObject(data, u"RemapArray", u"ArrayOfArrayOfGPValue", object.Put()) != S_OK) return E_FAIL;
      auto rows = object.As<IArray>();
      if (!rows) return E_FAIL;
      hr = RecordsFromHostArrays(rows.Get(), kind, made.Get());
      if (FAILED(hr)) return hr;
    }
    // Applied after the records are in; when the flag is not set, the stored NoDataValue is
    // ignored.
    if (mapped) {
      hr = made->MapNoData(noData);
      if (FAILED(hr)) return hr;
    }
    *remap = std::move(made);
    return S_OK;
  });
}

// ---- The shared value base ------------------------------------------------------------

HRESULT RemapValueBase::get_Count(LONG* count) {
  // A lenient value that holds no remap gives a count of 0, while the status returned is still the
  // one from Forward. get_MaxNewValue does the same.
  if (lenient_ && !remap_ && count) *count = 0;
  return Forward([&](IRemap* r) { return r->get_Count(count); });
}
HRESULT RemapValueBase::MapNoData(LONG newValue) {
  return Forward([&](IRemap* r) { return r->MapNoData(newValue); });
}
HRESULT RemapValueBase::QueryRecordText(LONG index, BSTR* input, BSTR* output) {
  return Forward([&](IRemap* r) { return r->QueryRecordText(index, input, output); });
}
HRESULT RemapValueBase::QueryNoData(VARIANT_BOOL* mapped, LONG* newValue) {
  return Forward([&](IRemap* r) { return r->QueryNoData(mapped, newValue); });
}
HRESULT RemapValueBase::get_MaxNewValue(LONG* value) {
  if (lenient_ && !remap_ && value) *value = 0;
  return Forward([&](IRemap* r) { return r->get_MaxNewValue(value); });
}
HRESULT RemapValueBase::UnmapNoData() {
  return Forward([&](IRemap* r) { return r->UnmapNoData(); });
}
HRESULT RemapValueBase::Clear() {
  return Forward([&](IRemap* r) { return r->Clear(); });
}
HRESULT RemapValueBase::LoadFromTable(IUnknown* table) {
  return Forward([&](IRemap* r) { return r->LoadFromTable(table); });
}
HRESULT RemapValueBase::RemoveRecord(LONG index) {
  return Forward([&](IRemap* r) { return r->RemoveRecord(index); });
}
HRESULT RemapValueBase::AddRecordText(BSTR input, BSTR output) {
  return Forward([&](IRemap* r) { return r->AddRecordText(input, output); });
}
HRESULT RemapValueBase::get_MinNewValue(LONG* value) {
  return Forward([&](IRemap* r) { return r->get_MinNewValue(value); });
}
HRESULT RemapValueBase::MoveRecord(LONG from, LONG to) {
  return Forward([&](IRemap* r) { return r->MoveRecord(from, to); });
}

HRESULT RemapValueBase::get_Remap(IRemap** remap) {
  if (!remap) return E_POINTER;
  *remap = nullptr;
  // Holding no remap is no error: the caller gets S_OK with a null pointer and must test it, as
  // TakeCopyOfRemap does.
  if (!remap_) return S_OK;
  // Hands out the held remap itself, not a copy, so changes made through the pointer show in this
  // value. The caller owns the reference it gets and must release it.
  return remap_->QueryInterface(IRemap::iid, reinterpret_cast<void**>(remap));
}

HRESULT RemapValueBase::IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  *supported = docVersion >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT RemapValueBase::ConvertForVersion(LONG, IUnknown** converted) { return Answer(converted, nullptr); }

HRESULT RemapValueBase::Text(LONG kind, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    std::u16string t;
    // With no remap, or a kind other than number and string, this succeeds with an empty text. A
    // number remap with 1 to 5 mapped to 10, 7 mapped to NoData and NoData mapped to 3 gives "1 5
    // 10;7 NODATA;NODATA 3".
    HRESULT hr = FormatRemapText(remap_.Get(), kind, &t);
    if (FAILED(hr)) return hr;
    *text = Bstr(t).Detach();
    // The empty text is a real string, never none.
    if (!*text) *text = SysAllocStringLen(u"", 0);
    // A null pointer at this point can only mean that the allocation failed. Otherwise the string
    // is the caller's to free.
    return *text ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT RemapValueBase::TakeCopyOfRemap(IGPKaRemap* other) {
  ComPtr<IRemap> theirs;
  HRESULT hr = other->get_Remap(theirs.Put());
  if (FAILED(hr)) return hr;
  // When the other value holds no remap, this one keeps what it has.
  if (!theirs) return S_OK;
  ComPtr<IRemap> copy;
  // get_Remap may give the other value's live remap, so it is cloned to keep later edits apart.
  // The clone is finished before put_Remap is called, so a failed copy leaves the current remap in
  // place.
  hr = CloneRemap(theirs.Get(), &copy);
  if (FAILED(hr)) return hr;
  put_Remap(copy.Get());
  return S_OK;
}

HRESULT RemapValueBase::SameRemapAs(IGPKaRemap* other, bool* same) {
  ComPtr<IRemap> theirs;
  HRESULT hr = other->get_Remap(theirs.Put());
  if (FAILED(hr)) return hr;
  // Two values that both hold no remap compare as equal. When get_Remap fails above, `same` is not
  // written, so the caller must look at the status first.
  return RemapsEqual(remap_.Get(), theirs.Get(), same);
}

}  // namespace ka::values::remap
