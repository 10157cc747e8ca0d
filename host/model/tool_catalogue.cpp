// The tool catalogue, its tools and the tool lookup service.
#include "host/model/tool_catalogue.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "framework/host_clsids.h"
#include "framework/host_composite.h"
#include "framework/host_model_clsids.h"
#include "host/host_class.h"
#include "host/model/model_support.h"
#include "host/model/model_values.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/creation.h"

namespace ka::host::model {

// The catalogue document, compiled in by the build (generated from
// host/model/tool_catalogue.xml).
extern const char kToolCatalogueXml[];

namespace {

// An attribute that is absent reads as an empty text, so callers see missing and empty alike.
// Where the two must differ, as for "default" in ParseToolCatalogue, the attribute itself is
// tested instead.
std::u16string Attribute(const pugi::xml_node& node, const char* name) {
  return Utf8ToUtf16(node.attribute(name).as_string());
}

}  // namespace

// Compares names exactly, case included. The pointer leads into the tools vector, so it holds only
// while that vector is neither changed nor destroyed.
const ToolEntry* ToolCatalogue::Find(std::u16string_view name) const {
  for (const ToolEntry& t : tools)
    if (t.name == name) return &t;
  return nullptr;
}

// Builds the whole catalogue in a local and moves it to *out as the last step, so a document
// refused halfway leaves *out as it was. out must not be null; error may be.
bool ParseToolCatalogue(std::string_view xml, ToolCatalogue* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) return fail(std::string("not an XML document: ") + r.description());
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "ToolCatalogue") return fail("the root element is not ToolCatalogue");
  ToolCatalogue cat;
  // Tool names met so far; insert answers false in its second member for a name already there,
  // which is how a repeated tool is caught.
  std::unordered_set<std::u16string> names;
  for (pugi::xml_node tool : root.children("Tool")) {
    ToolEntry entry;
    entry.name = Attribute(tool, "name");
    if (entry.name.empty()) return fail("a tool without a name");
    if (!names.insert(entry.name).second) return fail("the tool " + Utf16ToUtf8(entry.name) + " is named twice");
    for (pugi::xml_node p : tool.children("Parameter")) {
      ToolParameterEntry param;
      param.name = Attribute(p, "name");
      if (param.name.empty()) return fail("a parameter of " + Utf16ToUtf8(entry.name) + " without a name");
      std::u16string types = Attribute(p, "type");
      // Splits the type text at each bar. For "A|B" the first pass takes A and sets start to 2,
      // the second finds no bar, takes B and sets start to 4, past the size of 3. Empty pieces are
      // skipped, so "A|" gives just A.
      for (std::size_t start = 0; start <= types.size();) {
        std::size_t bar = types.find(u'|', start);
        if (bar == std::u16string::npos) bar = types.size();
        if (bar > start) param.typeNames.push_back(types.substr(start, bar - start));
        start = bar + 1;
      }
      // Reached with no names when the attribute is missing, empty or made of bars alone. Refusing
      // it here is what lets OutputKind take the first name without a check.
      if (param.typeNames.empty()) return fail("the parameter " + Utf16ToUtf8(param.name) + " has no type");
      std::string direction = p.attribute("direction").as_string("input");
      if (direction == "input")
        param.direction = GPParameterDirectionInput;
      else if (direction == "output")
        param.direction = GPParameterDirectionOutput;
      else
        return fail("the parameter " + Utf16ToUtf8(param.name) + " has the direction '" + direction + "'");
      // The presence of the attribute counts, not its text: default="" is a default whose text is
      // empty, and differs from having none.
      if (pugi::xml_attribute d = p.attribute("default")) {
        param.hasDefault = true;
        param.defaultText = Utf8ToUtf16(d.as_string());
      }
      entry.parameters.push_back(std::move(param));
    }
    cat.tools.push_back(std::move(entry));
  }
  *out = std::move(cat);
  return true;
}

std::string_view BuiltInToolCatalogueText() { return kToolCatalogueXml; }

const ToolCatalogue& BuiltInToolCatalogue() {
  // The built-in document is checked by the tests; should it ever fail to
  // parse, the catalogue is empty and every lookup answers none.
  static const ToolCatalogue* catalogue = [] {
    // Never deleted on purpose of lifetime: the tools made by FindTool keep plain pointers to
    // these entries, which thus stay valid until the process ends. The static's initializer runs
    // once, even when several threads make the first call.
    auto* c = new ToolCatalogue;
    std::string error;
    if (!ParseToolCatalogue(BuiltInToolCatalogueText(), c, &error)) Trace("tool catalogue: " + error);
    return c;
  }();
  return *catalogue;
}

