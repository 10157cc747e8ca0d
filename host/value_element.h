// The data element a value stands for, as the model runner and the tools
// read it: the value itself when it is one, else the element a layer shows.
#pragma once

#include <string>

#include "framework/data_services.h"
#include "framework/host_framework.h"
#include "platform/com.h"

namespace ka::host {

// Null when the value is neither a data element nor a layer that shows one.
ComPtr<IDataElement> DataElementOf(IGPValue* value);

// The catalogue path of the value's data element; empty when it has no
// element or the element answers no path.
std::string CatalogPathOf(IGPValue* value);

}  // namespace ka::host
