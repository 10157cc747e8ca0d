// The classic offset / hexadecimal / printable-characters listing of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ka::cli {

// 16 bytes a line: "00000000  01 00 ff ...  |..x.|", each line ending in '\n'.
std::string HexDump(std::span<const std::uint8_t> bytes);

}  // namespace ka::cli
