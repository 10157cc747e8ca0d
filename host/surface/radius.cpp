// The host radius object: a fixed search (a distance, an optional minimum
// count of points) or a variable search (a count of points, an optional
// maximum distance), as the interpolation tools consume it.
#include <cmath>
#include <limits>

#include "framework/search_services.h"
#include "host/host_class.h"
#include "host/surface/number_text.h"
#include "host/surface/surface_object.h"

namespace ka::host {

namespace {

// Adds no methods to IUnknown; its use lies in its id, which RasterRadius lists among its
// interfaces and passes to SurfaceObject.
struct IRasterRadiusSelf : IUnknown {
  KA_IID("38B09D0D-0B7E-4F55-8D3E-6E4D6C7E5A11");
};

// An optional parameter: given or not, and its number.
bool IsAbsent(const VARIANT* v) { return !v || v->vt == VT_EMPTY || v->vt == VT_NULL; }

// Reads an optional argument as a LONG or a double, by `as`. An absent one succeeds with `given`
// false and the number 0, so callers can range-check the number without asking first. A double
// holds every LONG exactly, so one output type serves both.
[[nodiscard]] HRESULT ReadOptional(const VARIANT* v, VARTYPE as, bool* given, double* number) {
  *given = false;
  *number = 0;
  if (IsAbsent(v)) return S_OK;
  // Converting into a separate variant leaves the caller's argument as it was.
  Variant converted;
  // A conversion without memory is that failure, not a wrong argument.
  const HRESULT hr = VariantChangeType(&converted, v, 0, as);
  if (hr == E_OUTOFMEMORY) return hr;
  if (FAILED(hr)) return E_INVALIDARG;
  *number = as == VT_I4 ? converted.lVal : converted.dblVal;
  *given = true;
  return S_OK;
}

// The variant is cleared first, which frees what it held, so callers must pass an initialized one.
// A parameter that was not given comes back as VT_EMPTY.
void OptionalOut(bool given, double number, VARTYPE as, VARIANT* out) {
  VariantClear(out);
  if (!given) return;
  if (as == VT_I4) {
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(number);
  } else {
    out->vt = VT_R8;
    out->dblVal = number;
  }
}

// The values of both searches side by side, with `kind` telling which apply. Setting one search
// leaves the fields of the other in place, and they are saved as well.
struct RadiusState {
  // Load accepts this version alone. The fields add up to 34 bytes, so a change to the layout
  // touches Save, Load and kRecordSize together.
  static constexpr std::uint16_t kVersion = 1;
  // version, kind, fixed distance, count given, count, variable count,
  // distance given, distance
  static constexpr std::uint64_t kRecordSize = 2 + 4 + 8 + 2 + 4 + 4 + 2 + 8;

  // Until a setter or a record supplies a kind, AsText fails, though both queries still answer
  // with the defaults.
  LONG kind = RasterRadiusNone;
  double fixedDistance = 0;
  bool minimumGiven = false;
  LONG minimumCount = 0;
  LONG variableCount = 12;
  bool maximumGiven = false;
  double maximumDistance = 0;

  // Compares only what the current kind uses: two fixed searches of 500 without a minimum are
  // equal even if their variable counts are 12 and 8. An optional number counts only when it is
  // given.
  bool operator==(const RadiusState& o) const {
    if (kind != o.kind) return false;
    if (kind == RasterRadiusFixed)
      return fixedDistance == o.fixedDistance && minimumGiven == o.minimumGiven &&
             (!minimumGiven || minimumCount == o.minimumCount);
    if (kind == RasterRadiusVariable)
      return variableCount == o.variableCount && maximumGiven == o.maximumGiven &&
             (!maximumGiven || maximumDistance == o.maximumDistance);
    return true;
  }

