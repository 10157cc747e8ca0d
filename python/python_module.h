// What the parts of the Python module share: the loaded library, the
// module's exceptions and how paths are taken.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "framework/host_framework.h"
#include "framework/model_services.h"
#include "platform/com.h"

namespace ka::python {

// The library, loaded on first use and kept for the interpreter's life;
// throws cli::CliError when it does not load.
const cli::LoadedModule& Module();

// ---- paths (python/python_errors.cpp) -----------------------------------------

// A path argument as the bytes the file system sees: a str (with its
// surrogate escapes), bytes, or any os.PathLike such as pathlib.Path.
// Raises TypeError for anything else.
std::string PathArg(const pybind11::handle& path);

// A value's text as the bytes the command takes: a str (its surrogate
// escapes, as os.fsdecode makes them for a file name that is not UTF-8,
// become those bytes again), bytes, or an os.PathLike.
std::string TextArg(const pybind11::handle& text);

// A text of the library as a str: what is not UTF-8 in it (a file name
// that is not) as surrogate escapes, so that os.fsencode gives its bytes.
pybind11::str PathText(const std::string& bytes);

// A message as a str: it may quote a path as the bytes given, which need
// not be UTF-8; those bytes show as U+FFFD.
pybind11::str MessageText(const std::string& message);

// A file a call reads or writes, for telling a failure's file problem.
struct FileRole {
  std::string path;
  bool output = false;
};

// ---- exceptions (python/python_errors.cpp) ------------------------------------

// Makes the exception classes and adds them to the module.
void AddErrors(pybind11::module_& m);

// Raise kalmeno.Error with the message; status is the status code
// (E_FAIL when none is known), reasons follow the message.
[[noreturn]] void RaiseError(const std::string& what, std::optional<HRESULT> hr = std::nullopt,
                             const std::vector<std::string>& reasons = {});

// Raise what a failure of the command's code means: when one of the files
// cannot be used (missing, a folder, not permitted), the matching OSError
// subclass that is also a kalmeno.Error (NoSuchFileError, IsAFolderError,
// AccessDeniedError) with errno and filename; else kalmeno.Error. The
// command's message and reasons come with it either way.
[[noreturn]] void RaiseFailure(const cli::CliError& e, std::initializer_list<FileRole> files = {});
[[noreturn]] void RaiseFailure(const std::string& what, std::initializer_list<FileRole> files);

// Raise kalmeno.InvalidValue: str() is the library's message, .code the
// host message code, .text the message, .reasons what the command can tell
// of the cause (also added as notes, so a traceback shows them).
[[noreturn]] void RaiseInvalid(LONG code, const std::string& text, const std::vector<std::string>& reasons);

// ---- values (python/kalmeno_python.cpp) ----------------------------------------

// The library's value a kalmeno.Value holds (no reference added); raises
// TypeError for another object.
IGPValue* ValueOf(const pybind11::handle& value);

// The name of the value's data type; empty when it names none.
std::string TypeNameOf(IGPValue* value);

// ---- the parts of the module ---------------------------------------------------

void AddValueCounts(pybind11::module_& m);
void AddImport(pybind11::module_& m);
void AddPictures(pybind11::module_& m);
void AddRunModel(pybind11::module_& m);

// The host model of a kalmeno.Model (import_model's answer); null for any
// other object.
ComPtr<IGPModel> ImportedHostModel(const pybind11::object& object);

}  // namespace ka::python
