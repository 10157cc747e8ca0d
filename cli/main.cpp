// kalmeno: the command-line host of the library. It loads libkalmeno.so the
// way a geoprocessing host does and drives its classes through their
// interfaces only. Exit codes and messages: docs/cli.md.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "cli/chatter.h"
#include "cli/cli_error.h"
#include "cli/completion.h"
#include "cli/example_command.h"
#include "cli/explain_commands.h"
#include "cli/help_format.h"
#include "cli/import_command.h"
#include "cli/man_page.h"
#include "cli/module_host.h"
#include "cli/registry_commands.h"
#include "cli/run_command.h"
#include "cli/serve_command.h"
#include "cli/terminal_text.h"
#include "cli/type_catalog.h"
#include "cli/value_command.h"
#include "cli/values_command.h"
#include "cli/version_report.h"
#include "kalmeno/version.h"

namespace ka::cli {
// docs/cli.md, compiled in by the build.
extern const char kCliGuide[];
}  // namespace ka::cli

namespace {

using namespace ka::cli;

// CLI11 messages may span lines; the command promises one.
std::string OneLine(std::string s) {
  // Line breaks become spaces and trailing ones are dropped, so "bad value\n" ends as "bad value".
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A first word that names no command: the nearest command, when one is
// near enough.
std::string UnknownCommandHint(const CLI::App& app, int argc, char** argv) {
  std::vector<std::string> names;
  // An empty group marks a hidden command in CLI11; such a command is never suggested.
  for (const CLI::App* cmd : app.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); }))
    names.push_back(cmd->get_name());
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // The word after --module is its path and must not be taken for a command. The form
    // --module=PATH needs no such step, as it starts with a dash and is passed over below.
    if (word == "--module") {
      ++i;
      continue;
    }
    if (word.empty() || word[0] == '-') continue;
    // The command itself is known, so the mistake lies elsewhere and the empty answer lets the
    // parser's own message through.
    if (std::find(names.begin(), names.end(), word) != names.end()) return {};
    const std::string near = Closest(word, names);
    // Only the first word that is neither an option nor the module path is judged, and the loop
    // ends with it.
    return "unknown command " + word + (near.empty() ? "" : "; did you mean " + near + "?");
  }
  return {};
}

