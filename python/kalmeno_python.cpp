// The Python module: the library's values, domains and value counts, reached
// the way the command reaches them. The module loads libkalmeno.so through
// the platform loader on first use and works through class identifiers and
// interfaces only.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "cli/reasons.h"
#include "cli/type_catalog.h"
#include "cli/value_session.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "kalmeno/version.h"
#include "platform/bstr.h"
#include "platform/stream.h"
#include "python/python_module.h"

namespace py = pybind11;

namespace ka::python {

using cli::CliError;

namespace {

// ---- the loaded library -------------------------------------------------------

// Where the library module lies: $KALMENO_MODULE, else beside the runtime
// library this extension is linked with (bin/ of a build, lib/ once installed).
std::string ModulePath() {
  // A variable that is set but empty counts as unset. A path given this way is used without
  // checking that the file exists.
  if (const char* env = std::getenv("KALMENO_MODULE"); env && *env) return env;
  Dl_info info{};
  // Asks the dynamic linker which loaded library contains LoadComponentModule, and takes that
  // library's directory.
  if (dladdr(reinterpret_cast<void*>(&LoadComponentModule), &info) && info.dli_fname) {
    const std::filesystem::path dir = std::filesystem::path(info.dli_fname).parent_path();
    for (const char* name : {"libkalmeno.so", "libkalmeno.so." KA_SOVERSION}) {
      std::error_code ec;
      // The error_code overload reports an unreadable path as false instead of throwing, so the
      // next name is still tried.
      if (std::filesystem::is_regular_file(dir / name, ec)) return (dir / name).string();
    }
    // Neither name was found, so the unversioned path is returned anyway and the load itself has
    // to fail on it.
    return (dir / "libkalmeno.so").string();
  }
  return "libkalmeno.so";
}

}  // namespace

// One load for the interpreter's life; the module stays loaded until exit,
// so objects handed to Python never outlive their code.
const cli::LoadedModule& Module() {
  static std::once_flag once;
  static cli::LoadedModule* module = nullptr;
  // If the constructor throws, call_once does not count the call as done, so a later call tries
  // the load again. The object is never deleted, which keeps the library loaded.
  std::call_once(once, [] { module = new cli::LoadedModule(ModulePath()); });
  return *module;
}

namespace {

// Tests for failure rather than for S_OK, so other success codes pass silently.
void CheckStatus(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) RaiseError(what, hr);
}

// Runs a call into the library; the command's errors become kalmeno.Error.
template <class F>
auto Guard(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const CliError& e) {
    RaiseFailure(e);
  } catch (const std::bad_alloc&) {
    throw;
  }
}

// ---- values and domains -----------------------------------------------------

std::string TextOf(IGPValue* value) {
  Bstr text;
  HRESULT hr = value->GetAsText(text.Out());
  // A failing status is tolerated when the value still supplied a text; the error is raised only
  // when there is none.
  if (FAILED(hr) && !text.Get()) CheckStatus(hr, "the value gave no text");
  return text.Utf8();
}

class Domain {
 public:
  explicit Domain(ComPtr<IGPDomain> domain) : domain_(std::move(domain)) {}
  IGPDomain* Get() const { return domain_.Get(); }
  std::string Xml() const {
    std::string xml;
    CheckStatus(gp::WriteXmlString(domain_.Get(), &xml), "the domain gave no XML form");
    return xml;
  }

  ComPtr<IGPDomain> domain_;
};

class Value {
 public:
  explicit Value(ComPtr<IGPValue> value) : value_(std::move(value)) {}

  std::string TypeName() const { return TypeNameOf(value_.Get()); }
  std::string Text() const { return TextOf(value_.Get()); }
  // The text for Python: a file name in it that is not UTF-8 keeps its
  // bytes, as surrogate escapes.
  py::str PythonText() const {
    Bstr text;
    HRESULT hr = value_->GetAsText(text.Out());
    if (FAILED(hr) && !text.Get()) CheckStatus(hr, "the value gave no text");
    return PathText(text.Bytes());
  }

  std::string Xml() const {
    std::string xml;
    CheckStatus(gp::WriteXmlString(value_.Get(), &xml), "the value gave no XML form");
    return xml;
  }

