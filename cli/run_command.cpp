/*
 * Runs a model document and reports the result as text or JSON. The command line fills a
 * RunCommandOptions; RunRunCommand loads the library and the document, while an import enters
 * directly at RunLoadedModel with a model it already has. RunLoadedModel copies the options for
 * the runner, guards the run with StopSignals and prints the result. A process-wide stop flag
 * links the signal handler to the runner, so two runs at once in one process would share it.
 */
#include "cli/run_command.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/chatter.h"
#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "cli/terminal_text.h"
#include "host/model/model_document.h"
#include "host/model/model_runner.h"

namespace ka::cli {

namespace {

std::atomic<bool> gStop{false};

// Does nothing but set the atomic flag, because little else is allowed inside a signal handler.
// The runner sees it through options.stop.
extern "C" void OnStopSignal(int) { gStop.store(true); }

// Ctrl-C and termination ask the run to stop while it runs; the run then
// removes what it wrote and the command answers 2.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers are installed: a stop left from an earlier run must not end this
    // one, and a signal arriving just after installation must not be wiped out.
    gStop.store(false);
    struct sigaction sa {};
    sa.sa_handler = &OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  // Puts back whatever handling was in place before, so that Ctrl-C has its former effect once the
  // run is over.
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  // A copy would restore the old handlers a second time, possibly while a run still needs its own.
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

// Used by both run and import. The parser keeps references to the fields of o and writes them
// while parsing, so o must outlive the app.
void AddShared(CLI::App& cmd, RunCommandOptions& o) {
  cmd.add_option("--data", o.data,
                 "Find the model's data under DIR: by its path below the model's workspace, else by its name")
      ->type_name("DIR");
  cmd.add_option("--out", o.out, "Write the outputs into DIR (default: where the model says)")->type_name("DIR");
  cmd.add_flag("--overwrite", o.overwrite, "Replace outputs that exist");
  cmd.add_option("--threads", o.threads, "Worker threads of the per-cell tools (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(0, 1024));
}

nlohmann::json DataJson(const host::model::PlannedData& d) {
  return {{"parameter", d.parameter}, {"variable", d.variable}, {"path", d.path}, {"intermediate", d.intermediate}};
}

// A plan and a real run have the same shape, told apart by "plan". "error" and "stopped" are
// present only when "ok" is false.
nlohmann::json ResultJson(const host::model::RunResult& r, bool plan) {
  nlohmann::json steps = nlohmann::json::array();
  for (const auto& s : r.steps) {
    nlohmann::json in = nlohmann::json::array(), out = nlohmann::json::array(), params = nlohmann::json::array();
    for (const auto& d : s.inputs) in.push_back(DataJson(d));
    for (const auto& d : s.outputs) out.push_back(DataJson(d));
    for (const auto& [name, text] : s.parameters) params.push_back({{"name", name}, {"text", text}});
    steps.push_back(
        {{"process", s.process}, {"tool", s.tool}, {"inputs", in}, {"outputs", out}, {"parameters", params}});
  }
  nlohmann::json j = {
      {"ok", r.ok}, {"plan", plan}, {"steps", steps}, {"outputs", r.outputs}, {"intermediates", r.intermediates}};
  if (!r.ok) {
    j["error"] = r.error;
    j["stopped"] = r.stopped;
  }
  return j;
}

void PrintPlan(const host::model::RunResult& r) {
  int k = 0;
  for (const auto& s : r.steps) {
    std::cout << ++k << ". " << s.tool << " (process " << s.process << ")\n";
    for (const auto& d : s.inputs)
      std::cout << "   in  " << d.parameter << ": " << (d.variable.empty() ? "" : d.variable + " = ") << d.path
                << (d.intermediate ? " (intermediate)" : "") << '\n';
    for (const auto& d : s.outputs)
      std::cout << "   out " << d.parameter << ": " << (d.variable.empty() ? "" : d.variable + " = ") << d.path
                << (d.intermediate ? " (intermediate)" : "") << '\n';
    for (const auto& [name, text] : s.parameters)
      if (!text.empty()) std::cout << "   set " << name << " = " << text << '\n';
  }
}

}  // namespace

CLI::App* AddRunCommand(CLI::App& app, RunCommandOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand("run", "Run a model document's processes through the host's tools");
  AddModuleOption(*cmd, moduleOption);
  cmd->footer(
      "Processes run in dependency order; a cycle, a missing input, a tool that does not run here, a folder\n"
      "that cannot be written or an output that exists (without --overwrite) is refused before anything runs.\n"
      "Outputs are written whole: nothing partial is left when a step fails or the run is interrupted.\n"
      "Exit status: 0 the model ran (or the plan was printed), 2 it was refused or a step failed, 1 usage.");
  cmd->add_option("MODEL.xml", o.model, "The model document (kalmeno import --model writes one)")->required();
  AddShared(*cmd, o);
  cmd->add_flag("--plan", o.plan, "Print the ordered steps (tool, inputs, outputs, parameters) and write nothing");
  cmd->add_flag("--keep-intermediate", o.keepIntermediate, "Keep the intermediate data in the scratch folder");
  cmd->add_flag("--json", o.json, "Print the steps and the outputs (or the error) as JSON");
  return cmd;
}

void AddRunOptionsToImport(CLI::App& import, bool& run, RunCommandOptions& o) {
  import.add_flag("--run", run, "Run the imported model (one document): see kalmeno run");
  AddShared(import, o);
}

// The library must already be loaded, and the model stays the caller's. Returns kExitRejected for
// a refused, failed or interrupted run.
int RunLoadedModel(IGPModel* model, const RunCommandOptions& o) {
  host::model::RunOptions options;
  options.dataDir = o.data;
  options.outDir = o.out;
  options.plan = o.plan;
  options.overwrite = o.overwrite;
  options.keepIntermediate = o.keepIntermediate;
  options.threads = o.threads;
  options.stop = &gStop;
  // Progress and JSON exclude each other; a plan shows no progress either.
  const bool terminal = !o.json && ShowProgress();
  bool lineShown = false;
  if (terminal && !o.plan) {
    options.progress = [&](int step, int steps, const std::string& process, const std::string& tool, double f) {
      char line[160];
      // Steps are counted from 0 by the runner and shown from 1. Adding 0.5 rounds the percentage:
      // 0.426 gives 43.1, shown as 43.
      std::snprintf(line, sizeof line, "\r[%d/%d] %s (%s) %3d%%", step + 1, steps, tool.c_str(), process.c_str(),
                    static_cast<int>(f * 100 + 0.5));
      std::string text = line;
      // Cut to 76 + 3 = 79 bytes, the leading carriage return included, because a line that wraps
      // could not be overwritten by the next one.
      if (text.size() > 79) text = text.substr(0, 76) + "...";
      // The carriage return is taken off before ForTerminal and put back after, so that it reaches
      // the terminal as a control character. The closing sequence erases what a longer earlier
      // line left behind.
      std::cerr << ForTerminal(text.substr(1)).insert(0, "\r") << "\x1b[K" << std::flush;
      lineShown = true;
    };
  }
  host::model::RunResult result;
  {
    // The block limits the signal handling to the run itself; printing the result happens with the
    // former handlers back in place.
    StopSignals signals;
    result = host::model::RunModel(model, options);
  }
  if (lineShown) std::cerr << "\r\x1b[K" << std::flush;
  if (o.json) {
    // Paths and messages may hold bytes that are not UTF-8. The replace handler substitutes them,
    // where the default would throw and lose the whole answer.
    std::cout << ResultJson(result, o.plan).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else if (result.ok) {
    if (o.plan) {
      PrintPlan(result);
    } else {
      for (const std::string& p : result.outputs) std::cout << "wrote " << p << '\n';
      for (const std::string& p : result.intermediates) std::cout << "kept " << p << '\n';
    }
  }
  // Flushed first, so that the error message follows the output when both go to the same place.
  std::cout.flush();
  if (!result.ok) {
    std::cerr << "kalmeno: " << (result.stopped ? "interrupted: " : "cannot run the model: ")
              << ForTerminal(result.error) << '\n';
    return kExitRejected;
  }
  return kExitAccepted;
}

int RunRunCommand(const RunCommandOptions& o, const std::string& moduleOption) {
  // Declared before the model so that it is destroyed after it: the model must be released while
  // the library is still loaded.
  LoadedModule module(LocateModule(moduleOption));
  ComPtr<IGPModel> model;
  std::string error;
  // A success status without a model is refused as well, so RunLoadedModel never gets a null
  // pointer from here.
  if (FAILED(host::model::LoadModelFile(o.model, model.Put(), &error)) || !model)
    throw CliError(o.model + ": cannot read the model: " + error, kExitRejected);
  return RunLoadedModel(model.Get(), o);
}

}  // namespace ka::cli
