// Component categories: registering descriptions and what a class implements.
#include <gtest/gtest.h>

#include "platform/categories.h"
#include "platform/creation.h"
#include "platform/registry.h"
#include "platform_test_util.h"
#include "support/leak_check.h"

namespace reg = ka::registry;

namespace {

constexpr CLSID kClass = ka::MakeGuid("C0C0C0C0-0000-4000-8000-000000000001");
constexpr CATID kCat = ka::MakeGuid("CA7CA7CA-0000-4000-8000-000000000002");

// Both interface pointers lead to one object, so what is registered through reg_ is visible to
// info_. The registry path lies in the test's temporary folder, so entries do not pass from one
// test to the next.
class Categories : public ka::test::LeakChecked<> {
 protected:
  void SetUp() override {
    LeakChecked::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatRegister::iid,
                               reg_.PutVoid()),
              S_OK);
    info_ = reg_.As<ICatInformation>();
    ASSERT_TRUE(info_);
  }
  void TearDown() override {
    // Members outlive TearDown, so the pointers are released by hand before the base class takes
    // its turn.
    reg_ = nullptr;
    info_ = nullptr;
    LeakChecked::TearDown();
  }
  ka::test::TempDir dir_;
  // Needs dir_ declared above it, since its initialiser asks for the path.
  ka::test::ScopedEnv env_{"KALMENO_REGISTRY", dir_.File("registry")};
  ka::ComPtr<ICatRegister> reg_;
  ka::ComPtr<ICatInformation> info_;
};

TEST_F(Categories, RegisterCategoryWritesDescriptionByLocale) {
  CATEGORYINFO ci{};
  ci.catid = kCat;
  ci.lcid = 1033;
  const char16_t desc[] = u"Spatial analysis types";
  std::copy(std::begin(desc), std::end(desc), ci.szDescription);
  ASSERT_EQ(reg_->RegisterCategories(1, &ci), S_OK);
  std::string data;
  // The value is named by the locale in hexadecimal: 1033 is 0x409.
  ASSERT_EQ(reg::GetValue("Component Categories\\" + ka::GuidToString(kCat), "409", &data), S_OK);
  EXPECT_EQ(data, "Spatial analysis types");
  ASSERT_EQ(reg_->UnRegisterCategories(1, &kCat), S_OK);
  EXPECT_FALSE(reg::KeyExists("Component Categories\\" + ka::GuidToString(kCat)));
  EXPECT_EQ(reg_->RegisterCategories(1, nullptr), E_INVALIDARG);
}

TEST_F(Categories, ClassImplementsAndForgets) {
  const CATID cats[] = {CATID_Programmable, kCat};
  const std::string base = "CLSID\\" + ka::GuidToString(kClass);
  ASSERT_EQ(reg::Change([&](reg::Edit& e) { return e.SetValue(base, "", "Prog.Class"); }), S_OK);
  // S_FALSE is a success code, so a test for failure alone could not tell no from yes.
  EXPECT_EQ(info_->IsClassOfCategory(kClass, kCat), S_FALSE);
  ASSERT_EQ(reg_->RegisterClassImplCategories(kClass, 2, cats), S_OK);
  EXPECT_EQ(info_->IsClassOfCategory(kClass, CATID_Programmable), S_OK);
  EXPECT_EQ(info_->IsClassOfCategory(kClass, kCat), S_OK);
  EXPECT_TRUE(reg::KeyExists(base + "\\Implemented Categories\\{40FC6ED5-2438-11CF-A3DB-080036F12502}"));

  // One category goes and the other stays, so the list key remains; only when the second has gone
  // is the key removed, while the class's own key stays.
  ASSERT_EQ(reg_->UnRegisterClassImplCategories(kClass, 1, &kCat), S_OK);
  EXPECT_EQ(info_->IsClassOfCategory(kClass, kCat), S_FALSE);
  EXPECT_TRUE(reg::KeyExists(base + "\\Implemented Categories"));
  ASSERT_EQ(reg_->UnRegisterClassImplCategories(kClass, 1, &CATID_Programmable), S_OK);
  EXPECT_FALSE(reg::KeyExists(base + "\\Implemented Categories")) << "the emptied list goes too";
  EXPECT_TRUE(reg::KeyExists(base));
  EXPECT_EQ(reg_->UnRegisterClassImplCategories(kClass, 1, &kCat), S_OK) << "nothing left to remove";
}

}  // namespace
