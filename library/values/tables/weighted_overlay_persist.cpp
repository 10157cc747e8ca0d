// The weighted overlay table's stream record (versions 0 to 2), its XML
// elements, copying and comparison.
#include <limits>
#include <utility>

#include "framework/gp_stream.h"
#include "library/values/tables/evaluation_scale.h"
#include "library/values/tables/weighted_overlay_table.h"

namespace ka::values {

namespace {

constexpr std::uint16_t kRecordVersion = 2;
// A version-1 remap entry holds at least its four 32-bit numbers.
constexpr std::uint64_t kMinInlineEntryBytes = 4 * 4;

// An 8-bit text of the older record, widened byte by byte.
[[nodiscard]] HRESULT ReadNarrowText(IStream* s, std::u16string* text) {
  std::int32_t n = 0;
  if (FAILED(gp::ReadI32(s, &n)) || n < 0 || FAILED(gp::CheckAvailable(s, static_cast<std::uint64_t>(n))))
    return E_FAIL;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  if (n && FAILED(gp::ReadBytes(s, bytes.data(), static_cast<std::uint32_t>(n)))) return E_FAIL;
  text->assign(bytes.begin(), bytes.end());
  for (std::size_t i = 0; i < bytes.size(); ++i) (*text)[i] = static_cast<unsigned char>(bytes[i]);
  return S_OK;
}

// The remap a version-1 record holds inline, as a new string remap.
[[nodiscard]] HRESULT LoadInlineRemap(IStream* s, ComPtr<IGPValue>* remap) {
  std::int32_t count = 0;
  if (FAILED(gp::ReadI32(s, &count)) || count < 0 ||
      FAILED(gp::CheckAvailable(s, static_cast<std::uint64_t>(count) * kMinInlineEntryBytes)))
    return E_FAIL;
  ComPtr<IGPKaStringRemap> strings;
  HRESULT hr = CreateAndRun(CLSID_GPKaStringRemap, &strings);
  if (FAILED(hr) || !strings) return E_FAIL;
  std::u16string from, kind;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t output = 0;
    if (FAILED(ReadNarrowText(s, &from)) || FAILED(gp::ReadI32(s, &output)) || FAILED(ReadNarrowText(s, &kind)))
      return E_FAIL;
    Bstr text(from);
    hr = EqualsNoCase(kind, u"ValueToNodata") ? strings->MapTextToNoData(text.Get())
                                              : strings->MapText(text.Get(), output);
    if (FAILED(hr)) return E_FAIL;
  }
  *remap = strings.As<IGPValue>();
  return *remap ? S_OK : E_FAIL;
}

// Inside the fences: memory running out throws, so that no caller takes it
// for a record that does not read.
template <class I>
[[nodiscard]] HRESULT LoadAs(IStream* s, ComPtr<I>* out) {
  out->Reset();
  return skel::ThrowIfOutOfMemory(gp::LoadObject(s, I::iid, out->PutVoid()));
}

// A value to keep in a copy: a model variable is shared, anything else
// cloned.
[[nodiscard]] HRESULT CopyOf(IGPValue* value, ComPtr<IGPValue>* copy) {
  copy->Reset();
  if (!value) return S_OK;
  if (QueryAs<IGPVariable>(value)) {
    *copy = value;
    return S_OK;
  }
  auto cloneable = QueryAs<IClone>(value);
  ComPtr<IClone> made;
  if (!cloneable) return E_FAIL;
  if (HRESULT hr = cloneable->Clone(made.Put()); FAILED(hr) || !made) return skel::FailureOf(hr);
  *copy = made.As<IGPValue>();
  return *copy ? S_OK : E_FAIL;
}

}  // namespace

HRESULT GPKaWeightedOverlayTable::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    if (records_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return E_FAIL;
    HRESULT hr = SaveValueRecord(stream, kRecordVersion, clearDirty, [&]() -> HRESULT {
      HRESULT written = gp::SaveObject(stream, scale_.Get());
      if (SUCCEEDED(written)) written = gp::WriteI32(stream, static_cast<std::int32_t>(records_.size()));
      for (const Record& r : records_) {
        ComPtr<IUnknown> remap = r.remap.As<IUnknown>();
        IUnknown* cells[] = {r.raster.Get(), r.influence.Get(), r.field.Get(), remap.Get()};
        for (IUnknown* cell : cells)
          if (SUCCEEDED(written)) written = gp::SaveObject(stream, cell);
      }
      return written;
    });
    return skel::FailureOr(hr);
  });
}

