// The data types the library offers, as its data type factory lists them
// (GetDataTypeNames), in the factory's order, followed by the types the
// command also makes by name that the factory does not list (the map
// algebra expression, the number and string remaps). A type the factory
// names but this build of the library cannot make is left out; it shows
// as soon as the library serves it.
#pragma once

#include <string>
#include <vector>

#include "cli/module_host.h"

namespace ka::cli {

struct TypeInfo {
  std::string name;         // as the type answers it ("GPKaCellSize")
  std::string displayName;  // "Cell Size"
  std::string description;  // the factory's description text; empty for unlisted types
  std::string category;     // the factory's group text; empty for unlisted types
  bool listed = false;      // in the factory's own list
};

std::vector<TypeInfo> ListTypes(const LoadedModule& module);

// The closest of `candidates` to `wanted` (letter case ignored), when it
// is close enough to be what was meant; empty otherwise.
std::string Closest(const std::string& wanted, const std::vector<std::string>& candidates);

}  // namespace ka::cli
