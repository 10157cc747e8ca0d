// Numbers in the texts the host's surface objects render: the shortest
// decimal that reads back to the same double.
#pragma once

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace ka::host {

inline void AppendShortest(std::u16string* out, double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return;
  for (const char* p = buffer; p != end; ++p) out->push_back(static_cast<char16_t>(*p));
}

// A rendering put together on the stack while it is short, as nearly every
// one is, and on the heap past that; copied out once.
class RenderedText {
 public:
  void Append(std::u16string_view part) {
    if (long_.empty() && n_ + part.size() <= kShort) {
      std::copy(part.begin(), part.end(), short_ + n_);
    } else {
      if (long_.empty()) long_.assign(short_, n_);
      long_.append(part);
    }
    n_ += part.size();
  }
  void AppendShortest(double v) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    if (ec != std::errc()) return;
    char16_t wide[64];
    std::size_t n = 0;
    for (const char* p = buffer; p != end; ++p) wide[n++] = static_cast<char16_t>(*p);
    Append(std::u16string_view(wide, n));
  }
  std::u16string_view View() const { return long_.empty() ? std::u16string_view(short_, n_) : long_; }

 private:
  static constexpr std::size_t kShort = 120;
  char16_t short_[kShort];
  std::size_t n_ = 0;
  std::u16string long_;
};

}  // namespace ka::host
