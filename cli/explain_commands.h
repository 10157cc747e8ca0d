// kalmeno types / describe TYPE: the data types the library serves and, for
// each, its text grammar, defaults, an example and its XML elements; the
// grammar page of the documentation made from the same table.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace ka::cli {

struct ExplainOptions {
  std::string type;
  bool json = false;
  bool domains = false;  // describe --domains: the domain files the command reads
};

CLI::App* AddTypesCommand(CLI::App& app, ExplainOptions& options, std::string& moduleOption);
CLI::App* AddDescribeCommand(CLI::App& app, ExplainOptions& options, std::string& moduleOption);

// One "name<TAB>display name" line per type, or a JSON array.
int RunTypes(const ExplainOptions& options, const std::string& moduleOption);
int RunDescribe(const ExplainOptions& options, const std::string& moduleOption);

// docs/grammar.md: every entry of the grammar table, whether or not this
// build serves the type (no module is loaded).
std::string GrammarPage();

// A word as a POSIX shell reads it back ('...' when it needs quoting).
std::string ShellQuote(const std::string& word);

}  // namespace ka::cli
