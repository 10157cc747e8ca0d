/*
 * Turns remap records into text and back. FormatRemapText writes records joined by ";" with an
 * optional NODATA record last, and the two parsers split such text and feed each record straight
 * into the host remap they are given. Number text may instead name a file whose content is then
 * parsed, while FindRemapTable looks for a table that a path names. The parsers answer on two
 * channels: a failing HRESULT stands for a host or argument failure, and ParseResult tells whether
 * the text itself was acceptable. Records mapped before a bad one stay in the remap.
 */
#include "values/remap/remap_text.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "framework/value_skeleton.h"

namespace ka::values::remap {

namespace {

constexpr std::u16string_view kNoData = u"NODATA";
// Must list the same characters as IsBlank. This set separates fields in number records and in
// unquoted string records, and it also decides when FormatRemapText quotes a text.
constexpr std::u16string_view kBlanks = u" \t\r\n";

// Paths longer than this name nothing a file system holds; longer texts are
// never looked up as files or tables.
constexpr std::size_t kMaxPathUnits = 4096;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Returns a view into the caller's buffer, not a copy, so the buffer must outlive the result. A
// text of blanks alone gives an empty view.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsNoData(std::u16string_view s) { return EqualsNoCase(s, kNoData); }

// The character rules of number records: digits, "." "," and "-", and the
// exponent this value's own text writes for very small and very large
// numbers ("1.0000000000000001e-05", "1e+20"): after a mantissa with a
// digit, "e", a sign and two or more digits. Without it the text of a valid
// value would not read back; other exponent spellings ("1e5", "1E+05") stay
// refused as before.
bool OnlyMantissaChars(std::u16string_view s) {
  // Looks at characters only, not at their order or number. What the field is worth is settled
  // later by the tokenizer.
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u',' || c == u'-')) return false;
  return true;
}
bool OnlyNumberChars(std::u16string_view s) {
  // Splits at the first "e": "1.5e-05" gives the mantissa "1.5" and the exponent "-05". A second
  // "e" lands in the exponent and is refused by the digit loop.
  const std::size_t e = s.find(u'e');
  if (e == std::u16string_view::npos) return OnlyMantissaChars(s);
  std::u16string_view mantissa = s.substr(0, e), exponent = s.substr(e + 1);
  if (!OnlyMantissaChars(mantissa) || mantissa.find_first_of(u"0123456789") == std::u16string_view::npos) return false;
  // Three characters are a sign and two digits, so "+20" passes and "+5" does not.
  if (exponent.size() < 3 || (exponent.front() != u'+' && exponent.front() != u'-')) return false;
  for (char16_t c : exponent.substr(1))
    if (c < u'0' || c > u'9') return false;
  return true;
}
// New values are whole numbers. A field such as "1.5" passes OnlyNumberChars but fails here, which
// lets the number parser report a bad new value instead of a bad number.
bool OnlyIntegerChars(std::u16string_view s) {
  for (char16_t c : s)
    if (!((c >= u'0' && c <= u'9') || c == u'-')) return false;
  return true;
}

void AppendAscii(std::u16string* out, const char* s, int n) {
  // A negative count is how snprintf reports an error; nothing is appended then. The callers'
  // buffers must hold the whole output, because a truncated snprintf returns the full length and
  // not the length written.
  if (n <= 0) return;
  out->append(s, s + n);
}

// Seventeen significant digits are enough for a double to read back as the same value. The price
// is longer text: 0.1 is written as "0.10000000000000001".
void AppendNumber(std::u16string* out, double d) {
  char buf[40];
  AppendAscii(out, buf, std::snprintf(buf, sizeof buf, "%.17g", d));
}

void AppendInteger(std::u16string* out, LONG v) {
  char buf[16];
  AppendAscii(out, buf, std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v)));
}

// Writes the last field of a record with its leading blank. The value is ignored when toNoData is
// set.
void AppendMapping(std::u16string* out, LONG value, VARIANT_BOOL toNoData) {
  out->push_back(u' ');
  if (toNoData)
    out->append(kNoData);
  else
    AppendInteger(out, value);
}

