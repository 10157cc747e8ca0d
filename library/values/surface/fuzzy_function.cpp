/*
 * Holds one fuzzy membership function as a host value: a text naming the function and two numbers
 * whose meaning depends on it, with a companion data type that describes them as a table of one
 * row and three columns. Setters, text, stream, XML and table calls all end in the same three
 * parts, and a numeric code is kept beside them for quick answers. The host helper made in the
 * constructor turns codes into keywords and back, so most ways in and out fail without it. Parts
 * are shared by reference with callers and with copies, and ownParts_ together with a reference
 * count decides whether one may be overwritten in place. The two update flags travel with the
 * numbers through copying, comparing and storage.
 */
#include "library/values/surface/fuzzy_function.h"

#include <array>
#include <cmath>
#include <limits>

#include "framework/data_services.h"
#include "framework/raster_services.h"
#include "library/frame/class_table.h"

namespace ka::values {

namespace {

// The type and value classes here are the ones the constructors below and the class definitions at
// the end use, so an identifier changed in one place must change in all.
constexpr skel::TypeDescriptor kFuzzyFunctionType{
    u"GPKaFuzzyFunction",         1031,
    &CLSID_GPKaFuzzyFunctionType, &CLSID_GPKaFuzzyFunction,
    &CLSID_GPKaFuzzyFunctionCtrl, &IGPKaFuzzyFunctionType::iid,
    &IGPKaFuzzyFunction::iid,
};
constexpr std::array<const IID*, 1> kAcceptedTypes{&IGPKaFuzzyFunctionType::iid};
constexpr std::array<const IID*, 1> kAcceptedValues{&IGPKaFuzzyFunction::iid};

// Column 0 is the function text, columns 1 and 2 its numbers. The name table and the array in
// ReplaceRecord are sized by this constant.
constexpr LONG kColumns = 3;
constexpr LONG kColumnWidth = 5;
constexpr LONG kNegative = 10143;     // a spread or deviation multiple below 0
constexpr LONG kNotPositive = 10146;  // a mean multiple of 0 or less

// Marks of a default that could not be computed.
constexpr double kNoNumber1 = std::numeric_limits<double>::max();
// This is the smallest positive normal double, not the most negative one. GetDefaultValues
// compares each number with its own mark by exact equality, so a mark must be stored unchanged and
// in its own position.
constexpr double kNoNumber2 = std::numeric_limits<double>::min();

// Record versions by document version code 0 to 4: the record cannot be
// written before code 4.
constexpr std::array<std::uint16_t, 5> kSaveVersions{gp::kCannotWrite, gp::kCannotWrite, gp::kCannotWrite,
                                                     gp::kCannotWrite, 1};
// Must stay the index of the first writable entry in kSaveVersions (entry 4 holds record version
// 1), so that IsSupportedAt and Save agree on which documents can hold the value.
constexpr LONG kFirstDocumentVersion = 4;

// XML names of the two numbers of a function code.
std::array<const char16_t*, 2> NumberNames(LONG code) {
  // Serialize and Deserialize both take their names from here, so a changed name makes numbers in
  // existing XML read as absent. The two mean and deviation functions, and code 0, fall to the
  // default pair.
  switch (code) {
    case GPKaFuzzyGaussian:
    case GPKaFuzzySmall:
    case GPKaFuzzyLarge:
    case GPKaFuzzyNear:
      return {u"MidPoint", u"Spread"};
    case GPKaFuzzyLinear:
      return {u"Minimum", u"Maximum"};
    default:
      return {u"MeanMultiples", u"StdvMultiples"};
  }
}

// VARIANT_TRUE is -1, so a plain conversion of true, which gives 1, would not compare equal to it.
VARIANT_BOOL Flag(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// One reference added, or null.
void Share(IGPValue* value, IGPValue** out) {
  *out = value;
  if (value) value->AddRef();
}

// A number value read from a record or a document: a host double, empty
// (open) or finite.
bool UsableNumber(IGPValue* value) {
  // Tested first because the other checks ask the same object. A null value or one of another
  // class is refused, while an empty double passes without its number being read.
  auto number = QueryAs<IGPDouble>(value);
  if (!number) return false;
  VARIANT_BOOL empty = VARIANT_TRUE;
  double d = 0;
  if (FAILED(value->IsEmpty(&empty))) return false;
  return empty || (SUCCEEDED(number->get_Value(&d)) && std::isfinite(d));
}

bool SameValue(IGPValue* a, IGPValue* b) {
  // Two missing parts count as equal, a missing one against a present one as different. Past this
  // line both pointers are set.
  if (!a || !b) return !a && !b;
  auto clone = QueryAs<IClone>(a);
  auto other = QueryAs<IClone>(b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  // The comparison is left to the part itself. A part that cannot be compared counts as different,
  // so the answer errs towards unequal.
  return clone && other && SUCCEEDED(skel::ThrowIfOutOfMemory(clone->IsEqual(other.Get(), &equal))) && equal;
}

}  // namespace

// ---- GPKaFuzzyFunctionType ----------------------------------------------------------------

GPKaFuzzyFunctionType::GPKaFuzzyFunctionType() { SetFields(skel::MakeTypeFields(kFuzzyFunctionType)); }

HRESULT GPKaFuzzyFunctionType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateDataTypeAgainst(candidate, kAcceptedTypes, message); });
}

