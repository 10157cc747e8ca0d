// The data module is loaded on the first creation of one of its classes,
// also when several threads ask at the same moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/raster_services.h"
#include "platform/creation.h"
#include "support/run_command.h"

namespace ka::test {
namespace {

constexpr char kFirstUseChild[] = "KALMENO_TEST_DATA_FIRST_USE_CHILD";

// How many mappings of the process name the data module's file.
int ModuleMappings() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(maps, line))
    if (line.find("/libkahostdata.so") != std::string::npos) ++n;
  return n;
}

// In the child started below, before main: nothing has made a data object
// yet, so the module is not mapped; then threads make data objects of
// several classes at once, and every one is made.
int RunFirstUseChild() {
  if (ModuleMappings() != 0) return 2;
  const CLSID* classes[] = {
      &CLSID_Envelope, &CLSID_SpatialReference, &CLSID_UnknownCoordinateSystem, &CLSID_RasterDataset,
      &CLSID_Envelope, &CLSID_ValueCountList,   &CLSID_SpatialReference,        &CLSID_Point};
  std::latch start(std::size(classes));
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (const CLSID* c : classes)
    threads.emplace_back([&, c] {
      start.arrive_and_wait();
      ComPtr<IUnknown> object;
      if (SUCCEEDED(CoCreateInstance(*c, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, object.PutVoid())) && object)
        ++made;
    });
  for (auto& t : threads) t.join();
  if (made != static_cast<int>(std::size(classes))) return 3;
  return ModuleMappings() > 0 ? 0 : 4;
}
[[maybe_unused]] const bool g_firstUseChild = [] {
  if (std::getenv(kFirstUseChild)) ::_exit(RunFirstUseChild());
  return false;
}();

TEST(DataModule, IsLoadedOnFirstUseAlsoForThreadsAskingTogether) {
  const int pid = SpawnSelf({std::string(kFirstUseChild) + "=1"});
  ASSERT_GT(pid, 0);
  // 2: mapped before any data object; 3: a creation failed; 4: not mapped after.
  EXPECT_EQ(WaitExitCode(pid), 0);
}

}  // namespace
}  // namespace ka::test
