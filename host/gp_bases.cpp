// Bodies of the host bases of data types, values and domains, and the shared
// validation helpers.
#include "framework/gp_bases.h"

#include "framework/gp_stream.h"
#include "framework/host_clsids.h"
#include "host/host_util.h"
#include "host/message_catalog.h"
#include "platform/creation.h"

namespace ka::gp {

namespace {

// Holders can hold holders; a chain this long is a loop, not a model.
constexpr int kMaxUnpackDepth = 64;

// "<catalogue sentence without its full stop>: <detail>".
std::u16string WithDetail(LONG code, std::u16string_view detail) {
  // An empty detail returns the sentence untouched, full stop included, so a message never ends in
  // a dangling colon. With the detail "Long", a sentence "Not accepted." becomes "Not accepted:
  // Long".
  std::u16string text = host::MessageText(code);
  if (detail.empty()) return text;
  if (!text.empty() && text.back() == u'.') text.pop_back();
  text += u": ";
  text += detail;
  return text;
}

// A null type or a failing get_Name gives an empty text, which WithDetail takes as no detail. A
// type that cannot name itself therefore still gets its message.
std::u16string TypeNameOf(IGPDataType* type) {
  Bstr name;
  if (type && SUCCEEDED(type->get_Name(name.Out()))) return std::u16string(name.View());
  return {};
}

}  // namespace

// `same` is checked and set to false before the other pointers, so a caller that gets E_POINTER
// for a null object still reads a defined answer.
[[nodiscard]] HRESULT IsSameObject(IUnknown* self, IClone* other, VARIANT_BOOL* same) {
  if (!same) return E_POINTER;
  *same = VARIANT_FALSE;
  if (!other || !self) return E_POINTER;
  *same = SameObject(self, other) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Follows variables and parameters down to the value they hold. The loop makes at most 64 passes:
// 63 filled holders around a plain value still resolve, while a variable that holds itself uses up
// every pass and ends in E_FAIL with a null result.
[[nodiscard]] HRESULT UnpackValue(IGPValue* value, IGPValue** unpacked) {
  if (!unpacked) return E_POINTER;
  *unpacked = nullptr;
  if (!value) return E_POINTER;
  ComPtr<IGPValue> current(value);
  for (int depth = 0; depth < kMaxUnpackDepth; ++depth) {
    ComPtr<IGPValue> held;
    if (auto variable = current.As<IGPVariable>()) {
      // A holder whose get_Value fails is treated like one that holds nothing: `held` is cleared,
      // and the test below hands out the holder itself with S_OK. Callers see no error from this
      // step.
      if (FAILED(variable->get_Value(held.Put()))) held.Reset();
    } else if (auto parameter = current.As<IGPParameter>()) {
      if (FAILED(parameter->get_Value(held.Put()))) held.Reset();
    } else {
      *unpacked = current.Detach();
      return S_OK;
    }
    // A holder that holds nothing stands for an empty value itself.
    if (!held) {
      *unpacked = current.Detach();
      return S_OK;
    }
    // `current` must own the next level before `held` goes out of scope, since replacing it lets
    // go of the holder the level came from.
    current = held;
  }
  return E_FAIL;
}

// The verdict is in the message, not in the status: acceptance is S_OK with a null message, and a
// rejection answers whatever status MakeMessage gives.
[[nodiscard]] HRESULT MakeDataTypeErrorMessage(bool accepted, IGPDataType* candidate, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (accepted) return S_OK;
  // Joining the texts allocates and may throw, so it runs inside the fence that keeps exceptions
  // from crossing the interface.
  return host::Guarded([&] {
    return host::MakeMessage(GPMessageTypeError, host::kMsgDataTypeRejected,
                             WithDetail(host::kMsgDataTypeRejected, TypeNameOf(candidate)), message);
  });
}

[[nodiscard]] HRESULT MakeValueErrorMessage(bool accepted, IGPValue* value, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (accepted) return S_OK;
  return host::Guarded([&] {
    // The detail grows from whatever can be read. Type name "Long" and text "abc" give Long "abc";
    // without a type name it is just "abc" in quotes; without a text, just the type name. A null
    // value leaves the bare catalogue sentence.
    std::u16string detail;
    if (value) {
      ComPtr<IGPDataType> type;
      if (SUCCEEDED(value->get_DataType(type.Put()))) detail = TypeNameOf(type.Get());
      Bstr text;
      if (SUCCEEDED(value->GetAsText(text.Out())) && !text.Empty()) {
        detail += detail.empty() ? u"" : u" ";
        detail += u"\"";
        detail += text.View();
        detail += u"\"";
      }
    }
    return host::MakeMessage(GPMessageTypeError, host::kMsgValueRejected, WithDetail(host::kMsgValueRejected, detail),
                             message);
  });
}

}  // namespace ka::gp

using ka::ComPtr;
using ka::host::Guarded;
using ka::host::OutText;

namespace {
bool Answers(IUnknown* object, const IID& iid) {
  void* p = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &p)) || !p) return false;
  // A successful QueryInterface hands over a reference, which must be given back because only the
  // yes or no is wanted. The cast from void* holds for any interface, as each one starts with the
  // IUnknown methods.
  static_cast<IUnknown*>(p)->Release();
  return true;
}
}  // namespace

