// JSON texts written by hand, laid out as the command's JSON library lays
// out a document (two spaces an indent, `"key": value`, `[]` and `{}` for
// empty ones), for the answers a command prints or writes: a JSON tree's
// destructor allocates, and a destructor that finds no memory ends the
// process, so that an answer made as a tree could not say "out of memory".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ka::cli {

// A text as a JSON string: the escapes of the JSON grammar, other
// characters as they are (UTF-8), a byte that begins no UTF-8 character as
// U+FFFD.
void AppendJsonString(std::string_view text, std::string* out);

class JsonText {
 public:
  // Appends to `out`; `indent` spaces stand before every line but the first.
  explicit JsonText(std::string* out, int indent = 0);

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // A member's name, inside an object; its value follows.
  void Key(std::string_view name);
  void String(std::string_view text);
  void Number(std::int64_t n);
  void Bool(bool b);
  void Null();

 private:
  void BeforeValue();
  void NewLine();
  struct Frame {
    bool array;
    int count;
  };
  std::string* out_;
  int indent_;
  std::vector<Frame> open_;
  bool afterKey_ = false;
};

}  // namespace ka::cli