HRESULT GPKaFuzzyFunctionType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateValueAgainst(value, domain, kAcceptedValues, message); });
}

HRESULT GPKaFuzzyFunctionType::get_ColumnCount(LONG* count) { return Answer(count, kColumns); }

HRESULT GPKaFuzzyFunctionType::get_DataType(LONG column, IGPDataType** type) {
  // The result is cleared before the column is checked, so a caller that ignores the failure finds
  // null and not an old pointer.
  if (!type) return E_POINTER;
  *type = nullptr;
  if (column < 0 || column >= kColumns) return E_FAIL;
  ComPtr<IGPDataType> made;
  // The type object is new on each call, and Detach hands its one reference to the caller, who
  // must release it.
  HRESULT hr = CreateAndRun(column == 0 ? CLSID_GPStringType : CLSID_GPDoubleType, &made);
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  *type = made.Detach();
  return S_OK;
}

HRESULT GPKaFuzzyFunctionType::get_ColumnWidth(LONG, LONG* width) { return Answer(width, kColumnWidth); }

HRESULT GPKaFuzzyFunctionType::get_DisplayName(LONG column, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  static constexpr const char16_t* kNames[kColumns] = {u"Fuzzy Type", u"Number 1", u"Number 2"};
  // The check must come before the name table is indexed. The string made after it belongs to the
  // caller.
  if (column < 0 || column >= kColumns) return E_FAIL;
  *name = SysAllocString(kNames[column]);
  return *name ? S_OK : E_OUTOFMEMORY;
}

// No column has an editing control of its own.
HRESULT GPKaFuzzyFunctionType::get_ControlCLSID(LONG, CLSID* control) { return Answer(control, GUID_NULL); }

// The columns are fixed: adding and removing change nothing.
HRESULT GPKaFuzzyFunctionType::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPKaFuzzyFunctionType::RemoveDataType(LONG) { return S_OK; }

// ---- GPKaFuzzyFunction: construction and host values ---------------------------------------

GPKaFuzzyFunction::GPKaFuzzyFunction() {
  SetClassIds(CLSID_GPKaFuzzyFunction, CLSID_GPKaFuzzyFunctionType);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  opener_ = skel::MakeHostObject<IGPUtilities>(CLSID_GPUtilities);
  util_ = skel::MakeHostObject<IGPKaUtilPS>(CLSID_GPKaUtil);
  update1_ = update2_ = true;
  SetFunction(GPKaFuzzyMSSmall, 1, 1);
}

// Gives null both when the host string cannot be made and when the text cannot be put in it, so
// callers need one test only.
ComPtr<IGPValue> GPKaFuzzyFunction::NewText(std::u16string_view text) {
  auto value = skel::MakeHostObject<IGPValue>(CLSID_GPString);
  auto string = value ? value.As<IGPString>() : ComPtr<IGPString>();
  if (!string || FAILED(skel::ThrowIfOutOfMemory(string->put_Value(Bstr(text).Get())))) return {};
  return value;
}

// A null pointer asks for an open number, which is a new double left without a value. A null
// result means failure, so the two cases stay apart.
ComPtr<IGPValue> GPKaFuzzyFunction::NewNumber(const double* number) {
  auto value = skel::MakeHostObject<IGPValue>(CLSID_GPDouble);
  if (!value || !number) return value;
  auto d = value.As<IGPDouble>();
  if (!d || FAILED(skel::ThrowIfOutOfMemory(d->put_Value(*number)))) return {};
  return value;
}

namespace {

// The part's interface I when the value's reference is the only one on it,
// else null. The interface is asked once and its reference given back at
// once (the value's own reference keeps the part): the count that release
// leaves says whether anyone else holds the part.
template <class I>
I* IfHeldAlone(IGPValue* held) {
  // A part held only here goes from count 1 to 2 with the query and back to 1 with the release,
  // and may be written. If a caller or a copy holds it too, the release leaves 2 and the answer is
  // null.
  void* p = nullptr;
  if (FAILED(held->QueryInterface(I::iid, &p)) || !p) return nullptr;
  auto* lent = static_cast<I*>(p);
  return lent->Release() == 1 ? lent : nullptr;
}

}  // namespace

// Three answers: S_OK means the text was written in place, S_FALSE means nothing was touched and a
// new part is needed, and E_FAIL means the write itself failed. RewriteNumber answers the same
// way.
HRESULT GPKaFuzzyFunction::RewriteText(IGPValue* held, BSTR text) {
  if (!ownParts_ || !held) return S_FALSE;
  IGPString* string = IfHeldAlone<IGPString>(held);
  if (!string) return S_FALSE;
  return FAILED(skel::ThrowIfOutOfMemory(string->put_Value(text))) ? E_FAIL : S_OK;
}

HRESULT GPKaFuzzyFunction::RewriteNumber(IGPValue* held, const double* number) {
  // An open number is always a new one: an emptied double need not read
  // as a new one does.
  if (!number || !ownParts_ || !held) return S_FALSE;
  // The test for sole ownership keeps a number already handed out by GetValues, or shared with a
  // copy, from changing under its other holder.
  IGPDouble* d = IfHeldAlone<IGPDouble>(held);
  VARIANT_BOOL empty = VARIANT_TRUE;
  // A number that was open stays as it was made; a new one is made.
  if (!d || FAILED(held->IsEmpty(&empty)) || empty) return S_FALSE;
  return FAILED(skel::ThrowIfOutOfMemory(d->put_Value(*number))) ? E_FAIL : S_OK;
}

