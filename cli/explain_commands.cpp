/*
 * Registers the `types` and `describe` subcommands, runs them, and builds the Markdown page of
 * text forms. The Add functions bind command-line options to an ExplainOptions, which the Run
 * functions read after parsing. Both Run functions load the module and ask it which types it
 * serves; `describe` then joins that answer by name with the grammar table, where a served type
 * may have no entry. Domains come from a table of their own, and a single one is tried against the
 * library before it is described. Each command gathers its whole output first, so an error thrown
 * on the way leaves standard output empty.
 */
#include "cli/explain_commands.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <sstream>

#include "cli/cli_error.h"
#include "cli/domain_catalog.h"
#include "cli/module_host.h"
#include "cli/type_catalog.h"
#include "cli/type_grammar.h"
#include "cli/value_session.h"
#include "platform/bstr.h"

namespace ka::cli {

namespace {

using Json = nlohmann::ordered_json;

// Splits at '\n' and keeps empty lines: "a\n\nb" gives "a", "", "b", and a closing newline gives a
// last empty line ("a\n" gives "a", ""). The empty text gives no lines at all.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    std::size_t end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Words of a paragraph in lines of at most `width` columns, each indented.
std::string Wrapped(std::string_view text, std::size_t width, const std::string& indent) {
  std::istringstream words{std::string(text)};
  std::string word, line, out;
  while (words >> word) {
    // The indent and the joining blank count towards the width, in bytes: at width 10 with an
    // indent of 2, "alpha" and "beta" need 2+5+1+4 = 12 and are parted. A word too long for any
    // line is not cut; it stands alone and overruns the width.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // Text without words gives an empty result, not an indented blank line.
  if (!line.empty()) out += indent + line + '\n';
  return out;
}

// Compares without regard to letter case. The answer points into `types`, so that vector must
// outlive it and stay unchanged; null means no served type has the name.
const TypeInfo* FindServed(const std::vector<TypeInfo>& types, const std::string& name) {
  Bstr wanted = Bstr::FromUtf8(name);
  for (const TypeInfo& t : types)
    if (EqualsNoCase(Bstr::FromUtf8(t.name).View(), wanted.View())) return &t;
  return nullptr;
}

std::vector<std::string> Names(const std::vector<TypeInfo>& types) {
  std::vector<std::string> names;
  for (const TypeInfo& t : types) names.push_back(t.name);
  return names;
}

}  // namespace

// Quotes unless every character is on the list of plain ones. An empty word becomes '', as it
// would otherwise vanish from the command line.
std::string ShellQuote(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,/:=+%@") ==
                                          std::string::npos;
  if (plain) return word;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// CLI11 fills the bound variables while it parses, so `o` and `moduleOption` must still exist
// then.
CLI::App* AddTypesCommand(CLI::App& app, ExplainOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand("types", "List the data types the library serves, with their display names");
  AddModuleOption(*cmd, moduleOption);
  cmd->add_flag("--json", o.json, "Print a JSON array of {name, displayName, description, category, listed}");
  cmd->footer(
      "Output: one \"name<TAB>display name\" line per type, in the order of the library's data type factory,\n"
      "then the types made by name that the factory does not list.");
  return cmd;
}

CLI::App* AddDescribeCommand(CLI::App& app, ExplainOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand(
      "describe", "Explain a data type: its text grammar, defaults, an example that reads back, its XML elements");
  AddModuleOption(*cmd, moduleOption);
  // Not marked as required, since --domains goes without it; RunDescribe refuses a call that has
  // neither.
  cmd->add_option("TYPE", o.type,
                  "Data type name, in any letter case (see kalmeno types), or a domain's (see --domains)");
  cmd->add_flag("--json", o.json, "Print the description as one JSON object");
  auto* domains = cmd->add_flag("--domains", o.domains,
                                "List the domains a --domain FILE may hold: name, the type it restricts, what it does");
  // TYPE must be registered before this line, because get_option throws for a name it does not
  // know. Giving both is then a parse error.
  domains->excludes(cmd->get_option("TYPE"));
  cmd->footer(
      "A domain (GPKaNeighborhoodDomain, GPKaRemapDomain) is described by its file: its elements, an\n"
      "example document, a text it accepts and one it refuses (docs/domains.md).");
  return cmd;
}

int RunTypes(const ExplainOptions& o, const std::string& moduleOption) {
  LoadedModule module(LocateModule(moduleOption));
  const std::vector<TypeInfo> types = ListTypes(module);
  if (o.json) {
    Json all = Json::array();
    for (const TypeInfo& t : types)
      all.push_back({{"name", t.name},
                     {"displayName", t.displayName},
                     {"description", t.description},
                     {"category", t.category},
                     {"listed", t.listed}});
    std::cout << all.dump(2) << '\n';
    return kExitAccepted;
  }
  std::string out;
  for (const TypeInfo& t : types) out += t.name + '\t' + t.displayName + '\n';
  std::cout << out << std::flush;
  return kExitAccepted;
}

namespace {

// The example document read by the loaded library, and the texts the
// description says it accepts and refuses checked against it: what is
// printed holds for this build.
void CheckDomain(const LoadedModule& module, const DomainInfo& d) {
  // One session for each text, both of the type the domain restricts, so that each holds its own
  // value when the domain is applied.
  ValueSession accepted(module, std::string(d.restricts)), refused(module, std::string(d.restricts));
  // Both texts must read as values of the type, the refused one too: its refusal has to come from
  // the domain and not from the text parser.
  const bool parsed = !accepted.SetText(std::string(d.accepts)).error && !refused.SetText(std::string(d.refuses)).error;
  MessageInfo in, out;
  try {
    in = accepted.ValidateXml(std::string(d.example), std::string(d.name));
    out = refused.ValidateXml(std::string(d.example), std::string(d.name));
  } catch (const CliError&) {
    // Any CliError from applying the domain is reported this way, and the message of the caught
    // error is dropped.
    throw CliError("the domain " + std::string(d.name) + " is not served by this build of the library");
  }
  // Passes only when the accepted text raises no error and the refused one does.
  if (!parsed || in.error || !out.error)
    throw CliError(std::string(d.name) + ": the library does not check values as its description says");
}

std::string DomainLine(const DomainInfo& d) {
  return std::string(d.name) + '\t' + std::string(d.restricts) + '\t' + std::string(d.summary) + '\n';
}

// Lists the domain table as it stands, without the check that DescribeDomain makes for a single
// domain.
int DescribeDomains(const LoadedModule& module, const ExplainOptions& o) {
  if (o.json) {
    Json all = Json::array();
    for (const DomainInfo& d : Domains())
      all.push_back({{"name", d.name}, {"restricts", d.restricts}, {"summary", d.summary}});
    std::cout << all.dump(2) << '\n';
    return kExitAccepted;
  }
  (void)module;
  std::string out;
  for (const DomainInfo& d : Domains()) out += DomainLine(d);
  std::cout << out << std::flush;
  return kExitAccepted;
}

int DescribeDomain(const LoadedModule& module, const DomainInfo& d, bool json) {
  // Comes before any output, so a description the library contradicts is not printed at all.
  CheckDomain(module, d);
  const std::string check = "kalmeno value " + std::string(d.restricts) + ' ';
  if (json) {
    // The ordered JSON type prints keys as they are inserted, so the order of these assignments is
    // the order the reader sees.
    Json j;
    j["name"] = d.name;
    j["kind"] = "domain";
    j["restricts"] = d.restricts;
    j["summary"] = d.summary;
    Json elements = Json::array();
    for (const DomainElement& e : d.elements)
      elements.push_back({{"name", e.name}, {"type", e.type}, {"holds", e.holds}});
    j["elements"] = elements;
    j["without"] = d.without;
    j["example"] = d.example;
    j["accepts"] = d.accepts;
    j["refuses"] = d.refuses;
    std::cout << j.dump(2) << '\n';
    return kExitAccepted;
  }
  std::string out = std::string(d.name) + ": a domain of " + std::string(d.restricts) + " values\n";
  out += Wrapped(std::string(d.summary) +
                     "; the file of --domain FILE holds it as an XML document whose root "
                     "element Value has xsi:type=\"typens:" +
                     std::string(d.name) + "\".",
                 78, "  ");
  out += "\nElements:\n";
  for (const DomainElement& e : d.elements) {
    out += "  " + std::string(e.name) + " (" + std::string(e.type) + ")\n";
    out += Wrapped(e.holds, 78, "    ");
  }
  out += "\nWithout its element:\n" + Wrapped(d.without, 78, "  ");
  out += "\nExample (FILE):\n";
  for (const std::string& line : Lines(d.example))
    if (!line.empty()) out += "  " + line + '\n';
  out += "\nChecks:\n";
  out += "  $ " + check + ShellQuote(std::string(d.accepts)) + " --domain FILE    # accepted, exit 0\n";
  out += "  $ " + check + ShellQuote(std::string(d.refuses)) + " --domain FILE    # refused, exit 2\n";
  std::cout << out << std::flush;
  return kExitAccepted;
}

}  // namespace

int RunDescribe(const ExplainOptions& o, const std::string& moduleOption) {
  // Checked before the module is loaded, so this usage error appears even where no library can be
  // found.
  if (!o.domains && o.type.empty()) throw CliError("describe needs a TYPE, or --domains (see kalmeno describe --help)");
  LoadedModule module(LocateModule(moduleOption));
  if (o.domains) return DescribeDomains(module, o);
  const std::vector<TypeInfo> types = ListTypes(module);
  const TypeInfo* info = FindServed(types, o.type);
  // Domains are searched only when no served type matches, so a data type wins over a domain of
  // the same name.
  if (const DomainInfo* domain = info ? nullptr : FindDomain(o.type)) return DescribeDomain(module, *domain, o.json);
  if (!info) {
    std::vector<std::string> notes;
    // A name the grammar table knows is spelled correctly, so the note gives the reason and no
    // similar name is suggested.
    if (const TypeGrammar* known = FindTypeGrammar(o.type))
      notes.push_back("reason: " + std::string(known->name) + " is not served by this build of the library");
    else if (std::string near = Closest(o.type, Names(types)); !near.empty())
      notes.push_back("did you mean " + near + "?");
    notes.push_back("kalmeno types lists the data types; kalmeno describe --domains the domains");
    throw CliError("unknown data type: " + o.type, kExitUsage, notes);
  }
  // Uses the catalog's spelling of the name, not the letter case the user typed; the text of an
  // untouched session is what a new value reads as.
  ValueSession fresh(module, info->name);
  const std::string newText = fresh.Text();
  // Null for a served type without a table entry. The JSON then holds empty strings and an empty
  // grammar list, and the text form ends early with the new value.
  const TypeGrammar* g = FindTypeGrammar(info->name);

  if (o.json) {
    Json j;
    j["name"] = info->name;
    j["displayName"] = info->displayName;
    j["description"] = info->description;
    j["category"] = info->category;
    j["summary"] = g ? std::string(g->summary) : std::string();
    j["grammar"] = g ? Lines(g->grammar) : std::vector<std::string>{};
    j["defaults"] = g ? std::string(g->defaults) : std::string();
    j["newValue"] = newText;
    // The JSON gives null where the table has no example; the text form below falls back on the
    // new value's text instead.
    if (g && !g->example.empty())
      j["example"] = std::string(g->example);
    else
      j["example"] = nullptr;
    // The key is left out altogether for a type whose example needs no datasets. The names are
    // parted at blanks, so a name cannot contain one.
    if (std::string_view data = ExampleDatasets(info->name); !data.empty()) {
      std::vector<std::string> names;
      std::istringstream words{std::string(data)};
      for (std::string w; words >> w;) names.push_back(w);
      j["exampleData"] = names;
    }
    j["xml"] = g ? std::string(g->xml) : std::string();
    j["notes"] = g ? std::string(g->notes) : std::string();
    std::cout << j.dump(2) << '\n';
    return kExitAccepted;
  }

  std::string out = info->name + ": " + info->displayName + '\n';
  if (g) out += Wrapped(g->summary, 78, "  ");
  if (!info->description.empty()) out += Wrapped(info->description, 78, "  ");
  if (!g) {
    out += "\nNo grammar is recorded for this type.\nA new value reads: " + newText + '\n';
    std::cout << out << std::flush;
    return kExitAccepted;
  }
  out += "\nText form:\n";
  for (const std::string& line : Lines(g->grammar)) out += "  " + line + '\n';
  out += "\nDefaults:\n" + Wrapped(g->defaults, 78, "  ");
  out += "  A new value reads: " + (newText.empty() ? std::string("(the empty text)") : newText) + '\n';
  // When the new value's text is empty as well, the whole example section is left out.
  const std::string example = g->example.empty() ? newText : std::string(g->example);
  if (!example.empty()) {
    out += g->example.empty() ? "\nExample (a new value's own text):\n" : "\nExample:\n";
    // The text appears twice: quoted, to be pasted into a shell, then as it stands.
    out += "  $ kalmeno value " + info->name + ' ' + ShellQuote(example) + "\n  " + example + '\n';
    if (std::string_view data = ExampleDatasets(info->name); !data.empty())
      out += Wrapped("(with these datasets of your own in the working folder: " + std::string(data) + ")", 78, "  ");
  }
  out += "\nXML:\n" + Wrapped(g->xml, 78, "  ");
  if (!g->notes.empty()) out += "\nNotes:\n" + Wrapped(g->notes, 78, "  ");
  std::cout << out << std::flush;
  return kExitAccepted;
}

std::string GrammarPage() {
  std::string out =
      "# Text forms of the data types\n\n"
      "What a user types for each data type of the library, in a tool dialog, a script or\n"
      "`kalmeno value TYPE TEXT`. Keywords are written in capitals and read in any letter\n"
      "case; lower-case words stand for numbers, paths or texts; brackets mark optional\n"
      "parts and `|` separates choices. `kalmeno describe TYPE` prints the same for the\n"
      "types a build serves, with a new value's text; this page is made from the same table\n"
      "(`cli/type_grammar.cpp`) by `scripts/make-grammar-page.sh`.\n";
  for (const TypeGrammar& g : TypeGrammars()) {
    out += "\n## " + std::string(g.name) + "\n\n";
    // Needs a summary that is not empty, as its first character is read and cut off. The cast to
    // unsigned char is there because toupper is undefined for negative values. Only a single-byte
    // first letter can be raised.
    out += std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(g.summary[0])))) +
           std::string(g.summary.substr(1)) + ".\n\n```\n";
    for (const std::string& line : Lines(g.grammar)) out += line + '\n';
    out += "```\n\n" + Wrapped(g.defaults, 86, "");
    if (!g.example.empty()) out += "\nExample: `" + std::string(g.example) + "`\n";
    // The label is not counted in the wrapping, so the first line can reach 5 + 86 = 91
    // characters.
    out += "\nXML: " + Wrapped(g.xml, 86, "").substr(0);
    if (!g.notes.empty()) out += '\n' + Wrapped(g.notes, 86, "");
  }
  return out;
}

}  // namespace ka::cli
