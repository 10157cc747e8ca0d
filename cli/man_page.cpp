#include "cli/man_page.h"

#include <CLI/CLI.hpp>

#include <set>
#include <sstream>

namespace ka::cli {

namespace {

// Lines of the examples are kept within this many columns: the page is
// read at 80, and indents its sections by 7.
constexpr std::size_t kExampleWidth = 72;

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
    // Keeps purely positional arguments; those that also have a dashed name are listed among the
    // options.
    if (!opt->get_positional() || opt->nonpositional()) continue;
    // A required argument stands bare, an optional one in square brackets.
    s += opt->get_required() ? " " + opt->get_name(true) : " [" + opt->get_name(true) + "]";
  }
  return s + " [OPTIONS]";
}

// The options said once for the whole command, not under each command.
bool Shared(const CLI::Option* opt) { return opt->check_lname("help") || opt->check_lname("module"); }

void Options(const CLI::App& cmd, bool top, std::ostringstream& out) {
  for (const CLI::Option* opt : cmd.get_options()) {
    if (opt->get_group().empty()) continue;  // hidden
    if (!top && Shared(opt)) continue;
    std::string name = opt->nonpositional() ? opt->get_name(false, true) : opt->get_name(true);
    for (std::size_t p = name.find(','); p != std::string::npos; p = name.find(',', p + 2)) name.replace(p, 1, ", ");
    const std::string type = opt->get_type_name();
    if (opt->nonpositional() && opt->get_type_size() != 0 && !type.empty()) name += " " + type;
    out << ".TP\n.B " << Roff(name) << '\n' << Roff(opt->get_description()) << '\n';
  }
}

// Footers as text the page fills to its width, a line break where the
// footer breaks; a paragraph already on the page is not said again.
void Footer(const std::string& footer, std::set<std::string>& said, std::ostringstream& out) {
  std::istringstream lines(footer);
  std::string line;
  bool started = false;
  while (std::getline(lines, line)) {
    if (line.empty() || !said.insert(line).second) continue;
    out << (started ? ".br\n" : ".PP\n") << Roff(line) << '\n';
    started = true;
  }
}

// One shell line in lines of at most kExampleWidth columns: broken at a
// blank outside quotes, each further piece after "\" and an indent.
std::string ExampleLines(const std::string& line) {
  if (line.size() <= kExampleWidth) return line + '\n';
  std::string out, rest = line;
  bool first = true;
  while (rest.size() > (first ? kExampleWidth : kExampleWidth - 4)) {
    const std::size_t room = (first ? kExampleWidth : kExampleWidth - 4) - 2;
    std::size_t cut = std::string::npos;
    char quote = 0;
    for (std::size_t i = 0; i < rest.size() && i <= room; ++i) {
      const char c = rest[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ' ' && i > 0) {
        cut = i;
      }
    }
    if (cut == std::string::npos) break;  // one long word: kept whole
    out += (first ? "" : "    ") + rest.substr(0, cut) + " \\\n";
    rest = rest.substr(cut + 1);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    first = false;
  }
  out += (first ? "" : "    ") + rest + '\n';
  return out;
}

// The shell blocks of the guide, each under the heading it stands in.
void Examples(const std::string& guide, std::ostringstream& out) {
  std::istringstream in(guide);
  std::string line, heading;
  bool inside = false, headed = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind("## ", 0) == 0) {
      heading = line.substr(3);
      for (char& c : heading)
        if (c == '`') c = '"';
      headed = false;
    } else if (!inside && line == "```sh") {
      inside = true;
      if (!headed && !heading.empty()) out << ".SS " << Roff(heading) << '\n';
      headed = true;
      out << ".PP\n.nf\n";
    } else if (inside && line == "```") {
      inside = false;
      out << ".fi\n";
    } else if (inside) {
      out << Roff(ExampleLines(line));
    }
  }
  if (inside) out << ".fi\n";
}

}  // namespace

std::string ManPage(const CLI::App& app, const std::string& version, const std::string& guide,
                    const std::string& docDir) {
  std::ostringstream out;
  std::set<std::string> said;
  out << ".TH KALMENO 1 \"\" \"kalmeno " << version << "\" \"User Commands\"\n";
  out << ".SH NAME\nkalmeno \\- " << Roff(app.get_description().substr(app.get_description().find(':') + 2)) << '\n';
  out << ".SH SYNOPSIS\n.B kalmeno\n[\\-\\-module PATH] COMMAND [OPTIONS] [ARGUMENTS]\n";
  out << ".SH DESCRIPTION\n" << Roff(app.get_description()) << '\n';
  out << ".SH OPTIONS\nEvery command takes \\-h, \\-\\-help and \\-\\-module PATH as well.\n";
  Options(app, true, out);
  out << ".SH COMMANDS\n";
  for (const CLI::App* cmd : app.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); })) {
    out << ".SS \"" << Roff(Synopsis(*cmd)) << "\"\n" << Roff(cmd->get_description()) << '\n';
    Options(*cmd, false, out);
    Footer(cmd->get_footer(), said, out);
  }
  out << ".SH ENVIRONMENT\n";
  Footer(app.get_footer(), said, out);
  out << ".SH EXIT STATUS\n"
         "0: done (the value was accepted); 1: a usage or internal error; 2: the input was refused (a value "
         "whose message is an error, a file that is missing, a folder or no dataset, a document version that "
         "cannot hold the value).\n";
  if (!guide.empty()) {
    out << ".SH EXAMPLES\n";
    Examples(guide, out);
  }
  out << ".SH SEE ALSO\nThe guide to the command, " << Roff(docDir) << "/cli.md, the text form of every data type, "
      << Roff(docDir) << "/grammar.md, and the other documents in " << Roff(docDir) << ".\n";
  return out.str();
}

}  // namespace ka::cli
