// The host model as a document of its own: the model's name and settings,
// its variables (data type, value as text and as XML, the description of
// data told to it) and its processes (tool, parameters with their altered
// flags, settings). Layout: docs/model_document.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/model_services.h"

namespace ka::host::model {

// Root element of a model document.
inline constexpr char kModelRootElement[] = "KalmenoModel";
// Version 2: a value's XML may refer to an element of the model (a table
// whose raster is a model variable); a document without such a reference
// is written as version 1, which every reader reads.
inline constexpr int kModelDocumentVersion = 2;
inline constexpr int kFirstModelDocumentVersion = 1;
// Model documents larger than this, or holding more elements, are refused
// before they are parsed, and are not written (SaveModelString answers
// E_FAIL): what is written reads back. The element bound is four times a
// legacy document's, as a model writes each process's parameters in full.
inline constexpr std::uint64_t kMaxModelDocumentBytes = 256ull << 20;
inline constexpr std::size_t kMaxModelDocumentElements = std::size_t{16} << 20;

[[nodiscard]] HRESULT SaveModelString(IGPModel* model, std::string* xml);
// Writes beside the target, then renames over it: a failure leaves the old
// file as it was.
[[nodiscard]] HRESULT SaveModelFile(IGPModel* model, const std::string& path);

// A new model from a document; on failure the reason in *error.
[[nodiscard]] HRESULT LoadModelString(const std::string& xml, IGPModel** model, std::string* error);
[[nodiscard]] HRESULT LoadModelFile(const std::string& path, IGPModel** model, std::string* error);

// Two models are equal when their documents are.
[[nodiscard]] HRESULT ModelsEqual(IGPModel* a, IGPModel* b, bool* equal);

}  // namespace ka::host::model
