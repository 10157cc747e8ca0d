// kalmeno: the command-line host of the library. It loads libkalmeno.so the
// way a geoprocessing host does and drives its classes through their
// interfaces only. Exit codes and messages: docs/cli.md.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>

#include "cli/cli_error.h"
#include "cli/example_command.h"
#include "cli/import_command.h"
#include "cli/module_host.h"
#include "cli/registry_commands.h"
#include "cli/value_command.h"
#include "cli/values_command.h"

namespace {

using namespace ka::cli;

// CLI11 messages may span lines; the command promises one.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int Run(int argc, char** argv) {
  CLI::App app("kalmeno: spatial-analysis parameter values from the command line", "kalmeno");
  app.require_subcommand(1);
  app.footer(
      "The library is loaded from --module PATH, else $KALMENO_MODULE, else libkalmeno.so beside this program.\n"
      "The registry file is $KALMENO_REGISTRY, else $XDG_CONFIG_HOME/kalmeno/registry, else "
      "~/.config/kalmeno/registry.");

  // --module is taken before the command name and by every command.
  std::string moduleOption;
  AddModuleOption(app, moduleOption);

  ValueOptions value;
  CLI::App* valueCmd = AddValueCommand(app, value, moduleOption);
  ValuesOptions values;
  CLI::App* valuesCmd = AddValuesCommand(app, values, moduleOption);
  ImportOptions import;
  CLI::App* importCmd = AddImportCommand(app, import, moduleOption);
  CLI::App* registerCmd = app.add_subcommand("register", "Register the library's classes in the registry");
  CLI::App* unregisterCmd = app.add_subcommand("unregister", "Remove the library's classes from the registry");
  CLI::App* classesCmd = app.add_subcommand(
      "classes", "List the registered classes of the library: ProgID, class identifier, threading model, module");
  CLI::App* exampleCmd = app.add_subcommand(
      "example", "Make a small GeoTIFF and show its cell size as text, XML and stream record");
  for (CLI::App* cmd : {registerCmd, unregisterCmd, exampleCmd}) AddModuleOption(*cmd, moduleOption);
  std::string classesModule;
  classesCmd->add_option("--module", classesModule, "List only the classes served by this module file")
      ->type_name("PATH");
  std::string keepDir;
  exampleCmd->add_option("--keep", keepDir, "Write the example's files into DIR and keep them")->type_name("DIR");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    std::cerr << "kalmeno: " << OneLine(e.what()) << " (see kalmeno --help)\n";
    return kExitUsage;
  }

  if (*valueCmd) return RunValue(value, moduleOption);
  if (*valuesCmd) return RunValues(values, moduleOption);
  if (*importCmd) return RunImport(import, moduleOption);
  if (*registerCmd) return RunRegister(moduleOption);
  if (*unregisterCmd) return RunUnregister(moduleOption);
  if (*classesCmd) return RunClasses(classesModule);
  if (*exampleCmd) return RunExample(keepDir, moduleOption);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const CliError& e) {
    std::cout.flush();
    std::cerr << "kalmeno: " << OneLine(e.what()) << '\n';
    return e.Code();
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "kalmeno: internal error: " << OneLine(e.what()) << '\n';
    return kExitUsage;
  }
}
