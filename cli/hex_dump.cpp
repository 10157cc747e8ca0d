/*
 * Builds the listing line by line in one string; empty input gives an empty string.
 */
#include "cli/hex_dump.h"

#include <cstdio>

namespace ka::cli {

std::string HexDump(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kPerLine = 16;
  std::string out;
  char buf[32];
  for (std::size_t at = 0; at < bytes.size(); at += kPerLine) {
    std::snprintf(buf, sizeof buf, "%08zx ", at);
    out += buf;
    std::string printable;
    for (std::size_t i = 0; i < kPerLine; ++i) {
      if (i == kPerLine / 2) out += ' ';
      if (at + i < bytes.size()) {
        std::uint8_t b = bytes[at + i];
        std::snprintf(buf, sizeof buf, " %02x", b);
        out += buf;
        printable += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
      } else {
        // A short last line is filled with blanks so that its text column lines up: 3 bytes leave
        // 13 gaps of 3 characters.
        out += "   ";
      }
    }
    out += "  |" + printable + "|\n";
  }
  return out;
}

}  // namespace ka::cli
