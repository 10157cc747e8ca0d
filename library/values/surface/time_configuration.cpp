/*
 * Keeps a geoprocessing time configuration as one current host object plus a separate host object,
 * a "memory", for each of four kinds, made when first set. Text, stream, XML and copies from
 * another value follow one path: the value is reset to its default, the kind is worked out, and
 * that kind's setter runs. The setter writes the memory first, then the current object, and only
 * then the value's own kind code, so these must not be changed separately. Reading back uses the
 * current object for the text and the stream, and the per-kind queries, which prefer the memories,
 * for the XML parameters.
 */
#include "library/values/surface/time_configuration.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "library/frame/class_table.h"
#include "library/values/surface/value_xml.h"

namespace ka::values {

namespace {

constexpr LONG kNegativeYear = 10143;
// Document version codes from which the value can be written.
constexpr LONG kFirstSupportedDocument = gp::DocumentVersion2;

// Drops the fraction toward zero and clamps to LONG's limits: 172.9 gives 172, -3.7 gives -3, 3e9
// gives 2147483647. The clamp comes before the cast because casting a double that LONG cannot hold
// is undefined behaviour.
LONG Truncated(double d) {
  // NaN is the one double unequal to itself. It would pass both range checks below and reach the
  // cast, so it becomes 0 here.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<LONG>::max();
  if (d <= -2147483648.0) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(std::trunc(d));
}

ComPtr<ITimeConfiguration> NewConfiguration() {
  return skel::MakeHostObject<ITimeConfiguration>(CLSID_TimeConfiguration);
}

}  // namespace

GPKaTimeConfiguration::GPKaTimeConfiguration() {
  SetClassIds(CLSID_GPKaTimeConfiguration, CLSID_GPKaTimeConfigurationType);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  current_ = NewConfiguration();
  kind_ = TimeConfigurationSolsticeDays;
  empty_ = false;
  // A value cannot exist without a working host configuration: construction throws if the object
  // cannot be made or refuses its default.
  if (!current_ || FAILED(current_->SetDefault())) throw std::runtime_error("no host time configuration");
}

// Makes a configuration only when none is held. One made here has not been given its default yet;
// SetDefault or a kind's setter does that.
bool GPKaTimeConfiguration::MakeCurrent() {
  if (!current_) current_ = NewConfiguration();
  return static_cast<bool>(current_);
}

// Kinds 1 to 4 map to slots 0 to 3, so kind 3 uses memories_[2]. The per-kind queries below index
// the slots directly and depend on this mapping. Null means a kind out of range or an object that
// could not be made; otherwise the pointer is borrowed and memories_ keeps ownership.
ITimeConfiguration* GPKaTimeConfiguration::Memory(LONG kind) {
  if (kind < 1 || kind > 4) return nullptr;
  ComPtr<ITimeConfiguration>& memory = memories_[static_cast<std::size_t>(kind - 1)];
  if (!memory) memory = NewConfiguration();
  return memory.Get();
}

// ---- IGPKaTimeConfiguration -----------------------------------------------------------

HRESULT GPKaTimeConfiguration::SetDefault() {
  return skel::Guarded([&]() -> HRESULT {
    // Only the current configuration is reset. The memories keep their parameters, so the per-kind
    // queries can still answer with values set before the reset.
    if (!MakeCurrent()) return E_FAIL;
    kind_ = TimeConfigurationSolsticeDays;
    empty_ = false;
    return current_->SetDefault();
  });
}

// The memory is told first; the value takes the kind only once its current
// configuration has taken the parameters too, so that a refused set leaves
// the kind and the configuration in step.
template <class Set>
HRESULT GPKaTimeConfiguration::SetKind(LONG kind, Set set) {
  return skel::Guarded([&]() -> HRESULT {
    ITimeConfiguration* memory = Memory(kind);
    if (!memory || !MakeCurrent()) return E_FAIL;
    // The memory's refusal does not count; memory running out does.
    skel::ThrowIfOutOfMemory(set(memory));
    HRESULT hr = set(current_.Get());
    if (SUCCEEDED(hr)) {
      kind_ = kind;
      SetModified();
    }
    // The host's own code is passed on, success codes included; ParseText relies on this, since it
    // accepts S_OK alone.
    return hr;
  });
}

HRESULT GPKaTimeConfiguration::SetWithinDay(LONG day, double startTime, double endTime) {
  // The lambda holds the arguments by reference, which is valid because SetKind runs it, on both
  // objects, before returning.
  return SetKind(TimeConfigurationWithinDay,
                 [&](ITimeConfiguration* c) { return c->SetWithinDay(day, startTime, endTime); });
}

HRESULT GPKaTimeConfiguration::SetMultiDay(LONG year, LONG startDay, LONG endDay) {
  return SetKind(TimeConfigurationMultiDay,
                 [&](ITimeConfiguration* c) { return c->SetMultiDay(year, startDay, endDay); });
}

HRESULT GPKaTimeConfiguration::SetWholeYear(LONG year) {
  return SetKind(TimeConfigurationWholeYear, [&](ITimeConfiguration* c) { return c->SetWholeYear(year); });
}

// Kept apart from SetKind because a refusal by the memory ends the call here, before the current
// configuration or kind_ is touched.
HRESULT GPKaTimeConfiguration::SetKind1() {
  return skel::Guarded([&]() -> HRESULT {
    ITimeConfiguration* memory = Memory(TimeConfigurationSolsticeDays);
    if (!memory || !MakeCurrent()) return E_FAIL;
    // Here the memory's answer counts.
    if (HRESULT hr = memory->SetSolsticeDays(); FAILED(hr)) return skel::FailureOf(hr);
    HRESULT hr = current_->SetSolsticeDays();
    if (SUCCEEDED(hr)) {
      kind_ = TimeConfigurationSolsticeDays;
      SetModified();
    }
    return hr;
  });
}

HRESULT GPKaTimeConfiguration::get_ConfigurationKind(LONG* kind) {
  if (!kind) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    if (!MakeCurrent()) return E_FAIL;
    // The kind comes from the host object, not from kind_.
    HRESULT hr = current_->get_Kind(kind);
    // Success codes other than S_OK are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
  });
}

