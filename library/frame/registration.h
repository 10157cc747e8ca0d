// Self-registration: the class, ProgID and category entries of every class
// of a class table, written to and removed from the registry.
#pragma once

#include "library/frame/class_table.h"

namespace ka::frame {

// Walks the table until its terminating entry; the first failure stops the
// walk (entries already written stay written) and is answered.
[[nodiscard]] HRESULT RegisterClasses(const ClassEntry* table);
[[nodiscard]] HRESULT UnregisterClasses(const ClassEntry* table);

}  // namespace ka::frame
