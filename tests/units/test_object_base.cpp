// The object base on classes of the test's own: the interface look-up the
// base generates from a class's list answers exactly what the list's table
// says, references taken through any interface reach the controlling
// unknown, the module lock count follows every object made and gone
// (whatever way its creation ends), and the release hook runs once, before
// the object goes.
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/object_interfaces.h"
#include "library/frame/class_factory.h"
#include "library/frame/module.h"
#include "library/frame/unknown.h"
#include "library/values/simple/cell_size.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/errorinfo.h"
#include "platform/object.h"
#include "platform/platform_test_util.h"

namespace ka::test {
namespace {

struct IProbeBase : IUnknown {
  KA_IID("6A1F0C52-8E3B-4D07-A9C4-1B2E3F405161");
  virtual int Base() = 0;
};
struct IProbe : IProbeBase {
  KA_IID("6A1F0C52-8E3B-4D07-A9C4-1B2E3F405162");
  virtual int Own() = 0;
};
struct IProbeOther : IUnknown {
  KA_IID("6A1F0C52-8E3B-4D07-A9C4-1B2E3F405163");
  virtual int Other() = 0;
};
// Differs from IProbe's identifier in its last byte only, and from
// IProbeOther's in its first word only: a look-up that compares part of an
// identifier answers it.
struct INearProbe : IUnknown {
  KA_IID("6A1F0C52-8E3B-4D07-A9C4-1B2E3F405164");
};
struct INearOther : IUnknown {
  KA_IID("7A1F0C52-8E3B-4D07-A9C4-1B2E3F405163");
};

class Probe : public frame::Unknown, public IProbe, public IProbeOther {
 public:
  static constexpr char16_t kClassName[] = u"Probe";
  using Interfaces = InterfaceList<IProbe, IProbeOther, Alias<IProbeBase, IProbe>>;
  int Base() override { return 1; }
  int Own() override { return 2; }
  int Other() override { return 3; }
};
using ProbeObject = frame::Object<Probe>;

// Records when its release hook and its destructor run.
std::vector<const char*> g_events;
class Hooked : public frame::Unknown, public IProbeOther {
 public:
  static constexpr char16_t kClassName[] = u"Hooked";
  using Interfaces = InterfaceList<IProbeOther>;
  ~Hooked() override { g_events.push_back("destroyed"); }
  void FinalRelease() override { g_events.push_back("final release"); }
  int Other() override { return 3; }
};

// Constructors that fail after the object base is built.
struct Refusing : frame::Unknown, IProbeOther {
  static constexpr char16_t kClassName[] = u"Refusing";
  using Interfaces = InterfaceList<IProbeOther>;
  Refusing() { throw std::runtime_error("no"); }
  int Other() override { return 0; }
};
struct Starving : frame::Unknown, IProbeOther {
  static constexpr char16_t kClassName[] = u"Starving";
  using Interfaces = InterfaceList<IProbeOther>;
  Starving() { throw std::bad_alloc(); }
  int Other() override { return 0; }
};

LONG Locks() { return frame::ModuleLockCount().load(); }

// The count an object's identity holds now (AddRef answers the new count).
ULONG CountOf(IUnknown* identity) {
  ULONG n = identity->AddRef();
  identity->Release();
  return n - 1;
}

// An aggregating object that counts what reaches it and sends every other
// request to the inner identity.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IUnknown::iid) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  IUnknown* inner = nullptr;
  ULONG count = 1;
};

const IID* const kAsked[] = {&IProbe::iid,     &IProbeOther::iid,       &IProbeBase::iid,
                             &INearProbe::iid, &INearOther::iid,        &IUnknown::iid,
                             &IClassID::iid,   &ISupportErrorInfo::iid, &IZELVARInternalUnknown::iid,
                             &GUID_NULL};

TEST(ObjectBase, LookUpAnswersWhatTheTableSays) {
  ComPtr<IUnknown> object;
  ASSERT_EQ(ProbeObject::Create(nullptr, IUnknown::iid, object.PutVoid()), S_OK);
  ComPtr<IProbe> probe;
  ASSERT_EQ(object->QueryInterface(IProbe::iid, probe.PutVoid()), S_OK);
  auto* self = static_cast<ProbeObject*>(probe.Get());
  const auto table = Probe::Interfaces::Table<ProbeObject>();
  for (const IID* iid : kAsked) {
    SCOPED_TRACE(GuidToString(*iid));
    ComPtr<IUnknown> fromTable, asked;
    // The table's answer, scanned entry by entry.
    const InterfaceEntry* entry = nullptr;
    for (const InterfaceEntry& e : table)
      if (*e.iid == *iid) entry = &e;
    HRESULT hr = object->QueryInterface(*iid, asked.PutVoid());
    if (entry) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(asked.Get(), entry->cast(self));
      ComPtr<IUnknown> back;
      ASSERT_EQ(asked->QueryInterface(*iid, back.PutVoid()), S_OK);
      EXPECT_EQ(back.Get(), asked.Get()) << "the same interface each time";
    } else if (*iid == IUnknown::iid || *iid == IClassID::iid) {
      EXPECT_EQ(hr, S_OK) << "answered by the base";
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_FALSE(asked);
    }
  }
  // The subobjects: each interface answers its own operations, and the
  // alias is the derived interface's subobject.
  ComPtr<IProbeBase> base;
  ComPtr<IProbeOther> other;
  ASSERT_EQ(object->QueryInterface(IProbe::iid, probe.PutVoid()), S_OK);
  ASSERT_EQ(object->QueryInterface(IProbeBase::iid, base.PutVoid()), S_OK);
  ASSERT_EQ(object->QueryInterface(IProbeOther::iid, other.PutVoid()), S_OK);
  EXPECT_EQ(static_cast<IProbeBase*>(probe.Get()), base.Get());
  EXPECT_EQ(probe->Own(), 2);
  EXPECT_EQ(base->Base(), 1);
  EXPECT_EQ(other->Other(), 3);
  EXPECT_EQ(object->QueryInterface(IProbe::iid, nullptr), E_POINTER);
}

