#include "library/import/legacy_vocabulary.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>

namespace ka::import {

namespace {

constexpr std::u16string_view kTagNames[] = {u"",
#define KA_TAG_NAME(t) u## #t,
                                             KA_LEGACY_TAGS(KA_TAG_NAME)
#undef KA_TAG_NAME
};
constexpr std::size_t kTagCount = std::size(kTagNames);
// No tag of the vocabulary is longer; folding keeps the length.
constexpr std::size_t kLongestTag = 24;

char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  std::u16string_view one(&c, 1);
  return ka::ToLower(ka::ToUpper(one))[0];
}

// A tag as a length-prefixed string that lives in the table itself: the
// byte count in the four bytes before the text, as every BSTR has it. Such
// a text is only ever passed in, never freed.
struct TagText {
  std::uint32_t bytes = 0;
  char16_t text[kLongestTag + 1] = {};
};
static_assert(offsetof(TagText, text) == sizeof(std::uint32_t));

struct TagTable {
  // Folded names, kept here so that the map's keys can be views of them and
  // a look-up needs no allocation.
  std::array<std::u16string, kTagCount> folded;
  std::unordered_map<std::u16string_view, Tag> byFolded;
  std::array<TagText, kTagCount> texts;
  TagTable() {
    for (std::size_t i = 1; i < kTagCount; ++i) {
      folded[i] = FoldCase(kTagNames[i]);
      byFolded.emplace(folded[i], static_cast<Tag>(i));
      texts[i].bytes = static_cast<std::uint32_t>(kTagNames[i].size() * sizeof(char16_t));
      kTagNames[i].copy(texts[i].text, kTagNames[i].size());
    }
  }
};

const TagTable& Tags() {
  static const TagTable table;
  return table;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

}  // namespace

std::u16string FoldCase(std::u16string_view text) {
  std::u16string r(text);
  for (auto& c : r) c = FoldChar(c);
  return r;
}

void FoldCaseInto(std::u16string_view text, std::u16string* out) {
  out->assign(text);
  for (auto& c : *out) c = FoldChar(c);
}

Tag ClassifyTag(std::u16string_view text) {
  if (text.empty() || text.size() > kLongestTag) return Tag::Unknown;
  char16_t buffer[kLongestTag];
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = FoldChar(text[i]);
  const auto& map = Tags().byFolded;
  auto it = map.find(std::u16string_view(buffer, text.size()));
  return it == map.end() ? Tag::Unknown : it->second;
}

std::u16string_view TagName(Tag tag) {
  auto i = static_cast<std::size_t>(tag);
  return i < kTagCount ? kTagNames[i] : std::u16string_view();
}

BSTR TagBstr(Tag tag) {
  auto i = static_cast<std::size_t>(tag);
  // The table is never changed after it is built; the text is only read.
  return i < kTagCount ? const_cast<BSTR>(Tags().texts[i].text) : nullptr;
}

bool IsKeyword(std::u16string_view text, std::u16string_view keyword) {
  return !text.empty() && ka::EqualsNoCase(text, keyword);
}

bool ReadBool(std::u16string_view text) { return IsKeyword(text, u"TRUE"); }

LONG ReadLong(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<LONG>::max()} + 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > kLimit) value = kLimit;  // saturate; further digits change nothing
  }
  if (negative) return static_cast<LONG>(-value);
  return value >= kLimit ? std::numeric_limits<LONG>::max() : static_cast<LONG>(value);
}

double ReadDouble(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == u'+') ++i;
  // The characters a decimal number can be made of, narrowed; from_chars
  // then takes the longest number at their start.
  std::string narrow;
  for (std::size_t j = i; j < text.size(); ++j) {
    char16_t c = text[j];
    bool numberish = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E' ||
                     (c < 0x80 && std::isalpha(static_cast<unsigned char>(c)));
    if (!numberish) break;
    narrow.push_back(static_cast<char>(c));
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Overflow saturates to an infinity, underflow to zero, as strtod does.
    bool negative = !narrow.empty() && narrow[0] == '-';
    std::size_t e = narrow.find_first_of("eE");
    bool tiny = e != std::string::npos && e + 1 < narrow.size() && narrow[e + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return 0.0;
  return value;
}

LONG ExtentTypeCode(std::u16string_view text) {
  if (IsKeyword(text, u"MAXOF")) return 1;
  if (IsKeyword(text, u"MINOF")) return 2;
  return 3;
}

[[nodiscard]] HRESULT UnitsCode(std::u16string_view text, LONG* code) {
  struct Entry {
    std::u16string_view word;
    LONG code;
  };
  static constexpr Entry kUnits[] = {
      {u"Unknown", 0},        {u"Inches", 1},
      {u"Inch", 1},           {u"Points", 2},
      {u"Point", 2},          {u"Feet", 3},
      {u"Foot", 3},           {u"Yards", 4},
      {u"Yard", 4},           {u"Miles", 5},
      {u"Mile", 5},           {u"NauticalMiles", 6},
      {u"NauticalMile", 6},   {u"Millimeters", 7},
      {u"Millimeter", 7},     {u"Centimeters", 8},
      {u"Centimeter", 8},     {u"Meters", 9},
      {u"Meter", 9},          {u"Kilometers", 10},
      {u"Kilometer", 10},     {u"DecimalDegrees", 11},
      {u"DecimalDegree", 11}, {u"Degrees", 11},
      {u"Degree", 11},        {u"Decimeters", 12},
      {u"Decimeter", 12},
  };
  *code = 0;
  if (text.empty()) return S_OK;
  for (const auto& e : kUnits) {
    if (ka::EqualsNoCase(text, e.word)) {
      *code = e.code;
      return S_OK;
    }
  }
  return S_FALSE;
}

std::u16string MakeIntermediatePath(std::u16string_view path, LONG number) {
  std::string digitsNarrow = std::to_string(number);
  std::u16string digits(digitsNarrow.begin(), digitsNarrow.end());
  // Folder: up to the last separator; extension: from the last dot of the
  // file name on.
  std::size_t slash = path.find_last_of(u"/\\");
  std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
  std::u16string_view name = path.substr(nameStart);
  std::size_t dot = name.find_last_of(u'.');
  std::u16string_view base = dot == std::u16string_view::npos ? name : name.substr(0, dot);
  std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
  constexpr std::size_t kLongest = 13;
  if (base.size() + digits.size() > kLongest) {
    std::size_t keep = digits.size() >= kLongest ? 0 : kLongest - digits.size();
    // Never split a surrogate pair.
    if (keep > 0 && keep < base.size() && base[keep] >= 0xDC00 && base[keep] <= 0xDFFF) --keep;
    base = base.substr(0, keep);
  }
  std::u16string result(path.substr(0, nameStart));
  result.append(base).append(digits).append(ext);
  return result;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view file) {
  if (folder.empty() || (!file.empty() && file[0] == u'/')) return std::u16string(file);
  std::u16string result(folder);
  if (result.back() != u'/' && result.back() != u'\\') result.push_back(u'/');
  result.append(file);
  return result;
}

}  // namespace ka::import