// ---- IGPKaTimeConfigurationPS -----------------------------------------------------------

HRESULT GPKaTimeConfiguration::get_HostConfiguration(ITimeConfiguration** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    if (!MakeCurrent()) return E_FAIL;
    // The caller gets a counted reference to the live object, not a copy. Changes made through it
    // reach this value without passing through the setters, so kind_ and the memories do not
    // follow them.
    return current_->QueryInterface(ITimeConfiguration::iid, reinterpret_cast<void**>(host));
  });
}

HRESULT GPKaTimeConfiguration::QueryHostConfiguration(ITimeConfiguration** host) {
  if (host) *host = nullptr;
  // A null host is answered there with E_POINTER.
  return get_HostConfiguration(host);
}

namespace {
// The kind's memory when it exists, else the current configuration, asked
// through the query interface.
ComPtr<ITimeConfigurationQuery> Asked(const ComPtr<ITimeConfiguration>& memory,
                                      const ComPtr<ITimeConfiguration>& current) {
  return QueryAs<ITimeConfigurationQuery>(memory ? memory.Get() : current.Get());
}
}  // namespace

// Slot 1 belongs to kind 2. Once that memory exists it answers even while another kind is current:
// after SetWithinDay and then SetWholeYear, this still gives the within-day parameters the memory
// took.
HRESULT GPKaTimeConfiguration::QueryWithinDay(LONG* day, double* startTime, double* endTime) {
  auto q = Asked(memories_[1], current_);
  return q ? q->QueryWithinDay(day, startTime, endTime) : E_FAIL;
}

// Slot 2 is kind 3 and slot 3, in the next query, is kind 4, following the kind - 1 rule of
// Memory.
HRESULT GPKaTimeConfiguration::QueryMultiDay(LONG* year, LONG* startDay, LONG* endDay) {
  auto q = Asked(memories_[2], current_);
  return q ? q->QueryMultiDay(year, startDay, endDay) : E_FAIL;
}

