// The host model with its variables, processes and tool parameters, and
// the producer lookup service.
#include "host/model/model.h"

#include <atomic>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/host_model_clsids.h"
#include "host/held_value.h"
#include "host/host_class.h"
#include "host/model/model_support.h"
#include "platform/creation.h"

namespace ka::host::model {

std::u16string ElementNameOf(IUnknown* element) {
  auto e = QueryAs<IGPModelElement>(element);
  Bstr name;
  if (!e || FAILED(e->ElementName(name.Out()))) return {};
  return std::u16string(name.View());
}

namespace {

std::atomic<std::uint64_t> g_memberRenames{0};

// The element name and the models joined that variables and processes
// share. Nearly every element joins one model; a second and further ones
// are kept aside.
class MemberName : public IGPModelMember {
 public:
  HRESULT MemberOf(std::uint64_t model) override {
    if (model == 0) return S_FALSE;
    if (first_ == model) return S_OK;
    for (std::uint64_t m : more_)
      if (m == model) return S_OK;
    return S_FALSE;
  }
  HRESULT JoinModel(std::uint64_t model) override {
    if (model == 0) return E_INVALIDARG;
    if (MemberOf(model) == S_OK) return S_FALSE;
    return Guarded([&] {
      if (first_ == 0) {
        first_ = model;
      } else {
        more_.push_back(model);
      }
      joined_ = true;
      return S_OK;
    });
  }
  HRESULT LeaveModel(std::uint64_t model) override {
    if (model != 0 && first_ == model) {
      first_ = 0;
    } else {
      for (std::size_t i = 0; i < more_.size(); ++i)
        if (more_[i] == model) {
          more_.erase(more_.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    }
    return S_OK;
  }

 protected:
  [[nodiscard]] HRESULT GetName(BSTR* name) { return OutText(name_, name); }
  [[nodiscard]] HRESULT PutName(BSTR name) {
    return Guarded([&] {
      name_ = std::u16string(View(name));
      if (joined_) g_memberRenames.fetch_add(1, std::memory_order_relaxed);
      return S_OK;
    });
  }

 private:
  std::u16string name_;
  // Once joined, renames are counted even after the element left.
  bool joined_ = false;
  std::uint64_t first_ = 0;
  std::vector<std::uint64_t> more_;
};

std::atomic<std::uint64_t> g_modelSerials{0};

}  // namespace

std::uint64_t MemberRenames() { return g_memberRenames.load(std::memory_order_relaxed); }

namespace {

// ---- variable -------------------------------------------------------------------

// A variable stands for the value it holds wherever a value is expected.
class GPModelVariable : public IGPModelElement,
                        public IGPModelVariable,
                        public HeldValue,
                        public IGPVariable,
                        public MemberName {
 public:
  using Interfaces = InterfaceList<IGPModelElement, IGPModelVariable, IGPValue, IGPVariable, IGPModelMember>;
  virtual ~GPModelVariable() = default;

  // IGPModelElement
  HRESULT ElementName(BSTR* name) override { return GetName(name); }
  HRESULT SetElementName(BSTR name) override { return PutName(name); }

  // IGPModelVariable
  HRESULT SetVariableDataType(IGPDataType* type) override {
    type_ = type;
    return S_OK;
  }
  HRESULT VariableDataType(IGPDataType** type) override { return HandOutHeld(type_, type); }
  HRESULT SetVariableValue(IGPValue* value) override {
    // A variable never holds itself: a cycle would hang whoever unpacks it.
    if (value && SameObject(value, static_cast<IGPValue*>(this))) return E_INVALIDARG;
    value_ = value;
    return S_OK;
  }
  HRESULT VariableValue(IGPValue** value) override { return HandOutHeld(value_, value); }
  HRESULT SetDerived(VARIANT_BOOL derived) override {
    derived_ = derived != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Derived(VARIANT_BOOL* derived) override { return Answer(derived, AsBool(derived_)); }

  // IGPValue is the held value's (HeldValue); IGPVariable asks the same.
  HRESULT get_DataType(IGPDataType** type) override { return HeldValue::get_DataType(type); }

  // IGPVariable
  HRESULT get_Value(IGPValue** value) override { return HandOutHeld(value_, value); }
  HRESULT putref_Value(IGPValue* value) override { return SetVariableValue(value); }
  HRESULT putref_DataType(IGPDataType* type) override { return SetVariableDataType(type); }
  HRESULT get_Name(BSTR* name) override { return GetName(name); }
  HRESULT put_Name(BSTR name) override { return PutName(name); }

 private:
  bool derived_ = false;
};

// ---- parameters -------------------------------------------------------------------

// A parameter of a bound tool. Its description stays the tool's: name,
// type and direction are asked of the tool when asked of the parameter, and
// the tool's default value is made the first time the value is read, so
// that binding a tool costs nothing per parameter the caller never reads.
class GPProcessParameter : public IGPProcessParameter {
 public:
  using Interfaces = InterfaceList<IGPProcessParameter>;
  GPProcessParameter(ComPtr<IGPTool> tool, LONG index) : tool_(std::move(tool)), index_(index) {}
  virtual ~GPProcessParameter() = default;

  HRESULT SetParameterValue(IGPValue* value) override {
    value_ = value;
    valueMade_ = true;
    return S_OK;
  }
  HRESULT ParameterValue(IGPValue** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!valueMade_) {
      HRESULT hr = Guarded([&] {
        MakeDefault();
        return S_OK;
      });
      if (FAILED(hr)) return hr;
    }
    return HandOutHeld(value_, value);
  }
  HRESULT SetAltered(VARIANT_BOOL altered) override {
    altered_ = altered != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Altered(VARIANT_BOOL* altered) override { return Answer(altered, AsBool(altered_)); }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    return tool_->get_ParameterName(index_, name);
  }
  HRESULT get_DataType(IGPDataType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    // A type no factory serves leaves the parameter untyped; the tool
    // still binds, as a host binds a tool whose type library is missing.
    if (FAILED(tool_->get_ParameterDataType(index_, type))) {
      if (*type) (*type)->Release();
      *type = nullptr;
    }
    return *type ? S_OK : S_FALSE;
  }
  HRESULT get_Direction(LONG* direction) override {
    if (!direction) return E_POINTER;
    *direction = GPParameterDirectionInput;
    return tool_->get_ParameterDirection(index_, direction);
  }

 private:
  // The tool's default; a parameter whose tool gives none holds a new
  // value of its type, or nothing when it has no type either.
  void MakeDefault() {
    valueMade_ = true;
    ComPtr<IGPValue> value;
    if (FAILED(tool_->get_ParameterDefault(index_, value.Put())) || !value) {
      value.Reset();
      ComPtr<IGPDataType> type;
      if (get_DataType(type.Put()) == S_OK && type) type->CreateValue(value.Put());
    }
    value_ = std::move(value);
  }

  ComPtr<IGPTool> tool_;
  LONG index_;
  ComPtr<IGPValue> value_;
  bool valueMade_ = false;
  bool altered_ = false;
};

// The parameters of a process, each made when first asked for.
class GPProcessParameters : public IGPProcessParameters {
 public:
  using Interfaces = InterfaceList<IGPProcessParameters>;
  virtual ~GPProcessParameters() = default;

