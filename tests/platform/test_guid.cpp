// 128-bit identifiers: their text form, equality and the forms accepted.
#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/object.h"
#include "platform/registry.h"
#include "support/leak_check.h"

namespace {

// The first tests write, parse and compare GUIDs in narrow and wide text; the Identity tests then
// use GUIDs as interface ids to move between the two faces of one object. The sixteen bytes of
// kSample all differ, so a swapped byte or field can't go unseen.
constexpr GUID kSample = ka::MakeGuid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

TEST(Guid, TextIsUpperCaseWithBraces) {
  // kSample is spelled in lower case, so the capitals come from the writer.
  EXPECT_EQ(ka::GuidToString(kSample), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  EXPECT_EQ(ka::GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

// Comparison sees every byte, at run time as in constant expressions.
static_assert(kSample == ka::MakeGuid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
static_assert(!(kSample == GUID_NULL));
TEST(Guid, EqualityLooksAtEveryByte) {
  volatile std::size_t n = sizeof(GUID);  // keeps the comparisons at run time
  for (std::size_t i = 0; i < n; ++i) {
    GUID other = kSample;
    // Flips one bit of one byte, so 0x3D becomes 0x2D; the same XOR below puts it back, which
    // shows that nothing else made the two differ.
    reinterpret_cast<unsigned char*>(&other)[i] ^= 0x10;
    EXPECT_FALSE(other == kSample) << "byte " << i;
    EXPECT_FALSE(kSample == other) << "byte " << i;
    reinterpret_cast<unsigned char*>(&other)[i] ^= 0x10;
    EXPECT_TRUE(other == kSample) << "byte " << i;
  }
}

TEST(Guid, AcceptedForms) {
  const char* forms[] = {
      "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
      "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
      "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}",
      "0a1B2c3D-4E5f-6071-8293-a4B5C6d7e8F9",
  };
  for (const char* f : forms) {
    GUID g;
    // An assertion, because g has no value to compare when parsing fails.
    ASSERT_TRUE(ka::GuidFromString(f, &g)) << f;
    EXPECT_EQ(g, kSample) << f;
  }
}

TEST(Guid, MalformedTextsRefused) {
  const char* bad[] = {
      "",
      "{}",
      "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",     // no closing brace
      "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",     // no opening brace
      "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",     // one digit short
      "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F90}",   // one digit long
      "{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}",    // wrong separator
      "{0A1B2C3D-4E5F-6071-82934-A5B5C6D7E8F9}",   // separator moved
      "{0A1B2C3G-4E5F-6071-8293-A4B5C6D7E8F9}",    // not hexadecimal
      "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8 9}",    // blank inside
      " {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",   // leading blank
      "{{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}}",  // doubled braces
      "{0x1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",    // prefix
  };
  for (const char* b : bad) {
    // Starts with a known value, so a parser that zeroes its output before refusing the text is
    // caught.
    GUID g = kSample;
    EXPECT_FALSE(ka::GuidFromString(b, &g)) << b;
    EXPECT_EQ(g, kSample) << "output touched for " << b;
  }
}

TEST(Guid, RoundTripThroughWideForms) {
  GUID ids[] = {kSample, GUID_NULL, IUnknown::iid, ka::MakeGuid("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")};
  for (const GUID& id : ids) {
    // The text has 32 digits, 4 hyphens and 2 braces, 38 characters, and the terminator makes 39.
    // The returned count includes the terminator.
    OLECHAR buf[39];
    ASSERT_EQ(StringFromGUID2(id, buf, 39), 39);
    CLSID back;
    ASSERT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_EQ(back, id);
    GUID parsed;
    ASSERT_TRUE(ka::GuidFromString(ka::GuidToString(id), &parsed));
    EXPECT_EQ(parsed, id);
  }
  // Room for the 38 characters but not for the terminator: the answer is 0, not a shortened text.
  OLECHAR small[38];
  EXPECT_EQ(StringFromGUID2(kSample, small, 38), 0) << "buffer one short of the terminator";
  CLSID c;
  EXPECT_EQ(CLSIDFromString(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8Fz}", &c), CO_E_CLASSSTRING);
}

struct IFirst : IUnknown {
  KA_IID("11111111-2222-3333-4444-555555555555");
};
// This id differs from IFirst's in the last group only, so a look-up that compares just the
// leading fields would mix up the two.
struct ISecond : IUnknown {
  KA_IID("11111111-2222-3333-4444-666666666666");
};
// Each base brings its own IUnknown, so one object has two interface addresses.
class TwoFaces : public IFirst, public ISecond {
 public:
  using Interfaces = ka::InterfaceList<IFirst, ISecond>;
};

using Identity = ka::test::LeakChecked<>;

// Uses EXPECT because gtest's ASSERT macros return without a value and don't compile in a function
// that returns one. Callers test the pointer themselves.
ka::ComPtr<IFirst> NewTwoFaces() {
  ka::ComPtr<IFirst> p;
  EXPECT_EQ(ka::ComObject<TwoFaces>::Create(p.Put()), S_OK);
  return p;
}

TEST_F(Identity, SameObjectSeesThroughInterfaces) {
  auto a = NewTwoFaces();
  auto b = NewTwoFaces();
  auto second = ka::QueryAs<ISecond>(a.Get());
  ASSERT_TRUE(a && b && second);
  // Without different addresses here, a plain pointer comparison would pass the SameObject check
  // below.
  EXPECT_NE(static_cast<void*>(a.Get()), static_cast<void*>(second.Get()));
  EXPECT_TRUE(ka::SameObject(a.Get(), second.Get()));
  EXPECT_FALSE(ka::SameObject(second.Get(), b.Get()));
  EXPECT_FALSE(ka::SameObject(a.Get(), nullptr));
  EXPECT_TRUE(ka::SameObject(nullptr, nullptr));
}

TEST_F(Identity, FindInterfaceAnswersTheTableOnly) {
  auto a = NewTwoFaces();
  // Starts non-null, so the null checked below must have been written by the failing query.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(a->QueryInterface(ka::MakeGuid("99999999-2222-3333-4444-555555555555"), &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(a->QueryInterface(ISecond::iid, nullptr), E_POINTER);
  ka::ComPtr<ISecond> s1, s2;
  ASSERT_EQ(a->QueryInterface(ISecond::iid, s1.PutVoid()), S_OK);
  // Asking a face for itself gives the same pointer, and the way back to IFirst ends at the
  // address it began from.
  ASSERT_EQ(s1->QueryInterface(ISecond::iid, s2.PutVoid()), S_OK);
  EXPECT_EQ(s1.Get(), s2.Get());
  ka::ComPtr<IFirst> f;
  ASSERT_EQ(s1->QueryInterface(IFirst::iid, f.PutVoid()), S_OK);
  EXPECT_EQ(f.Get(), a.Get());
}

}  // namespace
