// The host's tool catalogue: the tools the model-building services know,
// each with its parameters in order (name, data type names, direction,
// default text). Read once from the catalogue document built into the
// library (host/model/tool_catalogue.xml; layout in docs/tool_catalogue.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/model_services.h"

namespace ka::host::model {

struct ToolParameterEntry {
  std::u16string name;
  std::vector<std::u16string> typeNames;  // one, or the members of a composite type
  LONG direction = GPParameterDirectionInput;
  bool hasDefault = false;
  std::u16string defaultText;
};

struct ToolEntry {
  std::u16string name;
  std::vector<ToolParameterEntry> parameters;
};

struct ToolCatalogue {
  std::vector<ToolEntry> tools;
  // The tool of that exact name; null when there is none.
  const ToolEntry* Find(std::u16string_view name) const;
};

// Parses a catalogue document. False, with a reason, for a document that
// is not a catalogue (not XML, wrong root, a tool or parameter without a
// name, an unknown direction, a tool named twice).
bool ParseToolCatalogue(std::string_view xml, ToolCatalogue* out, std::string* error);

// The catalogue built into the library, parsed on first use.
const ToolCatalogue& BuiltInToolCatalogue();

// The text of the built-in catalogue document.
std::string_view BuiltInToolCatalogueText();

// A data type by name: the host's plain and data element types first, then
// the library's data type factory; several names make a composite type.
// E_FAIL when no factory serves a name.
[[nodiscard]] HRESULT MakeDataType(const std::vector<std::u16string>& names, IGPDataType** type);

// A tool object for a catalogue entry (the entry must outlive it).
[[nodiscard]] HRESULT MakeTool(const ToolEntry& entry, IGPTool** tool);

}  // namespace ka::host::model