  HRESULT get_Count(LONG* count) override { return Answer(count, static_cast<LONG>(items_.size())); }
  HRESULT ParameterAt(LONG index, IGPProcessParameter** parameter) override {
    if (!parameter) return E_POINTER;
    *parameter = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return S_FALSE;
    auto& item = items_[static_cast<std::size_t>(index)];
    if (!item) {
      HRESULT hr = Guarded([&] {
        item = MakeObject<GPProcessParameter>(tool_, index);
        return S_OK;
      });
      if (FAILED(hr)) return hr;
    }
    *parameter = item.Get();
    item->AddRef();
    return S_OK;
  }

  void Bind(ComPtr<IGPTool> tool, std::size_t count) {
    std::vector<ComPtr<ComObject<GPProcessParameter>>> items(count);
    items_ = std::move(items);
    tool_ = std::move(tool);
  }

 private:
  ComPtr<IGPTool> tool_;
  std::vector<ComPtr<ComObject<GPProcessParameter>>> items_;
};

// ---- process -----------------------------------------------------------------------

class GPModelProcess : public IGPModelElement, public IGPModelProcess, public MemberName {
 public:
  using Interfaces = InterfaceList<IGPModelElement, IGPModelProcess, IGPModelMember>;
  GPModelProcess() : parameters_(MakeObject<GPProcessParameters>()) {}
  virtual ~GPModelProcess() = default;

  HRESULT ElementName(BSTR* name) override { return GetName(name); }
  HRESULT SetElementName(BSTR name) override { return PutName(name); }

