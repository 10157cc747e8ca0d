// kalmeno.import_model: a legacy model document imported as `kalmeno import`
// imports it, handed to Python as a model with its variables, processes and
// parameters.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "cli/cli_error.h"
#include "cli/import_command.h"
#include "host/model/model_document.h"
#include "pictures/model_graph.h"
#include "pictures/svg.h"
#include "platform/bstr.h"
#include "python/python_module.h"

namespace py = pybind11;

namespace ka::python {

namespace {

// Turns a legacy model document into a Python object and reads the host model behind it through
// COM interfaces. ImportModel converts the path, runs the import and wraps the outcome in Model,
// whose methods walk the host model afresh on each call and build plain dicts, text or files from
// it. The small helpers here turn COM values, types and elements into UTF-8 text, with an empty
// string standing for a null pointer. Failures leave through the Raise functions, whose exception
// classes are empty until AddErrors has run.
std::string TextOf(IGPValue* value) {
  if (!value) return {};
  Bstr text;
  value->GetAsText(text.Out());
  return text.Utf8();
}

std::string TypeNameOf(IGPDataType* type) {
  Bstr name;
  if (type && SUCCEEDED(type->get_Name(name.Out()))) return name.Utf8();
  return {};
}

// The name belongs to IGPModelElement, so the element is asked for that interface first; one that
// does not offer it, or whose call fails, has an empty name.
std::string ElementNameOf(IUnknown* element) {
  Bstr name;
  if (auto e = ComPtr<IUnknown>(element).As<IGPModelElement>(); e && SUCCEEDED(e->ElementName(name.Out())))
    return name.Utf8();
  return {};
}

// A variable's name, data type, value text and derived flag.
py::dict VariableOf(IUnknown* element, IGPModelVariable* variable) {
  py::dict d;
  d["name"] = ElementNameOf(element);
  ComPtr<IGPDataType> type;
  variable->VariableDataType(type.Put());
  d["type"] = TypeNameOf(type.Get());
  ComPtr<IGPValue> value;
  // Compared with S_OK rather than tested by SUCCEEDED, so another success code such as S_FALSE
  // also gives None. S_OK with a null value gives an empty text instead.
  d["value"] = variable->VariableValue(value.Put()) == S_OK ? py::object(py::str(TextOf(value.Get()))) : py::none();
  VARIANT_BOOL derived = VARIANT_FALSE;
  variable->get_Derived(&derived);
  d["derived"] = derived != VARIANT_FALSE;
  return d;
}

// A process's name, tool and parameters (name, type, direction, value text,
// the variable it holds, the altered flag).
py::dict ProcessOf(IUnknown* element, IGPModelProcess* process) {
  py::dict d;
  d["name"] = ElementNameOf(element);
  ComPtr<IGPTool> tool;
  Bstr toolName;
  if (process->ProcessTool(tool.Put()) == S_OK && tool) tool->get_Name(toolName.Out());
  d["tool"] = toolName.Utf8();
  py::list parameters;
  ComPtr<IGPProcessParameters> list;
  // Stays 0 when the parameter list cannot be had, so the loop is skipped and "parameters" is an
  // empty list rather than a missing key.
  LONG count = 0;
  if (SUCCEEDED(process->ProcessParameters(list.Put())) && list) list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGPProcessParameter> p;
    // A parameter that cannot be fetched is left out, so a position in the Python list may differ
    // from the host's index.
    if (list->ParameterAt(i, p.Put()) != S_OK || !p) continue;
    py::dict q;
    Bstr name;
    p->get_Name(name.Out());
    q["name"] = name.Utf8();
    ComPtr<IGPDataType> type;
    p->get_DataType(type.Put());
    q["type"] = TypeNameOf(type.Get());
    LONG direction = 0;
    p->get_Direction(&direction);
    // Two-way choice: whatever is not the output constant reads as "input", including the 0 that
    // stands if the call sets nothing.
    q["direction"] = direction == GPParameterDirectionOutput ? "output" : "input";
    ComPtr<IGPValue> value;
    const bool held = p->ParameterValue(value.Put()) == S_OK && value;
    q["value"] = held ? py::object(py::str(TextOf(value.Get()))) : py::none();
    // A parameter holding a model variable names it.
    q["variable"] = held && value.As<IGPModelVariable>() ? py::object(py::str(ElementNameOf(value.Get()))) : py::none();
    // A VARIANT_BOOL is true as -1, not 1, hence the comparison with VARIANT_FALSE below.
    VARIANT_BOOL altered = VARIANT_FALSE;
    p->get_Altered(&altered);
    q["altered"] = altered != VARIANT_FALSE;
    parameters.append(q);
  }
  d["parameters"] = parameters;
  return d;
}

// Keeps the path bytes beside the import result, since Repr and Report need both. The dicts handed
// out are copies: changing them in Python does not change the host model.
class Model {
 public:
  Model(std::string document, cli::ImportedModel imported)
      : document_(std::move(document)), imported_(std::move(imported)) {}

  // Lends the pointer without adding a reference; it is good only while this Model lives, unless
  // the caller takes its own.
  IGPModel* Host() const { return imported_.model.Get(); }

  std::string Name() const {
    Bstr name;
    imported_.model->get_ModelName(name.Out());
    return name.Utf8();
  }

