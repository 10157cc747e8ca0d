// String tables of modules and their satellite files: choice by locale, safe parsing.
#include <gtest/gtest.h>

#include <random>

#include "platform/resources.h"
#include "platform_test_util.h"

namespace {

// The test module in a folder of its own, with satellites beside it.
class Satellites : public ::testing::Test {
 protected:
  // The module is copied and loaded from the copy, so satellites can be written next to it without
  // touching the build's own file.
  void SetUp() override {
    module_ = dir_.File("ka_test_module.so");
    std::filesystem::copy_file(KA_TEST_MODULE, module_);
    ASSERT_EQ(ka::LoadComponentModule(module_, &m_), S_OK);
  }
  void TearDown() override { EXPECT_EQ(ka::FreeComponentModule(m_), S_OK); }
  // Writes folder/locale/ka_test_module.so.strings, that is, the module's file name plus .strings
  // in a folder named after the locale. The name must follow module_, or the loader has nothing to
  // find. Calling it again for one locale is fine, as the folder may already exist.
  void Satellite(const std::string& locale, const std::string& text) {
    std::filesystem::create_directories(dir_.Path() / locale);
    ka::test::WriteText(dir_.File(locale + "/ka_test_module.so.strings"), text);
  }
  ka::test::TempDir dir_;
  std::string module_;
  HMODULE m_ = nullptr;
  // These four unset the locale variables before SetUp runs, so the locale of the machine that
  // runs the tests cannot select a satellite.
  ka::test::ScopedEnv lang_{"KALMENO_LANG", std::nullopt};
  ka::test::ScopedEnv all_{"LC_ALL", std::nullopt};
  ka::test::ScopedEnv messages_{"LC_MESSAGES", std::nullopt};
  ka::test::ScopedEnv lang2_{"LANG", std::nullopt};
};

TEST_F(Satellites, ModuleTableAndUnknowns) {
  EXPECT_EQ(ka::LoadModuleString(m_, 1), u"Module one");
  EXPECT_EQ(ka::LoadModuleString(m_, 3), u"");
  EXPECT_EQ(ka::LoadModuleString(nullptr, 1), u"");
  // A second registration merges into the table: the new id 3 is added and the existing id 1 takes
  // the new text.
  const ka::StringEntry more[] = {{3, u"three"}, {1, u"replaced"}};
  ka::RegisterModuleStrings(m_, more, 2);
  EXPECT_EQ(ka::LoadModuleString(m_, 3), u"three");
  EXPECT_EQ(ka::LoadModuleString(m_, 1), u"replaced");
  EXPECT_EQ(ka::LoadLocalizedResourceModule(m_), nullptr) << "no locale set";
}

TEST_F(Satellites, LocaleChoiceAndFallback) {
  Satellite("de_CH", "1\tGrüezi\n");
  Satellite("de", "1\tHallo\n2\tZwei\n");
  struct Case {
    const char* var;
    const char* value;
    const char16_t* one;  // null: no satellite
  };
  // The part after the dot or @ is ignored and the full locale is tried before the bare language.
  // So de_CH.UTF-8 finds de_CH, while de_AT.UTF-8@euro finds no de_AT folder and falls back to de.
  // C and POSIX mean no translation, and a value with path parts gives no satellite.
  const Case cases[] = {
      {"KALMENO_LANG", "de_CH.UTF-8", u"Grüezi"},
      {"KALMENO_LANG", "de_AT.UTF-8@euro", u"Hallo"},
      {"LC_ALL", "de", u"Hallo"},
      {"LC_MESSAGES", "de_CH", u"Grüezi"},
      {"LANG", "de_DE.UTF-8", u"Hallo"},
      {"LANG", "fr_FR.UTF-8", nullptr},
      {"LANG", "C.UTF-8", nullptr},
      {"LANG", "POSIX", nullptr},
      {"KALMENO_LANG", "../de", nullptr},
  };
  for (const Case& c : cases) {
    // Ends with each pass, so each case runs with just its own variable set.
    ka::test::ScopedEnv env(c.var, c.value);
    HMODULE sat = ka::LoadLocalizedResourceModule(m_);
    if (!c.one) {
      EXPECT_EQ(sat, nullptr) << c.var << "=" << c.value;
      continue;
    }
    ASSERT_NE(sat, nullptr) << c.var << "=" << c.value;
    EXPECT_EQ(ka::LoadModuleString(sat, 1), c.one) << c.var << "=" << c.value;
    EXPECT_EQ(ka::LoadModuleString(sat, 7), u"");
    ka::FreeResourceModule(sat);
  }
  // Id 2 exists only in de. An empty answer for it from de_CH shows that the two files are not
  // merged, so a caller has to turn to another table itself.
  ka::test::ScopedEnv first("KALMENO_LANG", "de_CH");
  ka::test::ScopedEnv second("LANG", "de");
  HMODULE sat = ka::LoadLocalizedResourceModule(m_);
  ASSERT_NE(sat, nullptr);
  EXPECT_EQ(ka::LoadModuleString(sat, 1), u"Grüezi") << "KALMENO_LANG comes first";
  EXPECT_EQ(ka::LoadModuleString(sat, 2), u"") << "a satellite holds only its own strings";
  ka::FreeResourceModule(sat);
}

TEST_F(Satellites, FileFormatIsParsedSafely) {
  // A bad line is dropped alone and parsing goes on after it. 4294967296 is one more than 32 bits
  // can hold, while 4294967295 is still a valid id. The lone byte C3 starts a UTF-8 sequence that
  // never ends, and becomes U+FFFD instead of costing the line.
  Satellite("xx",
            "# a comment\r\n"
            "1\tline with \\t tab and \\n break and \\\\ slash\r\n"
            "\n"
            "2\tbad escape \\q skipped\n"
            "x3\tnot a number\n"
            "4294967296\ttoo large\n"
            "4294967295\tlargest\n"
            "5 no tab\n"
            "\tno id\n"
            "6\t\xC3\n"
            "7\tlast wins\n"
            "7\tlast\n"
            "8\tno newline at end");
  ka::test::ScopedEnv env("KALMENO_LANG", "xx");
  HMODULE sat = ka::LoadLocalizedResourceModule(m_);
  ASSERT_NE(sat, nullptr);
  EXPECT_EQ(ka::LoadModuleString(sat, 1), u"line with \t tab and \n break and \\ slash");
  EXPECT_EQ(ka::LoadModuleString(sat, 2), u"");
  EXPECT_EQ(ka::LoadModuleString(sat, 3), u"");
  EXPECT_EQ(ka::LoadModuleString(sat, 5), u"");
  EXPECT_EQ(ka::LoadModuleString(sat, 4294967295u), u"largest");
  EXPECT_EQ(ka::LoadModuleString(sat, 6), u"\uFFFD");
  EXPECT_EQ(ka::LoadModuleString(sat, 7), u"last");
  EXPECT_EQ(ka::LoadModuleString(sat, 8), u"no newline at end");
  // The refused call must leave the satellite loaded, since the next line still has to free it.
  EXPECT_EQ(ka::FreeComponentModule(sat), E_INVALIDARG) << "a satellite is no component module";
  ka::FreeResourceModule(sat);
  EXPECT_EQ(ka::LoadModuleString(sat, 1), u"") << "a freed satellite is no longer known";

  // A file without one usable line counts as no satellite, just like a missing file.
  Satellite("yy", "# nothing usable\nbad line\n");
  ka::test::ScopedEnv env2("KALMENO_LANG", "yy");
  EXPECT_EQ(ka::LoadLocalizedResourceModule(m_), nullptr);
}

TEST_F(Satellites, RandomBytesNeverCrash) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(99);
  ka::test::ScopedEnv env("KALMENO_LANG", "zz");
  for (int round = 0; round < 50; ++round) {
    std::string text(rng() % 400, '\0');
    for (char& c : text) c = "0123456789\t\n\\tn#\xC3\xA9x"[rng() % 17];
    Satellite("zz", text);
    if (HMODULE sat = ka::LoadLocalizedResourceModule(m_)) {
      // The results do not matter here; the lookups only have to survive whatever the parser kept.
      for (std::uint32_t id = 0; id < 10; ++id) ka::LoadModuleString(sat, id);
      ka::FreeResourceModule(sat);
    }
  }
  EXPECT_EQ(ka::LoadModuleString(m_, 1), u"Module one") << "the module's own table is untouched";
}

}  // namespace
