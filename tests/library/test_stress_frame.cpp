// Many threads creating, querying, cloning and releasing objects through the
// factories at once; afterwards nothing is left alive.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/host_framework.h"
#include "framework/kalmeno_ids.h"
#include "framework/object_interfaces.h"
#include "platform/object.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"

namespace ka::test {
namespace {

using FrameStressTest = LeakChecked<ModuleTest>;

// One round of the work: every step checks its answer and counts failures.
void Round(IClassFactory* value, IClassFactory* type, IClassFactory* singleton, std::atomic<int>* failures) {
  // Relaxed order is enough: the total is read only after every thread has been joined.
  auto fail = [&] { failures->fetch_add(1, std::memory_order_relaxed); };

  ComPtr<IGPValue> v;
  // Without the object the rest of the round has nothing to work on, so it ends here; a wrong
  // answer further down is counted and the round goes on.
  if (FAILED(value->CreateInstance(nullptr, IGPValue::iid, v.PutVoid())) || !v) return fail();
  ComPtr<IClone> clone = v.As<IClone>();
  ComPtr<IClone> copy;
  VARIANT_BOOL equal = VARIANT_FALSE;
  if (!clone || FAILED(clone->Clone(copy.Put())) || !copy) return fail();
  if (FAILED(clone->IsEqual(copy.Get(), &equal)) || equal != VARIANT_TRUE) fail();
  ComPtr<IClassID> classId = copy.As<IClassID>();
  CLSID clsid{};
  if (!classId || FAILED(classId->get_ClassID(&clsid)) || clsid != CLSID_GPKaCellSize) fail();
  // COM identity: asking for IUnknown through any interface of one object must give the same
  // pointer.
  ComPtr<IUnknown> a = v.As<IUnknown>(), b = clone.As<IUnknown>();
  if (!a || a != b) fail();

  ComPtr<IGPDataType> t;
  if (FAILED(type->CreateInstance(nullptr, IGPDataType::iid, t.PutVoid())) || !t) return fail();
  ComPtr<IGPValue> made;
  if (FAILED(t->CreateValue(made.Put())) || !made) fail();

  // Two requests in a row on one thread must give the same object. Instances are not compared
  // between threads.
  ComPtr<IGPDataTypeFactory> f1, f2;
  if (FAILED(singleton->CreateInstance(nullptr, IGPDataTypeFactory::iid, f1.PutVoid())) ||
      FAILED(singleton->CreateInstance(nullptr, IGPDataTypeFactory::iid, f2.PutVoid())) || !f1 || f1 != f2)
    fail();
}

TEST_F(FrameStressTest, ConcurrentCreationQueryCloneAndRelease) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  ComPtr<IClassFactory> value, type, singleton;
  ASSERT_EQ(Module().Factory(CLSID_GPKaCellSize, &value), S_OK);
  ASSERT_EQ(Module().Factory(CLSID_GPKaCellSizeType, &type), S_OK);
  ASSERT_EQ(Module().Factory(CLSID_GPKaDataTypeFactory, &singleton), S_OK);
  // Counted while the three factories are held, as they still are at the final count.
  const long before = LiveObjectCount();

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The thread index shifts the drops: thread 0 makes them at rounds 0, 37 and 74, thread 1 at
      // 36 and 73.
      for (int r = 0; r < kRounds; ++r) {
        Round(value.Get(), type.Get(), singleton.Get(), &failures);
        // Now and then drop this thread's singleton while the others work.
        if ((r + i) % 37 == 0) Module().CanUnloadNow();
      }
      // A last drop before the thread ends, so that its singleton is not left in the final count.
      Module().CanUnloadNow();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(LiveObjectCount(), before);
}

}  // namespace
}  // namespace ka::test