// The content of the file a text names, when it names one.
bool ReadRemapFile(std::u16string_view text, std::u16string* content, bool* tooLarge) {
  *tooLarge = false;
  std::u16string_view path = Trim(text);
  // An embedded null would cut the path short once it is passed on as a C string, so such a text
  // is not looked up.
  if (path.empty() || path.size() > kMaxPathUnits || path.find(u'\0') != std::u16string_view::npos) return false;
  std::filesystem::path p(Utf16ToUtf8(path));
  std::error_code ec;
  // The error_code overloads report failure without throwing. A directory or a missing file gives
  // false, and the caller then parses the text itself as records.
  if (!std::filesystem::is_regular_file(p, ec) || ec) return false;
  std::uintmax_t size = std::filesystem::file_size(p, ec);
  if (ec) return false;
  if (size > kMaxRemapFileBytes) {
    *tooLarge = true;
    // True here means that the text did name a file, so the caller refuses it and does not try to
    // parse the path as records. The content is left untouched.
    return true;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The read can return fewer bytes than the size asked for earlier; without this cut the rest
  // would stay as null characters in the text.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  std::string_view view(bytes);
  // A UTF-8 byte order mark would otherwise cling to the first field and make it fail the
  // character check.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  *content = Utf8ToUtf16(view);
  return true;
}

// Splits at any of `seps`, skipping empty pieces; calls f(piece) for each
// until it answers false. Pieces are trimmed of blanks.
template <class F>
void ForEachPiece(std::u16string_view s, std::u16string_view seps, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = s.find_first_of(seps, i);
    // The last piece needs no separator after it. "1 2;;3 4;" therefore gives just two pieces, "1
    // 2" and "3 4".
    if (end == std::u16string_view::npos) end = s.size();
    std::u16string_view piece = Trim(s.substr(i, end - i));
    i = end + 1;
    if (!piece.empty() && !f(piece)) return;
  }
}

}  // namespace

// Reads an optional minus and the digits after it, and stops at the first other character. "12-3"
// gives 12, and an empty field or a lone "-" gives 0. Out-of-range values are clamped and not
// reported.
std::int32_t ReadNewValue(std::u16string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (i < field.size() && field[i] == u'-') {
    negative = true;
    ++i;
  }
  std::int64_t v = 0;
  // One above the largest 32-bit value, so that -2147483648 can still be reached after the sign is
  // applied. Clamping at every digit also keeps v * 10 far from overflowing 64 bits. "9999999999"
  // ends as 2147483647 and "-9999999999" as -2147483648.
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

HRESULT FormatRemapText(IRemap* remap, LONG kind, std::u16string* text) {
  if (!text) return E_POINTER;
  text->clear();
  // A missing remap or another kind is not an error: the text stays empty and the call succeeds.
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
        // A range with equal ends is written as a single value, which the parser reads as a
        // two-field record. Mapping 5 to 1 and the range 1 to 5 to 2 gives "5 1;1 5 2".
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
    // The separator is written even when there are no records, giving for example ";NODATA 7". The
    // number parser skips the empty piece in front of it.
    if (mapped) {
      text->append(u";NODATA ");
      AppendInteger(text, noData);
    }
    return S_OK;
  });
}

// ---- Table path ------------------------------------------------------------------------

