// Remap tables from OpenDocument spreadsheets of any bytes, sheet "remap"
// (fuzz_remap_table_file.h).
#include "fuzz_remap_table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::RemapFromFile(data, size, "tables.ods", "remap");
  return 0;
}
