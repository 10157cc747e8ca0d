// Remap tables from CSV files of any bytes (fuzz_remap_table_file.h).
#include "fuzz_remap_table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::RemapFromFile(data, size, "table.csv", nullptr);
  return 0;
}
