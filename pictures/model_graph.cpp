#include "pictures/model_graph.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pictures/svg.h"
#include "pictures/text_measure.h"
#include "platform/bstr.h"

namespace ka::pictures {
namespace {

// Labels longer than this are cut: a name from a legacy document may be of
// any length, a picture's label may not.
constexpr std::size_t kMaxLabel = 60;
// The part of a path that tells two variables of one name apart.
constexpr std::size_t kMaxPathTail = 40;

// Cuts at a character boundary (never inside a surrogate pair).
std::u16string_view CutAt(std::u16string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  if (size > 0 && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
  return text.substr(0, size);
}

// The text as a Graphviz label: a backslash starts an escape ("\N" is the
// node's name), so it is shown as itself; line ends become blanks.
std::string Escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\') out += '\\';
    if (c == '\n' || c == '\r') c = ' ';
    out += c;
  }
  return out;
}

std::string Label(std::u16string_view text) {
  std::string s = Utf16ToUtf8(CutAt(text, kMaxLabel));
  if (text.size() > kMaxLabel) s += "...";
  return Escaped(s);
}

// The end of a path, from a folder boundary where there is one within
// reach: "/data/site/out/suitability" -> ".../out/suitability".
std::string PathTail(std::u16string_view path) {
  if (path.size() <= kMaxPathTail) return Escaped(Utf16ToUtf8(path));
  std::size_t from = path.size() - kMaxPathTail;
  if (path[from] >= 0xDC00 && path[from] <= 0xDFFF) ++from;
  const std::size_t slash = path.find_first_of(u"/\\", from);
  if (slash != std::u16string_view::npos && slash + 1 < path.size()) from = slash;
  return "..." + Escaped(Utf16ToUtf8(path.substr(from)));
}

std::u16string NameOf(IUnknown* element) {
  auto e = QueryAs<IGPModelElement>(element);
  Bstr name;
  if (e) (void)e->ElementName(name.Out());  // a nameless element is drawn with an empty label
  return std::u16string(name.View());
}

std::u16string ValueTextOf(IGPModelVariable* variable) {
  ComPtr<IGPValue> value;
  Bstr text;
  if (variable->VariableValue(value.Put()) == S_OK && value) (void)value->GetAsText(text.Out());
  return std::u16string(text.View());
}

struct GraphDeleter {
  void operator()(Agraph_t* g) const { agclose(g); }
};
struct ContextDeleter {
  void operator()(GVC_t* c) const { gvFreeContext(c); }
};

void Set(void* object, const char* name, const std::string& value) {
  agsafeset(object, const_cast<char*>(name), const_cast<char*>(value.c_str()), const_cast<char*>(""));
}

// Graphviz keeps global state (its error reporting, the plugin registry):
// one graph at a time.
std::mutex& GraphvizLock() {
  static std::mutex lock;
  return lock;
}

struct Element {
  ComPtr<IUnknown> object;
  bool process = false;
  std::u16string name;
};

}  // namespace

