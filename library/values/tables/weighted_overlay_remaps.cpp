// Default remaps of a weighted overlay record: the field's coded values,
// else the raster's values with their counts, each placed on the table's
// evaluation scale, else the codes 1 to 9 at the scale's lowest value.
#include <cstdio>
#include <string>

#include "framework/host_layers.h"
#include "framework/raster_services.h"
#include "framework/remap_services.h"
#include "library/utility/keyword_lists.h"
#include "library/values/tables/evaluation_scale.h"
#include "library/values/tables/weighted_overlay_table.h"

namespace ka::values {

namespace {

// Digits and the minus sign are ASCII, so widening each char to char16_t keeps the text intact.
// The longest 32-bit value, -2147483648, takes 11 characters and a terminator, which fits the 16
// bytes.
std::u16string LongText(LONG v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

// m and M are min and max cut to whole numbers. The doubles stay beside them because
// floating-point raster values are tested against the uncut bounds.
struct ScaleNumbers {
  double min = 1.0, max = 9.0, restricted = 0.0;
  LONG m = 1, M = 9;
};

// A null scale keeps the defaults 1, 9 and 0, so callers get usable numbers without checking for a
// scale first.
ScaleNumbers NumbersOf(IGPEvaluationScale* scale) {
  ScaleNumbers s;
  if (scale) {
    scale->get_ScaleMin(&s.min);
    scale->get_ScaleMax(&s.max);
    scale->get_RestrictedValue(&s.restricted);
  }
  s.m = TruncateToLong(s.min);
  s.M = TruncateToLong(s.max);
  return s;
}

// A value that is no IGPField, or whose type cannot be read, counts as not text and so gets its
// remap keyed by numbers.
bool IsTextField(IGPValue* field) {
  LONG type = GPFieldTypeString;
  auto f = QueryAs<IGPField>(field);
  return f && SUCCEEDED(f->get_Type(&type)) && type == GPFieldTypeString;
}

// Copies the number remap's records into the string remap as whole-number
// texts, in order.
[[nodiscard]] HRESULT CopyNumbersAsTexts(IGPKaNumberRemap* numbers, IGPKaStringRemap* strings) {
  auto common = QueryAs<IGPKaRemap>(numbers);
  if (!common) return E_FAIL;
  LONG unused = 0;
  common->get_MaxNewValue(&unused);
  LONG count = 0;
  HRESULT hr = common->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Only the start of each range becomes a key. That loses nothing for the remaps built here,
  // whose records each cover a single value, but a range 1 to 5 would be kept as "1" alone. A
  // start of 3.7 is keyed as "3".
  for (LONG i = 0; i < count; ++i) {
    double from = 0, to = 0;
    LONG newValue = 0;
    VARIANT_BOOL toNoData = VARIANT_FALSE;
    hr = numbers->QueryRecord(i, &from, &to, &newValue, &toNoData);
    if (FAILED(hr)) return hr;
    Bstr text(LongText(TruncateToLong(from)));
    hr = toNoData ? strings->MapTextToNoData(text.Get()) : strings->MapText(text.Get(), newValue);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Both remaps are needed, so a creation that succeeds without delivering an object is turned into
// E_FAIL here and callers can use both pointers unchecked.
[[nodiscard]] HRESULT NewRemaps(ComPtr<IGPKaNumberRemap>* numbers, ComPtr<IGPKaStringRemap>* strings) {
  HRESULT hr = CreateAndRun(CLSID_GPKaNumberRemap, numbers);
  if (SUCCEEDED(hr)) hr = CreateAndRun(CLSID_GPKaStringRemap, strings);
  if (FAILED(hr)) return hr;
  return *numbers && *strings ? S_OK : E_FAIL;
}

// Every path that builds a default remap ends here. The NODATA entry goes in after the value
// entries, and the string remap, not the number remap, is what the caller receives.
[[nodiscard]] HRESULT Finish(IGPKaStringRemap* strings, LONG noData, ComPtr<IGPValue>* remap) {
  HRESULT hr = strings->MapText(Bstr(u"NODATA").Get(), noData);
  if (FAILED(hr)) return hr;
  *remap = QueryAs<IGPValue>(strings);
  return *remap ? S_OK : E_FAIL;
}

// Fills both remaps in one pass, since each code may be wanted as its text or as a whole number;
// the field's type then decides which set survives.
[[nodiscard]] HRESULT CodedValueRemap(ICodedValueDomain* domain, IGPValue* field, const ScaleNumbers& s, bool haveScale,
                                      ComPtr<IGPValue>* remap) {
  const LONG m = haveScale ? s.m : 1, M = haveScale ? s.M : 9;
  ComPtr<IGPKaNumberRemap> numbers;
  ComPtr<IGPKaStringRemap> strings;
  HRESULT hr = NewRemaps(&numbers, &strings);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = domain->get_CodeCount(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    Variant code, text;
    hr = domain->get_Value(i, &code);
    if (SUCCEEDED(hr)) hr = VariantChangeType(&text, &code, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    const LONG n = utility::TextToLong(View(text.bstrVal));
    Variant whole;
    LONG v = n;
    // A code that converts to a 32-bit integer is keyed by that integer. One that does not, such
    // as "abc", falls back to the number read from its text.
    if (SUCCEEDED(VariantChangeType(&whole, &code, 0, VT_I4))) v = whole.lVal;
    // Codes on the scale keep their own value and the rest drop to its lowest. On a 1 to 9 scale,
    // 5 gives 5, while 0 and 12 both give 1.
    const LONG out = n < m || n > M ? m : n;
    hr = strings->MapText(text.bstrVal, out);
    if (SUCCEEDED(hr)) hr = numbers->MapRange(v, v, out);
    if (FAILED(hr)) return hr;
  }
  if (!IsTextField(field)) {
    auto common = strings.As<IGPKaRemap>();
    if (!common) return E_FAIL;
    // The code texts written in the loop must go first, or the remap would hold them as well as
    // the whole-number texts copied next.
    common->Clear();
    hr = CopyNumbersAsTexts(numbers.Get(), strings.Get());
    if (FAILED(hr)) return hr;
  }
  return Finish(strings.Get(), TruncateToLong(s.restricted - 1.0), remap);
}

// Needs no raster at all, so a table can still be filled when the data cannot be opened. With the
// default scale the codes all map to 1 and NODATA to -1.
[[nodiscard]] HRESULT FallbackRemap(const ScaleNumbers& s, ComPtr<IGPValue>* remap) {
  ComPtr<IGPKaNumberRemap> numbers;
  ComPtr<IGPKaStringRemap> strings;
  HRESULT hr = NewRemaps(&numbers, &strings);
  if (FAILED(hr)) return hr;
  LONG last = 9;
  // The last code stays 9 unless the remap offers IGPKaRemapPS and reports another one.
  if (auto ps = numbers.As<IGPKaRemapPS>()) ps->get_RemapCode(&last);
  for (LONG code = 1; code <= last; ++code) {
    hr = strings->MapText(Bstr(LongText(code)).Get(), s.m);
    if (FAILED(hr)) return hr;
  }
  return Finish(strings.Get(), TruncateToLong(s.restricted - 1.0), remap);
}

}  // namespace

// RecordParts treats the two negative answers differently: Refused rejects the record outright,
// Absent still lets in a record that brings its own remap. Running out of memory is filtered out
// first so that it is not mistaken for a missing raster.
GPKaWeightedOverlayTable::RasterState GPKaWeightedOverlayTable::StateOfRaster(IGPValue* raster) {
  auto utilities = skel::MakeHostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
  if (!utilities) return RasterState::Refused;
  VARIANT_BOOL answer = VARIANT_FALSE;
  // A raster that cannot be opened at all is absent (not there yet, or no
  // more); one that opens is admitted when its first band holds classes.
  if (FAILED(skel::ThrowIfOutOfMemory(utilities->FirstBandHoldsClasses(raster, &answer)))) return RasterState::Absent;
  return answer ? RasterState::Admitted : RasterState::Refused;
}

// Without numericWhenMissing a missing field is S_FALSE with a null result, so a caller testing
// only FAILED must also look at the pointer. With it, an integer field is made, named "Value"
// whatever name was asked for.
HRESULT GPKaWeightedOverlayTable::FieldFor(IGPValue* raster, std::u16string_view name, bool numericWhenMissing,
                                           ComPtr<IGPValue>* field) {
  field->Reset();
  if (auto utilities = skel::MakeHostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities)) {
    ComPtr<IGPField> found;
    // Only a raster without the field is "no field": a look-up that ran
    // out of memory is that failure, not a field of another type.
    const HRESULT looked = skel::ThrowIfOutOfMemory(utilities->FindRasterField(raster, Bstr(name).Get(), found.Put()));
    if (SUCCEEDED(looked) && found) {
      *field = found.As<IGPValue>();
      if (*field) return S_OK;
    }
  }
  if (!numericWhenMissing) return S_FALSE;
  ComPtr<IGPField> made;
  HRESULT hr = CreateAndRun(CLSID_Field, &made);
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  hr = made->put_Name(Bstr(u"Value").Get());
  if (SUCCEEDED(hr)) hr = made->put_Type(GPFieldTypeInteger);
  if (FAILED(hr)) return hr;
  *field = made.As<IGPValue>();
  return *field ? S_OK : E_FAIL;
}

HRESULT GPKaWeightedOverlayTable::DefaultRemap(IGPValue* raster, IGPValue* field, ComPtr<IGPValue>* remap) {
  remap->Reset();
  if (!raster || !field) return E_FAIL;
  const ScaleNumbers s = NumbersOf(scale_.Get());

  // A coded value domain settles the remap before the raster is touched, so this path works even
  // when the dataset cannot be opened.
  if (auto withDomain = QueryAs<IGPFieldDomain>(field)) {
    ComPtr<IUnknown> domain;
    if (SUCCEEDED(withDomain->get_Domain(domain.Put())) && domain) {
      if (auto coded = domain.As<ICodedValueDomain>())
        return CodedValueRemap(coded.Get(), field, s, scale_ != nullptr, remap);
    }
  }

  ComPtr<IUnknown> dataset;
  if (!builder_ || FAILED(builder_->ResolveRasterDataset(raster, dataset.Put())) || !dataset)
    return FallbackRemap(s, remap);
  ComPtr<IRasterDataset> opened;
  HRESULT hr = CreateAndRun(CLSID_RasterDataset, &opened);
  if (FAILED(hr) || !opened || FAILED(opened->OpenFrom(dataset.Get()))) return FallbackRemap(s, remap);
  ComPtr<IRaster> rasterObject;
  // From here on failures are returned instead of falling back: the dataset did open, so an error
  // is a real one.
  hr = opened->CreateRaster(rasterObject.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IRasterHistogramSource> source;
  // The histogram source is optional; when it cannot be made or opened, the list is asked for with
  // a null source.
  if (SUCCEEDED(CreateAndRun(CLSID_RasterHistogramSource, &source)) && source && FAILED(source->OpenFrom(raster)))
    source.Reset();

  if (!utility_) return E_FAIL;
  Bstr fieldName;
  if (auto f = QueryAs<IGPField>(field)) f->get_Name(fieldName.Out());
  VARIANT_BOOL resampled = VARIANT_FALSE;
  ComPtr<IUnknown> table;
  ComPtr<IValueCountList> list;
  hr = utility_->ValueCountList(rasterObject.Get(), source.Get(), fieldName.Get(), &resampled, table.Put(), list.Put());
  if (FAILED(hr)) return ReportError(hr, 0);

  ComPtr<IGPKaNumberRemap> numbers;
  ComPtr<IGPKaStringRemap> strings;
  hr = NewRemaps(&numbers, &strings);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (list) list->get_Count(&count);
  // Starts at the scale's lowest value, which text values take because they have no place of their
  // own on the scale.
  LONG output = s.m;
  for (LONG i = 0; i < count; ++i) {
    Variant value;
    std::int64_t cells = 0;
    hr = list->GetEntry(i, &value, &cells);
    if (FAILED(hr)) return hr;
    switch (value.vt) {
      case VT_I2:
      case VT_I4: {
        const LONG v = value.vt == VT_I2 ? value.iVal : value.lVal;
        output = s.m <= v && v <= s.M ? v : s.m;
        hr = numbers->MapValue(v, output);
        break;
      }
      case VT_R4: {
        const float v = value.fltVal;
        // The bounds are narrowed to float so that a value equal to a bound still matches: 0.1f
        // widened to double is slightly above 0.1 and would fall outside a maximum of 0.1.
        output = static_cast<float>(s.min) <= v && v <= static_cast<float>(s.max) ? TruncateToLong(v) : s.m;
        hr = numbers->MapValue(v, output);
        break;
      }
      case VT_R8: {
        const double v = value.dblVal;
        // The test uses the uncut value and only then truncates. On a 1 to 9 scale 4.7 gives 4,
        // while 9.5 is already outside and gives 1.
        output = s.min <= v && v <= s.max ? TruncateToLong(v) : s.m;
        hr = numbers->MapValue(v, output);
        break;
      }
      case VT_BSTR:
        hr = strings->MapText(value.bstrVal, output);
        break;
      case VT_I1:
      case VT_UI1: {
        const LONG v = value.vt == VT_I1 ? value.cVal : value.bVal;
        // Byte values go straight into the string remap, so they are present without the copy step
        // after the loop.
        hr = strings->MapText(Bstr(LongText(v)).Get(), output);
        break;
      }
      default:
        break;
    }
    if (FAILED(hr)) return hr;
  }
  if (!IsTextField(field)) {
    hr = CopyNumbersAsTexts(numbers.Get(), strings.Get());
    if (FAILED(hr)) return hr;
  }
  // Wrapping as 32-bit integers do, for a restricted value at the end of
  // their range.
  const auto noData = static_cast<LONG>(static_cast<std::uint32_t>(TruncateToLong(s.restricted)) - 1u);
  return Finish(strings.Get(), noData, remap);
}

}  // namespace ka::values