// ---- GPDataType --------------------------------------------------------------

HRESULT GPDataType::get_Name(BSTR* name) { return OutText(fields_.name, name); }
HRESULT GPDataType::get_DisplayName(BSTR* name) { return OutText(fields_.displayName, name); }

HRESULT GPDataType::get_ControlCLSID(CLSID* control) { return ka::Answer(control, fields_.controlClsid); }

// The name is built in `made` and handed out only at the end, so an early return or an exception
// leaves the caller's pointer null.
HRESULT GPDataType::get_FullName(IGPName** name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  return Guarded([&] {
    ComPtr<IGPName> made;
    HRESULT hr = ka::CreateAndRun(CLSID_GPName, &made);
    if (FAILED(hr)) return hr;
    ka::Bstr n(fields_.name), d(fields_.displayName), c(fields_.category);
    made->put_Name(n.Get());
    made->put_DisplayName(d.Get());
    made->put_Category(c.Get());
    // The name object can recreate the type only through its factory; a
    // factory that cannot be made leaves the name without one.
    if (!fields_.factoryClsid.IsNull()) {
      ComPtr<IGPDataTypeFactory> factory;
      if (SUCCEEDED(ka::CreateAndRun(fields_.factoryClsid, &factory))) made->putref_Factory(factory.Get());
    }
    *name = made.Detach();
    return S_OK;
  });
}

HRESULT GPDataType::get_HelpFile(BSTR* file) { return OutText(u"", file); }

HRESULT GPDataType::get_HelpContext(LONG* context) {
  if (!context) return E_POINTER;
  *context = 0;
  return S_OK;
}

HRESULT GPDataType::get_MetadataFile(BSTR* file) { return OutText(u"", file); }

HRESULT GPDataType::CreateValue(IGPValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IGPValue> made;
  HRESULT hr = ka::CreateAndRun(fields_.valueClsid, &made);
  if (FAILED(hr)) return hr;
  *value = made.Detach();
  return S_OK;
}

HRESULT GPDataType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!candidate) return E_POINTER;
  // A candidate is accepted for the interface it answers, not for its name or class, so a
  // different class that answers typeIid passes here even where IsEqual would say the types
  // differ.
  bool accepted = Answers(candidate, fields_.typeIid);
  return ka::gp::MakeDataTypeErrorMessage(accepted, candidate, message);
}

HRESULT GPDataType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  if (!value) return E_POINTER;
  ComPtr<IGPValue> unpacked;
  // Holders are opened first, so that a variable is judged by what it holds. An empty holder comes
  // back as itself and is then judged by its own interfaces.
  HRESULT hr = ka::gp::UnpackValue(value, unpacked.Put());
  if (FAILED(hr)) return hr;
  bool accepted = Answers(unpacked.Get(), fields_.valueIid);
  // The domain is asked only once the value is of the right kind, and it receives the unpacked
  // value. Its status and message then become the whole answer.
  if (accepted && domain) return domain->CheckMembership(unpacked.Get(), message);
  // The message is made from the value as passed in, not the unpacked one, so it shows the type
  // and text of the object the caller knows.
  return ka::gp::MakeValueErrorMessage(accepted, value, message);
}

// No Assign follows the creation, unlike in GPValue::Clone, because a new object of the same class
// is already a full copy of a type.
HRESULT GPDataType::Clone(IClone** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  ComPtr<IClone> made;
  HRESULT hr = ka::CreateAndRun(fields_.typeClsid, &made);
  if (FAILED(hr)) return hr;
  *copy = made.Detach();
  return S_OK;
}

HRESULT GPDataType::Assign(IClone* other) {
  if (!other) return E_POINTER;
  // A type has no state to copy; only the kind is checked.
  return ka::QueryAs<IGPDataType>(other) ? S_OK : E_INVALIDARG;
}