std::string DrawModelGraph(IGPModel* model, GraphFormat format) {
  if (!model) throw PictureError("no model to draw");
  LONG count = 0;
  if (FAILED(model->get_ElementCount(&count)) || count < 0) throw PictureError("the model's elements cannot be read");
  std::vector<Element> elements;
  elements.reserve(static_cast<std::size_t>(count));
  // How many variables carry each name: those that share one are labelled
  // with the end of their path as well.
  std::map<std::u16string, int> named;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> e;
    if (FAILED(model->get_Element(i, e.Put())) || !e) continue;
    Element element{e, static_cast<bool>(e.As<IGPModelProcess>()), NameOf(e.Get())};
    if (!element.process) ++named[element.name];
    elements.push_back(std::move(element));
  }

  std::lock_guard lock(GraphvizLock());
  // The context first: it must outlive the graph it lays out.
  std::unique_ptr<GVC_t, ContextDeleter> context(format == GraphFormat::Svg ? gvContext() : nullptr);
  if (format == GraphFormat::Svg && !context) throw PictureError("Graphviz cannot start");
  Bstr modelName;
  (void)model->get_ModelName(modelName.Out());  // an unnamed model is drawn without a title
  std::unique_ptr<Agraph_t, GraphDeleter> graph(agopen(const_cast<char*>("model"), Agdirected, nullptr));
  if (!graph) throw PictureError("Graphviz cannot make a graph");
  Agraph_t* g = graph.get();
  // Top to bottom: a chain of processes grows down the page, and ranks of
  // inputs side by side stay within a page's width far longer than a chain
  // laid out across does.
  Set(g, "rankdir", "TB");
  Set(g, "label", Label(modelName.View()));
  Set(g, "labelloc", "t");
  Set(g, "fontname", kPictureFont);
  Set(g, "fontsize", "16");
  Set(g, "nodesep", "0.18");
  Set(g, "ranksep", "0.3");

  std::unordered_map<IUnknown*, Agnode_t*> nodes;
  std::map<std::string, int> labels;  // labels given so far, so that none is given twice
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    std::string id = (e.process ? "p" : "v") + std::to_string(i);
    Agnode_t* n = agnode(g, id.data(), 1);
    if (!n) throw PictureError("Graphviz cannot add a node");
    std::string label = Label(e.name);
    if (!e.process && named[e.name] > 1) {
      auto variable = e.object.As<IGPModelVariable>();
      const std::u16string path = variable ? ValueTextOf(variable.Get()) : std::u16string();
      label += "\\n" + (path.empty() ? std::string("(no path)") : PathTail(path));
      // The same name and the same path end: numbered in model order.
      if (const int seen = labels[label]++; seen > 0) label += " (" + std::to_string(seen + 1) + ")";
    }
    Set(n, "label", label);
    Set(n, "shape", e.process ? "box" : "ellipse");
    Set(n, "style", e.process ? "rounded,filled" : "filled");
    Set(n, "fillcolor", e.process ? "#f3e2b8" : "#cfe3f5");
    Set(n, "fontname", kPictureFont);
    Set(n, "fontsize", "12");
    nodes.emplace(e.object.Get(), n);
  }
  for (const Element& e : elements) {
    if (!e.process) continue;
    auto process = e.object.As<IGPModelProcess>();
    ComPtr<IGPProcessParameters> params;
    if (FAILED(process->ProcessParameters(params.Put())) || !params) continue;
    LONG n = 0;
    if (FAILED(params->get_Count(&n))) continue;
    Agnode_t* self = nodes[e.object.Get()];
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGPProcessParameter> p;
      ComPtr<IGPValue> value;
      if (params->ParameterAt(i, p.Put()) != S_OK || !p || p->ParameterValue(value.Put()) != S_OK || !value) continue;
      ComPtr<IUnknown> id;
      if (FAILED(value->QueryInterface(IUnknown::iid, id.PutVoid()))) continue;
      auto it = nodes.find(id.Get());
      if (it == nodes.end() || !QueryAs<IGPModelVariable>(id.Get())) continue;
      Bstr paramName;
      LONG direction = GPParameterDirectionInput;
      (void)p->get_Name(paramName.Out());  // an edge without a name still shows the link
      (void)p->get_Direction(&direction);  // read as an input when it cannot say
      const bool out = direction == GPParameterDirectionOutput;
      Agedge_t* edge = agedge(g, out ? self : it->second, out ? it->second : self, nullptr, 1);
      if (!edge) throw PictureError("Graphviz cannot add an edge");
      // The process's name is on the box the edge meets: the edge names
      // the parameter alone.
      Set(edge, "label", Label(paramName.View()));
      Set(edge, "fontname", kPictureFont);
      Set(edge, "fontsize", "10");
    }
  }

  if (format == GraphFormat::Dot) {
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory) throw PictureError("cannot hold the graph's text");
    const int written = agwrite(g, memory);
    std::fclose(memory);
    std::string text(buffer ? buffer : "", size);
    std::free(buffer);
    if (written != 0) throw PictureError("Graphviz cannot write the graph");
    return text;
  }
  if (gvLayout(context.get(), g, "dot") != 0) throw PictureError("Graphviz cannot lay out the graph");
  char* data = nullptr;
  unsigned int length = 0;
  const int rendered = gvRenderData(context.get(), g, "svg", &data, &length);
  std::string svg = rendered == 0 && data ? std::string(data, length) : std::string();
  if (data) gvFreeRenderData(data);
  gvFreeLayout(context.get(), g);
  if (rendered != 0) throw PictureError("Graphviz cannot draw the graph as SVG");
  return svg;
}

}  // namespace ka::pictures
