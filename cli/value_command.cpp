#include "cli/value_command.h"

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <iostream>

#include "cli/cli_error.h"
#include "cli/explain_commands.h"
#include "cli/fuzzy_defaults.h"
#include "cli/help_format.h"
#include "cli/json_text.h"
#include "cli/module_host.h"
#include "cli/output_files.h"
#include "cli/reasons.h"
#include "cli/terminal_text.h"
#include "cli/text_input.h"
#include "cli/value_session.h"
#include "framework/gp_stream.h"
#include "pictures/picture_makers.h"
#include "pictures/png_output.h"
#include "platform/bstr.h"
#include "platform/number_rule.h"

namespace ka::cli {

namespace {
// The value command as added, for the options a near miss may mean.
const CLI::App*& ValueCommand() {
  static const CLI::App* cmd = nullptr;
  return cmd;
}

}  // namespace

CLI::App* AddValueCommand(CLI::App& app, ValueOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand("value", "Make a value of a data type, fill it, check it and show it");
  ValueCommand() = cmd;
  AddModuleOption(*cmd, moduleOption);
  cmd->footer(
      "A TEXT starting with '-' followed by a digit (a negative size, \"-5\") is taken as the text;\n"
      "put '--' before any other text that starts with '-'. A text of several words is one argument: quote it.\n"
      "@FILE takes the text from a file (@- from standard input); a remap's file may hold one record a line.\n"
      "FILE may be - for standard input (--from-xml, --from-stream, --domain) or output (--stream, --svg,\n"
      "--png: standard output then holds that alone, written after any files).\n"
      "Exit status: 0 accepted, 2 the value's message is an error, a named file is refused (missing, a\n"
      "folder, no readable record, no raster), or --stream with a document version that cannot hold the\n"
      "value (unless --lossy), 1 usage or internal error.");
  cmd->add_option("TYPE", o.type, "Data type name, in any letter case (GPKaCellSize, GPEvaluationScale, ...)")
      ->required();
  auto* text = cmd->add_option_function<std::string>(
      "TEXT", [&o](const std::string& t) { o.text = t; },
      "The value's text form, as typed in a tool dialog (@FILE: the text a file holds)");
  // Words after the text are caught after parsing, to say how to quote.
  cmd->allow_extras();
  cmd->callback([cmd, &o] { o.extraWords = cmd->remaining(); });
  cmd->add_flag("--xml", o.xml, "Print the XML form after the text line");
  cmd->add_option("--stream", o.streamOut, "Write the value's stream record to FILE")->type_name("FILE");
  auto* fromXml = cmd->add_option("--from-xml", o.fromXml, "Fill the value from an XML document")->type_name("FILE");
  auto* fromStream =
      cmd->add_option("--from-stream", o.fromStream, "Fill the value from a stream record")->type_name("FILE");
  cmd->add_option_function<LONG>(
         "--doc-version", [&o](const LONG& v) { o.documentVersion = v; },
         "Document version code the stream record is written or read for (default: current)")
      ->type_name("N")
      ->check(CLI::Range(static_cast<LONG>(gp::DocumentVersion0), static_cast<LONG>(gp::DocumentVersionCurrent)));
  cmd->add_option("--domain", o.domainFile, "Validate against the domain held by an XML document")
      ->type_name("DOMAIN.xml");
  cmd->add_flag("--json", o.json, "Print one JSON object: type, text, accepted, messages (and xml with --xml)");
  cmd->add_flag("--lossy", o.lossy,
                "Write the stream record even when its document version cannot hold all of the value");
  cmd->add_option("--raster", o.raster, "Show the defaults a fuzzy function takes from this raster's statistics")
      ->type_name("FILE");
  std::string drawn;
  for (const pictures::PictureEntry& e : pictures::PictureMakers())
    drawn += std::string(drawn.empty() ? "" : "; ") + e.typeName + ": " + e.shows;
  cmd->add_option("--svg", o.svgOut, "Draw the value as an SVG picture into FILE (" + drawn + ")")->type_name("FILE");
  cmd->add_option("--png", o.pngOut, "Draw the same picture as a PNG image into FILE, for reports")->type_name("FILE");
  AddWeightedOverlayOptions(*cmd, o.weightedOverlay);
  text->excludes(fromXml)->excludes(fromStream);
  fromXml->excludes(fromStream);
  return cmd;
}

namespace {

// Words left after the text: the text was meant as one argument.
void RefuseExtraWords(const ValueOptions& o) {
  std::vector<std::string> extra = o.extraWords;
  // The parser hands back the "--" that ends the options.
  std::erase(extra, std::string("--"));
  if (extra.empty()) return;
  for (const std::string& word : extra)
    if (word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.') {
      const std::string near = ValueCommand() ? NearestOption(*ValueCommand(), word) : std::string();
      throw CliError("unknown option " + word + (near.empty() ? "" : "; did you mean " + near + "?") +
                     " (see kalmeno value --help)");
    }
  // "-.5" alone: a text that starts with '-' but is no number the parser
  // takes as one; it was meant as the text.
  if (!o.text && extra.size() == 1)
    throw CliError(
        "the text " + extra[0] + " starts with '-' and is taken for an option", kExitUsage,
        {"put -- before a text that starts with '-': kalmeno value " + o.type + " -- " + ShellQuote(extra[0])});
  std::string all = o.text.value_or("");
  for (const std::string& word : extra) all += (all.empty() ? "" : " ") + word;
  throw CliError(
      "the text of a value is one argument, not " + std::to_string(extra.size() + (o.text ? 1 : 0)) + " words",
      kExitUsage, {"quote a text of several words: kalmeno value " + o.type + " " + ShellQuote(all)});
}

// The answer tells ResolveText whether the text belongs to a remap, whose file may hold one record
// a line.
bool IsRemapName(const std::string& name) {
  for (const char* remap : {"GPKaRemap", "GPKaNumberRemap", "GPKaStringRemap"})
    if (EqualsNoCase(Bstr::FromUtf8(name).View(), Bstr::FromUtf8(remap).View())) return true;
  return false;
}

}  // namespace

int RunValue(const ValueOptions& o, const std::string& moduleOption) {
  RefuseExtraWords(o);
  if (o.documentVersion && o.streamOut.empty() && o.fromStream.empty())
    throw CliError("--doc-version needs --stream or --from-stream");
  const int fromStdin =
      (o.text && *o.text == "@-") + IsStdio(o.fromXml) + IsStdio(o.fromStream) + IsStdio(o.domainFile);
  if (fromStdin > 1) throw CliError("standard input can feed one of TEXT, --from-xml, --from-stream and --domain");
  if (IsStdio(o.streamOut) && (o.xml || o.json))
    throw CliError("--stream - writes the record to standard output, which then holds nothing else");
  // Standard output holds one of the record and the pictures, alone.
  const int toStdout = IsStdio(o.streamOut) + IsStdio(o.svgOut) + IsStdio(o.pngOut);
  if (toStdout > 1) throw CliError("one of --stream, --svg and --png at most may write to standard output (-)");
  if ((IsStdio(o.svgOut) || IsStdio(o.pngOut)) && (o.xml || o.json))
    throw CliError(std::string(IsStdio(o.svgOut) ? "--svg" : "--png") +
                   " - writes the picture to standard output, which then holds nothing else");

  const MemoryGuard enough;
  LoadedModule module(LocateModule(moduleOption));
  ValueSession session(module, o.type);

  // The host posts why it refused data (a source that is not local, for
  // one) as the thread's error object: nothing stale may pass for it.
  TakePostedError();
  MessageInfo parsed;
  TextInput input;
  CutShortNumbers cutShort;
  if (o.text) {
    input = ResolveText(*o.text, IsRemapName(session.TypeName()));
    (void)TakeCutShortNumbers();  // nothing before the text counts
    parsed = session.SetText(input.text);
    cutShort = TakeCutShortNumbers();
  } else if (IsStdio(o.fromXml)) {
    session.ReadXmlText(ReadInput(o.fromXml, "the XML document"), "standard input");
  } else if (!o.fromXml.empty()) {
    session.ReadXml(o.fromXml);
  } else if (IsStdio(o.fromStream)) {
    session.ReadStreamBytes(ReadInputBytes(o.fromStream, "the stream record"), o.documentVersion, "standard input");
  } else if (!o.fromStream.empty()) {
    session.ReadStream(o.fromStream, o.documentVersion);
  }
  // A value whose text did not parse is not checked further: its message
  // is the answer.
  MessageInfo checked;
  if (!parsed.error) checked = session.Validate(o.domainFile);
  // A weighted overlay table may be moved to another scale and checked as
  // the weighted overlay tool checks it.
  std::vector<std::string> findings;
  bool findingsFail = false;
  if (!parsed.error && Wanted(o.weightedOverlay)) {
    if (!o.weightedOverlay.rescale.empty()) RescaleTable(session.Value(), o.weightedOverlay.rescale);
    if (o.weightedOverlay.validate) findings = ValidateTable(session.Value(), &findingsFail);
    findingsFail = findingsFail || !findings.empty();
  }

  // Everything is made before anything is printed, so that a failure
  // leaves standard output empty. The first line is always what the value
  // now holds.
  const std::string text = session.Text();
  const bool rejected = parsed.error || checked.error || findingsFail;
  std::string xml;
  std::vector<std::uint8_t> record;
  std::string loss;
  std::string defaults;
  std::string picture;                 // for standard output
  std::string svgPicture, pngPicture;  // for the files --svg and --png name
  if (!rejected) {
    // A raster without stored statistics is read for them, in memory.
    const InMemoryStatistics statistics(o.raster);
    if (!o.raster.empty()) defaults = FuzzyDefaultsLine(session.Value(), o.raster) + '\n';
    statistics.Check();
    if (o.xml) {
      xml = session.Xml();
      if (!xml.empty() && xml.back() != '\n') xml += '\n';
    }
    if (!o.svgOut.empty() || !o.pngOut.empty()) {
      pictures::PictureRequest request{session.Value(), o.type, text, o.raster};
      try {
        // Drawn once, in memory, for both forms: the files are written only
        // once every check below has passed, and standard output last of all.
        const pictures::DrawnPicture drawn(request);
        if (IsStdio(o.svgOut)) picture = drawn.Svg();
        if (IsStdio(o.pngOut)) picture = drawn.Png();
        if (!o.svgOut.empty() && !IsStdio(o.svgOut))
          svgPicture = pictures::IsPngPath(o.svgOut) ? drawn.Png() : drawn.Svg();
        if (!o.pngOut.empty() && !IsStdio(o.pngOut)) pngPicture = drawn.Png();
      } catch (const pictures::PictureError& e) {
        throw CliError(std::string("cannot draw the value: ") + e.what());
      }
      statistics.Check();
    }
    // An older document version may not hold everything the value has; the
    // record is then written only when asked to be.
    if (!o.streamOut.empty() && o.documentVersion) loss = session.LossAt(*o.documentVersion);
    if (!o.streamOut.empty() && (loss.empty() || o.lossy)) record = session.StreamRecord(o.documentVersion);
  }
  // The reasons behind a rejected text.
  std::vector<std::string> reasons;
  if (parsed.error && o.text) reasons = RejectionReasons(module, session.TypeName(), input.text, input.origin);
  // An answer some step made short of memory is no answer.
  enough.Check("the value");
  // Every check has run: the files are written now, all of them or none
  // (a refused value or a record that would lose something writes none).
  if (!rejected && (loss.empty() || o.lossy)) {
    OutputFiles files;
    if (!o.svgOut.empty() && !IsStdio(o.svgOut)) files.Write(files.Begin(o.svgOut), svgPicture);
    if (!o.pngOut.empty() && !IsStdio(o.pngOut)) files.Write(files.Begin(o.pngOut), pngPicture);
    if (!o.streamOut.empty() && !IsStdio(o.streamOut))
      files.Write(files.Begin(o.streamOut),
                  std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
    files.CommitAll();
  }

  if (o.json) {
    // Written as text, not as a JSON tree (see cli/json_text.h).
    std::string answer;
    JsonText j(&answer);
    auto strings = [&](const char* name, const std::vector<std::string>& list) {
      j.Key(name);
      j.BeginArray();
      for (const std::string& s : list) j.String(s);
      j.EndArray();
    };
    j.BeginObject();
    j.Key("type");
    j.String(session.TypeName());
    j.Key("text");
    j.String(text);
    j.Key("accepted");
    j.Bool(!rejected);
    j.Key("messages");
    j.BeginArray();
    for (const MessageInfo* m : {&parsed, &checked}) {
      if (!m->Worth()) continue;
      j.BeginObject();
      j.Key("kind");
      j.String(m->error ? "error" : m->type == GPMessageTypeWarning ? "warning" : "message");
      j.Key("code");
      j.Number(m->code);
      j.Key("description");
      j.String(m->description);
      j.EndObject();
    }
    j.EndArray();
    if (!reasons.empty()) strings("reasons", reasons);
    if (!defaults.empty()) {
      j.Key("defaults");
      j.String(std::string_view(defaults).substr(0, defaults.size() - 1));
    }
    if (o.xml && !rejected) {
      j.Key("xml");
      j.String(xml);
    }
    if (!findings.empty()) strings("findings", findings);
    j.EndObject();
    std::cout << answer << '\n' << std::flush;
  } else if (IsStdio(o.streamOut)) {
    std::cout.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    std::cout.flush();
  } else if (IsStdio(o.svgOut) || IsStdio(o.pngOut)) {
    // A refused value has no picture: standard output stays empty.
    std::cout << picture << std::flush;
  } else {
    std::cout << text << '\n' << defaults << xml;
    for (const std::string& f : findings) std::cout << f << '\n';
    std::cout << std::flush;
  }
  for (const MessageInfo* m : {&parsed, &checked})
    if (m->Worth()) std::cerr << ForTerminal(m->Line()) << '\n';
  for (const std::string& reason : reasons) std::cerr << ForTerminal(reason) << '\n';
  // The grammar reads the longest leading number of a token; what it left
  // of one is said, not dropped without a word.
  if (cutShort.count > 0 && !parsed.error) {
    std::string read;
    AppendAutomationNumber(&read, cutShort.firstValue, 15);
    std::cerr << "warning: the number token \"" << ForTerminal(cutShort.firstToken) << "\" was read as " << read
              << ", the rest of it dropped";
    if (cutShort.count > 1) std::cerr << " (and " << cutShort.count - 1 << " more number tokens were cut short)";
    std::cerr << '\n';
  }
  if (rejected) {
    const std::string why = TakePostedError();
    if (!why.empty()) std::cerr << "kalmeno: " << ForTerminal(why) << '\n';
  }
  if (!loss.empty()) {
    std::cerr << "warning: " << ForTerminal(loss) << '\n';
    if (!o.lossy) {
      std::cerr << "kalmeno: nothing written to " << ForTerminal(o.streamOut)
                << "; give --lossy to write it all the same\n";
      return kExitRejected;
    }
  }
  return rejected ? kExitRejected : kExitAccepted;
}

}  // namespace ka::cli
