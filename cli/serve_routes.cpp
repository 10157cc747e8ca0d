/*
 * Answers the HTTP requests of the editor's pages and of API clients. Register ties each path to a
 * handler; the API handlers run inside Guarded, which turns exceptions into JSON errors. A handler
 * reads the body through JsonBody or UploadBody, has paths checked against the data folder, and
 * then works on a value through Fill or on a model through LoadModel or the importer. Raster
 * counts and model runs go to jobs_ and are answered with 202 and an identifier, which the page
 * uses to ask for the state or to cancel.
 */
#include "cli/serve_routes.h"

#include <httplib.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/import_command.h"
#include "cli/import_graph.h"
#include "cli/reasons.h"
#include "cli/serve_json.h"
#include "cli/serve_pages.h"
#include "cli/serve_plan.h"
#include "cli/type_catalog.h"
#include "cli/type_grammar.h"
#include "cli/value_session.h"
#include "cli/values_command.h"
#include "cli/weighted_overlay_options.h"
#include "framework/gp_stream.h"
#include "host/model/model_document.h"
#include "host/model/model_runner.h"
#include "host/raster_progress.h"
#include "pictures/picture_makers.h"
#include "platform/bstr.h"

namespace ka::cli::serve {

namespace {

using Json = nlohmann::ordered_json;

// A refusal or a failure, answered as {"error": {"code", "message",
// "notes"}} with its HTTP status.
struct ApiError {
  // Not derived from std::exception, so Guarded needs a catch of its own for it.
  int status;
  std::string code;
  std::string message;
  std::vector<std::string> notes = {};
};

void Reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(JsonAnswer(body), "application/json");
}

void ReplyError(httplib::Response& res, const ApiError& e) {
  // The notes are added only when there are some, so a client must not count on that key.
  Json error = {{"code", e.code}, {"message", e.message}};
  if (!e.notes.empty()) error["notes"] = e.notes;
  Reply(res, e.status, {{"error", error}});
}

// Every handler runs inside this: the library's refusals and the command's
// errors become JSON answers; nothing escapes to the server.
template <class F>
httplib::Server::Handler Guarded(F f) {
  // The order of the catches matters: std::bad_alloc is a std::exception, and the first matching
  // clause wins, so the general one stands last. An answer half filled in before the exception
  // gets its status and body replaced.
  return [f](const httplib::Request& req, httplib::Response& res) {
    try {
      f(req, res);
    } catch (const ApiError& e) {
      ReplyError(res, e);
    } catch (const CliError& e) {
      // A CliError with the rejected code that is not marked as refused concerns the value itself
      // and gives 422; the rest count as faults of the request and give 400.
      const bool rejected = e.Code() == kExitRejected && !e.Refused();
      ReplyError(res, {rejected ? 422 : 400, rejected ? "rejected" : "bad-request", e.what(), e.Notes()});
    } catch (const pictures::PictureError& e) {
      ReplyError(res, {422, "no-picture", e.what()});
    } catch (const std::bad_alloc&) {
      ReplyError(res, {507, "out-of-memory", "the server has no memory for this request"});
    } catch (const std::exception& e) {
      ReplyError(res, {500, "internal", e.what()});
    }
  };
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// How deep arrays and objects nest, strings skipped; stops counting past
// the cap so that a hostile body costs one pass.
int NestingDepth(std::string_view text) {
  // The text {"a":["]"]} gives 2: the brace and the bracket count, while the bracket inside the
  // string does not. After a backslash one more character is skipped, so an escaped quote does not
  // end the string.
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{')
      deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}')
      --depth;
    if (deepest > kMaxJsonDepth) break;
  }
  return deepest;
}

constexpr char kJsonTooLarge[] = "a JSON request is at most 1024 KiB";
constexpr char kUploadTooLarge[] = "an uploaded document is at most 8 MiB";
// The two texts spell the caps out as numbers; changing a cap without its text stops the build
// here.
static_assert(kMaxJsonBody == 1024u << 10 && kMaxUploadBody == 8u << 20, "the refusals name the caps");

// The body of a JSON request: an object, within the caps.
Json JsonBody(const httplib::Request& req) {
  // The cheap checks come first, and the nesting is measured before the parser runs, so the parser
  // gets no text that is too large or too deep.
  if (req.body.size() > kMaxJsonBody) throw ApiError{413, "too-large", kJsonTooLarge};
  // Only the start is compared, so "application/json; charset=utf-8" is accepted too.
  if (!StartsWith(req.get_header_value("Content-Type"), "application/json"))
    throw ApiError{415, "not-json", "the request body must be JSON (Content-Type: application/json)"};
  if (NestingDepth(req.body) > kMaxJsonDepth)
    throw ApiError{400, "malformed-json", "the JSON body nests deeper than " + std::to_string(kMaxJsonDepth)};
  // With exceptions switched off the parser marks a malformed text as discarded, so the refusal
  // can have this API's own wording and status.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw ApiError{400, "malformed-json", "the body is not well-formed JSON"};
  if (!body.is_object()) throw ApiError{400, "malformed-json", "the body must be a JSON object"};
  return body;
}

// A missing key and a null both mean "not given", while an empty text counts as given. A value of
// another kind is refused and not converted.
std::optional<std::string> OptionalString(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ApiError{400, "bad-request", std::string("\"") + name + "\" must be a text"};
  return it->get<std::string>();
}

std::string RequiredString(const Json& body, const char* name) {
  auto s = OptionalString(body, name);
  if (!s) throw ApiError{400, "bad-request", std::string("\"") + name + "\" is missing"};
  return *s;
}

std::optional<long long> OptionalInteger(const Json& body, const char* name, long long low, long long high) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // A number written as 3.0 is parsed as floating point and so is refused; 3 is accepted. The
  // bounds low and high are both allowed values.
  if (!it->is_number_integer())
    throw ApiError{400, "bad-request", std::string("\"") + name + "\" must be a whole number"};
  const long long v = it->get<long long>();
  if (v < low || v > high)
    throw ApiError{
        400, "bad-request",
        std::string("\"") + name + "\" must lie from " + std::to_string(low) + " to " + std::to_string(high)};
  return v;
}

