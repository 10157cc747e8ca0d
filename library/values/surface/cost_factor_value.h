// What the horizontal and the vertical factor values share. Both are thin
// owners of host cost factor objects: the current factor the value stands
// for, and one memory per kind that receives every parameter set given for
// that kind, so that a kind's parameters survive Empty and kind changes.
// The value parses the text form, checks the cut angles, and persists the
// current factor; the host object knows the keywords, renders the text and
// evaluates the factor.
//
// Traits of a factor value:
//   using Host = IRasterHorizontalFactor;          // host interface
//   using Own = IGPKaHorizontalFactor;             // the value's main interface
//   static constexpr const CLSID& kHostClsid, kClsid, kTypeClsid;
//   static constexpr char16_t kClassName[], kKindElement[];
//   static constexpr LONG kKindCount, kTableKind;
//   static constexpr std::array<std::array<const char16_t*, 4>, N> kXmlNames;  // per kind
//   static LONG CheckAngles(LONG kind, const double* parameters);  // 0 or a message code
#pragma once

#include <array>
#include <cmath>
#include <string>

#include "interfaces/ka_fuzzy_cost.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

// The data type of a factor value. Traits add:
//   using OwnType = IGPKaHorizontalFactorType;
//   static constexpr const CLSID& kControlClsid;
//   static constexpr std::uint32_t kDisplayNameId;
template <class Traits>
class CostFactorType : public frame::Unknown, public GPDataType, public Traits::OwnType {
 public:
  using Interfaces = InterfaceList<typename Traits::OwnType, IGPDataType, IClone>;

  CostFactorType() {
    SetFields(skel::MakeTypeFields({Traits::kClassName, Traits::kDisplayNameId, &Traits::kTypeClsid, &Traits::kClsid,
                                    &Traits::kControlClsid, &Traits::OwnType::iid, &Traits::Own::iid}));
  }

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override {
    static constexpr std::array<const IID*, 1> accepted{&Traits::OwnType::iid};
    return skel::Guarded([&] { return skel::ValidateDataTypeAgainst(candidate, accepted, message); });
  }
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override {
    static constexpr std::array<const IID*, 1> accepted{&Traits::Own::iid};
    return skel::Guarded([&] { return skel::ValidateValueAgainst(value, domain, accepted, message); });
  }
};

template <class Traits>
class CostFactorValue : public frame::Unknown, public GPValue {
 public:
  using Host = typename Traits::Host;
  static constexpr LONG kKinds = Traits::kKindCount;
  static constexpr std::uint16_t kRecordVersion = 1;

  CostFactorValue() {
    SetClassIds(Traits::kClsid, Traits::kTypeClsid);
    builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
    // A value without its factor, or with one that refuses its default, is
    // no value: the factory answers E_FAIL.
    if (HRESULT hr = DoSetDefault(); FAILED(hr)) {
      if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
      throw std::runtime_error("no host cost factor");
    }
  }

  // ---- shared operations of the own interfaces ----------------------------------

  [[nodiscard]] HRESULT DoSetDefault() {
    if (!current_) {
      HRESULT hr = CreateAndRun(Traits::kHostClsid, &current_);
      if (!current_) return skel::FailureOf(hr);
    }
    kind_ = 1;
    empty_ = false;
    return current_->SetDefault();
  }

  // The setters: the kind's memory first, then the current factor.
  [[nodiscard]] HRESULT SetNumbers(LONG kind, LONG count, const double* numbers) {
    return skel::Guarded([&]() -> HRESULT {
      Host* memory = Memory(kind);
      if (!memory || !current_) return E_FAIL;
      HRESULT hr = memory->SetKind(kind, count, numbers);
      if (FAILED(hr)) return hr;
      kind_ = kind;
      hr = current_->SetKind(kind, count, numbers);
      if (SUCCEEDED(hr)) SetModified();
      return hr;
    });
  }

  [[nodiscard]] HRESULT SetVariants(LONG kind, std::initializer_list<const VARIANT*> variants) {
    std::array<double, kMaxCostFactorParameters> numbers{};
    LONG count = 0;
    for (const VARIANT* v : variants) {
      if (!v) return E_POINTER;
      Variant number;
      if (FAILED(VariantChangeType(&number, v, 0, VT_R8))) return E_INVALIDARG;
      numbers[static_cast<std::size_t>(count++)] = number.dblVal;
    }
    return SetNumbers(kind, count, numbers.data());
  }

  [[nodiscard]] HRESULT DoSetTable(BSTR path) {
    return skel::Guarded([&]() -> HRESULT {
      Host* memory = Memory(Traits::kTableKind);
      if (!memory || !current_) return E_FAIL;
      HRESULT hr = memory->SetTable(path);
      if (FAILED(hr)) return hr;
      kind_ = Traits::kTableKind;
      hr = current_->SetTable(path);
      if (SUCCEEDED(hr)) SetModified();
      return hr;
    });
  }