HRESULT FindRemapTable(std::u16string_view text, ComPtr<IUnknown>* table) {
  // S_OK comes with a table and S_FALSE means that the text names none, so callers have to compare
  // with S_OK and not just test for success.
  if (!table) return E_POINTER;
  table->Reset();
  return skel::Guarded([&]() -> HRESULT {
    std::u16string_view path = Trim(text);
    if (path.empty() || path.size() > kMaxPathUnits || path.find(u'\0') != std::u16string_view::npos) return S_FALSE;
    // A table path names its directory: "<directory>/<table>".
    std::size_t slash = path.rfind(u'/');
    // Both parts are needed: a bare name has no directory, and a path ending in "/" has no table
    // name.
    if (slash == std::u16string_view::npos || slash + 1 == path.size()) return S_FALSE;
    // "/data/zones" gives "/data" and "zones". For "/zones" the slash itself is kept as the
    // directory, since cutting before it would leave an empty one.
    Bstr directory(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
    Bstr name(path.substr(slash + 1));
    static constexpr std::array<const CLSID*, 3> kWorkspaces{
        &CLSID_CsvFolderWorkspaceFactory, &CLSID_GeoPackageWorkspaceFactory, &CLSID_SpreadsheetWorkspaceFactory};
    // The first workspace that opens the directory and finds the table wins, so the order of the
    // list matters. A failure at any step only moves on to the next factory.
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

HRESULT ParseNumberRecords(std::u16string_view text, IGPTokenizer* tokenizer, IRemap* remap, INumberRemap* numbers,
                           ParseResult* result) {
  if (!tokenizer || !remap || !numbers || !result) return E_POINTER;
  *result = ParseResult::Ok();
  return skel::Guarded([&]() -> HRESULT {
    // Must be declared outside the block that fills it, because text becomes a view into this
    // string and is used until the end.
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
    // The host's number rule decides what a field is worth.
    auto toDouble = [&](std::u16string_view field, double* value) -> HRESULT {
      // The tokenizer takes a BSTR, while the field is only a slice of a longer text, so it has to
      // be copied first.
      Bstr token(field);
      HRESULT hr = tokenizer->TokenToDouble(token.Get(), value);
      return FAILED(hr) ? hr : S_OK;
    };
    bool noDataSeen = false;
    HRESULT status = S_OK;
    // The callback returns false to stop at the first bad record. It leaves either a result for
    // faulty text or a failing status for a host call; the status is returned after the loop.
    ForEachPiece(text, u";", [&](std::u16string_view record) {
      std::array<std::u16string_view, 3> f;
      std::size_t n = 0;
      ForEachPiece(record, kBlanks, [&](std::u16string_view field) {
        if (n == f.size()) {
          // Raising n to 4 makes the count check after the loop refuse the record.
          ++n;  // a fourth field: too many, no need to look further
          return false;
        }
        f[n++] = field;
        return true;
      });
      if (n < 2 || n > 3) {
        *result = ParseResult::Fail(kMsgWrongFieldCount);
        return false;
      }
      // Tested before the number check, which would refuse the letters. "NODATA 7" maps NoData to
      // 7, and a second NODATA record is an error.
      if (IsNoData(f[0])) {
        if (noDataSeen) {
          *result = ParseResult::Fail(kMsgWrongFieldCount);
          return false;
        }
        noDataSeen = true;
        status = remap->MapNoData(ReadNewValue(f[1]));
        return SUCCEEDED(status);
      }
      double from = 0;
      if (!OnlyNumberChars(f[0])) {
        *result = ParseResult::Fail(kMsgBadNumber);
        return false;
      }
      status = toDouble(f[0], &from);
      if (FAILED(status)) return false;
      if (n == 2) {
        if (IsNoData(f[1])) {
          // A single value is sent to NoData as a range whose two ends are equal.
          status = numbers->MapRangeToNoData(from, from);
          return SUCCEEDED(status);
        }
        if (!OnlyNumberChars(f[1])) {
          *result = ParseResult::Fail(kMsgBadNumber);
          return false;
        }
        // The order of the two checks picks the message: "abc" is a bad number, while "1.5" is a
        // number but a bad new value.
        if (!OnlyIntegerChars(f[1])) {
          *result = ParseResult::Fail(kMsgBadNewValue);
          return false;
        }
        status = numbers->MapValue(from, ReadNewValue(f[1]));
        return SUCCEEDED(status);
      }
      double to = 0;
      if (!IsNoData(f[1]) && !OnlyNumberChars(f[1])) {
        *result = ParseResult::Fail(kMsgBadNumber);
        return false;
      }
      status = toDouble(f[1], &to);
      if (FAILED(status)) return false;
      if (IsNoData(f[2])) {
        status = numbers->MapRangeToNoData(from, to);
        return SUCCEEDED(status);
      }
      if (!OnlyIntegerChars(f[2])) {
        *result = ParseResult::Fail(kMsgBadNewValue);
        return false;
      }
      // Reached with three fields, so "1 5 2" maps the range from 1 to 5 to the new value 2.
      status = numbers->MapRange(from, to, ReadNewValue(f[2]));
      return SUCCEEDED(status);
    });
    return status;
  });
}

// ---- String records ------------------------------------------------------------------------

HRESULT ParseStringRecords(std::u16string_view text, IGPTokenizer* records, IGPTokenizer* fields, IRemap* remap,
                           IStringRemap* strings, ParseResult* result) {
  if (!remap || !strings || !result) return E_POINTER;
  *result = ParseResult::Ok();
  return skel::Guarded([&]() -> HRESULT {
    text = Trim(text);
    auto unwrap = [&](char16_t open, char16_t close) {
      if (text.size() >= 2 && text.front() == open && text.back() == close) text = text.substr(1, text.size() - 2);
    };
    // Each pair is removed at most once, quotes before parentheses. "(a 1;b 2)" with its quotes
    // becomes a 1;b 2.
    unwrap(u'"', u'"');
    unwrap(u'(', u')');
    // Unlike a missing remap, a missing tokenizer counts as an invalid value and not as a pointer
    // error.
    if (!records || !fields) {
      *result = ParseResult::Invalid();
      return S_OK;
    }
    Bstr all(text);
    Bstr recordDelimiters(u";");
    HRESULT started = records->Start(all.Get(), recordDelimiters.Get());
    // Running out of memory is passed on as a failure. Other tokenizer failures are put down to
    // the text and reported as an invalid value.
    if (started == E_OUTOFMEMORY) return started;
    if (FAILED(started)) {
      *result = ParseResult::Invalid();
      return S_OK;
    }
    Bstr quote(u"'");
    Bstr blanks(kBlanks);
    bool noDataSeen = false;
    for (;;) {
      Bstr record;
      HRESULT hr = records->NextTokenMerged(record.Out());
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) {
        *result = ParseResult::Invalid();
        return S_OK;
      }
      // Running out of records is the normal way out, with the result still at the Ok set on
      // entry.
      if (hr != S_OK || record.Empty()) return S_OK;
      // One quote anywhere in the record makes the quote its only delimiter, so the blanks in 'New
      // York' no longer split the text.
      bool quoted = record.View().find(u'\'') != std::u16string_view::npos;
      hr = fields->Start(record.Get(), quoted ? quote.Get() : blanks.Get());
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) {
        *result = ParseResult::Invalid();
        return S_OK;
      }
      std::u16string first, second, third;
      HRESULT a = skel::NextToken(fields, &first);
      // Each field is read only after the one before it was found. A missing field gives S_FALSE,
      // which FAILED does not catch, so "too few" stays distinct from a tokenizer failure.
      HRESULT b = a == S_OK ? skel::NextToken(fields, &second) : S_FALSE;
      HRESULT c = b == S_OK ? skel::NextToken(fields, &third) : S_FALSE;
      if (FAILED(a) || FAILED(b) || FAILED(c)) {
        *result = ParseResult::Invalid();
        return S_OK;
      }
      if (c == S_OK) {
        *result = ParseResult::Fail(kMsgWrongFieldCount);
        return S_OK;
      }
      // A record with one field is an invalid value, while one with more than two gets the field
      // count message.
      if (b != S_OK) {
        *result = ParseResult::Invalid();
        return S_OK;
      }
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
      Bstr t(first);
      if (IsNoData(second)) {
        hr = strings->MapTextToNoData(t.Get());
      } else if (!OnlyIntegerChars(second)) {
        *result = ParseResult::InvalidAsError();
        return S_OK;
      } else {
        hr = strings->MapText(t.Get(), ReadNewValue(second));
      }
      if (FAILED(hr)) return hr;
    }
  });
}

}  // namespace ka::values::remap
