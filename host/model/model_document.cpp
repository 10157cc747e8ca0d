// Saving and loading a host model as a document of its own.
#include "host/model/model_document.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "framework/host_clsids.h"
#include "framework/host_composite.h"
#include "framework/host_model_clsids.h"
#include "host/model/model_support.h"
#include "host/model/tool_catalogue.h"
#include "host/xml_count.h"
#include "host/xml_data.h"
#include "platform/creation.h"
#include "platform/registry.h"
#include "platform/stream.h"

namespace ka::host::model {
namespace {

// A layer shows an element; nothing nests deeper than that.
constexpr int kMaxValueDepth = 2;

// pugixml is used here with narrow strings in UTF-8, while the COM side hands out UTF-16, so names
// cross over here on their way out and through Utf8ToUtf16 on their way in.
std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }

// to_chars without a precision gives the shortest text that reads back as exactly the same double,
// whatever the locale: 0.1 becomes "0.1", not a rounded "0.100000". The three values without
// digits get words of their own, which ReadNumber matches letter by letter, so both functions must
// change together.
std::string NumberText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// The whole attribute has to be a number: for "12px" from_chars stops after the 2, end is not the
// end of the text, and the result is false. By then *out may already hold the 12, so a caller must
// not use it after a failure.
bool ReadNumber(const pugi::xml_attribute& a, double* out) {
  std::string_view s = a.value();
  if (s == "NaN") return *out = std::nan(""), true;
  if (s == "INF") return *out = HUGE_VAL, true;
  if (s == "-INF") return *out = -HUGE_VAL, true;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Parses into a local first, so that *out keeps its old value when the text is empty, has trailing
// characters or does not fit 32 bits: "2147483647" reads, "2147483648" is out of range and fails.
// Callers rely on this when they preset *out to -1.
bool ReadLong(const pugi::xml_attribute& a, LONG* out) {
  std::string_view s = a.value();
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
  *out = v;
  return true;
}

// Writes the two words that BoolAttribute accepts; another spelling would make the document fail
// to load.
void SetBool(pugi::xml_node n, const char* name, bool v) { n.append_attribute(name).set_value(v ? "true" : "false"); }
void SetText(pugi::xml_node n, const char* name, std::u16string_view v) {
  n.append_attribute(name).set_value(Narrow(v).c_str());
}

// Reading reports trouble by throwing this from any depth, where writing returns an HRESULT at
// each step. LoadModelString catches it and turns why into the caller's error text, so Reader must
// run inside that try block.
struct LoadError {
  std::string why;
};
// Being noreturn lets functions such as BoolAttribute end with a call to it without returning a
// value, and lets code after a failed test count on the test having passed.
[[noreturn]] void Fail(std::string why) { throw LoadError{std::move(why)}; }

// A missing attribute reads as empty text in pugixml and so counts as false. Other spellings, such
// as "1" or "True", fail the load instead of being taken for one or the other.
bool BoolAttribute(const pugi::xml_node& n, const char* name) {
  std::string_view v = n.attribute(name).value();
  if (v.empty() || v == "false") return false;
  if (v == "true") return true;
  Fail(std::string("the attribute ") + name + " of " + n.name() + " is not true or false");
}
// The fallback stands in for an absent attribute alone. One that is present but empty or malformed
// fails the load, because ReadLong refuses it.
LONG LongAttribute(const pugi::xml_node& n, const char* name, LONG fallback) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) return fallback;
  LONG v = 0;
  if (!ReadLong(a, &v)) Fail(std::string("the attribute ") + name + " of " + n.name() + " is not a whole number");
  return v;
}
// There is no fallback here: an absent attribute is as much an error as a malformed one, since no
// cell size or coordinate could be assumed in its place.
double NumberAttribute(const pugi::xml_node& n, const char* name) {
  double v = 0;
  pugi::xml_attribute a = n.attribute(name);
  if (!a || !ReadNumber(a, &v)) Fail(std::string("the attribute ") + name + " of " + n.name() + " is not a number");
  return v;
}
// A missing attribute gives an empty string, the same as an empty one. Where a name is required,
// as for a setting, the caller has to test for empty itself.
std::u16string TextAttribute(const pugi::xml_node& n, const char* name) {
  return Utf8ToUtf16(n.attribute(name).value());
}

// Lets S_FALSE and other success codes pass, because FAILED looks at the sign bit alone. Where
// nothing but S_OK will do, as with AddElement, FindTool and ParameterAt, the callers compare the
// result themselves. E_FAIL ends up in the text as "(status 0x80004005)", which fits the 16 bytes.
void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    char status[16];
    std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(hr));
    Fail(std::string(what) + " (status " + status + ")");
  }
}

template <class T>
ComPtr<T> Make(REFCLSID clsid, const char* what) {
  // Success without an object is treated like a failure, so that callers can use the result
  // without testing it for null.
  ComPtr<T> made;
  if (FAILED(CreateAndRun(clsid, &made)) || !made) Fail(std::string("cannot make ") + what);
  return made;
}

// ---- writing ------------------------------------------------------------------------

class Writer : public XmlObjectReferences {
 public:
  explicit Writer(std::shared_ptr<pugi::xml_document> doc) : doc_(std::move(doc)) {}

