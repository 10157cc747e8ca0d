// kalmeno import OLD.xml...: turns legacy model documents into host models,
// their documentation, a picture of their graph and a report of what
// became of every node.
#pragma once

#include <string>
#include <vector>

namespace CLI { class App; }

namespace ka::cli {

struct ImportOptions {
  std::vector<std::string> documents;
  std::string model;   // --model FILE (a folder with several documents)
  std::string doc;     // --doc FILE
  std::string graph;   // --graph FILE.svg or FILE.dot
  std::string graphFormat;  // --graph-format svg|dot, with several documents
  std::string report;  // --report FILE.json
};

CLI::App* AddImportCommand(CLI::App& app, ImportOptions& options, std::string& moduleOption);

// Exit code: 0 every document imported, 2 one could not be, 1 usage or a
// file that cannot be written.
int RunImport(const ImportOptions& options, const std::string& moduleOption);

}  // namespace ka::cli
