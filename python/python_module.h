// What the parts of the Python module share: the loaded library and the
// module's exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "cli/module_host.h"
#include "framework/model_services.h"
#include "platform/com.h"

namespace ka::python {

// The library, loaded on first use and kept for the interpreter's life;
// throws cli::CliError when it does not load.
const cli::LoadedModule& Module();

// Raise kalmeno.Error with the message (and the status, in words).
[[noreturn]] void RaiseError(const std::string& what, std::optional<HRESULT> hr = std::nullopt);

void AddValueCounts(pybind11::module_& m);
void AddImport(pybind11::module_& m);
void AddRunModel(pybind11::module_& m);

// The host model of a kalmeno.Model (import_model's answer); null for any
// other object.
ComPtr<IGPModel> ImportedHostModel(const pybind11::object& object);

}  // namespace ka::python
