#include "cli/man_page.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace ka::cli {

namespace {

// Text safe in roff: backslashes doubled, a leading dot or quote guarded,
// dashes as minus signs so that options copy out right.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      default:
        out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string Synopsis(const CLI::App& cmd) {
  std::string s = "kalmeno " + cmd.get_name();
  for (const CLI::Option* opt : cmd.get_options()) {
    if (!opt->get_positional() || opt->nonpositional()) continue;
    s += opt->get_required() ? " " + opt->get_name(true) : " [" + opt->get_name(true) + "]";
  }
  return s + " [OPTIONS]";
}

void Options(const CLI::App& cmd, std::ostringstream& out) {
  for (const CLI::Option* opt : cmd.get_options()) {
    if (opt->get_group().empty()) continue;  // hidden
    std::string name = opt->nonpositional() ? opt->get_name(false, true) : opt->get_name(true);
    for (std::size_t p = name.find(','); p != std::string::npos; p = name.find(',', p + 2)) name.replace(p, 1, ", ");
    const std::string type = opt->get_type_name();
    if (opt->nonpositional() && opt->get_type_size() != 0 && !type.empty()) name += " " + type;
    out << ".TP\n.B " << Roff(name) << '\n' << Roff(opt->get_description()) << '\n';
  }
}

// Footers are preformatted: kept as they are, line for line.
void Footer(const std::string& footer, std::ostringstream& out) {
  if (footer.empty()) return;
  out << ".PP\n.nf\n" << Roff(footer) << "\n.fi\n";
}

}  // namespace

std::string ManPage(const CLI::App& app, const std::string& version) {
  std::ostringstream out;
  out << ".TH KALMENO 1 \"\" \"kalmeno " << version << "\" \"User Commands\"\n";
  out << ".SH NAME\nkalmeno \\- " << Roff(app.get_description().substr(app.get_description().find(':') + 2)) << '\n';
  out << ".SH SYNOPSIS\n.B kalmeno\n[\\-\\-module PATH] COMMAND [OPTIONS] [ARGUMENTS]\n";
  out << ".SH DESCRIPTION\n" << Roff(app.get_description()) << '\n';
  out << ".SH OPTIONS\n";
  Options(app, out);
  out << ".SH COMMANDS\n";
  for (const CLI::App* cmd : app.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); })) {
    out << ".SS \"" << Roff(Synopsis(*cmd)) << "\"\n" << Roff(cmd->get_description()) << '\n';
    Options(*cmd, out);
    Footer(cmd->get_footer(), out);
  }
  out << ".SH ENVIRONMENT\n";
  Footer(app.get_footer(), out);
  out << ".SH EXIT STATUS\n"
         "0: done (the value was accepted); 1: a usage or internal error; 2: the value's message is an error, "
         "or a document version cannot hold the value.\n";
  out << ".SH SEE ALSO\nThe documentation in the docs/ folder of the sources: cli.md (the command) and grammar.md "
         "(the text form of every data type).\n";
  return out.str();
}

}  // namespace ka::cli