TEST(ObjectBase, EveryInterfaceAnswersTheIdentityAndCountsOnIt) {
  const LONG before = Locks();
  ComPtr<IUnknown> object;
  ASSERT_EQ(ProbeObject::Create(nullptr, IUnknown::iid, object.PutVoid()), S_OK);
  EXPECT_EQ(Locks(), before + 1);
  EXPECT_EQ(CountOf(object.Get()), 1u);
  for (const IID* iid : {&IProbe::iid, &IProbeOther::iid, &IProbeBase::iid, &IClassID::iid}) {
    SCOPED_TRACE(GuidToString(*iid));
    ComPtr<IUnknown> face;
    ASSERT_EQ(object->QueryInterface(*iid, face.PutVoid()), S_OK);
    EXPECT_EQ(CountOf(object.Get()), 2u) << "the answer holds one reference";
    ComPtr<IUnknown> identity;
    ASSERT_EQ(face->QueryInterface(IUnknown::iid, identity.PutVoid()), S_OK);
    EXPECT_EQ(identity.Get(), object.Get());
    identity.Reset();
    EXPECT_EQ(face->AddRef(), *iid == IClassID::iid ? 2u : 3u);
    face->Release();
    face.Reset();
    EXPECT_EQ(CountOf(object.Get()), 1u);
  }
  object.Reset();
  EXPECT_EQ(Locks(), before);
}

