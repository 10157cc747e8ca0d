#include "cli/import_command.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "cli/chatter.h"
#include "cli/cli_error.h"
#include "cli/import_graph.h"
#include "cli/interrupt.h"
#include "cli/json_text.h"
#include "cli/memory_guard.h"
#include "cli/module_host.h"
#include "cli/output_files.h"
#include "cli/terminal_text.h"
#include "framework/legacy_documents.h"
#include "host/model/documents.h"
#include "host/model/import_report.h"
#include "host/model/model_document.h"
#include "interfaces/ka_import.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/creation.h"
#include "platform/stream.h"

namespace ka::cli {
namespace {

namespace fs = std::filesystem;
using host::model::ReportContents;

// A document that cannot be imported: the reason, for the one-line message.
struct NotImported {
  // Goes after "cannot import: " in the message, so it is a phrase without a full stop. The type
  // has no std::exception base and has to be caught by name.
  std::string why;
};

const char* StateName(LONG state) {
  switch (state) {
    case PexImportSettingMapped:
      return "mapped";
    case PexImportSettingDefaulted:
      return "defaulted";
    case PexImportSettingDropped:
      return "dropped";
    case PexImportSettingIgnored:
      return "ignored";
    default:
      return "unknown";
  }
}
const char* ResultName(LONG kind) {
  switch (kind) {
    case PexImportResultVariable:
      return "variable";
    case PexImportResultProcess:
      return "process";
    case PexImportResultTool:
      return "tool";
    default:
      return "unknown";
  }
}

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// Texts in the readable report: one line each, long ones cut.
std::string Shown(std::u16string_view s) {
  constexpr std::size_t kMax = 120;
  std::string t = U8(s.size() > kMax ? s.substr(0, kMax) : s);
  for (char& c : t)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (s.size() > kMax) t += "...";
  return t;
}

using Imported = ImportedModel;

// What is wrong with a document the importer refuses, told before it runs:
// the importer answers a status and nothing more.
std::string Diagnose(const std::string& path) {
  // An empty answer means no obstacle was found. Checks run from the outside in: the path, then
  // whether the file loads as a legacy document, then its root element.
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return "no such file";
  if (fs::is_directory(st)) return "it is a folder, not a document";
  ComPtr<IUnknown> doc;
  std::string why;
  if (FAILED(host::model::LoadDocumentFile(CLSID_LegacyModelDocument, path, doc.Put(), &why))) return why;
  auto reader = doc.As<IGPDocumentReader>();
  DocElement root = nullptr;
  // Compared with S_OK and not with SUCCEEDED, so that a success status that brings no element
  // counts as a failure as well.
  if (!reader || reader->RootElement(&root) != S_OK || !root) return "the document has no root element";
  Bstr tag;
  reader->ElementTag(root, tag.Out());
  if (!EqualsNoCase(tag.View(), u"MDDOC")) return "the root element is " + Shown(tag.View()) + ", not MDDOC";
  return {};
}

// The step whose status an import answers: the last child of the root, and
// when that is a node list, its last node ("MDNODELIST, ending with MDSLOPE
// "name"").
std::string LastStep(const std::string& path) {
  // Only adds detail to a message, so whatever goes wrong here gives a shorter text or none
  // instead of an error of its own.
  ComPtr<IUnknown> doc;
  std::string why;
  if (FAILED(host::model::LoadDocumentFile(CLSID_LegacyModelDocument, path, doc.Put(), &why))) return {};
  auto r = doc.As<IGPDocumentReader>();
  DocElement root = nullptr, last = nullptr;
  if (!r || r->RootElement(&root) != S_OK) return {};
  // A null `c` asks for the first child, a set one for its next sibling; the walk ends at the
  // first answer other than S_OK, with `last` on the final child, or still null for a root without
  // children.
  for (DocElement c = nullptr; (c ? r->NextSibling(c, &c) : r->FirstChild(root, &c)) == S_OK;) last = c;
  if (!last) return "the document has no children";
  auto tagOf = [&](DocElement e) {
    Bstr t;
    r->ElementTag(e, t.Out());
    return std::u16string(t.View());
  };
  std::string step = "its last child is " + Shown(tagOf(last));
  if (!EqualsNoCase(tagOf(last), u"MDNODELIST")) return step;
  DocElement node = nullptr;
  for (DocElement c = nullptr; (c ? r->NextSibling(c, &c) : r->FirstChild(last, &c)) == S_OK;) node = c;
  if (!node) return step + ", an empty node list";
  step += ", ending with " + Shown(tagOf(node));
  DocElement name = nullptr;
  Bstr text;
  if (r->FindChild(node, Bstr(u"NAME").Get(), &name) == S_OK && SUCCEEDED(r->ElementText(name, text.Out())) &&
      !text.Empty())
    step += " \"" + Shown(text.View()) + "\"";
  return step;
}

Imported ImportOne(IPexImport* importer, const std::string& path) {
  std::string problem = Diagnose(path);
  if (!problem.empty()) throw NotImported{problem};
  ComPtr<IUnknown> made;
  HRESULT hr = importer->ImportModel(Bstr::FromBytes(path).Get(), made.Put());
  if (FAILED(hr) || !made) {
    // The importer answers the status of the document's last step, or of a
    // host object it could not make; the command names both candidates.
    std::string why = "the import failed (status " + StatusText(FAILED(hr) ? hr : E_FAIL) +
                      "): a host object could not be made, or the last step failed";
    std::string step = LastStep(path);
    if (!step.empty()) why += " (" + step + ")";
    throw NotImported{why};
  }
  Imported out;
  out.model = made.As<IGPModel>();
  if (!out.model) throw NotImported{"the importer handed back no model"};
  // Every reading of the result is checked: a part that cannot be read is
  // a failure, never a shorter report.
  if (auto holder = out.model.As<IGPImportReportHolder>()) {
    ComPtr<IPexImportReport> report;
    Check(holder->get_ImportReport(report.Put()), "the import report cannot be read");
    if (report) {
      if (HRESULT read = host::model::ReadImportReport(report.Get(), &out.report); FAILED(read))
        throw NotImported{"the import report cannot be read (status " + StatusText(read) + ")"};
    }
  }
  Check(out.model->get_ModelName(out.name.Out()), "the model's name cannot be read");
  LONG count = 0;
  Check(out.model->get_ElementCount(&count), "the model's elements cannot be read");
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> e;
    Check(out.model->get_Element(i, e.Put()), "the model's elements cannot be read");
    if (!e) throw CliError("the model's elements cannot be read");
    if (e.As<IGPModelProcess>())
      ++out.processes;
    else
      ++out.variables;
  }
  return out;
}

// ---- outputs ------------------------------------------------------------------------

std::size_t NodeCount(const ReportContents& r) {
  std::size_t n = 0;
  for (const auto& node : r.nodes)
    if (node.index >= 0) ++n;
  return n;
}

std::map<std::string, std::size_t> SettingCounts(const ReportContents& r) {
  // The four states start at zero so that a report names them even when no setting has them;
  // "unknown" appears only once a setting has such a state.
  std::map<std::string, std::size_t> counts{{"mapped", 0}, {"defaulted", 0}, {"dropped", 0}, {"ignored", 0}};
  for (const auto& node : r.nodes)
    for (const auto& s : node.settings) ++counts[StateName(s.state)];
  return counts;
}

// The report as JSON, written piece by piece through `put`: only one
// node's part is held at a time, never the whole document (whose tree
// took a hundred times the legacy document's size). Laid out by JsonText,
// as the rest of the command's JSON is, keys in order.
template <class Put>
void WriteReportJson(const std::string& document, const Imported& imp, Put&& put) {
  std::string piece;
  JsonText json(&piece);
  auto flush = [&] {
    put(piece);
    piece.clear();
  };
  std::map<std::string, std::size_t> counts = SettingCounts(imp.report);
  counts["nodes"] = NodeCount(imp.report);
  counts["processes"] = static_cast<std::size_t>(imp.processes);
  counts["variables"] = static_cast<std::size_t>(imp.variables);
  json.BeginObject();
  json.Key("counts");
  json.BeginObject();
  for (const auto& [name, n] : counts) {
    json.Key(name);
    json.Number(static_cast<std::int64_t>(n));
  }
  json.EndObject();
  json.Key("document");
  json.String(document);
  json.Key("model");
  json.String(U8(imp.name.View()));
  json.Key("nodes");
  json.BeginArray();
  flush();
  for (const auto& node : imp.report.nodes) {
    json.BeginObject();
    json.Key("became");
    json.BeginArray();
    for (const auto& result : node.results) {
      json.BeginObject();
      json.Key("kind");
      json.String(ResultName(result.kind));
      json.Key("name");
      json.String(U8(result.name));
      json.EndObject();
    }
    json.EndArray();
    json.Key("index");
    json.Number(node.index);
    json.Key("name");
    json.String(U8(node.name));
    json.Key("settings");
    json.BeginArray();
    for (const auto& setting : node.settings) {
      json.BeginObject();
      json.Key("path");
      json.String(U8(setting.path));
      json.Key("state");
      json.String(StateName(setting.state));
      json.Key("text");
      json.String(U8(setting.text));
      json.EndObject();
    }
    json.EndArray();
    json.Key("status");
    json.String(StatusText(node.status));
    json.Key("tag");
    json.String(U8(node.tag));
    json.EndObject();
    flush();
  }
  json.EndArray();
  json.Key("status");
  json.String(StatusText(imp.report.status));
  json.EndObject();
  piece.push_back('\n');
  flush();
}

std::string ReportJson(const std::string& document, const Imported& imp) {
  std::string out;
  WriteReportJson(document, imp, [&](std::string_view piece) { out.append(piece); });
  return out;
}

std::string ReportText(const std::string& document, const Imported& imp) {
  std::ostringstream out;
  auto counts = SettingCounts(imp.report);
  out << document << ": model \"" << Shown(imp.name.View()) << "\": " << NodeCount(imp.report) << " nodes, "
      << imp.variables << " variables, " << imp.processes << " processes; settings " << counts["mapped"] << " mapped, "
      << counts["defaulted"] << " defaulted, " << counts["dropped"] << " dropped, " << counts["ignored"]
      << " ignored\n";
  for (const auto& node : imp.report.nodes) {
    if (node.index >= 0)
      out << "node " << node.index << " " << Shown(node.tag);
    else
      out << "model " << Shown(node.tag);
    if (!node.name.empty()) out << " \"" << Shown(node.name) << "\"";
    if (FAILED(node.status)) out << " (failed, status " << StatusText(node.status) << ")";
    out << "\n";
    if (node.results.empty()) out << "  became nothing\n";
    for (const auto& r : node.results) out << "  became " << ResultName(r.kind) << " " << Shown(r.name) << "\n";
    for (const auto& s : node.settings) {
      out << "  " << StateName(s.state) << " " << (s.path.empty() ? std::string("(the node)") : Shown(s.path));
      if (!s.text.empty()) out << " = " << Shown(s.text);
      out << "\n";
    }
  }
  return out.str();
}

// Where one document's outputs go: the paths given, or with several
// documents files named after the document inside the folders given.
struct Outputs {
  // An empty path means that output was not asked for; RunImport tests for this before making it
  // and again before writing it.
  std::string model, doc, graph, report;
  GraphFormat graphFormat = GraphFormat::Svg;
};

GraphFormat FormatNamed(const std::string& format) {
  return format == "dot" ? GraphFormat::Dot : format == "png" ? GraphFormat::Png : GraphFormat::Svg;
}

// A graph file's format: that of its name's extension, or --graph-format
// for a name without one (and for -, standard output).
bool HasNoExtension(const std::string& path) { return path == "-" || fs::path(path).extension().empty(); }

GraphFormat FormatOfPath(const std::string& path, const std::string& format) {
  if (HasNoExtension(path)) {
    if (path == "-" || !format.empty()) return FormatNamed(format);
    throw CliError("--graph " + path + ": the file name gives no format", kExitUsage,
                   {"end it in .svg, .png or .dot, or give --graph-format svg, png or dot"});
  }
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".svg") return GraphFormat::Svg;
  if (ext == ".dot" || ext == ".gv") return GraphFormat::Dot;
  if (ext == ".png") return GraphFormat::Png;
  throw CliError("--graph " + path + ": the file name must end in .svg, .png or .dot", kExitUsage,
                 {"or name it without an extension and give --graph-format svg, png or dot"});
}

