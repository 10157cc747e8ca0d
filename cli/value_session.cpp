/*
 * Makes one value of a named data type through COM, fills it from text, XML or a stream record,
 * has its type validate it and renders it back in the same three forms. The constructor settles
 * both the type and the value or throws, so the other methods use them without null checks. The
 * fillers change that one value in place, and whatever is validated, shown or saved afterwards is
 * what the last filler left. Records can pass through a stream wrapped for a document version, so
 * a record saved for one version has to be read with the same one. What the value or its type has
 * to say comes back as MessageInfo for the caller to judge, while a call that cannot go on throws
 * CliError.
 */
#include "cli/value_session.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/output_files.h"
#include "cli/reasons.h"
#include "cli/text_input.h"
#include "cli/type_catalog.h"
#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/registry.h"
#include "platform/stream.h"

namespace ka::cli {

namespace {

// The error_code overload keeps the file system from throwing, so a missing path, a folder, a pipe
// and a path that cannot be examined all end in the same refusal, with FileNotes adding the
// detail.
void RequireFile(const std::string& path, const char* what) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw CliError(std::string(what) + " not found: " + path, kExitRefused, FileNotes(path));
}

// The file whole, refused before it is read when it is larger than the
// documents it may hold.
std::string ReadWholeFile(const std::string& path, const char* what, std::uint64_t maxBytes) {
  RequireFile(path, what);
  std::error_code ec;
  // When the size cannot be learned, file_size sets ec and returns the largest integer. The !ec
  // test below keeps that from passing for a huge file and leaves the read itself to report the
  // trouble.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A file of exactly maxBytes is accepted. The shift by 20 turns bytes into whole MB for the
  // message, so a limit of 67108864 is shown as 64 MB.
  if (!ec && size > maxBytes)
    throw CliError(std::string(what) + " " + path + " is larger than " + std::to_string(maxBytes >> 20) + " MB",
                   kExitRefused);
  return ReadInput(path, what);
}

// The stream a record is written to or read from: the file itself, or the
// file seen through the document version asked for.
ComPtr<IStream> ForVersion(IStream* file, std::optional<LONG> documentVersion) {
  // With no version asked for, the caller's stream is used directly and the record's bytes are not
  // translated in any way.
  if (!documentVersion) return ComPtr<IStream>(file);
  ComPtr<IStream> wrapped;
  Check(gp::WrapDocumentStream(file, *documentVersion, wrapped.Put()), "cannot set the document version");
  return wrapped;
}

}  // namespace

std::string MessageInfo::Line() const {
  // The error flag outranks the type: a message flagged as an error prints "error" even if its
  // type is the warning type.
  const char* kind = error ? "error" : type == GPMessageTypeWarning ? "warning" : "message";
  std::string line = std::string(kind) + " " + std::to_string(code);
  if (!description.empty()) line += ": " + description;
  return line;
}

// A null message gives the default MessageInfo, whose present is false, so Worth() is false and
// nothing is printed for it. The getters' statuses are not checked: each field starts from a
// harmless default.
MessageInfo Describe(IGPMessage* message) {
  MessageInfo info;
  if (!message) return info;
  info.present = true;
  VARIANT_BOOL error = VARIANT_FALSE;
  message->IsError(&error);
  info.error = error != VARIANT_FALSE;
  message->get_Type(&info.type);
  message->get_ErrorCode(&info.code);
  Bstr text;
  if (SUCCEEDED(message->get_Description(text.Out()))) info.description = text.Utf8();
  return info;
}

namespace {

// The library's data types, for names its data type factory does not serve
// (the number and string remaps): a type is found by the name it answers.
constexpr const CLSID* kLibraryTypes[] = {
    &CLSID_GPKaNeighborhoodType,
    &CLSID_GPKaRadiusType,
    &CLSID_GPKaRemapType,
    &CLSID_GPKaNumberRemapType,
    &CLSID_GPKaStringRemapType,
    &CLSID_GPKaSemiVariogramType,
    &CLSID_GPEvaluationScaleType,
    &CLSID_GPKaWeightedOverlayTableType,
    &CLSID_GPKaWeightedSumType,
    &CLSID_GPKaCellSizeType,
    &CLSID_GPKaMapAlgebraExpType,
    &CLSID_GPKaTopoFeaturesType,
    &CLSID_GPKaHorizontalFactorType,
    &CLSID_GPKaVerticalFactorType,
    &CLSID_GPKaTimeConfigurationType,
    &CLSID_GPKaFuzzyFunctionType,
    &CLSID_GPKaExtractValuesType,
    &CLSID_GPRasterCalculatorExpressionType,
};

}  // namespace