TEST(ObjectBase, AggregatedInterfacesCountOnTheOuterAndAnswerItsIdentity) {
  const LONG before = Locks();
  Outer outer;
  ASSERT_EQ(ProbeObject::Create(&outer, IUnknown::iid, reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_EQ(outer.count, 1u);
  for (const IID* iid : {&IProbe::iid, &IProbeOther::iid, &IProbeBase::iid}) {
    SCOPED_TRACE(GuidToString(*iid));
    IUnknown* face = nullptr;
    ASSERT_EQ(outer.QueryInterface(*iid, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(outer.count, 2u) << "the reference is the outer's";
    IUnknown* identity = nullptr;
    ASSERT_EQ(face->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    face->Release();
    EXPECT_EQ(outer.count, 1u);
    EXPECT_EQ(CountOf(outer.inner), 1u) << "the inner count is the outer's one reference";
  }
  EXPECT_EQ(Locks(), before + 1);
  outer.inner->Release();
  EXPECT_EQ(Locks(), before);
}

TEST(ObjectBase, ModuleLockCountAfterCreationAndReleaseInALoop) {
  const LONG before = Locks();
  const long liveBefore = frame::LiveLibraryObjects();
  frame::ClassFactory* factory = new frame::ClassFactory(&ProbeObject::Create);
  std::vector<ComPtr<IProbeOther>> kept;
  for (int i = 0; i < 1000; ++i) {
    ComPtr<IUnknown> object;
    ASSERT_EQ(factory->CreateInstance(nullptr, IUnknown::iid, object.PutVoid()), S_OK);
    ComPtr<IProbeOther> other;
    ASSERT_EQ(object->QueryInterface(IProbeOther::iid, other.PutVoid()), S_OK);
    if (i % 10 == 0) kept.push_back(other);
    if (i % 100 == 0) {
      EXPECT_EQ(factory->LockServer(TRUE), S_OK);
      EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    }
  }
  EXPECT_EQ(Locks(), before + 100);
  EXPECT_EQ(frame::LiveLibraryObjects(), liveBefore + 100) << "server locks are no objects";
  kept.clear();
  EXPECT_EQ(Locks(), before);
  // Asked for an interface of its own, the object is made, queried and its
  // construction reference handed over; asked for one it lacks, it is gone.
  ComPtr<IProbe> probe;
  ASSERT_EQ(factory->CreateInstance(nullptr, IProbe::iid, probe.PutVoid()), S_OK);
  EXPECT_EQ(CountOf(probe.Get()), 1u);
  probe.Reset();
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, INearProbe::iid, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Locks(), before);
  factory->Release();
}

TEST(ObjectBase, FailedCreationsLeaveTheLockCountAsItWas) {
  const LONG before = Locks();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(frame::Object<Refusing>::Create(nullptr, IUnknown::iid, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(frame::Object<Starving>::Create(nullptr, IProbeOther::iid, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  SetAllocationFailure(1);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ProbeObject::Create(nullptr, IUnknown::iid, &out), E_OUTOFMEMORY);
  SetAllocationFailure(0);
  EXPECT_EQ(out, nullptr);
  Outer outer;
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(ProbeObject::Create(&outer, IProbe::iid, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ProbeObject::Create(nullptr, IUnknown::iid, nullptr), E_POINTER);
  EXPECT_EQ(Locks(), before);
}

TEST(ObjectBase, ReleaseHookRunsOnceBeforeTheObjectGoes) {
  g_events.clear();
  ComPtr<IProbeOther> other;
  ASSERT_EQ(frame::Object<Hooked>::CreateAs(other.Put()), S_OK);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(other->QueryInterface(IUnknown::iid, identity.PutVoid()), S_OK);
  other.Reset();
  EXPECT_TRUE(g_events.empty());
  identity.Reset();
  EXPECT_EQ(g_events, (std::vector<const char*>{"final release", "destroyed"}));
}

// A message builder that counts its references (the host's counts none):
// one static instance, so the counts are the test's to read.
class CountedBuilder final : public IGPMessageBuilder {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == IGPMessageBuilder::iid) {
      *ppv = static_cast<IGPMessageBuilder*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT Message(HRESULT, LONG, IGPMessage** message) override {
    *message = nullptr;
    ++messages;
    return E_FAIL;
  }
  HRESULT InvalidValueMessage(IGPValue*, IGPMessage** message) override { return Message(E_FAIL, 0, message); }
  HRESULT DatasetCellSize(IUnknown*, double*) override { return E_FAIL; }
  HRESULT DatasetExtent(IUnknown*, IUnknown**) override { return E_FAIL; }
  HRESULT ResolveRasterDataset(IGPValue*, IUnknown**) override { return E_FAIL; }
  HRESULT FeatureSource(IUnknown*, BSTR, IUnknown**) override { return E_FAIL; }

  long refs = 0;
  int messages = 0;
};

class CountedBuilderFactory final : public IClassFactory {
 public:
  explicit CountedBuilderFactory(CountedBuilder* builder) : builder_(builder) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IUnknown::iid || riid == IClassFactory::iid) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    return outer ? CLASS_E_NOAGGREGATION : builder_->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CountedBuilder* builder_;
};

// The holder of a host object takes a reference only from an object that
// counts them: a counted one is released once, an uncounted one (the mark
// answered) never.
TEST(ObjectBase, AHolderReleasesOnlyWhatItCounted) {
  CountedBuilder counted;
  EXPECT_FALSE(Uncounted(&counted)) << "an object that counts answers no mark";
  EXPECT_EQ(counted.refs, 0) << "asking for the mark took no reference";
  {
    MaybeCounted<IGPMessageBuilder> held;
    ComPtr<IGPMessageBuilder> ref;
    ASSERT_EQ(counted.QueryInterface(IGPMessageBuilder::iid, ref.PutVoid()), S_OK);
    held = std::move(ref);
    EXPECT_EQ(counted.refs, 1);
    EXPECT_TRUE(held.Counted());
    EXPECT_EQ(held.Get(), static_cast<IGPMessageBuilder*>(&counted));
  }
  EXPECT_EQ(counted.refs, 0) << "the counted reference was dropped once";
  {
    MaybeCounted<IGPMessageBuilder> held;
    held.KeepUncounted(&counted);
    EXPECT_TRUE(held);
    EXPECT_FALSE(held.Counted());
    EXPECT_EQ(held.Get(), static_cast<IGPMessageBuilder*>(&counted)) << "the mark bit never shows";
    EXPECT_EQ(held->DatasetCellSize(nullptr, nullptr), E_FAIL);
  }
  EXPECT_EQ(counted.refs, 0) << "nothing released that was never taken";
  MaybeCounted<IGPMessageBuilder> empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.Get(), nullptr);
}

// A value whose message builder counts references holds one for its life
// and drops it when it goes; the host's own builder, a shared uncounted
// instance, carries the mark, so values keep it without calls. Either way
// the value uses the builder it was made with.
TEST(ObjectBase, AValueHoldsACountedServiceByAReference) {
  ComPtr<IClassFactory> host;
  ASSERT_EQ(CoGetClassObject(CLSID_GPMessageBuilder, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, host.PutVoid()),
            S_OK);
  {
    ComPtr<IUnknown> hostBuilder;
    ASSERT_EQ(host->CreateInstance(nullptr, IUnknown::iid, hostBuilder.PutVoid()), S_OK);
    EXPECT_TRUE(Uncounted(hostBuilder.Get())) << "the host's builder is one uncounted instance";
  }
  CountedBuilder counted;
  CountedBuilderFactory factory(&counted);
  ASSERT_EQ(RegisterClassObject(CLSID_GPMessageBuilder, &factory), S_OK);
  {
    ComPtr<IGPValue> first;
    ASSERT_EQ(frame::Object<values::GPKaCellSize>::CreateAs(first.Put()), S_OK);
    const long withFirst = counted.refs;
    EXPECT_GT(withFirst, 0);
    ComPtr<IGPValue> second;
    ASSERT_EQ(frame::Object<values::GPKaCellSize>::CreateAs(second.Put()), S_OK);
    EXPECT_EQ(counted.refs, withFirst + 1) << "the second value holds a reference of its own";
    ComPtr<IGPMessage> message;
    Bstr text(u"");
    second->SetAsText(text.Get(), message.Put());
    EXPECT_EQ(counted.messages, 1) << "the value's messages come from the builder it holds";
    second.Reset();
    EXPECT_EQ(counted.refs, withFirst) << "and drops it when it goes";
    first.Reset();
    EXPECT_EQ(counted.refs, withFirst - 1);
  }
  ASSERT_EQ(RegisterClassObject(CLSID_GPMessageBuilder, host.Get()), S_OK);
  ComPtr<IGPValue> value;
  ASSERT_EQ(frame::Object<values::GPKaCellSize>::CreateAs(value.Put()), S_OK);
  ComPtr<IGPMessage> message;
  Bstr text(u"");
  EXPECT_EQ(value->SetAsText(text.Get(), message.Put()), S_OK);
  EXPECT_TRUE(message) << "the host's builder is back";
  // Values now take the builder in line; a refusal the environment gains
  // with no creation in between still leaves the next value without one.
  ASSERT_EQ(frame::Object<values::GPKaCellSize>::CreateAs(value.Put()), S_OK);
  {
    test::ScopedEnv refuse("KALMENO_FAIL_CLSID", GuidToString(CLSID_GPMessageBuilder));
    ComPtr<IGPValue> refused;
    ASSERT_EQ(frame::Object<values::GPKaCellSize>::CreateAs(refused.Put()), S_OK);
    EXPECT_EQ(refused->SetAsText(text.Get(), message.Put()), E_FAIL) << "no builder, no message";
    EXPECT_FALSE(message);
  }
  ASSERT_EQ(frame::Object<values::GPKaCellSize>::CreateAs(value.Put()), S_OK);
  EXPECT_EQ(value->SetAsText(text.Get(), message.Put()), S_OK);
  EXPECT_TRUE(message) << "the refusal lifted";
}

// bench_foundation's floors allocate and write as many bytes as a cell size
// object has; when the object changes size, the floors must follow.
TEST(ObjectBase, TheBenchmarkFloorsHaveTheCellSizeObjectsSize) {
  EXPECT_EQ(sizeof(frame::Object<values::GPKaCellSize>),
            sizeof(void*) == 8 ? 168u : sizeof(frame::Object<values::GPKaCellSize>))
      << "update PlainObject and CountedObject in bench/bench_foundation.cpp";
}

}  // namespace
}  // namespace ka::test
