// kalmeno.picture and kalmeno.describe: a value's picture (SVG, or PNG for
// a file ending in .png) and a data type's description, as `kalmeno value
// --svg` and `kalmeno describe --json` give them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/type_catalog.h"
#include "cli/type_grammar.h"
#include "cli/value_session.h"
#include "pictures/picture_makers.h"
#include "platform/bstr.h"
#include "python/python_module.h"

namespace py = pybind11;

namespace ka::python {

namespace {

std::string TextOf(IGPValue* value) {
  Bstr text;
  (void)value->GetAsText(text.Out());  // a value without a text is drawn with an empty caption
  return text.Utf8();
}

// Takes plain Python objects so that PathArg can accept a str, bytes or an os.PathLike. The value,
// the raster and the path are all converted before a maker is looked up, so an argument of the
// wrong kind raises TypeError before anything is drawn or written.
py::object Picture(const py::object& value, const py::object& pathArg, const py::object& rasterArg) {
  pictures::PictureRequest request;
  // ValueOf adds no reference: the request borrows the pointer, and the value argument keeps the
  // object alive for the whole call.
  request.value = ValueOf(value);
  request.typeName = TypeNameOf(request.value);
  request.text = TextOf(request.value);
  if (!rasterArg.is_none()) request.raster = PathArg(rasterArg);
  // None and an empty path end up the same, and both make the call return the SVG text.
  const std::string path = pathArg.is_none() ? std::string() : PathArg(pathArg);
  const pictures::PictureEntry* entry = pictures::FindPictureMaker(request.typeName);
  if (!entry) {
    std::string known;
    for (const pictures::PictureEntry& e : pictures::PictureMakers()) {
      if (!known.empty()) known += ", ";
      known += e.typeName;
    }
    RaiseError("no picture for a " + request.typeName, std::nullopt, {"pictures are drawn for " + known});
  }
  // Optional so that drawing and saving each have their own try block: a failure while drawing
  // concerns the raster that was read, one while saving concerns the output path.
  std::optional<pictures::SvgDocument> doc;
  try {
    doc.emplace(entry->make(request));
  } catch (const pictures::PictureError& e) {
    // Without a raster no file can be behind the failure, so it is a plain Error. With one,
    // RaiseFailure gets its path and can raise NoSuchFileError, for instance, when it is missing.
    if (request.raster.empty()) RaiseError(e.what());
    RaiseFailure(e.what(), {{request.raster, false}});
  }
  if (path.empty()) return py::str(doc->ToString());
  try {
    doc->Save(path);
  } catch (const pictures::PictureError& e) {
    RaiseFailure(e.what(), {{path, true}});
  }
  return py::none();
}

// Splits at each newline and keeps empty lines: "a\nb" gives ["a", "b"], "a\n" gives ["a", ""],
// and an empty text gives an empty list rather than one empty line.
py::list Lines(std::string_view text) {
  py::list out;
  std::size_t start = 0;
  while (!text.empty() && start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    out.append(
        py::str(std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Joins two sources: the types the loaded library lists, which decide whether the name is known,
// and the command's own grammar table, which may have no entry for a listed type. In that case the
// grammar keys are still present, but empty.
py::dict Describe(const std::string& name) {
  try {
    const cli::LoadedModule& module = Module();
    const std::vector<cli::TypeInfo> types = cli::ListTypes(module);
    const cli::TypeInfo* info = nullptr;
    std::vector<std::string> names;
    const std::u16string wanted = Utf8ToUtf16(name);
    for (const cli::TypeInfo& t : types) {
      names.push_back(t.name);
      // The loop goes on after a match because names must be complete for the suggestion below.
      // info points into types, so types must stay unchanged while info is used.
      if (EqualsNoCase(Utf8ToUtf16(t.name), wanted)) info = &t;
    }
    if (!info) {
      std::vector<std::string> reasons;
      // A name the grammar table knows but the library does not list is no misspelling, so it gets
      // its own reason; only other names get a suggestion.
      if (const cli::TypeGrammar* known = cli::FindTypeGrammar(name))
        reasons.push_back(std::string(known->name) + " is not served by this build of the library");
      else if (std::string near = cli::Closest(name, names); !near.empty())
        reasons.push_back("did you mean " + near + "?");
      RaiseError("unknown data type: " + name, std::nullopt, reasons);
    }
    // Uses the listed spelling of the name, not the caller's, which may differ in case. The
    // untouched value supplies newValue.
    cli::ValueSession fresh(module, info->name);
    const cli::TypeGrammar* g = cli::FindTypeGrammar(info->name);
    // The keys of `kalmeno describe --json`, so that one reads like the other.
    py::dict d;
    d["name"] = info->name;
    d["displayName"] = info->displayName;
    d["description"] = info->description;
    d["category"] = info->category;
    d["summary"] = g ? std::string(g->summary) : std::string();
    d["grammar"] = g ? Lines(g->grammar) : py::list();
    d["defaults"] = g ? std::string(g->defaults) : std::string();
    d["newValue"] = fresh.Text();
    // The cast to py::object gives both branches of the conditional one type.
    d["example"] = g && !g->example.empty() ? py::object(py::str(std::string(g->example))) : py::none();
    // The key is left out when there are no datasets, so callers must test for it. The names are
    // split at white space.
    if (std::string_view data = cli::ExampleDatasets(info->name); !data.empty()) {
      py::list datasets;
      std::istringstream words{std::string(data)};
      for (std::string w; words >> w;) datasets.append(py::str(w));
      d["exampleData"] = datasets;
    }
    d["xml"] = g ? std::string(g->xml) : std::string();
    d["notes"] = g ? std::string(g->notes) : std::string();
    return d;
  } catch (const cli::CliError& e) {
    RaiseFailure(e);
  }
}

}  // namespace

void AddPictures(py::module_& m) {
  m.def("picture", &Picture, py::arg("value"), py::arg("path") = py::none(), py::arg("raster") = py::none(),
        "The value's picture, as `kalmeno value TYPE TEXT --svg FILE` draws it: written to path (a str, bytes or "
        "os.PathLike; PNG when its name ends in .png, SVG otherwise), or returned as SVG text without one. "
        "raster names a raster whose range a fuzzy function is drawn over. Raises Error for a type without a "
        "picture or a value that cannot be drawn.");
  m.def("describe", &Describe, py::arg("type_name"),
        "A data type explained, as `kalmeno describe TYPE --json` prints it: a dict of name, displayName, "
        "description, category, summary, grammar (lines), defaults, newValue, example (None when a new value's "
        "text serves), exampleData (the datasets the example names, when it names some), xml and notes.");
}

}  // namespace ka::python
