// Numbers in the texts the host's surface objects render: the shortest
// decimal that reads back to the same double.
#pragma once

#include <charconv>
#include <string>

namespace ka::host {

inline void AppendShortest(std::u16string* out, double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return;
  for (const char* p = buffer; p != end; ++p) out->push_back(static_cast<char16_t>(*p));
}

}  // namespace ka::host