HRESULT GPKaTimeConfiguration::QueryWholeYear(LONG* year) {
  auto q = Asked(memories_[3], current_);
  return q ? q->QueryWholeYear(year) : E_FAIL;
}

// This number lives in the value itself, not in the host configuration, so the kind setters and
// SetDefault leave it alone.
HRESULT GPKaTimeConfiguration::get_BoundedNumber(double* number) { return Answer(number, boundedNumber_); }

// Both bounds are allowed: 180 is taken, while 180.5 is refused and the earlier number stays.
HRESULT GPKaTimeConfiguration::put_BoundedNumber(double number) {
  // Written so that NaN is refused too: the number stays within its bounds.
  if (!(number >= -180 && number <= 180)) return E_FAIL;
  boundedNumber_ = number;
  return S_OK;
}

HRESULT GPKaTimeConfiguration::QueryHostDetail(LONG* days) {
  if (!days) return E_POINTER;
  // Only the current configuration is asked; no memory stands in for it, unlike in the three
  // queries above.
  auto q = QueryAs<ITimeConfigurationQuery>(current_.Get());
  return q ? q->QueryDayCount(days) : E_FAIL;
}

// ---- IDocumentVersionSupport ----------------------------------------------------------------

HRESULT GPKaTimeConfiguration::IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) {
  return Answer(supported, docVersion >= kFirstSupportedDocument ? VARIANT_TRUE : VARIANT_FALSE);
}

// The version is ignored and the answer is S_OK with a null object, so a caller must test the
// pointer and not just the result.
HRESULT GPKaTimeConfiguration::ConvertForVersion(LONG, IUnknown** converted) {
  if (!converted) return E_POINTER;
  *converted = nullptr;
  return S_OK;
}

// ---- Text form -----------------------------------------------------------------------------

HRESULT GPKaTimeConfiguration::IsEmpty(VARIANT_BOOL* empty) { return Answer(empty, VARIANT_FALSE); }

// The base goes first because SetDefault then sets empty_ to false, which leaves the value at its
// default configuration rather than empty.
HRESULT GPKaTimeConfiguration::Empty() {
  GPValue::Empty();
  return SetDefault();
}

// Saves a QueryInterface on each use by keeping the query interface of the current object. The
// returned pointer is borrowed from that cache and must not be released by the caller.
ITimeConfigurationQuery* GPKaTimeConfiguration::CurrentQuery() {
  if (!current_) return nullptr;
  // The stored address is only compared, to notice that current_ was replaced. A failed query is
  // remembered too: the same object is not asked again.
  if (queryOf_ != current_.Get()) {
    currentQuery_ = QueryAs<ITimeConfigurationQuery>(current_.Get());
    queryOf_ = current_.Get();
  }
  return currentQuery_.Get();
}

HRESULT GPKaTimeConfiguration::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    if (!MakeCurrent()) return S_FALSE;
    ITimeConfigurationQuery* q = CurrentQuery();
    if (!q) return S_FALSE;
    Bstr rendered;
    HRESULT hr = q->AsText(rendered.Out());
    // Running out of memory leaves the text null. Any other failure goes on, so the caller can
    // receive a failure code together with a text that it must free.
    if (hr == E_OUTOFMEMORY) return hr;
    // The rendering itself is the text; no rendering gives an empty one.
    *text = rendered.Get() ? rendered.Detach() : Bstr(std::u16string_view()).Detach();
    return hr;
  });
}

HRESULT GPKaTimeConfiguration::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&] {
    // The reset comes before parsing, so a refused text leaves the default configuration and not
    // the value held before.
    skel::ThrowIfOutOfMemory(Empty());
    return ParseText(text, message);
  });
}

