// Fields of the dataset a value stands for, as the data utilities answer
// them (IGPUtilitiesFields). Part of the data module (host/data_module.h).
#pragma once

#include <string>
#include <vector>

#include "framework/host_tables.h"

namespace ka::host::tables {

struct DatasetField {
  std::u16string name;
  LONG type = GPFieldTypeString;
};

// A raster's fields: "Value" (its cells) unless its attribute table has a
// column of that name, then the table's columns; a table's or feature
// class's own fields. E_FAIL when the element is of another kind or cannot
// be read.
[[nodiscard]] HRESULT FieldsOfElement(IDataElement* element, std::vector<DatasetField>* fields);

// A new field value with the field's name and type code.
[[nodiscard]] HRESULT MakeFieldValue(const DatasetField& field, IGPValue** value);

}  // namespace ka::host::tables
