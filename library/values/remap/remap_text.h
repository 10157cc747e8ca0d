// The remap text shared by the three remap values: the writer, the table
// path look-up, and the number-record and string-record parsers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/host_framework.h"
#include "framework/remap_services.h"
#include "interfaces/ka_remap.h"

namespace ka::values::remap {

// The text of a remap: records joined by ";", numbers written with "%.17g",
// texts with a blank quoted, then ";NODATA n" when input NoData is mapped.
// `kind` says how the records are read (GPKaRemapKind); other kinds write
// nothing.
[[nodiscard]] HRESULT FormatRemapText(IRemap* remap, LONG kind, std::u16string* text);

// Tries the text as "<directory>/<table>" in the host's three table
// workspace kinds, in order. S_OK and the table when one is found, S_FALSE
// when none is.
[[nodiscard]] HRESULT FindRemapTable(std::u16string_view text, ComPtr<IUnknown>* table);

// How a parse ended; the values turn it into a message.
struct ParseResult {
  enum class Kind {
    Success,       // the success message
    Code,          // the message for E_FAIL and `code`
    InvalidValue,  // the builder's invalid-value message
    InvalidError,  // the same, with its type set to error
  };
  Kind kind = Kind::Success;
  LONG code = 0;

  static ParseResult Ok() { return {}; }
  static ParseResult Fail(LONG c) { return {Kind::Code, c}; }
  static ParseResult Invalid() { return {Kind::InvalidValue, 0}; }
  static ParseResult InvalidAsError() { return {Kind::InvalidError, 0}; }
};

// Host message codes of the remap texts.
inline constexpr LONG kMsgTableNotLoaded = 10374;
inline constexpr LONG kMsgWrongFieldCount = 10375;
inline constexpr LONG kMsgBadNumber = 10376;
inline constexpr LONG kMsgBadNewValue = 10377;

// Number records into the remap, in text order; records read before an
// error stay. A text naming an existing file is replaced by the file's
// content (UTF-8). `tokenizer` converts the numbers. Status: a failure of
// the host objects only; the outcome is in *result.
[[nodiscard]] HRESULT ParseNumberRecords(std::u16string_view text, IGPTokenizer* tokenizer, IRemap* remap,
                                         INumberRemap* numbers, ParseResult* result);

// String records into the remap, split by the host tokenizers given (one
// for the records, one for a record's fields).
[[nodiscard]] HRESULT ParseStringRecords(std::u16string_view text, IGPTokenizer* records, IGPTokenizer* fields,
                                         IRemap* remap, IStringRemap* strings, ParseResult* result);

// Reads a new value the way a remap text means it: an optional "-", then
// digits up to the first other character; 0 when there are none. Values
// beyond the 32-bit range stop at its ends.
std::int32_t ReadNewValue(std::u16string_view field);

// The largest remap file read whole; a larger file is not a remap text.
inline constexpr std::uintmax_t kMaxRemapFileBytes = 256u << 20;

}  // namespace ka::values::remap