  HRESULT SetProcessTool(IGPTool* tool) override {
    if (!tool) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      LONG count = 0;
      HRESULT hr = tool->get_ParameterCount(&count);
      if (FAILED(hr)) return hr;
      // The types are made now, as a tool is bound (a tool keeps the types
      // it made); the parameters and their values when first asked for.
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IGPDataType> type;
        tool->get_ParameterDataType(i, type.Put());
      }
      parameters_->Bind(ComPtr<IGPTool>(tool), static_cast<std::size_t>(count > 0 ? count : 0));
      tool_ = tool;
      return S_OK;
    });
  }
  HRESULT ProcessTool(IGPTool** tool) override { return HandOutHeld(tool_, tool); }
  HRESULT ProcessParameters(IGPProcessParameters** parameters) override {
    if (!parameters) return E_POINTER;
    return parameters_->QueryInterface(IGPProcessParameters::iid, reinterpret_cast<void**>(parameters));
  }
  HRESULT ProcessEnvironments(IGPEnvironmentList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    return Guarded([&]() -> HRESULT {
      if (!environments_) {
        HRESULT hr = CreateAndRun(CLSID_GPEnvironmentList, &environments_);
        if (FAILED(hr)) return hr;
      }
      return environments_.CopyTo(list);
    });
  }

 private:
  ComPtr<IGPTool> tool_;
  ComPtr<ComObject<GPProcessParameters>> parameters_;
  ComPtr<IGPEnvironmentList> environments_;
};

// The folded names of a model's elements, each to the position of the
// first element of that name: one open-addressed table of positions over
// one buffer of keys. A slot holds the first characters of its key, so
// that a look-up of a short name in a large model touches one place of
// memory, and a long one two.
class NameIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  void Clear() {
    slots_.clear();
    keys_.clear();
    used_ = 0;
  }
  std::size_t Find(std::u16string_view key) const {
    if (slots_.empty() || key.size() > kLongest) return npos;
    std::uint32_t hash = Hash(key);
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      const Slot& s = slots_[i];
      if (s.position == kEmpty) return npos;
      if (s.hash == hash && Same(s, key)) return s.position;
    }
  }
  // Adds the key unless it is there already.
  void TryEmplace(std::u16string_view key, std::size_t position) {
    // A model of more elements, or a name longer, than these hold is far
    // beyond any model; such an element is simply not found by name.
    if (key.size() > kLongest || position >= kEmpty || keys_.size() + key.size() >= kEmpty) return;
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    std::uint32_t hash = Hash(key);
    std::size_t i = hash & Mask();
    for (; slots_[i].position != kEmpty; i = (i + 1) & Mask())
      if (slots_[i].hash == hash && Same(slots_[i], key)) return;
    Slot made;
    made.hash = hash;
    made.position = static_cast<std::uint32_t>(position);
    made.keyAt = static_cast<std::uint32_t>(keys_.size());
    made.keySize = static_cast<std::uint32_t>(key.size());
    for (std::size_t k = 0; k < key.size() && k < kInline; ++k) made.head[k] = key[k];
    if (key.size() > kInline) keys_.append(key.substr(kInline));
    slots_[i] = made;
    ++used_;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kLongest = 0x7FFFFFFF;
  static constexpr std::size_t kInline = 8;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = kEmpty;
    std::uint32_t keyAt = 0;  // of the characters past the head, in keys_
    std::uint32_t keySize = 0;
    char16_t head[kInline] = {};
  };
  static std::uint32_t Hash(std::u16string_view key) {
    std::size_t h = std::hash<std::u16string_view>{}(key);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  bool Same(const Slot& s, std::u16string_view key) const {
    if (s.keySize != key.size()) return false;
    std::size_t head = key.size() < kInline ? key.size() : kInline;
    for (std::size_t k = 0; k < head; ++k)
      if (s.head[k] != key[k]) return false;
    return key.size() <= kInline ||
           std::u16string_view(keys_).substr(s.keyAt, key.size() - kInline) == key.substr(kInline);
  }
  std::size_t Mask() const { return slots_.size() - 1; }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& s : old) {
      if (s.position == kEmpty) continue;
      std::size_t i = s.hash & Mask();
      while (slots_[i].position != kEmpty) i = (i + 1) & Mask();
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;  // a power of two, at most half used
  std::u16string keys_;
  std::size_t used_ = 0;
};

// ---- model --------------------------------------------------------------------------

class GPModel : public IGPModel, public IGPImportReportHolder, public IGPModelIndex {
 public:
  using Interfaces = InterfaceList<IGPModel, IGPImportReportHolder, IGPModelIndex>;
  virtual ~GPModel() = default;

  HRESULT SetModelName(BSTR name) override {
    return Guarded([&] {
      name_ = std::u16string(View(name));
      return S_OK;
    });
  }
  HRESULT get_ModelName(BSTR* name) override { return OutText(name_, name); }

