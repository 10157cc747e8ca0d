// Typed stream helpers of the host's core support library. Integers are
// little-endian; doubles 64-bit IEEE 754; 16-bit booleans 0 or 0xFFFF.
// Every reader checks lengths and counts against the bytes left in the
// stream before it allocates; a short stream is E_FAIL.
#pragma once

#include <cstdint>
#include <span>

#include "framework/host_framework.h"

namespace ka::gp {

// Document version codes of the host, 0 the oldest.
enum DocumentVersionCode : LONG {
  DocumentVersion0 = 0,
  DocumentVersion1 = 1,
  DocumentVersion2 = 2,
  DocumentVersion3 = 3,
  DocumentVersion4 = 4,
  DocumentVersion5 = 5,
  DocumentVersionCurrent = DocumentVersion5,
};

// Marks a document version at which a record cannot be written.
inline constexpr std::uint16_t kCannotWrite = 0xFFFF;

[[nodiscard]] HRESULT WriteU8(IStream* s, std::uint8_t v);
[[nodiscard]] HRESULT ReadU8(IStream* s, std::uint8_t* v);
[[nodiscard]] HRESULT WriteU16(IStream* s, std::uint16_t v);
[[nodiscard]] HRESULT ReadU16(IStream* s, std::uint16_t* v);
[[nodiscard]] HRESULT WriteI16(IStream* s, std::int16_t v);
[[nodiscard]] HRESULT ReadI16(IStream* s, std::int16_t* v);
[[nodiscard]] HRESULT WriteI32(IStream* s, std::int32_t v);
[[nodiscard]] HRESULT ReadI32(IStream* s, std::int32_t* v);
[[nodiscard]] HRESULT WriteU32(IStream* s, std::uint32_t v);
[[nodiscard]] HRESULT ReadU32(IStream* s, std::uint32_t* v);
[[nodiscard]] HRESULT WriteDouble(IStream* s, double v);
[[nodiscard]] HRESULT ReadDouble(IStream* s, double* v);
[[nodiscard]] HRESULT WriteBool(IStream* s, VARIANT_BOOL v);  // 16-bit
[[nodiscard]] HRESULT ReadBool(IStream* s, VARIANT_BOOL* v);  // the stored 16 bits, unchanged
[[nodiscard]] HRESULT WriteBool8(IStream* s, bool v);
[[nodiscard]] HRESULT ReadBool8(IStream* s, bool* v);
// Raw bytes, for records that hold narrow texts.
[[nodiscard]] HRESULT WriteBytes(IStream* s, const void* p, std::uint32_t n);
[[nodiscard]] HRESULT ReadBytes(IStream* s, void* p, std::uint32_t n);
// Checks that n bytes can still be read before a caller allocates for them.
[[nodiscard]] HRESULT CheckAvailable(IStream* s, std::uint64_t n);

// Texts: 32-bit byte count, then UTF-16LE without terminator. A null BSTR
// is written as the empty text.
[[nodiscard]] HRESULT WriteText(IStream* s, BSTR text);
[[nodiscard]] HRESULT WriteText(IStream* s, std::u16string_view text);
[[nodiscard]] HRESULT ReadText(IStream* s, BSTR* text);

// Variants: 16-bit type, then the payload (docs/formats.md).
[[nodiscard]] HRESULT WriteVariant(IStream* s, const VARIANT* v);
[[nodiscard]] HRESULT ReadVariant(IStream* s, VARIANT* v);
// The same, refusing (E_FAIL) before anything is allocated an array whose
// count is above maxElements, at any depth.
[[nodiscard]] HRESULT ReadVariantBounded(IStream* s, std::uint32_t maxElements, VARIANT* v);

// Objects with their class identifier. A null object writes the persisted
// form of no object (the null identifier and nothing else); reading it
// answers S_OK and a null object.
[[nodiscard]] HRESULT SaveObject(IStream* s, IUnknown* object);
[[nodiscard]] HRESULT LoadObject(IStream* s, REFIID riid, void** object);
[[nodiscard]] HRESULT LoadAndDropObject(IStream* s);

// The document version the stream is written or read for: the stream's
// IDocumentVersion when it has one, else DocumentVersionCurrent.
LONG GetDocumentVersion(IStream* s);
// New memory stream that reports the given document version.
[[nodiscard]] HRESULT CreateDocumentStream(LONG documentVersion, IStream** out);
// Same bytes as `inner`, reporting the given document version (reads and
// writes go to `inner`).
[[nodiscard]] HRESULT WrapDocumentStream(IStream* inner, LONG documentVersion, IStream** out);

// Record version to write for the stream's document version, from a table
// indexed by document version code. Codes past the table's end take its
// last entry; the answer may be kCannotWrite.
std::uint16_t SaveVersionFor(IStream* s, std::span<const std::uint16_t> table);

}  // namespace ka::gp