  // One walk serves both properties. The process test comes first, so an element offering both
  // interfaces counts as a process; an element offering neither appears in neither list.
  py::list Elements(bool processes) const {
    py::list out;
    LONG count = 0;
    imported_.model->get_ElementCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> e;
      if (FAILED(imported_.model->get_Element(i, e.Put())) || !e) continue;
      if (auto p = e.As<IGPModelProcess>()) {
        if (processes) out.append(ProcessOf(e.Get(), p.Get()));
      } else if (auto v = e.As<IGPModelVariable>()) {
        if (!processes) out.append(VariableOf(e.Get(), v.Get()));
      }
    }
    return out;
  }

  void Save(const py::object& pathArg) const {
    const std::string path = PathArg(pathArg);
    HRESULT hr = host::model::SaveModelFile(imported_.model.Get(), path);
    // The true marks the path as an output, so the folder is examined when the file does not
    // exist: saving to "out/m.xml" without a folder "out" raises NoSuchFileError. With no such
    // obstacle it is kalmeno.Error.
    if (FAILED(hr)) RaiseFailure(cli::CliError("cannot write the model document " + path), {{path, true}});
  }

  // The graph as DOT text, or drawn (SVG; PNG for a path ending in .png)
  // into the file given.
  py::object Graph(const py::object& pathArg) const {
    // Two handlers, because only a call with a path has a file to examine: the inner one reports
    // against that file, the outer one serves the DOT text. What RaiseFailure throws is a Python
    // error, not a PictureError, so it passes the outer handler.
    try {
      if (pathArg.is_none())
        return py::str(pictures::DrawModelGraph(imported_.model.Get(), pictures::GraphFormat::Dot));
      const std::string path = PathArg(pathArg);
      try {
        // The drawing is an argument, so it is complete before the writer starts; a graph that
        // cannot be drawn never reaches the writer.
        pictures::WriteSvgOrPng(path, pictures::DrawModelGraph(imported_.model.Get(), pictures::GraphFormat::Svg));
      } catch (const pictures::PictureError& e) {
        RaiseFailure(cli::CliError(e.what()), {{path, true}});
      }
      return py::none();
    } catch (const pictures::PictureError& e) {
      RaiseError(e.what());
    }
  }

  std::string Repr() const {
    return "<kalmeno.Model " + py::repr(py::str(Name())).cast<std::string>() + " from " +
           py::repr(py::module_::import("os").attr("fsdecode")(py::bytes(document_))).cast<std::string>() + ": " +
           std::to_string(imported_.variables) + " variables, " + std::to_string(imported_.processes) + " processes>";
  }

  // Parses the JSON anew for each call, so a caller may alter the dict without affecting a later
  // report.
  py::object Report() const {
    const std::string json = cli::ImportReportJson(document_, imported_);
    return py::module_::import("json").attr("loads")(json);
  }

 private:
  std::string document_;
  cli::ImportedModel imported_;
};

Model ImportModel(const py::object& pathArg) {
  const std::string path = PathArg(pathArg);
  try {
    // Module() is inside the try as well, so a failure to load the library is reported the same
    // way. If the document is also missing, NoSuchFileError is raised and the loading message
    // becomes a note on it. The interpreter lock stays held during the import.
    return Model(path, cli::ImportDocument(Module(), path));
  } catch (const cli::CliError& e) {
    RaiseFailure(e, {{path, false}});
  }
}

}  // namespace

// Gives other bindings the host model behind a Python object. The type is tested first because the
// cast would throw for a foreign object; an empty pointer tells the caller it is not a Model.
ComPtr<IGPModel> ImportedHostModel(const py::object& object) {
  if (!py::isinstance<Model>(object)) return {};
  return ComPtr<IGPModel>(object.cast<const Model&>().Host());
}

void AddImport(py::module_& m) {
  // No constructor is bound, so calling Model() from Python raises TypeError; instances come from
  // import_model.
  py::class_<Model>(m, "Model", "A host model imported from a legacy model document.")
      .def_property_readonly("name", &Model::Name, "The model's name.")
      .def_property_readonly(
          "variables", [](const Model& model) { return model.Elements(false); },
          "The model's variables: dicts of name, type, value (text) and derived.")
      .def_property_readonly(
          "processes", [](const Model& model) { return model.Elements(true); },
          "The model's processes: dicts of name, tool and parameters (name, type, direction, "
          "value as text, the variable held, altered).")
      .def("save", &Model::Save, py::arg("path"),
           "Writes the model document (the host's XML form) to a file (a str, bytes or os.PathLike).")
      .def("graph", &Model::Graph, py::arg("path") = py::none(),
           "The model graph: as DOT text without a path; with one, drawn top to bottom into that file, as SVG "
           "or, for a name ending in .png, as PNG.")
      .def("__repr__", &Model::Repr)
      .def("report", &Model::Report,
           "What became of every legacy node and setting, as a dict (the JSON report of kalmeno import).");
  // Returns a Model by value, which pybind11 can convert only once the class above is registered;
  // defining it afterwards also lets the generated signature show the Python class name.
  m.def("import_model", &ImportModel, py::arg("path"),
        "Imports a legacy model document (a str, bytes or os.PathLike path) into a host model; raises "
        "NoSuchFileError, IsAFolderError or AccessDeniedError for a file that cannot be read, Error naming the "
        "reason for a document that cannot be imported.");
}

}  // namespace ka::python
