// Failures of the command itself (bad usage, unreadable files, a module
// that will not load). They carry the exit code; main prints the message as
// one line on standard error.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/com.h"

namespace ka::cli {

inline constexpr int kExitAccepted = 0;
inline constexpr int kExitUsage = 1;     // usage and internal errors
inline constexpr int kExitRejected = 2;  // the value's message is an error

class CliError : public std::runtime_error {
 public:
  explicit CliError(const std::string& what, int code = kExitUsage) : std::runtime_error(what), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// "0x80004005", the form statuses are shown in.
inline std::string StatusText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// Throws a CliError naming what failed and the status, when hr failed.
inline void Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw CliError(what + " (status " + StatusText(hr) + ")");
}

}  // namespace ka::cli
