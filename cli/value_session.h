// One parameter value as a host handles it: its data type made by name
// through the library's data type factory, a new value from the type, filled
// from text, XML or a stream record, validated by the type and shown in its
// three forms. Shared by the value and example commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/module_host.h"
#include "framework/host_framework.h"

namespace ka::cli {

// What the command shows of an IGPMessage.
struct MessageInfo {
  bool present = false;
  bool error = false;
  LONG type = GPMessageTypeInformative;
  LONG code = 0;
  std::string description;

  // Worth a line on standard error: errors, warnings and any message with
  // a code or a text; a plain success message (code 0, no text) is not.
  bool Worth() const { return present && (error || type == GPMessageTypeWarning || code != 0 || !description.empty()); }
  // "error 893: <description>", "warning 12: ...", "message 0: ...".
  std::string Line() const;
};

MessageInfo Describe(IGPMessage* message);

class ValueSession {
 public:
  // Throws CliError when the factory cannot be made or knows no such type.
  ValueSession(const LoadedModule& module, const std::string& typeName);

  // Fillers. SetText answers the value's message; the file readers throw
  // CliError when the file is missing or does not hold a readable record.
  MessageInfo SetText(const std::string& text);
  void ReadXml(const std::string& path);
  void ReadStream(const std::string& path, std::optional<LONG> documentVersion);

  // The type's check of the value, with a domain read from an XML file when
  // one is named.
  MessageInfo Validate(const std::string& domainFile);

  std::string Text() const;
  std::string Xml() const;
  // The stream record as Save writes it, for the document version given
  // (none: the current one).
  std::vector<std::uint8_t> StreamRecord(std::optional<LONG> documentVersion) const;
  // Writes the record to a file: aside first, renamed over the target on
  // success.
  void WriteStream(const std::string& path, std::optional<LONG> documentVersion) const;

  // The value itself, for code that reads it through its interfaces (the
  // pictures).
  IGPValue* Value() const { return value_.Get(); }

 private:
  ComPtr<IPersistStream> Persist() const;

  std::string typeName_;
  ComPtr<IGPDataType> type_;
  ComPtr<IGPValue> value_;
};

}  // namespace ka::cli