// A null type gives S_FALSE with code 0. Callers test with FAILED, so for them a missing type is
// an unnamed function and not an error.
HRESULT GPKaFuzzyFunction::CodeOfValue(IGPValue* type, LONG* code) {
  *code = 0;
  if (!util_) return E_FAIL;
  if (!type) return S_FALSE;
  HRESULT hr = util_->FuzzyFunctionCodeOfValue(type, code);
  // A text that names no function has code 0; memory running out is no
  // such text.
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) *code = 0;
  return S_OK;
}

// ---- IGPKaFuzzyFunction ---------------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::get_FunctionCode(LONG* code) { return Answer(code, code_); }

// The flags are set here because SetFunction leaves them alone. They turn true even if making the
// default function then fails.
HRESULT GPKaFuzzyFunction::SetDefault() {
  update1_ = update2_ = true;
  HRESULT hr = SetFunction(GPKaFuzzyMSSmall, 1, 1);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GPKaFuzzyFunction::SetMidpointSpread(LONG code, double midpoint, double spread) {
  // A negative spread is raised to 0 and not refused: a midpoint of 10 with a spread of -2 is
  // stored as 10 and 0. Text input is stricter, since ParseText refuses a negative spread with a
  // message.
  if (spread < 0) spread = 0;
  return SetFunction(code, midpoint, spread);
}

HRESULT GPKaFuzzyFunction::SetGaussian(double midpoint, double spread) {
  return SetMidpointSpread(GPKaFuzzyGaussian, midpoint, spread);
}
HRESULT GPKaFuzzyFunction::SetSmall(double midpoint, double spread) {
  return SetMidpointSpread(GPKaFuzzySmall, midpoint, spread);
}
HRESULT GPKaFuzzyFunction::SetLarge(double midpoint, double spread) {
  return SetMidpointSpread(GPKaFuzzyLarge, midpoint, spread);
}
HRESULT GPKaFuzzyFunction::SetNear(double midpoint, double spread) {
  return SetMidpointSpread(GPKaFuzzyNear, midpoint, spread);
}

HRESULT GPKaFuzzyFunction::SetMultiples(LONG code, LONG mean, LONG deviation) {
  // Negative multiples are refused before anything changes. The whole numbers then widen to double
  // exactly, so they pass the finite test in SetFunction.
  if (mean < 0 || deviation < 0) return E_FAIL;
  return SetFunction(code, mean, deviation);
}

HRESULT GPKaFuzzyFunction::SetMSSmall(LONG mean, LONG deviation) {
  return SetMultiples(GPKaFuzzyMSSmall, mean, deviation);
}
HRESULT GPKaFuzzyFunction::SetMSLarge(LONG mean, LONG deviation) {
  return SetMultiples(GPKaFuzzyMSLarge, mean, deviation);
}
HRESULT GPKaFuzzyFunction::SetLinear(double minimum, double maximum) {
  return SetFunction(GPKaFuzzyLinear, minimum, maximum);
}

// Gives the range of the first band from its statistics. The outputs are written only on success,
// so after false the caller's values stand as they were.
bool GPKaFuzzyFunction::RasterRange(IUnknown* raster, double* minimum, double* maximum) {
  ComPtr<IUnknown> source(raster);
  // A variable or parameter stands for the value it holds.
  if (opener_) {
    if (auto value = QueryAs<IGPValue>(raster)) {
      ComPtr<IGPValue> unpacked;
      // If unpacking fails, the object is tried as it came, since it may be a raster source
      // itself.
      if (SUCCEEDED(opener_->UnpackGPValue(value.Get(), unpacked.Put())) && unpacked)
        source = QueryAs<IUnknown>(unpacked.Get());
    }
  }
  auto dataset = skel::MakeHostObject<IRasterDataset>(CLSID_RasterDataset);
  if (!dataset || FAILED(dataset->OpenFrom(source.Get()))) return false;
  ComPtr<IRaster> opened;
  if (FAILED(dataset->CreateRaster(opened.Put())) || !opened) return false;
  auto bands = opened.As<IRasterBandCollection>();
  ComPtr<IRasterBand> band;
  if (!bands || FAILED(bands->GetBand(0, band.Put())) || !band) return false;
  ComPtr<IRasterStatistics> statistics;
  // Compared with S_OK and not tested with FAILED, so a success code such as S_FALSE also counts
  // as having no statistics.
  if (band->GetStatistics(statistics.Put()) != S_OK || !statistics) return false;
  double lo = 0, hi = 0;
  if (FAILED(statistics->get_Minimum(&lo)) || FAILED(statistics->get_Maximum(&hi))) return false;
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  *minimum = lo;
  *maximum = hi;
  return true;
}

HRESULT GPKaFuzzyFunction::GetDefaultParameters(LONG code, IUnknown* raster, double* number1, double* number2) {
  // Both outputs get their marks before the raster is touched, so an unknown code or a failure
  // part way still leaves values that GetDefaultValues reads as open.
  if (!number1 || !number2) return E_POINTER;
  *number1 = kNoNumber1;
  *number2 = kNoNumber2;
  return skel::Guarded([&]() -> HRESULT {
    // The starting values are the marks of the position each one may end in: minimum and mid go to
    // number 1, maximum to number 2. Without a usable raster the linear function thus comes out
    // with both numbers open, and the midpoint functions with only the first open.
    double minimum = kNoNumber1, maximum = kNoNumber2, mid = kNoNumber1;
    double lo = 0, hi = 0;
    if (raster && RasterRange(raster, &lo, &hi)) {
      minimum = lo;
      maximum = hi;
      // The middle of the range: a raster from 10 to 30 gives (30 - 10) * 0.5 + 10 = 20.
      mid = (maximum - minimum) * 0.5 + minimum;
    }
    switch (code) {
      case GPKaFuzzyGaussian:
      case GPKaFuzzyNear:
        *number1 = mid;
        *number2 = 0.1;
        break;
      case GPKaFuzzySmall:
      case GPKaFuzzyLarge:
        *number1 = mid;
        *number2 = 5;
        break;
      // These two do not use the range, since their numbers are multiples of the mean and
      // deviation. Their defaults are the same with or without a raster.
      case GPKaFuzzyMSSmall:
      case GPKaFuzzyMSLarge:
        *number1 = 1;
        *number2 = 1;
        break;
      case GPKaFuzzyLinear:
        *number1 = minimum;
        *number2 = maximum;
        break;
      default:
        break;
    }
    return S_OK;
  });
}

// ---- IGPKaFuzzyFunctionPS ----------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::GetValues(IGPValue** type, IGPValue** number1, IGPValue** number2) {
  // The parts themselves are handed out, each with a reference the caller must release. While a
  // caller keeps one, IfHeldAlone finds a second holder and ParseText makes a new part in its
  // place.
  if (!type || !number1 || !number2) return E_POINTER;
  *type = *number1 = *number2 = nullptr;
  if (!type_) SetDefault();
  if (!type_ || !number1_ || !number2_) return E_FAIL;
  Share(type_.Get(), type);
  Share(number1_.Get(), number1);
  Share(number2_.Get(), number2);
  return S_OK;
}