Outputs OutputsFor(const ImportOptions& o, const std::string& document) {
  Outputs out;
  if (o.documents.size() == 1) {
    out.model = o.model;
    out.doc = o.doc;
    out.graph = o.graph;
    out.report = o.report;
    // "-" is standard output, in the format --graph-format names (SVG by
    // default), as is a name without an extension.
    if (!out.graph.empty()) out.graphFormat = FormatOfPath(out.graph, o.graphFormat);
    return out;
  }
  const std::string base = fs::path(document).stem().string();
  auto inside = [&](const std::string& folder, const char* suffix) {
    return folder.empty() ? std::string() : (fs::path(folder) / (base + suffix)).string();
  };
  out.graphFormat = FormatNamed(o.graphFormat);
  out.model = inside(o.model, ".model.xml");
  out.doc = inside(o.doc, ".doc.xml");
  out.graph = inside(o.graph, out.graphFormat == GraphFormat::Dot   ? ".dot"
                              : out.graphFormat == GraphFormat::Png ? ".png"
                                                                    : ".svg");
  out.report = inside(o.report, ".report.json");
  return out;
}

Outputs OutputsFor(const ImportOptions& o, const std::string& document);

// No two outputs on one file and no output on an input document: one would
// be lost, or the input overwritten.
void CheckOutputPaths(const ImportOptions& o) {
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const std::string& document : o.documents) {
    const Outputs out = OutputsFor(o, document);
    for (const auto& [option, path] : std::initializer_list<std::pair<const char*, const std::string*>>{
             {"--model", &out.model}, {"--doc", &out.doc}, {"--graph", &out.graph}, {"--report", &out.report}})
      if (*path != "-") outputs.emplace_back(option, *path);  // standard output is no file
  }
  CheckOutputsDistinct(outputs, o.documents);
}

