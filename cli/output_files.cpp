/*
 * Collects the bytes of one or more outputs and puts the finished files in place as a group. Begin
 * opens a stream per output and returns its index, Write gathers bytes in that output's buffer,
 * and Flush and Put move them to the stream. CommitAll first flushes and prepares all the streams
 * and only then commits them one after another. CheckOutputsDistinct stands apart and compares
 * paths before anything is opened. Failures become CliError with the path and the words from
 * WriteFailureWords.
 */
#include "cli/output_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/interrupt.h"
#include "platform/stream.h"

namespace ka::cli {

namespace fs = std::filesystem;

std::string WriteFailureWords(int error) {
  switch (error) {
    // Zero means that no system error was recorded, so strerror would have nothing useful to say.
    case 0:
      return "the write failed";
    case ENOSPC:
      return "no space left on device";
    case EDQUOT:
      return "disk quota exceeded";
    case EROFS:
      return "read-only file system";
    case ENOTDIR:
      return "not a folder (a part of the path is a file)";
    case ENOENT:
      return "no such folder";
    case EISDIR:
      return "it is a folder";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EFBIG:
      return "the file is too large for the file system";
    case EIO:
      return "input/output error";
    case ENAMETOOLONG:
      return "the path is too long";
    case ELOOP:
      return "the path loops through symbolic links";
    case ETXTBSY:
      return "the file is a running program";
    case ENOMEM:
      return "out of memory";
    default: {
      std::string words = std::strerror(error);
      // The words follow a colon in the messages, so the capital goes: "Broken pipe" becomes
      // "broken pipe".
      if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
      return words;
    }
  }
}

namespace {

// What a path names, for telling two names of one file apart from two
// files: the device and inode of an existing file (links followed), else
// the path resolved as far as it exists.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string resolved;
  // Device and inode count only when both files exist, and the resolved path only when neither
  // does; an existing file never equals a missing one.
  bool operator==(const Identity& o) const {
    if (exists != o.exists) return false;
    return exists ? device == o.device && inode == o.inode : resolved == o.resolved;
  }
};

// A path that stat cannot reach for whatever reason is treated as not existing. Then "a.xml" and
// "./a.xml" still compare equal, since both resolve to the same absolute path.
Identity IdentityOf(const std::string& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  id.resolved = ec ? fs::absolute(path).lexically_normal().string() : p.string();
  return id;
}

}  // namespace

void CheckOutputsDistinct(const std::vector<std::pair<std::string, std::string>>& outputs,
                          const std::vector<std::string>& inputs) {
  // Holds pointers into outputs, which outlives this list, so that a clash can name the earlier
  // option and path.
  std::vector<std::pair<const std::pair<std::string, std::string>*, Identity>> seen;
  std::vector<Identity> ins;
  for (const std::string& in : inputs) ins.push_back(IdentityOf(in));
  for (const auto& out : outputs) {
    if (out.second.empty()) continue;
    const Identity id = IdentityOf(out.second);
    // An input that does not exist cannot be overwritten, so only existing ones are compared.
    for (std::size_t i = 0; i < inputs.size(); ++i)
      if (ins[i].exists && id == ins[i])
        throw CliError(out.first + " " + out.second + " is the input document " + inputs[i] +
                       ": it would be overwritten");
    for (const auto& [other, otherId] : seen)
      if (id == otherId)
        throw CliError(other->first + " and " + out.first + " name the same file (" + other->second +
                       (other->second == out.second ? "" : ", " + out.second) + "): one output would be lost");
    seen.emplace_back(&out, id);
  }
}

struct OutputFiles::File {
  std::string path;
  ComPtr<IStream> stream;
  std::string buffer;
};

// Constructor and destructor are defined here because File is complete only in this file, and
// unique_ptr needs the complete type to delete it.
OutputFiles::OutputFiles() = default;
OutputFiles::~OutputFiles() = default;  // uncommitted files are removed by their streams

std::size_t OutputFiles::Begin(const std::string& path) {
  auto f = std::make_unique<File>();
  f->path = path;
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw CliError("cannot write " + path + ": " + WriteFailureWords(EISDIR));
  HRESULT hr = CreateFileStream(path, FileMode::CreateWrite, f->stream.Put());
  if (FAILED(hr)) throw CliError("cannot write " + path + ": " + WriteFailureWords(LastFileStreamError()));
  // Appended only once the stream is open, so a failed Begin leaves the earlier outputs and their
  // numbers as they were.
  files_.push_back(std::move(f));
  return files_.size() - 1;
}

void OutputFiles::Put(File& f, std::string_view bytes) {
  StopIfInterrupted();
  for (std::size_t at = 0; at < bytes.size();) {
    // The count is a 32-bit ULONG, so large data goes out in pieces of at most 1 GiB: 2.5 GiB is
    // written as 1, 1 and 0.5.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
    if (FAILED(WriteAll(f.stream.Get(), bytes.data() + at, n)))
      throw CliError("cannot write " + f.path + ": " + WriteFailureWords(LastFileStreamError()));
    at += n;
  }
}

void OutputFiles::Flush(File& f) {
  Put(f, f.buffer);
  f.buffer.clear();
}

void OutputFiles::Write(std::size_t output, std::string_view bytes) {
  File& f = *files_.at(output);
  constexpr std::size_t kChunk = 1u << 20;
  // With 700 KiB buffered and 400 KiB coming, the sum passes the 1 MiB limit: the 700 go out first
  // and the 400 start a new buffer. Flushing before the new bytes keeps them in order.
  if (f.buffer.size() + bytes.size() > kChunk) Flush(f);
  // The buffer is empty here, since any buffered byte would have pushed the sum over the limit and
  // caused a flush.
  if (bytes.size() >= kChunk) {
    Put(f, bytes);  // straight out, not copied into the buffer first
    return;
  }
  f.buffer.append(bytes);
}

void OutputFiles::CommitAll() {
  // Every byte out and on disk first: a full device fails here, with no
  // output replaced yet.
  for (auto& f : files_) {
    Flush(*f);
    if (FAILED(PrepareFileCommit(f->stream.Get())))
      throw CliError("cannot write " + f->path + ": " + WriteFailureWords(LastFileStreamError()));
  }
  // The last point at which an interrupt can stop the command with no target replaced.
  StopIfInterrupted();
  // The renames allocate nothing: every name was made above, and the
  // message for a failure is made only once the renames stop.
  HoldInterrupts held;
  // Both the number of files in place and the index of the one being renamed. If the second of
  // three fails, it is 1: the first is reported as replaced and the third is not tried.
  std::size_t committed = 0;
  HRESULT hr = S_OK;
  for (; committed < files_.size(); ++committed)
    if (FAILED(hr = files_[committed]->stream->Commit(0))) break;
  if (committed < files_.size()) {
    // Read before the strings are built and the streams released, as later calls could change it.
    const int error = LastFileStreamError();
    std::string why = "cannot write " + files_[committed]->path + ": " +
                      (hr == E_OUTOFMEMORY ? std::string("out of memory") : WriteFailureWords(error));
    std::string done;
    for (std::size_t k = 0; k < committed; ++k) done += (done.empty() ? "" : ", ") + files_[k]->path;
    if (!done.empty()) why += " (already replaced: " + done + ")";
    // Drops the streams of the failed and untried outputs; the message had to be made first, as it
    // takes its paths from files_.
    files_.clear();
    throw CliError(why);
  }
  files_.clear();
}

}  // namespace ka::cli
