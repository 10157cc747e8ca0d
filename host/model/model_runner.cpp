/*
 * Runs a model's processes as tools on this machine, or only plans that run. RunModel makes a
 * Runner, whose Run goes through Read, Order and Place, each building on what the one before left
 * in steps_, vars_ and order_, and then through Execute unless a plan is asked for. Steps and
 * variables refer to each other by index: a variable has one producing step or none, and a list of
 * consuming steps. Missing inputs and unusable destinations are refused in Place, before a tool
 * starts. Outputs are written in hidden folders and renamed into place after the last step has
 * succeeded, and Cleanup removes what is left over.
 */
#include "host/model/model_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/host_model_clsids.h"
#include "framework/host_tools.h"
#include "host/model/model_values.h"
#include "host/value_element.h"
#include "interfaces/ka_weighted_overlay.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/errorinfo.h"
#include "platform/object.h"

namespace ka::host::model {

namespace fs = std::filesystem;

namespace {

// ---- Texts and paths -----------------------------------------------------------

std::string ValueText(IGPValue* v) {
  // Null and a failed read both give an empty text, so a caller cannot tell them from a value
  // whose text is empty.
  Bstr t;
  if (!v || FAILED(v->GetAsText(t.Out()))) return {};
  return t.Utf8();
}

// A value's text that names a file: its bytes as given.
std::string PathText(IGPValue* v) {
  // Bytes() here where ValueText takes Utf8(): a file name need not be valid UTF-8, and the file
  // is found by its exact bytes.
  Bstr t;
  if (!v || FAILED(v->GetAsText(t.Out()))) return {};
  return t.Bytes();
}

// The cast to unsigned char is needed because isspace is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// A path of another machine: a drive letter or backslashes. Its parts
// compare without regard to case.
bool ForeignPath(const std::string& p) {
  // One backslash anywhere is enough, so "in\elev" counts as foreign, and so does "C:/data" by its
  // drive letter.
  return p.find('\\') != std::string::npos ||
         (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':');
}

// Splits a path into its names. Empty names are dropped, so doubled, leading and trailing
// separators leave no trace: "C:\proj\\in\" gives "C:", "proj", "in", and "/a/b" gives the same
// parts as "a/b". A backslash separates only in a foreign path.
std::vector<std::string> Parts(const std::string& p) {
  std::vector<std::string> out;
  std::string cur;
  const bool foreign = ForeignPath(p);
  for (char c : p) {
    if (c == '/' || (foreign && c == '\\')) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  if (foreign && !out.empty() && out[0].size() == 2 && out[0][1] == ':')
    out[0][0] = static_cast<char>(std::toupper(out[0][0]));
  return out;
}

// Only ASCII letters are folded when case is disregarded; other letters must match byte for byte.
bool SameName(const std::string& a, const std::string& b, bool anyCase) {
  return anyCase ? EqualsNoCaseAscii(a, b) : a == b;
}

// The last part rather than what follows the last separator, so "out/slope/" gives "slope". Empty
// when the path has no parts.
std::string BaseName(const std::string& p) {
  std::vector<std::string> parts = Parts(p);
  return parts.empty() ? std::string() : parts.back();
}

// The parts of `path` below `workspace`; empty when it is not below it.
std::vector<std::string> Below(const std::string& path, const std::string& workspace) {
  // An empty workspace has no parts and would match as the start of each path, so it is answered
  // before the comparison.
  if (workspace.empty()) return {};
  const std::vector<std::string> p = Parts(path), w = Parts(workspace);
  const bool anyCase = ForeignPath(path) || ForeignPath(workspace);
  // A path equal to the workspace has nothing below it and gives the same empty answer as one
  // outside it.
  if (p.size() <= w.size()) return {};
  for (std::size_t i = 0; i < w.size(); ++i)
    if (!SameName(p[i], w[i], anyCase)) return {};
  // With the workspace C:\proj, two parts, the path c:\Proj\in\elev has four. The first two match
  // without regard to case, and "in", "elev" are returned.
  return std::vector<std::string>(p.begin() + static_cast<std::ptrdiff_t>(w.size()), p.end());
}

// A text with its ASCII letters in lower case.
std::string LowerAscii(std::string t) {
  // Done by hand rather than with tolower, so the result does not depend on the locale and the
  // bytes of UTF-8 letters stay as they are.
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// A folder's entries by their names and by the names without extension of
// those that have one, both in lower case.
struct Listing {
  // Lists rather than single paths, as a case-sensitive file system can hold "Elev.tif" beside
  // "elev.tif". FindUnder takes a match only when its list has one entry.
  std::map<std::string, std::vector<fs::path>> names, stems;
};
using Listings = std::map<fs::path, Listing>;

// Reads a folder on the first request and answers from the map after that. A folder that cannot be
// read leaves an empty listing, which is kept too. The reference stays valid while other folders
// are added, as a std::map does not move its elements.
const Listing& ListingOf(Listings& listings, const fs::path& dir) {
  auto [at, added] = listings.try_emplace(dir);
  if (added) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& entry = it->path();
      at->second.names[LowerAscii(entry.filename().string())].push_back(entry);
      if (entry.has_extension()) at->second.stems[LowerAscii(entry.stem().string())].push_back(entry);
    }
  }
  return at->second;
}

// Finds parts under a folder: each part by its exact name, else by its name
// without regard to case; the last also by its name without extension
// (legacy rasters are folders without one: "elev" is found as elev.tif).
// `listings` keeps each folder's entries once read, for the next input.
std::string FindUnder(Listings& listings, const fs::path& root, const std::vector<std::string>& parts) {
  // Static, because the lambda below returns a reference and needs an empty list that outlives the
  // call.
  static const std::vector<fs::path> none;
  fs::path at = root;
  std::error_code ec;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string& want = parts[i];
    // Parts come from the model's text. Refusing these two keeps them from climbing out of the
    // root folder.
    if (want == "." || want == "..") return {};
    // An exact name wins without a listing being read, so other spellings beside it do not make it
    // ambiguous.
    if (fs::exists(at / want, ec)) {
      at /= want;
      continue;
    }
    const Listing& listing = ListingOf(listings, at);
    const std::string key = LowerAscii(want);
    auto found = [&](const std::map<std::string, std::vector<fs::path>>& by) -> const std::vector<fs::path>& {
      auto it = by.find(key);
      return it == by.end() ? none : it->second;
    };
    const std::vector<fs::path>& exact = found(listing.names);
    // The stem counts for the last part only, since the parts before it must be folders to go
    // through.
    const std::vector<fs::path>& stems = last ? found(listing.stems) : none;
    if (exact.size() == 1) {
      at = exact.front();
      continue;
    }
    // Used when no full name matches. "elev" finds Elev.tif, but with both elev.tif and elev.gpkg
    // in the folder there are two stems and nothing is chosen.
    if (exact.empty() && stems.size() == 1) {
      at = stems.front();
      continue;
    }
    // No match, or more than one: the input counts as not found instead of being guessed at.
    return {};
  }
  return at.string();
}

// The stem of a path's base name, which the links of a chain are told by.
std::string StemOf(const std::string& path) { return fs::path(BaseName(path)).stem().string(); }

// The stems of a set of data paths, in lower case beside themselves,
// sorted: the links of a chain are found among them by their prefix.
class Stems {
 public:
  // Entries are appended unsorted. Sort must be called after the last Add and before HasOutputOf,
  // whose binary searches need the order.
  void Add(const std::string& path) {
    std::string stem = StemOf(path);
    // The lower-case copy is made before the stem is moved from: the braces fix the order of
    // evaluation only in a braced list, so here the pair relies on std::move being a mere cast
    // until the pair is built.
    entries_.emplace_back(LowerAscii(stem), std::move(stem));
  }
  void Sort() { std::sort(entries_.begin(), entries_.end()); }

