// Safe arrays: bounds, index checks, copies of numbers, texts and objects.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/object.h"
#include "platform/variant.h"
#include "support/leak_check.h"

namespace {

// Builds one-dimensional arrays of numbers, texts, objects and variants and checks their bounds,
// locks, copies and ownership. The tests follow one life cycle: create a vector from a lower bound
// and a count, fill it by index or through the locked data pointer, copy it, then destroy each
// array separately. Live counts of arrays, strings and objects taken before and after show whether
// elements were duplicated and freed as they should be. The probe object has no behaviour of its
// own and serves only as an element whose identity can be compared.
struct Probe : IUnknown {
  KA_IID("0D3C2B1A-0000-4000-8000-00000000AA02");
};
class ProbeObject : public Probe {
 public:
  using Interfaces = ka::InterfaceList<Probe>;
};

using SafeArrays = ka::test::LeakChecked<>;

TEST_F(SafeArrays, CreateBoundsAndTypes) {
  struct Case {
    VARTYPE vt;
    std::uint32_t size;
  };
  // Texts and objects are stored as pointers, but a VARIANT lies in the array whole. VT_BOOL takes
  // 2 bytes because a VARIANT_BOOL is a 16-bit number, not a C++ bool.
  const Case cases[] = {{VT_I1, 1},
                        {VT_UI1, 1},
                        {VT_I2, 2},
                        {VT_UI2, 2},
                        {VT_BOOL, 2},
                        {VT_I4, 4},
                        {VT_UI4, 4},
                        {VT_INT, 4},
                        {VT_UINT, 4},
                        {VT_R4, 4},
                        {VT_R8, 8},
                        {VT_BSTR, sizeof(void*)},
                        {VT_UNKNOWN, sizeof(void*)},
                        {VT_DISPATCH, sizeof(void*)},
                        {VT_VARIANT, sizeof(VARIANT)}};
  for (const Case& c : cases) {
    // The arguments are lower bound and count, so the upper bound is -2 + 5 - 1 = 2.
    SAFEARRAY* a = SafeArrayCreateVector(c.vt, -2, 5);
    ASSERT_NE(a, nullptr) << c.vt;
    EXPECT_EQ(a->cbElements, c.size);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    std::int32_t lo = 0, hi = 0;
    ASSERT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 2);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    // Dimensions are numbered from 1 and a vector has just one, so 2 is out of range.
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  }
  // Compared after the refused creations below, to show that none of them leaves an array behind.
  long before = ka::LiveArrayCount();
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);
  // 2^28 + 1 elements of 8 bytes would come to just over 2 GiB.
  EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, (1u << 28) + 1), nullptr) << "count beyond the cap";
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
  // The upper bound would be INT32_MAX + 2 - 1, which a 32-bit index cannot express.
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, INT32_MAX, 2), nullptr) << "upper bound overflows";
  EXPECT_EQ(ka::LiveArrayCount(), before);
  // An empty array is valid. Its upper bound is 0 + 0 - 1 = -1, below the lower bound, so a loop
  // from lower to upper runs zero times and even index 0 is refused.
  SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 0, 0);
  ASSERT_NE(empty, nullptr);
  std::int32_t hi = 0;
  ASSERT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
  EXPECT_EQ(hi, -1);
  std::int32_t i = 0;
  std::int32_t v = 0;
  EXPECT_EQ(SafeArrayGetElement(empty, &i, &v), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

TEST_F(SafeArrays, IndexChecks) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 1, 3);
  ASSERT_NE(a, nullptr);
  const std::int32_t good[] = {1, 2, 3};
  // 0 and 4 are the direct neighbours of the range 1 to 3. The extremes catch a check that
  // subtracts the lower bound in signed arithmetic, where INT32_MIN - 1 overflows.
  const std::int32_t bad[] = {0, 4, -1, INT32_MIN, INT32_MAX};
  for (std::int32_t i : good) {
    double d = i * 1.5;
    ASSERT_EQ(SafeArrayPutElement(a, &i, &d), S_OK) << i;
  }
  for (std::int32_t i : bad) {
    double d = 0;
    EXPECT_EQ(SafeArrayPutElement(a, &i, &d), DISP_E_BADINDEX) << i;
    EXPECT_EQ(SafeArrayGetElement(a, &i, &d), DISP_E_BADINDEX) << i;
  }
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  // The raw data counts from zero whatever the lower bound is: index 3 is slot 3 - 1 = 2 and holds
  // 3 * 1.5 = 4.5.
  EXPECT_EQ(static_cast<double*>(data)[2], 4.5);
  // Access locks the array, and a locked array refuses to be destroyed and stays usable. The one
  // unlock balances the one access, so a second is an error, and only then does the destroy
  // succeed.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST_F(SafeArrays, NumbersAreCopiedWhole) {
  // Element sizes of 8, 2 and 1 give 40, 10 and 5 bytes. A copy that took the element count for a
  // byte count would pass with VT_UI1 alone.
  for (VARTYPE vt : {VT_R8, VT_I2, VT_UI1}) {
    SCOPED_TRACE(vt);
    SAFEARRAY* a = SafeArrayCreateVector(vt, 3, 5);
    ASSERT_NE(a, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    auto* bytes = static_cast<unsigned char*>(data);
    // The bytes run from 1 up to at most 40, so none is zero and a part left uncopied differs from
    // zeroed memory.
    for (std::uint32_t i = 0; i < 5 * a->cbElements; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->pvData, a->pvData);
    std::int32_t lo = 0, hi = 0;
    ASSERT_EQ(SafeArrayGetLBound(copy, 1, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(copy, 1, &hi), S_OK);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 7);
    EXPECT_EQ(std::memcmp(copy->pvData, a->pvData, 5 * a->cbElements), 0);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  }
  SAFEARRAY* empty = SafeArrayCreateVector(VT_R8, 0, 0);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(empty, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->rgsabound[0].cElements, 0u);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

TEST_F(SafeArrays, TextsAndObjectsAreCopiedAndFreed) {
  auto obj = ka::MakeObject<ProbeObject>();
  // Both baselines are taken after obj is made, so obj itself is part of the object count.
  long strings = ka::LiveStringCount();
  long objects = ka::LiveObjectCount();
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 3);
  SAFEARRAY* objs = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_TRUE(texts && objs && vars);
  ka::Bstr t(u"cell");
  // Texts and objects are passed as the pointer itself, while numbers and variants go by address.
  // The array stores its own copy, and t keeps its text.
  for (std::int32_t i = 0; i < 3; ++i) ASSERT_EQ(SafeArrayPutElement(texts, &i, t.Get()), S_OK);
  std::int32_t i0 = 0, i1 = 1;
  ASSERT_EQ(SafeArrayPutElement(texts, &i1, t.Get()), S_OK) << "replacing frees the old text";
  ASSERT_EQ(SafeArrayPutElement(objs, &i0, obj.Get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(objs, &i1, obj.Get()), S_OK);
  // The put has to take one reference and release the old one, even though both are the same
  // object.
  ASSERT_EQ(SafeArrayPutElement(objs, &i1, obj.Get()), S_OK) << "same object again";
  ka::Variant v = ka::Variant::Text(u"in a variant");
  ASSERT_EQ(SafeArrayPutElement(vars, &i0, &v), S_OK);
  ka::Variant o = ka::Variant::Object(obj.Get());
  ASSERT_EQ(SafeArrayPutElement(vars, &i1, &o), S_OK);
  // t, three array texts, v and the copy inside vars.
  EXPECT_EQ(ka::LiveStringCount(), strings + 6);

  SAFEARRAY* copies[3] = {};
  ASSERT_EQ(SafeArrayCopy(texts, &copies[0]), S_OK);
  ASSERT_EQ(SafeArrayCopy(objs, &copies[1]), S_OK);
  ASSERT_EQ(SafeArrayCopy(vars, &copies[2]), S_OK);
  BSTR got = nullptr;
  // Reading an element hands the caller its own text, reference or variant, which is why each read
  // here is followed by SysFreeString, Release or VariantClear.
  ASSERT_EQ(SafeArrayGetElement(copies[0], &i1, &got), S_OK);
  EXPECT_EQ(ka::View(got), u"cell");
  SysFreeString(got);
  IUnknown* unk = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copies[1], &i0, &unk), S_OK);
  EXPECT_EQ(unk, static_cast<IUnknown*>(obj.Get()));
  unk->Release();
  // Left uninitialised on purpose of the call's contract: it must fill this memory without reading
  // or clearing it first.
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(copies[2], &i0, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(ka::View(out.bstrVal), u"in a variant");
  VariantClear(&out);

  for (SAFEARRAY* a : {texts, objs, vars, copies[0], copies[1], copies[2]}) EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  // Only t and v remain.
  EXPECT_EQ(ka::LiveStringCount(), strings + 2);
  EXPECT_EQ(ka::LiveObjectCount(), objects);
  o.Clear();
  // A pointer that is not null, so the null seen afterwards must have been written by the call.
  // Copying no array succeeds and gives no array.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST_F(SafeArrays, VariantOwnsItsArray) {
  long before = ka::LiveArrayCount();
  {
    // The variant takes over the new array, so nothing here destroys it. Copying the variant
    // duplicates the array, hence two more live arrays until the block ends.
    ka::Variant v = ka::Variant::Array(SafeArrayCreateVector(VT_I2, 0, 4), VT_I2);
    ka::Variant copy = v;
    EXPECT_EQ(ka::LiveArrayCount(), before + 2);
  }
  EXPECT_EQ(ka::LiveArrayCount(), before);
  ka::Variant locked = ka::Variant::Array(SafeArrayCreateVector(VT_I2, 0, 1), VT_I2);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(locked.parray, &data), S_OK);
  EXPECT_EQ(VariantClear(&locked), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(locked.vt, VT_ARRAY | VT_I2) << "a failed clear keeps the value";
  // Without this unlock the variant could not free its array when it goes out of scope.
  ASSERT_EQ(SafeArrayUnaccessData(locked.parray), S_OK);
}

}  // namespace