HRESULT GPKaFuzzyFunction::SetValues(IGPValue* type, IGPValue* number1, IGPValue* number2) {
  return skel::Guarded([&]() -> HRESULT {
    LONG code = 0;
    // The code is worked out before any member changes, so a failure here leaves the value whole.
    // A text that names no function is still taken, with code 0 and empty_ set.
    HRESULT hr = CodeOfValue(type, &code);
    if (FAILED(hr)) return hr;
    code_ = code;
    type_ = ComPtr<IGPValue>(type);
    // The parts come from the caller, who may go on using them, so ParseText must replace them and
    // never write into them.
    ownParts_ = false;
    number1_ = ComPtr<IGPValue>(number1);
    number2_ = ComPtr<IGPValue>(number2);
    empty_ = code_ <= 0;
    dirty_ = true;
    return S_OK;
  });
}

// Reads both numbers as plain doubles, unpacking a variable to the value it holds. The code is
// written first and stays written when a number is missing or open and the call fails, so only the
// code can be relied on then.
HRESULT GPKaFuzzyFunction::QueryFunction(LONG* code, double* number1, double* number2) {
  if (!code || !number1 || !number2) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    *code = code_;
    auto read = [&](IGPValue* value, double* out) -> HRESULT {
      if (!value) return E_FAIL;
      ComPtr<IGPValue> unpacked;
      HRESULT hr = gp::UnpackValue(value, unpacked.Put());
      if (FAILED(hr) || !unpacked) return E_FAIL;
      auto number = unpacked.As<IGPDouble>();
      VARIANT_BOOL empty = VARIANT_TRUE;
      // An open number holds none.
      if (!number || FAILED(unpacked->IsEmpty(&empty)) || empty) return E_FAIL;
      return number->get_Value(out);
    };
    HRESULT hr = read(number1_.Get(), number1);
    if (SUCCEEDED(hr)) hr = read(number2_.Get(), number2);
    return FAILED(hr) ? E_FAIL : S_OK;
  });
}

// Numbers that are not finite make no membership function: refused, and
// nothing changes.
HRESULT GPKaFuzzyFunction::SetFunction(LONG code, double number1, double number2) {
  if (!std::isfinite(number1) || !std::isfinite(number2)) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    if (!util_) return E_FAIL;
    Bstr keyword;
    // The keyword lookup also checks the code, because a code the helper refuses stops here with
    // its own error.
    HRESULT hr = util_->FuzzyFunctionKeyword(code, keyword.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IGPValue> type = NewText(keyword.View());
    ComPtr<IGPValue> first = NewNumber(&number1);
    ComPtr<IGPValue> second = NewNumber(&number2);
    // All three parts exist before the first member is assigned, so a failure leaves the previous
    // function complete. The update flags are not touched, and callers that want them changed do
    // so themselves.
    if (!type || !first || !second) return E_FAIL;
    code_ = code;
    type_ = std::move(type);
    ownParts_ = true;
    number1_ = std::move(first);
    number2_ = std::move(second);
    empty_ = code == 0;
    dirty_ = true;
    return S_OK;
  });
}

