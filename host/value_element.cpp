#include "host/value_element.h"

#include "framework/host_layers.h"
#include "platform/bstr.h"

namespace ka::host {

ComPtr<IDataElement> DataElementOf(IGPValue* value) {
  if (!value) return {};
  ComPtr<IDataElement> element = QueryAs<IDataElement>(value);
  if (!element) {
    if (auto layer = QueryAs<IGPLayerAccess>(value)) layer->get_DataElement(element.Put());
  }
  return element;
}

std::string CatalogPathOf(IGPValue* value) {
  ComPtr<IDataElement> element = DataElementOf(value);
  if (!element) return {};
  Bstr path;
  if (FAILED(element->get_CatalogPath(path.Out())) || path.Empty()) return {};
  return path.Bytes();
}

}  // namespace ka::host