namespace {

[[nodiscard]] HRESULT MakeOneType(const std::u16string& name, IGPDataType** type) {
  *type = nullptr;
  for (const CLSID* factoryId :
       {&CLSID_GPCoreDataTypeFactory, &CLSID_GPDataElementTypeFactory, &CLSID_GPKaDataTypeFactory}) {
    ComPtr<IGPDataTypeFactory> factory;
    if (FAILED(CreateAndRun(*factoryId, &factory))) continue;
    ComPtr<IGPDataType> made;
    if (SUCCEEDED(factory->GetDataType(Bstr(name).Get(), made.Put())) && made) return made.CopyTo(type);
  }
  if (name == u"GPExtent") {
    ComPtr<IGPDataType> made;
    HRESULT hr = CreateAndRun(CLSID_GPExtentType, &made);
    if (FAILED(hr)) return hr;
    return made.CopyTo(type);
  }
  return E_FAIL;
}

// The kind of data an output parameter of that type writes.
LONG OutputKind(const std::vector<std::u16string>& names) {
  // Only the first name decides: DETable|DEFile plans a table, DEFile|DETable a file. The list
  // must not be empty, which ParseToolCatalogue ensures for its entries.
  const std::u16string& n = names.front();
  if (n == u"DERasterDataset" || n == u"GPRasterLayer") return DataElementRasterDataset;
  if (n == u"DEFeatureClass" || n == u"GPFeatureLayer") return DataElementFeatureClass;
  if (n == u"DETable") return DataElementTable;
  if (n == u"DEFile") return DataElementFile;
  if (n == u"DEFolder") return DataElementFolder;
  return DataElementUnknown;
}

class GPTool : public IGPTool {
 public:
  using Interfaces = InterfaceList<IGPTool>;
  // One empty slot is made for each parameter and the vector is not resized later, so an index
  // that At accepts is also valid in types_.
  explicit GPTool(const ToolEntry* entry) : entry_(entry), types_(entry->parameters.size()) {}
  virtual ~GPTool() = default;

  HRESULT get_Name(BSTR* name) override { return OutText(entry_->name, name); }
  HRESULT get_ParameterCount(LONG* count) override {
    return Answer(count, static_cast<LONG>(entry_->parameters.size()));
  }
  HRESULT get_ParameterName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    const ToolParameterEntry* p = At(index);
    return p ? OutText(p->name, name) : E_INVALIDARG;
  }
  HRESULT get_ParameterDataType(LONG index, IGPDataType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    const ToolParameterEntry* p = At(index);
    if (!p) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      // Types are made once per tool object: a model binds the same tool to
      // many processes.
      auto& held = types_[static_cast<std::size_t>(index)];
      // A failed attempt leaves the slot empty and the next call tries again. Once made, the same
      // type object is handed to each caller.
      if (!held) {
        HRESULT hr = MakeDataType(p->typeNames, held.Put());
        if (FAILED(hr)) return hr;
      }
      return held.CopyTo(type);
    });
  }
  HRESULT get_ParameterDirection(LONG index, LONG* direction) override {
    const ToolParameterEntry* p = At(index);
    if (!p) return direction ? E_INVALIDARG : E_POINTER;
    return Answer(direction, p->direction);
  }
  // Three outcomes: a planned output for an output parameter without default text, a value read
  // from the default text when there is one, and otherwise S_FALSE with a null value, which
  // callers must tell apart from S_OK.
  HRESULT get_ParameterDefault(LONG index, IGPValue** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    const ToolParameterEntry* p = At(index);
    if (!p) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      // An output data parameter holds the path the tool is to write,
      // empty until the model names it.
      if (p->direction == GPParameterDirectionOutput && !p->hasDefault) {
        LONG kind = OutputKind(p->typeNames);
        // An output whose type is not in OutputKind's list, such as GPLong, has no path to plan,
        // so it has no default rather than an error.
        if (kind == DataElementUnknown) return S_FALSE;
        ComPtr<IGPOutputDataEdit> out;
        HRESULT hr = CreateAndRun(CLSID_GPOutputData, &out);
        // The kind is set before anyone else sees the object. It cannot be unknown here, a kind
        // put_Kind would refuse.
        if (FAILED(hr) || FAILED(hr = out->put_Kind(kind))) return hr;
        auto v = out.As<IGPValue>();
        return v ? v.CopyTo(value) : E_FAIL;
      }
      if (!p->hasDefault) return S_FALSE;
      ComPtr<IGPDataType> type;
      // Going through the public method fills or reuses the type slot for this parameter.
      HRESULT hr = get_ParameterDataType(index, type.Put());
      if (FAILED(hr)) return hr;
      ComPtr<IGPValue> made;
      if (FAILED(hr = MakeDefaultValue(type.Get(), made.Put()))) return hr;
      ComPtr<IGPMessage> message;
      // The value itself reads the default text. Text it refuses fails the whole call, so no
      // half-set value gets out; the message is dropped and the caller sees only the HRESULT.
      if (FAILED(hr = made->SetAsText(Bstr(p->defaultText).Get(), message.Put()))) return hr;
      return made.CopyTo(value);
    });
  }

 private:
  const ToolParameterEntry* At(LONG index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entry_->parameters.size()) return nullptr;
    return &entry_->parameters[static_cast<std::size_t>(index)];
  }
  // The value of a composite type is its first member's.
  [[nodiscard]] static HRESULT MakeDefaultValue(IGPDataType* type, IGPValue** value) {
    if (auto composite = QueryAs<IGPCompositeDataType>(type)) {
      ComPtr<IGPDataType> first;
      HRESULT hr = composite->get_DataType(0, first.Put());
      if (FAILED(hr)) return hr;
      if (!first) return E_FAIL;
      return first->CreateValue(value);
    }
    return type->CreateValue(value);
  }

  // Not owned; the entry must outlive the tool.
  const ToolEntry* entry_;
  std::vector<ComPtr<IGPDataType>> types_;
};

