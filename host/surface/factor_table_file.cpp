/*
 * Turns a two-column text file into a sorted table of angles and factors, and looks factors up in
 * it. ReadFactorTableFile vets the path, reads the bytes under a size limit and hands the text to
 * ParseFactorTable, which checks each row and sorts the result. InterpolateFactor relies on that
 * order and on the angles being distinct. Failures travel back as a sentence through an optional
 * error pointer, and the output table is written on success only.
 */
#include "host/surface/factor_table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "framework/cost_factor_services.h"
#include "host/data_support.h"

namespace ka::host {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number at p (an optional sign, digits, fraction, exponent);
// the end of it, or null when there is none or it is not finite.
const char* ReadNumber(const char* p, const char* end, double* value) {
  // from_chars takes a minus sign but no plus, so the plus is skipped by hand. Without the second
  // check "+-5" would then read as -5.
  if (p < end && *p == '+') {
    ++p;
    if (p < end && *p == '-') return nullptr;
  }
  auto [stop, ec] = std::from_chars(p, end, *value, std::chars_format::general);
  // A number beyond the range of a double, such as 1e999, sets ec and is refused here.
  if (ec != std::errc() || stop == p) return nullptr;
  // from_chars also reads "inf" and "nan"; a table holds finite numbers.
  if (!std::isfinite(*value)) return nullptr;
  return stop;
}

std::string LineText(std::size_t line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

bool ParseFactorTable(std::string_view text, FactorTable* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // A UTF-8 byte order mark would otherwise make the first row fail as a number.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  // Binary content is refused before any row is read, whatever its place.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would compare as negative and count as control
    // bytes; the cast lets UTF-8 text in comments through.
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
      return fail("the table file is not text (control byte " + std::to_string(c) + " at offset " + std::to_string(i) +
                  ")");
  }
  FactorTable table;
  std::size_t line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Blank and comment lines count too, so the number in a message matches the line in the file.
    ++line;
    std::size_t next = text.find('\n', pos);
    if (next == std::string_view::npos) next = text.size();
    std::string_view row = text.substr(pos, next - pos);
    pos = next + 1;
    if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
    const char* p = row.data();
    const char* end = p + row.size();
    while (p < end && IsBlank(*p)) ++p;
    if (p == end || *p == '#') continue;  // blank line or comment
    double angle = 0, factor = 0;
    p = ReadNumber(p, end, &angle);
    if (!p) return fail(LineText(line) + "the angle is not a finite number");
    while (p < end && IsBlank(*p)) ++p;
    // Blanks, one comma or both may separate the numbers: "30 1.5" and "30 , 1.5" read alike,
    // while a second comma fails as a factor.
    if (p < end && *p == ',') ++p;
    while (p < end && IsBlank(*p)) ++p;
    if (p == end) return fail(LineText(line) + "a row needs an angle and a factor");
    p = ReadNumber(p, end, &factor);
    if (!p) return fail(LineText(line) + "the factor is not a finite number");
    while (p < end && IsBlank(*p)) ++p;
    if (p != end) return fail(LineText(line) + "a row holds two numbers only");
    if (factor < 0) return fail(LineText(line) + "a factor must not be negative");
    table.angles.push_back(angle);
    table.factors.push_back(factor);
  }
  if (table.angles.empty()) return fail("the table file holds no rows");
  // Rows may come in any order; the table is kept sorted by angle.
  std::vector<std::size_t> order(table.angles.size());
  // Indices are sorted rather than rows, so each factor stays with its angle. Rows "90 2" and "0
  // 1" give the order 1, 0 and the angles 0, 90.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return table.angles[a] < table.angles[b]; });
  FactorTable sorted;
  sorted.angles.reserve(order.size());
  sorted.factors.reserve(order.size());
  for (std::size_t i : order) {
    // After the sort equal angles are neighbours, so looking back one row finds every duplicate.
    if (!sorted.angles.empty() && sorted.angles.back() == table.angles[i])
      return fail("the angle " + std::to_string(table.angles[i]) + " appears twice");
    sorted.angles.push_back(table.angles[i]);
    sorted.factors.push_back(table.factors[i]);
  }
  *out = std::move(sorted);
  return true;
}

[[nodiscard]] HRESULT ReadFactorTableFile(const std::string& path, FactorTable* out, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return E_FAIL;
  };
  // A null character inside the path would end it early for open, which would then see another
  // name than the check below.
  if (path.empty() || path.find('\0') != std::string::npos) return fail("no table file named");
  if (std::string outside = data::OutsideDataRoot(path); !outside.empty()) return fail(outside);
  // Opened without blocking, so that a named pipe cannot stall the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("cannot open the table file " + path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The open descriptor is examined, not the path, so the file checked is the one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("the table file is not a regular file: " + path);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) return fail("the table file is empty: " + path);
  if (size > kMaxFactorTableBytes)
    return fail("the table file is larger than " + std::to_string(kMaxFactorTableBytes) + " bytes: " + path);
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read the table file " + path);
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (text.size() + static_cast<std::size_t>(n) > kMaxFactorTableBytes)
      return fail("the table file is larger than " + std::to_string(kMaxFactorTableBytes) + " bytes: " + path);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::string why;
  if (!ParseFactorTable(text, out, &why)) return fail(why + " (" + path + ")");
  return S_OK;
}

double InterpolateFactor(const FactorTable& table, double angle) {
  const auto& a = table.angles;
  // The negated comparisons also catch NaN, which yields infinity.
  if (a.empty() || !(angle >= a.front()) || !(angle <= a.back())) return std::numeric_limits<double>::infinity();
  // The range check above keeps this from reaching the end. It also means that index 0 comes up
  // only on an exact match, so i - 1 below is valid.
  auto it = std::lower_bound(a.begin(), a.end(), angle);
  const auto i = static_cast<std::size_t>(it - a.begin());
  if (*it == angle) return table.factors[i];
  // With rows (0, 1) and (90, 3), angle 45 gives i = 1, t = 0.5 and the factor 2.
  const double t = (angle - a[i - 1]) / (a[i] - a[i - 1]);
  return table.factors[i - 1] + t * (table.factors[i] - table.factors[i - 1]);
}

}  // namespace ka::host
