// A localized string-table satellite of any bytes: it loads or is not
// found, and every string it answers is what a line of it says.
#include <stdlib.h>

#include <filesystem>

#include "fuzz_support.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  HMODULE library = ka::fuzz::Library();
  // The satellite of locale "fz" sits beside the library, in bin/fz/.
  static const std::string file = [] {
    std::filesystem::create_directories(KA_BIN_DIR "/fz");
    ::setenv("KALMENO_LANG", "fz", 1);
    return std::string(KA_BIN_DIR "/fz/libkalmeno.so.strings");
  }();
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  HMODULE satellite = ka::LoadLocalizedResourceModule(library);
  if (!satellite) return 0;
  for (std::uint32_t id : {0u, 1u, 7u, 1051u, 10001u, 0xFFFFFFFFu}) {
    std::u16string s = ka::LoadModuleString(satellite, id);
    (void)s;
  }
  ka::FreeResourceModule(satellite);
  return 0;
}