// The array has static storage, so the span stays valid for the life of the program.
std::span<const CLSID* const> LibraryTypeClasses() { return kLibraryTypes; }

namespace {

// Tries the registered class name first, then creates each class of kLibraryTypes in turn and asks
// it for its name. Answers null when neither way finds the type, which the constructor turns into
// the "unknown data type" error.
ComPtr<IGPDataType> TypeOutsideTheFactory(const LoadedModule& module, const std::string& typeName) {
  ComPtr<IGPDataType> type;
  // A registered library names its type classes "zelvarKalmeno.<name>Type".
  std::u16string progId = std::u16string(kProgIdPrefix) + u"." + Utf8ToUtf16(typeName) + u"Type";
  CLSID clsid{};
  if (SUCCEEDED(CLSIDFromProgID(progId.c_str(), &clsid)) &&
      SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IGPDataType::iid, type.PutVoid())) && type)
    return type;
  Bstr wanted = Bstr::FromUtf8(typeName);
  for (const CLSID* candidate : kLibraryTypes) {
    ComPtr<IClassFactory> factory;
    // Factory throws for a class that the module lacks. Catching it here lets the search go on to
    // the other candidates instead of ending at the first gap.
    try {
      factory = module.Factory(*candidate);
    } catch (const CliError&) {
      continue;  // not part of this build
    }
    if (!factory || FAILED(factory->CreateInstance(nullptr, IGPDataType::iid, type.PutVoid())) || !type) continue;
    Bstr name;
    if (SUCCEEDED(type->get_Name(name.Out())) && EqualsNoCase(name.View(), wanted.View())) return type;
    // Lets go of a type whose name did not match; otherwise the last candidate tried would be
    // returned as if it had been found.
    type.Reset();
  }
  return type;
}

}  // namespace

ValueSession::ValueSession(const LoadedModule& module, const std::string& typeName) : typeName_(typeName) {
  auto factory = module.Create<IGPDataTypeFactory>(CLSID_GPKaDataTypeFactory, "the data type factory");
  Bstr name = Bstr::FromUtf8(typeName);
  // The factory goes first, and the slower search by class is used only for names it does not
  // serve. After that search the test of type_ alone decides, because its outcome is a pointer and
  // not a status.
  HRESULT hr = factory->GetDataType(name.Get(), type_.Put());
  if (FAILED(hr) || !type_) {
    type_ = TypeOutsideTheFactory(module, typeName);
    hr = S_OK;
  }
  if (FAILED(hr) || !type_) {
    std::vector<std::string> notes;
    std::vector<std::string> names;
    // Listing the types is put off until a name has failed, since it is needed only to suggest the
    // nearest spelling.
    for (const TypeInfo& t : ListTypes(module)) names.push_back(t.name);
    if (std::string near = Closest(typeName, names); !near.empty()) notes.push_back("did you mean " + near + "?");
    notes.push_back("kalmeno types lists the data types");
    throw CliError("unknown data type: " + typeName, kExitUsage, notes);
  }
  hr = type_->CreateValue(value_.Put());
  if (FAILED(hr) || !value_) throw CliError("data type " + typeName + " made no value (status " + StatusText(hr) + ")");
}

// An error message is returned and not thrown, so callers must look at info.error before they rely
// on the value. A failing status throws only when no error message explains it.
MessageInfo ValueSession::SetText(const std::string& text) {
  // The text as given: a file it names may not be UTF-8.
  Bstr b = Bstr::FromBytes(text);
  ComPtr<IGPMessage> message;
  HRESULT hr = value_->SetAsText(b.Get(), message.Put());
  MessageInfo info = Describe(message.Get());
  // A value may refuse its text with a failing status and the message that
  // says why (a weighted overlay table naming no raster): the message is
  // the answer.
  if (FAILED(hr) && !info.error) Check(hr, "setting the value from its text failed");
  return info;
}

void ValueSession::ReadXml(const std::string& path) {
  RequireFile(path, "XML file");
  HRESULT hr = gp::ReadXmlFile(path, value_.Get());
  if (FAILED(hr))
    throw CliError("cannot read a " + typeName_ + " from the XML file " + path + " (status " + StatusText(hr) + ")",
                   RefusalCode(hr));
}

// Asks the value for its stream interface each time it is needed. A type without one can still be
// used through text and XML; only the record methods throw.
ComPtr<IPersistStream> ValueSession::Persist() const {
  auto persist = value_.As<IPersistStream>();
  if (!persist) throw CliError("a " + typeName_ + " has no stream record");
  return persist;
}

