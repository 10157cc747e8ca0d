/*
 * Turns a refused value, an unusable file or a status code into a plain explanation.
 * RejectionReasons picks a helper by the type's name; the helper goes through the text again,
 * looks at the files it names, and appends finished lines to the vector it is handed. FileProblem
 * is the common base: an empty answer means the file opens, and the deeper checks of a file's
 * content start from there. An empty list of reasons means that no explanation was found, not that
 * the text is acceptable.
 */
#include "cli/reasons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "cli/value_session.h"
#include "cli/values_command.h"
#include "host/neighborhood_kernel_file.h"
#include "interfaces/ka_utility.h"

namespace ka::cli {

// Searches the table from the top and answers the words of the first match. A code outside it,
// S_OK included, gives an empty string, so a caller must be ready for no words.
std::string StatusWords(HRESULT hr) {
  struct Known {
    HRESULT hr;
    const char* words;
  };
  static constexpr Known kKnown[] = {
      {S_FALSE, "done, with nothing to answer"},
      {E_NOTIMPL, "not implemented"},
      {E_NOINTERFACE, "the object lacks the interface"},
      {E_POINTER, "a missing pointer"},
      {E_ABORT, "stopped"},
      {E_FAIL, "unspecified failure"},
      {E_UNEXPECTED, "called at the wrong time"},
      {E_ACCESSDENIED, "access denied"},
      {E_OUTOFMEMORY, "out of memory"},
      {E_INVALIDARG, "an invalid argument"},
      {CLASS_E_NOAGGREGATION, "the class cannot be aggregated"},
      {CLASS_E_CLASSNOTAVAILABLE, "the module serves no such class"},
      {REGDB_E_CLASSNOTREG, "the class is not registered"},
      {REGDB_E_READREGDB, "the registry cannot be read"},
      {REGDB_E_WRITEREGDB, "the registry cannot be written"},
      {REGDB_E_KEYMISSING, "no such registry key"},
      {CO_E_CLASSSTRING, "not a class identifier or ProgID"},
      {CO_E_DLLNOTFOUND, "the module file is missing"},
      {CO_E_ERRORINDLL, "the module does not load"},
      {SELFREG_E_CLASS, "a class could not be registered"},
      {STG_E_INVALIDFUNCTION, "not possible on this stream"},
      {STG_E_FILENOTFOUND, "file not found"},
      {STG_E_ACCESSDENIED, "permission denied"},
      {STG_E_WRITEFAULT, "the write failed"},
      {STG_E_READFAULT, "the read failed (the record ends early)"},
      {DISP_E_TYPEMISMATCH, "the value has the wrong type"},
      {DISP_E_OVERFLOW, "the number is out of range"},
      {DISP_E_BADVARTYPE, "an unknown variant type"},
      {DISP_E_BADINDEX, "index out of range"},
      {DISP_E_ARRAYISLOCKED, "the array is locked"},
      {KA_E_NO_STATISTICS, "the band carries no statistics"},
  };
  for (const Known& k : kKnown)
    if (k.hr == hr) return k.words;
  return {};
}

std::string FileProblem(const std::string& path) {
  if (path.empty()) return "no file named";
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes and a dangling link is
  // reported as not found.
  if (::stat(path.c_str(), &st) != 0) {
    switch (errno) {
      case ENOENT:
        return "file not found";
      case ENOTDIR:
        return "a part of the path is not a folder";
      case EACCES:
        return "permission denied (a folder on the way cannot be searched)";
      case ENAMETOOLONG:
        return "the path is too long";
      case ELOOP:
        return "the path loops through symbolic links";
      default:
        return std::string("cannot look at it: ") + std::strerror(errno);
    }
  }
  if (S_ISDIR(st.st_mode)) return "not a regular file (a folder)";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // Only opening settles whether this process may read the file. O_NONBLOCK keeps the call from
  // waiting should the path have become a pipe since stat looked at it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? "permission denied" : std::string("cannot open it: ") + std::strerror(errno);
  ::close(fd);
  return {};
}

// Holds one line at most, and none when the file can be opened.
std::vector<std::string> FileNotes(const std::string& path) {
  std::string problem = FileProblem(path);
  if (problem.empty()) return {};
  return {"reason: " + path + ": " + problem};
}

namespace {

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can be; hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Pieces come back trimmed, and empty ones are dropped: "a; ;b" split at ';' gives "a" and "b". An
// index into the result therefore counts the non-empty pieces only. When splitting at a blank, a
// tab inside a piece does not separate it.
std::vector<std::string> SplitAt(std::string_view s, char at) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = s.find(at, start);
    std::string piece = Trim(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The whole token must be a number: "10m" fails because end stops before the 'm', though *value
// may already hold 10. Use *value only after a true answer. from_chars takes no leading '+', so it
// is skipped first.
bool IsNumber(const std::string& token, double* value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, *value);
  return ec == std::errc() && end == last;
}

// A path as the value would take it: a reason when it cannot be read, or
// when it can but is not what the value needs.
void PathReason(const std::string& path, std::vector<std::string>* out) {
  std::string problem = FileProblem(path);
  if (!problem.empty()) out->push_back("reason: " + path + ": " + problem);
}

// The order of the checks matters: keywords and numbers are settled before any file is looked at,
// so "30" is never reported as a missing file. Each later check returns once it has given its
// reason, leaving one line at most.
void CellSizeReasons(const std::string& text, std::vector<std::string>* out) {
  const std::vector<std::string> tokens = SplitAt(text, ' ');
  if (tokens.empty()) {
    out->push_back("reason: the text is empty: give MAXOF, MINOF, a size above 0 or a dataset");
    return;
  }
  const std::string first = Upper(tokens[0]);
  if (first == "MAXOF" || first == "MINOF") return;
  double size = 0;
  if (IsNumber(tokens[0], &size)) {
    // Written as a negation so that NaN, which from_chars also reads, counts as not above 0. For
    // "30 0" the first number passes and the second gives the height reason.
    if (!(size > 0))
      out->push_back("reason: a cell size must be above 0 (" + tokens[0] + ")");
    else if (tokens.size() > 1 && IsNumber(tokens[1], &size) && !(size > 0))
      out->push_back("reason: the cell height must be above 0 (" + tokens[1] + ")");
    return;
  }
  // The text is split at blanks: only its first word names the dataset.
  const std::string whole = Trim(text);
  struct stat st {};
  // For "my dem.tif" the first word is "my", and "file not found" would mislead when the whole
  // text names a file that exists.
  if (tokens.size() > 1 && ::stat(whole.c_str(), &st) == 0) {
    out->push_back("reason: the text is split at blanks, so only \"" + tokens[0] +
                   "\" names the dataset; a path with a blank cannot name one here");
    return;
  }
  std::string problem = FileProblem(tokens[0]);
  // "GPKG:dem.gpkg:slope": a subdataset's name, whose file is there. Such
  // a name opens when its file lists it; the reason is then the names it
  // does list.
  const std::size_t colon = tokens[0].find(':');
  const std::size_t last = tokens[0].rfind(':');
  // Two different colons are needed. In "GPKG:dem.gpkg:slope" they stand at 4 and 13, so the file
  // is the 8 characters from 5, "dem.gpkg".
  if (!problem.empty() && colon != std::string::npos && last > colon) {
    const std::string file = tokens[0].substr(colon + 1, last - colon - 1);
    if (FileProblem(file).empty()) {
      const std::vector<std::string> listed = Subdatasets(file);
      std::string list;
      for (const std::string& name : listed) list += (list.empty() ? "" : ", ") + name;
      if (std::find(listed.begin(), listed.end(), tokens[0]) == listed.end())
        out->push_back("reason: " + file + " lists no subdataset " + tokens[0] +
                       (list.empty() ? std::string("; it lists none") : "; it lists " + list));
      else
        out->push_back("reason: " + tokens[0] + ": the subdataset has no cell size");
      return;
    }
  }
  // A file that opens may be a mere container; its subdatasets are then listed so that one of them
  // can be named instead.
  std::vector<std::string> inside;
  if (problem.empty()) inside = Subdatasets(tokens[0]);
  if (!inside.empty()) {
    std::string list;
    for (const std::string& name : inside) list += (list.empty() ? "" : ", ") + name;
    out->push_back("reason: " + tokens[0] + " holds " + std::to_string(inside.size()) +
                   " subdatasets and no cell size of its own: " + list);
    return;
  }
  // From the most specific cause to the least: the file itself, then what DataServicesProblem
  // reports, and the dataset's own content only when both are silent.
  if (!problem.empty())
    out->push_back("reason: " + tokens[0] + ": " + problem);
  else if (const std::string missing = DataServicesProblem(); !missing.empty())
    out->push_back("reason: " + missing);
  else
    out->push_back("reason: " + tokens[0] + ": not a dataset GDAL can open, or it has no cell size");
}

// Only IRREGULAR and WEIGHT can name a kernel file; text with any other keyword gets no reason
// here.
void NeighborhoodReasons(const std::string& text, std::vector<std::string>* out) {
  const std::string trimmed = Trim(text);
  const std::size_t space = trimmed.find(' ');
  const std::string keyword = Upper(trimmed.substr(0, space));
  if (keyword != "IRREGULAR" && keyword != "WEIGHT") return;
  const std::string rest = space == std::string::npos ? "" : Trim(trimmed.substr(space + 1));
  // The inline form starts with two whole numbers of 1 or more.
  const std::vector<std::string> tokens = SplitAt(rest, ' ');
  double a = 0, b = 0;
  // Two leading numbers mean the kernel is typed in the text itself, so it must not be looked up
  // as a file.
  if (tokens.size() >= 2 && IsNumber(tokens[0], &a) && IsNumber(tokens[1], &b) && a >= 1 && b >= 1) return;
  if (rest.empty()) {
    out->push_back("reason: " + keyword + " needs a kernel file or row count, column count and rows");
    return;
  }
  // Everything after the keyword is one path, blanks included: "WEIGHT my kernel.txt" looks for
  // "my kernel.txt".
  std::string problem = FileProblem(rest);
  if (!problem.empty()) {
    out->push_back("reason: kernel file " + rest + ": " + problem);
    return;
  }
  // Read the file as the host does, counting lines, so that the fault has
  // a place.
  std::ifstream in(rest, std::ios::binary);
  host::KernelParser parser;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline removes the line end. It is put back except on a last line that had none, so the
    // parser gets the file's exact bytes.
    if (!in.eof()) line += '\n';
    if (!parser.Feed(line)) {
      out->push_back("reason: line " + std::to_string(number) + " of kernel file " + rest + ": " + parser.Error());
      return;
    }
  }
  host::Kernel kernel;
  // Some faults show only once the input is over, so Finish has to be asked even when each line
  // was taken. The number is then the count of lines read, 0 for an empty file.
  if (!parser.Finish(&kernel))
    out->push_back("reason: kernel file " + rest + " (at its end, line " + std::to_string(number) +
                   "): " + parser.Error());
}

bool IsRemapType(const std::string& upperName) {
  return upperName == "GPKAREMAP" || upperName == "GPKANUMBERREMAP" || upperName == "GPKASTRINGREMAP";
}

// The first record that the type refuses on its own says which one is at
// fault.
void RemapReasons(const LoadedModule& module, const std::string& typeName, const std::string& text,
                  const TextOrigin& origin, std::vector<std::string>* out) {
  const std::string whole = Trim(text);
  // Text with a '/' and no ';' is treated as a path rather than as records. The test of out below
  // relies on the vector being empty on entry.
  if (whole.find(';') == std::string::npos && whole.find('/') != std::string::npos) {
    PathReason(whole, out);
    if (!out->empty()) return;
    // A file named by the text is read whole as the text: its line ends
    // separate nothing.
    std::ifstream in(whole, std::ios::binary);
    std::string first, second;
    // Two lines are enough to tell. A file of a single line falls through, and the path itself is
    // then tried below as the only record.
    if (in && std::getline(in, first) && std::getline(in, second)) {
      out->push_back("reason: the whole of " + whole +
                     " is taken as one text, where line ends separate no records; give @" + whole +
                     " to read one record a line");
      return;
    }
  }
  const std::vector<std::string> records = SplitAt(whole, ';');
  for (std::size_t i = 0; i < records.size(); ++i) {
    // A new session for each record keeps earlier records from influencing the result. A fault
    // that arises only between records is therefore not found here, and no reason is added.
    ValueSession alone(module, typeName);
    MessageInfo m = alone.SetText(records[i]);
    if (!m.error) continue;
    std::string where = "record " + std::to_string(i + 1);
    if (!origin.file.empty() && i < origin.recordLines.size())
      where = "line " + std::to_string(origin.recordLines[i]) + " of " + origin.file;
    std::string why = m.description.empty() ? "refused" : m.description;
    out->push_back("reason: " + where + " \"" + records[i] + "\": " + why);
    return;
  }
}

}  // namespace

