// Pieces shared by the runtime's own sources; not part of the public
// contract and not included by anything outside platform/.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/creation.h"

// What an HMODULE points at: a loaded component module, or a satellite that
// holds only strings.
struct ModuleRecord {
  enum class Kind { Component, Satellite };
  Kind kind = Kind::Component;
  std::string path;    // canonical file path
  void* dl = nullptr;  // dlopen handle, null for satellites
  unsigned count = 0;  // loads not yet freed
  DllGetClassObjectFn getClassObject = nullptr;
  DllMainFn main = nullptr;
  std::atomic<bool> threadCallsDisabled{false};
  std::mutex stringsMutex;
  std::unordered_map<std::uint32_t, std::u16string> strings;
};

namespace ka::detail {

// True for a record the runtime handed out and has not freed yet.
bool IsLiveModule(HMODULE m);
void AddLiveModule(HMODULE m);
void RemoveLiveModule(HMODULE m);

char AsciiLower(char c);
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view s);

// Environment value, empty when unset.
std::string Env(const char* name);

// Reads the rest of an open file, refusing anything over maxBytes.
bool ReadFileCapped(int fd, std::size_t maxBytes, std::string* out);

}  // namespace ka::detail
