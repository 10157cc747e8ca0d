// kalmeno run MODEL.xml: runs a model document's processes through the
// host's tool module, in dependency order (host/model/model_runner.h);
// `kalmeno import OLD.xml --run` runs an imported model the same way.
#pragma once

#include <string>

#include "framework/model_services.h"

namespace CLI {
class App;
}

namespace ka::cli {

struct RunCommandOptions {
  std::string model;  // MODEL.xml (kalmeno run)
  std::string data, out;
  bool plan = false, overwrite = false, keepIntermediate = false, json = false;
  int threads = 0;
};

CLI::App* AddRunCommand(CLI::App& app, RunCommandOptions& options, std::string& moduleOption);

// The options `kalmeno import --run` takes besides its own.
void AddRunOptionsToImport(CLI::App& import, bool& run, RunCommandOptions& options);

// Exit code: 0 every step ran and every output was written (or the plan was
// printed), 2 the model was refused or a step failed (the message names the
// process, the tool and the reason), 1 usage.
int RunRunCommand(const RunCommandOptions& options, const std::string& moduleOption);

// Runs a model made in this process (an import); the library is loaded.
int RunLoadedModel(IGPModel* model, const RunCommandOptions& options);

}  // namespace ka::cli