  // The record for a document version, as the command writes it: a code
  // that is no document version is refused, and so is a record that the
  // version cannot carry whole, unless the caller accepts the loss.
  py::bytes Stream(std::optional<LONG> documentVersion, bool lossy) const {
    CheckDocumentVersion(documentVersion);
    ComPtr<IPersistStream> persist = value_.As<IPersistStream>();
    if (!persist) RaiseError("a " + TypeName() + " has no stream record");
    const std::vector<std::uint8_t> bytes = Record(persist.Get(), documentVersion.value_or(gp::DocumentVersionCurrent));
    if (documentVersion && !lossy) {
      const std::string loss = LossOf(bytes, *documentVersion);
      if (!loss.empty()) throw py::value_error(loss + "; pass lossy=True to have the record all the same");
    }
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // The type's check, with a domain when one is given: None when the value
  // passes, else the message as (code, text).
  py::object Validate(const Domain* domain) const {
    ComPtr<IGPDataType> type;
    CheckStatus(value_->get_DataType(type.Put()), "the value names no data type");
    // A success status with a null pointer is checked separately, since the type is called right
    // after.
    if (!type) RaiseError("the value names no data type");
    ComPtr<IGPMessage> message;
    // The status only says whether the check could run; the verdict on the value arrives in the
    // message. A refused value is therefore returned as a dict and not raised.
    CheckStatus(type->ValidateValue(value_.Get(), domain ? domain->Get() : nullptr, message.Put()),
                "validating the value failed");
    cli::MessageInfo info = cli::Describe(message.Get());
    if (!info.Worth()) return py::none();
    py::dict d;
    d["error"] = info.error;
    d["code"] = info.code;
    d["text"] = info.description;
    return d;
  }

  // The clone comes back as an IClone and has to be queried for IGPValue again before it can be
  // wrapped. The new Value holds the clone, not a second reference to this object.
  Value Copy() const {
    ComPtr<IClone> clone = value_.As<IClone>();
    if (!clone) RaiseError("a " + TypeName() + " cannot be copied");
    ComPtr<IClone> copy;
    CheckStatus(clone->Clone(copy.Put()), "copying the value failed");
    ComPtr<IGPValue> value = copy.As<IGPValue>();
    if (!value) RaiseError("the copy of a " + TypeName() + " is no value");
    return Value(std::move(value));
  }

  bool Equals(const Value& other) const {
    ComPtr<IClone> mine = value_.As<IClone>();
    ComPtr<IClone> theirs = other.value_.As<IClone>();
    // Without IClone on both sides the contents cannot be compared, so equality falls back to
    // being the same object.
    if (!mine || !theirs) return value_.Get() == other.value_.Get();
    VARIANT_BOOL equal = VARIANT_FALSE;
    CheckStatus(mine->IsEqual(theirs.Get(), &equal), "comparing the values failed");
    return equal != VARIANT_FALSE;
  }

  IGPValue* Get() const { return value_.Get(); }

  // A call that makes the value again, while the text is short enough to
  // read; beyond that its type, length and beginning.
  std::string Repr() const {
    const std::string type = TypeName(), text = Text();
    constexpr std::size_t kReadable = 200;
    const py::str shown = PythonText();  // repr() then gives a text that makes the value again
    if (text.size() <= kReadable)
      return "kalmeno.value(" + py::repr(py::str(type)).cast<std::string>() +
             (text.empty() ? std::string() : ", " + py::repr(shown).cast<std::string>()) + ")";
    const std::string head = py::repr(shown[py::slice(0, 60, 1)]).cast<std::string>();
    return "<kalmeno.Value " + type + ", " + std::to_string(py::len(shown)) + " characters: " + head + "...>";
  }

  // pickle and copy keep the value as its type's name and stream record,
  // the form a saved model keeps it in.
  py::tuple State() const { return py::make_tuple(TypeName(), Stream(std::nullopt, false)); }

  static void CheckDocumentVersion(std::optional<LONG> documentVersion) {
    if (documentVersion && (*documentVersion < gp::DocumentVersion0 || *documentVersion > gp::DocumentVersionCurrent))
      throw py::value_error("doc_version " + std::to_string(*documentVersion) + " is not a document version code (" +
                            std::to_string(gp::DocumentVersion0) + " to " + std::to_string(gp::DocumentVersionCurrent) +
                            ")");
  }

 private:
  static std::vector<std::uint8_t> Record(IPersistStream* persist, LONG documentVersion) {
    ComPtr<IStream> stream;
    CheckStatus(gp::CreateDocumentStream(documentVersion, stream.Put()), "cannot make a memory stream");
    CheckStatus(persist->Save(stream.Get(), 0), "the value cannot be saved");
    std::vector<std::uint8_t> bytes;
    CheckStatus(StreamContent(stream.Get(), &bytes), "cannot read the saved record");
    return bytes;
  }

  // What the record loses: read back for its version into a new value of
  // the type, it must give the same text and the same XML; empty when it
  // does.
  std::string LossOf(const std::vector<std::uint8_t>& bytes, LONG documentVersion) const {
    ComPtr<IGPDataType> type;
    ComPtr<IGPValue> back;
    CheckStatus(value_->get_DataType(type.Put()), "the value names no data type");
    if (!type) RaiseError("the value names no data type");
    CheckStatus(type->CreateValue(back.Put()), "the data type made no value");
    auto persist = back.As<IPersistStream>();
    if (!persist) return {};
    ComPtr<IStream> memory, stream;
    CheckStatus(CreateMemoryStream(bytes.data(), bytes.size(), memory.Put()), "cannot make a memory stream");
    CheckStatus(gp::WrapDocumentStream(memory.Get(), documentVersion, stream.Put()), "cannot set the document version");
    const std::string version = "document version " + std::to_string(documentVersion);
    if (FAILED(persist->Load(stream.Get()))) return "the record for " + version + " does not read back";
    std::string xmlWas, xmlNow;
    const bool xmlSame = SUCCEEDED(gp::WriteXmlString(value_.Get(), &xmlWas)) &&
                         SUCCEEDED(gp::WriteXmlString(back.Get(), &xmlNow)) && xmlWas == xmlNow;
    const std::string now = TextOf(back.Get());
    if (now != Text()) return version + " cannot hold all of it: it reads back as \"" + now + "\"";
    if (!xmlSame) return version + " cannot hold all of it (its XML form changes when read back)";
    return {};
  }

  ComPtr<IGPValue> value_;
};

// A new value of the type, set from the text when one is given; a text the
// library refuses raises InvalidValue with the reasons the command tells.
Value MakeValue(const std::string& typeName, const py::object& textArg) {
  const std::optional<std::string> text = textArg.is_none() ? std::nullopt : std::optional(TextArg(textArg));
  return Guard([&] {
    cli::ValueSession session(Module(), typeName);
    if (text) {
      cli::MessageInfo message = session.SetText(*text);
      if (message.error)
        RaiseInvalid(message.code, message.description,
                     cli::RejectionReasons(Module(), session.TypeName(), *text, cli::TextOrigin{}));
    }
    return Value(ComPtr<IGPValue>(session.Value()));
  });
}

Value ValueFromXml(const std::string& xml) {
  return Guard([&] {
    Module();
    ComPtr<IGPValue> value;
    HRESULT hr = gp::ReadXmlObjectString(xml, IGPValue::iid, value.PutVoid());
    if (FAILED(hr) || !value)
      RaiseError("the XML holds no readable value", FAILED(hr) ? std::optional(hr) : std::nullopt);
    return Value(std::move(value));
  });
}

Value ValueFromStream(const std::string& typeName, const py::bytes& data, std::optional<LONG> documentVersion) {
  std::string bytes = data;
  Value::CheckDocumentVersion(documentVersion);
  return Guard([&] {
    cli::ValueSession session(Module(), typeName);
    std::vector<std::uint8_t> record(bytes.begin(), bytes.end());
    session.ReadStreamBytes(record, documentVersion, "the bytes given");
    return Value(ComPtr<IGPValue>(session.Value()));
  });
}

Domain DomainFromXml(const std::string& xml) {
  return Guard([&] {
    // Loads the library first, as ValueFromXml does; the two differ in the interface they request.
    Module();
    ComPtr<IGPDomain> domain;
    HRESULT hr = gp::ReadXmlObjectString(xml, IGPDomain::iid, domain.PutVoid());
    if (FAILED(hr) || !domain)
      RaiseError("the XML holds no readable domain", FAILED(hr) ? std::optional(hr) : std::nullopt);
    return Domain(std::move(domain));
  });
}

std::vector<std::pair<std::string, std::string>> Types() {
  return Guard([] {
    std::vector<std::pair<std::string, std::string>> out;
    // Copies just the two names out of each entry; pybind11 then turns the pairs into a list of
    // tuples.
    for (const cli::TypeInfo& t : cli::ListTypes(Module())) out.emplace_back(t.name, t.displayName);
    return out;
  });
}

}  // namespace