void CheckOptions(const ImportOptions& o) {
  if (o.run && o.documents.size() != 1) throw CliError("--run runs one imported document at a time");
  if (o.documents.size() == 1) {
    int toStdout = 0;
    for (const std::string* path : {&o.model, &o.doc, &o.graph, &o.report}) toStdout += *path == "-";
    if (toStdout > 1) throw CliError("one output at most goes to standard output (-)");
    if (!o.graphFormat.empty() && (o.graph.empty() || !HasNoExtension(o.graph)))
      throw CliError(o.graph.empty() ? std::string("--graph-format needs --graph")
                                     : "--graph-format is for several documents, --graph - or a file name without "
                                       "an extension; the name " +
                                           o.graph + " gives the format");
    if (!o.graph.empty()) FormatOfPath(o.graph, o.graphFormat);
    return;
  }
  for (const std::string& d : o.documents)
    if (d == "-") throw CliError("standard input (-) holds one document: import it alone");
  for (const std::string* path : {&o.model, &o.doc, &o.graph, &o.report})
    if (*path == "-") throw CliError("with several documents the outputs go to folders, not to standard output");
  for (const std::string* folder : {&o.model, &o.doc, &o.graph, &o.report}) {
    std::error_code ec;
    if (!folder->empty() && !fs::is_directory(*folder, ec))
      throw CliError("with several documents the output options name folders; " + *folder + " is not one");
  }
  std::set<std::string> bases;
  for (const auto& d : o.documents)
    if (!bases.insert(fs::path(d).stem().string()).second)
      throw CliError("two documents are named " + fs::path(d).stem().string() +
                     "; their outputs would share a file name");
}

