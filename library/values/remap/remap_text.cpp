#include "library/values/remap/remap_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "library/skeleton/value_skeleton.h"
#include "platform/number_rule.h"

namespace ka::values::remap {

namespace {

constexpr std::u16string_view kNoData = u"NODATA";
constexpr std::u16string_view kBlanks = u" \t\r\n";

// Paths longer than this name nothing a file system holds; longer texts are
// never looked up as files or tables.
constexpr std::size_t kMaxPathUnits = 4096;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
// What the host tokenizer trims from its tokens: the blanks and \v, \f.
bool IsTokenBlank(char16_t c) { return IsBlank(c) || c == u'\v' || c == u'\f'; }

// What ends a field of a string record in the one-pass split: a blank, the
// record's ";" or a single quote; one look-up a character.
constexpr std::array<bool, 128> kFieldEnds = [] {
  std::array<bool, 128> ends{};
  for (char c : {' ', '\t', '\r', '\n', ';', '\''}) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();
bool EndsField(char16_t c) { return c < kFieldEnds.size() && kFieldEnds[c]; }
// The same for a number record, where quotes are no delimiter.
bool EndsNumberField(char16_t c) { return c < kFieldEnds.size() && c != u'\'' && kFieldEnds[c]; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsNoData(std::u16string_view s) { return s.size() == kNoData.size() && EqualsNoCase(s, kNoData); }

// The character rules of number records: digits, "." "," and "-", and the
// exponent this value's own text writes for very small and very large
// numbers ("1.0000000000000001e-05", "1e+20"): after a mantissa with a
// digit, "e", a sign and two or more digits. Without it the text of a valid
// value would not read back; other exponent spellings ("1e5", "1E+05") stay
// refused as before.
// One pass: mantissa characters up to the first "e", then the exponent.
bool OnlyNumberChars(std::u16string_view s) {
  std::size_t i = 0;
  bool digit = false;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= u'0' && c <= u'9')
      digit = true;
    else if (c != u'.' && c != u',' && c != u'-')
      break;
  }
  if (i == s.size()) return true;
  if (s[i] != u'e' || !digit || s.size() - i < 4 || (s[i + 1] != u'+' && s[i + 1] != u'-')) return false;
  for (i += 2; i < s.size(); ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}
bool OnlyIntegerChars(std::u16string_view s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || c == u'-')) return false;
  return true;
}

void AppendAscii(std::u16string* out, const char* s, int n) {
  if (n <= 0) return;
  const std::size_t at = out->size();
  out->resize(at + static_cast<std::size_t>(n));
  char16_t* d = out->data() + at;
  for (int i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(s[i]);
}

// The C library's "%.17g" text, which std::to_chars writes byte for byte
// (the tests compare the two over many numbers) without the format parse.
void AppendNumber(std::u16string* out, double d) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
  AppendAscii(out, buf, r.ec == std::errc() ? static_cast<int>(r.ptr - buf) : 0);
}

void AppendInteger(std::u16string* out, LONG v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int32_t>(v));
  AppendAscii(out, buf, static_cast<int>(r.ptr - buf));
}

void AppendMapping(std::u16string* out, LONG value, VARIANT_BOOL toNoData) {
  out->push_back(u' ');
  if (toNoData)
    out->append(kNoData);
  else
    AppendInteger(out, value);
}

// Room in the remap for the records of a text: at most one a ";" and one
// more, so the list grows once. The count is of the text in hand, so the
// room is bounded by real data. A remap that cannot make room ahead simply
// grows as records come.
[[nodiscard]] HRESULT ReserveForText(IRemap* remap, std::u16string_view text) {
  auto room = QueryAs<IRemapReserve>(remap);
  if (!room) return S_OK;
  const std::size_t most = static_cast<std::size_t>(std::count(text.begin(), text.end(), u';')) + 1;
  return room->ReserveRecords(static_cast<ULONG>(std::min<std::size_t>(most, 0xFFFFFFFFu)));
}

// The content of the file a text names, when it names one.
bool ReadRemapFile(std::u16string_view text, std::u16string* content, bool* tooLarge) {
  *tooLarge = false;
  std::u16string_view path = Trim(text);
  if (path.empty() || path.size() > kMaxPathUnits || path.find(u'\0') != std::u16string_view::npos) return false;
  std::filesystem::path p(Utf16ToBytes(path));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec) || ec) return false;
  std::uintmax_t size = std::filesystem::file_size(p, ec);
  if (ec) return false;
  if (size > kMaxRemapFileBytes) {
    *tooLarge = true;
    return true;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  *content = Utf8ToUtf16(view);
  return true;
}

}  // namespace

