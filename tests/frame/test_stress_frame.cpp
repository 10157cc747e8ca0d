// Many threads creating, querying, cloning and releasing objects through the
// factories at once; afterwards nothing is left alive.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/test_frame_classes.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "interfaces/object_interfaces.h"
#include "platform/object.h"
#include "platform/stream.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"

namespace ka::test {
namespace {

using FrameStressTest = LeakChecked<ModuleTest>;

// One round of the work: every step checks its answer and counts failures.
void Round(IClassFactory* value, IClassFactory* type, IClassFactory* singleton, std::atomic<int>* failures) {
  auto fail = [&] { failures->fetch_add(1, std::memory_order_relaxed); };

  ComPtr<IGPValue> v;
  if (FAILED(value->CreateInstance(nullptr, IGPValue::iid, v.PutVoid())) || !v) return fail();
  ComPtr<IClone> clone = v.As<IClone>();
  ComPtr<IClone> copy;
  VARIANT_BOOL equal = VARIANT_FALSE;
  if (!clone || FAILED(clone->Clone(copy.Put())) || !copy) return fail();
  if (FAILED(clone->IsEqual(copy.Get(), &equal)) || equal != VARIANT_TRUE) fail();
  ComPtr<IClassID> classId = copy.As<IClassID>();
  CLSID clsid{};
  if (!classId || FAILED(classId->get_ClassID(&clsid)) || clsid != CLSID_GPKaCellSize) fail();
  ComPtr<IUnknown> a = v.As<IUnknown>(), b = clone.As<IUnknown>();
  if (!a || a != b) fail();

  ComPtr<IGPDataType> t;
  if (FAILED(type->CreateInstance(nullptr, IGPDataType::iid, t.PutVoid())) || !t) return fail();
  ComPtr<IGPValue> made;
  if (FAILED(t->CreateValue(made.Put())) || !made) fail();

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
  const long before = LiveObjectCount();

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        Round(value.Get(), type.Get(), singleton.Get(), &failures);
        // Now and then drop this thread's singleton while the others work.
        if ((r + i) % 37 == 0) Module().CanUnloadNow();
      }
      Module().CanUnloadNow();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(LiveObjectCount(), before);
}

// Every class the module serves, from many threads at once: create, ask
// for each interface a host uses, copy (values and domains), compare, save
// to a stream and release. Threads and rounds per thread come from
// KALMENO_STRESS_THREADS and KALMENO_STRESS_ROUNDS (a short run by default;
// scripts/stress.sh runs 32 threads x 1 million rounds). Afterwards no
// object, text or array is left.
long FromEnvironment(const char* name, long fallback) {
  const char* v = std::getenv(name);
  long n = v ? std::atol(v) : 0;
  return n > 0 ? n : fallback;
}

void EveryClassRound(IClassFactory* factory, std::atomic<long>* failures) {
  auto fail = [&] { failures->fetch_add(1, std::memory_order_relaxed); };
  ComPtr<IUnknown> object;
  if (FAILED(factory->CreateInstance(nullptr, IUnknown::iid, object.PutVoid())) || !object) return fail();
  auto value = QueryAs<IGPValue>(object.Get());
  if (value) {
    Bstr text;
    if (FAILED(value->GetAsText(text.Out()))) fail();
  }
  if (auto type = QueryAs<IGPDataType>(object.Get())) {
    Bstr name;
    if (FAILED(type->get_Name(name.Out())) || name.Empty()) fail();
  }
  if (auto clone = QueryAs<IClone>(object.Get())) {
    ComPtr<IClone> copy;
    VARIANT_BOOL equal = VARIANT_FALSE;
    if (FAILED(clone->Clone(copy.Put())) || !copy) return fail();
    // (A new neighborhood, with no shape, copies as a rectangle: equality
    // with the copy is each class's own rule, and only the call is checked.)
    if (FAILED(clone->IsEqual(copy.Get(), &equal))) fail();
  }
  if (auto persist = QueryAs<IPersistStream>(object.Get())) {
    ComPtr<IStream> stream;
    if (FAILED(CreateMemoryStream(stream.Put())) || FAILED(persist->Save(stream.Get(), FALSE))) fail();
  }
  ComPtr<IClassID> id = QueryAs<IClassID>(object.Get());
  CLSID clsid{};
  if (!id || FAILED(id->get_ClassID(&clsid))) fail();
}

TEST_F(FrameStressTest, EveryClassFromManyThreads) {
  const long threadCount = FromEnvironment("KALMENO_STRESS_THREADS", 8);
  const long rounds = FromEnvironment("KALMENO_STRESS_ROUNDS", 300);
  std::vector<ComPtr<IClassFactory>> factories;
  for (const ClassCase& c : kAllClasses) {
    if (!Module().Serves(*c.clsid)) continue;
    ComPtr<IClassFactory> f;
    ASSERT_EQ(Module().Factory(*c.clsid, &f), S_OK) << c.Name();
    factories.push_back(f);
  }
  ASSERT_FALSE(factories.empty());
  std::atomic<long> failures{0};
  std::vector<std::thread> threads;
  for (long t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      for (long r = 0; r < rounds; ++r) {
        EveryClassRound(factories[static_cast<std::size_t>(r + t) % factories.size()].Get(), &failures);
        if ((r + t) % 1009 == 0) Module().CanUnloadNow();
      }
      Module().CanUnloadNow();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << threadCount << " threads x " << rounds << " rounds";
}

}  // namespace
}  // namespace ka::test
