// Keywords in the texts the host's surface objects read.
#pragma once

#include <string_view>

#include "platform/bstr.h"

namespace ka::host {

// Whether a keyword given is one of ours (ASCII) without regard to case:
// ASCII is compared in place; a keyword with any other unit goes to the
// full folding, which also matches the few letters outside ASCII that fold
// to ours.
inline bool SameKeyword(std::u16string_view given, const char16_t* ours) {
  // Ours ends at its terminator; its length is learned on the way.
  for (std::size_t i = 0; i < given.size(); ++i) {
    const char16_t a = given[i], b = ours[i];
    if (a >= 0x80) return EqualsNoCase(given, ours);
    if (b == 0) return false;
    if (a == b) continue;
    const unsigned la = a | 0x20u;
    if (la != (b | 0x20u) || la < u'a' || la > u'z') return false;
  }
  return ours[given.size()] == 0;
}

}  // namespace ka::host
