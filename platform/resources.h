// Module string tables.
//
// A component module registers its built-in table at attach. A localized
// satellite is a text file "<module dir>/<locale>/<module file name>.strings"
// (locale from KALMENO_LANG, LC_ALL, LC_MESSAGES or LANG; "de_CH.UTF-8"
// tries "de_CH" then "de"), one "id<TAB>text" line each, UTF-8, with \t, \n
// and \\ escapes; lines starting with "#" are comments.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/creation.h"

namespace ka {

struct StringEntry {
  std::uint32_t id;
  const char16_t* text;
};

KA_PLATFORM_API void RegisterModuleStrings(HMODULE module, const StringEntry* table, std::size_t count);
// The satellite for the module, or null when none exists for the locale.
// A satellite handle is freed with FreeResourceModule.
KA_PLATFORM_API HMODULE LoadLocalizedResourceModule(HMODULE module);
KA_PLATFORM_API void FreeResourceModule(HMODULE satellite);
// Empty text when the id or the module is unknown.
KA_PLATFORM_API std::u16string LoadModuleString(HMODULE module, std::uint32_t id);

}  // namespace ka
