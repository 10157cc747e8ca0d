// Kernel files of the host neighborhood object: a plain-text matrix of
// numbers (docs/kernel_files.md). Internal to libkahost; declared here so
// that the fuzz targets and benchmarks can reach the parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"

namespace ka::host {

struct Kernel {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<double> values;  // rows × columns, row after row
};

// Largest file accepted for a kernel of the given size: what its numbers
// need with room for long forms and blank lines, never more.
std::uint64_t MaxKernelFileBytes(std::int64_t cells);

// Incremental parser of a kernel file's text: feed it the bytes in pieces
// of any size, then Finish. Work is linear in the input, memory bounded by
// the kernel the header announces (checked against the cell limit and,
// through `available`, against the bytes the file actually has).
class KernelParser {
 public:
  // `available`: total size of the input when known in advance (a file's
  // size), so that the header's counts are checked against it before
  // anything is reserved; 0 when unknown.
  explicit KernelParser(std::uint64_t available = 0) : available_(available) {}

  // False once the input is malformed; Error() then says why.
  bool Feed(std::string_view bytes);
  bool Finish(Kernel* out);
  const std::string& Error() const { return error_; }

 private:
  bool Fail(std::string why);
  bool EndToken();
  bool EndLine();
  bool Accept(char c);

  std::uint64_t available_;
  std::uint64_t consumed_ = 0;
  bool failed_ = false;
  bool headerDone_ = false;
  int bom_ = 0;  // bytes of a byte-order mark matched so far; -1 when past it
  std::string token_;
  std::int64_t header_[2] = {0, 0};
  int headerCount_ = 0;
  std::int32_t rows_ = 0;
  std::int32_t columns_ = 0;
  std::int32_t rowsRead_ = 0;
  std::int32_t inRow_ = 0;  // numbers read on the current line
  std::vector<double> values_;
  std::string error_;
};

// Whole text at once.
bool ParseKernelText(std::string_view text, Kernel* out, std::string* error);

// Reads the kernel file at a UTF-8 path: a regular file, no larger than its
// header allows, well formed. E_FAIL otherwise (never a partial kernel).
[[nodiscard]] HRESULT ReadKernelFile(const std::string& path, Kernel* out, std::string* error);

}  // namespace ka::host
