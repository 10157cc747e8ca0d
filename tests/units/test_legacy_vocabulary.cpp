// The scalar readers of legacy model documents, the tag vocabulary and the
// path of intermediate variables: small functions whose every rule shows in
// an imported model, checked here case by case.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "library/import/legacy_vocabulary.h"

namespace ka::import {
namespace {

TEST(LegacyVocabulary, TagsAreRecognizedWithoutRegardToCase) {
  EXPECT_EQ(ClassifyTag(u"MDDOC"), Tag::MDDOC);
  EXPECT_EQ(ClassifyTag(u"mddoc"), Tag::MDDOC);
  EXPECT_EQ(ClassifyTag(u"MdWeightedOverlay"), Tag::MDWEIGHTEDOVERLAY);
  EXPECT_EQ(ClassifyTag(u"MINIMUMNUMBEROFPOINTS"), Tag::MINIMUMNUMBEROFPOINTS);
  // The long s folds to s, as comparisons without regard to case do.
  EXPECT_EQ(ClassifyTag(u"FILE\u017F"), Tag::Unknown);
  EXPECT_EQ(ClassifyTag(u"MDCLA\u017FSBREAK"), Tag::MDCLASSBREAK);
  EXPECT_EQ(ClassifyTag(u""), Tag::Unknown);
  // The whole text has to match, so a known tag with one more letter is unknown.
  EXPECT_EQ(ClassifyTag(u"MDDOCX"), Tag::Unknown);
  EXPECT_EQ(ClassifyTag(std::u16string(5000, u'A')), Tag::Unknown);
  EXPECT_EQ(TagName(Tag::MDRECLASSTABLE), u"MDRECLASSTABLE");
  EXPECT_EQ(ka::View(TagBstr(Tag::OUTPUTLIST)), u"OUTPUTLIST");
}

TEST(LegacyVocabulary, BooleansAreTrueOnlyForTheWordTrue) {
  EXPECT_TRUE(ReadBool(u"TRUE"));
  EXPECT_TRUE(ReadBool(u"true"));
  EXPECT_TRUE(ReadBool(u"True"));
  // Blanks around the word are not trimmed, unlike the leading blanks that the number readers
  // skip.
  for (const char16_t* text : {u"", u"T", u"1", u"yes", u"TRUE ", u" TRUE", u"FALSE"}) EXPECT_FALSE(ReadBool(text));
}

TEST(LegacyVocabulary, IntegersReadTheirLeadingDigits) {
  // Leading blanks and one sign are accepted, then digits up to the first other character, so
  // "3.9" gives 3 without rounding. No digits give 0. Values out of range stop at the nearest
  // limit instead of wrapping: 2147483648 becomes 2147483647.
  struct Case {
    const char16_t* text;
    LONG value;
  } cases[] = {
      {u"", 0},
      {u"12", 12},
      {u"-7", -7},
      {u"+5", 5},
      {u"  42", 42},
      {u"3.9", 3},
      {u"12abc", 12},
      {u"abc", 0},
      {u"-", 0},
      {u"2147483647", 2147483647},
      {u"2147483648", 2147483647},
      {u"-2147483648", std::numeric_limits<LONG>::min()},
      {u"-99999999999999999999", std::numeric_limits<LONG>::min()},
      {u"99999999999999999999999", std::numeric_limits<LONG>::max()},
  };
  // The pointer difference is the row of the table, which tells the failing case.
  for (const auto& c : cases) EXPECT_EQ(ReadLong(c.text), c.value) << "index " << (&c - cases);
}

TEST(LegacyVocabulary, RealsReadTheirLeadingNumber) {
  EXPECT_EQ(ReadDouble(u""), 0.0);
  EXPECT_EQ(ReadDouble(u"100"), 100.0);
  EXPECT_EQ(ReadDouble(u"  0.1"), 0.1);
  EXPECT_EQ(ReadDouble(u"-2.5e3"), -2500.0);
  EXPECT_EQ(ReadDouble(u"+7"), 7.0);
  EXPECT_EQ(ReadDouble(u"30m"), 30.0);
  // The comma ends the number: only a point separates decimals.
  EXPECT_EQ(ReadDouble(u"1,5"), 1.0);
  EXPECT_EQ(ReadDouble(u"abc"), 0.0);
  // Overflow keeps its sign as an infinity, while a number too small to represent becomes 0.
  EXPECT_EQ(ReadDouble(u"1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadDouble(u"-1e999"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(ReadDouble(u"1e-999"), 0.0);
  // NaN is unequal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(ReadDouble(u"nan")));
  // A number as long as a hostile document may make it.
  EXPECT_EQ(ReadDouble(std::u16string(100000, u'0') + u"5"), 5.0);
}

TEST(LegacyVocabulary, ExtentTypesAndUnits) {
  EXPECT_EQ(ExtentTypeCode(u"MAXOF"), 1);
  EXPECT_EQ(ExtentTypeCode(u"minof"), 2);
  // An empty text and an unlisted word share the fallback code 3.
  EXPECT_EQ(ExtentTypeCode(u""), 3);
  EXPECT_EQ(ExtentTypeCode(u"SAME"), 3);

  struct Case {
    const char16_t* text;
    LONG code;
    HRESULT status;
  } cases[] = {
      {u"", 0, S_OK},
      {u"Unknown", 0, S_OK},
      {u"Meter", 9, S_OK},
      {u"METERS", 9, S_OK},
      {u"mEtErS", 9, S_OK},
      {u"Degree", 11, S_OK},
      {u"DecimalDegrees", 11, S_OK},
      {u"NauticalMile", 6, S_OK},
      {u"decimeter", 12, S_OK},
      {u"Feet", 3, S_OK},
      {u"Foot", 3, S_OK},
      {u"Furlongs", 0, S_FALSE},
      {u"Meters ", 0, S_FALSE},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that the code is written even when the unit is unknown: "Furlongs" must
    // set 0 and answer S_FALSE, while an empty text gives the same 0 with S_OK.
    LONG code = -1;
    EXPECT_EQ(UnitsCode(c.text, &code), c.status);
    EXPECT_EQ(code, c.code);
  }
}

TEST(LegacyVocabulary, IntermediatePathsAppendTheNumberToTheBaseName) {
  // Base name and number together fill at most 13 characters, and the number is never shortened:
  // one digit leaves room for 12 letters, two digits for 11. The extension does not count and
  // stays behind the number. A dot in a folder name starts no extension, so "/a.b/c" becomes
  // "/a.b/c1".
  struct Case {
    const char16_t* path;
    LONG number;
    const char16_t* result;
  } cases[] = {
      {u"/data/slopeout", 1, u"/data/slopeout1"},
      {u"/data/slopeout.tif", 2, u"/data/slopeout2.tif"},
      {u"/data/abcdefghijkl", 1, u"/data/abcdefghijkl1"},       // 12 + 1 fits
      {u"/data/abcdefghijklm", 1, u"/data/abcdefghijkl1"},      // 13 + 1 drops one
      {u"/data/abcdefghijklmnopq", 1, u"/data/abcdefghijkl1"},  // 17 keeps 12
      {u"/data/abcdefghijklm", 12, u"/data/abcdefghijk12"},
      {u"C:\\work\\out.img", 3, u"C:\\work\\out3.img"},
      {u"", 1, u"1"},
      {u"/a.b/c", 1, u"/a.b/c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeIntermediatePath(c.path, c.number), c.result);
  // A surrogate pair is never cut in half.
  std::u16string emoji = u"/d/abcdefghijk\U0001F600x";
  EXPECT_EQ(MakeIntermediatePath(emoji, 1), u"/d/abcdefghijk1");
}

TEST(LegacyVocabulary, PathsJoinTheWorkDirectory) {
  EXPECT_EQ(JoinPath(u"/work", u"dem"), u"/work/dem");
  EXPECT_EQ(JoinPath(u"/work/", u"dem"), u"/work/dem");
  // Without a work directory no separator is added, which would turn a relative name into an
  // absolute path.
  EXPECT_EQ(JoinPath(u"", u"dem"), u"dem");
  EXPECT_EQ(JoinPath(u"/work", u"/abs/dem"), u"/abs/dem");
  // The parts are only joined; ".." is kept as written and not resolved.
  EXPECT_EQ(JoinPath(u"/work", u"../up/dem"), u"/work/../up/dem");
}

}  // namespace
}  // namespace ka::import