// Two types are equal when their names match without regard to case. An object that is no data
// type, or cannot give its name, is simply unequal: the answer is S_OK with false, not an error.
HRESULT GPDataType::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto type = ka::QueryAs<IGPDataType>(other);
  if (!type) return S_OK;
  ka::Bstr name;
  if (FAILED(type->get_Name(name.Out()))) return S_OK;
  *equal = ka::EqualsNoCase(name.View(), fields_.name) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPDataType::IsSameObject(IClone* other, VARIANT_BOOL* same) {
  return ka::gp::IsSameObject(static_cast<IGPDataType*>(this), other, same);
}

// ---- GPValue -------------------------------------------------------------------

namespace {
// The version Save writes and the highest one Load accepts. A higher number in a stream is
// refused, because nothing here knows the layout that follows it.
constexpr std::uint16_t kBaseRecordVersion = 1;
constexpr char16_t kIsEmptyElement[] = u"IsEmpty";
}  // namespace

HRESULT GPValue::get_DataType(IGPDataType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  ComPtr<IGPDataType> made;
  HRESULT hr = ka::CreateAndRun(typeClsid_, &made);
  if (FAILED(hr)) return hr;
  *type = made.Detach();
  return S_OK;
}

HRESULT GPValue::IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return E_POINTER;
  *empty = empty_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPValue::Empty() {
  empty_ = true;
  return S_OK;
}

