// Running a model: its processes in dependency order through the host's
// tool module (framework/host_tools.h). Everything that would stop the run
// is refused before any tool runs: a cycle, an input that no process makes
// and that is not on this machine, a tool the module does not run, a folder
// that cannot be written, an output that exists. Intermediate data (a
// variable one process writes and another reads, named after another
// variable of the model and with its path followed by a number, as the
// importer makes the links of its chains of tools) goes to the scratch workspace and is removed afterwards (unless
// kept); outputs
// are written aside and renamed into place when every step has succeeded,
// so a failing tool or a stop leaves nothing partial. docs/tools.md.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "framework/model_services.h"

namespace ka::host::model {

struct RunOptions {
  // Where the model's data is looked up on this machine (empty: where the
  // model says): by its path below the model's workspace, else by its name.
  std::string dataDir;
  // Where outputs go (empty: where the model says, when that folder exists).
  std::string outDir;
  bool plan = false;  // order and check only; nothing is written
  bool overwrite = false;
  bool keepIntermediate = false;
  int threads = 0;  // worker threads of the per-cell tools; 0: one per core
  // Told at each step's start and as it goes (fraction of the step).
  std::function<void(int step, int steps, const std::string& process, const std::string& tool, double fraction)>
      progress;
  // Set (from a signal handler, another thread) to stop the run.
  const std::atomic<bool>* stop = nullptr;
};

struct PlannedData {
  std::string parameter;  // the tool's parameter name
  std::string variable;   // the model variable's name (empty for a plain value)
  std::string path;       // where it is read or written on this machine
  bool intermediate = false;
};

struct PlannedStep {
  std::string process, tool;
  std::vector<PlannedData> inputs, outputs;
  // Every other parameter: name and text.
  std::vector<std::pair<std::string, std::string>> parameters;
};

struct RunResult {
  bool ok = false;
  bool stopped = false;                    // a stop request ended the run
  std::string error;                       // why not, naming the process, the tool and the reason
  std::vector<PlannedStep> steps;          // in the order they run
  std::vector<std::string> outputs;        // written (none for a plan or a failure)
  std::vector<std::string> intermediates;  // kept on request
};

RunResult RunModel(IGPModel* model, const RunOptions& options);

// The path a data value names (a layer through its element), as the runner
// and the tools read it.
std::string DataValuePath(IGPValue* value);

}  // namespace ka::host::model
