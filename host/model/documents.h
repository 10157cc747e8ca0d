// The host's document objects: legacy model documents and tool
// documentation documents, both XML on pugixml and read through the
// document reader (framework/legacy_documents.h); the file stream they are
// loaded from; and what the host puts into a model tool's documentation.
// Formats: docs/legacy_documents.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/legacy_documents.h"
#include "framework/model_services.h"

namespace ka::host::model {

// A document stream holding more bytes, or more elements, than these is
// refused by Load before it is parsed.
inline constexpr std::uint64_t kMaxDocumentBytes = 128ull << 20;
inline constexpr std::size_t kMaxDocumentElements = std::size_t{4} << 20;

// Fills a tool documentation document (after InitNew) for a model: the
// tool's name, and one entry named like each element under
// "tool/model/elements", in model order, so that the documentation of the
// processes can be found by name.
[[nodiscard]] HRESULT PrepareToolDocumentation(IGPModel* model, IUnknown* documentation);

// Loads a document object of that class from a file; the reason for a
// failure in *error (a file that cannot be read, not XML, too large).
[[nodiscard]] HRESULT LoadDocumentFile(REFCLSID clsid, const std::string& path, IUnknown** document,
                                       std::string* error);

// Saves a document object to a file, aside first and then renamed over it.
[[nodiscard]] HRESULT SaveDocumentFile(IUnknown* document, const std::string& path);

}  // namespace ka::host::model
