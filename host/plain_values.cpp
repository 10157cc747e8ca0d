// The host's plain values (text, double, long, boolean), their data types,
// and the variable and parameter holders. Records: docs/formats.md.
#include <charconv>

#include "framework/gp_bases.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "framework/host_parameter.h"
#include "host/held_value.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/message_catalog.h"
#include "host/tokenizer.h"
#include "host/xml_types.h"
#include "platform/creation.h"
#include "platform/number_rule.h"

namespace ka::host {

namespace {

// Save writes this number at the head of each record. Load takes it or a lower one and refuses a
// higher one, so a change of layout needs a new number and a branch in Load for the old one.
constexpr std::uint16_t kPlainRecordVersion = 1;
constexpr char16_t kValueElement[] = u"Value";

// Returns a narrower view of the same characters without copying, so the result is valid only as
// long as the caller's text. Text made of blanks alone comes back empty.
std::u16string_view TrimBlanks(std::u16string_view s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// ---- what differs between the four plain values ------------------------------------

struct StringTraits {
  using Interface = IGPString;
  using TypeMarker = IGPStringType;
  using In = BSTR;
  using Stored = std::u16string;
  static constexpr const CLSID& kClsid = CLSID_GPString;
  static constexpr const CLSID& kTypeClsid = CLSID_GPStringType;
  static constexpr char16_t kName[] = u"GPString";
  static constexpr char16_t kDisplayName[] = u"String";
  // Stored is a string of its own, so the BSTR passed in can be freed once this returns; Assign
  // and IsEqual do just that.
  static Stored FromIn(In v) { return Text(v); }
  [[nodiscard]] static HRESULT Out(const Stored& v, In* out) { return OutText(v, out); }
  static std::u16string ToText(const Stored& v) { return v; }
  // Every text is a valid string, so SetAsText cannot reach its invalid-value branch for this
  // type.
  static bool Parse(std::u16string_view t, Stored* v) {
    *v = std::u16string(t);
    return true;
  }
  [[nodiscard]] static HRESULT Write(IStream* s, const Stored& v) { return gp::WriteText(s, v); }
  // The stored text is replaced only when the read succeeded, as in the other Read and GetXml
  // helpers that go through a temporary.
  [[nodiscard]] static HRESULT Read(IStream* s, Stored* v) {
    Bstr b;
    HRESULT hr = gp::ReadText(s, b.Out());
    if (SUCCEEDED(hr)) *v = std::u16string(b.View());
    return hr;
  }
  [[nodiscard]] static HRESULT AddXml(IXMLSerializeData* d, BSTR name, const Stored& v) {
    Bstr b(v);
    return d->AddString(name, b.Get());
  }
  [[nodiscard]] static HRESULT GetXml(IXMLSerializeData* d, LONG i, Stored* v) {
    Bstr b;
    HRESULT hr = d->GetString(i, b.Out());
    if (SUCCEEDED(hr)) *v = std::u16string(b.View());
    return hr;
  }
};

// The traits give PlainValue one set of static functions per type: FromIn and Out convert at the
// interface, ToText and Parse for text, Write and Read for the stream, AddXml and GetXml for XML.
// Here the interface type and the stored type are the same, so the value passes through unchanged.
struct DoubleTraits {
  using Interface = IGPDouble;
  using TypeMarker = IGPDoubleType;
  using In = double;
  using Stored = double;
  static constexpr const CLSID& kClsid = CLSID_GPDouble;
  static constexpr const CLSID& kTypeClsid = CLSID_GPDoubleType;
  static constexpr char16_t kName[] = u"GPDouble";
  static constexpr char16_t kDisplayName[] = u"Double";
  static Stored FromIn(In v) { return v; }
  [[nodiscard]] static HRESULT Out(const Stored& v, In* out) { return Answer(out, v); }
  // The tool-dialog form; stream and XML keep every bit.
  static std::u16string ToText(const Stored& v) { return DoubleToText(v); }
  // Only an exact S_OK counts as parsed; another success code is refused just like a failure.
  static bool Parse(std::u16string_view t, Stored* v) { return ParseLeadingNumber(t, v) == S_OK; }
  [[nodiscard]] static HRESULT Write(IStream* s, const Stored& v) { return gp::WriteDouble(s, v); }
  [[nodiscard]] static HRESULT Read(IStream* s, Stored* v) { return gp::ReadDouble(s, v); }
  [[nodiscard]] static HRESULT AddXml(IXMLSerializeData* d, BSTR name, const Stored& v) {
    return d->AddDouble(name, v);
  }
  [[nodiscard]] static HRESULT GetXml(IXMLSerializeData* d, LONG i, Stored* v) { return d->GetDouble(i, v); }
};

struct LongTraits {
  using Interface = IGPLong;
  using TypeMarker = IGPLongType;
  using In = LONG;
  using Stored = LONG;
  static constexpr const CLSID& kClsid = CLSID_GPLong;
  static constexpr const CLSID& kTypeClsid = CLSID_GPLongType;
  static constexpr char16_t kName[] = u"GPLong";
  static constexpr char16_t kDisplayName[] = u"Long";
  static Stored FromIn(In v) { return v; }
  [[nodiscard]] static HRESULT Out(const Stored& v, In* out) { return Answer(out, v); }
  static std::u16string ToText(const Stored& v) { return AsciiText(std::to_string(v)); }
  // Takes a whole decimal number and nothing else: "+12" gives 12, while "12.5", "12x" and a
  // number too large for LONG are refused. The caller has already trimmed blanks.
  static bool Parse(std::u16string_view t, Stored* v) {
    std::string s;
    for (char16_t c : t) {
      // Must come before the cast, which would drop the high bits: U+0131 would turn into 0x31,
      // the digit 1.
      if (c >= 0x80) return false;
      s.push_back(static_cast<char>(c));
    }
    std::string_view digits = s;
    // from_chars accepts a leading minus but no plus, so one plus is taken off here. A lone "+"
    // leaves nothing, and "++5" still starts with a plus; both are refused below.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return false;
    LONG parsed = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // from_chars stops quietly at the first character it can't use, so the end pointer must be
    // checked too: for "12.5" it reports success with 12 and points at the point.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    *v = parsed;
    return true;
  }
  [[nodiscard]] static HRESULT Write(IStream* s, const Stored& v) { return gp::WriteI32(s, v); }
  [[nodiscard]] static HRESULT Read(IStream* s, Stored* v) { return gp::ReadI32(s, v); }
  [[nodiscard]] static HRESULT AddXml(IXMLSerializeData* d, BSTR name, const Stored& v) {
    return d->AddInteger(name, v);
  }
  [[nodiscard]] static HRESULT GetXml(IXMLSerializeData* d, LONG i, Stored* v) { return d->GetInteger(i, v); }
};

struct BooleanTraits {
  using Interface = IGPBoolean;
  using TypeMarker = IGPBooleanType;
  using In = VARIANT_BOOL;
  using Stored = bool;
  static constexpr const CLSID& kClsid = CLSID_GPBoolean;
  static constexpr const CLSID& kTypeClsid = CLSID_GPBooleanType;
  static constexpr char16_t kName[] = u"GPBoolean";
  static constexpr char16_t kDisplayName[] = u"Boolean";
  // Any value other than VARIANT_FALSE counts as true. A caller that puts 1 therefore reads back
  // VARIANT_TRUE, which is -1.
  static Stored FromIn(In v) { return v != VARIANT_FALSE; }
  [[nodiscard]] static HRESULT Out(const Stored& v, In* out) {
    if (!out) return E_POINTER;
    *out = v ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  static std::u16string ToText(const Stored& v) { return v ? u"true" : u"false"; }
  // Accepts -1 next to 1 because VARIANT_TRUE is -1 as a number. Words are matched without regard
  // to case; other text, such as "yes" or "2", is refused.
  static bool Parse(std::u16string_view t, Stored* v) {
    if (EqualsNoCase(t, u"true") || t == u"1" || t == u"-1") {
      *v = true;
      return true;
    }
    if (EqualsNoCase(t, u"false") || t == u"0") {
      *v = false;
      return true;
    }
    return false;
  }
  [[nodiscard]] static HRESULT Write(IStream* s, const Stored& v) {
    return gp::WriteBool(s, v ? VARIANT_TRUE : VARIANT_FALSE);
  }
  // Starts from VARIANT_FALSE and normalizes what was read, so the stored bool depends on nothing
  // but zero or not zero.
  [[nodiscard]] static HRESULT Read(IStream* s, Stored* v) {
    VARIANT_BOOL b = VARIANT_FALSE;
    HRESULT hr = gp::ReadBool(s, &b);
    if (SUCCEEDED(hr)) *v = b != VARIANT_FALSE;
    return hr;
  }
  [[nodiscard]] static HRESULT AddXml(IXMLSerializeData* d, BSTR name, const Stored& v) {
    return d->AddBoolean(name, v ? VARIANT_TRUE : VARIANT_FALSE);
  }
  [[nodiscard]] static HRESULT GetXml(IXMLSerializeData* d, LONG i, Stored* v) {
    VARIANT_BOOL b = VARIANT_FALSE;
    HRESULT hr = d->GetBoolean(i, &b);
    if (SUCCEEDED(hr)) *v = b != VARIANT_FALSE;
    return hr;
  }
};

// ---- the value ------------------------------------------------------------------------

template <class Traits>
class PlainValue : public GPValue, public Traits::Interface {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPDescribe, IClone, IPersistStream, Alias<IPersist, IPersistStream>,
                                   IXMLSerialize, typename Traits::Interface>;
  using Stored = typename Traits::Stored;

  // The value carries its own class id and that of its data type; PlainType is filled from the
  // same two constants, which keeps the pair in step.
  PlainValue() { SetClassIds(Traits::kClsid, Traits::kTypeClsid); }
  virtual ~PlainValue() = default;

  // Own interface.
  HRESULT get_Value(typename Traits::In* value) override { return Traits::Out(value_, value); }
  // SetModified comes after the assignment, so a text copy that runs out of memory does not mark
  // the value as changed.
  HRESULT put_Value(typename Traits::In value) override {
    return Guarded([&] {
      value_ = Traits::FromIn(value);
      SetModified();
      return S_OK;
    });
  }

  // IGPValue
  HRESULT Empty() override {
    // Resetting the stored value matters beyond the empty state: Save writes value_ even for an
    // empty value, and the old content would otherwise end up in the record.
    GPValue::Empty();
    value_ = Stored{};
    return S_OK;
  }
  // An empty value gives empty text, not "0" or "false". The choice by type is made at compile
  // time, so only doubles use the stack buffer.
  HRESULT GetAsText(BSTR* text) override {
    if (!text) return E_POINTER;
    if constexpr (std::is_same_v<Traits, DoubleTraits>) {
      // A number's text is written on the stack and copied out once.
      char16_t buffer[40];
      const std::size_t n = empty_ ? 0 : WriteAutomationNumber(buffer, value_, 15);
      return OutText(std::u16string_view(buffer, n), text);
    } else {
      return Guarded([&] { return OutText(empty_ ? std::u16string() : Traits::ToText(value_), text); });
    }
  }
  // Blank text empties a number or a boolean and counts as success, while a string keeps its
  // blanks as content. The message is optional: without one, text that doesn't parse also returns
  // S_OK, and the value is left empty.
  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (message) *message = nullptr;
    return Guarded([&] {
      // Emptying comes first, so after text that doesn't parse the former value is gone rather
      // than kept.
      Empty();
      std::u16string_view t = View(text);
      // Only text values keep their blanks.
      if constexpr (!std::is_same_v<Stored, std::u16string>) t = TrimBlanks(t);
      if (!t.empty()) {
        Stored parsed{};
        if (!Traits::Parse(t, &parsed)) return message ? MakeInvalidValueMessage(this, message) : S_OK;
        value_ = parsed;
        SetModified();
      }
      return message ? MakeSuccessMessage(message) : S_OK;
    });
  }

  // IClone
  HRESULT Assign(IClone* other) override {
    // Reads the other value through its interface, not through a cast to this class, so any object
    // that implements the interface can be the source. One of another type, such as a long
    // assigned to a double, gives E_INVALIDARG.
    if (!other) return E_POINTER;
    auto same = QueryAs<typename Traits::Interface>(other);
    if (!same) return E_INVALIDARG;
    return Guarded([&] {
      typename Traits::In in{};
      HRESULT hr = same->get_Value(&in);
      if (FAILED(hr)) return hr;
      Stored v = Traits::FromIn(in);
      // get_Value hands the caller a BSTR to free; the other three types own no memory, and the
      // branch disappears for them.
      if constexpr (std::is_same_v<typename Traits::In, BSTR>) SysFreeString(in);
      hr = GPValue::Assign(other);
      if (FAILED(hr)) return hr;
      // Set last, after both steps that can fail, so a failed Assign leaves the stored value as it
      // was.
      value_ = std::move(v);
      return S_OK;
    });
  }
  // The answer is set to false before anything can fail. An object of another type is simply not
  // equal, which is a success; only a null argument or a lack of memory is reported as a failure
  // from the checks here.
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    auto same = QueryAs<typename Traits::Interface>(other);
    auto value = QueryAs<IGPValue>(other);
    if (!same || !value) return S_OK;
    return Guarded([&] {
      VARIANT_BOOL otherEmpty = VARIANT_TRUE;
      typename Traits::In in{};
      if (FAILED(value->IsEmpty(&otherEmpty))) return S_OK;
      // A value that could not be copied out says nothing about equality.
      if (HRESULT hr = same->get_Value(&in); FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : S_OK;
      Stored v = Traits::FromIn(in);
      if constexpr (std::is_same_v<typename Traits::In, BSTR>) SysFreeString(in);
      // Two empty values are equal whatever value_ holds, and an empty one never equals a filled
      // 0. Doubles are compared exactly: 0.1 + 0.2 differs from 0.3, and a NaN differs from
      // itself.
      bool eq = (otherEmpty != VARIANT_FALSE) == empty_ && (empty_ || v == value_);
      *equal = eq ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

  // IPersistStream
  HRESULT Load(IStream* stream) override {
    // Reads in the order Save writes: version, base record, value. The two must change together,
    // since nothing in the record marks where one part ends.
    if (!stream) return E_POINTER;
    std::uint16_t version = 0;
    if (FAILED(gp::ReadU16(stream, &version)) || version > kPlainRecordVersion) return E_FAIL;
    HRESULT hr = GPValue::Load(stream);
    if (FAILED(hr)) return ::ka::host::FailureOf(hr);
    return Guarded([&] {
      // Read into a local first, so a stream that ends early doesn't leave half a value in value_.
      Stored v{};
      if (HRESULT failed_ = Traits::Read(stream, &v); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
      value_ = std::move(v);
      // The value now matches its record, so there is nothing to save.
      dirty_ = false;
      return S_OK;
    });
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    HRESULT hr = gp::WriteU16(stream, kPlainRecordVersion);
    // The base gets FALSE so that it doesn't clear the dirty flag before the value itself is
    // written. The flag is cleared below only when all three writes succeeded and the caller asked
    // for it.
    if (SUCCEEDED(hr)) hr = GPValue::Save(stream, FALSE);
    // Written for an empty value too, so the layout is the same in both cases and Load needs no
    // branch.
    if (SUCCEEDED(hr)) hr = Traits::Write(stream, value_);
    if (FAILED(hr)) return hr;
    if (clearDirty) dirty_ = false;
    return S_OK;
  }

  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&] {
      Bstr type(Traits::kName), ns(gp::kXmlNamespace), name(kValueElement);
      HRESULT hr = data->put_TypeName(type.Get());
      if (SUCCEEDED(hr)) hr = data->put_TypeNamespaceURI(ns.Get());
      if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
      // An empty value gets no "Value" element; the base part alone tells a reader that it is
      // empty. Deserialize depends on this.
      if (FAILED(hr) || empty_) return hr;
      return Traits::AddXml(data, name.Get(), value_);
    });
  }
  HRESULT Deserialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return Guarded([&] {
      // Must run first: empty_ is tested right after it and decides whether a "Value" element is
      // required.
      HRESULT hr = GPValue::Deserialize(data);
      if (FAILED(hr)) return hr;
      if (empty_) {
        value_ = Stored{};
        return S_OK;
      }
      Bstr name(kValueElement);
      LONG index = -1;
      // Any result but S_OK counts as not found. A document that says the value is not empty but
      // has no "Value" element is an error, not a zero.
      if (data->Find(name.Get(), &index) != S_OK) return E_FAIL;
      Stored v{};
      if (HRESULT failed_ = Traits::GetXml(data, index, &v); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
      value_ = std::move(v);
      SetModified();
      return S_OK;
    });
  }

 private:
  // The braces matter: without them a new double, long or boolean would start out undefined.
  Stored value_{};
};

// Describes one plain value to the framework. The constructor does all the work: it fills the
// fields from the traits and hands them to the base, so a fifth plain type would need only its own
// traits, aliases and registration lines.
template <class Traits>
class PlainType : public GPDataType, public Traits::TypeMarker {
 public:
  using Interfaces = InterfaceList<IGPDataType, IClone, typename Traits::TypeMarker>;
  PlainType() {
    Fields f;
    f.name = Traits::kName;
    f.displayName = Traits::kDisplayName;
    f.category = u"Basic";
    f.typeClsid = Traits::kTypeClsid;
    f.factoryClsid = CLSID_GPCoreDataTypeFactory;
    f.valueClsid = Traits::kClsid;
    // The same control serves all four types, booleans included.
    f.controlClsid = CLSID_MdStringCtrl;
    f.typeIid = Traits::TypeMarker::iid;
    f.valueIid = Traits::Interface::iid;
    SetFields(std::move(f));
  }
  virtual ~PlainType() = default;
};

using GPStringValue = PlainValue<StringTraits>;
using GPDoubleValue = PlainValue<DoubleTraits>;
using GPLongValue = PlainValue<LongTraits>;
using GPBooleanValue = PlainValue<BooleanTraits>;
using GPStringType = PlainType<StringTraits>;
using GPDoubleType = PlainType<DoubleTraits>;
using GPLongType = PlainType<LongTraits>;
using GPBooleanType = PlainType<BooleanTraits>;

// ---- holders --------------------------------------------------------------------------

// What a variable and a parameter share: a held value and a declared type.
// As values they stand for what they hold, so a holder can be handed
// wherever a value is expected.
class ValueHolder : public HeldValue {
 public:
  virtual ~ValueHolder() = default;

 protected:
  // The setters don't compare the held value with the declared type. Either may be put first, and
  // a mismatch goes unnoticed here.
  [[nodiscard]] HRESULT GetHeld(IGPValue** value) { return value_.CopyTo(value); }
  [[nodiscard]] HRESULT PutHeld(IGPValue* value) {
    value_ = value;
    return S_OK;
  }
  [[nodiscard]] HRESULT PutType(IGPDataType* type) {
    type_ = type;
    return S_OK;
  }
  [[nodiscard]] HRESULT GetName(BSTR* name) { return OutText(name_, name); }
  [[nodiscard]] HRESULT PutName(BSTR name) {
    // Copying the name can run out of memory, hence the guard that the two pointer setters above
    // do without.
    return Guarded([&] {
      name_ = Text(name);
      return S_OK;
    });
  }

 private:
  // The holder's own name; putting another value leaves it unchanged.
  std::u16string name_;
};

// Adds no state. Each method passes on to ValueHolder or HeldValue, so a change there affects
// variables and parameters alike.
class GPVariable : public ValueHolder, public IGPVariable {
 public:
  using Interfaces = InterfaceList<IGPVariable, IGPValue>;
  virtual ~GPVariable() = default;
  HRESULT get_Value(IGPValue** value) override { return GetHeld(value); }
  HRESULT putref_Value(IGPValue* value) override { return PutHeld(value); }
  // The qualified name is needed: a plain get_DataType would call this override again without end.
  HRESULT get_DataType(IGPDataType** type) override { return HeldValue::get_DataType(type); }
  HRESULT putref_DataType(IGPDataType* type) override { return PutType(type); }
  HRESULT get_Name(BSTR* name) override { return GetName(name); }
  HRESULT put_Name(BSTR name) override { return PutName(name); }
};

// The same forwarding as in GPVariable, with one set of overrides for both parameter interfaces.
class GPParameter : public ValueHolder, public IGPParameter, public IGPParameterEdit {
 public:
  using Interfaces = InterfaceList<IGPParameter, IGPValue, IGPParameterEdit>;
  virtual ~GPParameter() = default;
  HRESULT get_Value(IGPValue** value) override { return GetHeld(value); }
  HRESULT putref_Value(IGPValue* value) override { return PutHeld(value); }
  HRESULT get_DataType(IGPDataType** type) override { return HeldValue::get_DataType(type); }
  HRESULT get_Name(BSTR* name) override { return GetName(name); }
  HRESULT putref_DataType(IGPDataType* type) override { return PutType(type); }
  HRESULT put_Name(BSTR name) override { return PutName(name); }
};

}  // namespace

}  // namespace ka::host

// The classes sit in an unnamed namespace, so they can be registered only from this file. The
// names in the XML lines must equal each kName, since that is the type name Serialize writes into
// the document.
KA_HOST_CLASS(CLSID_GPString, ka::host::GPStringValue)
KA_HOST_CLASS(CLSID_GPDouble, ka::host::GPDoubleValue)
KA_HOST_CLASS(CLSID_GPLong, ka::host::GPLongValue)
KA_HOST_CLASS(CLSID_GPBoolean, ka::host::GPBooleanValue)
KA_HOST_CLASS(CLSID_GPStringType, ka::host::GPStringType)
KA_HOST_CLASS(CLSID_GPDoubleType, ka::host::GPDoubleType)
KA_HOST_CLASS(CLSID_GPLongType, ka::host::GPLongType)
KA_HOST_CLASS(CLSID_GPBooleanType, ka::host::GPBooleanType)
KA_HOST_CLASS(CLSID_GPVariable, ka::host::GPVariable)
KA_HOST_CLASS(CLSID_GPParameter, ka::host::GPParameter)

KA_HOST_XML_TYPE(u"GPString", CLSID_GPString)
KA_HOST_XML_TYPE(u"GPDouble", CLSID_GPDouble)
KA_HOST_XML_TYPE(u"GPLong", CLSID_GPLong)
KA_HOST_XML_TYPE(u"GPBoolean", CLSID_GPBoolean)