HRESULT GPKaTimeConfiguration::ParseText(BSTR text, IGPMessage** message) {
  auto invalid = [&] { return skel::BuildInvalidValue(builder_.Get(), this, message); };
  // U+0000 has no place in a text (XML cannot hold it): refused, not cut.
  const std::u16string_view whole = View(text);
  if (skel::HasNul(whole)) return invalid();
  skel::TokenReader tokens;
  const bool started = tokens.Start(whole, u" ");
  ITimeConfigurationQuery* query = CurrentQuery();
  if (!started || !query) return invalid();
  std::u16string_view keyword;
  if (tokens.Next(&keyword) != S_OK) return invalid();
  LONG kind = 0;
  // The keyword is put in upper case before the host looks it up, so its letter case in the text
  // does not matter. Since kind starts at 0, a keyword for which the host sets nothing fails the
  // range check.
  if (FAILED(skel::ThrowIfOutOfMemory(
          query->KeywordKind(skel::CallText(keyword, skel::CallText::Upper{}).Get(), &kind))) ||
      kind < 1 || kind > 4)
    return invalid();
  // Every parameter of the kind must be in the text.
  double n[3] = {0, 0, 0};
  // Within-day needs a day and two times, multi-day a year and two days, whole-year a year, and
  // the solstice kind nothing. Tokens after the last number needed are not read here.
  const int count = kind == TimeConfigurationWithinDay || kind == TimeConfigurationMultiDay ? 3
                    : kind == TimeConfigurationWholeYear                                    ? 1
                                                                                            : 0;
  for (int i = 0; i < count; ++i)
    if (tokens.NextNumber(&n[i]) != S_OK) return invalid();
  HRESULT hr = S_OK;
  switch (kind) {
    case TimeConfigurationWithinDay:
      // Only the day is cut to a whole number; the times keep their fractions. The numbers 172.9,
      // 8.5 and 17 give day 172 from 8.5 to 17.
      hr = SetWithinDay(Truncated(n[0]), n[1], n[2]);
      break;
    case TimeConfigurationMultiDay:
      hr = SetMultiDay(Truncated(n[0]), Truncated(n[1]), Truncated(n[2]));
      break;
    case TimeConfigurationWholeYear:
      // Tested before truncation, so -0.5 is refused although it would truncate to 0. This kind
      // alone has a message of its own for a negative year; a multi-day year goes to the host
      // unchecked.
      if (n[0] < 0) return skel::BuildMessage(builder_.Get(), E_FAIL, kNegativeYear, message);
      hr = SetWholeYear(Truncated(n[0]));
      break;
    default:
      hr = SetKind1();
      break;
  }
  // Only S_OK counts as taken; another success code such as S_FALSE makes the text invalid.
  return skel::ThrowIfOutOfMemory(hr) == S_OK ? skel::BuildSuccess(builder_.Get(), message) : invalid();
}

// ---- Copy and compare ------------------------------------------------------------------------

HRESULT GPKaTimeConfiguration::Apply(ITimeConfiguration* source) {
  // The source must not be current_ itself, since this reset would wipe its parameters before they
  // are read. Assign passes a clone and Load a newly read object.
  skel::ThrowIfOutOfMemory(Empty());
  LONG kind = 0;
  HRESULT hr = source->get_Kind(&kind);
  if (FAILED(hr)) return hr;
  auto q = QueryAs<ITimeConfigurationQuery>(source);
  if (!q) return E_FAIL;
  LONG a = 0, b = 0, c = 0;
  double start = 0, end = 0;
  // Only the parameters of the source's own kind are carried over, and through the setters, so
  // that kind's memory and kind_ are brought along with the current configuration.
  switch (kind) {
    case TimeConfigurationSolsticeDays:
      return SetKind1();
    case TimeConfigurationWithinDay:
      if (FAILED(hr = q->QueryWithinDay(&a, &start, &end))) return hr;
      return SetWithinDay(a, start, end);
    case TimeConfigurationMultiDay:
      if (FAILED(hr = q->QueryMultiDay(&a, &b, &c))) return hr;
      return SetMultiDay(a, b, c);
    case TimeConfigurationWholeYear:
      if (FAILED(hr = q->QueryWholeYear(&a))) return hr;
      return SetWholeYear(a);
    default:
      // An unknown kind leaves the default configuration set by the reset above.
      return E_FAIL;
  }
}