// Missing or null means false. An option that is on by default therefore needs a check of its own,
// as "forms" has in /api/value.
bool OptionalBool(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw ApiError{400, "bad-request", std::string("\"") + name + "\" must be true or false"};
  return it->get<bool>();
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes make 24 bits, cut into four digits of 6 bits. The single byte 0x4D gives n =
// 0x4D0000, the digits 19 and 16, and with padding "TQ==". The reserved size rounds up to whole
// groups of three.
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

// Strict: only the alphabet, padding at the end, a length of whole quads.
std::optional<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int d[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding may stand only in the last two places of the last quad. "TQ==" has digits 19 and
      // 16 and pad 2, so one byte, 0x4D, comes out; "TQ=A" fails at the check below. An empty text
      // gives an empty list and not a refusal.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        d[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // a digit after padding
      d[k] = digit(c);
      if (d[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

Json MessageJson(const MessageInfo& m, const char* stage) {
  // The error flag outweighs the message type, so an error is shown as one whatever type it
  // carries.
  return {{"stage", stage},
          {"kind", m.error                          ? "error"
                   : m.type == GPMessageTypeWarning ? "warning"
                                                    : "message"},
          {"code", m.code},
          {"description", m.description}};
}

bool SameName(const std::string& a, const char* b) {
  return EqualsNoCase(Bstr::FromUtf8(a).View(), Bstr::FromUtf8(b).View());
}

// A value made from a request: {type, and one of text, xml, stream
// (base64), with documentVersion for the stream; domain (XML); validate}.
struct Filled {
  // Fill leaves this set when it returns, so ValueJson and the handlers use it without a null
  // check.
  std::unique_ptr<ValueSession> session;
  MessageInfo parsed, checked;
  std::vector<std::string> reasons, findings;
  bool rejected = false;
  std::string posted;  // why the host refused data, when it did
  std::optional<LONG> documentVersion;
};

}  // namespace

namespace {

// The texts a stream record may hold, for the path check: the runs of its
// bytes between control characters as they are (UTF-8 texts), and read as
// UTF-16LE from either byte (the runtime's texts) as the bytes a path of
// them names (a lone surrogate U+DC80-U+DCFF of a name that is not UTF-8
// is its byte again). Each run is checked whole, so that a path with
// blanks in it is found too; the host refuses what this misses when it
// opens it.
std::vector<std::string> TextsOfRecord(const std::vector<std::uint8_t>& bytes) {
  // The byte pass keeps UTF-8 texts whole but splits plain UTF-16 text at its zero bytes into
  // single characters, which is why the wide passes follow.
  std::vector<std::string> runs;
  std::string run;
  for (std::uint8_t b : bytes) {
    if (b < 0x20 || b == 0x7F) {
      if (!run.empty()) runs.push_back(std::move(run));
      run.clear();
    } else {
      run += static_cast<char>(b);
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  // A text may begin at an even or an odd offset. The bytes 2F 00 61 00 read from 0 give "/a";
  // read from 1 they give the one unit 0x6100. Both readings are kept, as nothing in the bytes
  // tells which one is meant.
  for (std::size_t start = 0; start < 2; ++start) {
    std::u16string wide;
    auto flush = [&] {
      if (!wide.empty()) runs.push_back(Utf16ToBytes(wide));
      wide.clear();
    };
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(bytes[i] | (unsigned{bytes[i + 1]} << 8));
      if (unit < 0x20 || unit == 0x7F)
        flush();
      else
        wide += unit;
    }
    flush();
  }
  // A text's length may read as a character glued to its front: an
  // absolute path is also taken from its first slash.
  const std::size_t whole = runs.size();
  // The count is taken before the loop because the loop itself appends. For "A/usr/x" it adds
  // "/usr/x"; a run that starts with its slash is already in the list.
  for (std::size_t i = 0; i < whole; ++i)
    if (const std::size_t slash = runs[i].find('/'); slash != std::string::npos && slash > 0)
      runs.push_back(runs[i].substr(slash));
  return runs;
}

// The path checks come before anything reads the value, since reading it may already open the
// files it names. Without text, xml or stream the session keeps the new value of the type, and
// that value is checked. A value that is not accepted is reported in the result; exceptions are
// left for malformed requests, paths outside the folder and what the session throws.
Filled Fill(const LoadedModule& module, const DataFolder& data, const Json& body) {
  Filled f;
  const std::string type = RequiredString(body, "type");
  const auto text = OptionalString(body, "text");
  const auto xml = OptionalString(body, "xml");
  const auto stream = OptionalString(body, "stream");
  const auto domain = OptionalString(body, "domain");
  if (int(text.has_value()) + int(xml.has_value()) + int(stream.has_value()) > 1)
    throw ApiError{400, "bad-request", "give one of \"text\", \"xml\" and \"stream\""};
  if (auto v = OptionalInteger(body, "documentVersion", gp::DocumentVersion0, gp::DocumentVersionCurrent))
    f.documentVersion = static_cast<LONG>(*v);
  // Paths named in the text must stay in the data folder, whoever reads
  // them (the library reads some files itself).
  for (const std::optional<std::string>* t : {&text, &xml, &domain}) {
    if (!*t) continue;
    if (std::string escaping = data.EscapingPath(**t); !escaping.empty())
      throw ApiError{403, "outside-data", "the path " + escaping + " lies outside the data folder"};
  }
  f.session = std::make_unique<ValueSession>(module, type);
  // The answer is dropped on purpose: it empties what earlier work may have left, so that the text
  // taken at the end belongs to this value.
  TakePostedError();
  if (text) {
    f.parsed = f.session->SetText(*text);
  } else if (xml) {
    f.session->ReadXmlText(*xml, "the request");
  } else if (stream) {
    auto bytes = FromBase64(*stream);
    if (!bytes) throw ApiError{400, "bad-request", "\"stream\" is not base64"};
    // The record is binary, so EscapingPath cannot be given it as one text; each run of characters
    // is checked by itself, before the session reads the bytes.
    for (const std::string& run : TextsOfRecord(*bytes))
      if (std::string escaping = data.EscapingPath(run); !escaping.empty())
        throw ApiError{403, "outside-data", "the record names " + escaping + ", which lies outside the data folder"};
    f.session->ReadStreamBytes(*bytes, f.documentVersion, "the request");
  }
  // A text that did not parse leaves no value worth checking, so the check is skipped and its
  // message stays empty.
  if (!f.parsed.error)
    f.checked = domain ? f.session->ValidateXml(*domain, "the request's domain") : f.session->Validate("");
  const bool table = SameName(f.session->TypeName(), "GPKaWeightedOverlayTable");
  bool findingsFail = false;
  // "validate" is looked at for this one type. A single finding is enough to reject the table,
  // even when ValidateTable does not set the flag.
  if (!f.parsed.error && table && OptionalBool(body, "validate")) {
    f.findings = ValidateTable(f.session->Value(), &findingsFail);
    findingsFail = findingsFail || !f.findings.empty();
  }
  f.rejected = f.parsed.error || f.checked.error || findingsFail;
  // Reasons are worked out from the text, so a value given as XML or as a stream has none.
  if (f.parsed.error && text) f.reasons = RejectionReasons(module, f.session->TypeName(), *text, TextOrigin{});
  if (f.rejected) f.posted = TakePostedError();
  return f;
}

// A rejected value still gets its type, text and messages, so the page can show what is wrong, but
// no xml or stream. With forms false these two are left out for an accepted value as well, which
// saves making them.
Json ValueJson(const Filled& f, bool forms = true) {
  Json j;
  j["type"] = f.session->TypeName();
  j["text"] = f.session->Text();
  j["accepted"] = !f.rejected;
  Json messages = Json::array();
  if (f.parsed.Worth()) messages.push_back(MessageJson(f.parsed, "text"));
  if (f.checked.Worth()) messages.push_back(MessageJson(f.checked, "check"));
  j["messages"] = messages;
  j["reasons"] = f.reasons;
  j["findings"] = f.findings;
  if (!f.posted.empty()) j["refused"] = f.posted;
  if (!f.rejected && forms) {
    j["xml"] = f.session->Xml();
    // Some types have no stream record; their refusal becomes a null here, so the rest of the
    // answer still reaches the page.
    try {
      j["stream"] = Base64(f.session->StreamRecord(f.documentVersion));
    } catch (const CliError&) {
      j["stream"] = nullptr;  // a value without a stream record
    }
  }
  return j;
}

// Keeps ASCII letters, digits, '.', '-' and '_', then drops leading dots: "../a b.xml" becomes
// "..ab.xml" and then "ab.xml". With no quote, slash or line break left, the result fits into a
// header as it is. At most 100 characters remain; if none do, the fallback is used.
std::string SafeFileName(std::string name, const char* fallback) {
  std::string out;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')
      out += c;
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  if (out.size() > 100) out.resize(100);
  return out.empty() ? fallback : out;
}

// An uploaded document held in memory under a path of its own
// (/proc/self/fd/N of a memory file), for the importer, which opens
// documents by path: nothing is written to any folder.
class MemoryFile {
 public:
  // The path works only while this object lives, so it must outlast the import. Opening the path
  // starts reading at the first byte, although the writes leave this descriptor at the end.
  explicit MemoryFile(const std::string& bytes) {
    fd_ = ::memfd_create("kalmeno-upload", MFD_CLOEXEC);
    if (fd_ < 0) throw ApiError{500, "internal", "cannot hold the uploaded document"};
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped; an
    // interrupted write is repeated. An empty document writes nothing and still gets a path.
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ApiError{500, "internal", "cannot hold the uploaded document"};
      at += static_cast<std::size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

std::string UploadBody(const httplib::Request& req) {
  if (req.body.size() > kMaxUploadBody) throw ApiError{413, "too-large", kUploadTooLarge};
  const std::string type = req.get_header_value("Content-Type");
  // Prefixes again, so a charset after the type is allowed.
  if (!StartsWith(type, "application/xml") && !StartsWith(type, "text/xml"))
    throw ApiError{415, "not-xml", "the request body must be an XML document (Content-Type: application/xml)"};
  if (req.body.empty()) throw ApiError{400, "bad-request", "the request holds no document"};
  return req.body;
}

// Refuses `document` when a path in it leads outside `data`; `what` names
// the document in the refusal ("model", "document").
void RefuseEscapingPaths(const DataFolder& data, const std::string& document, const std::string& what) {
  // The document is searched as one text, whatever its format, so this can run before any parser
  // or importer sees it.
  if (std::string escaping = data.EscapingPath(document); !escaping.empty())
    throw ApiError{403, "outside-data", "the " + what + " names " + escaping + ", which lies outside the data folder"};
}

// The model `document` holds; `what` names where the page sent it
// ("\"model\"", "the body") in the refusal.
ComPtr<IGPModel> LoadModel(const std::string& document, const std::string& what) {
  ComPtr<IGPModel> model;
  std::string error;
  // A success code without a model counts as a failure too, so callers get a model they can use
  // without a null check.
  if (FAILED(host::model::LoadModelString(document, model.Put(), &error)) || !model)
    throw ApiError{422, "rejected", what + " holds no readable model document" + (error.empty() ? "" : ": " + error)};
  return model;
}

// The progress of the host's raster reads, for the job that runs them.
int ReportProgress(double complete, const char*, void* data) {
  // The pointer is the job's own JobControl, as handed over in /api/counts. The fraction is kept
  // within 0 to 1. Answering 0 asks the reader to stop, which is how a cancel reaches a raster
  // read that is under way.
  auto* control = static_cast<JobControl*>(data);
  control->progress.store(complete < 0 ? 0 : complete > 1 ? 1 : complete);
  return control->cancelled.load() ? 0 : 1;
}

}  // namespace

// Gives the limit and the refusal text for a path. Only the two routes that take a bare XML
// document get the larger cap; /api/run carries its model inside JSON and so falls under the 1024
// KiB. JsonBody and UploadBody hold the same limits.
BodyCap BodyCapOf(std::string_view path) {
  if (path == "/api/import" || path == "/api/plan") return {kMaxUploadBody, kUploadTooLarge};
  return {kMaxJsonBody, kJsonTooLarge};
}

const std::vector<TypeInfo>& Routes::Types() {
  // The list is made at the first request that needs it, under the lock, so two first requests do
  // not both build it. Callers go on using the reference after the lock is released, so a filled
  // list must not be replaced while the server runs.
  const std::lock_guard lock(typesLock_);
  if (!types_) types_ = ListTypes(module_);
  return *types_;
}

// The handlers keep `this`, so the Routes object, and the module, folder and jobs it uses, must
// outlive the server's last request.
void Routes::Register(httplib::Server& server) {
  // Pages.
  for (const Page& page : Pages()) {
    // Points at the entry of the page table and not at a loop copy, so it stays valid in the
    // handler as long as the table does. The page's bytes are likewise looked up at each request.
    const Page* p = &page;
    auto serve = [p](const httplib::Request&, httplib::Response& res) {
      res.set_content(p->body.data(), p->body.size(), p->type);
      // Keeps a browser from showing a stored page of an earlier program against the API of this
      // one.
      res.set_header("Cache-Control", "no-store");
    };
    server.Get(p->path, serve);
    if (std::string_view(p->path) == "/index.html") server.Get("/", serve);
  }

  server.Get("/api/types", Guarded([this](const httplib::Request&, httplib::Response& res) {
               Json all = Json::array();
               for (const TypeInfo& t : Types())
                 all.push_back({{"name", t.name},
                                {"displayName", t.displayName},
                                {"description", t.description},
                                {"category", t.category},
                                {"listed", t.listed},
                                {"picture", pictures::FindPictureMaker(t.name) != nullptr}});
               Reply(res, 200, all);
             }));

  server.Get("/api/describe", Guarded([this](const httplib::Request& req, httplib::Response& res) {
               const std::string wanted = req.get_param_value("type");
               if (wanted.empty()) throw ApiError{400, "bad-request", "name the type: /api/describe?type=NAME"};
               // The name is compared without regard to case, and the answer carries the
               // catalogue's own spelling.
               const std::vector<TypeInfo>& types = Types();
               const TypeInfo* info = nullptr;
               for (const TypeInfo& t : types)
                 if (SameName(t.name, wanted.c_str())) info = &t;
               if (!info) throw ApiError{404, "unknown-type", "unknown data type: " + wanted};
               // Nothing is read into this session, so its text is what a new value of the type
               // looks like.
               ValueSession fresh(module_, info->name);
               const TypeGrammar* g = FindTypeGrammar(info->name);
               Json j;
               j["name"] = info->name;
               j["displayName"] = info->displayName;
               j["description"] = info->description;
               j["category"] = info->category;
               j["summary"] = g ? std::string(g->summary) : std::string();
               std::vector<std::string> grammar;
               if (g)
                 for (std::string_view rest = g->grammar; !rest.empty();) {
                   // Cuts the grammar into lines: "a\nb" gives "a" and "b". A line break at the
                   // very end adds no empty line, because the loop stops when nothing is left.
                   const std::size_t nl = rest.find('\n');
                   grammar.emplace_back(rest.substr(0, nl));
                   rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
                 }
               j["grammar"] = grammar;
               j["defaults"] = g ? std::string(g->defaults) : std::string();
               j["newValue"] = fresh.Text();
               j["example"] = g && !g->example.empty() ? Json(std::string(g->example)) : Json(nullptr);
               j["picture"] = pictures::FindPictureMaker(info->name) != nullptr;
               Reply(res, 200, j);
             }));

  server.Post("/api/value", Guarded([this](const httplib::Request& req, httplib::Response& res) {
                const Json body = JsonBody(req);
                auto forms = body.find("forms");
                // The forms are given unless switched off, so a missing key means true here. A
                // null is refused, unlike in the other options.
                if (forms != body.end() && !forms->is_boolean())
                  throw ApiError{400, "bad-request", "\"forms\" must be true or false"};
                // A value that is not accepted is still a successful answer with status 200; the
                // client must look at "accepted".
                Reply(res, 200, ValueJson(Fill(module_, data_, body), forms == body.end() || forms->get<bool>()));
              }));

  server.Post(
      "/api/value/download", Guarded([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = JsonBody(req);
        const std::string form = RequiredString(body, "form");
        // Checked before the value is made, so a wrong form costs no reading or checking.
        if (form != "xml" && form != "stream") throw ApiError{400, "bad-request", "\"form\" is \"xml\" or \"stream\""};
        Filled f = Fill(module_, data_, body);
        if (f.rejected) {
          // Here a file was asked for, so a rejected value is an error with status 422; its full
          // report goes along under "value" for the page to show.
          Reply(res, 422,
                {{"error", {{"code", "rejected"}, {"message", "the value is not accepted"}}}, {"value", ValueJson(f)}});
          return;
        }
        const std::string name = SafeFileName(f.session->TypeName(), "value");
        if (form == "xml") {
          res.set_content(f.session->Xml(), "application/xml");
          res.set_header("Content-Disposition", "attachment; filename=\"" + name + ".xml\"");
        } else {
          // A type without a stream record throws at this point, and Guarded turns that into an
          // error answer; unlike ValueJson there is no null to fall back on.
          const std::vector<std::uint8_t> record = f.session->StreamRecord(f.documentVersion);
          res.set_content(std::string(record.begin(), record.end()), "application/octet-stream");
          res.set_header("Content-Disposition", "attachment; filename=\"" + name + ".bin\"");
        }
      }));

  server.Post(
      "/api/picture", Guarded([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = JsonBody(req);
        std::string raster;
        // An empty text means no raster, the same as a missing key. The resolved path goes on to
        // the drawing, not the text from the request, so what was checked is what is opened.
        if (auto r = OptionalString(body, "raster"); r && !r->empty()) {
          auto resolved = data_.Resolve(*r);
          if (!resolved) throw ApiError{403, "outside-data", "the raster " + *r + " lies outside the data folder"};
          raster = resolved->string();
        }
        Filled f = Fill(module_, data_, body);
        const pictures::PictureEntry* maker = pictures::FindPictureMaker(f.session->TypeName());
        // Comes before the test for a rejected value, so a type that has no picture answers 404
        // whatever its value holds.
        if (!maker) throw ApiError{404, "no-picture", "no picture is drawn for a " + f.session->TypeName()};
        if (f.rejected) {
          Reply(res, 422,
                {{"error", {{"code", "rejected"}, {"message", "the value is not accepted"}}}, {"value", ValueJson(f)}});
          return;
        }
        const std::string text = f.session->Text();
        pictures::PictureRequest request{f.session->Value(), f.session->TypeName(), text, raster};
        res.set_content(maker->make(request).ToString(), "image/svg+xml");
      }));

  server.Get("/api/files", Guarded([this](const httplib::Request&, httplib::Response& res) {
               // At most 5000 files are sent; the flag tells the page that the list is not
               // complete.
               bool truncated = false;
               Json files = Json::array();
               for (const DataFile& f : data_.List(5000, &truncated))
                 files.push_back({{"path", f.path}, {"size", f.size}});
               Reply(res, 200, {{"files", files}, {"truncated", truncated}});
             }));

  server.Post(
      "/api/counts", Guarded([this](const httplib::Request& req, httplib::Response& res) {
        const Json body = JsonBody(req);
        const std::string raster = RequiredString(body, "raster");
        auto resolved = data_.Resolve(raster);
        if (!resolved) throw ApiError{403, "outside-data", "the raster " + raster + " lies outside the data folder"};
        ValuesOptions o;
        // The job gets the canonical path that Resolve gave back, not the request's own text.
        o.raster = resolved->string();
        if (auto field = OptionalString(body, "field"); field && !field->empty()) {
          o.field = *field;
          o.fieldGiven = true;
        }
        // The range check comes before the cast, so the narrowing to int loses nothing. Without a
        // number, band 1 and 256 bins are used.
        o.band = static_cast<int>(OptionalInteger(body, "band", 1, 65535).value_or(1));
        o.exact = OptionalBool(body, "exact");
        o.bins = static_cast<int>(OptionalInteger(body, "bins", 1, 65536).value_or(256));
        const LoadedModule& module = module_;
        // The options are copied into the job because the request is gone before the job ends. The
        // module is held by reference and so must outlive the jobs.
        auto id = jobs_.Start([&module, o](JobControl& control) {
          // The sink belongs to the thread, so rasters read by other jobs at the same time report
          // to their own control. Restore puts the previous sink back even when CountValues
          // throws, so none is left that points at this job's control.
          const host::raster::ProgressSink previous = host::raster::SetThreadProgress({&ReportProgress, &control});
          struct Restore {
            host::raster::ProgressSink sink;
            ~Restore() { host::raster::SetThreadProgress(sink); }
          } restore{previous};
          ValueCounts counts = CountValues(module, o, false, false);
          nlohmann::json entries = nlohmann::json::array();
          // The rows are converted because a job's result is a plain nlohmann::json, while this
          // file otherwise works with the ordered kind.
          for (const ValueCountRow& row : counts.rows) entries.push_back(nlohmann::json(row.json));
          nlohmann::json j = {{"source", counts.source},   {"sampled", counts.sampled}, {"cells", counts.cells},
                              {"counted", counts.counted}, {"entries", entries},        {"notes", counts.notes}};
          j["noData"] = counts.noData ? nlohmann::json(*counts.noData) : nlohmann::json(nullptr);
          return j;
        });
        // Start gives nothing when as many jobs run as are allowed. The request is not queued; the
        // client has to send it again.
        if (!id) throw ApiError{429, "busy", "the server counts other rasters now; try again when they are done"};
        Reply(res, 202, Json{{"job", *id}, {"state", "running"}});
      }));

  server.Get(R"(/api/jobs/([0-9a-f]{1,64}))", Guarded([this](const httplib::Request& req, httplib::Response& res) {
               // The pattern accepts 1 to 64 hexadecimal digits, and the identifiers Jobs makes
               // have 24. A finished job that has been dropped to make room answers 404 like one
               // that never was.
               auto state = jobs_.State(req.matches[1]);
               if (!state) throw ApiError{404, "unknown-job", "no such job"};
               res.status = 200;
               res.set_content(JsonAnswer(*state), "application/json");
             }));

  server.Post(R"(/api/jobs/([0-9a-f]{1,64})/cancel)",
              Guarded([this](const httplib::Request& req, httplib::Response& res) {
                if (!jobs_.Cancel(req.matches[1])) throw ApiError{404, "unknown-job", "no such job"};
                // Cancelling sets a flag and does not wait, so the state sent back may still be
                // "running". Between the two calls another request may have dropped a finished
                // job, hence the empty object as a last resort.
                auto state = jobs_.State(req.matches[1]);
                res.status = 200;
                res.set_content(state ? JsonAnswer(*state) : "{}", "application/json");
              }));

  server.Post(
      "/api/import", Guarded([this](const httplib::Request& req, httplib::Response& res) {
        const std::string document = UploadBody(req);
        // Must come before the import, which may open the files the document names.
        RefuseEscapingPaths(data_, document, "document");
        const std::string name = SafeFileName(req.get_param_value("name"), "document.xml");
        const MemoryFile file(document);
        ImportedModel imported;
        try {
          imported = ImportDocument(module_, file.Path());
        } catch (const CliError& e) {
          // The message names the document as the page sent it.
          std::string message = e.what();
          // Each pass removes one mention of the memory file's path. The loop ends because the
          // name comes from SafeFileName and has no slash, so putting it in cannot bring the path
          // back. Kind and notes are kept, so Guarded chooses the same status as for the first
          // error.
          for (std::size_t at; (at = message.find(file.Path())) != std::string::npos;)
            message.replace(at, file.Path().size(), name);
          throw CliError(message, e.Kind(), e.Notes());
        }
        std::string graph;
        {
          // One drawing at a time: handlers may run on several threads, and this lock keeps
          // DrawModelGraph from being entered twice at once from here. It covers the drawing
          // alone, so the rest of the import is not held up.
          std::lock_guard lock(graphviz_);
          graph = DrawModelGraph(imported.model.Get(), GraphFormat::Svg);
        }
        std::string modelXml;
        if (FAILED(host::model::SaveModelString(imported.model.Get(), &modelXml)))
          throw ApiError{500, "internal", "the model cannot be written as a document"};
        Bstr modelName;
        imported.model->get_ModelName(modelName.Out());
        Json j;
        j["name"] = name;
        j["model"] = {{"name", modelName.Utf8()}, {"variables", imported.variables}, {"processes", imported.processes}};
        // The report comes as text and is parsed again, so that it is nested in the answer as an
        // object and not as one long string.
        j["report"] = Json::parse(ImportReportJson(name, imported), nullptr, false);
        j["graph"] = graph;
        // The page gets the model back as a document, which it can send as "model" to /api/run,
        // since the server keeps no model between requests.
        j["modelXml"] = modelXml;
        j["plan"] = RunPlan(imported.model.Get());
        Reply(res, 200, j);
      }));

  server.Post("/api/run", Guarded([this](const httplib::Request& req, httplib::Response& res) {
                const Json body = JsonBody(req);
                const std::string document = RequiredString(body, "model");
                const std::string out = RequiredString(body, "out");
                const bool overwrite = OptionalBool(body, "overwrite");
                RefuseEscapingPaths(data_, document, "model");
                auto outDir = data_.Resolve(out);
                // The data folder itself is refused as a target, so outputs go to a subfolder and
                // do not mix with the inputs at the top.
                if (!outDir || *outDir == data_.Root())
                  throw ApiError{403, "outside-data", "the outputs go to a folder inside the data folder, not " + out};
                // Loaded before the folder is made, so an unreadable model is refused without
                // leaving a new folder behind.
                const ComPtr<IGPModel> model = LoadModel(document, "\"model\"");
                std::error_code ec;
                std::filesystem::create_directories(*outDir, ec);
                if (ec) throw ApiError{500, "internal", "cannot make the folder " + out + ": " + ec.message()};
                const std::filesystem::path root = data_.Root();
                // The model is handed to the job's thread, which alone uses it from now on.
                auto id = jobs_.Start([model, root, target = *outDir, overwrite](JobControl& control) {
                  host::model::RunOptions options;
                  options.dataDir = root.string();
                  options.outDir = target.string();
                  options.overwrite = overwrite;
                  // The run polls the same flag that Jobs::Cancel sets. The pointer stays valid
                  // because a job is erased only after its thread has been joined.
                  options.stop = &control.cancelled;
                  options.progress = [&control](int step, int steps, const std::string&, const std::string&,
                                                double fraction) {
                    // Finished steps plus the part of the current one: step 1 of 4 at one half
                    // gives 1.5 / 4 = 0.375. The test keeps a plan without steps from dividing by
                    // zero.
                    if (steps > 0) control.progress.store((step + std::clamp(fraction, 0.0, 1.0)) / steps);
                  };
                  const host::model::RunResult r = host::model::RunModel(model.Get(), options);
                  // A run reports failure in its result, while a job has to throw. Jobs then looks
                  // at the cancel flag and ends as "cancelled" or "failed"; for a cancelled job it
                  // clears this text.
                  if (!r.ok) throw std::runtime_error(r.stopped ? "the run was stopped; nothing was written" : r.error);
                  nlohmann::json outputs = nlohmann::json::array(), steps = nlohmann::json::array();
                  // Sent relative to the data folder, with '/' between the parts, in the same form
                  // as the paths of /api/files, so the page can use them in later requests.
                  for (const std::string& o : r.outputs)
                    outputs.push_back(std::filesystem::path(o).lexically_relative(root).generic_string());
                  for (const host::model::PlannedStep& step : r.steps)
                    steps.push_back({{"process", step.process}, {"tool", step.tool}});
                  return nlohmann::json{{"outputs", outputs}, {"steps", steps}};
                });
                if (!id) throw ApiError{429, "busy", "the server runs other work now; try again when it is done"};
                Reply(res, 202, Json{{"job", *id}, {"state", "running"}});
              }));

  server.Post("/api/plan", Guarded([this](const httplib::Request& req, httplib::Response& res) {
                // The body is the bare XML document here, not JSON as in /api/run. Planning reads
                // the model without running any tool, so it is answered at once and needs no job.
                const std::string document = UploadBody(req);
                RefuseEscapingPaths(data_, document, "model");
                const ComPtr<IGPModel> model = LoadModel(document, "the body");
                Reply(res, 200, RunPlan(model.Get()));
              }));
}

}  // namespace ka::cli::serve