HRESULT GPKaFuzzyFunction::GetDefaultValues(LONG code, IUnknown* raster, IGPValue** number1, IGPValue** number2) {
  if (!number1 || !number2) return E_POINTER;
  *number1 = *number2 = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    double first = 0, second = 0;
    HRESULT hr = GetDefaultParameters(code, raster, &first, &second);
    if (FAILED(hr)) return hr;
    // A mark becomes an open number: for a linear function without a raster, both comparisons hold
    // and both results are empty doubles. Other numbers are passed on as computed.
    ComPtr<IGPValue> a = NewNumber(first == kNoNumber1 ? nullptr : &first);
    ComPtr<IGPValue> b = NewNumber(second == kNoNumber2 ? nullptr : &second);
    // Both are tested before either is handed over, so the caller gets two values or none.
    if (!a || !b) return E_FAIL;
    *number1 = a.Detach();
    *number2 = b.Detach();
    return S_OK;
  });
}

HRESULT GPKaFuzzyFunction::put_UpdateFlags(VARIANT_BOOL number1, VARIANT_BOOL number2) {
  // Anything other than VARIANT_FALSE counts as set, so a caller passing 1 gets the same as one
  // passing VARIANT_TRUE.
  update1_ = number1 != VARIANT_FALSE;
  update2_ = number2 != VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaFuzzyFunction::get_UpdateFlags(VARIANT_BOOL* number1, VARIANT_BOOL* number2) {
  if (!number1 || !number2) return E_POINTER;
  *number1 = Flag(update1_);
  *number2 = Flag(update2_);
  return S_OK;
}

// ---- IGPValueTable --------------------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::get_ColumnCount(LONG* count) { return Answer(count, kColumns); }
HRESULT GPKaFuzzyFunction::get_RecordCount(LONG* count) { return Answer(count, LONG{1}); }
HRESULT GPKaFuzzyFunction::AddDataType(IGPDataType*, BSTR, LONG, const CLSID*) { return S_OK; }
HRESULT GPKaFuzzyFunction::RemoveDataType(LONG) { return S_OK; }

// The elements are collected first and moved into the members only when all three could be
// fetched, so a short array or a failed fetch changes nothing. An array may be longer than three,
// and its further elements are not read.
HRESULT GPKaFuzzyFunction::ReplaceRecord(LONG record, IArray* values) {
  if (record != 0 || !values) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    LONG count = 0;
    if (FAILED(values->get_Count(&count)) || count < kColumns) return E_FAIL;
    std::array<ComPtr<IGPValue>, kColumns> taken;
    for (LONG i = 0; i < kColumns; ++i) {
      ComPtr<IUnknown> element;
      if (FAILED(values->get_Element(i, element.Put()))) return E_FAIL;
      // An element that is not a value is stored as null, and GetRecord or GetValue then fails for
      // it.
      taken[static_cast<std::size_t>(i)] = QueryAs<IGPValue>(element.Get());
    }
    type_ = std::move(taken[0]);
    ownParts_ = false;
    number1_ = std::move(taken[1]);
    number2_ = std::move(taken[2]);
    dirty_ = true;
    return S_OK;
  });
}

// Adding a record replaces the one row.
HRESULT GPKaFuzzyFunction::AddRecord(IArray* values) { return ReplaceRecord(0, values); }

HRESULT GPKaFuzzyFunction::GetRecord(LONG record, IArray** values) {
  if (!values) return E_POINTER;
  *values = nullptr;
  // Unlike GetValues, this makes no default function for a value without parts but fails.
  if (record != 0 || !type_ || !number1_ || !number2_) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    auto array = skel::MakeHostObject<IArray>(CLSID_Array);
    if (!array) return E_FAIL;
    for (IGPValue* v : {type_.Get(), number1_.Get(), number2_.Get()}) {
      HRESULT hr = array->Add(v);
      if (FAILED(hr)) return hr;
    }
    *values = array.Detach();
    return S_OK;
  });
}

HRESULT GPKaFuzzyFunction::GetValue(LONG record, LONG column, IGPValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (record != 0 || column < 0 || column >= kColumns) return E_FAIL;
  // Each call gives the held part itself, with one reference added for the caller.
  IGPValue* held = column == 0 ? type_.Get() : column == 1 ? number1_.Get() : number2_.Get();
  if (!held) return E_FAIL;
  Share(held, value);
  return S_OK;
}

// The code is not recomputed: the text form still follows the new text
// value, while get_FunctionCode keeps the stored code.
HRESULT GPKaFuzzyFunction::SetValue(LONG record, LONG column, IGPValue* value) {
  if (record != 0 || column < 0 || column >= kColumns || !value) return E_FAIL;
  (column == 0 ? type_ : column == 1 ? number1_ : number2_) = ComPtr<IGPValue>(value);
  dirty_ = true;
  return S_OK;
}

// There is one row at all times, as get_RecordCount says, so removing it is refused.
HRESULT GPKaFuzzyFunction::RemoveRecord(LONG) { return E_FAIL; }

// ---- Text form ----------------------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::Empty() {
  // The base is emptied first, and SetDefault then makes the default function, so an emptied value
  // still has three parts and can be read at once.
  GPValue::Empty();
  return SetDefault();
}