  // Works in two passes. The first indexes the elements by identity, position and name; the second
  // writes settings, then elements. With the index complete beforehand, a value in element 0 that
  // is really element 5 is recognised as such although element 5 has not been written yet.
  [[nodiscard]] HRESULT Model(IGPModel* model) {
    pugi::xml_node root = doc_->append_child(kModelRootElement);
    DeclareNamespaces(root);
    // The layout of the first version unless a value refers to an element
    // (below): documents without references stay readable by every reader.
    pugi::xml_attribute version = root.append_attribute("version");
    // A provisional value: whether a reference occurs is known after the last value has been
    // written, so the attribute handle is kept and raised at the end.
    version.set_value(kFirstModelDocumentVersion);
    XmlReferenceScope scope(this);
    Bstr name;
    HRESULT hr = model->get_ModelName(name.Out());
    if (FAILED(hr)) return hr;
    SetText(root, "name", name.View());
    LONG count = 0;
    if (FAILED(hr = model->get_ElementCount(&count))) return hr;
    std::vector<ComPtr<IUnknown>> elements;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> e;
      if (FAILED(hr = model->get_Element(i, e.Put()))) return hr;
      // The key is a bare pointer, compared later with what QueryInterface for IUnknown returns,
      // so get_Element has to hand out that same identity pointer. The elements vector keeps a
      // reference to each one until writing ends; without it an address could be freed and reused
      // by another object.
      index_.emplace(e.Get(), static_cast<std::size_t>(i));
      names_.push_back(Narrow(ElementNameOf(e.Get())));
      // emplace keeps the first entry for a name. With the names Roads, Clip, Roads, the map holds
      // Roads at 0 and Clip at 1, and position 2 is later found not to be the owner of its name.
      firstByName_.emplace(names_.back(), static_cast<std::size_t>(i));
      elements.push_back(e);
    }
    ComPtr<IGPEnvironmentList> envs;
    // The model's settings come before the elements in the document, yet their values may already
    // refer to elements, because the index is complete by now.
    if (FAILED(hr = model->ModelEnvironments(envs.Put()))) return hr;
    if (FAILED(hr = Environments(root.append_child("Environments"), envs.Get()))) return hr;
    pugi::xml_node list = root.append_child("Elements");
    for (const auto& e : elements) {
      // The tag name chosen here decides which class Reader makes for the element. An object that
      // is neither kind stops the save, since Reader would reject a third tag.
      if (auto process = e.As<IGPModelProcess>())
        hr = Process(list.append_child("Process"), e.Get(), process.Get());
      else if (auto variable = e.As<IGPModelVariable>())
        hr = Variable(list.append_child("Variable"), e.Get(), variable.Get());
      else
        hr = E_INVALIDARG;
      if (FAILED(hr)) return hr;
    }
    // referenced_ is set by WriteReference when a value's own XML names an element. The plain
    // "element" attribute that Value writes does not raise the version.
    if (referenced_) version.set_value(kModelDocumentVersion);
    return S_OK;
  }

  // A value's XML that holds an element of the model (a table's raster
  // that is a model variable) names it: by its name when that names it
  // alone, else by its position.
  bool WriteReference(IUnknown* object, pugi::xml_node element) override {
    // Only within this document: XML made aside meanwhile is whole.
    if (element.root() != doc_->root()) return false;
    // COM promises one pointer per object for IUnknown alone, so the object is asked for that
    // before the lookup; a pointer to another of its interfaces could differ from the key in
    // index_.
    ComPtr<IUnknown> id;
    if (!object || FAILED(object->QueryInterface(IUnknown::iid, id.PutVoid()))) return false;
    auto it = index_.find(id.Get());
    if (it == index_.end()) return false;
    const std::string& name = names_[it->second];
    // With elements named Roads, Clip, Roads, the object at position 0 is written by name, while
    // the one at position 2 is written as the number 2, because its name would lead Reader to
    // position 0. Unnamed elements go by position as well.
    if (!name.empty() && firstByName_.at(name) == it->second)
      element.append_attribute(kReferenceByNameAttr).set_value(name.c_str());
    else
      element.append_attribute(kReferenceByPositionAttr).set_value(static_cast<unsigned long long>(it->second));
    referenced_ = true;
    return true;
  }
  // This side produces XML and has nothing to resolve; the interface requires the method.
  HRESULT ReadReference(pugi::xml_node, IUnknown**) override { return E_FAIL; }

 private:
  [[nodiscard]] HRESULT Environments(pugi::xml_node parent, IGPEnvironmentList* list) {
    // Without a list the parent element stays empty, which Reader takes as no settings.
    if (!list) return S_OK;
    LONG count = 0;
    HRESULT hr = list->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IGPEnvironment> e;
      if (FAILED(hr = list->get_Environment(i, e.Put()))) return hr;
      Bstr name;
      VARIANT_BOOL follows = VARIANT_TRUE;
      ComPtr<IGPValue> value;
      if (FAILED(hr = e->EnvironmentName(name.Out())) || FAILED(hr = e->get_FollowsDefault(&follows)) ||
          FAILED(hr = e->EnvironmentValue(value.Put())))
        return hr;
      pugi::xml_node n = parent.append_child("Environment");
      SetText(n, "name", name.View());
      SetBool(n, "followsDefault", follows != VARIANT_FALSE);
      // The value is written whether or not the setting follows the default, so both facts survive
      // independently. A setting without a value gets no Value child, and Reader then sets none.
      if (value && FAILED(hr = Value(n, value.Get(), 0))) return hr;
    }
    return S_OK;
  }

  [[nodiscard]] HRESULT Variable(pugi::xml_node n, IUnknown* element, IGPModelVariable* variable) {
    SetText(n, "name", ElementNameOf(element));
    VARIANT_BOOL derived = VARIANT_FALSE;
    HRESULT hr = variable->get_Derived(&derived);
    if (FAILED(hr)) return hr;
    SetBool(n, "derived", derived != VARIANT_FALSE);
    ComPtr<IGPDataType> type;
    if (FAILED(hr = variable->VariableDataType(type.Put()))) return hr;
    // A variable without a type gets no DataType child, and Reader then leaves the type of the new
    // variable as it was made. The same holds for a missing value below.
    if (type && FAILED(hr = DataType(n, type.Get()))) return hr;
    ComPtr<IGPValue> value;
    if (FAILED(hr = variable->VariableValue(value.Put()))) return hr;
    return value ? Value(n, value.Get(), 0) : S_OK;
  }

  [[nodiscard]] HRESULT Process(pugi::xml_node n, IUnknown* element, IGPModelProcess* process) {
    SetText(n, "name", ElementNameOf(element));
    ComPtr<IGPTool> tool;
    HRESULT hr = process->ProcessTool(tool.Put());
    if (FAILED(hr)) return hr;
    // A process that is not bound to a tool is saved without the "tool" attribute. Reader tells
    // unbound from bound by the attribute's presence, so an empty one must not be written in its
    // place.
    if (tool) {
      Bstr toolName;
      if (FAILED(hr = tool->get_Name(toolName.Out()))) return hr;
      SetText(n, "tool", toolName.View());
    }
    ComPtr<IGPProcessParameters> params;
    if (FAILED(hr = process->ProcessParameters(params.Put()))) return hr;
    LONG count = 0;
    if (params && FAILED(hr = params->get_Count(&count))) return hr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IGPProcessParameter> p;
      // Positions without a parameter are passed over, and the index written below preserves the
      // numbering: parameters at 0 and 2 are saved with index 0 and 2. Reader finds them by that
      // index; the name written beside it is not read back.
      if (params->ParameterAt(i, p.Put()) != S_OK) continue;
      Bstr name;
      VARIANT_BOOL altered = VARIANT_FALSE;
      ComPtr<IGPValue> value;
      if (FAILED(hr = p->get_Name(name.Out())) || FAILED(hr = p->get_Altered(&altered)) ||
          FAILED(hr = p->ParameterValue(value.Put())))
        return hr;
      pugi::xml_node pn = n.append_child("Parameter");
      pn.append_attribute("index").set_value(i);
      SetText(pn, "name", name.View());
      SetBool(pn, "altered", altered != VARIANT_FALSE);
      if (value && FAILED(hr = Value(pn, value.Get(), 0))) return hr;
    }
    ComPtr<IGPEnvironmentList> envs;
    if (FAILED(hr = process->ProcessEnvironments(envs.Put()))) return hr;
    LONG envCount = 0;
    // Most of the difference between model and process settings is here: the element is left out
    // when the process has no settings of its own, so that Reader does not touch the list at all.
    if (envs && SUCCEEDED(envs->get_Count(&envCount)) && envCount > 0)
      return Environments(n.append_child("Environments"), envs.Get());
    return S_OK;
  }

  [[nodiscard]] HRESULT DataType(pugi::xml_node parent, IGPDataType* type) {
    pugi::xml_node n = parent.append_child("DataType");
    // A composite is recognised first and written as a list of members, since a single name could
    // not describe it. Other types are written as one name on the DataType element itself.
    if (auto composite = QueryAs<IGPCompositeDataType>(type)) {
      LONG count = 0;
      HRESULT hr = composite->get_Count(&count);
      if (FAILED(hr)) return hr;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IGPDataType> member;
        // The Member element is added before its type is fetched, so a position that yields no
        // type still leaves an unnamed Member. For types A, none, B the document has three
        // members, and B keeps position 2.
        pugi::xml_node m = n.append_child("Member");
        if (SUCCEEDED(composite->get_DataType(i, member.Put())) && member) {
          Bstr name;
          if (FAILED(hr = member->get_Name(name.Out()))) return hr;
          SetText(m, "name", name.View());
        }
      }
      return S_OK;
    }
    Bstr name;
    HRESULT hr = type->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    SetText(n, "name", name.View());
    return S_OK;
  }

  [[nodiscard]] HRESULT Value(pugi::xml_node parent, IGPValue* value, int depth) {
    // Depth is 0 for a value held directly by a variable, parameter or setting, and Layer adds one
    // for the element it shows. Depths 0 to 2 are written and 3 is refused; Reader applies the
    // same limit, so the two must stay in step.
    if (depth > kMaxValueDepth) return E_FAIL;
    pugi::xml_node n = parent.append_child("Value");
    ComPtr<IUnknown> id;
    value->QueryInterface(IUnknown::iid, id.PutVoid());
    // A value that is itself an element of the model is written as its zero-based position and
    // nothing more. This keeps sharing intact: after loading, a parameter and the model hold the
    // same variable, not two copies.
    if (auto it = index_.find(id.Get()); it != index_.end()) {
      n.append_attribute("element").set_value(static_cast<unsigned long long>(it->second));
      return S_OK;
    }
    CLSID clsid{};
    auto persist = QueryAs<IPersist>(value);
    // Reader makes the value again from its class identifier, so a value that cannot give one
    // would be unreadable and fails the save here.
    if (!persist || FAILED(persist->GetClassID(&clsid)) || clsid.IsNull()) return E_INVALIDARG;
    // Many values share a few classes, so the text of each identifier is made once and kept for
    // the rest of the document.
    auto known = clsidTexts_.find(clsid);
    if (known == clsidTexts_.end()) known = clsidTexts_.emplace(clsid, GuidToString(clsid)).first;
    n.append_attribute("clsid").set_value(known->second.c_str());
    Bstr text;
    HRESULT hr = value->GetAsText(text.Out());
    if (FAILED(hr)) return hr;
    n.append_child("Text").text().set(text.Utf8().c_str());
    // The text is written even when the XML form follows. Reader uses the XML when it is there and
    // falls back to Text otherwise.
    if (QueryAs<IXMLSerialize>(value)) {
      if (FAILED(hr = WriteObjectElement(doc_, n.append_child("Xml"), value, 0))) return hr;
    }
    // At most one description follows. A value that supports both interfaces is described as a
    // layer, because that test comes first.
    if (auto layer = QueryAs<IGPLayerEdit>(value)) return Layer(n, value, depth);
    if (auto edit = QueryAs<IDataElementEdit>(value)) return Told(n, value, edit.Get());
    return S_OK;
  }

  // A layer: its own name and the element it shows.
  [[nodiscard]] HRESULT Layer(pugi::xml_node valueNode, IGPValue* value, int depth) {
    auto access = QueryAs<IGPLayerAccess>(value);
    if (!access) return S_OK;
    pugi::xml_node n = valueNode.append_child("Layer");
    Bstr name;
    HRESULT hr = access->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    SetText(n, "name", name.View());
    ComPtr<IDataElement> element;
    // A layer that shows nothing is saved with its name alone, and Reader then leaves its element
    // unset instead of failing.
    if (FAILED(access->get_DataElement(element.Put())) || !element) return S_OK;
    auto elementValue = element.As<IGPValue>();
    // The shown element goes through Value again, so it can be a reference to an element of the
    // model or a full value with its own Told part.
    return elementValue ? Value(n, elementValue.Get(), depth + 1) : S_OK;
  }

  // What a model told a data element, when it described it without the
  // disk (legacy data raises the element or dataset flag).
  [[nodiscard]] HRESULT Told(pugi::xml_node valueNode, IUnknown* element, IDataElementEdit* edit) {
    VARIANT_BOOL elementFlag = VARIANT_FALSE, datasetFlag = VARIANT_FALSE;
    HRESULT hr;
    if (FAILED(hr = edit->get_ElementFlag(&elementFlag)) || FAILED(hr = edit->get_DatasetFlag(&datasetFlag))) return hr;
    // With neither flag raised, the value's own text or XML is all that is saved. VARIANT_FALSE is
    // 0 and VARIANT_TRUE is -1, so the plain negation works on both.
    if (!elementFlag && !datasetFlag) return S_OK;
    return Description(valueNode.append_child("Told"), element, edit, true);
  }

  // Serves a data element and, through recursion with withChildren false, each of its bands. Every
  // interface the object supports adds its own attributes, and Told in Reader asks for the same
  // interfaces to read them back; an attribute added here needs its counterpart there.
  [[nodiscard]] HRESULT Description(pugi::xml_node n, IUnknown* element, IDataElementEdit* edit, bool withChildren) {
    HRESULT hr;
    if (auto de = QueryAs<IDataElement>(element)) {
      Bstr path;
      if (FAILED(hr = de->get_CatalogPath(path.Out()))) return hr;
      SetText(n, "path", path.View());
    }
    VARIANT_BOOL elementFlag = VARIANT_FALSE, datasetFlag = VARIANT_FALSE;
    if (FAILED(hr = edit->get_ElementFlag(&elementFlag)) || FAILED(hr = edit->get_DatasetFlag(&datasetFlag))) return hr;
    SetBool(n, "elementFlag", elementFlag != VARIANT_FALSE);
    SetBool(n, "datasetFlag", datasetFlag != VARIANT_FALSE);
    if (auto fc = QueryAs<IDEFeatureClassEdit>(element)) {
      LONG code = 0;
      if (FAILED(hr = fc->get_GeometryCode(&code))) return hr;
      n.append_attribute("geometry").set_value(code);
    }
    if (auto rd = QueryAs<IDERasterDatasetEdit>(element)) {
      Bstr format;
      LONG integer = 0;
      if (FAILED(hr = rd->get_Format(format.Out())) || FAILED(hr = rd->get_IntegerProperty(&integer))) return hr;
      SetText(n, "format", format.View());
      n.append_attribute("integerProperty").set_value(integer);
    }
    if (auto band = QueryAs<IDERasterBandEdit>(element)) {
      VARIANT_BOOL integer = VARIANT_FALSE;
      double w = 0, h = 0;
      LONG columns = 0, rows = 0;
      if (FAILED(hr = band->get_IntegerValued(&integer)) || FAILED(hr = band->get_CellSize(&w, &h)) ||
          FAILED(hr = band->get_ColumnCount(&columns)) || FAILED(hr = band->get_RowCount(&rows)))
        return hr;
      SetBool(n, "integerValued", integer != VARIANT_FALSE);
      // Cell sizes and coordinates go through NumberText and not through pugixml's own double
      // formatting, so that they come back bit for bit and infinities have a spelling Reader
      // knows.
      n.append_attribute("cellWidth").set_value(NumberText(w).c_str());
      n.append_attribute("cellHeight").set_value(NumberText(h).c_str());
      n.append_attribute("columns").set_value(columns);
      n.append_attribute("rows").set_value(rows);
    }
    if (auto geo = QueryAs<IDEGeoDataset>(element)) {
      ComPtr<IEnvelope> extent;
      VARIANT_BOOL empty = VARIANT_TRUE;
      // An extent that is missing, empty or cannot be fetched is simply left out. Its coordinates
      // would have no meaning, and Reader takes a missing Extent to mean none.
      if (SUCCEEDED(geo->get_Extent(extent.Put())) && extent && SUCCEEDED(extent->get_IsEmpty(&empty)) && !empty) {
        double b[4];
        if (FAILED(hr = extent->get_XMin(&b[0])) || FAILED(hr = extent->get_YMin(&b[1])) ||
            FAILED(hr = extent->get_XMax(&b[2])) || FAILED(hr = extent->get_YMax(&b[3])))
          return hr;
        pugi::xml_node e = n.append_child("Extent");
        static const char* kNames[4] = {"xmin", "ymin", "xmax", "ymax"};
        // The order of kNames has to match the order in which b was filled above: minimum x,
        // minimum y, maximum x, maximum y.
        for (int i = 0; i < 4; ++i) e.append_attribute(kNames[i]).set_value(NumberText(b[i]).c_str());
      }
    }
    ComPtr<IFields> fields;
    if (FAILED(hr = edit->get_Fields(fields.Put()))) return hr;
    if (fields) {
      pugi::xml_node fn = n.append_child("Fields");
      LONG count = 0;
      if (FAILED(hr = fields->get_FieldCount(&count))) return hr;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IGPField> f;
        if (fields->get_Field(i, f.Put()) != S_OK || !f) continue;
        Bstr name, alias;
        LONG type = 0;
        if (FAILED(hr = f->get_Name(name.Out())) || FAILED(hr = f->get_AliasName(alias.Out())) ||
            FAILED(hr = f->get_Type(&type)))
          return hr;
        pugi::xml_node one = fn.append_child("Field");
        SetText(one, "name", name.View());
        SetText(one, "alias", alias.View());
        one.append_attribute("type").set_value(type);
      }
    }
    ComPtr<IArray> children;
    if (FAILED(hr = edit->get_Children(children.Put()))) return hr;
    // Children are written one level deep. For a band withChildren is false and its children are
    // omitted, because Reader refuses a Band that contains a Children element.
    if (children && withChildren) {
      pugi::xml_node cn = n.append_child("Children");
      LONG count = 0;
      if (FAILED(hr = children->get_Count(&count))) return hr;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> child;
        if (FAILED(hr = children->get_Element(i, child.Put()))) return hr;
        auto childEdit = QueryAs<IDataElementEdit>(child.Get());
        // Children must be raster bands: Reader makes each one as a band without looking for a
        // class, so a child of another kind could not be restored and stops the save.
        if (!childEdit || !QueryAs<IDERasterBandEdit>(child.Get())) return E_INVALIDARG;
        if (FAILED(hr = Description(cn.append_child("Band"), child.Get(), childEdit.Get(), false))) return hr;
      }
    }
    return S_OK;
  }

  // std::map needs some consistent order, not a meaningful one. A GUID is 16 bytes without
  // padding, so comparing the raw bytes treats two as equal exactly when their fields are equal.
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
  };

  std::shared_ptr<pugi::xml_document> doc_;
  // Identity pointer to zero-based position. It owns nothing and is valid while Model holds the
  // elements.
  std::unordered_map<IUnknown*, std::size_t> index_;
  std::vector<std::string> names_;                            // by position
  std::unordered_map<std::string, std::size_t> firstByName_;  // the first element of each name
  bool referenced_ = false;
  std::map<GUID, std::string, GuidLess> clsidTexts_;
};