  // Whether `link` names the link of a chain whose output is one of the
  // paths: its base name is the output's (cut short to make room)
  // followed by a number, and is not the output's own.
  bool HasOutputOf(const std::string& link) const {
    // Example: the link "flowdir12" has two digits and the head "flowdir". Among the stems
    // "flowdir12" and "flowdirect" both begin with the head, and the second is not the link
    // itself, so the answer is true. With "flowdir12" alone it is false.
    const std::string l = StemOf(link);
    std::size_t digits = 0;
    while (digits < l.size() && std::isdigit(static_cast<unsigned char>(l[l.size() - 1 - digits]))) ++digits;
    // Without digits it is no link, and a name made of digits alone leaves no head to search by.
    if (digits == 0 || digits == l.size()) return false;
    const std::string head = LowerAscii(l.substr(0, l.size() - digits));
    // The stems that begin with the head, one run of the sorted entries;
    // entries equal to the link's own stem are one run within it.
    const auto from = std::lower_bound(entries_.begin(), entries_.end(), Entry{head, std::string()});
    const auto to = std::partition_point(from, entries_.end(),
                                         [&](const Entry& e) { return e.first.compare(0, head.size(), head) == 0; });
    if (from == to) return false;
    // The link's own path is among the stems as well. Its entries stand together in the run, so if
    // both the first and the last of the run equal it, nothing else is there.
    return from->second != l || std::prev(to)->second != l;
  }

 private:
  using Entry = std::pair<std::string, std::string>;  // the stem in lower case, the stem
  std::vector<Entry> entries_;
};

// ---- Host objects ----------------------------------------------------------------

template <class T>
ComPtr<T> Make(REFCLSID clsid) {
  // A failure to create gives an empty pointer and drops the HRESULT, so the callers that test the
  // result word their own reason.
  ComPtr<T> out;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, T::iid, out.PutVoid()))) return {};
  return out;
}

// COM compares objects by their IUnknown pointer; pointers to other interfaces of one object may
// differ. VariableOf uses this pointer as its key.
ComPtr<IUnknown> Identity(IUnknown* p) {
  ComPtr<IUnknown> id;
  if (p) p->QueryInterface(IUnknown::iid, id.PutVoid());
  return id;
}

// GetErrorInfo hands over the thread's error object and clears it, so a second call would not find
// the same text again.
std::string PostedError() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return {};
  Bstr d;
  info->GetDescription(d.Out());
  return d.Utf8();
}

