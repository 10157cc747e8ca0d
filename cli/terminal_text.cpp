#include "cli/terminal_text.h"

#include "platform/bstr.h"

namespace ka::cli {

std::string ForTerminal(std::string_view text, bool lines) {
  // Nothing to do for the usual message: printable ASCII throughout.
  bool plain = true;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && !(lines && b == '\n')) || b >= 0x7F) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(text);
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto escape = [](std::string* out, unsigned b) {
    out->append("\\x");
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 15]);
  };
  // The byte escapes of the path decoding mark exactly the bytes that are
  // not UTF-8.
  const std::u16string wide = BytesToUtf16(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i];
    if (u >= 0xDC80 && u <= 0xDCFF) {
      escape(&out, u - 0xDC00u);
    } else if ((u < 0x20 && u != u'\t' && !(lines && u == u'\n')) || u == 0x7F) {
      escape(&out, u);
    } else if (u >= 0x80 && u <= 0x9F) {
      escape(&out, 0xC0u | (u >> 6));
      escape(&out, 0x80u | (u & 0x3Fu));
    } else {
      const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size();
      out += Utf16ToUtf8(std::u16string_view(wide).substr(i, pair ? 2 : 1));
      if (pair) ++i;
    }
  }
  return out;
}

}  // namespace ka::cli