// ---- reading ------------------------------------------------------------------------

class Reader : public XmlObjectReferences {
 public:
  explicit Reader(std::shared_ptr<pugi::xml_document> doc) : doc_(std::move(doc)) {}

  // Declines every object, the same answer Writer gives for one outside its model.
  bool WriteReference(IUnknown*, pugi::xml_node) override { return false; }
  HRESULT ReadReference(pugi::xml_node element, IUnknown** object) override {
    *object = nullptr;
    // Names and positions mean something within the document being loaded; XML from another tree
    // could hit an unrelated element by chance.
    if (element.root() != doc_->root()) return E_FAIL;
    // Starting one past the last position means "not found", so an unknown name, a malformed
    // number and a missing attribute all end in the one range test below. A name that is present
    // decides alone: if it is unknown, the position is not tried.
    std::size_t at = elements_.size();
    if (pugi::xml_attribute byName = element.attribute(kReferenceByNameAttr)) {
      // The map keeps the first element of each name, which is the very element Writer is willing
      // to refer to by name.
      if (auto it = firstByName_.find(byName.value()); it != firstByName_.end()) at = it->second;
    } else if (pugi::xml_attribute byPosition = element.attribute(kReferenceByPositionAttr)) {
      LONG i = -1;
      if (ReadLong(byPosition, &i) && i >= 0) at = static_cast<std::size_t>(i);
    }
    if (at >= elements_.size()) return E_FAIL;
    // QueryInterface gives the caller a reference of its own, independent of the one in elements_.
    return elements_[at]->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
  }