HRESULT GPKaWeightedOverlayTable::Load(IStream* stream) {
  if (!stream) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    // Read whole or not at all: the table as it was comes back on failure.
    auto keptRecords = std::move(records_);
    auto keptKeys = std::move(keys_);
    ComPtr<IGPEvaluationScale> keptScale = scale_;
    const tables::RasterTableModes keptModes = modes_;
    records_.clear();
    keys_.clear();
    // Memory running out inside the record still puts the table back.
    HRESULT hr = skel::Guarded([&] {
      return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t version) -> HRESULT {
        ComPtr<IGPEvaluationScale> scale;
        if (version == 1) {
          // The older layout led with an object nothing reads any more; it
          // must still be one.
          ComPtr<IPersist> older;
          CLSID clsid{};
          if (FAILED(LoadAs(stream, &older)) || !older || FAILED(older->GetClassID(&clsid))) return E_FAIL;
          double min = 0, max = 0;
          std::int32_t increment = 0;
          if (FAILED(gp::ReadDouble(stream, &min)) || FAILED(gp::ReadDouble(stream, &max)) ||
              FAILED(gp::ReadI32(stream, &increment)))
            return E_FAIL;
          if (FAILED(CreateAndRun(CLSID_GPEvaluationScale, &scale)) || !scale) return E_FAIL;
          // The increment first, so that the restricted value is the step
          // below the minimum, as a scale made by the host has it.
          scale->put_ScaleIncrement(increment);
          scale->put_ScaleMin(min);
          scale->put_ScaleMax(max);
        } else if (FAILED(LoadAs(stream, &scale))) {
          return E_FAIL;
        }
        std::int32_t count = 0;
        if (FAILED(gp::ReadI32(stream, &count)) || count < 0) return E_FAIL;
        const std::uint64_t least = version == 1 ? 3 * 16 + 4 : kMinStreamRecordBytes;
        if (FAILED(gp::CheckAvailable(stream, static_cast<std::uint64_t>(count) * least))) return E_FAIL;
        Reset();
        scale_ = scale;
        records_.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
          ComPtr<IGPValue> raster, influence, field, remapValue;
          if (FAILED(LoadAs(stream, &raster)) || FAILED(LoadAs(stream, &influence)) || FAILED(LoadAs(stream, &field)))
            return E_FAIL;
          if (version == 1) {
            if (FAILED(LoadInlineRemap(stream, &remapValue))) return E_FAIL;
          } else {
            ComPtr<IGPKaRemap> remap;
            if (FAILED(LoadAs(stream, &remap))) return E_FAIL;
            remapValue = remap.As<IGPValue>();
          }
          // A repeated raster and field pair, or a record missing a value, is
          // not added.
          (void)Append(raster.Get(), field.Get(), influence.Get(), remapValue.Get());
        }
        return S_OK;
      });
    });
    if (FAILED(hr)) {
      records_ = std::move(keptRecords);
      keys_ = std::move(keptKeys);
      scale_ = keptScale;
      modes_ = keptModes;
      return skel::FailureOf(hr);
    }
    return S_OK;
  });
}

HRESULT GPKaWeightedOverlayTable::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, u"GPKaWeightedOverlayTable");
    if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    ComPtr<IArray> records = skel::MakeHostObject<IArray>(CLSID_Array);
    if (!records) return E_FAIL;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      ComPtr<IArray> record;
      hr = GetRecord(static_cast<LONG>(i), record.Put());
      if (SUCCEEDED(hr)) hr = records->Add(record.Get());
      if (FAILED(hr)) return hr;
    }
    if (scale_) {
      hr = skel::AddXmlObject(data, u"GPEvaluationScale", scale_.Get());
      if (FAILED(hr)) return hr;
    }
    return skel::AddXmlObject(data, u"WOVTableArray", records.Get());
  });
}

