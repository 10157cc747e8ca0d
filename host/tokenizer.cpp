// The host tokenizer. One pass over the text: every call starts where the
// previous one stopped, so a whole text costs time linear in its length.
// Making one costs one small allocation and no table to clear, and one
// started again forgets the text and the delimiters before.
#include <stdlib.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/tokenizer.h"
#include "platform/number_rule.h"

namespace ka::host {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

class GPTokenizer : public IGPTokenizer, public IGPTokenizerSpans {
 public:
  using Interfaces = InterfaceList<IGPTokenizer, IGPTokenizerSpans>;
  virtual ~GPTokenizer() = default;

  HRESULT Start(BSTR text, BSTR delimiters) override { return StartOn(View(text), View(delimiters)); }

  HRESULT StartSpan(const OLECHAR* text, ULONG length, const OLECHAR* delimiters, ULONG count) override {
    if ((!text && length) || (!delimiters && count)) return E_POINTER;
    return StartOn(std::u16string_view(text ? text : u"", length),
                   std::u16string_view(delimiters ? delimiters : u"", count));
  }

  HRESULT NextToken(BSTR* token) override {
    if (!token) return E_POINTER;
    *token = nullptr;
    if (pos_ >= text_.size()) return S_FALSE;
    std::size_t end = FindDelimiter(pos_);
    std::size_t begin = pos_;
    pos_ = end < text_.size() ? end + 1 : end;
    return OutText(text_.substr(begin, end - begin), token);
  }

  HRESULT NextTokenMerged(BSTR* token) override {
    if (!token) return E_POINTER;
    *token = nullptr;
    std::u16string_view piece;
    if (!NextMerged(&piece)) return S_FALSE;
    return OutText(piece, token);
  }

  HRESULT NextTokenMergedSpan(const OLECHAR** token, ULONG* length) override {
    if (!token || !length) return E_POINTER;
    *token = nullptr;
    *length = 0;
    std::u16string_view piece;
    if (!NextMerged(&piece)) return S_FALSE;
    // The empty token at the end still points into the text.
    *token = piece.data() ? piece.data() : inline_;
    *length = static_cast<ULONG>(piece.size());
    return S_OK;
  }

  HRESULT RestOfText(BSTR* rest) override {
    if (!rest) return E_POINTER;
    *rest = nullptr;
    return OutText(pos_ < text_.size() ? text_.substr(pos_) : std::u16string_view(), rest);
  }

  HRESULT TokenToDouble(BSTR token, double* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    return Guarded([&] { return ParseLeadingNumber(View(token), value); });
  }

  HRESULT SpanToDouble(const OLECHAR* token, ULONG length, double* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    if (!token && length) return E_POINTER;
    return Guarded([&] { return ParseLeadingNumber(std::u16string_view(token ? token : u"", length), value); });
  }

 private:
  HRESULT StartOn(std::u16string_view text, std::u16string_view delimiters) {
    return Guarded([&] {
      SetText(text);
      delimiters_.Set(delimiters);
      pos_ = 0;
      endGiven_ = false;
      return S_OK;
    });
  }

  // The next merged token (runs of delimiters merged, blanks trimmed); the
  // empty token once past the last one, then false.
  bool NextMerged(std::u16string_view* piece) {
    while (true) {
      while (pos_ < text_.size() && delimiters_.Has(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) {
        // The end is reported once, as an empty token, then no more.
        if (endGiven_) return false;
        endGiven_ = true;
        *piece = text_.substr(text_.size());
        return true;
      }
      std::size_t end = FindDelimiter(pos_);
      std::size_t begin = pos_;
      pos_ = end < text_.size() ? end + 1 : end;
      while (begin < end && IsBlank(text_[begin])) ++begin;
      while (end > begin && IsBlank(text_[end - 1])) --end;
      // A piece of blanks only is no token: an empty token means the end.
      if (begin < end) {
        *piece = text_.substr(begin, end - begin);
        return true;
      }
    }
  }

  // The delimiter set. Texts are split at one to a few delimiters, nearly
  // always ASCII: those are bits of a 128-bit mask, the others a short
  // list. A longer list of other characters gets the full table, made only
  // then, so that a tokenizer costs nothing to make and a hostile delimiter
  // list still leaves the split linear in the text.
  class DelimiterSet {
   public:
    void Set(std::u16string_view list) {
      // One delimiter, as nearly every text is split at, is a comparison.
      one_ = list.size() == 1;
      only_ = one_ ? list[0] : u'\0';
      ascii_[0] = ascii_[1] = 0;
      other_.clear();
      // The table is cleared only after a list that used it: a tokenizer
      // restarted per record does not pay for 8 KB each time.
      if (useTable_) table_->reset();
      useTable_ = false;
      for (char16_t d : list) {
        if (d < 128)
          ascii_[d >> 6] |= std::uint64_t(1) << (d & 63);
        else if (other_.find(d) == std::u16string::npos)
          other_.push_back(d);
        if (other_.size() > kShortList) break;
      }
      if (other_.size() > kShortList) {
        if (!table_) table_ = std::make_unique<std::bitset<65536>>();
        for (char16_t d : list) table_->set(d);
        useTable_ = true;
      }
    }
    bool One() const { return one_; }
    char16_t Only() const { return only_; }
    bool Has(char16_t c) const {
      if (one_) return c == only_;
      if (useTable_) return table_->test(c);
      if (c < 128) return (ascii_[c >> 6] >> (c & 63)) & 1;
      return other_.find(c) != std::u16string::npos;
    }

   private:
    static constexpr std::size_t kShortList = 8;
    std::uint64_t ascii_[2] = {0, 0};
    std::u16string other_;
    std::unique_ptr<std::bitset<65536>> table_;
    bool useTable_ = false;
    bool one_ = false;
    char16_t only_ = u'\0';
  };

  // The text is copied (the caller's string lives only for the call); a
  // short one, as most parameter texts are, into the object itself.
  void SetText(std::u16string_view text) {
    if (text.size() <= kInline) {
      std::copy(text.begin(), text.end(), inline_);
      text_ = std::u16string_view(inline_, text.size());
      // A tokenizer kept for many texts does not hold on to a long one.
      if (long_.capacity() > kKeepLong) std::u16string().swap(long_);
    } else {
      long_.assign(text);
      text_ = long_;
    }
  }

  std::size_t FindDelimiter(std::size_t from) const {
    if (delimiters_.One()) {
      const std::size_t at = text_.find(delimiters_.Only(), from);
      return at == std::u16string_view::npos ? text_.size() : at;
    }
    while (from < text_.size() && !delimiters_.Has(text_[from])) ++from;
    return from;
  }

  static constexpr std::size_t kInline = 48;
  static constexpr std::size_t kKeepLong = 4096;
  char16_t inline_[kInline];
  std::u16string long_;
  std::u16string_view text_;
  DelimiterSet delimiters_;
  std::size_t pos_ = 0;
  bool endGiven_ = false;
};

}  // namespace

[[nodiscard]] HRESULT ParseLeadingNumber(std::u16string_view token, double* value) {
  return ka::ParseLeadingNumber(token, value);
}

}  // namespace ka::host

KA_HOST_CLASS(CLSID_GPTokenizer, ka::host::GPTokenizer)