int Run(int argc, char** argv) {
  CLI::App app("kalmeno: spatial-analysis parameter values from the command line", "kalmeno");
  app.footer(
      "The library is loaded from --module PATH, else $KALMENO_MODULE, else libkalmeno.so beside this program.\n"
      "The host's data services are loaded when data is named: $KALMENO_DATA_MODULE, else libkahostdata beside "
      "libkahost.\n"
      "The registry file is $KALMENO_REGISTRY, else $XDG_CONFIG_HOME/kalmeno/registry, else "
      "~/.config/kalmeno/registry.");

  // --module is taken before the command name and by every command.
  std::string moduleOption;
  AddModuleOption(app, moduleOption);
  // Help is wrapped to the terminal's width; subcommands take the
  // formatter from the app as they are added.
  app.formatter(std::make_shared<WrappingFormatter>());
  bool version = false;
  app.add_flag("--version", version,
               "Print the version, the library module it loads and the GDAL and PROJ versions, and exit");
  // The manual page and the grammar page are made from the help texts and
  // the grammar table (at build time); not options for users.
  bool verbose = false;  // read before parsing, for the error lines (main)
  app.add_flag("--verbose", verbose, "Show the status code behind a failure, on a line after its reasons");
  bool manPage = false, grammarPage = false, bashCompletion = false;
  app.add_flag("--man-page", manPage)->group("");
  app.add_flag("--bash-completion", bashCompletion)->group("");
  app.add_flag("--grammar-page", grammarPage)->group("");
  app.require_subcommand(0, 1);

  ValueOptions value;
  CLI::App* valueCmd = AddValueCommand(app, value, moduleOption);
  ValuesOptions values;
  CLI::App* valuesCmd = AddValuesCommand(app, values, moduleOption);
  ImportOptions import;
  CLI::App* importCmd = AddImportCommand(app, import, moduleOption);
  ServeOptions serve;
  CLI::App* serveCmd = AddServeCommand(app, serve, moduleOption);
  RunCommandOptions run;
  CLI::App* runCmd = AddRunCommand(app, run, moduleOption);
  CLI::App* registerCmd = app.add_subcommand("register", "Register the library's classes in the registry");
  CLI::App* unregisterCmd = app.add_subcommand("unregister", "Remove the library's classes from the registry");
  CLI::App* classesCmd = app.add_subcommand(
      "classes", "List the registered classes of the library: ProgID, class identifier, threading model, module");
  ExplainOptions explain;
  CLI::App* typesCmd = AddTypesCommand(app, explain, moduleOption);
  CLI::App* describeCmd = AddDescribeCommand(app, explain, moduleOption);
  CLI::App* exampleCmd =
      app.add_subcommand("example", "Make a small GeoTIFF and show its cell size as text, XML and stream record");
  for (CLI::App* cmd : {registerCmd, unregisterCmd, exampleCmd}) AddModuleOption(*cmd, moduleOption);
  std::string classesModule;
  classesCmd->add_option("--module", classesModule, "List only the classes served by this module file")
      ->type_name("PATH");
  bool classesJson = false;
  classesCmd->add_flag("--json", classesJson, "Print a JSON array of {progId, clsid, threadingModel, module}");
  std::string keepDir;
  exampleCmd->add_option("--keep", keepDir, "Write the example's files into DIR and keep them")->type_name("DIR");
  // What the command says besides its answer, before the command's name
  // or after it; --verbose after it too (read by main, for the error lines).
  AddChatterOptions(app);
  for (CLI::App* cmd : app.get_subcommands([](const CLI::App*) { return true; })) {
    AddChatterOptions(*cmd);
    cmd->add_flag("--verbose", verbose, "Show the status code behind a failure, on a line after its reasons");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    if (std::string hint = UnknownCommandHint(app, argc, argv); !hint.empty()) {
      std::cerr << "kalmeno: " << ForTerminal(hint) << " (see kalmeno --help)\n";
      return kExitUsage;
    }
    // The command the words were for: its help is the one to read, and an
    // option it does not know may be a near miss of one it does.
    const CLI::App* sub = nullptr;
    for (const CLI::App* cmd : app.get_subcommands([](const CLI::App*) { return true; }))
      if (cmd->parsed()) sub = cmd;
    const std::string see = sub ? " (see kalmeno " + sub->get_name() + " --help)" : " (see kalmeno --help)";
    std::string near;
    for (int i = 1; i < argc && near.empty(); ++i) {
      const std::string word = argv[i];
      if (word.rfind("--", 0) == 0 && word.size() > 2 && std::string(e.what()).find(word) != std::string::npos)
        if (std::string n = NearestOption(sub ? *sub : app, word); !n.empty() && n != word)
          near = "; did you mean " + n + "?";
    }
    std::cerr << "kalmeno: " << ForTerminal(OneLine(e.what()) + near) << see << "\n";
    return kExitUsage;
  }
  if (version) {
    std::cout << VersionReport(moduleOption);
    return kExitAccepted;
  }
  if (bashCompletion) {
    std::cout << BashCompletion(app);
    return kExitAccepted;
  }
  if (manPage) {
    std::cout << ManPage(app, KALMENO_VERSION, kCliGuide, KA_DOC_DIR);
    return kExitAccepted;
  }
  if (grammarPage) {
    std::cout << GrammarPage();
    return kExitAccepted;
  }

  if (*valueCmd) return RunValue(value, moduleOption);
  if (*valuesCmd) return RunValues(values, moduleOption);
  if (*importCmd) return RunImport(import, moduleOption);
  if (*serveCmd) return RunServe(serve, moduleOption);
  if (*runCmd) return RunRunCommand(run, moduleOption);
  if (*registerCmd) return RunRegister(moduleOption);
  if (*unregisterCmd) return RunUnregister(moduleOption);
  if (*classesCmd) return RunClasses(classesModule, classesJson);
  if (*typesCmd) return RunTypes(explain, moduleOption);
  if (*describeCmd) return RunDescribe(explain, moduleOption);
  if (*exampleCmd) return RunExample(keepDir, moduleOption);
  std::cerr << "kalmeno: A subcommand is required (see kalmeno --help)\n";
  return kExitUsage;
}

}  // namespace

namespace {

// The last word when even the message would need memory: written as it
// stands, with nothing allocated.
void SayOutOfMemory() {
  std::fflush(stdout);
  std::fputs("kalmeno: out of memory\n", stderr);
}

}  // namespace

namespace {

// --verbose before or after the command's name (up to a "--" that ends
// the options), or KALMENO_VERBOSE=1.
bool Verbose(int argc, char** argv) {
  if (const char* env = std::getenv("KALMENO_VERBOSE"); env && std::string(env) == "1") return true;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--verbose") return true;
    if (word == "--") break;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    try {
      return Run(argc, argv);
    } catch (const CliError& e) {
      std::cout.flush();
      // The message and its reasons; the status code, which says no more
      // to a reader than they do, only with --verbose (before the command)
      // or KALMENO_VERBOSE=1, on a line of its own after them.
      std::string message = OneLine(e.what()), status;
      if (const std::size_t at = message.find(" (status 0x"); at != std::string::npos) {
        if (const std::size_t close = message.find(')', at); close != std::string::npos) {
          status = message.substr(at + 2, close - at - 2);
          message.erase(at, close - at + 1);
        }
      }
      // A file name is shown printable, its bytes that are not UTF-8 as \xNN.
      std::cerr << "kalmeno: " << ForTerminal(message) << '\n';
      for (const std::string& note : e.Notes()) std::cerr << "kalmeno: " << ForTerminal(OneLine(note)) << '\n';
      if (!status.empty() && Verbose(argc, argv)) std::cerr << "kalmeno: " << status << '\n';
      return e.Code();
    } catch (const std::bad_alloc&) {
      SayOutOfMemory();
      return kExitUsage;
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "kalmeno: internal error: " << ForTerminal(OneLine(e.what())) << '\n';
      return kExitUsage;
    }
  } catch (...) {
    // A message that could not be made for want of memory.
    SayOutOfMemory();
    return kExitUsage;
  }
}