// Type names are compared without regard to case. Every helper starts with an empty vector, which
// RemapReasons and the loop below depend on.
std::vector<std::string> RejectionReasons(const LoadedModule& module, const std::string& typeName,
                                          const std::string& text, const TextOrigin& origin) {
  std::vector<std::string> out;
  const std::string upper = Upper(typeName);
  if (upper == "GPKACELLSIZE") {
    CellSizeReasons(text, &out);
  } else if (upper == "GPKANEIGHBORHOOD") {
    NeighborhoodReasons(text, &out);
  } else if (IsRemapType(upper)) {
    RemapReasons(module, typeName, text, origin, &out);
  } else {
    // Any other type: a word that looks like a path and cannot be read is
    // worth saying.
    for (std::string token : SplitAt(text, ' ')) {
      // A bare file name without a '/' cannot be told from an ordinary word and is passed over.
      if (token.find('/') == std::string::npos) continue;
      // A path in a table's text stands in quotes, a record in brackets.
      const std::size_t first = token.find_first_not_of("('\"");
      // "('/data/a.dbf')" is cut down to "/data/a.dbf" before it is looked up.
      const std::size_t last = token.find_last_not_of(")';\"");
      token = first == std::string::npos || last < first ? std::string() : token.substr(first, last - first + 1);
      if (token.empty()) continue;
      PathReason(token, &out);
      if (!out.empty()) break;
    }
  }
  // Last resort for text read from a file: with no reason found and no record lines known, at
  // least the source is named.
  if (!origin.file.empty() && out.empty() && origin.recordLines.empty())
    out.push_back("note: the text was read from " + origin.file);
  return out;
}

}  // namespace ka::cli