HRESULT GPKaFuzzyFunction::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // The three values as GetValues answers them, read in place.
    if (!type_) SetDefault();
    if (!type_ || !number1_ || !number2_) return E_FAIL;
    LONG code = 0;
    HRESULT hr = CodeOfValue(type_.Get(), &code);
    // CodeOfValue fails when util_ is null, so the helper can be used below without another test.
    if (FAILED(hr)) return hr;
    Bstr keyword;
    hr = util_->FuzzyFunctionKeyword(code, keyword.Out());
    if (FAILED(hr)) return hr;
    // The keyword and the numbers' own texts put together in one buffer; a
    // text too long for it goes to the heap.
    char16_t shortText[128];
    std::u16string longText;
    std::size_t n = 0;
    auto put = [&](std::u16string_view part) {
      // A part goes into the short buffer only while the total stays within 128 characters: with
      // 120 used, 8 more fit and 9 do not. Once longText holds anything, each later part goes
      // there too, or the order would be lost.
      if (longText.empty() && n + part.size() <= std::size(shortText)) {
        std::copy(part.begin(), part.end(), shortText + n);
      } else {
        if (longText.empty()) longText.assign(shortText, n);
        longText.append(part);
      }
      n += part.size();
    };
    put(keyword.View());
    for (IGPValue* number : {number1_.Get(), number2_.Get()}) {
      Bstr part;
      hr = number->GetAsText(part.Out());
      if (FAILED(hr)) return hr;
      put(u" ");
      // A number without text is written with the mark that ParseText reads as open, which keeps
      // its place in the text.
      put(part.Empty() ? std::u16string_view(u" # ") : part.View());
    }
    *text = Bstr(longText.empty() ? std::u16string_view(shortText, n) : std::u16string_view(longText)).Detach();
    return S_OK;
  });
}

HRESULT GPKaFuzzyFunction::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // The value is emptied; its default function is made only where it
    // stays (an empty or a refused text), since a text that parses
    // replaces all three values anyway.
    GPValue::Empty();
    // An empty text is the default function, and no message is made.
    if (View(text).empty()) return SetDefault();
    return ParseText(text, message);
  });
}

HRESULT GPKaFuzzyFunction::ParseText(BSTR text, IGPMessage** message) {
  // A refused text leaves the default function, both numbers open (made
  // before the message, which shows the value).
  auto invalid = [&] {
    skel::ThrowIfOutOfMemory(SetDefault());
    return skel::BuildInvalidValue(builder_.Get(), this, message);
  };
  auto fail = [&](LONG code) {
    skel::ThrowIfOutOfMemory(SetDefault());
    return skel::BuildMessage(builder_.Get(), E_FAIL, code, message);
  };
  // Without the helper no keyword can be checked, so the text is refused before it is split.
  if (!util_) return invalid();
  skel::TokenReader tokens;
  if (!tokens.Start(View(text), u" ")) return invalid();
  std::u16string_view keyword;
  if (tokens.Next(&keyword) != S_OK) return invalid();
  LONG code = 0;
  // The keyword is put in upper case before the lookup, so its case as typed does not matter. The
  // text stored further down is the keyword the helper gives back for the code and not the typed
  // one.
  skel::ThrowIfOutOfMemory(util_->FuzzyFunctionCode(skel::CallText(keyword, skel::CallText::Upper{}).Get(), &code));
  if (code == 0) return invalid();

  // Both start false, and each open number sets its own flag again. A keyword followed by "5 #"
  // ends with update1_ false and update2_ true. The refusals below go through SetDefault, which
  // sets both to true.
  update1_ = update2_ = false;
  double numbers[2] = {0, 0};
  bool open[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    std::u16string_view token;
    HRESULT hr = tokens.Next(&token);
    if (FAILED(hr)) return invalid();
    // A text that ends early counts like one with "#", so a keyword alone leaves both numbers
    // open.
    if (hr != S_OK || token == u"#") {
      open[i] = true;
      (i == 0 ? update1_ : update2_) = true;
      continue;
    }
    // A token that is not wholly a number, or a number that is not finite
    // (NaN, infinities, overflow), is no parameter of a membership function.
    if (tokens.ToDouble(token, &numbers[i]) != S_OK || !std::isfinite(numbers[i])) return invalid();
  }
  // The limits apply only to numbers that were given, as an open one still holds the 0 from its
  // declaration and has nothing to check.
  switch (code) {
    case GPKaFuzzyGaussian:
    case GPKaFuzzySmall:
    case GPKaFuzzyLarge:
    case GPKaFuzzyNear:
      if (!open[1] && !(numbers[1] >= 0)) return fail(kNegative);
      break;
    case GPKaFuzzyMSSmall:
    case GPKaFuzzyMSLarge:
      // A mean multiple must be above 0 while a deviation multiple may be 0, so "0 1" is refused
      // here and "1 0" passes.
      if (!open[0] && !(numbers[0] > 0)) return fail(kNotPositive);
      if (!open[1] && !(numbers[1] >= 0)) return fail(kNegative);
      break;
    case GPKaFuzzyLinear:
      break;
    default:
      return invalid();
  }
  Bstr written;
  if (FAILED(skel::ThrowIfOutOfMemory(util_->FuzzyFunctionKeyword(code, written.Out())))) return invalid();
  // The parts this value made and holds alone are written anew; the code
  // is the one just read (what the type's text gives back).
  // The parts this value made and holds alone are written over; the others
  // are made anew, and replace the parts held only once all are made.
  const HRESULT typeKept = RewriteText(type_.Get(), written.Get());
  const HRESULT firstKept = RewriteNumber(number1_.Get(), open[0] ? nullptr : &numbers[0]);
  const HRESULT secondKept = RewriteNumber(number2_.Get(), open[1] ? nullptr : &numbers[1]);
  // Some parts may already be overwritten by now, so the old function cannot be brought back. The
  // refusal replaces all three with the default, which keeps them consistent with each other.
  if (FAILED(typeKept) || FAILED(firstKept) || FAILED(secondKept)) return invalid();
  ComPtr<IGPValue> type = typeKept == S_OK ? ComPtr<IGPValue>() : NewText(written.View());
  ComPtr<IGPValue> first = firstKept == S_OK ? ComPtr<IGPValue>() : NewNumber(open[0] ? nullptr : &numbers[0]);
  ComPtr<IGPValue> second = secondKept == S_OK ? ComPtr<IGPValue>() : NewNumber(open[1] ? nullptr : &numbers[1]);
  if ((typeKept != S_OK && !type) || (firstKept != S_OK && !first) || (secondKept != S_OK && !second)) return invalid();
  // Only parts made anew are moved in; a null pointer here means the held part was rewritten and
  // stays.
  if (type) type_ = std::move(type);
  if (first) number1_ = std::move(first);
  if (second) number2_ = std::move(second);
  code_ = code;
  // If this was false before, all three rewrites answered S_FALSE and the parts are new, so it
  // holds again from here.
  ownParts_ = true;
  empty_ = code_ <= 0;
  dirty_ = true;
  return skel::BuildSuccess(builder_.Get(), message);
}

