/*
 * Builds small XML documents as strings, imports them through a COM importer, and turns the
 * resulting model back into plain strings, flags and vectors that tests can compare. Text is
 * escaped once at the leaves, and the enclosing builders only concatenate finished markup. Import
 * writes the document to disk and hands the path to ImportPath; ImportOk adds the success
 * expectations. The reading helpers stack up from Elements, which takes a snapshot of the model,
 * and report absent things as null, false or marker strings instead of failing the test.
 */
#include "import_support.h"

#include "platform/creation.h"

namespace ka::test {

namespace {

// Works in a single pass over the input, so the ampersand of an entity it has just written is not
// escaped again.
std::string Escaped(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '&':
        r += "&amp;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

}  // namespace

// The text must be raw: markup already built by E would have its brackets escaped here, so nested
// elements go through the list overload.
std::string E(std::string_view tag, std::string_view text) {
  return "<" + std::string(tag) + ">" + Escaped(text) + "</" + std::string(tag) + ">";
}

std::string E(std::string_view tag, std::initializer_list<std::string> children) {
  std::string r = "<" + std::string(tag) + ">";
  for (const auto& c : children) r += c;
  return r + "</" + std::string(tag) + ">";
}

// Yields siblings without an enclosing element, so several nodes can be passed where one string is
// expected.
std::string Join(std::initializer_list<std::string> parts) {
  std::string r;
  for (const auto& p : parts) r += p;
  return r;
}

std::string Doc(std::initializer_list<std::string> parts) {
  std::string r = "<?xml version=\"1.0\"?>\n<MDDOC>";
  for (const auto& p : parts) r += p;
  return r + "</MDDOC>\n";
}

// The name "dem" gives the file name "dem_file", so a test can tell which of the two the importer
// used. The 600 by 300 extent with cell size 30 makes 20 columns by 10 rows.
std::string GridNode(std::string_view name, std::string_view layerType, std::string_view fieldType,
                     std::string_view mapUnits) {
  return E("MDLAYERNODE",
           {E("NAME", name), E("FILENAME", std::string(name) + "_file"),
            E("MDFIELD", {E("USERNAME", "Value alias"), E("FIELDNAME", "VALUE"), E("FIELDTYPE", fieldType)}),
            E("MDLAYER", {E("NAME", name), E("LAYERTYPE", layerType), E("CELLSIZE", "30"),
                          E("MDEXTENT", {E("XMIN", "0"), E("YMIN", "0"), E("XMAX", "600"), E("YMAX", "300")}),
                          E("MAPUNITSTYPE", mapUnits)})});
}

// Here the file name equals the name, unlike in GridNode, and there is no field or map unit.
std::string DerivedNode(std::string_view name, std::string_view layerType) {
  return E("MDDERIVEDDATA",
           {E("NAME", name), E("FILENAME", name),
            E("MDLAYER", {E("NAME", name), E("LAYERTYPE", layerType), E("CELLSIZE", "30"),
                          E("MDEXTENT", {E("XMIN", "0"), E("YMIN", "0"), E("XMAX", "600"), E("YMAX", "300")})})});
}

std::string ProcessNode(std::string_view tag, std::string_view input, std::string_view output,
                        std::initializer_list<std::string> settings) {
  // The tags are written by hand because an initializer_list cannot be spliced into the braced
  // list that E takes. The settings follow the input and output in the order given.
  std::string r = "<" + std::string(tag) + ">" + E("INPUTLIST", input) + E("OUTPUTLIST", output);
  for (const auto& s : settings) r += s;
  return r + "</" + std::string(tag) + ">";
}

std::string Head() { return E("NAME", "Site model") + E("WORKDIR", kWorkDir); }

// ---- Reading back ----------------------------------------------------------------------

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

std::string NameOf(IUnknown* element) {
  auto e = QueryAs<IGPModelElement>(element);
  if (!e) return "<no element>";
  Bstr name;
  e->ElementName(name.Out());
  return name.Utf8();
}

std::string TextOf(IUnknown* object) {
  auto value = QueryAs<IGPValue>(object);
  if (!value) return "<none>";
  Bstr text;
  if (FAILED(value->GetAsText(text.Out()))) return "<GetAsText failed>";
  return text.Utf8();
}

// An object that is not an IGPValue counts as empty.
bool IsEmptyValue(IUnknown* object) {
  auto value = QueryAs<IGPValue>(object);
  if (!value) return true;
  VARIANT_BOOL empty = VARIANT_FALSE;
  value->IsEmpty(&empty);
  // VARIANT_TRUE is -1, so the flag is compared with VARIANT_FALSE, not with 1.
  return empty != VARIANT_FALSE;
}

std::vector<ComPtr<IUnknown>> Elements(IGPModel* model) {
  std::vector<ComPtr<IUnknown>> r;
  LONG count = 0;
  if (!model || FAILED(model->get_ElementCount(&count))) return r;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> e;
    model->get_Element(i, e.Put());
    // Added without a check, so position i in the vector stays element i of the model.
    r.push_back(e);
  }
  return r;
}

std::vector<ComPtr<IGPModelProcess>> Processes(IGPModel* model) {
  std::vector<ComPtr<IGPModelProcess>> r;
  for (auto& e : Elements(model))
    if (auto p = e.As<IGPModelProcess>()) r.push_back(p);
  return r;
}

std::vector<ComPtr<IGPModelVariable>> Variables(IGPModel* model) {
  std::vector<ComPtr<IGPModelVariable>> r;
  for (auto& e : Elements(model))
    if (auto v = e.As<IGPModelVariable>()) r.push_back(v);
  return r;
}

std::vector<ComPtr<IGPModelVariable>> VariablesNamed(IGPModel* model, std::string_view name) {
  std::vector<ComPtr<IGPModelVariable>> r;
  for (auto& v : Variables(model))
    if (NameOf(v.Get()) == name) r.push_back(v);
  return r;
}

// A null process, a failed call and a missing tool all give the same marker, so Tools keeps one
// entry per process and ProcessesOf can select by that marker.
std::string ToolOf(IGPModelProcess* process) {
  ComPtr<IGPTool> tool;
  if (!process || FAILED(process->ProcessTool(tool.Put())) || !tool) return "<no tool>";
  Bstr name;
  tool->get_Name(name.Out());
  return name.Utf8();
}

std::vector<std::string> Tools(IGPModel* model) {
  std::vector<std::string> r;
  for (auto& p : Processes(model)) r.push_back(ToolOf(p.Get()));
  return r;
}

std::vector<ComPtr<IGPModelProcess>> ProcessesOf(IGPModel* model, std::string_view tool) {
  std::vector<ComPtr<IGPModelProcess>> r;
  for (auto& p : Processes(model))
    if (ToolOf(p.Get()) == tool) r.push_back(p);
  return r;
}

// Each step runs only if the one before it delivered an object, so a null process or a missing
// list ends in a null result that ParameterValue and Altered accept.
ComPtr<IGPProcessParameter> Parameter(IGPModelProcess* process, LONG index) {
  ComPtr<IGPProcessParameters> list;
  ComPtr<IGPProcessParameter> p;
  if (process) process->ProcessParameters(list.Put());
  if (list) list->ParameterAt(index, p.Put());
  return p;
}

ComPtr<IGPValue> ParameterValue(IGPModelProcess* process, LONG index) {
  ComPtr<IGPValue> v;
  if (auto p = Parameter(process, index)) p->ParameterValue(v.Put());
  return v;
}

// An empty result means either no value or a value whose text is empty; ParameterValue tells them
// apart.
std::string ParameterText(IGPModelProcess* process, LONG index) {
  auto v = ParameterValue(process, index);
  return v ? TextOf(v.Get()) : "";
}

bool Altered(IGPModelProcess* process, LONG index) {
  VARIANT_BOOL altered = VARIANT_FALSE;
  if (auto p = Parameter(process, index)) p->get_Altered(&altered);
  return altered != VARIANT_FALSE;
}

bool Holds(IGPModelProcess* process, LONG index, IUnknown* object) {
  auto v = ParameterValue(process, index);
  // COM allows two interface pointers to one object to differ, so the test goes through SameObject
  // instead of comparing the pointers.
  return v && object && SameObject(v.Get(), object);
}

ComPtr<IGPValue> VariableValue(IGPModelVariable* variable) {
  ComPtr<IGPValue> v;
  if (variable) variable->VariableValue(v.Put());
  return v;
}

bool Derived(IGPModelVariable* variable) {
  VARIANT_BOOL d = VARIANT_FALSE;
  if (variable) variable->get_Derived(&d);
  return d != VARIANT_FALSE;
}

// The markers separate three cases: a null list, a name not found in it, and an environment found
// without a value.
std::string EnvironmentText(IGPEnvironmentList* list, std::u16string_view name) {
  if (!list) return "<no list>";
  ComPtr<IGPEnvironment> environment;
  // The temporary Bstr lives until the end of the full expression, so its pointer stays valid
  // during the call.
  list->FindEnvironment(Bstr(name).Get(), environment.Put());
  if (!environment) return "<none>";
  ComPtr<IGPValue> value;
  environment->EnvironmentValue(value.Put());
  return value ? TextOf(value.Get()) : "<empty>";
}

ComPtr<IGPEnvironmentList> ModelEnvironments(IGPModel* model) {
  ComPtr<IGPEnvironmentList> list;
  if (model) model->ModelEnvironments(list.Put());
  return list;
}

ComPtr<IGPEnvironmentList> ProcessEnvironments(IGPModelProcess* process) {
  ComPtr<IGPEnvironmentList> list;
  if (process) process->ProcessEnvironments(list.Put());
  return list;
}

// ---- Fixture ----------------------------------------------------------------------------

Imported ImportTest::ImportPath(const std::string& path) {
  Imported r;
  auto importer = New<IPexImport>(CLSID_PexImport);
  // Without an importer the result keeps its defaults, E_FAIL and a null model.
  if (!importer) return r;
  ComPtr<IUnknown> model;
  Bstr p = Bstr::FromUtf8(path);
  r.status = importer->ImportModel(p.Get(), model.Put());
  r.model = model.As<IGPModel>();
  // Checks the raw pointer, before the cast: an object lacking IGPModel passes here and is caught
  // by the model expectation in ImportOk.
  EXPECT_EQ(SUCCEEDED(r.status), static_cast<bool>(model)) << "a model exactly when the import succeeds";
  return r;
}

Imported ImportTest::Import(const std::string& xml, std::string_view file) { return ImportPath(Write(xml, file)); }

// EXPECT does not stop the test, so the returned model can be null after a failure; Elements and
// ModelEnvironments accept that.
ComPtr<IGPModel> ImportTest::ImportOk(const std::string& xml) {
  Imported r = Import(xml);
  EXPECT_TRUE(SUCCEEDED(r.status)) << HrText(r.status);
  EXPECT_TRUE(r.model);
  return r.model;
}

}  // namespace ka::test
