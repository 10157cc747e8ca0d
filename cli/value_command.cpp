#include "cli/value_command.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "cli/value_session.h"
#include "framework/gp_stream.h"
#include "pictures/picture_makers.h"

namespace ka::cli {

CLI::App* AddValueCommand(CLI::App& app, ValueOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand("value", "Make a value of a data type, fill it, check it and show it");
  AddModuleOption(*cmd, moduleOption);
  cmd->footer(
      "A TEXT starting with '-' followed by a digit (a negative size, \"-5\") is taken as the text;\n"
      "put '--' before any other text that starts with '-'.\n"
      "Exit status: 0 accepted, 2 the value's message is an error, 1 usage or internal error.");
  cmd->add_option("TYPE", o.type, "Data type name, in any letter case (GPKaCellSize, GPEvaluationScale, ...)")
      ->required();
  auto* text = cmd->add_option_function<std::string>(
      "TEXT", [&o](const std::string& t) { o.text = t; }, "The value's text form, as typed in a tool dialog");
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
  std::string drawn;
  for (const pictures::PictureEntry& e : pictures::PictureMakers())
    drawn += std::string(drawn.empty() ? "" : "; ") + e.typeName + ": " + e.shows;
  cmd->add_option("--svg", o.svgOut, "Draw the value as an SVG picture into FILE (" + drawn + ")")->type_name("FILE");
  text->excludes(fromXml)->excludes(fromStream);
  fromXml->excludes(fromStream);
  return cmd;
}

int RunValue(const ValueOptions& o, const std::string& moduleOption) {
  if (o.documentVersion && o.streamOut.empty() && o.fromStream.empty())
    throw CliError("--doc-version needs --stream or --from-stream");

  LoadedModule module(LocateModule(moduleOption));
  ValueSession session(module, o.type);

  MessageInfo parsed;
  if (o.text) parsed = session.SetText(*o.text);
  else if (!o.fromXml.empty()) session.ReadXml(o.fromXml);
  else if (!o.fromStream.empty()) session.ReadStream(o.fromStream, o.documentVersion);
  // A value whose text did not parse is not checked further: its message
  // is the answer.
  MessageInfo checked;
  if (!parsed.error) checked = session.Validate(o.domainFile);

  // Everything is made before anything is printed, so that a failure
  // leaves standard output empty. The first line is always what the value
  // now holds.
  const std::string text = session.Text();
  const bool rejected = parsed.error || checked.error;
  std::string xml;
  if (!rejected) {
    if (o.xml) {
      xml = session.Xml();
      if (!xml.empty() && xml.back() != '\n') xml += '\n';
    }
    if (!o.svgOut.empty()) {
      pictures::PictureRequest request{session.Value(), o.type, text, {}};
      try {
        pictures::WritePicture(request, o.svgOut);
      } catch (const pictures::PictureError& e) {
        throw CliError(std::string("cannot draw the value: ") + e.what());
      }
    }
    if (!o.streamOut.empty()) session.WriteStream(o.streamOut, o.documentVersion);
  }
  std::cout << text << '\n' << xml << std::flush;
  for (const MessageInfo* m : {&parsed, &checked})
    if (m->Worth()) std::cerr << m->Line() << '\n';
  return rejected ? kExitRejected : kExitAccepted;
}

}  // namespace ka::cli