  // Works in a fixed order: make empty elements, fill them, let them join the model, then read the
  // model's settings. Filling while making would break a process at position 0 whose parameter
  // refers to the variable at position 1. An exception on the way releases everything made so far,
  // as ComPtrs hold it.
  ComPtr<IGPModel> Model() {
    pugi::xml_node root = doc_->document_element();
    if (std::string_view(root.name()) != kModelRootElement) Fail("the root element is not KalmenoModel");
    // A missing version reads as 0 and is refused by the test below, as is one newer than this
    // reader knows.
    LONG version = LongAttribute(root, "version", 0);
    if (version < 1 || version > kModelDocumentVersion)
      Fail("the document version " + std::to_string(version) + " is not one this host reads");
    DeclareNamespaces(root);
    auto model = Make<IGPModel>(CLSID_GPModel, "a model");
    Check(model->SetModelName(Bstr(TextAttribute(root, "name")).Get()), "cannot name the model");

    // Every element exists before any value refers to one.
    pugi::xml_node list = root.child("Elements");
    std::vector<pugi::xml_node> nodes;
    for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling()) {
      // Text between the elements is passed over, so positions count element nodes alone and agree
      // with those Writer gave out.
      if (n.type() != pugi::node_element) continue;
      std::string_view kind = n.name();
      ComPtr<IUnknown> element;
      if (kind == "Variable")
        element = Make<IUnknown>(CLSID_GPModelVariable, "a model variable");
      else if (kind == "Process")
        element = Make<IUnknown>(CLSID_GPModelProcess, "a model process");
      else
        Fail("the element " + std::string(kind) + " is neither a variable nor a process");
      // The size before the push is this element's position. Later elements with the same name do
      // not replace the entry, in step with firstByName_ in Writer.
      firstByName_.emplace(n.attribute("name").value(), elements_.size());
      elements_.push_back(element);
      nodes.push_back(n);
    }
    // Values read from here on may name the elements.
    XmlReferenceScope scope(this);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (std::string_view(nodes[i].name()) == "Variable")
        Variable(nodes[i], elements_[i].Get());
      else
        Process(nodes[i], elements_[i].Get());
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      HRESULT hr = model->AddElement(elements_[i].Get());
      // S_FALSE is refused too: an element left out would make the loaded model differ from the
      // document without a word.
      if (hr != S_OK) Fail("element " + std::to_string(i) + " cannot join the model");
    }
    ComPtr<IGPEnvironmentList> envs;
    Check(model->ModelEnvironments(envs.Put()), "the model has no settings");
    Environments(root.child("Environments"), envs.Get());
    return model;
  }

 private:
  void Environments(pugi::xml_node parent, IGPEnvironmentList* list) {
    // For a null node children() is an empty range, so a document without an Environments element
    // passes through here unharmed.
    for (pugi::xml_node n : parent.children("Environment")) {
      auto e = Make<IGPEnvironment>(CLSID_GPEnvironment, "a setting");
      std::u16string name = TextAttribute(n, "name");
      if (name.empty()) Fail("a setting without a name");
      Check(e->SetEnvironmentName(Bstr(name).Get()), "cannot name a setting");
      Check(e->put_FollowsDefault(AsBool(BoolAttribute(n, "followsDefault"))), "cannot set a setting's state");
      if (pugi::xml_node v = n.child("Value")) Check(e->SetEnvironmentValue(Value(v, 0).Get()), "cannot set a setting");
      Check(list->PutEnvironment(e.Get()), "cannot keep a setting");
    }
  }

  void Variable(pugi::xml_node n, IUnknown* element) {
    auto e = QueryAs<IGPModelElement>(element);
    auto v = QueryAs<IGPModelVariable>(element);
    Check(e->SetElementName(Bstr(TextAttribute(n, "name")).Get()), "cannot name a variable");
    Check(v->SetDerived(AsBool(BoolAttribute(n, "derived"))), "cannot mark a variable");
    if (pugi::xml_node t = n.child("DataType"))
      Check(v->SetVariableDataType(DataType(t).Get()), "cannot type a variable");
    if (pugi::xml_node value = n.child("Value")) {
      auto held = Value(value, 0);
      // The attribute element="4" inside the variable at position 4 resolves to that variable
      // itself. It is refused before it can be set, since an object holding a reference to itself
      // would not be released.
      if (SameObject(held.Get(), element)) Fail("a variable holds itself");
      Check(v->SetVariableValue(held.Get()), "cannot set a variable's value");
    }
  }

  void Process(pugi::xml_node n, IUnknown* element) {
    auto e = QueryAs<IGPModelElement>(element);
    auto p = QueryAs<IGPModelProcess>(element);
    Check(e->SetElementName(Bstr(TextAttribute(n, "name")).Get()), "cannot name a process");
    if (pugi::xml_attribute tool = n.attribute("tool")) {
      // Made for the first process that names a tool and kept for the rest, so a model without
      // tools loads without needing the lookup.
      if (!lookup_) {
        auto provider = Make<IGPToolLookupProvider>(CLSID_GPToolLookupProvider, "the tool lookup");
        Check(provider->get_ToolLookup(lookup_.Put()), "no tool lookup");
      }
      ComPtr<IGPTool> t;
      // Tools are bound by name. One unknown name fails the whole load, so no process is left
      // silently without its tool.
      if (lookup_->FindTool(Bstr(Utf8ToUtf16(tool.value())).Get(), t.Put()) != S_OK || !t)
        Fail(std::string("the tool ") + tool.value() + " is not in the tool catalogue");
      Check(p->SetProcessTool(t.Get()), "cannot bind a tool");
    }
    ComPtr<IGPProcessParameters> params;
    // Nothing here creates parameters; they are looked up on the process by index. That is why the
    // tool is bound first and why a parameter the process does not have is an error.
    Check(p->ProcessParameters(params.Put()), "a process without parameters");
    for (pugi::xml_node pn : n.children("Parameter")) {
      LONG index = LongAttribute(pn, "index", -1);
      ComPtr<IGPProcessParameter> param;
      if (params->ParameterAt(index, param.Put()) != S_OK || !param)
        Fail("the process " + std::string(n.attribute("name").value()) + " has no parameter " + std::to_string(index));
      ComPtr<IGPValue> value;
      if (pugi::xml_node v = pn.child("Value")) value = Value(v, 0);
      // A parameter without a Value child is set to null explicitly, which overrides whatever it
      // held after the tool was bound. The altered mark is restored after the value, so the saved
      // mark has the last word even if setting a value changes it.
      Check(param->SetParameterValue(value.Get()), "cannot set a parameter");
      Check(param->SetAltered(AsBool(BoolAttribute(pn, "altered"))), "cannot mark a parameter");
    }
    if (pugi::xml_node envs = n.child("Environments")) {
      ComPtr<IGPEnvironmentList> list;
      Check(p->ProcessEnvironments(list.Put()), "a process without settings");
      Environments(envs, list.Get());
    }
  }

  ComPtr<IGPDataType> DataType(pugi::xml_node n) {
    std::vector<std::u16string> names;
    // Rebuilds the list by position: members A, unnamed, B give three names with an empty one in
    // the middle. The list has at least one entry either way, so names[0] below exists.
    if (n.child("Member")) {
      for (pugi::xml_node m : n.children("Member")) names.push_back(TextAttribute(m, "name"));
    } else {
      names.push_back(TextAttribute(n, "name"));
    }
    ComPtr<IGPDataType> type;
    // A member no factory serves stays a gap, as when the tool was bound.
    if (names.size() == 1 && names[0].empty()) Fail("a data type without a name");
    if (FAILED(MakeDataType(names, type.Put())) || !type)
      Fail("the data type " + Narrow(names[0]) + " is served by no data type factory");
    return type;
  }

  ComPtr<IGPValue> Value(pugi::xml_node n, int depth) {
    if (depth > kMaxValueDepth) Fail("values nest deeper than a layer and its element");
    if (pugi::xml_attribute ref = n.attribute("element")) {
      LONG i = -1;
      // With three elements, positions 0 to 2 are accepted, and 3 or -1 is refused. The sign is
      // tested before the cast, which would turn -1 into a huge number.
      if (!ReadLong(ref, &i) || i < 0 || static_cast<std::size_t>(i) >= elements_.size())
        Fail(std::string("a value names the element ") + ref.value() + ", which the model does not hold");
      // Returns the element itself and not a copy, which restores the sharing Writer recorded. A
      // process offers no IGPValue and is therefore refused.
      auto v = QueryAs<IGPValue>(elements_[static_cast<std::size_t>(i)].Get());
      if (!v) Fail("a value names a process");
      return v;
    }
    CLSID clsid{};
    std::u16string id = TextAttribute(n, "clsid");
    if (FAILED(CLSIDFromString(id.c_str(), &clsid))) Fail("a value without a class identifier");
    auto value = Make<IGPValue>(clsid, ("a value of class " + Narrow(id)).c_str());
    if (pugi::xml_node xml = n.child("Xml")) {
      auto serialize = value.As<IXMLSerialize>();
      if (!serialize) Fail("a value of class " + Narrow(id) + " cannot read its XML form");
      // The value reads from the node inside doc_ and not from a separate copy, so a reference
      // within it passes the root test in ReadReference.
      auto data = MakeHeld<XmlSerializeData, IXMLSerializeData>(nullptr, doc_, xml, 0);
      if (FAILED(serialize->Deserialize(data.Get())))
        Fail("the XML form of a value of class " + Narrow(id) + " does not read");
    } else {
      ComPtr<IGPMessage> message;
      Bstr text(Utf8ToUtf16(n.child("Text").text().get()));
      Check(value->SetAsText(text.Get(), message.Put()), "a value does not take its text");
    }
    // The descriptions are applied after the value has read its own text or XML, so what they say
    // replaces what that form set.
    if (pugi::xml_node layer = n.child("Layer")) Layer(layer, value.Get(), depth);
    if (pugi::xml_node told = n.child("Told")) Told(told, value.Get(), true);
    return value;
  }

  void Layer(pugi::xml_node n, IGPValue* value, int depth) {
    auto edit = QueryAs<IGPLayerEdit>(value);
    auto access = QueryAs<IGPLayerAccess>(value);
    if (!edit || !access) Fail("a layer description on a value that is not a layer");
    if (pugi::xml_node v = n.child("Value")) {
      // Reads the element one level deeper, or takes it from the model when it is a reference. A
      // layer without a Value child is left without an element.
      auto element = QueryAs<IDataElement>(Value(v, depth + 1).Get());
      if (!element || FAILED(access->putref_DataElement(element.Get())))
        Fail("a layer shows an element of another kind");
    }
    // The name comes after the element, so the saved name stands whatever the layer does when its
    // element is set.
    Check(edit->put_LayerName(Bstr(TextAttribute(n, "name")).Get()), "cannot name a layer");
  }

  // The counterpart of Description: the interfaces the new object supports, not the attributes
  // present, decide what is read. Attributes for another kind of element are therefore ignored,
  // while an Extent it cannot hold is an error.
  void Told(pugi::xml_node n, IUnknown* element, bool withChildren) {
    auto edit = QueryAs<IDataElementEdit>(element);
    if (!edit) Fail("a data description on a value that is not a data element");
    Check(edit->put_CatalogPath(Bstr(TextAttribute(n, "path")).Get()), "cannot give an element its path");
    Check(edit->put_ElementFlag(AsBool(BoolAttribute(n, "elementFlag"))), "cannot flag an element");
    Check(edit->put_DatasetFlag(AsBool(BoolAttribute(n, "datasetFlag"))), "cannot flag an element");
    if (auto fc = QueryAs<IDEFeatureClassEdit>(element))
      Check(fc->put_GeometryCode(LongAttribute(n, "geometry", 0)), "a feature class with an unknown geometry code");
    if (auto rd = QueryAs<IDERasterDatasetEdit>(element)) {
      Check(rd->put_Format(Bstr(TextAttribute(n, "format")).Get()), "cannot give a raster its format");
      Check(rd->put_IntegerProperty(LongAttribute(n, "integerProperty", 0)), "cannot set a raster's property");
    }
    if (auto band = QueryAs<IDERasterBandEdit>(element)) {
      Check(band->put_IntegerValued(AsBool(BoolAttribute(n, "integerValued"))), "cannot set a band");
      // Both cell sizes must be present, whereas the column and row counts fall back to 0 when
      // absent.
      Check(band->put_CellSize(NumberAttribute(n, "cellWidth"), NumberAttribute(n, "cellHeight")), "cannot set a band");
      Check(band->put_ColumnCount(LongAttribute(n, "columns", 0)), "a band with a negative column count");
      Check(band->put_RowCount(LongAttribute(n, "rows", 0)), "a band with a negative row count");
    }
    if (pugi::xml_node e = n.child("Extent")) {
      auto geo = QueryAs<IDEGeoDataset>(element);
      if (!geo) Fail("an extent on an element that has none");
      auto envelope = Make<IEnvelope>(CLSID_Envelope, "an envelope");
      Check(envelope->PutCoords(NumberAttribute(e, "xmin"), NumberAttribute(e, "ymin"), NumberAttribute(e, "xmax"),
                                NumberAttribute(e, "ymax")),
            "an extent that is not an envelope");
      Check(geo->put_Extent(envelope.Get()), "cannot give an element its extent");
    }
    if (pugi::xml_node fn = n.child("Fields")) {
      auto fields = Make<IFields>(CLSID_Fields, "a fields collection");
      for (pugi::xml_node f : fn.children("Field")) {
        auto field = Make<IGPField>(CLSID_Field, "a field");
        Check(field->put_Name(Bstr(TextAttribute(f, "name")).Get()), "cannot name a field");
        Check(field->put_AliasName(Bstr(TextAttribute(f, "alias")).Get()), "cannot name a field");
        // A field without a type attribute becomes a text field; one with a malformed type fails
        // the load.
        Check(field->put_Type(LongAttribute(f, "type", GPFieldTypeString)), "a field of an unknown type");
        Check(fields->AddField(field.Get()), "cannot keep a field");
      }
      Check(edit->putref_Fields(fields.Get()), "cannot give an element its fields");
    }
    if (pugi::xml_node cn = n.child("Children")) {
      // Keeps the nesting to one level, matching what Description writes, so the recursion below
      // cannot go further than the bands of one element.
      if (!withChildren) Fail("a band with children");
      auto children = Make<IArray>(CLSID_Array, "an array");
      for (pugi::xml_node b : cn.children("Band")) {
        auto band = Make<IUnknown>(CLSID_DERasterBand, "a raster band");
        Told(b, band.Get(), false);
        Check(children->Add(band.Get()), "cannot keep a band");
      }
      Check(edit->putref_Children(children.Get()), "cannot give an element its bands");
    }
  }

  std::shared_ptr<pugi::xml_document> doc_;
  // In document order, so the index is the position used by references. It also keeps the elements
  // alive until the model has taken them.
  std::vector<ComPtr<IUnknown>> elements_;
  std::unordered_map<std::string, std::size_t> firstByName_;
  ComPtr<IGPToolLookup> lookup_;
};

}  // namespace