// The settings every session starts with; a model copies them.
constexpr const char16_t* kSessionEnvironments[] = {u"workspace", u"scratchWorkspace", u"cellSize", u"extent"};

// Makes tools and the session environments on first demand and keeps them as long as it lives, so
// asking again for a name gives the same tool object.
class GPToolLookup : public IGPToolLookup, public IGPToolLookupProvider {
 public:
  using Interfaces = InterfaceList<IGPToolLookup, IGPToolLookupProvider>;
  virtual ~GPToolLookup() = default;

  HRESULT FindTool(BSTR name, IGPTool** tool) override {
    if (!tool) return E_POINTER;
    *tool = nullptr;
    return Guarded([&]() -> HRESULT {
      // A model asks for the same few tools again and again: the name is
      // looked up through a buffer kept for it.
      key_.assign(View(name));
      auto it = tools_.find(key_);
      if (it == tools_.end()) {
        const ToolEntry* entry = BuiltInToolCatalogue().Find(key_);
        // An unknown name is no error: S_FALSE with a null tool. It is not remembered, so asking
        // again searches the catalogue again.
        if (!entry) return S_FALSE;
        ComPtr<IGPTool> made;
        HRESULT hr = MakeTool(*entry, made.Put());
        if (FAILED(hr)) return hr;
        // The map stores its own copy of the key, so key_ can be overwritten by the next lookup.
        it = tools_.emplace(key_, made).first;
      }
      return it->second.CopyTo(tool);
    });
  }

  HRESULT CurrentEnvironments(IGPEnvironmentList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    return Guarded([&]() -> HRESULT {
      if (!current_) {
        ComPtr<IGPEnvironmentList> made;
        HRESULT hr = CreateAndRun(CLSID_GPEnvironmentList, &made);
        if (FAILED(hr)) return hr;
        for (const char16_t* name : kSessionEnvironments) {
          ComPtr<IGPEnvironment> e;
          if (FAILED(hr = CreateAndRun(CLSID_GPEnvironment, &e))) return hr;
          if (FAILED(hr = e->SetEnvironmentName(Bstr(name).Get())) || FAILED(hr = made->PutEnvironment(e.Get())))
            return hr;
        }
        // Kept only once all the environments are in the list: a failure on the way leaves
        // current_ null, and the next call starts afresh. Later callers get this same list object,
        // not a copy.
        current_ = made;
      }
      return current_.CopyTo(list);
    });
  }

  // IGPToolLookupProvider: the provider is its own lookup service.
  HRESULT get_ToolLookup(IGPToolLookup** lookup) override {
    if (!lookup) return E_POINTER;
    *lookup = static_cast<IGPToolLookup*>(this);
    (*lookup)->AddRef();
    return S_OK;
  }

 private:
  std::unordered_map<std::u16string, ComPtr<IGPTool>> tools_;
  std::u16string key_;
  ComPtr<IGPEnvironmentList> current_;
};

}  // namespace

[[nodiscard]] HRESULT MakeDataType(const std::vector<std::u16string>& names, IGPDataType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (names.empty()) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    if (names.size() == 1) return MakeOneType(names.front(), type);
    ComPtr<IGPCompositeDataType> composite;
    HRESULT hr = CreateAndRun(CLSID_GPCompositeDataType, &composite);
    if (FAILED(hr)) return hr;
    for (const std::u16string& n : names) {
      ComPtr<IGPDataType> member;
      (void)MakeOneType(n, member.Put());  // a member that cannot be made stays a gap
      if (FAILED(hr = composite->AddDataType(member.Get()))) return hr;
    }
    auto t = composite.As<IGPDataType>();
    return t ? t.CopyTo(type) : E_FAIL;
  });
}

[[nodiscard]] HRESULT MakeTool(const ToolEntry& entry, IGPTool** tool) {
  return Guarded([&] { return ComObject<GPTool>::Create(tool, &entry); });
}

KA_HOST_CLASS(CLSID_GPToolLookupProvider, GPToolLookup)

}  // namespace ka::host::model