IGPValue* ValueOf(const py::handle& value) { return value.cast<const Value&>().Get(); }

// Gives an empty string instead of raising when any step fails, so error messages elsewhere can
// include the type name without causing a second error.
std::string TypeNameOf(IGPValue* value) {
  ComPtr<IGPDataType> type;
  Bstr name;
  if (SUCCEEDED(value->get_DataType(type.Put())) && type && SUCCEEDED(type->get_Name(name.Out()))) return name.Utf8();
  return {};
}

}  // namespace ka::python

PYBIND11_MODULE(kalmeno, m) {
  using namespace ka::python;
  m.doc() = "Spatial-analysis parameter values, domains, value counts and the legacy model importer of kalmeno.";

  m.attr("__version__") = KALMENO_VERSION;
  AddErrors(m);

  py::class_<Domain>(m, "Domain", "A parameter domain, read from its XML form.")
      .def("xml", &Domain::Xml, "The domain's XML document.");

  py::class_<Value>(m, "Value", "A parameter value of one of the library's data types.")
      .def_property_readonly("type_name", &Value::TypeName, "The name of the value's data type.")
      .def_property_readonly("text", &Value::PythonText,
                             "The value's text form, as a tool dialog shows it (a file name in it that is not "
                             "UTF-8 as surrogate escapes, as os.fsdecode gives it).")
      .def("xml", &Value::Xml, "The value's XML document.")
      .def("stream", &Value::Stream, py::arg("doc_version") = py::none(), py::arg("lossy") = false,
           "The value's stream record as bytes, for a document version code (default: the current one). "
           "ValueError for a code that is no document version, and for a version that cannot carry the whole "
           "value unless lossy=True.")
      .def("validate", &Value::Validate, py::arg("domain") = py::none(),
           "The data type's check of the value, within a domain when given: None when nothing is to be said, "
           "else a dict with error, code and text.")
      .def("copy", &Value::Copy, "A copy made by the value itself.")
      .def("__eq__", [](const Value& a, const Value& b) { return a.Equals(b); })
      .def("__eq__", [](const Value&, const py::object&) { return false; })
      .def("__repr__", &Value::Repr)
      .def(py::pickle([](const Value& v) { return v.State(); },
                      [](py::tuple state) {
                        if (py::len(state) != 2) throw py::value_error("a Value's state is (type name, record)");
                        return ValueFromStream(state[0].cast<std::string>(), state[1].cast<py::bytes>(), std::nullopt);
                      }))
      .def("__str__", &Value::PythonText)
      .attr("__hash__") = py::none();

  m.def("types", &Types, "The data types the library makes by name: a list of (name, display name).");
  m.def("value", &MakeValue, py::arg("type_name"), py::arg("text") = py::none(),
        "A value of the named data type: a new one as the type makes it, or set from the text given; raises "
        "InvalidValue when the library refuses the text.");
  m.def("value_from_xml", &ValueFromXml, py::arg("xml"), "A value read from its XML document.");
  m.def("value_from_stream", &ValueFromStream, py::arg("type_name"), py::arg("data"),
        py::arg("doc_version") = py::none(), "A value of the named type read from its stream record.");
  m.def("domain_from_xml", &DomainFromXml, py::arg("xml"), "A domain read from its XML document.");

  AddValueCounts(m);
  AddImport(m);
  AddPictures(m);
  AddRunModel(m);
}