// Joins the messages in their order with "; ", leaving out blank ones and those that cannot be
// fetched. Empty when there is nothing to say, which Execute replaces with a text of its own.
std::string MessagesText(IGPMessages* messages) {
  std::string text;
  LONG n = 0;
  if (!messages || FAILED(messages->get_Count(&n))) return text;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IGPMessage> m;
    if (FAILED(messages->GetMessage(i, m.Put())) || !m) continue;
    Bstr d;
    m->get_Description(d.Out());
    std::string line = Trim(d.Utf8());
    if (line.empty()) continue;
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

// A value without a data element, or one whose kind cannot be read, is reported as
// DataElementUnknown.
LONG ElementKind(IGPValue* value) {
  ComPtr<IDataElement> element = DataElementOf(value);
  LONG kind = DataElementUnknown;
  if (element) element->get_Kind(&kind);
  return kind;
}

// A kind not listed, unknown included, is taken as a raster dataset, the same default that
// Variable::kind has.
const CLSID& ClassOfKind(LONG kind) {
  switch (kind) {
    case DataElementFeatureClass:
      return CLSID_DEFeatureClass;
    case DataElementTable:
      return CLSID_DETable;
    case DataElementFile:
      return CLSID_DEFile;
    case DataElementFolder:
      return CLSID_DEFolder;
    default:
      return CLSID_DERasterDataset;
  }
}

// A data value of this machine for a path; empty with the reason when the
// host's data services do not take it (not there, not that kind, refused by
// the local-data policy).
ComPtr<IGPValue> DataValue(LONG kind, const std::string& path, std::string* why) {
  // The kind decides the class of the value made, and that class then judges the path when the
  // text is set.
  ComPtr<IGPValue> v = Make<IGPValue>(ClassOfKind(kind));
  if (!v) {
    *why = "the host's data services cannot be had";
    return {};
  }
  // Clears an error left by an earlier call, so that PostedError below cannot report a stale
  // reason for this path.
  SetErrorInfo(0, nullptr);
  ComPtr<IGPMessage> message;
  Bstr text = Bstr::FromBytes(path);
  const HRESULT hr = v->SetAsText(text.Get(), message.Put());
  VARIANT_BOOL isError = VARIANT_FALSE, empty = VARIANT_FALSE;
  if (message) message->IsError(&isError);
  v->IsEmpty(&empty);
  // A refusal can show in three ways: a failed call, an error message beside a successful one, or
  // a value that stays empty. The posted error is preferred as the reason, then the message's
  // description.
  if (FAILED(hr) || isError || empty) {
    std::string reason = PostedError();
    if (reason.empty() && message) {
      Bstr d;
      message->get_Description(d.Out());
      reason = d.Utf8();
    }
    *why = reason.empty() ? "it cannot be read" : reason;
    return {};
  }
  // The value may accept the path and still turn out to be of another kind. An unknown kind gives
  // nothing to compare with.
  if (kind != DataElementUnknown && ElementKind(v.Get()) != kind) {
    *why = "it is not data of the kind the model names";
    return {};
  }
  return v;
}

// ---- The model as the runner sees it -----------------------------------------------

struct Variable {
  // Held for as long as the variable, which keeps the raw pointer used as key in varIndex_ valid
  // and unique.
  ComPtr<IUnknown> id;
  ComPtr<IGPValue> value;  // the variable as a value
  ComPtr<IGPValue> held;   // what it holds
  std::string name;
  bool derived = false;
  // Index into steps_ of the process that writes it; -1 marks an input, which Place must find on
  // this machine.
  int producer = -1;
  // Indexes into steps_. A step reading the variable through two parameters is listed twice, which
  // Order allows for.
  std::vector<int> consumers;
  std::string modelPath;  // the path the model gives
  LONG kind = DataElementRasterDataset;
  // On this machine: an input's found path and value, an output's final
  // path and the path it is written to until the run succeeds.
  std::string path, writing;
  // Set by Place for inputs only. Data made during the run gets its value in RunValue, once the
  // file exists.
  ComPtr<IGPValue> local;
  // Decided in Place. It governs the folder, whether the file is written directly, and whether
  // Cleanup removes it after a success.
  bool intermediate = false;
};

struct Parameter {
  // The position in the process's own parameter list. It is kept because Read may skip a
  // parameter, and Execute must still hand the others over at their places.
  LONG index = 0;
  std::string name, typeName;
  LONG direction = GPParameterDirectionInput;
  ComPtr<IGPValue> value;
  // Index into vars_, or -1 when the value is a plain one that belongs to the process.
  int variable = -1;
  // Pairs of record number, from zero, and index into vars_.
  std::vector<std::pair<LONG, int>> tableRasters;  // weighted overlay records' rasters
};

struct Step {
  std::string name, tool;
  ComPtr<IGPModelProcess> process;
  ComPtr<IGPToolExecute> exec;
  std::vector<Parameter> parameters;
};

// The common beginning of the error texts, so that a reader can tell which process of the model is
// meant.
std::string StepLabel(const Step& s) { return "process " + s.name + " (" + s.tool + ")"; }

// Passed to each tool as its progress receiver. One sink serves the whole run, and Set points it
// at the current step before the tool starts.
class ProgressSink : public IGPToolProgress {
 public:
  using Interfaces = InterfaceList<IGPToolProgress>;
  void Set(const RunOptions* options, int step, int steps, const Step* s) {
    options_ = options;
    step_ = step;
    steps_ = steps;
    s_ = s;
  }
  // The flag belongs to the caller and is read anew on each call, so a request made during a step
  // is seen at the next progress report.
  bool Stopped() const { return options_ && options_->stop && options_->stop->load(); }
  HRESULT Progress(double fraction) override {
    if (options_ && options_->progress) options_->progress(step_, steps_, s_->name, s_->tool, fraction);
    // S_FALSE is how a request to stop reaches the running tool. It is a success code, so a tool
    // has to compare the result with S_OK to notice it.
    return Stopped() ? S_FALSE : S_OK;
  }

 private:
  const RunOptions* options_ = nullptr;
  int step_ = 0, steps_ = 0;
  const Step* s_ = nullptr;
};

class Runner {
 public:
  // The options are kept by reference and must outlive the runner, as they do in RunModel.
  Runner(IGPModel* model, const RunOptions& options) : model_(model), options_(options) {}

  RunResult Run() {
    RunResult result;
    // The order matters: Order needs the producers and consumers found by Read, and Place needs
    // steps and variables complete. The first failure ends the chain, and the steps known by then
    // are still returned with the error.
    if (!Read(&result.error) || !Order(&result.error) || !Place(&result.error)) {
      result.steps = Plan();
      return result;
    }
    result.steps = Plan();
    // A plan has passed the same checks as a run, apart from the write probe in Writable, and
    // stops before anything is written.
    if (options_.plan) {
      result.ok = true;
      return result;
    }
    Execute(&result);
    return result;
  }

 private:
  // Gives the index in vars_ of the variable behind a pointer, adding it on first sight. Two
  // parameters that share one object get one index, and this is how a producer is linked to its
  // consumers. An addition may move vars_, so references into it must not be kept across a call.
  int VariableOf(IUnknown* p) {
    ComPtr<IUnknown> id = Identity(p);
    const auto [at, added] = varIndex_.emplace(id.Get(), static_cast<int>(vars_.size()));
    if (!added) return at->second;
    Variable v;
    v.id = id;
    v.value = QueryAs<IGPValue>(p);
    auto mv = QueryAs<IGPModelVariable>(p);
    if (mv) {
      mv->VariableValue(v.held.Put());
      VARIANT_BOOL d = VARIANT_FALSE;
      mv->get_Derived(&d);
      v.derived = d != VARIANT_FALSE;
      Bstr n;
      if (auto e = QueryAs<IGPModelElement>(p)) e->ElementName(n.Out());
      v.name = n.Utf8();
    } else {
      v.held = v.value;  // a plain output value names its path itself
    }
    v.modelPath = v.held ? DataValuePath(v.held.Get()) : std::string();
    // An unknown kind leaves the raster default in place.
    if (LONG k = ElementKind(v.held.Get()); k != DataElementUnknown) v.kind = k;
    vars_.push_back(std::move(v));
    return static_cast<int>(vars_.size() - 1);
  }

  // Processes, their tools and parameters; every data value they name.
  bool Read(std::string* error) {
    toolbox_ = Make<IGPToolbox>(CLSID_GPToolbox);
    if (!toolbox_) {
      *error = "the host's tool module cannot be loaded";
      return false;
    }
    // Zero or less leaves the toolbox's own thread count untouched.
    if (options_.threads > 0) toolbox_->put_ThreadCount(options_.threads);
    LONG count = 0;
    model_->get_ElementCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IUnknown> element;
      // The model's elements include more than processes; whatever is not a process is passed over
      // here and reached, if used, through the parameters.
      if (FAILED(model_->get_Element(i, element.Put())) || !element) continue;
      auto process = QueryAs<IGPModelProcess>(element.Get());
      if (!process) continue;
      Step s;
      s.process = process;
      Bstr name;
      if (auto e = QueryAs<IGPModelElement>(element.Get())) e->ElementName(name.Out());
      s.name = name.Utf8();
      ComPtr<IGPTool> tool;
      if (process->ProcessTool(tool.Put()) != S_OK || !tool) {
        *error = "process " + s.name + " has no tool";
        return false;
      }
      Bstr toolName;
      tool->get_Name(toolName.Out());
      s.tool = toolName.Utf8();
      if (toolbox_->FindTool(toolName.Get(), s.exec.Put()) != S_OK || !s.exec) {
        *error = StepLabel(s) + ": the tool " + s.tool + " does not run here (the tool module has no such tool)";
        // Added although it failed, so that the plan returned with the error shows the process
        // that cannot run.
        steps_.push_back(std::move(s));
        return false;
      }
      ComPtr<IGPProcessParameters> params;
      LONG n = 0;
      if (SUCCEEDED(process->ProcessParameters(params.Put())) && params) params->get_Count(&n);
      const int stepIndex = static_cast<int>(steps_.size());
      for (LONG k = 0; k < n; ++k) {
        ComPtr<IGPProcessParameter> p;
        if (params->ParameterAt(k, p.Put()) != S_OK || !p) continue;
        Parameter par;
        par.index = k;
        Bstr pn;
        p->get_Name(pn.Out());
        par.name = pn.Utf8();
        p->get_Direction(&par.direction);
        ComPtr<IGPDataType> type;
        if (SUCCEEDED(p->get_DataType(type.Put())) && type) {
          Bstr tn;
          type->get_Name(tn.Out());
          par.typeName = tn.Utf8();
        }
        p->ParameterValue(par.value.Put());
        const bool isVariable = par.value && QueryAs<IGPModelVariable>(par.value.Get());
        // An output's value is either a model variable or a plain value with a path. Both become
        // entries of vars_, so the later phases treat them alike.
        if (par.direction == GPParameterDirectionOutput && par.value) {
          VARIANT_BOOL empty = VARIANT_TRUE;
          ComPtr<IGPValue> held = par.value;
          if (isVariable) {
            held.Reset();
            QueryAs<IGPModelVariable>(par.value.Get())->VariableValue(held.Put());
          }
          if (held) held->IsEmpty(&empty);
          // Only a plain value without a path means that the output is not wanted. An empty
          // variable is kept, since another process may read it; Place then makes up a file name
          // for it.
          if (!isVariable && (empty || DataValuePath(held.Get()).empty())) {
            par.value.Reset();  // an output the process does not ask for
          } else {
            par.variable = VariableOf(par.value.Get());
            Variable& v = vars_[static_cast<std::size_t>(par.variable)];
            // Two writers of one variable would leave its content to the order of the run. The
            // same step may name it again.
            if (v.producer >= 0 && v.producer != stepIndex) {
              *error = StepLabel(s) + ": its output " + VarLabel(v) + " is written by process " +
                       steps_[static_cast<std::size_t>(v.producer)].name + " too";
              return false;
            }
            v.producer = stepIndex;
            // The parameter's type is taken instead of the kind found in the value, because the
            // output need not exist yet.
            v.kind = par.typeName.find("FeatureClass") != std::string::npos ? DataElementFeatureClass
                                                                            : DataElementRasterDataset;
          }
        } else if (isVariable) {
          par.variable = VariableOf(par.value.Get());
          vars_[static_cast<std::size_t>(par.variable)].consumers.push_back(stepIndex);
        } else if (auto table = QueryAs<IGPKaWeightedOverlayTable>(par.value.Get())) {
          LONG records = 0;
          table->get_RecordCount(&records);
          for (LONG r = 0; r < records; ++r) {
            ComPtr<IGPValue> raster;
            if (FAILED(table->GetValue(r, GPKaWeightedOverlayRaster, raster.Put())) || !raster) continue;
            if (!QueryAs<IGPModelVariable>(raster.Get())) continue;
            const int vi = VariableOf(raster.Get());
            vars_[static_cast<std::size_t>(vi)].consumers.push_back(stepIndex);
            par.tableRasters.emplace_back(r, vi);
          }
        }
        s.parameters.push_back(std::move(par));
      }
      steps_.push_back(std::move(s));
    }
    if (steps_.empty()) {
      *error = "the model has no process to run";
      return false;
    }
    return true;
  }

  static std::string VarLabel(const Variable& v) {
    return v.name.empty() ? "\"" + v.modelPath + "\"" : "variable " + v.name;
  }

  // Dependency order, the model's order where free; a cycle is refused.
  bool Order(std::string* error) {
    const std::size_t n = steps_.size();
    // For each step, the steps that must come after it. Being a set, it counts a pair once even
    // when two variables connect the two steps, so needs is raised and lowered equally often.
    std::vector<std::set<int>> after(n);
    std::vector<int> needs(n, 0);
    for (const Variable& v : vars_) {
      if (v.producer < 0) continue;
      for (int c : v.consumers)
        if (c != v.producer && after[static_cast<std::size_t>(v.producer)].insert(c).second)
          ++needs[static_cast<std::size_t>(c)];
    }
    std::set<int> ready;
    for (std::size_t i = 0; i < n; ++i)
      if (needs[i] == 0) ready.insert(static_cast<int>(i));
    while (!ready.empty()) {
      const int s = *ready.begin();
      ready.erase(ready.begin());
      order_.push_back(s);
      for (int c : after[static_cast<std::size_t>(s)])
        if (--needs[static_cast<std::size_t>(c)] == 0) ready.insert(c);
    }
    // A process reading its own output depends on itself.
    for (const Variable& v : vars_)
      for (int c : v.consumers)
        if (c == v.producer) {
          *error = StepLabel(steps_[static_cast<std::size_t>(c)]) + ": it reads its own output " + VarLabel(v) +
                   " (a cycle)";
          return false;
        }
    // Steps on a cycle, or behind one, never reach zero and are missing from order_.
    if (order_.size() == n) return true;
    // The first process left waiting, named with its first input made by
    // another process left waiting.
    std::vector<const Variable*> blocking(n, nullptr);
    for (const Variable& v : vars_) {
      if (v.producer < 0 || needs[static_cast<std::size_t>(v.producer)] == 0) continue;
      for (int c : v.consumers)
        if (needs[static_cast<std::size_t>(c)] > 0 && !blocking[static_cast<std::size_t>(c)])
          blocking[static_cast<std::size_t>(c)] = &v;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (const Variable* v = blocking[i]) {
        *error = StepLabel(steps_[i]) + ": its input " + VarLabel(*v) + " is made by process " +
                 steps_[static_cast<std::size_t>(v->producer)].name + ", which depends on it in turn (a cycle)";
        return false;
      }
    *error = "the model's processes depend on each other in a cycle";
    return false;
  }

  // The setting as a trimmed path. Not set and not readable both give an empty text, which the
  // callers take as no such folder.
  std::string ModelSetting(const char* name) {
    ComPtr<IGPEnvironmentList> list;
    if (FAILED(model_->ModelEnvironments(list.Put())) || !list) return {};
    ComPtr<IGPEnvironment> e;
    Bstr n = Bstr::FromUtf8(name);
    if (list->FindEnvironment(n.Get(), e.Put()) != S_OK || !e) return {};
    ComPtr<IGPValue> v;
    if (e->EnvironmentValue(v.Put()) != S_OK || !v) return {};
    return Trim(DataValuePath(v.Get()));
  }

  // Where each input is found and each output goes; everything the run
  // would trip on later is refused here.
  bool Place(std::string* error) {
    // The workspace of the model's own machine. It is only used to cut the beginning off input
    // paths and need not exist here.
    const std::string workspace = ModelSetting("workspace");
    std::error_code ec;
    auto consumerLabel = [&](const Variable& v) {
      return v.consumers.empty() ? std::string("the model")
                                 : StepLabel(steps_[static_cast<std::size_t>(v.consumers.front())]);
    };
    // Inputs.
    Listings listings;
    for (Variable& v : vars_) {
      if (v.producer >= 0) continue;
      // A derived variable holds a process's result. With no producer in the model, a file of that
      // name would be of unknown origin.
      if (v.derived) {
        *error = consumerLabel(v) + ": its input " + VarLabel(v) + " is made by no process of the model";
        return false;
      }
      if (v.modelPath.empty()) {
        *error = consumerLabel(v) + ": its input " + VarLabel(v) + " names no data";
        return false;
      }
      std::string found;
      // Without a data folder the model's path is used as it stands, provided it is a path of this
      // machine.
      if (options_.dataDir.empty()) {
        if (!ForeignPath(v.modelPath) && fs::exists(v.modelPath, ec)) found = v.modelPath;
      } else {
        // With the workspace C:\proj, the input C:\proj\in\elev is looked for as in/elev under the
        // data folder, and if that fails as elev directly in it.
        const std::vector<std::string> below = Below(v.modelPath, workspace);
        if (!below.empty()) found = FindUnder(listings, options_.dataDir, below);
        if (found.empty()) found = FindUnder(listings, options_.dataDir, {BaseName(v.modelPath)});
      }
      if (found.empty()) {
        *error = consumerLabel(v) + ": its input " + VarLabel(v) + " (" + v.modelPath + ") is not on this machine" +
                 (options_.dataDir.empty() ? std::string(" (give --data DIR)")
                                           : " (not found under " + options_.dataDir + ")");
        return false;
      }
      std::string why;
      // Opened now, with the kind the model names, so unusable data is reported before a tool has
      // run.
      v.local = DataValue(v.kind, found, &why);
      if (!v.local) {
        *error = consumerLabel(v) + ": its input " + VarLabel(v) + " at " + found + " cannot be used: " + why;
        return false;
      }
      v.path = found;
    }
    // Outputs and intermediates.
    std::string scratch = ModelSetting("scratchWorkspace");
    // A scratch folder that is not on this machine is ignored, not refused, as intermediates can
    // go elsewhere.
    if (scratch.empty() || ForeignPath(scratch) || !fs::is_directory(scratch, ec)) scratch.clear();
    // An intermediate: read by another process, named after another
    // variable of the model and with that variable's path followed by a
    // number (the importer makes the link of a chain of tools so).
    // Other data a process writes is an output, whoever reads it.
    std::map<std::string, Stems> byName;  // by name in lower case
    for (const Variable& v : vars_)
      if (!v.name.empty()) byName[LowerAscii(v.name)].Add(v.modelPath);
    // The sets are complete at this point; HasOutputOf in the next loop searches them and needs
    // them sorted.
    for (auto& [name, stems] : byName) stems.Sort();
    for (Variable& v : vars_) {
      if (v.producer < 0 || v.consumers.empty() || v.name.empty()) continue;
      // The variable's own path is in this set too, so a name borne by one variable alone does not
      // make an intermediate.
      v.intermediate = byName[LowerAscii(v.name)].HasOutputOf(v.modelPath);
    }
    // The files the inputs are, by device and inode: an output must not be one.
    std::map<std::pair<dev_t, ino_t>, const Variable*> inputFiles;
    for (const Variable& v : vars_)
      if (struct stat st; v.producer < 0 && !v.path.empty() && ::stat(v.path.c_str(), &st) == 0)
        inputFiles.emplace(std::pair{st.st_dev, st.st_ino}, &v);
    std::string firstOutDir;
    std::set<std::string> taken;
    // Outputs take the first pass and intermediates the second, because an intermediate may have
    // to fall back on firstOutDir, known only once the outputs are placed.
    for (int pass = 0; pass < 2; ++pass) {
      for (Variable& v : vars_) {
        if (v.producer < 0) continue;
        const Step& s = steps_[static_cast<std::size_t>(v.producer)];
        if (v.intermediate != (pass == 1)) continue;
        std::string name = BaseName(v.modelPath);
        // A variable that names no path is named after itself, or after its process when it has no
        // name either.
        if (name.empty()) name = v.name.empty() ? s.name : v.name;
        // A raster called "slope" becomes slope.tif and a feature class "roads" becomes
        // roads.gpkg; a name with an extension stays as it is.
        if (fs::path(name).extension().empty()) name += v.kind == DataElementFeatureClass ? ".gpkg" : ".tif";
        std::string dir;
        if (v.intermediate) {
          // Scratch folder first, then the folder asked for, then the first output's folder, and
          // last the folder the model's own path names, if it is here.
          dir = !scratch.empty() ? scratch : !options_.outDir.empty() ? options_.outDir : firstOutDir;
          if (dir.empty()) {
            const fs::path own = fs::path(v.modelPath).parent_path();
            if (!ForeignPath(v.modelPath) && fs::is_directory(own, ec)) dir = own.string();
          }
        } else if (!options_.outDir.empty()) {
          dir = options_.outDir;
        } else {
          const fs::path own = fs::path(v.modelPath).parent_path();
          if (!ForeignPath(v.modelPath) && !own.empty() && fs::is_directory(own, ec)) dir = own.string();
        }
        if (dir.empty()) {
          *error = StepLabel(s) + ": its output " + VarLabel(v) + " goes to " +
                   (v.modelPath.empty() ? std::string("no folder") : v.modelPath) +
                   ", a folder not on this machine (give --out DIR)";
          return false;
        }
        if (!fs::is_directory(dir, ec)) {
          *error = StepLabel(s) + ": the folder " + dir + " for " + VarLabel(v) + " does not exist";
          return false;
        }
        if (!Writable(dir)) {
          *error = StepLabel(s) + ": the folder " + dir + " for " + VarLabel(v) + " cannot be written";
          return false;
        }
        if (!v.intermediate && firstOutDir.empty()) firstOutDir = dir;
        // Normalized, so that two spellings of one path, such as "out/./a.tif" and "out/a.tif",
        // collide in the set below.
        v.path = (fs::path(dir) / name).lexically_normal().string();
        if (struct stat st; ::stat(v.path.c_str(), &st) == 0) {
          // Tested before the overwrite option, which therefore does not permit replacing an input
          // of the same run.
          if (auto in = inputFiles.find({st.st_dev, st.st_ino}); in != inputFiles.end()) {
            *error = StepLabel(s) + ": its output " + VarLabel(v) + " would replace the input " +
                     VarLabel(*in->second) + " (" + in->second->path + ")";
            return false;
          }
        }
        // The set is shared by both passes, so an intermediate may not take an output's path
        // either.
        if (!taken.insert(v.path).second) {
          *error = StepLabel(s) + ": its output " + VarLabel(v) + " would be written to " + v.path +
                   ", where another output of the model goes";
          return false;
        }
        // symlink_status looks at the link itself: a link whose target is gone still counts as
        // something that would be replaced.
        if (fs::exists(fs::symlink_status(v.path, ec)) && !options_.overwrite) {
          *error = StepLabel(s) + ": its output " + VarLabel(v) + " exists: " + v.path + " (give --overwrite)";
          return false;
        }
        // Reached for an existing folder when overwriting is allowed; the option covers files, not
        // folders.
        if (fs::is_directory(v.path, ec)) {
          *error = StepLabel(s) + ": its output " + VarLabel(v) + " would replace the folder " + v.path;
          return false;
        }
        // Outputs are written into a hidden folder beside them, under their
        // own names (a GeoPackage's layer is named after its file), and
        // moved into place at the end.
        const fs::path p(v.path);
        // In the same parent folder, as a rename does not work across file systems. The process id
        // keeps runs of different processes apart.
        const fs::path aside = p.parent_path() / (".kalmeno-run-" + std::to_string(::getpid()));
        if (!v.intermediate) asides_.insert(aside.string());
        // An intermediate is written straight to its path, as there is nothing to move at the end.
        // Tools that read either sort of data during the run use this path too.
        v.writing = v.intermediate ? v.path : (aside / p.filename()).string();
      }
    }
    return true;
  }

  // Whether files can be made in a folder: for a run, by making one (the
  // permission bits do not speak for every file system, nor for root);
  // for a plan, which writes nothing, by the permission bits.
  bool Writable(const std::string& dir) {
    // The answer is kept per folder, so a folder shared by many outputs is probed once.
    if (auto known = writable_.find(dir); known != writable_.end()) return known->second;
    bool ok = ::access(dir.c_str(), W_OK | X_OK) == 0;
    if (ok && !options_.plan) {
      const std::string probe = (fs::path(dir) / (".kalmeno-probe-" + std::to_string(::getpid()))).string();
      // O_EXCL makes the call fail if the name is taken, so the unlink below removes a file made
      // here and no other.
      const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      ok = fd >= 0;
      if (ok) {
        ::close(fd);
        ::unlink(probe.c_str());
      }
    }
    writable_[dir] = ok;
    return ok;
  }

  // Also called after a failure, so it takes what there is: a path not yet placed is shown as the
  // model gives it. After a cycle, order_ may hold only part of the steps, and those are listed.
  std::vector<PlannedStep> Plan() const {
    std::vector<PlannedStep> out;
    std::vector<int> order = order_;
    // Nothing ordered yet, as when Read failed: the steps appear in the model's order.
    if (order.empty())
      for (std::size_t i = 0; i < steps_.size(); ++i) order.push_back(static_cast<int>(i));
    for (int i : order) {
      const Step& s = steps_[static_cast<std::size_t>(i)];
      PlannedStep p;
      p.process = s.name;
      p.tool = s.tool;
      for (const Parameter& par : s.parameters) {
        if (par.variable >= 0) {
          const Variable& v = vars_[static_cast<std::size_t>(par.variable)];
          PlannedData d{par.name, v.name, v.path.empty() ? v.modelPath : v.path, v.intermediate};
          (par.direction == GPParameterDirectionOutput ? p.outputs : p.inputs).push_back(d);
        } else if (!par.tableRasters.empty()) {
          // Each raster of the table is listed as an input, and the table's text as a parameter
          // too. Records are counted from one for the reader: record 0 is shown as "[1]".
          for (const auto& [record, vi] : par.tableRasters) {
            const Variable& v = vars_[static_cast<std::size_t>(vi)];
            p.inputs.push_back({par.name + "[" + std::to_string(record + 1) + "]", v.name,
                                v.path.empty() ? v.modelPath : v.path, v.intermediate});
          }
          p.parameters.emplace_back(par.name, ValueText(par.value.Get()));
        } else if (par.direction != GPParameterDirectionOutput) {
          p.parameters.emplace_back(par.name, par.value ? ValueText(par.value.Get()) : std::string());
        }
      }
      out.push_back(std::move(p));
    }
    return out;
  }

  // The value a parameter gets in this run.
  ComPtr<IGPValue> RunValue(const Parameter& par, std::string* why) {
    if (par.variable >= 0) {
      Variable& v = vars_[static_cast<std::size_t>(par.variable)];
      if (par.direction == GPParameterDirectionOutput) {
        // Output data has a value class of its own, given the kind before the path: the file is
        // still to be made, and DataValue refuses paths with nothing there.
        ComPtr<IGPValue> out = Make<IGPValue>(CLSID_GPOutputData);
        if (!out) {
          *why = "cannot make the output's value";
          return {};
        }
        if (auto edit = out.As<IGPOutputDataEdit>()) (void)edit->put_Kind(v.kind);
        ComPtr<IGPMessage> m;
        Bstr t = Bstr::FromBytes(v.writing);
        (void)out->SetAsText(t.Get(), m.Put());
        return out;
      }
      if (v.producer < 0) {
        if (!v.local) return v.held;  // a plain value held by a variable
        return v.local;
      }
      // Data made by an earlier step, opened at the path it was written to. Order has put the
      // producer first, so a failure here means that its tool left nothing usable.
      ComPtr<IGPValue> made = DataValue(v.kind, v.writing, why);
      if (!made) *why = VarLabel(v) + " at " + v.writing + ": " + *why;
      return made;
    }
    if (!par.tableRasters.empty()) {
      // The table as the tool is to read it: a copy whose records name the
      // rasters of this machine.
      auto clone = QueryAs<IClone>(par.value.Get());
      ComPtr<IClone> copy;
      if (!clone || FAILED(clone->Clone(copy.Put())) || !copy) {
        *why = "cannot copy the weighted overlay table";
        return {};
      }
      auto table = QueryAs<IGPKaWeightedOverlayTable>(copy.Get());
      for (const auto& [record, vi] : par.tableRasters) {
        Variable& v = vars_[static_cast<std::size_t>(vi)];
        ComPtr<IGPValue> raster = v.producer < 0 ? v.local : DataValue(v.kind, v.writing, why);
        // The replacement goes into the copy, so the model's own table is not written to.
        if (!raster || FAILED(table->SetValue(record, GPKaWeightedOverlayRaster, raster.Get()))) {
          if (why->empty()) *why = "cannot give record " + std::to_string(record + 1) + " its raster";
          return {};
        }
      }
      return QueryAs<IGPValue>(copy.Get());
    }
    return par.value;
  }

  // The model's settings are copied first and the process's put after them. An empty pointer
  // results when the list cannot be made.
  ComPtr<IGPEnvironmentList> Settings(const Step& s) {
    ComPtr<IGPEnvironmentList> list = Make<IGPEnvironmentList>(CLSID_GPEnvironmentList);
    if (!list) return {};
    ComPtr<IGPEnvironmentList> own;
    if (SUCCEEDED(model_->ModelEnvironments(own.Put())) && own) (void)list->CopyEnvironmentsFrom(own.Get());
    ComPtr<IGPEnvironmentList> mine;
    LONG n = 0;
    if (SUCCEEDED(s.process->ProcessEnvironments(mine.Put())) && mine) mine->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGPEnvironment> e;
      ComPtr<IGPValue> v;
      // A setting without a value is passed over, leaving what the model's list brought along.
      if (FAILED(mine->get_Environment(i, e.Put())) || !e || e->EnvironmentValue(v.Put()) != S_OK || !v) continue;
      (void)list->PutEnvironment(e.Get());
    }
    return list;
  }

  // Called on each ending of Execute once the sink exists. After a failure it removes what was
  // written, intermediates included even if they were to be kept; after a success it removes only
  // the intermediates, unless they are kept.
  void Cleanup(bool success) {
    std::error_code ec;
    for (const Variable& v : vars_) {
      if (v.producer < 0 || v.writing.empty()) continue;
      if (v.intermediate && success && options_.keepIntermediate) continue;
      if (!v.intermediate && success) continue;
      // A path handed to a tool is cleared even if the main file is missing, as files beside it
      // may have been left.
      if (!written_.count(v.writing) && !fs::exists(v.writing, ec)) continue;
      fs::remove(v.writing, ec);
      // Raster statistics files and the journals of SQLite, on which GeoPackage is built, stand
      // beside the data under these endings.
      for (const char* side : {".aux.xml", "-wal", "-shm", "-journal"}) fs::remove(v.writing + side, ec);
    }
    // Finished outputs have been moved out by now, so what goes here is unfinished data and
    // whatever else the tools left beside it.
    for (const std::string& aside : asides_) fs::remove_all(aside, ec);
  }

  void Execute(RunResult* result) {
    IGPToolProgress* made = nullptr;
    if (FAILED(ComObject<ProgressSink>::Create(&made))) {
      result->error = "cannot make the progress sink";
      return;
    }
    // Keeps the sink alive to the end of the run, as the reference below does not count.
    ComPtr<IGPToolProgress> held = ComPtr<IGPToolProgress>::Adopt(made);
    ProgressSink& sink = *static_cast<ProgressSink*>(made);
    // Made here and not in Place, which also serves plans.
    for (const std::string& aside : asides_) {
      std::error_code ec;
      fs::create_directory(aside, ec);
      if (ec) {
        result->error = "cannot make the folder " + aside + ": " + ec.message();
        Cleanup(false);
        return;
      }
    }
    const int count = static_cast<int>(order_.size());
    for (int k = 0; k < count; ++k) {
      Step& s = steps_[static_cast<std::size_t>(order_[static_cast<std::size_t>(k)])];
      // Must come before Stopped, which answers false as long as the sink has no options.
      sink.Set(&options_, k, count, &s);
      if (sink.Stopped()) {
        result->stopped = true;
        result->error = "stopped before " + StepLabel(s);
        Cleanup(false);
        return;
      }
      if (options_.progress) options_.progress(k, count, s.name, s.tool, 0.0);
      ComPtr<IArray> values = Make<IArray>(CLSID_Array);
      if (!values) {
        result->error = StepLabel(s) + ": cannot make the parameter list";
        Cleanup(false);
        return;
      }
      // Starting at -1 gives a list of size zero for a process without parameters.
      LONG last = -1;
      for (const Parameter& par : s.parameters) last = std::max(last, par.index);
      std::vector<ComPtr<IGPValue>> byIndex(static_cast<std::size_t>(last + 1));
      for (const Parameter& par : s.parameters) {
        std::string why;
        ComPtr<IGPValue> v = RunValue(par, &why);
        if (!v && !why.empty()) {
          result->error = StepLabel(s) + ": " + par.name + ": " + why;
          Cleanup(false);
          return;
        }
        byIndex[static_cast<std::size_t>(par.index)] = v;
      }
      // Gaps are added as null so that positions hold: with parameters 0 and 2 read, the list has
      // three entries and the middle one is null.
      for (const ComPtr<IGPValue>& v : byIndex) (void)values->Add(v.Get());
      ComPtr<IGPMessages> messages = Make<IGPMessages>(CLSID_GPMessages);
      ComPtr<IGPEnvironmentList> settings = Settings(s);
      // Noted before the tool starts, because a tool that fails may already have written part of
      // its output.
      for (const Parameter& par : s.parameters)
        if (par.variable >= 0 && par.direction == GPParameterDirectionOutput)
          written_.insert(vars_[static_cast<std::size_t>(par.variable)].writing);
      const HRESULT hr = s.exec->Execute(values.Get(), settings.Get(), messages.Get(), held.Get());
      if (FAILED(hr)) {
        const std::string text = MessagesText(messages.Get());
        // A tool that gives up on request may return a failure other than E_ABORT, so the flag is
        // asked as well and the run is reported as stopped, not failed.
        result->stopped = hr == E_ABORT || sink.Stopped();
        result->error = StepLabel(s) + ": " +
                        (result->stopped ? std::string("stopped on request")
                         : text.empty()  ? "the tool failed"
                                         : text);
        Cleanup(false);
        return;
      }
      if (options_.progress) options_.progress(k, count, s.name, s.tool, 1.0);
    }
    // Every step succeeded: the outputs are put in place.
    std::error_code ec;
    // Not done step by step: a later tool reads its input at the path it was written to, and a
    // failed step must leave earlier files of the same names untouched.
    for (Variable& v : vars_) {
      if (v.producer < 0) continue;
      if (v.intermediate) {
        if (options_.keepIntermediate) result->intermediates.push_back(v.path);
        continue;
      }
      // On POSIX systems a rename replaces an existing file in one go, so a reader sees the old
      // file or the new one, never a part of it.
      fs::rename(v.writing, v.path, ec);
      if (ec) {
        result->error = StepLabel(steps_[static_cast<std::size_t>(v.producer)]) + ": cannot put " + v.path +
                        " in place: " + ec.message();
        Cleanup(false);
        return;
      }
      result->outputs.push_back(v.path);
    }
    Cleanup(true);
    result->ok = true;
  }

  ComPtr<IGPModel> model_;
  const RunOptions& options_;
  ComPtr<IGPToolbox> toolbox_;
  std::vector<Step> steps_;
  std::vector<Variable> vars_;
  // The keys are not counted references; Variable::id keeps the objects alive.
  std::map<IUnknown*, int> varIndex_;  // a variable's identity to its place in vars_
  // Indexes into steps_ in running order. Empty until Order has run, and incomplete when it found
  // a cycle.
  std::vector<int> order_;
  // Paths handed to tools as outputs, whether or not a file came of them.
  std::set<std::string> written_;
  std::set<std::string> asides_;  // hidden folders the outputs are written in
  std::map<std::string, bool> writable_;
};

}  // namespace

// The path of the data a value names. A model variable is replaced by what it holds, and a
// variable holding nothing gives an empty text. The catalog path is preferred; the value's plain
// text, trimmed, is the fallback, so a value that is not data gives its text here.
std::string DataValuePath(IGPValue* value) {
  if (!value) return {};
  ComPtr<IGPValue> v(value);
  if (auto mv = v.As<IGPModelVariable>()) {
    ComPtr<IGPValue> held;
    mv->VariableValue(held.Put());
    v = held;
    if (!v) return {};
  }
  if (std::string path = CatalogPathOf(v.Get()); !path.empty()) return path;
  return Trim(PathText(v.Get()));
}

RunResult RunModel(IGPModel* model, const RunOptions& options) {
  if (!model) {
    RunResult r;
    r.error = "no model";
    return r;
  }
  // Standard exceptions, such as those of the file system library or a lack of memory, end here as
  // an error text, so the caller has one way to learn of a failure. The steps are not filled in
  // then.
  try {
    Runner runner(model, options);
    return runner.Run();
  } catch (const std::exception& e) {
    RunResult r;
    r.error = std::string("the run failed: ") + e.what();
    return r;
  }
}

}  // namespace ka::host::model