[[nodiscard]] HRESULT SaveModelString(IGPModel* model, std::string* xml) {
  if (!model || !xml) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    auto doc = std::make_shared<pugi::xml_document>();
    HRESULT hr = Writer(doc).Model(model);
    if (FAILED(hr)) return hr;
    // The caller's string is first touched here, so when Writer fails it keeps its old content;
    // when the bounds below are exceeded it ends up empty.
    xml->clear();
    XmlStringWriter w(xml);
    doc->save(w, "  ", pugi::format_default, pugi::encoding_utf8);
    // What is written reads back: a document beyond the bounds is not.
    if (xml->size() > kMaxModelDocumentBytes ||
        XmlElementCount(*xml, kMaxModelDocumentElements) > kMaxModelDocumentElements) {
      xml->clear();
      // clear alone keeps the capacity, which can be hundreds of megabytes after an oversized
      // document.
      xml->shrink_to_fit();
      return E_FAIL;
    }
    return S_OK;
  });
}

[[nodiscard]] HRESULT SaveModelFile(IGPModel* model, const std::string& path) {
  std::string xml;
  // The document is built completely in memory before the file is opened, so a model that cannot
  // be saved leaves an existing file as it was.
  HRESULT hr = SaveModelString(model, &xml);
  if (FAILED(hr)) return hr;
  return Guarded([&]() -> HRESULT {
    ComPtr<IStream> file;
    if (FAILED(CreateFileStream(path, FileMode::CreateWrite, file.Put()))) return E_FAIL;
    for (std::size_t at = 0; at < xml.size();) {
      // The count handed to the stream is a 32-bit ULONG, so the text goes out in pieces of at
      // most 1 GiB, and the smaller type std::min works on keeps the cast from cutting off high
      // bits.
      ULONG n = static_cast<ULONG>(std::min<std::size_t>(xml.size() - at, 1u << 30));
      if (FAILED(WriteAll(file.Get(), xml.data() + at, n))) return E_FAIL;
      at += n;
    }
    // Some write errors show up no earlier than at the commit, so its result decides whether the
    // save succeeded.
    return FAILED(file->Commit(0)) ? E_FAIL : S_OK;
  });
}