std::int32_t ReadNewValue(std::u16string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (i < field.size() && field[i] == u'-') {
    negative = true;
    ++i;
  }
  std::int64_t v = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
    v = v * 10 + (field[i] - u'0');
    if (v > kLimit) v = kLimit;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) v = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// ---- Writer -------------------------------------------------------------------------

[[nodiscard]] HRESULT FormatRemapText(IRemap* remap, LONG kind, std::u16string* text) {
  if (!text) return E_POINTER;
  text->clear();
  if (!remap || (kind != GPKaRemapKindNumber && kind != GPKaRemapKindString)) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    LONG count = 0;
    HRESULT hr = remap->get_Count(&count);
    if (FAILED(hr)) return hr;
    // A typical record takes some twenty characters; the count is of records
    // the remap holds, so the reservation is bounded by real data.
    if (count > 0) text->reserve(static_cast<std::size_t>(count) * 24);
    if (kind == GPKaRemapKindNumber) {
      auto numbers = QueryAs<INumberRemap>(remap);
      if (!numbers) return E_FAIL;
      for (LONG i = 0; i < count; ++i) {
        double from = 0, to = 0;
        LONG value = 0;
        VARIANT_BOOL toNoData = VARIANT_FALSE;
        hr = numbers->QueryRecord(i, &from, &to, &value, &toNoData);
        if (FAILED(hr)) return hr;
        if (i > 0) text->push_back(u';');
        AppendNumber(text, from);
        if (from != to) {
          text->push_back(u' ');
          AppendNumber(text, to);
        }
        AppendMapping(text, value, toNoData);
      }
    } else {
      auto strings = QueryAs<IStringRemap>(remap);
      if (!strings) return E_FAIL;
      for (LONG i = 0; i < count; ++i) {
        Bstr t;
        LONG value = 0;
        VARIANT_BOOL toNoData = VARIANT_FALSE;
        hr = strings->QueryRecord(i, t.Out(), &value, &toNoData);
        if (FAILED(hr)) return hr;
        if (i > 0) text->push_back(u';');
        std::u16string_view s = t.View();
        // Every character the record parser splits at counts as a blank.
        bool quote = s.find_first_of(kBlanks) != std::u16string_view::npos;
        if (quote) text->push_back(u'\'');
        text->append(s);
        if (quote) text->push_back(u'\'');
        AppendMapping(text, value, toNoData);
      }
    }
    VARIANT_BOOL mapped = VARIANT_FALSE;
    LONG noData = 0;
    hr = remap->QueryNoData(&mapped, &noData);
    if (FAILED(hr)) return hr;
    if (mapped) {
      text->append(u";NODATA ");
      AppendInteger(text, noData);
    }
    return S_OK;
  });
}

// ---- Table path ------------------------------------------------------------------------