void ValueSession::ReadStream(const std::string& path, std::optional<LONG> documentVersion) {
  RequireFile(path, "stream file");
  auto persist = Persist();
  ComPtr<IStream> file;
  if (HRESULT opened = CreateFileStream(path, FileMode::Read, file.Put()); FAILED(opened))
    throw CliError("cannot open " + path + " (status " + StatusText(opened) + ")", RefusalCode(opened),
                   FileNotes(path));
  // The wrapper is given to Load, while `file` stays at hand so that the leftover bytes can be
  // measured on the real stream.
  auto stream = ForVersion(file.Get(), documentVersion);
  HRESULT hr = persist->Load(stream.Get());
  if (FAILED(hr))
    throw CliError(path + " holds no readable " + typeName_ + " record (status " + StatusText(hr) + ")",
                   RefusalCode(hr));
  // A record is the whole file; anything after it means the file is not
  // what it claims to be.
  std::uint64_t left = 0;
  // For a 120-byte file whose record ends at byte 100, this reports 20 bytes. If the remainder
  // cannot be determined the check is passed over. The value has already been loaded by then, so a
  // caller that catches the error holds the new content, not the old.
  if (SUCCEEDED(StreamRemaining(file.Get(), &left)) && left != 0)
    throw CliError(path + " holds " + std::to_string(left) + " bytes after the " + typeName_ + " record", kExitRefused);
}

void ValueSession::ReadXmlText(const std::string& xml, const std::string& source) {
  HRESULT hr = gp::ReadXmlString(xml, value_.Get());
  if (FAILED(hr))
    throw CliError("cannot read a " + typeName_ + " from the XML on " + source + " (status " + StatusText(hr) + ")",
                   RefusalCode(hr));
}

// Follows the same steps as ReadStream, including the refusal of trailing bytes, but over a memory
// stream. `source` stands where the path would be in the messages.
void ValueSession::ReadStreamBytes(const std::vector<std::uint8_t>& bytes, std::optional<LONG> documentVersion,
                                   const std::string& source) {
  auto persist = Persist();
  ComPtr<IStream> memory;
  Check(CreateMemoryStream(bytes.data(), bytes.size(), memory.Put()), "cannot make a memory stream");
  auto stream = ForVersion(memory.Get(), documentVersion);
  HRESULT hr = persist->Load(stream.Get());
  if (FAILED(hr))
    throw CliError(source + " holds no readable " + typeName_ + " record (status " + StatusText(hr) + ")",
                   RefusalCode(hr));
  std::uint64_t left = 0;
  if (SUCCEEDED(StreamRemaining(memory.Get(), &left)) && left != 0)
    throw CliError(source + " holds " + std::to_string(left) + " bytes after the " + typeName_ + " record",
                   kExitRefused);
}

// Falls back on the name the session was made with when the type gives none, so messages still
// have something to show.
std::string ValueSession::TypeName() const {
  Bstr name;
  if (SUCCEEDED(type_->get_Name(name.Out())) && !name.Empty()) return name.Utf8();
  return typeName_;
}

// Finds loss by a round trip: saves the value for the version, loads the record into a fresh value
// of the same type and compares the two. The session's own value is left as it was, since
// StreamRecord saves without clearing its dirty mark.
std::string ValueSession::LossAt(LONG documentVersion) const {
  const std::vector<std::uint8_t> record = StreamRecord(documentVersion);
  ComPtr<IGPValue> back;
  Check(type_->CreateValue(back.Put()), "data type " + typeName_ + " made no value");
  auto persist = back.As<IPersistStream>();
  if (!persist) return {};
  ComPtr<IStream> memory;
  Check(CreateMemoryStream(record.data(), record.size(), memory.Put()), "cannot make a memory stream");
  auto stream = ForVersion(memory.Get(), documentVersion);
  if (FAILED(persist->Load(stream.Get())))
    return "its record for document version " + std::to_string(documentVersion) + " does not read back";
  Bstr was, now;
  value_->GetAsText(was.Out());
  back->GetAsText(now.Out());
  std::string xmlWas, xmlNow;
  // A failed XML rendering on either side counts as a difference, so an empty answer means that
  // both forms were produced and matched.
  const bool xmlSame = SUCCEEDED(gp::WriteXmlString(value_.Get(), &xmlWas)) &&
                       SUCCEEDED(gp::WriteXmlString(back.Get(), &xmlNow)) && xmlWas == xmlNow;
  if (was.Utf8() == now.Utf8() && xmlSame) return {};
  // The texts can agree while the XML differs. Quoting the text would then show the user nothing
  // new, so the message points at the XML form.
  if (was.Utf8() == now.Utf8())
    return "document version " + std::to_string(documentVersion) +
           " cannot hold all of it (its XML form changes when read back)";
  return "document version " + std::to_string(documentVersion) + " cannot hold all of it: it reads back as \"" +
         now.Utf8() + "\"";
}

