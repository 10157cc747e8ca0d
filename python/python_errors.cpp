// The module's exceptions, and paths as Python hands them: kalmeno.Error
// (a RuntimeError) for failures, with .status and .reasons;
// kalmeno.InvalidValue (a ValueError) for a value the library refuses; and
// for files that cannot be used, OSError subclasses that are kalmeno.Error
// too, so that `except FileNotFoundError` and `except kalmeno.Error` both
// catch a missing raster.
#include <pybind11/pybind11.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "python/python_module.h"

namespace py = pybind11;

namespace ka::python {

namespace {

// The classes, made once at import; they live as long as the interpreter.
struct Classes {
  py::object error, invalid, noSuchFile, isAFolder, accessDenied;
};
Classes& TheClasses() {
  static Classes* classes = new Classes();
  return *classes;
}

py::object MakeClass(const char* name, const char* doc, py::handle bases) {
  return py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(name, doc, bases.ptr(), nullptr));
}

// " (status 0x80004005, unspecified failure)" taken out of a message, its
// code kept: the status is an attribute, not words ahead of the reason.
std::string WithoutStatus(const std::string& text, std::optional<HRESULT>* status) {
  const std::size_t at = text.find(" (status 0x");
  if (at == std::string::npos) return text;
  const std::size_t close = text.find(')', at);
  if (close == std::string::npos) return text;
  const std::string hex = text.substr(at + 11, 8);
  char* end = nullptr;
  const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
  if (end != hex.c_str() + hex.size() || hex.size() != 8) return text;
  if (!*status) *status = static_cast<HRESULT>(static_cast<std::uint32_t>(code));
  return text.substr(0, at) + text.substr(close + 1);
}

// "reason: x.tif: file not found" -> "x.tif: file not found".
std::string ReasonText(const std::string& note) { return note.rfind("reason: ", 0) == 0 ? note.substr(8) : note; }

// Why the file cannot be used, as an errno value; 0 when nothing in the
// file system stands in the way (the failure lies in its content). Paths a
// driver reads in its own way ("GPKG:file:table", "/vsizip/...") are not
// judged.
int FileErrno(const FileRole& file) {
  const std::string& path = file.path;
  if (path.empty() || path == "-" || path.rfind("/vsi", 0) == 0) return 0;
  struct stat st {};
  if (file.output) {
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) parent = ".";
    if (::stat(parent.c_str(), &st) != 0) return errno == ENOTDIR ? ENOENT : errno;
    if (!S_ISDIR(st.st_mode)) return ENOENT;
    return ::access(parent.c_str(), W_OK) == 0 ? 0 : errno;
  }
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    // "GPKG:dem.gpkg:slope": the driver's own form, not a missing file.
    const std::size_t colon = path.find(':');
    if (colon != std::string::npos && colon > 1 && path.find('/') > colon) return 0;
    return e == ENOTDIR ? ENOENT : e;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? EACCES : 0;
  ::close(fd);
  return 0;
}

// The status a file problem stands for.
HRESULT FileStatus(int e) {
  switch (e) {
    case ENOENT:
      return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
      return STG_E_ACCESSDENIED;
    default:
      return E_INVALIDARG;
  }
}

// A message as Python text. Messages may quote a path as the bytes it was
// given, which need not be UTF-8: those bytes show as U+FFFD rather than
// failing the raise with a UnicodeDecodeError.
// Python text of `bytes` decoded with `errors`; the decoder fails only for
// want of memory, which is raised as Python's MemoryError.
py::str Decoded(const std::string& bytes, const char* errors) {
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), errors);
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

py::str Text(const std::string& s) { return Decoded(s, "replace"); }

py::list ReasonList(const std::vector<std::string>& reasons) {
  py::list list;
  for (const std::string& r : reasons) list.append(Text(r));
  return list;
}

// Sets the error's notes (shown under a traceback) from its reasons.
void AddNotes(py::object& error, const std::vector<std::string>& reasons) {
  if (!py::hasattr(error, "add_note")) return;  // before Python 3.11
  for (const std::string& r : reasons) error.attr("add_note")(Text("reason: " + r));
}

[[noreturn]] void Raise(py::object& cls, py::object& error) {
  PyErr_SetObject(cls.ptr(), error.ptr());
  throw py::error_already_set();
}

}  // namespace

std::string PathArg(const py::handle& path) {
  // os.fsencode takes str, bytes and os.PathLike alike, and gives the bytes
  // the file system sees (undecodable bytes of a str come back as they were).
  static py::object* fsencode = new py::object(py::module_::import("os").attr("fsencode"));
  py::object bytes;
  try {
    bytes = (*fsencode)(path);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw py::type_error("a path is a str, bytes or os.PathLike such as pathlib.Path, not " +
                         std::string(py::str(path.get_type().attr("__name__"))));
  }
  std::string s = bytes.cast<std::string>();
  if (s.find('\0') != std::string::npos) throw py::value_error("a path holds no NUL character");
  return s;
}

