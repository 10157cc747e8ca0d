// The host tokenizer. One pass over the text: every call starts where the
// previous one stopped, so a whole text costs time linear in its length.
#include <stdlib.h>

#include <bitset>
#include <string>

#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/tokenizer.h"
#include "platform/number_rule.h"

namespace ka::host {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

class GPTokenizer : public IGPTokenizer {
 public:
  using Interfaces = InterfaceList<IGPTokenizer>;
  virtual ~GPTokenizer() = default;

  HRESULT Start(BSTR text, BSTR delimiters) override {
    return Guarded([&] {
      text_.assign(View(text));
      // Clear only the bits the last start set: a tokenizer restarted per
      // record must not pay for the whole 8 KB table each time.
      for (char16_t d : delimiterList_) delimiters_.reset(d);
      delimiterList_.assign(View(delimiters));
      for (char16_t d : delimiterList_) delimiters_.set(d);
      pos_ = 0;
      endGiven_ = false;
      return S_OK;
    });
  }

  HRESULT NextToken(BSTR* token) override {
    if (!token) return E_POINTER;
    *token = nullptr;
    if (pos_ >= text_.size()) return S_FALSE;
    std::size_t end = FindDelimiter(pos_);
    std::size_t begin = pos_;
    pos_ = end < text_.size() ? end + 1 : end;
    return OutText(std::u16string_view(text_).substr(begin, end - begin), token);
  }

  HRESULT NextTokenMerged(BSTR* token) override {
    if (!token) return E_POINTER;
    *token = nullptr;
    while (true) {
      while (pos_ < text_.size() && IsDelimiter(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) {
        // The end is reported once, as an empty token, then no more.
        if (endGiven_) return S_FALSE;
        endGiven_ = true;
        return OutText(u"", token);
      }
      std::size_t end = FindDelimiter(pos_);
      std::size_t begin = pos_;
      pos_ = end < text_.size() ? end + 1 : end;
      while (begin < end && IsBlank(text_[begin])) ++begin;
      while (end > begin && IsBlank(text_[end - 1])) --end;
      // A piece of blanks only is no token: an empty token means the end.
      if (begin < end) return OutText(std::u16string_view(text_).substr(begin, end - begin), token);
    }
  }

  HRESULT RestOfText(BSTR* rest) override {
    if (!rest) return E_POINTER;
    *rest = nullptr;
    std::u16string_view all(text_);
    return OutText(pos_ < all.size() ? all.substr(pos_) : std::u16string_view(), rest);
  }

  HRESULT TokenToDouble(BSTR token, double* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    return Guarded([&] { return ParseLeadingNumber(View(token), value); });
  }

 private:
  bool IsDelimiter(char16_t c) const { return delimiters_.test(c); }

  std::size_t FindDelimiter(std::size_t from) const {
    while (from < text_.size() && !IsDelimiter(text_[from])) ++from;
    return from;
  }

  std::u16string text_;
  std::bitset<65536> delimiters_;
  std::u16string delimiterList_;
  std::size_t pos_ = 0;
  bool endGiven_ = false;
};

}  // namespace

[[nodiscard]] HRESULT ParseLeadingNumber(std::u16string_view token, double* value) {
  return ka::ParseLeadingNumber(token, value);
}

}  // namespace ka::host

KA_HOST_CLASS(CLSID_GPTokenizer, ka::host::GPTokenizer)
