// The text form of host table values: writing, reading, and the two text
// operations of the table value base.
#include "host/tables/value_table_text.h"

#include <string>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "framework/host_tables.h"
#include "host/host_util.h"
#include "host/message_catalog.h"
#include "platform/creation.h"

namespace ka::host::tables {

namespace {

// Writer and reader share this set: NeedsQuotes quotes a text that holds one of these characters,
// and SplitTableText cuts bare values at them. Testing it in both keeps written text readable as
// the same values.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// An empty text must be quoted because bare it would leave no token, and a text equal to the
// absent token because bare it would read back as no value. A quote anywhere in the text also
// forces quoting.
bool NeedsQuotes(std::u16string_view text) {
  if (text.empty() || text == kAbsentToken) return true;
  for (char16_t c : text)
    if (IsBlank(c) || c == u';' || c == u'\'') return true;
  return false;
}

}  // namespace

// For example, it's becomes 'it''s', an empty text becomes '', and a1 is appended unchanged.
// Separators between tokens are left to the caller.
void AppendValueToken(std::u16string_view text, std::u16string* out) {
  if (!NeedsQuotes(text)) {
    out->append(text);
    return;
  }
  out->push_back(u'\'');
  for (char16_t c : text) {
    if (c == u'\'') out->push_back(u'\'');
    out->push_back(c);
  }
  out->push_back(u'\'');
}

// On false, records may already hold the records completed before the fault, so a caller must not
// use them.
bool SplitTableText(std::u16string_view text, std::vector<TextRecord>* records, std::u16string* fault) {
  records->clear();
  TextRecord current;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Runs at each ";" and once after the loop. A record holding just '' has one value and is kept,
  // while "a;;b" gives two records. The clear gives the moved-from vector a known empty state
  // before it is filled again.
  auto endRecord = [&] {
    if (!current.empty()) records->push_back(std::move(current));
    current.clear();
  };
  while (i < n) {
    char16_t c = text[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (c == u';') {
      endRecord();
      ++i;
      continue;
    }
    std::u16string token;
    if (c == u'\'') {
      // Quoted: up to the next single quote that is not doubled.
      std::size_t start = i;
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == u'\'') {
          // The doubled quote is tested before the closing one, so '''' reads as a single quote
          // character, while '' closes at once and gives an empty value.
          if (i + 1 < n && text[i + 1] == u'\'') {
            token.push_back(u'\'');
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        token.push_back(text[i++]);
      }
      if (!closed) {
        *fault = u"a quote opened at character " + AsciiText(std::to_string(start + 1)) + u" is not closed";
        return false;
      }
      // Here i is one past the closing quote, which is that quote's position counted from 1: for
      // 'a'b the fault names character 3.
      if (i < n && !IsBlank(text[i]) && text[i] != u';') {
        *fault = u"a quoted value ends at character " + AsciiText(std::to_string(i)) + u" but is followed by more text";
        return false;
      }
      // A quoted token is never compared with the absent token, so '#' gives the text # and a bare
      // # gives no value.
      current.emplace_back(std::move(token));
      continue;
    }
    // A quote met inside a bare value is an ordinary character: a'b is one value of three
    // characters.
    std::size_t start = i;
    while (i < n && !IsBlank(text[i]) && text[i] != u';') ++i;
    std::u16string_view bare = text.substr(start, i - start);
    if (bare == kAbsentToken)
      current.emplace_back(std::nullopt);
    else
      current.emplace_back(std::u16string(bare));
  }
  // The last record needs no ";" after it, so it is handed over here.
  endRecord();
  return true;
}

}  // namespace ka::host::tables

using ka::ComPtr;
using ka::host::Guarded;
using ka::host::OutText;

namespace {

// The empty-value code of the host.
constexpr LONG kEmptyValueCode = 893;

// Falls back to the plain name when the display name cannot be had or is empty; the result is
// empty when neither call succeeds or there is no type.
std::u16string DisplayNameOf(IGPDataType* type) {
  ka::Bstr name;
  if (type && SUCCEEDED(type->get_DisplayName(name.Out())) && !name.Empty()) return std::u16string(name.View());
  if (type && SUCCEEDED(type->get_Name(name.Out()))) return std::u16string(name.View());
  return {};
}

// An empty result makes SetAsText fall back to "is not valid".
std::u16string DescriptionOf(IGPMessage* message) {
  ka::Bstr text;
  if (message && SUCCEEDED(ka::host::ThrowIfOutOfMemory(message->get_Description(text.Out()))))
    return std::u16string(text.View());
  return {};
}

bool IsErrorMessage(IGPMessage* message) {
  VARIANT_BOOL error = VARIANT_FALSE;
  return message && SUCCEEDED(ka::host::ThrowIfOutOfMemory(message->IsError(&error))) && error;
}

// The field a record's dataset has under the text's name, when an earlier
// value of the record stands for a dataset that has one.
ComPtr<IGPValue> DatasetField(const std::vector<ComPtr<IGPValue>>& earlier, std::u16string_view name) {
  ComPtr<IGPUtilitiesFields> fields;
  if (FAILED(ka::host::ThrowIfOutOfMemory(ka::CreateAndRun(CLSID_GPUtilities, &fields))) || !fields) return {};
  ka::Bstr text(name);
  // Earlier values are tried in column order and the first dataset that yields the field wins;
  // absent values are skipped.
  for (const auto& value : earlier) {
    if (!value || (!ka::QueryAs<IDEGeoDataset>(value.Get()) && !ka::QueryAs<IDataElement>(value.Get()))) continue;
    ComPtr<IGPValue> field;
    if (SUCCEEDED(ka::host::ThrowIfOutOfMemory(fields->FindField(value.Get(), text.Get(), field.Put()))) && field)
      return field;
  }
  return {};
}

}  // namespace

// Two records, one of 5 and an absent value, the other of the texts "a b" and "#", come out as 5
// #;'a b' '#'. If any value fails to give its text, that code is returned and no partial text is
// handed out.
HRESULT GPValueTableBase::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return Guarded([&]() -> HRESULT {
    std::u16string all;
    for (std::size_t r = 0; r < records_.size(); ++r) {
      if (r) all += u";";
      const Record& record = records_[r];
      for (std::size_t c = 0; c < record.size(); ++c) {
        if (c) all += u" ";
        if (!record[c]) {
          all += ka::host::tables::kAbsentToken;
          continue;
        }
        ka::Bstr t;
        HRESULT hr = record[c]->GetAsText(t.Out());
        if (FAILED(hr)) return hr;
        ka::host::tables::AppendValueToken(t.View(), &all);
      }
    }
    return OutText(all, text);
  });
}

