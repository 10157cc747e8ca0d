/*
 * Looks a keyword up in a comma-separated list, ignoring case, and turns its 1-based position into
 * a code through a table; a separate conversion reads a 32-bit integer from the start of a text.
 */
#include "library/utility/keyword_lists.h"

#include <limits>

#include "platform/bstr.h"

namespace ka::utility {

std::u16string UpperKeyword(std::u16string_view s) { return ToUpper(s); }

std::optional<LONG> KeywordPosition(std::u16string_view keyword, std::u16string_view list) {
  const std::u16string wanted = ToUpper(keyword);
  LONG position = 0;
  std::optional<LONG> found;
  ForEachKeyword(list, [&](const std::u16string& item) {
    ++position;
    if (item == wanted) found = position;
    // False ends the walk at the first match, so a repeated keyword keeps its lowest position.
    return !found;
  });
  return found;
}

std::optional<LONG> KeywordCode(std::u16string_view keyword, const KeywordTable& table) {
  std::optional<LONG> position = KeywordPosition(keyword, table.list);
  if (!position) return std::nullopt;
  if (table.codes.empty()) return position;
  // Position 2 reads codes[1]; a position past the end of the codes counts as unknown.
  const std::size_t i = static_cast<std::size_t>(*position - 1);
  return i < table.codes.size() ? std::optional<LONG>(table.codes[i]) : std::nullopt;
}

LONG TextToLong(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  // Accumulated past the 32-bit range it saturates, so a long run of digits
  // costs nothing more than its length.
  constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<LONG>::max()) + 1;
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) v = std::min(v * 10 + (text[i] - u'0'), kLimit);
  // A saturated v is 2147483648: negated it is exactly the lowest LONG, while a positive one must
  // still be cut by one.
  if (negative) return static_cast<LONG>(-v);
  return static_cast<LONG>(std::min<std::int64_t>(v, std::numeric_limits<LONG>::max()));
}

}  // namespace ka::utility
