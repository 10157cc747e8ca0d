// What `kalmeno describe` and docs/grammar.md say of each data type: its
// text grammar, its defaults, an example text that reads back unchanged and
// the names of its XML elements. One table holds it all; an entry shows in
// `describe` once the library serves the type.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ka::cli {

struct TypeGrammar {
  std::string_view name;      // data type name, as the type answers it
  std::string_view summary;   // one line: what a value of it holds
  std::string_view grammar;   // the text form; lines separated by '\n'
  std::string_view defaults;  // what a new value holds, what an omitted part means
  // A text that the value reads and writes back unchanged; empty where the
  // words of the text belong to a host object (then a new value's own text
  // serves as the example).
  std::string_view example;
  std::string_view xml;    // the XML type name and the value's own elements
  std::string_view notes;  // more rules worth knowing; may be empty
};

std::span<const TypeGrammar> TypeGrammars();

// The datasets an example names, for the types whose texts name data.
struct ExampleData {
  std::string_view name;      // data type name
  std::string_view datasets;  // paths relative to the working folder, separated by blanks
};

// The datasets the type's example names (blank-separated); empty for an
// example that names none.
std::string_view ExampleDatasets(std::string_view name);

// The entry of a type name (letter case ignored); null when there is none.
const TypeGrammar* FindTypeGrammar(std::string_view name);

}  // namespace ka::cli