// One line on a terminal that shows which document is being imported.
class ProgressLine {
 public:
  explicit ProgressLine(std::size_t total) : total_(total), shown_(total > 1 && ShowProgress()) {}
  void Show(std::size_t i, const std::string& document) {
    if (!shown_) return;
    std::string line = "importing " + std::to_string(i + 1) + "/" + std::to_string(total_) + ": " + document;
    if (line.size() > 78) line = line.substr(0, 75) + "...";
    Clear();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    width_ = line.size();
  }
  // Before any other line on standard error, and at the end.
  void Clear() {
    if (!shown_ || width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    width_ = 0;
  }

 private:
  std::size_t total_;
  bool shown_;
  std::size_t width_ = 0;
};

// Standard input, held in a private file for the importer (which reads a
// document by its path) while the import lasts. At most one byte more than
// a document may hold is kept, so that a larger input is refused as a
// larger file is, without reading all of it.
class StdinDocument {
 public:
  StdinDocument() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = dir + "/kalmeno-import-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw CliError("cannot hold standard input in a file in " + dir + ": " + std::strerror(errno));
    path_ = pattern;
    std::uint64_t kept = 0;
    char buffer[64 * 1024];
    bool failed = false;
    while (kept <= host::model::kMaxDocumentBytes) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) {
        StopIfInterrupted();
        continue;
      }
      if (n < 0) throw CliError(std::string("standard input cannot be read: ") + std::strerror(errno), kExitRefused);
      if (n == 0) break;
      for (ssize_t at = 0; at < n && !failed;) {
        const ssize_t w = ::write(fd, buffer + at, static_cast<std::size_t>(n - at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) failed = true;
        at += w > 0 ? w : 0;
      }
      if (failed) break;
      kept += static_cast<std::uint64_t>(n);
    }
    const int saved = errno;
    if (::close(fd) != 0 || failed)
      throw CliError("cannot hold standard input in a file in " + dir + ": " + std::strerror(failed ? saved : errno));
  }
  ~StdinDocument() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  StdinDocument(const StdinDocument&) = delete;
  StdinDocument& operator=(const StdinDocument&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

CLI::App* AddImportCommand(CLI::App& app, ImportOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand(
      "import", "Import legacy model documents: a model, its documentation, a picture of its graph, a report");
  AddModuleOption(*cmd, moduleOption);
  cmd->footer(
      "Without output options the report is printed as text. With several documents the output options\n"
      "name folders, and each document's files are named after it (NAME.model.xml, NAME.doc.xml,\n"
      "NAME.svg or NAME.dot, NAME.report.json).\n"
      "Exit status: 0 every document imported, 2 a document could not be imported, 1 usage or a file\n"
      "that cannot be written.");
  cmd->add_option("OLD.xml", o.documents, "Legacy model documents (-: one from standard input)")->required();
  cmd->add_option("--model", o.model, "Write the model document to FILE")->type_name("FILE");
  cmd->add_option("--doc", o.doc, "Write the model's tool documentation to FILE")->type_name("FILE");
  cmd->add_option("--graph", o.graph,
                  "Draw the model's graph, top to bottom, into FILE.svg (SVG), FILE.png (PNG) or FILE.dot (DOT)")
      ->type_name("FILE");
  cmd->add_option("--graph-format", o.graphFormat,
                  "With several documents, --graph - or a name without an extension: svg (default), png or dot")
      ->check(CLI::IsMember({"svg", "png", "dot"}));
  cmd->add_option("--report", o.report, "Write the import report as JSON to FILE")->type_name("FILE");
  AddRunOptionsToImport(*cmd, o.run, o.runOptions);
  return cmd;
}

// For callers that want one model. NotImported is local to this code, so it is turned into a
// CliError with the exit code for a rejected document.
ImportedModel ImportDocument(const LoadedModule& module, const std::string& document) {
  auto importer = module.Create<IPexImport>(CLSID_PexImport, "the legacy model importer");
  try {
    return ImportOne(importer.Get(), document);
  } catch (const NotImported& e) {
    throw CliError(document + ": cannot import: " + e.why, kExitRejected);
  }
}

std::string ImportReportJson(const std::string& document, const ImportedModel& imported) {
  return ReportJson(document, imported);
}

int RunImport(const ImportOptions& o, const std::string& moduleOption) {
  CheckOptions(o);
  CheckOutputPaths(o);
  LoadedModule module(LocateModule(moduleOption));
  const bool anyOutput = !o.model.empty() || !o.doc.empty() || !o.graph.empty() || !o.report.empty();
  int exitCode = kExitAccepted;
  // "-": the document on standard input, read before anything else.
  std::optional<StdinDocument> fromStdin;
  if (o.documents.size() == 1 && o.documents[0] == "-") fromStdin.emplace();
  ProgressLine progress(o.documents.size());
  for (std::size_t i = 0; i < o.documents.size(); ++i) {
    const std::string& document = o.documents[i];
    // Ctrl-C while the last document's outputs were renamed into place
    // (held back until they all were) stops before the next one.
    StopIfInterrupted();
    progress.Show(i, document);
    const Outputs out = OutputsFor(o, document);
    Imported imp;
    const MemoryGuard enough;
    // What the command prints for the document, made before anything is
    // written: once the outputs are in place, nothing is left to fail.
    std::string said;
    try {
      auto importer = module.Create<IPexImport>(CLSID_PexImport, "the legacy model importer");
      const std::string& source = fromStdin ? fromStdin->Path() : document;
      imp = ImportOne(importer.Get(), source);
      // Everything is made before anything is written.
      std::string modelXml, docXml, graph;
      if (!out.model.empty() && FAILED(host::model::SaveModelString(imp.model.Get(), &modelXml)))
        throw NotImported{"the model cannot be written as a document"};
      if (!out.doc.empty()) {
        ComPtr<IUnknown> target;
        if (FAILED(CreateAndRun(CLSID_ToolDocumentation, &target)) ||
            FAILED(host::model::PrepareToolDocumentation(imp.model.Get(), target.Get())))
          throw NotImported{"the documentation document cannot be made"};
        HRESULT hr = importer->ImportDocumentation(Bstr::FromBytes(source).Get(), imp.model.Get(), target.Get());
        if (FAILED(hr)) throw NotImported{"its documentation cannot be imported (status " + StatusText(hr) + ")"};
        auto persist = target.As<IPersistStreamInit>();
        ComPtr<IStream> memory;
        std::vector<std::uint8_t> bytes;
        if (!persist || FAILED(CreateMemoryStream(memory.Put())) || FAILED(persist->Save(memory.Get(), TRUE)) ||
            FAILED(StreamContent(memory.Get(), &bytes)))
          throw NotImported{"the documentation cannot be written as a document"};
        docXml.assign(bytes.begin(), bytes.end());
      }
      if (!out.graph.empty()) graph = DrawModelGraph(imp.model.Get(), out.graphFormat);
      enough.Check(document);
      // Written beside their targets, then renamed into place together: a
      // failure or a stop on the way replaces none of them.
      NoteInterrupts noted;
      OutputFiles files;
      // What goes to standard output is held until the files are in place.
      std::string toStdout;
      auto whole = [&](const std::string& path, const std::string& bytes) {
        if (path == "-")
          toStdout = bytes;
        else if (!path.empty())
          files.Write(files.Begin(path), bytes);
      };
      whole(out.model, modelXml);
      whole(out.doc, docXml);
      whole(out.graph, graph);
      if (out.report == "-") {
        WriteReportJson(document, imp, [&](std::string_view piece) { toStdout.append(piece); });
      } else if (!out.report.empty()) {
        const std::size_t report = files.Begin(out.report);
        WriteReportJson(document, imp, [&](std::string_view piece) { files.Write(report, piece); });
      }
      said = anyOutput
                 ? document + ": model \"" + Shown(imp.name.View()) + "\": " + std::to_string(NodeCount(imp.report)) +
                       " nodes, " + std::to_string(imp.variables) + " variables, " + std::to_string(imp.processes) +
                       " processes\n"
                 : ReportText(document, imp);
      // A summary, not data: shown as messages are. Made before the files
      // are in place, so that nothing after them needs memory.
      said = ForTerminal(said, true);
      enough.Check(document);
      files.CommitAll();
      if (!toStdout.empty() || out.model == "-" || out.doc == "-" || out.graph == "-" || out.report == "-") {
        // The output is standard output: the summary goes to standard error.
        std::cout << toStdout;
        std::cout.flush();
        if (!Quiet()) std::cerr << said;
        said.clear();
      }
    } catch (const NotImported& e) {
      progress.Clear();
      if (enough.RanOut()) throw CliError(document + ": out of memory: nothing was written");
      std::cerr << "kalmeno: " << ForTerminal(document + ": cannot import: " + e.why) << '\n';
      exitCode = kExitRejected;
      continue;
    } catch (const CliError& e) {
      progress.Clear();
      throw CliError(document + ": " + e.what(), e.Kind());
    }
    progress.Clear();
    if (o.run) {
      exitCode = std::max(exitCode, RunLoadedModel(imp.model.Get(), o.runOptions));
      continue;
    }
    std::cout << said;
    std::cout.flush();
  }
  progress.Clear();
  return exitCode;
}

}  // namespace ka::cli
