// The persistence every value named by a path shares (the data elements and
// the layers that show them): the stream record is the base record and the
// path, the XML form the base elements and "CatalogPath" unless empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/gp_bases.h"

namespace ka::host::data {

class PathValue : public GPValue {
 public:
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(std::uint64_t* size) override;
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

 protected:
  // The path the value holds, as the record stores it.
  virtual const std::u16string& StoredPath() const = 0;
  // A path read back from a record or a document; the value is emptied
  // before, and the base record read.
  virtual HRESULT TakePath(std::u16string_view path) = 0;
};

}  // namespace ka::host::data
