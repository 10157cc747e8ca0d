// kalmeno import OLD.xml...: turns legacy model documents into host models,
// their documentation, a picture of their graph and a report of what
// became of every node.
#pragma once

#include <string>
#include <vector>

#include "cli/module_host.h"
#include "cli/run_command.h"
#include "framework/model_services.h"
#include "host/model/import_report.h"

namespace CLI {
class App;
}

namespace ka::cli {

struct ImportOptions {
  std::vector<std::string> documents;
  std::string model;        // --model FILE (a folder with several documents)
  std::string doc;          // --doc FILE
  std::string graph;        // --graph FILE.svg or FILE.dot
  std::string graphFormat;  // --graph-format svg|dot, with several documents
  std::string report;       // --report FILE.json
  bool run = false;         // --run (with --data, --out, --overwrite, --threads)
  RunCommandOptions runOptions;
};

CLI::App* AddImportCommand(CLI::App& app, ImportOptions& options, std::string& moduleOption);

// One legacy document imported through the module's importer, as the
// command imports it: the model, what the importer reported, and the model's
// counts of variables and processes.
struct ImportedModel {
  ComPtr<IGPModel> model;
  Bstr name;  // the model's name
  host::model::ReportContents report;
  LONG variables = 0, processes = 0;
};

// Throws CliError (exit code 2) naming the document and the reason when it
// cannot be imported.
ImportedModel ImportDocument(const LoadedModule& module, const std::string& document);

// The import report as `--report` writes it (JSON).
std::string ImportReportJson(const std::string& document, const ImportedModel& imported);

// Exit code: 0 every document imported, 2 one could not be, 1 usage or a
// file that cannot be written.
int RunImport(const ImportOptions& options, const std::string& moduleOption);

}  // namespace ka::cli