// ---- Copy and compare ------------------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaFuzzyFunction>(other);
  auto ps = QueryAs<IGPKaFuzzyFunctionPS>(other);
  // Both interfaces are required before anything is read, so an object of another class is refused
  // with this value unchanged.
  if (!source || !ps) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    // Read before this value changes, so that a value can take itself.
    ComPtr<IGPValue> type, first, second;
    HRESULT hr = ps->GetValues(type.Put(), first.Put(), second.Put());
    if (FAILED(hr)) return hr;
    VARIANT_BOOL u1 = VARIANT_TRUE, u2 = VARIANT_TRUE;
    hr = ps->get_UpdateFlags(&u1, &u2);
    if (FAILED(hr)) return hr;
    skel::ThrowIfOutOfMemory(Empty());
    // The parts are shared with the source and not copied. Its parts then have two holders, so a
    // later text set on either value makes new parts and leaves the other as it was.
    hr = SetValues(type.Get(), first.Get(), second.Get());
    if (FAILED(hr)) return hr;
    // Set last because Empty has turned both flags on and SetValues does not change them.
    update1_ = u1 != VARIANT_FALSE;
    update2_ = u2 != VARIANT_FALSE;
    return GPValue::Assign(other);
  });
}

HRESULT GPKaFuzzyFunction::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto ps = QueryAs<IGPKaFuzzyFunctionPS>(other);
    // An object of another class is simply not equal, which is a valid answer and no error.
    if (!ps || !QueryAs<IGPKaFuzzyFunction>(other)) return S_OK;
    ComPtr<IGPValue> type, first, second;
    if (FAILED(skel::ThrowIfOutOfMemory(ps->GetValues(type.Put(), first.Put(), second.Put())))) return S_OK;
    VARIANT_BOOL u1 = VARIANT_FALSE, u2 = VARIANT_FALSE;
    if (FAILED(ps->get_UpdateFlags(&u1, &u2))) return S_OK;
    // The flags count as part of the value: two values with the same function and numbers but
    // different flags are unequal. The codes are not compared, as the texts stand for them.
    const bool same = SameValue(type_.Get(), type.Get()) && SameValue(number1_.Get(), first.Get()) &&
                      SameValue(number2_.Get(), second.Get()) && (u1 != VARIANT_FALSE) == update1_ &&
                      (u2 != VARIANT_FALSE) == update2_;
    *equal = Flag(same);
    return S_OK;
  });
}

// ---- Stream record ------------------------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    const std::uint16_t version = gp::SaveVersionFor(stream, kSaveVersions);
    // Documents older than the record hold nothing of it.
    if (version == gp::kCannotWrite) return S_OK;
    // The order here is the layout that Load reads: text, first number, second number, then the
    // two flags. The code is not stored, because Load works it out from the text.
    HRESULT hr = SaveValueRecord(stream, version, clearDirty, [&] {
      HRESULT r = gp::SaveObject(stream, type_.Get());
      if (SUCCEEDED(r)) r = gp::SaveObject(stream, number1_.Get());
      if (SUCCEEDED(r)) r = gp::SaveObject(stream, number2_.Get());
      if (SUCCEEDED(r)) r = gp::WriteBool8(stream, update1_);
      if (SUCCEEDED(r)) r = gp::WriteBool8(stream, update2_);
      return r;
    });
    return skel::FailureOr(hr);
  });
}