[[nodiscard]] HRESULT LoadModelString(const std::string& xml, IGPModel** model, std::string* error) {
  if (!model) return E_POINTER;
  *model = nullptr;
  // Every failure past the null test returns E_FAIL, and the reason is in the text, which is
  // optional for the caller. The out pointer was cleared beforehand and stays null on these paths.
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return E_FAIL;
  };
  if (xml.size() > kMaxModelDocumentBytes) return fail("the document is larger than a model document may be (256 MiB)");
  // Counted on the raw text before parsing, because the tree pugixml builds takes far more memory
  // than the text of many tiny elements.
  if (XmlElementCount(xml, kMaxModelDocumentElements) > kMaxModelDocumentElements)
    return fail("the document holds more elements than a model document may (16 777 216)");
  try {
    auto doc = std::make_shared<pugi::xml_document>();
    // By default pugixml drops text made of white space alone. The extra flag keeps it when it is
    // the sole content of an element, so a value whose text is a single blank does not come back
    // empty.
    pugi::xml_parse_result r = doc->load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
    if (!r) return fail(std::string("not an XML document: ") + r.description());
    // The model reaches the caller after everything has been read; an exception before that
    // releases the partly filled one. The next line hands over the reference without adding
    // another.
    ComPtr<IGPModel> made = Reader(doc).Model();
    *model = made.Detach();
    return S_OK;
  } catch (const LoadError& e) {
    return fail(e.why);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (...) {
    return fail("the document does not read");
  }
}

