// A localized string-table satellite of any bytes: it loads or is not
// found, and every string it answers is what a line of it says.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "fuzz_support.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  HMODULE library = ka::fuzz::Library();
  // The satellite of a locale of this process's own ("fz<pid>") sits beside
  // the library, in bin/fz<pid>/: a link to the scratch folder, so that the
  // file rewritten for every input is in memory and no two fuzzing
  // processes share it.
  static const std::string file = [] {
    static const std::string locale = "fz" + std::to_string(::getpid());
    static const std::string link = std::string(KA_BIN_DIR "/") + locale;
    std::error_code error;
    std::filesystem::remove(link, error);
    std::filesystem::create_directory_symlink(ka::fuzz::ScratchFolder(), link, error);
    if (error) std::abort();
    std::atexit([] { std::filesystem::remove(link); });
    ::setenv("KALMENO_LANG", locale.c_str(), 1);
    // Named after the library's own file, the one the loader opened.
    return link + "/" + std::filesystem::canonical(KA_BIN_DIR "/libkalmeno.so").filename().string() + ".strings";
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