// Versions 0 and 1 share one layout. A record whose objects are not a text
// and two doubles (open or finite) is refused like a short one, and either
// leaves the value as it was.
HRESULT GPKaFuzzyFunction::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t) -> HRESULT {
      // The record is read into locals and checked as a whole, and members change only after the
      // last step that can fail.
      ComPtr<IGPValue> type, first, second;
      HRESULT hr = gp::LoadObject(stream, IGPValue::iid, type.PutVoid());
      if (SUCCEEDED(hr)) hr = gp::LoadObject(stream, IGPValue::iid, first.PutVoid());
      if (SUCCEEDED(hr)) hr = gp::LoadObject(stream, IGPValue::iid, second.PutVoid());
      if (FAILED(hr)) return skel::FailureOf(hr);
      if (!type.As<IGPString>() || !UsableNumber(first.Get()) || !UsableNumber(second.Get())) return E_FAIL;
      bool u1 = false, u2 = false;
      if (FAILED(gp::ReadBool8(stream, &u1)) || FAILED(gp::ReadBool8(stream, &u2))) return E_FAIL;
      LONG code = 0;
      hr = CodeOfValue(type.Get(), &code);
      if (FAILED(hr)) return skel::FailureOf(hr);
      code_ = code;
      type_ = std::move(type);
      // Loaded parts are treated like parts from a caller, so the first text set afterwards makes
      // new ones.
      ownParts_ = false;
      number1_ = std::move(first);
      number2_ = std::move(second);
      update1_ = u1;
      update2_ = u2;
      empty_ = code_ <= 0;
      return S_OK;
    });
  });
}

// ---- XML form -------------------------------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kXmlTypeName);
    if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
    // An empty value writes only what the base writes, and Deserialize stops at the same point
    // when the base has read it as empty.
    if (FAILED(hr) || empty_) return hr;
    const auto names = NumberNames(code_);
    hr = skel::AddXmlObject(data, kXmlTypeName, type_.Get());
    if (SUCCEEDED(hr)) hr = skel::AddXmlObject(data, names[0], number1_.Get());
    if (SUCCEEDED(hr)) hr = skel::AddXmlObject(data, names[1], number2_.Get());
    if (SUCCEEDED(hr)) hr = skel::AddXmlBoolean(data, u"EnableUpdateNum1", Flag(update1_));
    if (SUCCEEDED(hr)) hr = skel::AddXmlBoolean(data, u"EnableUpdateNum2", Flag(update2_));
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT GPKaFuzzyFunction::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    auto readValue = [&](const char16_t* name, ComPtr<IGPValue>* out) -> HRESULT {
      ComPtr<IUnknown> object;
      HRESULT r = skel::ReadXmlObject(data, name, name, object.Put());
      if (FAILED(r)) return skel::FailureOf(r);
      out->Reset();
      if (r != S_OK || !object) return S_OK;  // absent: the reference stays empty
      *out = QueryAs<IGPValue>(object.Get());
      return *out ? S_OK : E_FAIL;
    };
    ComPtr<IGPValue> type, first, second;
    // The type must be read before the numbers, since its code decides under which names they were
    // written: a linear function has Minimum and Maximum, a Gaussian one MidPoint and Spread.
    hr = readValue(kXmlTypeName, &type);
    if (FAILED(hr)) return hr;
    LONG code = 0;
    hr = CodeOfValue(type.Get(), &code);
    if (FAILED(hr)) return skel::FailureOf(hr);
    const auto names = NumberNames(code);
    hr = readValue(names[0], &first);
    if (SUCCEEDED(hr)) hr = readValue(names[1], &second);
    if (FAILED(hr)) return hr;
    // An absent number is an open one, as "#" is in the text form.
    for (ComPtr<IGPValue>* number : {&first, &second}) {
      if (!*number) *number = NewNumber(nullptr);
      if (!*number || !UsableNumber(number->Get())) return E_FAIL;
    }
    // Nothing of the function changes until all three parts are read and checked, though the base
    // has by then already been read.
    code_ = code;
    type_ = std::move(type);
    ownParts_ = false;
    number1_ = std::move(first);
    number2_ = std::move(second);
    empty_ = code_ <= 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    for (int i = 0; i < 2; ++i) {
      hr = skel::ReadXmlBoolean(data, i == 0 ? u"EnableUpdateNum1" : u"EnableUpdateNum2", &flag);
      if (FAILED(hr)) return skel::FailureOf(hr);
      // A missing flag ends the reading with S_FALSE, which is still a success: the function read
      // above stays, and the flags not yet read keep their earlier values.
      if (hr != S_OK) return S_FALSE;
      (i == 0 ? update1_ : update2_) = flag != VARIANT_FALSE;
    }
    return S_OK;
  });
}

// ---- Document versions --------------------------------------------------------------------------------

HRESULT GPKaFuzzyFunction::IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) {
  // Version codes from 4 up are supported, the same limit at which Save begins to write a record.
  return Answer(supported, Flag(docVersion >= kFirstDocumentVersion));
}

HRESULT GPKaFuzzyFunction::ConvertForVersion(LONG, VARIANT* converted) {
  // The answer is an empty variant with success: no replacement value is offered for another
  // version.
  if (converted) VariantInit(converted);
  return S_OK;
}

}  // namespace ka::values

// These stand outside the namespace, so the classes are named in full from the global scope.
KA_DEFINE_CLASS(GPKaFuzzyFunction, ::ka::values::GPKaFuzzyFunction)
KA_DEFINE_CLASS(GPKaFuzzyFunctionType, ::ka::values::GPKaFuzzyFunctionType)
