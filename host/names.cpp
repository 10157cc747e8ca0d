// Identifier objects, data type name objects, name enumerators and the
// host's core data type factory.
#include <random>
#include <vector>

#include "framework/gp_stream.h"
#include "framework/host_clsids.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/names.h"
#include "platform/creation.h"

namespace ka::host {

namespace {

// Holds one identifier, all zero until put_Value or Generate sets it, and exchanges it with
// callers as text in a VARIANT.
class UidObject : public IUID {
 public:
  using Interfaces = InterfaceList<IUID>;
  virtual ~UidObject() = default;

  HRESULT get_Value(VARIANT* value) override {
    if (!value) return E_POINTER;
    // Sets the variant to empty without freeing what it held, so the caller must pass one that
    // owns nothing.
    VariantInit(value);
    return Guarded([&] {
      std::u16string text = AsciiText(GuidToString(id_));
      value->bstrVal = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
      if (!value->bstrVal) return E_OUTOFMEMORY;
      // The type is set only after the allocation succeeded; on failure the caller is left with an
      // empty variant, not a null text.
      value->vt = VT_BSTR;
      return S_OK;
    });
  }
  HRESULT put_Value(const VARIANT* value) override {
    if (!value) return E_POINTER;
    // Only text is taken; other variant types are refused, not converted.
    if (value->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    return Guarded([&] {
      // Parsed into a local first, so text that is no identifier leaves the present one unchanged.
      GUID g;
      if (!GuidFromString(ToUtf8(value->bstrVal), &g)) return E_INVALIDARG;
      id_ = g;
      return S_OK;
    });
  }
  HRESULT Generate() override {
    return Guarded([&] {
      // A random (version 4) identifier.
      std::random_device rd;
      // The standard does not allow the distribution a byte-sized type, so it draws unsigned
      // numbers from 0 to 255 that are then narrowed.
      std::uniform_int_distribution<unsigned> byte(0, 255);
      std::uint8_t b[16];
      for (auto& x : b) x = static_cast<std::uint8_t>(byte(rd));
      // Puts the version 4 in the high half of byte 6 and the bits 10 at the top of byte 8,
      // keeping the other bits random: 0xAB becomes 0x4B in the first, 0xFF becomes 0xBF in the
      // second.
      b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
      b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
      // Joined by shifts with the first byte highest, so the result does not depend on the
      // machine's byte order and the version digit leads Data3.
      id_.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
      id_.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
      id_.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
      for (int i = 0; i < 8; ++i) id_.Data4[i] = b[8 + i];
      return S_OK;
    });
  }

 private:
  GUID id_{};
};

class NameObject : public IGPName, public IName, public IGPDataTypeName, public IPersistStream {
 public:
  using Interfaces = InterfaceList<IGPName, IName, IGPDataTypeName, IPersistStream, Alias<IPersist, IPersistStream>>;
  virtual ~NameObject() = default;

  HRESULT get_Name(BSTR* name) override { return OutText(name_, name); }
  HRESULT put_Name(BSTR name) override { return Set(&name_, name); }
  HRESULT get_DisplayName(BSTR* name) override { return OutText(displayName_, name); }
  HRESULT put_DisplayName(BSTR name) override { return Set(&displayName_, name); }
  HRESULT get_Description(BSTR* text) override { return OutText(description_, text); }
  HRESULT put_Description(BSTR text) override { return Set(&description_, text); }
  HRESULT get_Category(BSTR* text) override { return OutText(category_, text); }
  HRESULT put_Category(BSTR text) override { return Set(&category_, text); }
  HRESULT get_Factory(IGPDataTypeFactory** factory) override { return factory_.CopyTo(factory); }
  // Null is accepted and drops the factory; Open then fails until another is set.
  HRESULT putref_Factory(IGPDataTypeFactory* factory) override {
    factory_ = factory;
    return S_OK;
  }