  [[nodiscard]] HRESULT DoGetKind(LONG* kind) {
    if (!kind) return E_POINTER;
    if (!current_) return E_FAIL;
    HRESULT hr = current_->get_FactorKind(kind);
    return FAILED(hr) ? hr : S_OK;
  }

  [[nodiscard]] HRESULT DoGetHost(Host** host) {
    if (!host) return E_POINTER;
    *host = nullptr;
    if (!current_) return E_FAIL;
    *host = current_.Get();
    (*host)->AddRef();
    return S_OK;
  }

  // The queries: the kind's memory when there is one, then the current
  // factor, whose answer wins when it gives one (a host factor answers for
  // its current kind only). The host's defaults stand when neither does,
  // so that the arguments always come back filled.
  [[nodiscard]] HRESULT QueryNumbers(LONG kind, std::initializer_list<double*> outs) {
    for (double* p : outs)
      if (!p) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      if (!current_) return E_FAIL;
      const LONG count = static_cast<LONG>(outs.size());
      std::array<double, kMaxCostFactorParameters> numbers{};
      HRESULT hr = Remembered(kind, count, numbers.data());
      if (FAILED(hr)) return hr;
      hr = current_->QueryKind(kind, count, numbers.data());
      if (FAILED(hr)) return hr;
      std::size_t i = 0;
      for (double* p : outs) *p = numbers[i++];
      return S_OK;
    });
  }

  [[nodiscard]] HRESULT DoQueryTable(BSTR* path) {
    if (!path) return E_POINTER;
    *path = nullptr;
    return skel::Guarded([&]() -> HRESULT {
      if (!current_) return E_FAIL;
      Bstr answer;
      if (Host* memory = memories_[static_cast<std::size_t>(Traits::kTableKind - 1)].Get())
        if (FAILED(memory->QueryTable(answer.Out()))) answer = Bstr();
      Bstr held;
      HRESULT hr = current_->QueryTable(held.Out());
      if (FAILED(hr)) return hr;
      if (hr == S_OK) answer = std::move(held);
      // No table given yet: the empty text.
      *path = answer.Empty() ? SysAllocString(u"") : answer.Detach();
      return *path ? S_OK : E_OUTOFMEMORY;
    });
  }

  // ---- IGPValue ---------------------------------------------------------------------

  HRESULT IsEmpty(VARIANT_BOOL* empty) override { return Answer(empty, VARIANT_FALSE); }

  HRESULT Empty() override {
    GPValue::Empty();
    return DoSetDefault();
  }

  HRESULT GetAsText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!current_) {
      HRESULT hr = CreateAndRun(Traits::kHostClsid, &current_);
      if (hr == E_OUTOFMEMORY) return hr;
    }
    if (!current_) return S_FALSE;
    return current_->AsText(text);
  }

  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    return skel::Guarded([&]() -> HRESULT {
      skel::ThrowIfOutOfMemory(Empty());
      return ParseText(text, message);
    });
  }

  // ---- IClone --------------------------------------------------------------------------

  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    auto source = QueryAs<typename Traits::OwnPS>(other);
    if (!source || !QueryAs<typename Traits::Own>(other)) return E_INVALIDARG;
    return skel::Guarded([&]() -> HRESULT {
      ComPtr<Host> factor;
      HRESULT hr = source->get_HostFactor(factor.Put());
      if (FAILED(hr)) return hr;
      if (!factor) return E_FAIL;
      return ApplyHostFactor(factor.Get());
    });
  }

  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      auto own = QueryAs<typename Traits::Own>(other);
      auto ps = QueryAs<typename Traits::OwnPS>(other);
      if (!own || !ps || !current_) return S_OK;
      LONG theirs = 0, mine = 0;
      if (FAILED(skel::ThrowIfOutOfMemory(own->get_FactorKind(&theirs))) || FAILED(DoGetKind(&mine)) || theirs != mine)
        return S_OK;
      ComPtr<Host> factor;
      if (FAILED(skel::ThrowIfOutOfMemory(ps->get_HostFactor(factor.Put()))) || !factor) return S_OK;
      auto mineClone = current_.template As<IClone>();
      auto theirClone = factor.template As<IClone>();
      if (!mineClone || !theirClone) return S_OK;
      return skel::ThrowIfOutOfMemory(mineClone->IsEqual(theirClone.Get(), equal));
    });
  }

  // ---- IPersistStream --------------------------------------------------------------------

  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      if (!current_) return E_FAIL;
      HRESULT hr =
          SaveValueRecord(stream, kRecordVersion, clearDirty, [&] { return gp::SaveObject(stream, current_.Get()); });
      return skel::FailureOr(hr);
    });
  }

  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      skel::ThrowIfOutOfMemory(Empty());
      std::uint16_t version = 0;
      HRESULT hr = gp::ReadU16(stream, &version);
      if (FAILED(hr)) return skel::FailureOf(hr);
      if (version > kRecordVersion) return E_FAIL;
      hr = GPValue::Load(stream);
      if (FAILED(hr)) return skel::FailureOf(hr);
      ComPtr<Host> factor;
      hr = gp::LoadObject(stream, Host::iid, factor.PutVoid());
      if (FAILED(hr) || !factor) return skel::FailureOf(hr);
      hr = ApplyHostFactor(factor.Get());
      if (FAILED(hr)) return hr;
      dirty_ = false;
      return S_OK;
    });
  }

  // ---- IXMLSerialize ------------------------------------------------------------------------

  HRESULT Serialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      HRESULT hr = skel::SetXmlType(data, Traits::kClassName);
      if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
      if (FAILED(hr)) return hr;
      if (empty_ || !current_) return S_OK;
      LONG kind = 0;
      hr = DoGetKind(&kind);
      if (FAILED(hr)) return hr;
      Bstr keyword;
      if (kind >= 1 && kind <= kKinds) skel::ThrowIfOutOfMemory(current_->KindKeyword(kind, keyword.Out()));
      hr = skel::AddXmlText(data, Traits::kKindElement, keyword.View());
      if (FAILED(hr)) return hr;
      if (kind < 1 || kind > kKinds) return S_OK;
      if (kind == Traits::kTableKind) {
        Bstr path;
        hr = DoQueryTable(path.Out());
        if (FAILED(hr)) return hr;
        hr = skel::AddXmlText(data, u"Table", path.View());
        return FAILED(hr) ? hr : S_OK;
      }
      std::array<double, kMaxCostFactorParameters> numbers{};
      const LONG count = Count(kind);
      hr = QueryInto(kind, count, numbers.data());
      if (FAILED(hr)) return hr;
      for (LONG i = 0; i < count; ++i) {
        hr = skel::AddXmlDouble(data, Name(kind, i), numbers[static_cast<std::size_t>(i)]);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    });
  }

  HRESULT Deserialize(IXMLSerializeData* data) override {
    if (!data) return E_POINTER;
    return skel::Guarded([&]() -> HRESULT {
      skel::ThrowIfOutOfMemory(Empty());
      HRESULT hr = GPValue::Deserialize(data);
      if (FAILED(hr)) return hr;
      const bool recordEmpty = empty_;
      empty_ = false;  // the value always stands for a factor
      if (recordEmpty || !current_) return S_OK;
      Bstr keyword;
      if (skel::ReadXmlText(data, Traits::kKindElement, &keyword) != S_OK) return E_FAIL;
      LONG kind = 0;
      current_->KeywordKind(keyword.Get(), &kind);
      kind_ = kind;
      if (kind < 1 || kind > kKinds) return S_OK;
      if (kind == Traits::kTableKind) {
        Bstr path;
        hr = skel::ReadXmlText(data, u"Table", &path);
        if (hr != S_OK) return hr;
        return skel::FailureOr(DoSetTable(path.Get()));
      }
      std::array<double, kMaxCostFactorParameters> numbers{};
      const LONG count = Count(kind);
      for (LONG i = 0; i < count; ++i) {
        hr = skel::ReadXmlDouble(data, Name(kind, i), &numbers[static_cast<std::size_t>(i)]);
        if (hr != S_OK) return hr;  // absent: S_FALSE, nothing set
      }
      hr = SetNumbers(kind, count, numbers.data());
      return FAILED(hr) ? hr : S_OK;
    });
  }

 protected:
  Host* Current() const { return current_.Get(); }

 private:
  // The memory of a kind, made on first use; null when it cannot be made.
  Host* Memory(LONG kind) {
    if (kind < 1 || kind > kKinds) return nullptr;
    auto& memory = memories_[static_cast<std::size_t>(kind - 1)];
    if (!memory) skel::ThrowIfOutOfMemory(CreateAndRun(Traits::kHostClsid, &memory));
    return memory.Get();
  }

  // The host's defaults of a kind, then what its memory holds, if any.
  [[nodiscard]] HRESULT Remembered(LONG kind, LONG count, double* numbers) {
    HRESULT hr = current_->DefaultParameters(kind, count, numbers);
    if (FAILED(hr)) return hr;
    if (Host* memory = memories_[static_cast<std::size_t>(kind - 1)].Get()) {
      hr = memory->QueryKind(kind, count, numbers);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // Parameter counts come from the host object, so the value never
  // disagrees with it about a kind's shape.
  LONG Count(LONG kind) const {
    LONG count = 0;
    if (!current_ || FAILED(current_->get_ParameterCount(kind, &count))) return 0;
    return std::min(count, kMaxCostFactorParameters);
  }

  static const char16_t* Name(LONG kind, LONG i) {
    return Traits::kXmlNames[static_cast<std::size_t>(kind - 1)][static_cast<std::size_t>(i)];
  }

  // The value's own query of a kind into an array.
  [[nodiscard]] HRESULT QueryInto(LONG kind, LONG count, double* numbers) {
    switch (count) {
      case 1:
        return QueryNumbers(kind, {&numbers[0]});
      case 2:
        return QueryNumbers(kind, {&numbers[0], &numbers[1]});
      case 3:
        return QueryNumbers(kind, {&numbers[0], &numbers[1], &numbers[2]});
      default:
        return QueryNumbers(kind, {&numbers[0], &numbers[1], &numbers[2], &numbers[3]});
    }
  }

  // Takes over what another factor stands for: its kind and that kind's
  // parameters, through this value's own setters. Everything is read
  // before this value changes, so a value can be given its own factor.
  [[nodiscard]] HRESULT ApplyHostFactor(Host* factor) {
    LONG kind = 0;
    HRESULT hr = factor->get_FactorKind(&kind);
    if (FAILED(hr)) return hr;
    if (kind < 1 || kind > kKinds) return E_FAIL;
    std::array<double, kMaxCostFactorParameters> numbers{};
    Bstr path;
    LONG count = 0;
    if (kind == Traits::kTableKind) {
      hr = factor->QueryTable(path.Out());
    } else {
      hr = factor->get_ParameterCount(kind, &count);
      if (SUCCEEDED(hr) && (count < 0 || count > kMaxCostFactorParameters)) hr = E_FAIL;
      if (SUCCEEDED(hr)) hr = factor->QueryKind(kind, count, numbers.data());
    }
    // A factor answers for its own kind; one that does not is broken.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    skel::ThrowIfOutOfMemory(Empty());
    kind_ = kind;
    return kind == Traits::kTableKind ? DoSetTable(path.Get()) : SetNumbers(kind, count, numbers.data());
  }

  [[nodiscard]] HRESULT ParseText(BSTR text, IGPMessage** message) {
    auto invalid = [&] { return skel::BuildInvalidValue(builder_.Get(), this, message); };
    // U+0000 has no place in a text (XML cannot hold it): refused, not cut.
    if (skel::HasNul(View(text))) return invalid();
    if (!current_) return invalid();
    skel::TokenReader tokens;
    if (!tokens.Start(View(text), u" ")) return invalid();
    std::u16string_view keyword;
    if (tokens.Next(&keyword) != S_OK) return invalid();
    LONG kind = 0;
    current_->KeywordKind(skel::CallText(keyword, skel::CallText::Upper{}).Get(), &kind);
    if (kind < 1 || kind > kKinds) return invalid();

    if (kind == Traits::kTableKind) {
      // The first token names the file; what follows it is ignored.
      std::u16string_view file;
      if (tokens.Next(&file) != S_OK) return invalid();
      if (FAILED(skel::ThrowIfOutOfMemory(DoSetTable(Bstr(file).Get())))) return invalid();
      return skel::BuildSuccess(builder_.Get(), message);
    }

    // A parameter left out (or given as "#") keeps what the kind's memory
    // holds: the parameters last given for the kind, or the host's
    // defaults for a kind never given. The current factor was just reset
    // by Empty, so only the memory can still know them.
    const LONG count = Count(kind);
    std::array<double, kMaxCostFactorParameters> numbers{};
    if (FAILED(skel::ThrowIfOutOfMemory(Remembered(kind, count, numbers.data())))) return invalid();
    for (LONG i = 0; i < count; ++i) {
      std::u16string_view token;
      HRESULT hr = tokens.Next(&token);
      if (FAILED(hr)) return invalid();
      if (hr != S_OK) break;
      if (token == u"#") continue;
      double v = 0;
      // The tokenizer's conversion decides what a token is worth.
      if (FAILED(tokens.ToDouble(token, &v))) return invalid();
      numbers[static_cast<std::size_t>(i)] = v;
    }
    if (const LONG code = Traits::CheckAngles(kind, numbers.data()))
      return skel::BuildMessage(builder_.Get(), E_FAIL, code, message);
    if (skel::ThrowIfOutOfMemory(SetNumbers(kind, count, numbers.data())) != S_OK) return invalid();
    return skel::BuildSuccess(builder_.Get(), message);
  }

  LONG kind_ = 1;
  ComPtr<Host> current_;
  std::array<ComPtr<Host>, static_cast<std::size_t>(kKinds)> memories_;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
