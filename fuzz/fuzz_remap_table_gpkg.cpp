// Remap tables from GeoPackage files of any bytes, table "remap"
// (fuzz_remap_table_file.h).
#include "fuzz_remap_table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::RemapFromFile(data, size, "tables.gpkg", "remap", std::size_t{1} << 20);
  return 0;
}