  // IName: the name string is the data type name.
  HRESULT put_NameString(BSTR text) override { return Set(&name_, text); }
  HRESULT get_NameString(BSTR* text) override { return OutText(name_, text); }
  HRESULT Open(IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!factory_) return E_FAIL;
    Bstr name(name_);
    ComPtr<IGPDataType> type;
    // Only the name and the factory matter for this; the other texts are for display. The factory
    // is asked on each call, nothing is kept here.
    HRESULT hr = factory_->GetDataType(name.Get(), type.Put());
    if (FAILED(hr)) return hr;
    if (!type) return E_FAIL;
    return type->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
  }

  // IPersistStream: records hold the full name of a data type (version 1:
  // the four texts, then the factory's class identifier as text, empty for
  // none). A loaded name makes its factory again by that identifier.
  HRESULT GetClassID(CLSID* clsid) override { return Answer(clsid, CLSID_GPName); }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Save(IStream* stream, BOOL) override {
    if (!stream) return E_POINTER;
    return Guarded([&] {
      std::u16string factory;
      if (factory_) {
        ComPtr<IUID> id;
        Variant text;
        if (SUCCEEDED(factory_->GetFactoryClassID(id.Put())) && id && SUCCEEDED(id->get_Value(text.Out())) &&
            text.vt == VT_BSTR)
          factory.assign(View(text.bstrVal));
      }
      HRESULT hr = gp::WriteU16(stream, kNameRecordVersion);
      for (const std::u16string* t : {&name_, &displayName_, &description_, &category_, &factory})
        if (SUCCEEDED(hr)) hr = gp::WriteText(stream, *t);
      return hr;
    });
  }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&] {
      std::uint16_t version = 0;
      if (FAILED(gp::ReadU16(stream, &version)) || version > kNameRecordVersion) return E_FAIL;
      Bstr texts[5];
      for (Bstr& t : texts)
        if (FAILED(gp::ReadText(stream, t.Out()))) return E_FAIL;
      ComPtr<IGPDataTypeFactory> factory;
      GUID clsid{};
      if (!texts[4].Empty() && GuidFromString(texts[4].Utf8(), &clsid))
        (void)CreateAndRun(clsid, &factory);  // a factory that cannot be made leaves the name without one
      name_ = Text(texts[0].Get());
      displayName_ = Text(texts[1].Get());
      description_ = Text(texts[2].Get());
      category_ = Text(texts[3].Get());
      factory_ = factory;
      return S_OK;
    });
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = 2 + 5 * 4 + 2 * (name_.size() + displayName_.size() + description_.size() + category_.size() + 38);
    return S_OK;
  }

 private:
  static constexpr std::uint16_t kNameRecordVersion = 1;

  [[nodiscard]] static HRESULT Set(std::u16string* field, BSTR text) {
    return Guarded([&] {
      *field = Text(text);
      return S_OK;
    });
  }

  std::u16string name_, displayName_, description_, category_;
  ComPtr<IGPDataTypeFactory> factory_;
};

// Walks a list of its own, fixed at creation, and holds a reference to each name in it.
class NameEnumerator : public IEnumGPName {
 public:
  using Interfaces = InterfaceList<IEnumGPName>;
  explicit NameEnumerator(std::vector<ComPtr<IGPName>> items) : items_(std::move(items)) {}
  virtual ~NameEnumerator() = default;

  HRESULT Next(IGPName** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // At the end the position stays put, so further calls keep answering S_FALSE with a null item
    // until Reset.
    if (pos_ >= items_.size()) return S_FALSE;
    return items_[pos_++].CopyTo(item);
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IGPName>> items_;
  std::size_t pos_ = 0;
};

struct CoreType {
  const char16_t* name;
  const char16_t* displayName;
  const char16_t* description;
  const CLSID* clsid;
};

// The single source for the factory below: a row added here can be made, named and listed without
// other changes. The row order is the order of the listing.
constexpr CoreType kCoreTypes[] = {
    {u"GPString", u"String", u"A text", &CLSID_GPStringType},
    {u"GPDouble", u"Double", u"A floating-point number", &CLSID_GPDoubleType},
    {u"GPLong", u"Long", u"A 32-bit whole number", &CLSID_GPLongType},
    {u"GPBoolean", u"Boolean", u"True or false", &CLSID_GPBooleanType},
};

// Ignores case, unlike ToolCatalogue::Find: "gplong" finds GPLong. Names built from the row carry
// the table's spelling, not the caller's.
const CoreType* FindCoreType(std::u16string_view name) {
  for (const auto& t : kCoreTypes)
    if (EqualsNoCase(name, t.name)) return &t;
  return nullptr;
}

class CoreDataTypeFactory : public IGPDataTypeFactory {
 public:
  using Interfaces = InterfaceList<IGPDataTypeFactory>;
  virtual ~CoreDataTypeFactory() = default;

