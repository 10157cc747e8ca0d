/*
 * Writes JSON straight into the caller's string, with a stack of open containers to track depth
 * and entry counts. Values and keys pass through BeforeValue, which places the comma, line break
 * and indent, except for a value right after its key. Callers pair each Begin with its End and
 * give every key one value.
 */
#include "cli/json_text.h"

#include <cstdio>

namespace ka::cli {

void AppendJsonString(std::string_view text, std::string* out) {
  out->push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out->append("\\\"");
        ++i;
        continue;
      case '\\':
        out->append("\\\\");
        ++i;
        continue;
      case '\b':
        out->append("\\b");
        ++i;
        continue;
      case '\f':
        out->append("\\f");
        ++i;
        continue;
      case '\n':
        out->append("\\n");
        ++i;
        continue;
      case '\r':
        out->append("\\r");
        ++i;
        continue;
      case '\t':
        out->append("\\t");
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out->append(escaped);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The length a lead byte announces, and the least code it may carry.
    const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    bool whole = n != 0 && i + n <= text.size();
    char32_t code = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
    for (std::size_t k = 1; whole && k < n; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      whole = (d & 0xC0) == 0x80;
      code = (code << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and codes past U+10FFFF: E0 80 80 decodes to 0, below
    // 0x800, so it is not whole.
    whole = whole && !(n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
            !(n == 4 && (code < 0x10000 || code > 0x10FFFF));
    if (whole) {
      out->append(text.substr(i, n));
      i += n;
    } else {
      out->append("\xEF\xBF\xBD");
      // Skips one byte only, so that what follows a broken sequence is still read: E2 41 gives
      // U+FFFD, then A.
      ++i;
    }
  }
  out->push_back('"');
}

JsonText::JsonText(std::string* out, int indent) : out_(out), indent_(indent) { open_.reserve(8); }

void JsonText::NewLine() {
  out_->push_back('\n');
  // With indent 4 and two open containers, 4 + 2 * 2 = 8 spaces.
  out_->append(static_cast<std::size_t>(indent_) + 2 * open_.size(), ' ');
}

void JsonText::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (open_.empty()) return;
  // A member is counted once, at its key, because its value has already returned above. The first
  // entry gets no comma.
  if (open_.back().count++ > 0) out_->push_back(',');
  NewLine();
}

void JsonText::BeginObject() {
  BeforeValue();
  out_->push_back('{');
  open_.push_back({false, 0});
}

void JsonText::EndObject() {
  // Read before the pop discards the frame; NewLine comes after it, so that the closing brace
  // lines up with the parent's depth.
  const bool empty = open_.back().count == 0;
  open_.pop_back();
  if (!empty) NewLine();
  out_->push_back('}');
}

void JsonText::BeginArray() {
  BeforeValue();
  out_->push_back('[');
  open_.push_back({true, 0});
}

void JsonText::EndArray() {
  const bool empty = open_.back().count == 0;
  open_.pop_back();
  if (!empty) NewLine();
  out_->push_back(']');
}

void JsonText::Key(std::string_view name) {
  BeforeValue();
  AppendJsonString(name, out_);
  out_->append(": ");
  afterKey_ = true;
}

void JsonText::String(std::string_view text) {
  BeforeValue();
  AppendJsonString(text, out_);
}

void JsonText::Number(std::int64_t n) {
  BeforeValue();
  out_->append(std::to_string(n));
}

void JsonText::Bool(bool b) {
  BeforeValue();
  out_->append(b ? "true" : "false");
}

void JsonText::Null() {
  BeforeValue();
  out_->append("null");
}

}  // namespace ka::cli