HRESULT GPKaTimeConfiguration::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaTimeConfiguration>(other);
  auto sourcePs = QueryAs<IGPKaTimeConfigurationPS>(other);
  // Both interfaces are required before anything changes, so a foreign object leaves this value
  // untouched.
  if (!source || !sourcePs) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    double bounded = boundedNumber_;
    // Copied ahead of the configuration, so it is taken even when the source yields no
    // configuration and the call returns early. If the source cannot give it, the present number
    // stays.
    if (SUCCEEDED(sourcePs->get_BoundedNumber(&bounded))) boundedNumber_ = bounded;
    // A source without a configuration gives none; one that could not be
    // copied for want of memory is no such source.
    ComPtr<ITimeConfiguration> host;
    if (FAILED(skel::ThrowIfOutOfMemory(sourcePs->get_HostConfiguration(host.Put()))) || !host) return S_OK;
    // A copy of the source's configuration: applying starts by emptying
    // this value, which may be the source itself.
    ComPtr<IClone> copy;
    auto clone = QueryAs<IClone>(host.Get());
    if (!clone || FAILED(skel::ThrowIfOutOfMemory(clone->Clone(copy.Put()))) || !copy) return S_OK;
    if (auto held = QueryAs<ITimeConfiguration>(copy.Get())) skel::ThrowIfOutOfMemory(Apply(held.Get()));
    return S_OK;
  });
}

HRESULT GPKaTimeConfiguration::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto source = QueryAs<IGPKaTimeConfiguration>(other);
    auto sourcePs = QueryAs<IGPKaTimeConfigurationPS>(other);
    if (!source || !sourcePs || !current_) return S_OK;
    LONG kind = 0;
    // Differing kinds settle the answer before any configuration is fetched. An object of another
    // class is simply unequal, with S_OK, while a null one was an error above.
    if (FAILED(skel::ThrowIfOutOfMemory(source->get_ConfigurationKind(&kind))) || kind != kind_) return S_OK;
    ComPtr<ITimeConfiguration> theirs;
    if (FAILED(skel::ThrowIfOutOfMemory(sourcePs->get_HostConfiguration(theirs.Put()))) || !theirs) return S_OK;
    auto mine = QueryAs<IClone>(current_.Get());
    auto theirClone = QueryAs<IClone>(theirs.Get());
    if (!mine || !theirClone) return S_OK;
    // For equal kinds, the host object's own comparison decides and writes the result.
    return skel::ThrowIfOutOfMemory(mine->IsEqual(theirClone.Get(), equal));
  });
}

// ---- Stream record ----------------------------------------------------------------------------

HRESULT GPKaTimeConfiguration::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    if (!MakeCurrent()) return E_FAIL;
    // The record's body is the current host object alone. The memories are not written, and Load
    // refills only the one for the loaded kind, through Apply.
    HRESULT hr =
        SaveValueRecord(stream, kRecordVersion, clearDirty, [&] { return gp::SaveObject(stream, current_.Get()); });
    return skel::FailureOr(hr);
  });
}

HRESULT GPKaTimeConfiguration::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // Resetting first means a record that cannot be read leaves the default configuration.
    skel::ThrowIfOutOfMemory(Empty());
    // The version number is not used: the body is read the same way for each version passed in.
    return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t) -> HRESULT {
      ComPtr<ITimeConfiguration> loaded;
      HRESULT hr = gp::LoadObject(stream, ITimeConfiguration::iid, loaded.PutVoid());
      if (FAILED(hr) || !loaded) return skel::FailureOf(hr);
      // What the application answers does not change the load's answer,
      // unless memory ran out.
      skel::ThrowIfOutOfMemory(Apply(loaded.Get()));
      return S_OK;
    });
  });
}

// ---- XML form -----------------------------------------------------------------------------------