HRESULT GPValue::Describe(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  // Clearing the variant first means that each failure below, an unknown property name included,
  // leaves it empty. The type tag is set only after the matching call has succeeded.
  VariantInit(value);
  std::u16string_view what = ka::View(name);
  // Calls go through the interface so that a derived class's own GetAsText, IsEmpty and
  // get_DataType answer.
  IGPValue* self = static_cast<IGPValue*>(this);
  if (ka::EqualsNoCase(what, u"Text")) {
    BSTR text = nullptr;
    HRESULT hr = self->GetAsText(&text);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    // The string now belongs to the variant, and the caller frees it by clearing the variant.
    value->bstrVal = text;
    return S_OK;
  }
  if (ka::EqualsNoCase(what, u"IsEmpty")) {
    VARIANT_BOOL empty = VARIANT_TRUE;
    HRESULT hr = self->IsEmpty(&empty);
    if (FAILED(hr)) return hr;
    value->vt = VT_BOOL;
    // Any nonzero answer is stored as VARIANT_TRUE, which is -1, so an override that answers 1
    // still compares equal to VARIANT_TRUE.
    value->boolVal = empty ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // This property gives the name of the type as text, not the type object, which is released on
  // return.
  if (ka::EqualsNoCase(what, u"DataType")) {
    ComPtr<IGPDataType> type;
    HRESULT hr = self->get_DataType(type.Put());
    if (FAILED(hr)) return hr;
    BSTR text = nullptr;
    hr = type->get_Name(&text);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT GPValue::Clone(IClone** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  ComPtr<IClone> made;
  HRESULT hr = ka::CreateAndRun(valueClsid_, &made);
  if (FAILED(hr)) return hr;
  // The copy is filled by the new object's own Assign, so a derived class that overrides it copies
  // its content too. The base Assign carries over only the empty flag.
  hr = made->Assign(static_cast<IClone*>(this));
  if (FAILED(hr)) return hr;
  *copy = made.Detach();
  return S_OK;
}

HRESULT GPValue::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto value = ka::QueryAs<IGPValue>(other);
  if (!value) return E_INVALIDARG;
  VARIANT_BOOL empty = VARIANT_TRUE;
  HRESULT hr = value->IsEmpty(&empty);
  if (FAILED(hr)) return hr;
  // The members change only after every check and read has succeeded, so a refused source leaves
  // this value as it was. The value then counts as unsaved, even if the flag did not change.
  empty_ = empty != VARIANT_FALSE;
  dirty_ = true;
  return S_OK;
}

// Equal means the same class identifier and exactly the same text, case included. The empty flag
// is not compared by itself.
HRESULT GPValue::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto persist = ka::QueryAs<IPersist>(other);
  auto value = ka::QueryAs<IGPValue>(other);
  if (!persist || !value) return S_OK;
  CLSID clsid{};
  // The class is compared before the text, so values of two classes that both read "5" are
  // unequal.
  if (FAILED(persist->GetClassID(&clsid)) || !(clsid == valueClsid_)) return S_OK;
  ka::Bstr mine, theirs;
  HRESULT hr = static_cast<IGPValue*>(this)->GetAsText(mine.Out());
  if (FAILED(hr)) return hr;
  // If the other value cannot give its text, the two are unequal. Running out of memory says
  // nothing about the values, so that alone is passed on as a failure.
  if (HRESULT got = value->GetAsText(theirs.Out()); FAILED(got)) return got == E_OUTOFMEMORY ? got : S_OK;
  *equal = mine.View() == theirs.View() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPValue::IsSameObject(IClone* other, VARIANT_BOOL* same) {
  return ka::gp::IsSameObject(static_cast<IGPValue*>(this), other, same);
}

HRESULT GPValue::GetClassID(CLSID* clsid) { return ka::Answer(clsid, valueClsid_); }

// Both answers are success codes, so a caller must compare with S_OK; SUCCEEDED is true for a
// clean value as well.
HRESULT GPValue::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

// Reads the version and then the flag, in the order Save writes them. Neither member is touched
// until both reads succeed, so a stream that ends early leaves the value unchanged.
HRESULT GPValue::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  std::uint16_t version = 0;
  VARIANT_BOOL empty = VARIANT_FALSE;
  if (FAILED(ka::gp::ReadU16(stream, &version)) || version > kBaseRecordVersion) return E_FAIL;
  if (HRESULT failed_ = ka::gp::ReadBool(stream, &empty); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
  empty_ = empty != VARIANT_FALSE;
  dirty_ = false;
  return S_OK;
}

HRESULT GPValue::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  HRESULT hr = ka::gp::WriteU16(stream, kBaseRecordVersion);
  if (SUCCEEDED(hr)) hr = ka::gp::WriteBool(stream, empty_ ? VARIANT_TRUE : VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  // The mark is cleared only after both writes went through, so a failed save still leaves a
  // changed value dirty.
  if (clearDirty) dirty_ = false;
  return S_OK;
}

namespace {
// Size of what an object's Save writes now, measured by writing it.
[[nodiscard]] HRESULT MeasureRecord(IPersistStream* self, std::uint64_t* size) {
  if (!size) return E_POINTER;
  *size = 0;
  ComPtr<IStream> memory;
  HRESULT hr = ka::CreateMemoryStream(memory.Put());
  if (FAILED(hr)) return hr;
  // Save is virtual, so what a derived class writes is counted too. FALSE keeps the dirty mark,
  // since measuring stores nothing that lasts.
  hr = self->Save(memory.Get(), FALSE);
  if (FAILED(hr)) return hr;
  return memory->GetSize(size);
}
}  // namespace

HRESULT GPValue::GetSizeMax(std::uint64_t* size) { return MeasureRecord(static_cast<IPersistStream*>(this), size); }

HRESULT GPValue::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  ka::Bstr name(kIsEmptyElement);
  return data->AddBoolean(name.Get(), empty_ ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT GPValue::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  ka::Bstr name(kIsEmptyElement);
  LONG index = -1;
  HRESULT hr = data->Find(name.Get(), &index);
  if (FAILED(hr)) return ::ka::host::FailureOf(hr);
  // Find reports a missing element as S_FALSE, which passes the failure test above. It needs its
  // own branch, or the lookup below would run without an index that was found.
  if (hr == S_FALSE) {
    // Documents written by hand may leave the flag out: a value with
    // elements is a set value.
    empty_ = false;
    return S_OK;
  }
  VARIANT_BOOL empty = VARIANT_FALSE;
  if (HRESULT failed_ = data->GetBoolean(index, &empty); FAILED(failed_)) return ::ka::host::FailureOf(failed_);
  empty_ = empty != VARIANT_FALSE;
  return S_OK;
}

// ---- GPDomain ------------------------------------------------------------------

HRESULT GPDomain::Clone(IClone** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  ComPtr<IClone> made;
  HRESULT hr = ka::CreateAndRun(domainClsid_, &made);
  if (FAILED(hr)) return hr;
  // If Assign fails, `made` releases the half-filled domain on return and the caller's pointer
  // stays null.
  hr = made->Assign(static_cast<IClone*>(this));
  if (FAILED(hr)) return hr;
  *copy = made.Detach();
  return S_OK;
}

HRESULT GPDomain::IsSameObject(IClone* other, VARIANT_BOOL* same) {
  // The cast names one interface to stand for the object, as IClone and IGPDomain each bring their
  // own IUnknown.
  return ka::gp::IsSameObject(static_cast<IGPDomain*>(this), other, same);
}

HRESULT GPDomain::GetClassID(CLSID* clsid) { return ka::Answer(clsid, domainClsid_); }

HRESULT GPDomain::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

// The size is found by a full Save into memory on each call, so it costs as much as saving the
// domain.
HRESULT GPDomain::GetSizeMax(std::uint64_t* size) { return MeasureRecord(static_cast<IPersistStream*>(this), size); }
