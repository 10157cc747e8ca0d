// Registration against one registry file from several processes at once:
// writers register and unregister the module in turn while readers take
// snapshots of the file. Every call must succeed and every snapshot must hold
// all of the module's classes or none of them.
//
// The rounds per writer come from KALMENO_REGISTRY_STRESS_ROUNDS (a short
// run by default; scripts/stress.sh runs the long one).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/test_frame_classes.h"
#include "platform/registry.h"
#include "support/loaded_module.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace ka::test {
namespace {

constexpr char kRole[] = "KALMENO_TEST_REGISTRY_ROLE";
constexpr char kStopFile[] = "KALMENO_TEST_REGISTRY_STOP";
constexpr int kWriters = 8;
constexpr int kReaders = 2;

long Rounds() {
  const char* v = std::getenv("KALMENO_REGISTRY_STRESS_ROUNDS");
  long n = v ? std::atol(v) : 0;
  return n > 0 ? n : 15;
}

// The section headers of the keys registration writes for each class the
// module serves: its class key and its version-independent ProgID key.
std::vector<std::string> ModuleKeyHeaders(const LoadedModule& module) {
  std::vector<std::string> headers;
  for (const ClassCase& c : kAllClasses) {
    if (!module.Serves(*c.clsid)) continue;
    headers.push_back("[CLSID\\" + GuidToString(*c.clsid) + "]\n");
    headers.push_back("[zelvarKalmeno." + c.Name() + "]\n");
  }
  return headers;
}

int RunWriter() {
  LoadedModule module;
  if (!module.Ok()) return 2;
  for (long i = 0; i < Rounds(); ++i) {
    if (module.RegisterServer() != S_OK) return 3;
    if (module.UnregisterServer() != S_OK) return 4;
  }
  return 0;
}

// Reads the file whole, once per snapshot, as any other process would, and
// counts the module's keys in it. Ends when the stop file appears.
int RunReader() {
  LoadedModule module;
  if (!module.Ok()) return 2;
  const std::vector<std::string> headers = ModuleKeyHeaders(module);
  const std::string path = registry::Location();
  const char* stop = std::getenv(kStopFile);
  long snapshots = 0;
  for (;;) {
    const bool last = stop && std::filesystem::exists(stop);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::size_t present = 0;
    for (const std::string& h : headers) present += s.find(h) != std::string::npos;
    if (present != 0 && present != headers.size()) return 5;
    ++snapshots;
    if (last) break;
  }
  return snapshots > 0 ? 0 : 6;
}

[[maybe_unused]] const bool g_registryChild = [] {
  const char* role = std::getenv(kRole);
  if (!role) return false;
  ::_exit(std::string(role) == "writer" ? RunWriter() : RunReader());
}();

TEST(RegistrationConcurrency, WritersSerializeAndReadersSeeAllOrNothing) {
  TempFolder folder;
  const std::string registryPath = (folder.Dir() / "registry").string();
  const std::string stopPath = (folder.Dir() / "stop").string();
  const std::string registryVar = "KALMENO_REGISTRY=" + registryPath;
  std::vector<int> writers, readers;
  for (int i = 0; i < kReaders; ++i)
    readers.push_back(
        SpawnSelf({registryVar, std::string(kRole) + "=reader", std::string(kStopFile) + "=" + stopPath}));
  for (int i = 0; i < kWriters; ++i) writers.push_back(SpawnSelf({registryVar, std::string(kRole) + "=writer"}));
  for (int p : writers) ASSERT_GT(p, 0);
  for (int p : readers) ASSERT_GT(p, 0);
  int writerFailures = 0;
  for (int p : writers) writerFailures += WaitExitCode(p) != 0;
  std::ofstream(stopPath) << "stop\n";
  int readerFailures = 0;
  for (int p : readers) readerFailures += WaitExitCode(p) != 0;
  EXPECT_EQ(writerFailures, 0) << "a register or unregister call failed (" << Rounds() << " rounds per writer)";
  EXPECT_EQ(readerFailures, 0) << "a reader saw part of the module's classes";
  // Everything unregistered at the end: no class of the module is left.
  std::ifstream in(registryPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  for (const std::string& h : ModuleKeyHeaders(Kalmeno())) EXPECT_EQ(text.str().find(h), std::string::npos) << h;
}

}  // namespace
}  // namespace ka::test