HRESULT GPKaTimeConfiguration::Serialize(IXMLSerializeData* data) {
  return SerializeValue(
      this, data, kClassName, [&] { return empty_; },
      [&]() -> HRESULT {
        HRESULT hr = S_OK;
        auto query = QueryAs<ITimeConfigurationQuery>(current_.Get());
        if (!query) return E_FAIL;
        Bstr keyword;
        // The keyword comes from the host, and the same host interface turns it back into a kind
        // in Deserialize.
        if (FAILED(hr = query->KindKeyword(kind_, keyword.Out()))) return skel::FailureOf(hr);
        if (FAILED(hr = skel::AddXmlText(data, u"TimeConfigurationType", keyword.View()))) return hr;
        LONG a = 0, b = 0, c = 0;
        double start = 0, end = 0;
        switch (kind_) {
          case TimeConfigurationWithinDay:
            // Read through this value's own query, so the parameters come from the kind's memory
            // when there is one.
            if (FAILED(hr = QueryWithinDay(&a, &start, &end))) return hr;
            if (FAILED(hr = skel::AddXmlInteger(data, u"WithinDay", a)) ||
                FAILED(hr = skel::AddXmlDouble(data, u"WithinStartTime", start)) ||
                FAILED(hr = skel::AddXmlDouble(data, u"WithinEndTime", end)))
              return hr;
            break;
          case TimeConfigurationMultiDay:
            if (FAILED(hr = QueryMultiDay(&a, &b, &c))) return hr;
            if (FAILED(hr = skel::AddXmlInteger(data, u"MultiYear", a)) ||
                FAILED(hr = skel::AddXmlInteger(data, u"MultiStartDay", b)) ||
                FAILED(hr = skel::AddXmlInteger(data, u"MultiEndDay", c)))
              return hr;
            break;
          case TimeConfigurationWholeYear:
            if (FAILED(hr = QueryWholeYear(&a))) return hr;
            if (FAILED(hr = skel::AddXmlInteger(data, u"WholeYear", a))) return hr;
            break;
          // The solstice kind has no parameters; its keyword alone is the whole content.
          default:
            break;
        }
        return S_OK;
      });
}

HRESULT GPKaTimeConfiguration::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    skel::ThrowIfOutOfMemory(Empty());
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    // The value is never empty, whatever the document's flag says.
    empty_ = false;
    Bstr keyword;
    // A missing keyword is a failure, whereas a missing parameter further down is answered with
    // S_FALSE.
    if (skel::ReadXmlText(data, u"TimeConfigurationType", &keyword) != S_OK) return E_FAIL;
    auto query = QueryAs<ITimeConfigurationQuery>(current_.Get());
    if (!query) return E_FAIL;
    // The kind becomes the value's through its setter, once the host
    // configuration holds it too.
    LONG kind = 0;
    // The lookup's result is dropped apart from memory running out; a kind still at 0 then reaches
    // the default case.
    skel::ThrowIfOutOfMemory(query->KeywordKind(keyword.Get(), &kind));
    // An absent element ends the reading (S_FALSE); a failed read is
    // answered as it failed.
    auto integer = [&](const char16_t* name, LONG* v) { return skel::ReadXmlInteger(data, name, v); };
    auto number = [&](const char16_t* name, double* v) { return skel::ReadXmlDouble(data, name, v); };
    LONG a = 0, b = 0, c = 0;
    double start = 0, end = 0;
    switch (kind) {
      case TimeConfigurationSolsticeDays:
        hr = SetKind1();
        break;
      case TimeConfigurationWithinDay:
        // The chain stops at the first element not read, before the setter runs, so the default
        // configuration from the reset stays in place.
        if ((hr = integer(u"WithinDay", &a)) != S_OK || (hr = number(u"WithinStartTime", &start)) != S_OK ||
            (hr = number(u"WithinEndTime", &end)) != S_OK)
          return hr;
        hr = SetWithinDay(a, start, end);
        break;
      case TimeConfigurationMultiDay:
        if ((hr = integer(u"MultiYear", &a)) != S_OK || (hr = integer(u"MultiStartDay", &b)) != S_OK ||
            (hr = integer(u"MultiEndDay", &c)) != S_OK)
          return hr;
        hr = SetMultiDay(a, b, c);
        break;
      case TimeConfigurationWholeYear:
        if ((hr = integer(u"WholeYear", &a)) != S_OK) return hr;
        hr = SetWholeYear(a);
        break;
      default:
        // A keyword of no kind: the default configuration stays.
        return S_OK;
    }
    return FAILED(hr) ? hr : S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaTimeConfiguration, ::ka::values::GPKaTimeConfiguration)
KA_DEFINE_CLASS(GPKaTimeConfigurationType, ::ka::values::GPKaTimeConfigurationType)
