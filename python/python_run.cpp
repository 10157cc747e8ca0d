// kalmeno.run_model: a model run through the host's tools as `kalmeno run`
// runs it (host/model/model_runner.h), without holding the interpreter lock
// while the tools work.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "cli/cli_error.h"
#include "cli/import_command.h"
#include "host/model/model_document.h"
#include "host/model/model_runner.h"
#include "python/python_module.h"

namespace py = pybind11;

namespace ka::python {

namespace {

// The model a path names: a model document, else a legacy model document
// imported on the way.
ComPtr<IGPModel> ModelAt(const std::string& path) {
  ComPtr<IGPModel> model;
  std::string error;
  if (SUCCEEDED(host::model::LoadModelFile(path, model.Put(), &error)) && model) return model;
  try {
    return cli::ImportDocument(Module(), path).model;
  } catch (const cli::CliError&) {
    RaiseError(path + ": neither a model document (" + error + ") nor a legacy model document that imports");
  }
}

py::list RunModel(const py::object& pathOrModel, const py::object& data, const py::object& out, bool overwrite,
                  const py::object& progress, bool keepIntermediate, int threads) {
  try {
    Module();
  } catch (const cli::CliError& e) {
    RaiseError(e.what());
  }
  ComPtr<IGPModel> model = ImportedHostModel(pathOrModel);
  if (!model) model = ModelAt(PathArg(pathOrModel));
  host::model::RunOptions options;
  if (!data.is_none()) options.dataDir = PathArg(data);
  if (!out.is_none()) options.outDir = PathArg(out);
  options.overwrite = overwrite;
  options.keepIntermediate = keepIntermediate;
  if (threads < 0) RaiseError("threads must be 0 (one per core) or more");
  options.threads = threads;
  std::atomic<bool> stop{false};
  options.stop = &stop;
  // The progress callback (and Ctrl-C) are heard with the lock taken back;
  // an exception it raises stops the run and is raised again afterwards.
  py::object raised = py::none();
  options.progress = [&](int step, int steps, const std::string& process, const std::string& tool, double f) {
    py::gil_scoped_acquire lock;
    if (PyErr_CheckSignals() != 0) {
      raised = py::module_::import("builtins").attr("KeyboardInterrupt")();
      PyErr_Clear();
      stop.store(true);
      return;
    }
    if (progress.is_none() || !raised.is_none()) return;
    try {
      progress(step, steps, process, tool, f);
    } catch (py::error_already_set& e) {
      raised = e.value();
      stop.store(true);
    }
  };
  host::model::RunResult result;
  {
    py::gil_scoped_release unlocked;
    result = host::model::RunModel(model.Get(), options);
  }
  if (!raised.is_none()) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
    throw py::error_already_set();
  }
  if (!result.ok) RaiseError((result.stopped ? "interrupted: " : "cannot run the model: ") + result.error);
  py::list written;
  // A name that is not UTF-8 keeps its bytes (as surrogate escapes).
  for (const std::string& p : result.outputs) written.append(py::module_::import("pathlib").attr("Path")(PathText(p)));
  return written;
}

}  // namespace

void AddRunModel(py::module_& m) {
  m.def("run_model", &RunModel, py::arg("path_or_model"), py::arg("data") = py::none(), py::arg("out") = py::none(),
        py::arg("overwrite") = false, py::arg("progress") = py::none(), py::arg("keep_intermediate") = false,
        py::arg("threads") = 0,
        "Runs a model (a model document's path, a legacy document's path, or a Model from import_model) through the "
        "host's tools, as `kalmeno run` does; the data is looked up under `data`, the outputs go to `out`. "
        "progress(step, steps, process, tool, fraction) is called as it goes. Returns the outputs written (paths); "
        "raises Error naming the process, the tool and the reason when the model is refused or a step fails. "
        "The interpreter lock is not held while the tools run.");
}

}  // namespace ka::python
