// Failures of the command itself (bad usage, unreadable files, a module
// that will not load). They carry the exit code; main prints the message as
// one line on standard error, then each note (the reason behind it, a
// suggestion) on a line of its own.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace ka::cli {

inline constexpr int kExitAccepted = 0;
inline constexpr int kExitUsage = 1;     // usage and internal errors
inline constexpr int kExitRejected = 2;  // the value's message is an error
// Input the command refuses: a named file that is missing, a folder, a file
// that is not a raster or holds no readable record, a value (a band, a
// field, a subdataset) that the input does not have. The process exits with
// the code of a rejected value (the input, not the command line, is at
// fault); the error keeps the difference for `kalmeno serve`, where such
// input is a bad request rather than a value the library refused.
inline constexpr int kExitRefused = 0x102;

class CliError : public std::runtime_error {
 public:
  explicit CliError(const std::string& what, int code = kExitUsage, std::vector<std::string> notes = {})
      : std::runtime_error(what), code_(code), notes_(std::move(notes)) {}
  // The exit code.
  int Code() const { return code_ == kExitRefused ? kExitRejected : code_; }
  // Input refused (exit code 2), not a value the library rejected.
  bool Refused() const { return code_ == kExitRefused; }
  // The code as given, to make an error of another message.
  int Kind() const { return code_; }
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  int code_;
  std::vector<std::string> notes_;
};

// What a status means in words ("permission denied"); empty for a status
// without a known meaning (cli/reasons.cpp).
std::string StatusWords(HRESULT hr);

// "0x80004005, unspecified failure", the form statuses are shown in.
inline std::string StatusText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  std::string words = StatusWords(hr);
  return words.empty() ? std::string(buf) : std::string(buf) + ", " + words;
}

// The code of an input that failed to read with hr: refused, unless it
// was memory that ran short (an internal failure).
inline int RefusalCode(HRESULT hr) { return hr == E_OUTOFMEMORY ? kExitUsage : kExitRefused; }

// Throws a CliError naming what failed and the status, when hr failed.
inline void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw CliError(what + " (status " + StatusText(hr) + ")");
}

}  // namespace ka::cli