HRESULT GPValueTableBase::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return Guarded([&]() -> HRESULT {
    Empty();
    // The table's own name leads every complaint.
    auto fail = [&](std::u16string detail) {
      ComPtr<IGPDataType> type;
      std::u16string description = ka::host::MessageText(ka::host::kMsgInvalidValue);
      // Drops the last character of the catalog text so that the type name and the detail can
      // follow it; the text must not be empty.
      description.pop_back();
      if (SUCCEEDED(GPValue::get_DataType(type.Put())) && type) {
        std::u16string name = DisplayNameOf(type.Get());
        if (!name.empty()) description += u" for " + name;
      }
      description += u": " + detail;
      return ka::host::MakeMessage(GPMessageTypeError, ka::host::kMsgInvalidValue, description, message);
    };
    std::vector<ka::host::tables::TextRecord> pieces;
    std::u16string fault;
    if (!ka::host::tables::SplitTableText(ka::View(text), &pieces, &fault)) return fail(fault);
    // Text made up of just blanks and ";" also ends here.
    if (pieces.empty())
      return ka::host::MakeMessage(GPMessageTypeError, kEmptyValueCode, ka::host::MessageText(kEmptyValueCode),
                                   message);
    std::vector<Record> read;
    read.reserve(pieces.size());
    for (std::size_t r = 0; r < pieces.size(); ++r) {
      const std::u16string where = u"record " + ka::host::AsciiText(std::to_string(r + 1));
      const auto& piece = pieces[r];
      if (piece.size() > columns_.size())
        return fail(where + u" has " + ka::host::AsciiText(std::to_string(piece.size())) + u" values, the table " +
                    ka::host::AsciiText(std::to_string(columns_.size())) + u" columns");
      // Every record gets the full column width, so a short one is filled up with absent values:
      // with three columns, "a #" gives one value and two nulls, written back as a # #.
      Record record(columns_.size());
      for (std::size_t c = 0; c < piece.size(); ++c) {
        if (!piece[c]) continue;
        const GPValueTableColumn& column = columns_[c];
        const std::u16string here = where + u", " + column.name + u" '" + *piece[c] + u"'";
        if (!column.type) return fail(here + u": the column has no data type");
        // A field is looked up in the dataset the record names, so that it
        // knows its type; a name the dataset lacks is still a field name.
        if (ka::QueryAs<IFieldType>(column.type.Get())) {
          // Just the columns left of this one are passed, so the dataset must come before its
          // field in the record.
          record[c] = DatasetField(std::vector<ComPtr<IGPValue>>(record.begin(), record.begin() + c), *piece[c]);
          if (record[c]) continue;
        }
        ComPtr<IGPValue> value;
        HRESULT hr = column.type->CreateValue(value.Put());
        if (hr == E_OUTOFMEMORY) return hr;
        if (FAILED(hr) || !value) return fail(here + u": no value of the column's type can be made");
        ComPtr<IGPMessage> answer;
        ka::Bstr token(*piece[c]);
        hr = value->SetAsText(token.Get(), answer.Put());
        // A failing code goes back unchanged; a text the value refuses arrives as an error message
        // instead and is wrapped with its record and column.
        if (FAILED(hr)) return hr;
        if (IsErrorMessage(answer.Get())) {
          std::u16string why = DescriptionOf(answer.Get());
          return fail(here + (why.empty() ? u" is not valid" : u": " + why));
        }
        record[c] = value;
      }
      read.push_back(std::move(record));
    }
    // The new records are put in place once all of them have been accepted, so a fault in a late
    // record leaves none of the earlier ones in the table.
    records_ = std::move(read);
    SetModified();
    return ka::host::MakeSuccessMessage(message);
  });
}
