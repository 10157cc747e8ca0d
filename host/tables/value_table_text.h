// The text form of host table values: records separated by ";", the
// values of a record by blanks, a value in single quotes when it needs
// them, "#" for an absent value (docs/value_tables.md). Internal to
// libkahost.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ka::host::tables {

// A value's text as a token of the table text: bare when it can be, else in
// single quotes with every quote inside doubled.
void AppendValueToken(std::u16string_view text, std::u16string* out);
// The token of an absent value.
inline constexpr char16_t kAbsentToken[] = u"#";

// One record of a table text: its value texts, none for an absent value.
using TextRecord = std::vector<std::optional<std::u16string>>;

// Cuts a table text into records and value texts, in one pass. Empty
// records (";;", a ";" at the end) are passed over. False, with a
// description of the fault, for a quote that is not closed or a closing
// quote followed by something other than a blank or ";".
bool SplitTableText(std::u16string_view text, std::vector<TextRecord>* records, std::u16string* fault);

}  // namespace ka::host::tables