HRESULT GPKaWeightedOverlayTable::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    Reset();
    ComPtr<IUnknown> object;
    if (skel::ReadXmlObject(data, u"GPEvaluationScale", u"GPEvaluationScale", object.Put()) != S_OK) return E_FAIL;
    auto scale = object.As<IGPEvaluationScale>();
    if (!scale) return E_FAIL;
    scale_ = scale;
    object.Reset();
    if (skel::ReadXmlObject(data, u"WOVTableArray", u"ArrayOfArrayOfGPValue", object.Put()) != S_OK) return E_FAIL;
    auto records = object.As<IArray>();
    if (!records) return E_FAIL;
    LONG count = 0;
    hr = records->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> item;
      hr = records->get_Element(i, item.Put());
      if (FAILED(hr)) return hr;
      auto record = item.As<IArray>();
      if (!record) return E_FAIL;
      hr = AddRecord(record.Get());
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT GPKaWeightedOverlayTable::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaWeightedOverlayTable>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPEvaluationScale> theirs;
    HRESULT hr = source->get_EvaluationScale(theirs.Put());
    if (FAILED(hr)) return hr;
    if (theirs && !SameObject(theirs.Get(), scale_.Get())) {
      double min = 0, max = 0, restricted = 0;
      LONG increment = 0;
      theirs->get_ScaleMin(&min);
      theirs->get_ScaleMax(&max);
      theirs->get_ScaleIncrement(&increment);
      theirs->get_RestrictedValue(&restricted);
      if (!scale_ && (FAILED(CreateAndRun(CLSID_GPEvaluationScale, &scale_)) || !scale_)) return E_FAIL;
      scale_->put_ScaleMin(min);
      scale_->put_ScaleMax(max);
      scale_->put_ScaleIncrement(increment);
      if (auto ps = scale_.As<IGPEvaluationScalePS>()) ps->put_RestrictedValue(restricted);
    }
    // Everything is copied before this table lets go of its records, so
    // that a table may be assigned from itself.
    LONG count = 0;
    hr = source->get_RecordCount(&count);
    if (FAILED(hr)) return hr;
    std::vector<ComPtr<IGPValue>> cells;
    cells.reserve(static_cast<std::size_t>(count > 0 ? count : 0) * 4);
    for (LONG r = 0; r < count; ++r) {
      for (LONG c = 0; c < 4; ++c) {
        ComPtr<IGPValue> value, copy;
        hr = source->GetValue(r, c, value.Put());
        if (FAILED(hr)) return hr;
        hr = CopyOf(value.Get(), &copy);
        if (FAILED(hr)) return hr;
        cells.push_back(std::move(copy));
      }
    }
    LONG extentMode = modes_.extentMode, cellSizeMode = modes_.cellSizeMode;
    if (auto geo = QueryAs<IGPKaGeoValueTablePS>(other)) geo->get_ExtentMode(&extentMode);
    if (auto raster = QueryAs<IGPRasterValueTablePS>(other)) raster->get_CellSizeMode(&cellSizeMode);
    Reset();
    for (std::size_t i = 0; i + 3 < cells.size(); i += 4)
      // A record the append step refuses is dropped, as when the text is read.
      (void)Append(cells[i].Get(), cells[i + 2].Get(), cells[i + 1].Get(), cells[i + 3].Get());
    modes_.extentMode = extentMode;
    modes_.cellSizeMode = cellSizeMode;
    return GPValue::Assign(other);
  });
}

HRESULT GPKaWeightedOverlayTable::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto table = QueryAs<IGPKaWeightedOverlayTable>(other);
    if (!table) return S_OK;
    ComPtr<IGPEvaluationScale> theirs;
    if (FAILED(table->get_EvaluationScale(theirs.Put()))) return S_OK;
    if (!scale_ || !theirs) {
      if (scale_ || theirs) return S_OK;
    } else {
      auto mine = scale_.As<IClone>();
      VARIANT_BOOL same = VARIANT_FALSE;
      if (!mine || FAILED(mine->IsEqual(theirs.As<IClone>().Get(), &same)) || !same) return S_OK;
    }
    LONG count = 0;
    if (FAILED(table->get_RecordCount(&count)) || static_cast<std::size_t>(count) != records_.size()) return S_OK;
    for (LONG r = 0; r < count; ++r) {
      for (LONG c = 0; c < 4; ++c) {
        ComPtr<IGPValue> mine, other_value;
        if (FAILED(skel::ThrowIfOutOfMemory(GetValue(r, c, mine.Put()))) ||
            FAILED(skel::ThrowIfOutOfMemory(table->GetValue(r, c, other_value.Put()))))
          return S_OK;
        auto a = mine.As<IClone>();
        auto b = other_value.As<IClone>();
        if (!a || !b) return S_OK;
        VARIANT_BOOL same = VARIANT_FALSE;
        if (FAILED(skel::ThrowIfOutOfMemory(a->IsEqual(b.Get(), &same))) || !same) return S_OK;
      }
    }
    return GPValue::IsEqual(other, equal);
  });
}

}  // namespace ka::values
