/*
 * Builds a bash script as one text from the option tables CLI11 holds for the app and its
 * commands. BashCompletion writes a fixed head that finds the command word, then the words offered
 * before one is typed, then a case branch for each visible command. OptionWords and Choices supply
 * the word lists from the same tables the parser uses.
 */
#include "cli/completion.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace ka::cli {

namespace {

// The long and short names of a command's visible options.
std::string OptionWords(const CLI::App& cmd, bool withValues, bool takesValue) {
  std::string words;
  for (const CLI::Option* opt : cmd.get_options()) {
    // CLI11 hides an option whose group is empty; one without a dashed name is purely positional
    // and has no name to offer.
    if (opt->get_group().empty() || !opt->nonpositional()) continue;
    if (withValues && (opt->get_type_size() != 0) != takesValue) continue;
    for (const std::string& name : opt->get_lnames()) words += " --" + name;
    for (const std::string& name : opt->get_snames()) words += " -" + name;
  }
  // Each name was added with a blank before it, and the first blank is cut off. substr(1) would
  // throw on an empty string, hence the test.
  return words.empty() ? words : words.substr(1);
}

// Options whose value is a word from a fixed list: the list.
std::string Choices(const CLI::Option* opt) {
  // CLI11 names them "TEXT:{svg,dot}".
  const std::string type = opt->get_type_name();
  const std::size_t open = type.find('{');
  if (open != std::string::npos && type.size() > open + 1 && type.back() == '}') {
    // For TEXT:{svg,dot} open is 5 and the size 14, so the 7 characters svg,dot are taken and
    // become svg dot, a list compgen -W can split.
    std::string inner = type.substr(open + 1, type.size() - open - 2);
    for (char& c : inner)
      if (c == ',') c = ' ';
    return inner;
  }
  return {};
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
  std::ostringstream out;
  // The loop in the script takes the first word that is not an option as the command. It steps
  // over the value of --module, which would otherwise be taken for it.
  out << "# bash completion for kalmeno, made by `kalmeno --bash-completion`.\n"
         "_kalmeno() {\n"
         "  local cur prev cmd i\n"
         "  COMPREPLY=()\n"
         "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
         "  cmd=\"\"\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case \"${COMP_WORDS[i]}\" in\n"
         "      --module) ((i++)) ;;\n"
         "      -*) ;;\n"
         "      *) cmd=\"${COMP_WORDS[i]}\"; break ;;\n"
         "    esac\n"
         "  done\n"
         "  if [[ -z \"$cmd\" ]]; then\n"
         "    case \"$prev\" in --module) COMPREPLY=($(compgen -f -- \"$cur\")); return ;; esac\n";
  std::string commands;
  for (const CLI::App* cmd : app.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); }))
    commands += (commands.empty() ? "" : " ") + cmd->get_name();
  out << "    if [[ \"$cur\" == -* ]]; then COMPREPLY=($(compgen -W \"" << OptionWords(app, false, false)
      << "\" -- \"$cur\")); else COMPREPLY=($(compgen -W \"" << commands << "\" -- \"$cur\")); fi\n"
      << "    return\n  fi\n  case \"$cmd\" in\n";
  for (const CLI::App* cmd : app.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); })) {
    out << "    " << cmd->get_name() << ")\n      case \"$prev\" in\n";
    for (const CLI::Option* opt : cmd->get_options()) {
      // A type size of 0 marks a flag: no value follows it, so the word after it needs no case of
      // its own.
      if (opt->get_group().empty() || !opt->nonpositional() || opt->get_type_size() == 0) continue;
      std::string names;
      for (const std::string& name : opt->get_lnames()) names += (names.empty() ? "--" : "|--") + name;
      for (const std::string& name : opt->get_snames()) names += (names.empty() ? "-" : "|-") + name;
      const std::string choices = Choices(opt);
      out << "        " << names << ") COMPREPLY=($(compgen "
          << (choices.empty() ? std::string("-f") : "-W \"" + choices + "\"") << " -- \"$cur\")); return ;;\n";
    }
    // The script gets here only when the previous word is not an option with a value, since each
    // of those cases returns.
    out << "      esac\n"
           "      if [[ \"$cur\" == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \""
        << OptionWords(*cmd, false, false) << "\" -- \"$cur\"))\n";
    // The first word of value and describe is a data type name.
    if (cmd->get_name() == "value" || cmd->get_name() == "describe")
      out << "      elif [[ \"$prev\" == \"" << cmd->get_name()
          << "\" ]]; then\n"
             "        COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" types 2>/dev/null | cut -f1)\" -- \"$cur\"))\n";
    out << "      else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "      fi\n"
           "      ;;\n";
  }
  out << "  esac\n}\ncomplete -o filenames -F _kalmeno kalmeno\n";
  return out.str();
}

}  // namespace ka::cli
