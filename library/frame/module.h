// Module-wide state of the library: its own module handle, the resource
// module its strings come from, and the module lock count.
#pragma once

#include <atomic>
#include <span>
#include <string>

#include "platform/creation.h"
#include "platform/resources.h"

namespace ka::frame {

// Counts live objects and LockServer locks; nothing in the library decides
// on its value. Constant-initialized, so objects built during static
// initialization can count themselves; every object's constructor and
// destructor step it in line.
extern constinit std::atomic<LONG> g_moduleLockCount;
inline std::atomic<LONG>& ModuleLockCount() { return g_moduleLockCount; }
// LockServer's part of the module lock count: locks taken and dropped move
// both. What remains of the count is the library's live objects, which the
// runtime's live object count reads from here (so the object base pays for
// one count, not two).
void LockModule(bool lock);
long LiveLibraryObjects();

HMODULE ModuleHandle();
HMODULE ResourceModule();
void SetModuleHandles(HMODULE self, HMODULE resources);

// A string of the resource module (empty when it has none).
std::u16string LoadResourceString(std::uint32_t id);

// The library's own string table (library/resources/string_table.cpp), registered
// for the module at attach; ids ascending.
std::span<const StringEntry> BuiltInStrings();

}  // namespace ka::frame
