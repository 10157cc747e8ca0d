/*
 * Builds a Graphviz graph from a model's elements and returns it as text. DrawModelGraph goes over
 * the elements twice: the first pass makes a node for each one it can read and remembers it by
 * object pointer, the second walks the parameters of each process and adds an edge wherever a
 * value is one of those remembered nodes. DOT text is written straight from the graph, while SVG
 * also needs a context, a layout and a render. Elements and parameters that cannot be read are
 * skipped, but a Graphviz failure throws CliError.
 */
#include "cli/import_graph.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cli/cli_error.h"
#include "platform/bstr.h"

namespace ka::cli {
namespace {

// Labels longer than this are cut: a name from a legacy document may be of
// any length, a picture's label may not.
constexpr std::size_t kMaxLabel = 60;

std::string Label(std::u16string_view text) {
  // The limit counts UTF-16 units before conversion, not bytes of UTF-8: a name of 61 units keeps
  // its first 60 and gains "...", one of 60 stays whole.
  std::string s = Utf16ToUtf8(text.size() > kMaxLabel ? text.substr(0, kMaxLabel) : text);
  if (text.size() > kMaxLabel) s += "...";
  // A backslash starts an escape in Graphviz labels ("\N" is the node's
  // name); it is shown as itself.
  std::string out;
  for (char c : s) {
    if (c == '\\') out += '\\';
    if (c == '\n' || c == '\r') c = ' ';
    out += c;
  }
  return out;
}

std::u16string NameOf(IUnknown* element) {
  auto e = QueryAs<IGPModelElement>(element);
  Bstr name;
  // An element that gives no name leaves the string empty, and its node is still drawn.
  if (e) e->ElementName(name.Out());
  return std::u16string(name.View());
}

struct GraphDeleter {
  void operator()(Agraph_t* g) const { agclose(g); }
};
struct ContextDeleter {
  void operator()(GVC_t* c) const { gvFreeContext(c); }
};

void Set(void* object, const char* name, const std::string& value) {
  // agsafeset declares the attribute with an empty default when the graph does not know it yet,
  // then sets it. It keeps its own copy of the value, so a temporary string may be passed.
  agsafeset(object, const_cast<char*>(name), const_cast<char*>(value.c_str()), const_cast<char*>(""));
}

}  // namespace

std::string DrawModelGraph(IGPModel* model, GraphFormat format) {
  // The context first: it must outlive the graph it lays out.
  std::unique_ptr<GVC_t, ContextDeleter> context(format == GraphFormat::Svg ? gvContext() : nullptr);
  // DOT output needs no context, so a null one is an error for SVG only.
  if (format == GraphFormat::Svg && !context) throw CliError("Graphviz cannot start");
  Bstr modelName;
  model->get_ModelName(modelName.Out());
  std::unique_ptr<Agraph_t, GraphDeleter> graph(agopen(const_cast<char*>("model"), Agdirected, nullptr));
  if (!graph) throw CliError("Graphviz cannot make a graph");
  Agraph_t* g = graph.get();
  Set(g, "rankdir", "LR");
  Set(g, "label", Label(modelName.View()));
  Set(g, "fontname", "Helvetica");

  LONG count = 0;
  model->get_ElementCount(&count);
  std::vector<ComPtr<IUnknown>> elements;
  // The keys are raw pointers; the references held in elements keep those objects alive while the
  // map is in use.
  std::unordered_map<IUnknown*, Agnode_t*> nodes;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> e;
    if (FAILED(model->get_Element(i, e.Put())) || !e) continue;
    const bool process = static_cast<bool>(e.As<IGPModelProcess>());
    // The index keeps identifiers unique even when an element was skipped: a variable at 0, an
    // unreadable element at 1 and a process at 2 give v0 and p2.
    std::string id = (process ? "p" : "v") + std::to_string(i);
    Agnode_t* n = agnode(g, id.data(), 1);
    if (!n) throw CliError("Graphviz cannot add a node");
    Set(n, "label", Label(NameOf(e.Get())));
    Set(n, "shape", process ? "box" : "ellipse");
    Set(n, "style", process ? "rounded,filled" : "filled");
    Set(n, "fillcolor", process ? "#f3e2b8" : "#cfe3f5");
    Set(n, "fontname", "Helvetica");
    nodes.emplace(e.Get(), n);
    elements.push_back(e);
  }
  for (const auto& e : elements) {
    auto process = e.As<IGPModelProcess>();
    if (!process) continue;
    ComPtr<IGPTool> tool;
    Bstr toolName;
    if (SUCCEEDED(process->ProcessTool(tool.Put())) && tool) tool->get_Name(toolName.Out());
    ComPtr<IGPProcessParameters> params;
    if (FAILED(process->ProcessParameters(params.Put())) || !params) continue;
    LONG n = 0;
    params->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGPProcessParameter> p;
      ComPtr<IGPValue> value;
      // Tested against S_OK rather than for success, so an answer of S_FALSE skips the parameter
      // too.
      if (params->ParameterAt(i, p.Put()) != S_OK || p->ParameterValue(value.Put()) != S_OK) continue;
      ComPtr<IUnknown> id;
      // COM promises one IUnknown pointer per object whichever interface is held, so this pointer,
      // not the IGPValue one, can be compared with the map's keys.
      value->QueryInterface(IUnknown::iid, id.PutVoid());
      auto it = nodes.find(id.Get());
      // A value that is no element of the model, such as a plain literal, has no node and gets no
      // edge.
      if (it == nodes.end() || !QueryAs<IGPModelVariable>(id.Get())) continue;
      Bstr paramName;
      // Stays in force when get_Direction fails, so the edge then runs from the variable to the
      // process.
      LONG direction = GPParameterDirectionInput;
      p->get_Name(paramName.Out());
      p->get_Direction(&direction);
      Agnode_t* self = nodes[e.Get()];
      const bool out = direction == GPParameterDirectionOutput;
      // With no edge name, in a graph that is not strict, two parameters holding the same variable
      // get an edge each.
      Agedge_t* edge = agedge(g, out ? self : it->second, out ? it->second : self, nullptr, 1);
      if (!edge) throw CliError("Graphviz cannot add an edge");
      Set(edge, "label", Label(toolName.View()) + ": " + Label(paramName.View()));
      Set(edge, "fontname", "Helvetica");
      Set(edge, "fontsize", "10");
    }
  }

  if (format == GraphFormat::Dot) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory) throw CliError("cannot hold the graph's text");
    const int written = agwrite(g, memory);
    // Closing the stream flushes it and settles buffer and size; they must not be read before
    // this.
    std::fclose(memory);
    std::string text(buffer ? buffer : "", size);
    std::free(buffer);
    if (written != 0) throw CliError("Graphviz cannot write the graph");
    return text;
  }
  if (gvLayout(context.get(), g, "dot") != 0) throw CliError("Graphviz cannot lay out the graph");
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(context.get(), g, "svg", &data, &length);
  std::string svg = rendered == 0 && data ? std::string(data, length) : std::string();
  if (data) gvFreeRenderData(data);
  // The layout is freed before the graph is closed, and before the throw below, so a failed render
  // releases it too.
  gvFreeLayout(context.get(), g);
  if (rendered != 0) throw CliError("Graphviz cannot draw the graph as SVG");
  return svg;
}

}  // namespace ka::cli
