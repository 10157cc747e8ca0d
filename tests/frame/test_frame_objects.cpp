// The object base as a host meets it: identity, tear-offs, error-info
// support, aggregation, and creation when a host object cannot be made.
#include <gtest/gtest.h>

#include "frame/test_frame_classes.h"
#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "interfaces/object_interfaces.h"
#include "platform/errorinfo.h"
#include "platform/object.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"

namespace ka::test {
namespace {

class FrameObjectTest : public LeakChecked<ModuleTest> {
 protected:
  void TearDown() override {
    // Singleton instances made here would otherwise stay in their map.
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }
};

// The identity of a library object is its non-delegating identity interface.
IZELVARInternalUnknown* AsIdentity(IUnknown* unknown) { return static_cast<IZELVARInternalUnknown*>(unknown); }

TEST_F(FrameObjectTest, EveryServedClassHasAStableIdentityAndItsOwnNameAndClass) {
  for (const ClassCase& c : kAllClasses) {
    if (!Module().Serves(*c.clsid)) continue;
    SCOPED_TRACE(c.Name());
    ComPtr<IUnknown> object = New<IUnknown>(*c.clsid);
    ASSERT_TRUE(object);
    ComPtr<IUnknown> again, third;
    ASSERT_EQ(object->QueryInterface(IUnknown::iid, again.PutVoid()), S_OK);
    ComPtr<IClassID> classId;
    ASSERT_EQ(object->QueryInterface(IClassID::iid, classId.PutVoid()), S_OK);
    ASSERT_EQ(classId->QueryInterface(IUnknown::iid, third.PutVoid()), S_OK);
    EXPECT_EQ(object.Get(), again.Get());
    EXPECT_EQ(object.Get(), third.Get());

    EXPECT_EQ(std::u16string(AsIdentity(object.Get())->GetClassName()), c.name);
    CLSID clsid{};
    EXPECT_EQ(AsIdentity(object.Get())->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, *c.clsid);
    EXPECT_EQ(AsIdentity(object.Get())->GetClassID(nullptr), E_POINTER);
    clsid = {};
    EXPECT_EQ(classId->get_ClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, *c.clsid);

    EXPECT_EQ(object->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(object->QueryInterface(IClassFactory::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
}

// Only the weighted overlay table names an error source.
TEST_F(FrameObjectTest, ErrorInfoSupportOnlyWhereAnErrorSourceExists) {
  for (const ClassCase& c : kAllClasses) {
    if (!Module().Serves(*c.clsid)) continue;
    SCOPED_TRACE(c.Name());
    ComPtr<IUnknown> object = New<IUnknown>(*c.clsid);
    ASSERT_TRUE(object);
    ComPtr<ISupportErrorInfo> support;
    HRESULT hr = object->QueryInterface(ISupportErrorInfo::iid, support.PutVoid());
    if (*c.clsid == CLSID_GPKaWeightedOverlayTable) {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(IGPValue::iid), S_OK);
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(GUID_NULL), S_OK);
    } else {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_FALSE(support);
    }
  }
}

TEST_F(FrameObjectTest, EachClassIdRequestMakesATearOffThatKeepsTheObjectAlive) {
  const long before = LiveObjectCount();
  ComPtr<IGPValue> value = New<IGPValue>(CLSID_GPKaCellSize);
  ASSERT_TRUE(value);
  const long withObject = LiveObjectCount();
  ComPtr<IClassID> first, second;
  ASSERT_EQ(value->QueryInterface(IClassID::iid, first.PutVoid()), S_OK);
  ASSERT_EQ(value->QueryInterface(IClassID::iid, second.PutVoid()), S_OK);
  EXPECT_NE(first.Get(), second.Get());

  value = nullptr;
  EXPECT_EQ(LiveObjectCount(), withObject) << "the tear-offs hold the object";
  first = nullptr;
  EXPECT_EQ(LiveObjectCount(), withObject);
  CLSID clsid{};
  EXPECT_EQ(second->get_ClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_GPKaCellSize);
  // The tear-off reaches the object's interfaces.
  ComPtr<IGPValue> back;
  EXPECT_EQ(second->QueryInterface(IGPValue::iid, back.PutVoid()), S_OK);
  back = nullptr;
  second = nullptr;
  EXPECT_EQ(LiveObjectCount(), before);
}

// An aggregating object written the usual way: it answers its own identity
// and hands every other request to the inner object's non-delegating
// identity. It counts the references that reach it.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    ++delegatedQueries;
    if (!inner) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }  // lives on the test's stack

  ComPtr<IUnknown> inner;  // the inner identity, released by the test
  ULONG count = 1;
  int delegatedQueries = 0;
};

TEST_F(FrameObjectTest, AggregatedObjectDelegatesIdentityAndCountsToTheOuter) {
  const long before = LiveObjectCount();
  Outer outer;
  ASSERT_EQ(Module().Create(CLSID_GPKaCellSize, &outer.inner, &outer), S_OK);
  ASSERT_TRUE(outer.inner);
  EXPECT_NE(outer.inner.Get(), static_cast<IUnknown*>(&outer));
  EXPECT_EQ(outer.count, 1u) << "creation takes no reference on the outer";

  // Through the outer the inner's interfaces are found...
  ComPtr<IGPValue> value;
  ASSERT_EQ(outer.QueryInterface(IGPValue::iid, value.PutVoid()), S_OK);
  EXPECT_EQ(outer.delegatedQueries, 1);
  EXPECT_EQ(outer.count, 2u) << "the interface's reference is the outer's";

  // ...and they answer the outer's identity and count on the outer.
  ComPtr<IUnknown> identity;
  ASSERT_EQ(value->QueryInterface(IUnknown::iid, identity.PutVoid()), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer));
  EXPECT_EQ(outer.count, 3u);
  identity = nullptr;
  ComPtr<IClone> clone;
  ASSERT_EQ(value->QueryInterface(IClone::iid, clone.PutVoid()), S_OK);
  EXPECT_EQ(outer.delegatedQueries, 2) << "queries on an inner interface go to the outer";
  EXPECT_EQ(value->AddRef(), 4u);
  EXPECT_EQ(value->Release(), 3u);

