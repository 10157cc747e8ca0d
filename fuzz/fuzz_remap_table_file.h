// Remap tables read from a file of any bytes, named by a remap text: the
// table of the file (a CSV file, or a named table of a GeoPackage or an
// OpenDocument spreadsheet) is found and read through the host's table
// workspaces, or the text is read as records. SetAsText answers S_OK and a
// message either way, and an accepted remap renders and reads back.
#pragma once

#include "fuzz_support.h"

namespace ka::fuzz {

// Files are fuzzed up to maxBytes (a GeoPackage holds tens of KiB of
// structure before its first row).
inline void RemapFromFile(const std::uint8_t* data, std::size_t size, const char* fileName, const char* table,
                          std::size_t maxBytes = kMaxText) {
  if (size > maxBytes) return;
  const std::string path = WriteScratch(fileName, data, size);
  const std::string text = table ? path + "/" + table : path;
  for (const CLSID* clsid : {&CLSID_GPKaRemap, &CLSID_GPKaNumberRemap, &CLSID_GPKaStringRemap}) {
    Parsed p = ParseText(*clsid, Utf8ToUtf16(text));
    if (p.code != 0) continue;
    ExpectRecordReadsBack(*clsid, p.value.Get());
  }
}

}  // namespace ka::fuzz