std::string TextArg(const py::handle& text) {
  if (PyUnicode_Check(text.ptr())) {
    auto bytes = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
    if (!bytes) throw py::error_already_set();  // a surrogate that stands for no byte
    return bytes.cast<std::string>();
  }
  if (PyBytes_Check(text.ptr())) return text.cast<std::string>();
  static py::object* fspath = new py::object(py::module_::import("os").attr("fspath"));
  py::object plain;
  try {
    plain = (*fspath)(text);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw py::type_error("a text is a str, bytes or os.PathLike, not " +
                         std::string(py::str(text.get_type().attr("__name__"))));
  }
  return TextArg(plain);
}

py::str MessageText(const std::string& message) { return Text(message); }

py::str PathText(const std::string& bytes) { return Decoded(bytes, "surrogateescape"); }

void AddErrors(py::module_& m) {
  Classes& c = TheClasses();
  c.error = MakeClass("kalmeno.Error",
                      "A call into the library failed. str() is the message and the reasons behind it; .status is "
                      "the status code (an int), .reasons the reasons as a list of texts.",
                      PyExc_RuntimeError);
  c.invalid = MakeClass("kalmeno.InvalidValue",
                        "The library refused a value. str() is the library's message; .code is the host message "
                        "code, .text the message, .reasons what can be told of the cause.",
                        PyExc_ValueError);
  c.noSuchFile = MakeClass("kalmeno.NoSuchFileError", "A file named for a call is missing: a FileNotFoundError.",
                           py::make_tuple(py::handle(PyExc_FileNotFoundError), c.error));
  c.isAFolder = MakeClass("kalmeno.IsAFolderError", "A folder was named where a file is wanted: an IsADirectoryError.",
                          py::make_tuple(py::handle(PyExc_IsADirectoryError), c.error));
  c.accessDenied = MakeClass("kalmeno.AccessDeniedError", "A file may not be read or written: a PermissionError.",
                             py::make_tuple(py::handle(PyExc_PermissionError), c.error));
  m.attr("Error") = c.error;
  m.attr("InvalidValue") = c.invalid;
  m.attr("NoSuchFileError") = c.noSuchFile;
  m.attr("IsAFolderError") = c.isAFolder;
  m.attr("AccessDeniedError") = c.accessDenied;
}

void RaiseError(const std::string& what, std::optional<HRESULT> hr, const std::vector<std::string>& reasons) {
  std::optional<HRESULT> status = hr;
  std::string text = WithoutStatus(what, &status);
  for (const std::string& r : reasons) text += "; " + r;
  Classes& c = TheClasses();
  py::object error = c.error(Text(text));
  error.attr("status") = py::int_(static_cast<unsigned>(status.value_or(E_FAIL)));
  error.attr("reasons") = ReasonList(reasons);
  Raise(c.error, error);
}

void RaiseFailure(const std::string& what, std::initializer_list<FileRole> files) {
  RaiseFailure(cli::CliError(what), files);
}

void RaiseFailure(const cli::CliError& e, std::initializer_list<FileRole> files) {
  std::vector<std::string> reasons;
  for (const std::string& note : e.Notes()) reasons.push_back(ReasonText(note));
  for (const FileRole& file : files) {
    const int problem = FileErrno(file);
    if (!problem) continue;
    Classes& c = TheClasses();
    py::object& cls = problem == ENOENT                         ? c.noSuchFile
                      : problem == EISDIR                       ? c.isAFolder
                      : (problem == EACCES || problem == EPERM) ? c.accessDenied
                                                                : c.error;
    if (cls.is(c.error)) break;
    std::optional<HRESULT> ignored;
    const std::string message = WithoutStatus(e.what(), &ignored);
    // OSError(errno, strerror, filename): str() reads "[Errno 2] No such
    // file or directory: 'x.tif'"; what the command said follows as a note.
    py::object name = py::module_::import("os").attr("fsdecode")(py::bytes(file.path));
    py::object error = cls(problem, py::str(std::strerror(problem)), name);
    error.attr("status") = py::int_(static_cast<unsigned>(FileStatus(problem)));
    std::vector<std::string> all{message};
    all.insert(all.end(), reasons.begin(), reasons.end());
    error.attr("reasons") = ReasonList(all);
    if (py::hasattr(error, "add_note"))
      for (const std::string& r : all) error.attr("add_note")(Text(r));
    Raise(cls, error);
  }
  RaiseError(e.what(), std::nullopt, reasons);
}

void RaiseInvalid(LONG code, const std::string& text, const std::vector<std::string>& reasons) {
  Classes& c = TheClasses();
  py::object error = c.invalid(Text(text));
  error.attr("code") = code;
  error.attr("text") = Text(text);
  std::vector<std::string> plain;
  for (const std::string& r : reasons) plain.push_back(ReasonText(r));
  error.attr("reasons") = ReasonList(plain);
  AddNotes(error, plain);
  Raise(c.invalid, error);
}

}  // namespace ka::python