[[nodiscard]] HRESULT LoadModelFile(const std::string& path, IGPModel** model, std::string* error) {
  if (!model) return E_POINTER;
  *model = nullptr;
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return E_FAIL;
  };
  std::string xml;
  // The status codes are signals between this block and the lines after it, which turn them into
  // messages; the caller sees E_FAIL in each of these cases.
  HRESULT hr = Guarded([&]() -> HRESULT {
    ComPtr<IStream> file;
    if (FAILED(CreateFileStream(path, FileMode::Read, file.Put()))) return E_ACCESSDENIED;
    std::uint64_t size = 0;
    // The size is tested before the resize, so a huge file is refused without first allocating
    // memory for it.
    if (FAILED(file->GetSize(&size)) || size > kMaxModelDocumentBytes) return E_OUTOFMEMORY;
    xml.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < xml.size();) {
      ULONG n = static_cast<ULONG>(std::min<std::size_t>(xml.size() - at, 1u << 30));
      if (FAILED(ReadExact(file.Get(), xml.data() + at, n))) return E_FAIL;
      at += n;
    }
    return S_OK;
  });
  if (hr == E_ACCESSDENIED) return fail("the file cannot be read");
  if (hr == E_OUTOFMEMORY) return fail("the file is larger than a model document may be (256 MiB)");
  if (FAILED(hr)) return fail("the file cannot be read");
  return LoadModelString(xml, model, error);
}

// Two models are equal when they save to the same text, so the order of elements, their names and
// the settings count, and a difference that is not saved does not. If either cannot be saved, its
// status is returned and *equal is left untouched.
[[nodiscard]] HRESULT ModelsEqual(IGPModel* a, IGPModel* b, bool* equal) {
  if (!a || !b || !equal) return E_POINTER;
  std::string da, db;
  HRESULT hr = SaveModelString(a, &da);
  if (SUCCEEDED(hr)) hr = SaveModelString(b, &db);
  if (FAILED(hr)) return hr;
  *equal = da == db;
  return S_OK;
}

}  // namespace ka::host::model