[[nodiscard]] HRESULT FindRemapTable(std::u16string_view text, ComPtr<IUnknown>* table) {
  if (!table) return E_POINTER;
  table->Reset();
  return skel::Guarded([&]() -> HRESULT {
    std::u16string_view path = Trim(text);
    if (path.empty() || path.size() > kMaxPathUnits || path.find(u'\0') != std::u16string_view::npos) return S_FALSE;
    // A table path names its directory: "<directory>/<table>".
    std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos || slash + 1 == path.size()) return S_FALSE;
    Bstr directory(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
    Bstr name(path.substr(slash + 1));
    static constexpr std::array<const CLSID*, 3> kWorkspaces{
        &CLSID_CsvFolderWorkspaceFactory, &CLSID_GeoPackageWorkspaceFactory, &CLSID_SpreadsheetWorkspaceFactory};
    for (const CLSID* clsid : kWorkspaces) {
      auto factory = skel::MakeHostObject<ITableWorkspaceFactory>(*clsid);
      if (!factory) continue;
      ComPtr<IUnknown> opened;
      if (FAILED(factory->OpenFromPath(directory.Get(), opened.Put())) || !opened) continue;
      auto workspace = opened.As<ITableWorkspace>();
      if (!workspace) continue;
      ComPtr<IUnknown> found;
      if (SUCCEEDED(workspace->OpenTable(name.Get(), found.Put())) && found) {
        *table = std::move(found);
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

// ---- Number records ------------------------------------------------------------------------

[[nodiscard]] HRESULT ParseNumberRecords(std::u16string_view text, IGPTokenizer* tokenizer, IRemap* remap,
                                         INumberRemap* numbers, ParseResult* result) {
  if (!tokenizer || !remap || !numbers || !result) return E_POINTER;
  *result = ParseResult::Ok();
  return skel::Guarded([&]() -> HRESULT {
    std::u16string fromFile;
    bool tooLarge = false;
    if (ReadRemapFile(text, &fromFile, &tooLarge)) {
      if (tooLarge) {
        *result = ParseResult::Invalid();
        return S_OK;
      }
      text = fromFile;
    }
    text = Trim(text);
    if (text.empty()) {
      *result = ParseResult::Invalid();
      return S_OK;
    }
    // The tokenizer's number rule decides what a field is worth; it is the
    // runtime's, called here on the field in place.
    auto toDouble = [](std::u16string_view field, double* value) -> HRESULT {
      ParseLeadingNumber(field, value);
      return S_OK;
    };
    bool noDataSeen = false;
    HRESULT status = S_OK;
    // One pass: records end at ";", fields at blanks, both found in the
    // same walk; empty records (only blanks) are skipped, and past a fourth
    // field the record has too many.
    const char16_t* const begin = text.data();
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
      std::array<std::u16string_view, 3> f;
      std::size_t n = 0;
      std::size_t q = pos;
      while (q < size && begin[q] != u';') {
        if (IsBlank(begin[q])) {
          ++q;
          continue;
        }
        const std::size_t fieldStart = q;
        while (q < size && !EndsNumberField(begin[q])) ++q;
        if (n < f.size()) f[n] = std::u16string_view(begin + fieldStart, q - fieldStart);
        if (n <= f.size()) ++n;
      }
      pos = q + 1;
      if (n == 0) continue;
      if (n < 2 || n > 3) {
        *result = ParseResult::Fail(kMsgWrongFieldCount);
        break;
      }
      if (IsNoData(f[0])) {
        if (noDataSeen) {
          *result = ParseResult::Fail(kMsgWrongFieldCount);
          break;
        }
        noDataSeen = true;
        status = remap->MapNoData(ReadNewValue(f[1]));
        if (FAILED(status)) break;
        continue;
      }
      double from = 0;
      if (!OnlyNumberChars(f[0])) {
        *result = ParseResult::Fail(kMsgBadNumber);
        break;
      }
      status = toDouble(f[0], &from);
      if (FAILED(status)) break;
      if (n == 2) {
        if (IsNoData(f[1])) {
          status = numbers->MapRangeToNoData(from, from);
          if (FAILED(status)) break;
          continue;
        }
        if (!OnlyIntegerChars(f[1])) {
          *result = ParseResult::Fail(OnlyNumberChars(f[1]) ? kMsgBadNewValue : kMsgBadNumber);
          break;
        }
        status = numbers->MapValue(from, ReadNewValue(f[1]));
        if (FAILED(status)) break;
        continue;
      }
      double to = 0;
      if (!IsNoData(f[1]) && !OnlyNumberChars(f[1])) {
        *result = ParseResult::Fail(kMsgBadNumber);
        break;
      }
      status = toDouble(f[1], &to);
      if (FAILED(status)) break;
      if (IsNoData(f[2])) {
        status = numbers->MapRangeToNoData(from, to);
        if (FAILED(status)) break;
        continue;
      }
      if (!OnlyIntegerChars(f[2])) {
        *result = ParseResult::Fail(kMsgBadNewValue);
        break;
      }
      status = numbers->MapRange(from, to, ReadNewValue(f[2]));
      if (FAILED(status)) break;
    }
    return status;
  });
}

// ---- String records ------------------------------------------------------------------------

[[nodiscard]] HRESULT ParseStringRecords(std::u16string_view text, IGPTokenizer* records, IGPTokenizer* fields,
                                         IRemap* remap, IStringRemap* strings, ParseResult* result) {
  if (!remap || !strings || !result) return E_POINTER;
  *result = ParseResult::Ok();
  return skel::Guarded([&]() -> HRESULT {
    text = Trim(text);
    auto unwrap = [&](char16_t open, char16_t close) {
      if (text.size() >= 2 && text.front() == open && text.back() == close) text = text.substr(1, text.size() - 2);
    };
    unwrap(u'"', u'"');
    unwrap(u'(', u')');
    if (!records || !fields) {
      *result = ParseResult::Invalid();
      return S_OK;
    }
    // The host tokenizer's merged tokens, taken in place: records are the
    // pieces between runs of ";", fields the pieces of a record between runs
    // of blanks, or of single quotes when the record holds one; each piece
    // trimmed of blanks, blank-only pieces skipped. One pass a record: its
    // fields are split at blanks while its end is looked for, and only a
    // record with a quote is split again, at its quotes.
    const char16_t* const begin = text.data();
    const std::size_t size = text.size();
    // The piece [a, b) trimmed; false when nothing is left.
    auto trimmed = [&](std::size_t a, std::size_t b, std::u16string_view* piece) {
      while (a < b && IsTokenBlank(begin[a])) ++a;
      while (b > a && IsTokenBlank(begin[b - 1])) --b;
      if (a == b) return false;
      *piece = std::u16string_view(begin + a, b - a);
      return true;
    };
    // The fields of the quoted record [a, end): pieces between quotes.
    auto quotedFields = [&](std::size_t a, std::size_t end, std::u16string_view* pieces) {
      std::size_t n = 0;
      while (a < end && n < 3) {
        std::size_t b = a;
        while (b < end && begin[b] != u'\'') ++b;
        if (trimmed(a, b, &pieces[n])) ++n;
        a = b + 1;
      }
      return n;
    };
    // The host's remap takes each record's text where it stands; another
    // remap gets a text of its own per record.
    auto fill = QueryAs<IStringRemapFill>(strings);
    HRESULT reserved = ReserveForText(remap, text);
    if (FAILED(reserved)) return reserved;
    bool noDataSeen = false;
    std::size_t pos = 0;
    while (pos < size) {
      if (begin[pos] == u';') {
        ++pos;
        continue;
      }
      const std::size_t recordStart = pos;
      std::u16string_view f[3];
      std::size_t n = 0;
      bool quoted = false;
      std::size_t q = pos;
      while (q < size && begin[q] != u';') {
        const char16_t c = begin[q];
        if (c == u'\'') {
          quoted = true;
          break;
        }
        if (IsBlank(c)) {
          ++q;
          continue;
        }
        const std::size_t fieldStart = q;
        while (q < size && !EndsField(begin[q])) ++q;
        if (q < size && begin[q] == u'\'') {
          quoted = true;
          break;
        }
        if (n < 3 && trimmed(fieldStart, q, &f[n])) ++n;
      }
      if (quoted) {
        while (q < size && begin[q] != u';') ++q;
        n = quotedFields(recordStart, q, f);
      }
      pos = q + 1;
      if (n == 0 && !quoted) continue;  // a record of blanks only; quotes alone are no field
      if (n == 3) {
        *result = ParseResult::Fail(kMsgWrongFieldCount);
        return S_OK;
      }
      if (n < 2) {
        *result = ParseResult::Invalid();
        return S_OK;
      }
      const std::u16string_view first = f[0];
      const std::u16string_view second = f[1];
      HRESULT hr = S_OK;
      if (IsNoData(first)) {
        if (noDataSeen) {
          *result = ParseResult::Fail(kMsgWrongFieldCount);
          return S_OK;
        }
        noDataSeen = true;
        // "NODATA NODATA" says nothing new.
        if (!IsNoData(second)) {
          hr = remap->MapNoData(ReadNewValue(second));
          if (FAILED(hr)) return hr;
        }
        continue;
      }
      const bool toNoData = IsNoData(second);
      if (!toNoData && !OnlyIntegerChars(second)) {
        *result = ParseResult::InvalidAsError();
        return S_OK;
      }
      const LONG newValue = toNoData ? 0 : ReadNewValue(second);
      if (fill) {
        hr = fill->MapTextSpan(first.data(), static_cast<ULONG>(first.size()), newValue,
                               toNoData ? VARIANT_TRUE : VARIANT_FALSE);
      } else {
        Bstr t(first);
        hr = toNoData ? strings->MapTextToNoData(t.Get()) : strings->MapText(t.Get(), newValue);
      }
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

}  // namespace ka::values::remap