  // Every field is written whatever the kind, which keeps the record at one size. The first
  // failure stops the writing and is returned.
  [[nodiscard]] HRESULT Save(IStream* s) const {
    HRESULT hr = gp::WriteU16(s, kVersion);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(s, kind);
    if (SUCCEEDED(hr)) hr = gp::WriteDouble(s, fixedDistance);
    if (SUCCEEDED(hr)) hr = gp::WriteBool(s, minimumGiven ? VARIANT_TRUE : VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(s, minimumCount);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(s, variableCount);
    if (SUCCEEDED(hr)) hr = gp::WriteBool(s, maximumGiven ? VARIANT_TRUE : VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = gp::WriteDouble(s, maximumDistance);
    return hr;
  }

  // Reads into locals and assigns the members only after all checks, so a bad record leaves the
  // state untouched.
  [[nodiscard]] HRESULT Load(IStream* s) {
    std::uint16_t version = 0;
    std::int32_t k = 0, minimum = 0, count = 0;
    VARIANT_BOOL hasMinimum = VARIANT_FALSE, hasMaximum = VARIANT_FALSE;
    double distance = 0, maximum = 0;
    // The reads must follow the order of Save, since the record carries no field names; the first
    // failure ends the chain.
    if (FAILED(gp::ReadU16(s, &version)) || version != kVersion || FAILED(gp::ReadI32(s, &k)) ||
        FAILED(gp::ReadDouble(s, &distance)) || FAILED(gp::ReadBool(s, &hasMinimum)) ||
        FAILED(gp::ReadI32(s, &minimum)) || FAILED(gp::ReadI32(s, &count)) || FAILED(gp::ReadBool(s, &hasMaximum)) ||
        FAILED(gp::ReadDouble(s, &maximum)))
      return E_FAIL;
    // What the setters would refuse, a record may not smuggle in.
    if (k < RasterRadiusNone || k > RasterRadiusVariable || !std::isfinite(distance) || !std::isfinite(maximum) ||
        minimum < 0 || count < 0 || (hasMinimum != VARIANT_FALSE && hasMinimum != VARIANT_TRUE) ||
        (hasMaximum != VARIANT_FALSE && hasMaximum != VARIANT_TRUE))
      return E_FAIL;
    kind = k;
    fixedDistance = distance;
    minimumGiven = hasMinimum != VARIANT_FALSE;
    minimumCount = minimum;
    variableCount = count;
    maximumGiven = hasMaximum != VARIANT_FALSE;
    maximumDistance = maximum;
    return S_OK;
  }
};

// Holds the radius's own methods; state_ and Changed() come from SurfaceObject. Both setters check
// all their arguments before they touch state_, so a refused call changes nothing.
class RasterRadius : public SurfaceObject<RasterRadius, RadiusState, IRasterRadiusSelf>, public IRasterRadius {
 public:
  static constexpr const CLSID& kClsid = CLSID_RasterRadius;
  using Interfaces =
      InterfaceList<IRasterRadius, IClone, IPersistStream, Alias<IPersist, IPersistStream>, IRasterRadiusSelf>;

  HRESULT SetFixed(double distance, const VARIANT* minimumCount) override {
    if (!std::isfinite(distance)) return E_INVALIDARG;
    bool given = false;
    double count = 0;
    const HRESULT hr = ReadOptional(minimumCount, VT_I4, &given, &count);
    if (FAILED(hr)) return hr;
    // An absent minimum arrives as 0 and passes. A minimum of 0 that was given is kept as given,
    // so it compares and prints differently from none.
    if (count < 0) return E_INVALIDARG;
    state_.kind = RasterRadiusFixed;
    state_.fixedDistance = distance;
    state_.minimumGiven = given;
    state_.minimumCount = static_cast<LONG>(count);
    return Changed();
  }

  HRESULT SetVariable(LONG count, const VARIANT* maximumDistance) override {
    if (count < 0) return E_INVALIDARG;
    bool given = false;
    double distance = 0;
    const HRESULT hr = ReadOptional(maximumDistance, VT_R8, &given, &distance);
    if (FAILED(hr)) return hr;
    // A VT_R8 argument can carry infinity or NaN, so the converted number needs its own check; an
    // absent one is 0 and passes.
    if (!std::isfinite(distance)) return E_INVALIDARG;
    state_.kind = RasterRadiusVariable;
    state_.variableCount = count;
    state_.maximumGiven = given;
    state_.maximumDistance = distance;
    return Changed();
  }

  HRESULT get_Kind(LONG* kind) override { return Answer(kind, state_.kind); }

  // Answers whatever the current kind is, so a caller needs get_Kind to know whether these values
  // are in force.
  HRESULT QueryFixed(double* distance, VARIANT* minimumCount) override {
    // Both pointers are checked before either output is written.
    if (!distance || !minimumCount) return E_POINTER;
    *distance = state_.fixedDistance;
    OptionalOut(state_.minimumGiven, state_.minimumCount, VT_I4, minimumCount);
    return S_OK;
  }

  HRESULT QueryVariable(LONG* count, VARIANT* maximumDistance) override {
    if (!count || !maximumDistance) return E_POINTER;
    *count = state_.variableCount;
    OptionalOut(state_.maximumGiven, state_.maximumDistance, VT_R8, maximumDistance);
    return S_OK;
  }

  // Renders the keyword, the main number and the optional one if given: a distance of 500 with a
  // minimum of 10 becomes "FIXED 500 10".
  HRESULT AsText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return Guarded([&]() -> HRESULT {
      std::u16string t;
      if (state_.kind == RasterRadiusFixed) {
        t = u"FIXED ";
        // The shortest form may be scientific: a distance of 100000 comes out as "1e+05".
        AppendShortest(&t, state_.fixedDistance);
        if (state_.minimumGiven) {
          t.push_back(u' ');
          AppendShortest(&t, state_.minimumCount);
        }
      } else if (state_.kind == RasterRadiusVariable) {
        t = u"VARIABLE ";
        AppendShortest(&t, state_.variableCount);
        if (state_.maximumGiven) {
          t.push_back(u' ');
          AppendShortest(&t, state_.maximumDistance);
        }
      } else {
        // Without a kind there is no keyword to write; the caller's text is already null by now.
        return E_FAIL;
      }
      return OutText(t, text);
    });
  }
};

}  // namespace

}  // namespace ka::host

// Stands outside the namespaces, hence the fully qualified class name.
KA_HOST_CLASS(CLSID_RasterRadius, ::ka::host::RasterRadius)
