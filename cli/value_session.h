// One parameter value as a host handles it: its data type made by name
// through the library's data type factory, a new value from the type, filled
// from text, XML or a stream record, validated by the type and shown in its
// three forms. Shared by the value and example commands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/memory_guard.h"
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

// The type classes of the library, for names its data type factory does not
// serve (the number and string remaps); a build may lack some of them.
std::span<const CLSID* const> LibraryTypeClasses();

class ValueSession {
 public:
  // Throws CliError when the factory cannot be made or knows no such type.
  ValueSession(const LoadedModule& module, const std::string& typeName);

  // Fillers. SetText answers the value's message; the file readers throw
  // CliError when the file is missing or does not hold a readable record.
  MessageInfo SetText(const std::string& text);
  void ReadXml(const std::string& path);
  void ReadStream(const std::string& path, std::optional<LONG> documentVersion);
  // The same from bytes already read (standard input); `source` names them
  // in messages.
  void ReadXmlText(const std::string& xml, const std::string& source);
  void ReadStreamBytes(const std::vector<std::uint8_t>& bytes, std::optional<LONG> documentVersion,
                       const std::string& source);

  // The type's check of the value, with a domain read from an XML file when
  // one is named.
  MessageInfo Validate(const std::string& domainFile);
  // The same with the domain's XML document itself; `source` names it in
  // messages.
  MessageInfo ValidateXml(const std::string& domainXml, const std::string& source);

  // The value itself, for options particular to its type.
  IGPValue* Value() const { return value_.Get(); }

  std::string Text() const;
  std::string Xml() const;
  // The stream record as Save writes it, for the document version given
  // (none: the current one).
  std::vector<std::uint8_t> StreamRecord(std::optional<LONG> documentVersion) const;
  // Writes the record to a file: aside first, renamed over the target on
  // success.
  // The file is not replaced when `enough` (may be null) says memory ran
  // short since it was made.
  void WriteStream(const std::string& path, std::optional<LONG> documentVersion,
                   const MemoryGuard* enough = nullptr) const;

  // What a record for the document version loses: empty when a value read
  // back from it has the same text and XML form as this one; otherwise
  // says what it would read back as.
  std::string LossAt(LONG documentVersion) const;

  // The name the type answers ("GPKaCellSize" for "gpkacellsize").
  std::string TypeName() const;

 private:
  ComPtr<IPersistStream> Persist() const;
  MessageInfo ValidateWith(IGPDomain* domain);

  std::string typeName_;
  ComPtr<IGPDataType> type_;
  ComPtr<IGPValue> value_;
};

}  // namespace ka::cli
