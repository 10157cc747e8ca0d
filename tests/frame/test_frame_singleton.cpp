// The per-thread singleton factory, through the data type factory class.
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "interfaces/object_interfaces.h"
#include "platform/object.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"

namespace ka::test {
namespace {

class SingletonTest : public LeakChecked<ModuleTest> {
 protected:
  void SetUp() override {
    LeakChecked::SetUp();
    ASSERT_EQ(Module().Factory(CLSID_GPKaDataTypeFactory, &factory_), S_OK);
  }
  void TearDown() override {
    factory_ = nullptr;
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }
  // The calling thread's instance, as its identity.
  ComPtr<IUnknown> Instance() {
    ComPtr<IUnknown> p;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IUnknown::iid, p.PutVoid()), S_OK);
    return p;
  }

  ComPtr<IClassFactory> factory_;
};

TEST_F(SingletonTest, OneInstancePerThread) {
  ComPtr<IUnknown> first = Instance();
  ComPtr<IGPDataTypeFactory> asFactory;
  ASSERT_EQ(factory_->CreateInstance(nullptr, IGPDataTypeFactory::iid, asFactory.PutVoid()), S_OK);
  ASSERT_TRUE(first);
  EXPECT_TRUE(SameObject(first.Get(), asFactory.Get()));

  // Another thread gets its own; it gives it up before it ends.
  bool distinct = false, stable = false;
  std::thread other([&] {
    ComPtr<IUnknown> mine = Instance();
    ComPtr<IUnknown> again = Instance();
    distinct = mine && mine.Get() != first.Get();
    stable = mine && mine.Get() == again.Get();
    mine = nullptr;
    again = nullptr;
    Module().CanUnloadNow();
  });
  other.join();
  EXPECT_TRUE(distinct);
  EXPECT_TRUE(stable);
  EXPECT_EQ(Instance().Get(), first.Get());
}

TEST_F(SingletonTest, UnusedInstanceIsDroppedOnItsOwnThreadOnly) {
  const long none = LiveObjectCount();
  ComPtr<IUnknown> held = Instance();
  const long one = LiveObjectCount();
  ASSERT_EQ(one, none + 1);

  // Held by the caller: kept.
  EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
  EXPECT_EQ(LiveObjectCount(), one);
  EXPECT_EQ(Instance().Get(), held.Get());

  // Unused, but asked from another thread: kept.
  held = nullptr;
  EXPECT_EQ(LiveObjectCount(), one) << "the map keeps the instance";
  std::thread([&] { EXPECT_EQ(Module().CanUnloadNow(), S_FALSE); }).join();
  EXPECT_EQ(LiveObjectCount(), one);

  // Unused, asked on its own thread: dropped; the next request makes anew.
  EXPECT_EQ(Module().CanUnloadNow(), S_FALSE);
  EXPECT_EQ(LiveObjectCount(), none);
  ComPtr<IUnknown> fresh = Instance();
  EXPECT_EQ(LiveObjectCount(), one);
  fresh = nullptr;
}

TEST_F(SingletonTest, InterfacesAndTearOffsCountAsUse) {
  const long none = LiveObjectCount();
  ComPtr<IGPDataTypeFactory> viaInterface;
  ASSERT_EQ(factory_->CreateInstance(nullptr, IGPDataTypeFactory::iid, viaInterface.PutVoid()), S_OK);
  ComPtr<IClassID> tearOff;
  ASSERT_EQ(viaInterface->QueryInterface(IClassID::iid, tearOff.PutVoid()), S_OK);
  viaInterface = nullptr;
  Module().CanUnloadNow();
  EXPECT_EQ(LiveObjectCount(), none + 1) << "a tear-off holds the instance";
  tearOff = nullptr;
  Module().CanUnloadNow();
  EXPECT_EQ(LiveObjectCount(), none);
}

TEST_F(SingletonTest, ReleaseUnusedInstanceThroughTheSingletonInterface) {
  ComPtr<ISingleton> singleton;
  ASSERT_EQ(factory_->QueryInterface(ISingleton::iid, singleton.PutVoid()), S_OK);
  // Identity of the factory is the same through both of its interfaces.
  EXPECT_TRUE(SameObject(singleton.Get(), factory_.Get()));
  const long none = LiveObjectCount();
  EXPECT_EQ(singleton->ReleaseUnusedInstance(), S_OK) << "no instance yet";
  Instance();
  EXPECT_EQ(LiveObjectCount(), none + 1);
  EXPECT_EQ(singleton->ReleaseUnusedInstance(), S_OK);
  EXPECT_EQ(LiveObjectCount(), none);
}

TEST_F(SingletonTest, UnansweredInterfaceLeavesNoInstance) {
  const long none = LiveObjectCount();
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(factory_->CreateInstance(nullptr, IGPValue::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(LiveObjectCount(), none);
  // With an instance in place the same request fails the same way and keeps it.
  ComPtr<IUnknown> held = Instance();
  EXPECT_EQ(factory_->CreateInstance(nullptr, IGPValue::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(Instance().Get(), held.Get());
}

// Many threads at once, so that several land in one bucket of the instance
// map (neighbouring thread identifiers share it): each still gets its own.
TEST_F(SingletonTest, ManyConcurrentThreadsEachGetTheirOwn) {
  constexpr int kThreads = 40;
  std::vector<IUnknown*> seen(kThreads, nullptr);
  std::vector<int> stable(kThreads, 0);
  std::latch allHold(kThreads), compared(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ComPtr<IUnknown> mine = Instance();
      seen[i] = mine.Get();
      allHold.count_down();
      compared.wait();
      stable[i] = Instance().Get() == mine.Get();
      mine = nullptr;
      Module().CanUnloadNow();
    });
  }
  allHold.wait();
  std::set<IUnknown*> distinct(seen.begin(), seen.end());
  compared.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(distinct.count(nullptr), 0u);
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(stable[i]) << "thread " << i;
}

}  // namespace
}  // namespace ka::test
