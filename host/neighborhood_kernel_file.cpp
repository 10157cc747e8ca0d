/*
 * Turns the text of a matrix into a Kernel in one forward pass. Feed hands each byte to Accept,
 * which gathers number characters into a token and lets blanks and line ends close it. The first
 * line that isn't blank gives the column and row counts; later lines append to one flat vector,
 * which Finish moves out once the row count matches. The first failure sticks: its message stays,
 * the numbers are dropped and later calls return false. ReadKernelFile puts path, file type and
 * size checks in front of the same parser.
 */
#include "host/neighborhood_kernel_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "framework/neighborhood_services.h"
#include "host/data_support.h"

namespace ka::host {

namespace {

// A number longer than this is no number a kernel holds.
constexpr std::size_t kMaxTokenBytes = 64;
constexpr std::uint64_t kBytesPerCell = 64;
constexpr std::uint64_t kSlackBytes = 64 * 1024;
constexpr unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};

// Tests characters, not shape: "1-2" passes here and is refused when EndToken converts it. "inf"
// and "nan" stop at their first letter.
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

// Clamping first keeps a negative count from turning into a huge unsigned one. A 3 by 3 kernel may
// take 9 * 64 + 65536 = 66112 bytes.
std::uint64_t MaxKernelFileBytes(std::int64_t cells) {
  if (cells < 0) cells = 0;
  if (cells > kMaxNeighborhoodCells) cells = kMaxNeighborhoodCells;
  return static_cast<std::uint64_t>(cells) * kBytesPerCell + kSlackBytes;
}

bool KernelParser::Fail(std::string why) {
  if (!failed_) error_ = std::move(why);
  failed_ = true;
  values_.clear();
  values_.shrink_to_fit();
  return false;
}

// An empty token is a success, so runs of blanks, or a carriage return before the line feed, add
// nothing.
bool KernelParser::EndToken() {
  if (token_.empty()) return true;
  if (!headerDone_) {
    if (headerCount_ == 2) return Fail("the first line must hold two counts only");
    std::int64_t n = 0;
    // Only digits count here, so "3.0" and "+3" are refused. Testing the limit after each digit
    // keeps a long run of digits from growing n without bound.
    for (char c : token_) {
      if (c < '0' || c > '9') return Fail("a count is not a whole number: " + token_);
      n = n * 10 + (c - '0');
      if (n > kMaxNeighborhoodCells) return Fail("a count is larger than the kernel limit");
    }
    if (n < 1) return Fail("a count is below 1");
    header_[headerCount_++] = n;
    token_.clear();
    return true;
  }
  // Blank lines after the last row don't get this far, as their token is empty; one more number
  // does.
  if (rowsRead_ >= rows_) return Fail("more rows than the first line announces");
  if (inRow_ >= columns_)
    return Fail("row " + std::to_string(rowsRead_ + 1) + " holds more than " + std::to_string(columns_) + " numbers");
  double v = 0;
  const char* first = token_.data();
  const char* last = first + token_.size();
  if (*first == '+') ++first;  // from_chars takes no sign of its own
  auto [end, ec] = std::from_chars(first, last, v);
  // The whole token must convert: "1.2.3" stops at the second point, and "1e999" is out of range.
  if (ec != std::errc() || end != last || !std::isfinite(v)) return Fail("not a number: " + token_);
  values_.push_back(v);
  ++inRow_;
  token_.clear();
  return true;
}

bool KernelParser::EndLine() {
  // The line's last number has no blank behind it, so it must be closed before the counts are
  // judged.
  if (!EndToken()) return false;
  if (!headerDone_) {
    if (headerCount_ == 0) return true;  // blank lines before the header
    if (headerCount_ != 2) return Fail("the first line must hold the column and row counts");
    // Columns come first: "5 3" announces 3 rows of 5 numbers.
    const std::int64_t cells = header_[0] * header_[1];
    if (cells > kMaxNeighborhoodCells) return Fail("the kernel is larger than the limit of cells");
    columns_ = static_cast<std::int32_t>(header_[0]);
    rows_ = static_cast<std::int32_t>(header_[1]);
    headerDone_ = true;
    if (available_ > 0) {
      if (available_ > MaxKernelFileBytes(cells)) return Fail("the file is larger than its kernel needs");
      // Every number takes at least one character and a separator.
      const std::uint64_t left = available_ > consumed_ ? available_ - consumed_ : 0;
      // The last number may lack its separator, hence the + 1: nine cells need at least 9 + 8 = 17
      // bytes, and 17 + 1 reaches 18.
      if (left + 1 < static_cast<std::uint64_t>(cells) * 2) return Fail("the file is too short for its kernel");
      values_.reserve(static_cast<std::size_t>(cells));
    }
    return true;
  }
  if (inRow_ == 0) return true;  // blank line
  if (inRow_ != columns_)
    return Fail("row " + std::to_string(rowsRead_ + 1) + " holds " + std::to_string(inRow_) + " numbers, not " +
                std::to_string(columns_));
  ++rowsRead_;
  inRow_ = 0;
  return true;
}

bool KernelParser::Accept(char c) {
  switch (c) {
    case '\n':
      return EndLine();
    case ' ':
    case '\t':
    case '\r':
      return EndToken();
    default:
      if (!IsNumberChar(c)) return Fail("the file holds a character that belongs in no number");
      // Bounds the token's memory when the input is one endless run of digits.
      if (token_.size() >= kMaxTokenBytes) return Fail("a number is too long");
      token_.push_back(c);
      return true;
  }
}

// The token, the mark's progress and the row state live in members, so a piece may end in the
// middle of a number or of the byte-order mark.
bool KernelParser::Feed(std::string_view bytes) {
  if (failed_) return false;
  for (char c : bytes) {
    ++consumed_;
    // A byte-order mark may open the file; one that breaks off is no text.
    if (bom_ >= 0) {
      if (static_cast<unsigned char>(c) == kBom[bom_]) {
        if (++bom_ == 3) bom_ = -1;
        continue;
      }
      if (bom_ > 0) return Fail("the file holds a character that belongs in no number");
      bom_ = -1;
    }
    // Until the header is read only the overall limit can apply; after it, the limit for the
    // announced cells does, even when the total size was not known.
    if (consumed_ > MaxKernelFileBytes(kMaxNeighborhoodCells) ||
        (headerDone_ && consumed_ > MaxKernelFileBytes(static_cast<std::int64_t>(rows_) * columns_)))
      return Fail("the file is larger than its kernel needs");
    if (!Accept(c)) return false;
  }
  return true;
}

// EndLine closes a last row that has no line feed. The kernel is written only after the last check
// has passed.
bool KernelParser::Finish(Kernel* out) {
  if (failed_) return false;
  if (!EndLine()) return false;
  if (!headerDone_) return Fail("the file holds no counts");
  if (rowsRead_ != rows_)
    return Fail("the file holds " + std::to_string(rowsRead_) + " of " + std::to_string(rows_) + " rows");
  out->rows = rows_;
  out->columns = columns_;
  out->values = std::move(values_);
  values_.clear();
  failed_ = true;  // one kernel per parser
  error_.clear();
  return true;
}

bool ParseKernelText(std::string_view text, Kernel* out, std::string* error) {
  KernelParser parser(text.size());
  bool ok = parser.Feed(text) && parser.Finish(out);
  if (!ok && error) *error = parser.Error();
  return ok;
}

[[nodiscard]] HRESULT ReadKernelFile(const std::string& path, Kernel* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return E_FAIL;
  };
  // open() takes a C string and would stop at an embedded zero, naming another file than the path
  // checked here.
  if (path.empty() || path.find('\0') != std::string::npos) return fail("no kernel file named");
  if (std::string outside = data::OutsideDataRoot(path); !outside.empty()) return fail(outside);
  // Non-blocking open, so that a named pipe cannot stall the caller; a
  // regular file reads the same either way.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("cannot open the kernel file");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer is about the very file that is read
  // below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("the kernel file is not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return fail("the kernel file is empty");
  if (size > MaxKernelFileBytes(kMaxNeighborhoodCells)) return fail("the kernel file is larger than any kernel");
  KernelParser parser(size);
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal cut the call short before it read anything; the same read is tried again.
      if (errno == EINTR) continue;
      return fail("cannot read the kernel file");
    }
    if (n == 0) break;
    if (!parser.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) return fail(parser.Error());
  }
  Kernel kernel;
  if (!parser.Finish(&kernel)) return fail(parser.Error());
  *out = std::move(kernel);
  return S_OK;
}

}  // namespace ka::host