// No domain file means validation against a null domain. The size limit applies to a named file;
// standard input goes straight to ReadInput because it has no size to ask for beforehand.
MessageInfo ValueSession::Validate(const std::string& domainFile) {
  if (domainFile.empty()) return ValidateWith(nullptr);
  std::string xml = IsStdio(domainFile) ? ReadInput(domainFile, "the domain file")
                                        : ReadWholeFile(domainFile, "domain file", gp::kMaxXmlDocumentBytes);
  return ValidateXml(xml, domainFile);
}

MessageInfo ValueSession::ValidateXml(const std::string& domainXml, const std::string& source) {
  ComPtr<IGPDomain> domain;
  HRESULT hr = gp::ReadXmlObjectString(domainXml, IGPDomain::iid, domain.PutVoid());
  if (FAILED(hr) || !domain)
    throw CliError(source + " holds no readable domain (status " + StatusText(hr) + ")", RefusalCode(hr));
  return ValidateWith(domain.Get());
}

MessageInfo ValueSession::ValidateWith(IGPDomain* domain) {
  ComPtr<IGPMessage> message;
  // A failing status means the check could not be carried out and throws. A value the type rejects
  // is reported through the message instead.
  Check(type_->ValidateValue(value_.Get(), domain, message.Put()), "validating the value failed");
  return Describe(message.Get());
}

std::string ValueSession::Text() const {
  Bstr text;
  HRESULT hr = value_->GetAsText(text.Out());
  // A value whose rendering fails may still answer the text it was given
  // (a neighborhood after a refused text): that text is what it shows.
  if (FAILED(hr) && !text.Get()) Check(hr, "the value gave no text");
  return text.Utf8();
}

std::string ValueSession::Xml() const {
  std::string xml;
  Check(gp::WriteXmlString(value_.Get(), &xml), "the value gave no XML form");
  return xml;
}

// Without a version the record is made for the current one, so the bytes can differ from those of
// a call that names an older version.
std::vector<std::uint8_t> ValueSession::StreamRecord(std::optional<LONG> documentVersion) const {
  auto persist = Persist();
  ComPtr<IStream> stream;
  Check(gp::CreateDocumentStream(documentVersion.value_or(gp::DocumentVersionCurrent), stream.Put()),
        "cannot make a memory stream");
  // Showing the record must not mark the value as saved.
  Check(persist->Save(stream.Get(), 0), "the value cannot be saved");
  std::vector<std::uint8_t> bytes;
  Check(StreamContent(stream.Get(), &bytes), "cannot read the saved record");
  return bytes;
}

// The order protects the old file: create, save, prepare, check memory, and only then Commit. A
// failure at any earlier step throws before the target is replaced.
void ValueSession::WriteStream(const std::string& path, std::optional<LONG> documentVersion,
                               const MemoryGuard* enough) const {
  auto persist = Persist();
  ComPtr<IStream> file;
  // A file that cannot be written says why, in the system's words.
  auto cannotWrite = [&](HRESULT hr, const char* otherwise) {
    // The system's error number is preferred when there is one, because it names the cause, such
    // as a full disk. Otherwise the text of the failed step and its status are shown.
    const int error = LastFileStreamError();
    if (error != 0) throw CliError("cannot write " + path + ": " + WriteFailureWords(error));
    throw CliError(std::string(otherwise) + " (status " + StatusText(hr) + ")");
  };
  std::error_code ec;
  // A folder is caught before a stream is created for it, so that the message carries the system's
  // own words for EISDIR.
  if (std::filesystem::is_directory(path, ec))
    throw CliError("cannot write " + path + ": " + WriteFailureWords(EISDIR));
  if (HRESULT hr = CreateFileStream(path, FileMode::CreateWrite, file.Put()); FAILED(hr))
    cannotWrite(hr, ("cannot create " + path).c_str());
  auto stream = ForVersion(file.Get(), documentVersion);
  // The 1 lets the value clear its dirty mark, because this is a real save, unlike the 0 in
  // StreamRecord.
  if (HRESULT hr = persist->Save(stream.Get(), 1); FAILED(hr)) cannotWrite(hr, "the value cannot be saved");
  if (HRESULT hr = PrepareFileCommit(file.Get()); FAILED(hr)) cannotWrite(hr, "the value cannot be saved");
  // Nothing replaces the old file when memory ran short on the way.
  if (enough) enough->Check("the value");
  if (HRESULT hr = file->Commit(0); FAILED(hr)) cannotWrite(hr, ("cannot write " + path).c_str());
}

}  // namespace ka::cli