  // Releasing the last interface reference reaches the outer only.
  clone = nullptr;
  value = nullptr;
  EXPECT_EQ(outer.count, 1u);
  VARIANT_BOOL empty = VARIANT_FALSE;
  ComPtr<IGPValue> again;
  ASSERT_EQ(outer.QueryInterface(IGPValue::iid, again.PutVoid()), S_OK);
  EXPECT_EQ(again->IsEmpty(&empty), S_OK) << "the inner object is still alive";
  EXPECT_EQ(empty, VARIANT_TRUE);
  again = nullptr;

  // The outer ends the inner's life through the non-delegating identity.
  outer.inner = nullptr;
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST_F(FrameObjectTest, AggregationRefusals) {
  Outer outer;
  struct Case {
    const CLSID* clsid;
    const IID* iid;
  };
  const Case cases[] = {
      {&CLSID_GPKaCellSize, &IGPValue::iid},  // an ordinary class asked for anything but IUnknown
      {&CLSID_GPKaCellSizeType, &IGPDataType::iid},
      {&CLSID_GPKaDataTypeFactory, &IUnknown::iid},  // a singleton, whatever the interface
      {&CLSID_GPKaDataTypeFactory, &IGPDataTypeFactory::iid},
  };
  for (const Case& c : cases) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(Module().Factory(*c.clsid, &factory), S_OK);
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(factory->CreateInstance(&outer, *c.iid, &out), CLASS_E_NOAGGREGATION) << GuidToString(*c.clsid);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(outer.count, 1u);
  EXPECT_EQ(outer.delegatedQueries, 0);
}

// Creation of a host object the value needs fails: the value is made all
// the same, with an empty reference in its place.
TEST_F(FrameObjectTest, ValueIsMadeWhenItsMessageBuilderCannotBe) {
  struct Refusal {
    Refusal() { SetCreationFailure(CLSID_GPMessageBuilder, true); }
    ~Refusal() { SetCreationFailure(CLSID_GPMessageBuilder, false); }
  } refusal;
  ComPtr<IGPValue> value;
  ASSERT_EQ(Module().Create(CLSID_GPKaCellSize, &value), S_OK);
  ASSERT_TRUE(value);
  VARIANT_BOOL empty = VARIANT_FALSE;
  EXPECT_EQ(value->IsEmpty(&empty), S_OK);
  EXPECT_EQ(empty, VARIANT_TRUE);
}

}  // namespace
}  // namespace ka::test
