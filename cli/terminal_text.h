// Texts the command says on standard error. A file name need not be UTF-8
// (a Latin-1 name is the bytes it was made with), and a name may hold
// control characters: shown as they are, either could garble or drive the
// terminal. What reaches standard error is therefore made of printable
// characters only.
#pragma once

#include <string>
#include <string_view>

namespace ka::cli {

// `text` with each byte that begins no well-formed UTF-8 character written
// as \xNN ("caf\xE9.tif"), and each control character too: C0 but the
// tab (and the line feed, for a text of several `lines`), DEL, and C1
// (U+0080-U+009F, as its two bytes: \xC2\x9B). Everything else, valid
// UTF-8 included, is unchanged.
std::string ForTerminal(std::string_view text, bool lines = false);

}  // namespace ka::cli