  HRESULT AddElement(IUnknown* element) override {
    if (!element) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<IUnknown> identity;
      element->QueryInterface(IUnknown::iid, identity.PutVoid());
      auto e = QueryAs<IGPModelElement>(element);
      if (!e || !identity) return E_INVALIDARG;
      // Elements of the host's own keep their memberships; others are
      // kept in a set of the model's.
      auto member = QueryAs<IGPModelMember>(element);
      bool already = member ? member->MemberOf(serial_) == S_OK : foreign_.count(identity.Get()) > 0;
      if (already) return S_FALSE;
      Join(element, e.Get(), member.Get(), identity);
      return S_OK;
    });
  }

  // The element's place in the model and in the index of names.
  void Join(IUnknown* element, IGPModelElement* e, IGPModelMember* member, const ComPtr<IUnknown>& identity) {
    std::u16string& key = joinKey_;
    key.clear();
    {
      Bstr current;
      if (SUCCEEDED(e->ElementName(current.Out())) && !current.Empty()) {
        NameKeyInto(current.View(), &key);
      } else if (auto process = QueryAs<IGPModelProcess>(element)) {
        NameKeyInto(NameProcess(e, process.Get()).View(), &key);
      }
    }
    // Renames from here on are counted (the element has joined).
    if (member) {
      HRESULT hr = member->JoinModel(serial_);
      if (FAILED(hr)) throw std::bad_alloc();
    } else {
      foreign_.insert(identity.Get());
    }
    try {
      elements_.push_back(identity);
      try {
        if (!key.empty()) byName_.TryEmplace(key, elements_.size() - 1);
      } catch (...) {
        elements_.pop_back();
        throw;
      }
    } catch (...) {
      if (member) {
        member->LeaveModel(serial_);
      } else {
        foreign_.erase(identity.Get());
      }
      throw;
    }
  }

  HRESULT FindModelElement(BSTR name, IUnknown** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    return Guarded([&]() -> HRESULT {
      if (View(name).empty()) return S_FALSE;
      // An element renamed after it joined a model makes the index stale;
      // it is rebuilt then, and only then.
      if (renamesSeen_ != MemberRenames()) {
        renamesSeen_ = MemberRenames();
        Reindex();
      }
      NameKeyInto(View(name), &key_);
      std::size_t at = byName_.Find(key_);
      if (at == NameIndex::npos) return S_FALSE;
      return elements_[at].CopyTo(element);
    });
  }

  HRESULT ModelEnvironments(IGPEnvironmentList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    return Guarded([&]() -> HRESULT {
      if (!environments_) {
        HRESULT hr = CreateAndRun(CLSID_GPEnvironmentList, &environments_);
        if (FAILED(hr)) return hr;
      }
      return environments_.CopyTo(list);
    });
  }

  HRESULT get_ElementCount(LONG* count) override { return Answer(count, static_cast<LONG>(elements_.size())); }
  HRESULT get_Element(LONG index, IUnknown** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= elements_.size()) return E_INVALIDARG;
    return elements_[static_cast<std::size_t>(index)].CopyTo(element);
  }

  // IGPImportReportHolder
  HRESULT putref_ImportReport(IPexImportReport* report) override {
    report_ = report;
    return S_OK;
  }
  HRESULT get_ImportReport(IPexImportReport** report) override { return HandOutHeld(report_, report); }

  // IGPModelIndex. The index of producers is built on first use and again
  // whenever the model has grown, so that looking up every variable of a
  // model stays linear; a hit is checked against the process's parameters
  // as they are now, and a stale one rebuilds the index.
  HRESULT FindProducer(IUnknown* variable, IUnknown** process) override {
    if (!process) return E_POINTER;
    *process = nullptr;
    if (!variable) return S_FALSE;
    return Guarded([&]() -> HRESULT {
      ComPtr<IUnknown> id;
      variable->QueryInterface(IUnknown::iid, id.PutVoid());
      if (!id) return S_FALSE;
      if (producersFor_ != elements_.size()) BuildProducers();
      auto it = producers_.find(id.Get());
      if (it != producers_.end() && !Writes(elements_[it->second].Get(), id.Get())) {
        BuildProducers();
        it = producers_.find(id.Get());
      }
      if (it == producers_.end()) return S_FALSE;
      return elements_[it->second].CopyTo(process);
    });
  }

 private:
  // A process joins under its own name, or under its tool's name made
  // unique in the model ("Slope_ka", "Slope_ka (2)", ...), so that its
  // documentation entry can be found by name.
  Bstr NameProcess(IGPModelElement* element, IGPModelProcess* process) {
    ComPtr<IGPTool> tool;
    Bstr toolName;
    if (SUCCEEDED(process->ProcessTool(tool.Put())) && tool) tool->get_Name(toolName.Out());
    std::u16string_view base = toolName.Empty() ? std::u16string_view(u"Process") : toolName.View();
    scratch_.assign(base);
    std::size_t& n = processNames_.try_emplace(scratch_, 0).first->second;
    for (;;) {
      ++n;
      scratch_.assign(base);
      if (n > 1) {
        std::string digits = std::to_string(n);
        scratch_.append(u" (");
        for (char d : digits) scratch_.push_back(static_cast<char16_t>(d));
        scratch_.push_back(u')');
      }
      NameKeyInto(scratch_, &key_);
      if (byName_.Find(key_) == NameIndex::npos) break;
    }
    element->SetElementName(Bstr(scratch_).Get());
    // What the element answers from now on (its own spelling, should it
    // keep one).
    Bstr now;
    if (SUCCEEDED(element->ElementName(now.Out()))) return now;
    return Bstr(scratch_);
  }

  void Reindex() {
    byName_.Clear();
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      std::u16string key = NameKey(ElementNameOf(elements_[i].Get()));
      if (!key.empty()) byName_.TryEmplace(key, i);
    }
  }

  template <class F>
  static void ForEachOutput(IUnknown* element, F&& f) {
    auto process = QueryAs<IGPModelProcess>(element);
    ComPtr<IGPProcessParameters> params;
    if (!process || FAILED(process->ProcessParameters(params.Put())) || !params) return;
    LONG count = 0;
    params->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IGPProcessParameter> p;
      LONG direction = 0;
      ComPtr<IGPValue> value;
      if (params->ParameterAt(i, p.Put()) != S_OK || FAILED(p->get_Direction(&direction)) ||
          direction != GPParameterDirectionOutput || p->ParameterValue(value.Put()) != S_OK)
        continue;
      ComPtr<IUnknown> id;
      value->QueryInterface(IUnknown::iid, id.PutVoid());
      if (id) f(id.Get());
    }
  }

  static bool Writes(IUnknown* element, IUnknown* variable) {
    bool found = false;
    ForEachOutput(element, [&](IUnknown* id) { found = found || id == variable; });
    return found;
  }

  void BuildProducers() {
    producers_.clear();
    for (std::size_t i = 0; i < elements_.size(); ++i)
      ForEachOutput(elements_[i].Get(), [&](IUnknown* id) { producers_.try_emplace(id, i); });
    producersFor_ = elements_.size();
  }

  std::u16string name_;
  std::vector<ComPtr<IUnknown>> elements_;
  // Never 0: 0 is "no model" to an element.
  std::uint64_t serial_ = g_modelSerials.fetch_add(1, std::memory_order_relaxed) + 1;
  std::unordered_set<IUnknown*> foreign_;
  NameIndex byName_;
  std::unordered_map<std::u16string, std::size_t> processNames_;
  // Buffers reused by the naming of processes and by look-ups.
  std::u16string scratch_;
  std::u16string key_;
  std::u16string joinKey_;
  ComPtr<IGPEnvironmentList> environments_;
  ComPtr<IPexImportReport> report_;
  std::unordered_map<IUnknown*, std::size_t> producers_;
  std::size_t producersFor_ = static_cast<std::size_t>(-1);
  std::uint64_t renamesSeen_ = MemberRenames();
};

// ---- producer lookup ----------------------------------------------------------------

class GPProducerLookup : public IGPProducerLookup {
 public:
  using Interfaces = InterfaceList<IGPProducerLookup>;
  virtual ~GPProducerLookup() = default;

  HRESULT putref_Model(IGPModel* model) override {
    model_ = model;
    return S_OK;
  }
  HRESULT FindProducer(IUnknown* variable, LONG, IUnknown** process) override {
    if (!process) return E_POINTER;
    *process = nullptr;
    if (!model_) return E_FAIL;
    if (auto index = model_.As<IGPModelIndex>()) return index->FindProducer(variable, process);
    return E_FAIL;
  }

 private:
  ComPtr<IGPModel> model_;
};

}  // namespace

KA_HOST_CLASS(CLSID_GPModel, GPModel)
KA_HOST_CLASS(CLSID_GPModelVariable, GPModelVariable)
KA_HOST_CLASS(CLSID_GPModelProcess, GPModelProcess)
KA_HOST_CLASS(CLSID_GPProducerLookup, GPProducerLookup)

}  // namespace ka::host::model