  HRESULT GetFactoryClassID(IUID** id) override { return MakeUid(CLSID_GPCoreDataTypeFactory, id); }

  HRESULT GetDataType(BSTR name, IGPDataType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    const CoreType* t = FindCoreType(View(name));
    // The failure tells the caller that this factory does not serve the name; MakeOneType then
    // turns to its next factory.
    if (!t) return E_FAIL;
    ComPtr<IGPDataType> made;
    HRESULT hr = CreateAndRun(*t->clsid, &made);
    if (FAILED(hr)) return hr;
    *type = made.Detach();
    return S_OK;
  }

  // Makes only the name object; the type itself is created when Open on that name calls back to
  // GetDataType.
  HRESULT GetDataTypeName(BSTR name, IGPName** nameObject) override {
    if (!nameObject) return E_POINTER;
    *nameObject = nullptr;
    const CoreType* t = FindCoreType(View(name));
    if (!t) return E_FAIL;
    return MakeName(*t, nameObject);
  }

  HRESULT GetDataTypeNames(IEnumGPName** names) override {
    if (!names) return E_POINTER;
    *names = nullptr;
    return Guarded([&] {
      std::vector<ComPtr<IGPName>> items;
      for (const auto& t : kCoreTypes) {
        ComPtr<IGPName> n;
        HRESULT hr = MakeName(t, n.Put());
        // One name that cannot be made fails the whole listing, so a caller never gets a shortened
        // list as if it were complete.
        if (FAILED(hr)) return hr;
        items.push_back(std::move(n));
      }
      return MakeNameEnumerator(std::move(items), names);
    });
  }

 private:
  [[nodiscard]] HRESULT MakeName(const CoreType& t, IGPName** out) {
    return MakeDataTypeName(t.name, t.displayName, t.description, u"Basic", this, out);
  }
};

}  // namespace

[[nodiscard]] HRESULT MakeUid(REFCLSID clsid, IUID** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    ComPtr<IUID> uid;
    HRESULT hr = CreateAndRun(CLSID_UID, &uid);
    if (FAILED(hr)) return hr;
    Variant text = Variant::Text(AsciiText(GuidToString(clsid)));
    hr = uid->put_Value(&text);
    if (FAILED(hr)) return hr;
    *out = uid.Detach();
    return S_OK;
  });
}

[[nodiscard]] HRESULT MakeDataTypeName(std::u16string_view name, std::u16string_view displayName,
                                       std::u16string_view description, std::u16string_view category,
                                       IGPDataTypeFactory* factory, IGPName** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&] {
    ComPtr<IGPName> made;
    HRESULT hr = CreateAndRun(CLSID_GPName, &made);
    if (FAILED(hr)) return hr;
    Bstr n(name), d(displayName), t(description), c(category);
    made->put_Name(n.Get());
    made->put_DisplayName(d.Get());
    made->put_Description(t.Get());
    made->put_Category(c.Get());
    made->putref_Factory(factory);
    *out = made.Detach();
    return S_OK;
  });
}

[[nodiscard]] HRESULT MakeNameEnumerator(std::vector<ComPtr<IGPName>> items, IEnumGPName** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&] { return ComObject<NameEnumerator>::Create(out, std::move(items)); });
}

}  // namespace ka::host

// The class identifiers here must agree with those used elsewhere in the code: MakeUid and
// MakeDataTypeName create their objects by them, and NameObject and the factory report theirs to
// callers.
KA_HOST_CLASS(CLSID_UID, ka::host::UidObject)
KA_HOST_CLASS(CLSID_GPName, ka::host::NameObject)
KA_HOST_CLASS(CLSID_GPCoreDataTypeFactory, ka::host::CoreDataTypeFactory)
