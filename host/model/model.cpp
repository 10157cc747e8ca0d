// The host model with its variables, processes and tool parameters, and
// the producer lookup service.
#include "host/model/model.h"

#include <atomic>
#include <unordered_map>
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

// The element name and the joined flag that variables and processes share.
class MemberName : public IGPModelMember {
 public:
  HRESULT Joined() override {
    joined_ = true;
    return S_OK;
  }

 protected:
  HRESULT GetName(BSTR* name) { return OutText(name_, name); }
  HRESULT PutName(BSTR name) {
    return Guarded([&] {
      name_ = std::u16string(View(name));
      if (joined_) g_memberRenames.fetch_add(1, std::memory_order_relaxed);
      return S_OK;
    });
  }

 private:
  std::u16string name_;
  bool joined_ = false;
};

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
      auto [member, fresh] = members_.emplace(identity.Get(), elements_.size());
      if (!fresh) return S_FALSE;
      try {
        Join(element, e.Get(), identity);
      } catch (...) {
        members_.erase(member);
        throw;
      }
      return S_OK;
    });
  }

  // The element's place in the model and in the index of names.
  void Join(IUnknown* element, IGPModelElement* e, const ComPtr<IUnknown>& identity) {
    std::u16string name;
    {
      Bstr current;
      if (SUCCEEDED(e->ElementName(current.Out()))) name = std::u16string(current.View());
    }
    if (name.empty()) {
      if (auto process = QueryAs<IGPModelProcess>(element)) name = NameProcess(e, process.Get());
    }
    std::u16string key = NameKey(name);
    elements_.push_back(identity);
    try {
      if (!key.empty()) byName_.try_emplace(std::move(key), elements_.size() - 1);
    } catch (...) {
      elements_.pop_back();
      throw;
    }
    if (auto member = QueryAs<IGPModelMember>(element)) member->Joined();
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
      auto it = byName_.find(NameKey(View(name)));
      if (it == byName_.end()) return S_FALSE;
      return elements_[it->second].CopyTo(element);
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
  std::u16string NameProcess(IGPModelElement* element, IGPModelProcess* process) {
    ComPtr<IGPTool> tool;
    Bstr toolName;
    if (SUCCEEDED(process->ProcessTool(tool.Put())) && tool) tool->get_Name(toolName.Out());
    std::u16string base = toolName.Empty() ? std::u16string(u"Process") : std::u16string(toolName.View());
    std::size_t& n = processNames_[base];
    std::u16string name = base;
    for (;;) {
      ++n;
      name = n == 1 ? base : base + u" (" + Utf8ToUtf16(std::to_string(n)) + u")";
      if (!byName_.count(NameKey(name))) break;
    }
    element->SetElementName(Bstr(name).Get());
    // What the element answers from now on (its own spelling, should it
    // keep one).
    Bstr now;
    if (SUCCEEDED(element->ElementName(now.Out()))) return std::u16string(now.View());
    return name;
  }

  void Reindex() {
    byName_.clear();
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      std::u16string key = NameKey(ElementNameOf(elements_[i].Get()));
      if (!key.empty()) byName_.try_emplace(std::move(key), i);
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
  std::unordered_map<IUnknown*, std::size_t> members_;
  std::unordered_map<std::u16string, std::size_t> byName_;
  std::unordered_map<std::u16string, std::size_t> processNames_;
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
