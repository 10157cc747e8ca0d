// The evaluation scale through the loaded library: its numbers and the
// restricted value, the text form, the scale value lists, copying and
// comparing.
#include <climits>

#include "framework/host_clsids.h"
#include "host/message_catalog.h"
#include "interfaces/ka_simple.h"
#include "interfaces/ka_tables.h"
#include "interfaces/kalmeno_ids.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace {

// Sets the numbers of an evaluation scale by setters, text, assignment and cloning, and reads them
// back through shared helpers that compare them exactly. The restricted value follows from the
// order of calls: setting the minimum makes it the new minimum minus the increment held at that
// moment, and other setters leave it alone. Scale value lists travel as variants holding arrays,
// which one helper unpacks and another builds. The empty flag is separate from the numbers, so
// tests check the two independently.
struct Numbers {
  double min;
  double max;
  LONG increment;
  double restricted;
};

// Starts from zeros, so a getter that fails without writing leaves a defined number behind the
// recorded failure.
Numbers NumbersOf(IGPEvaluationScale* s) {
  Numbers n{};
  EXPECT_EQ(s->get_ScaleMin(&n.min), S_OK);
  EXPECT_EQ(s->get_ScaleMax(&n.max), S_OK);
  EXPECT_EQ(s->get_ScaleIncrement(&n.increment), S_OK);
  EXPECT_EQ(s->get_RestrictedValue(&n.restricted), S_OK);
  return n;
}

// Compares doubles without tolerance. An expectation with a fraction must therefore be computed
// the way the scale does it, as in 1.9 - 1 rather than 0.9.
void ExpectNumbers(IGPEvaluationScale* s, Numbers want) {
  Numbers got = NumbersOf(s);
  EXPECT_EQ(got.min, want.min);
  EXPECT_EQ(got.max, want.max);
  EXPECT_EQ(got.increment, want.increment);
  EXPECT_EQ(got.restricted, want.restricted);
}

// The texts of a VT_ARRAY | VT_BSTR variant; the variant is cleared.
std::vector<std::string> Texts(Variant* v) {
  std::vector<std::string> out;
  EXPECT_EQ(v->vt, VT_ARRAY | VT_BSTR);
  // A fatal check cannot be used in a function that returns a value, so a wrong type is recorded
  // above and leaves here before parray is touched.
  if (v->vt != (VT_ARRAY | VT_BSTR)) return out;
  // With these starting bounds the loop below runs zero times if the bounds cannot be read.
  std::int32_t lower = 0, upper = -1;
  SafeArrayGetLBound(v->parray, 1, &lower);
  SafeArrayGetUBound(v->parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  for (std::int32_t i = lower; i <= upper; ++i) {
    Bstr text;
    // SafeArrayGetElement hands out a copy of the text, which the Bstr then owns and frees.
    EXPECT_EQ(SafeArrayGetElement(v->parray, &i, text.Out()), S_OK);
    out.push_back(text.Utf8());
  }
  v->Clear();
  return out;
}

// Builds a one-dimensional array of texts, or of variants holding texts. A lower bound of 1 with
// eleven texts gives the indices 1 to 11, with nothing at index 0.
Variant TextArray(const std::vector<std::string>& texts, VARTYPE element = VT_BSTR, std::int32_t lower = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(element, lower, static_cast<std::uint32_t>(texts.size()));
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(texts.size()); ++i) {
    Bstr t = Bstr::FromUtf8(texts[static_cast<std::size_t>(i)]);
    std::int32_t index = lower + i;
    if (element == VT_BSTR) {
      // SafeArrayPutElement stores its own copy, so the local Bstr may free its text at the end of
      // the round.
      SafeArrayPutElement(a, &index, t.Get());
    } else {
      Variant item = Variant::Text(t.View());
      SafeArrayPutElement(a, &index, &item);
    }
  }
  return Variant::Array(a, element);
}

class EvaluationScaleTest : public LeakChecked<ModuleTest> {
 protected:
  ComPtr<IGPEvaluationScale> NewScale() { return New<IGPEvaluationScale>(CLSID_GPEvaluationScale); }
};

TEST_F(EvaluationScaleTest, ANewScaleIsOneToNineByOneAndNotEmpty) {
  auto scale = NewScale();
  ASSERT_TRUE(scale);
  // The restricted value starts at 0, one increment below the minimum 1. It is not part of the
  // text, which shows three numbers.
  ExpectNumbers(scale.Get(), {1, 9, 1, 0});
  EXPECT_EQ(TextOf(scale.Get()), "1 9 1");
  EXPECT_FALSE(IsEmptyValue(scale.Get()));
}

TEST_F(EvaluationScaleTest, SettersMoveTheRestrictedValueOnlyWithTheMinimum) {
  auto scale = NewScale();
  // 5 minus the increment 1 moves the restricted value from 0 to 4.
  ASSERT_EQ(scale->put_ScaleMin(5), S_OK);
  ExpectNumbers(scale.Get(), {5, 9, 1, 4});
  // A new increment does not recompute the restricted value: it stays 4, although 5 - 3 would be
  // 2.
  ASSERT_EQ(scale->put_ScaleIncrement(3), S_OK);
  ASSERT_EQ(scale->put_ScaleMax(2), S_OK);  // not checked against the minimum
  ExpectNumbers(scale.Get(), {5, 2, 3, 4});
  // Setting the minimum again brings the new increment into play: 10 - 3 = 7.
  ASSERT_EQ(scale->put_ScaleMin(10), S_OK);
  ExpectNumbers(scale.Get(), {10, 2, 3, 7});
  // The setter for the restricted value sits on a separate interface, and it stores the value as
  // given, with no regard to minimum or increment.
  ASSERT_EQ(scale.As<IGPEvaluationScalePS>()->put_RestrictedValue(-7), S_OK);
  ExpectNumbers(scale.Get(), {10, 2, 3, -7});
  EXPECT_EQ(scale->get_ScaleMin(nullptr), E_POINTER);
  EXPECT_EQ(scale->get_ScaleMax(nullptr), E_POINTER);
  EXPECT_EQ(scale->get_ScaleIncrement(nullptr), E_POINTER);
  EXPECT_EQ(scale->get_RestrictedValue(nullptr), E_POINTER);
}

// Empty only raises the flag; the maximum 4 set before it still shows in the text.
TEST_F(EvaluationScaleTest, EmptyKeepsTheNumbers) {
  auto scale = NewScale();
  scale->put_ScaleMax(4);
  ASSERT_EQ(scale.As<IGPValue>()->Empty(), S_OK);
  EXPECT_TRUE(IsEmptyValue(scale.Get()));
  EXPECT_EQ(TextOf(scale.Get()), "1 4 1");
}

struct ListCase {
  LONG min, max, increment;
  std::vector<std::string> values;
};

// The expected length is trunc((max - min) / increment) + 3. For 1, 10, 3 that is 9 / 3 + 3 = 6:
// four numbers and two words. The words fill the last places, so at length 1 only NODATA fits, and
// at zero or below, as for 4, 1, 1 with -3 + 3, the list is empty. A falling scale works with a
// negative increment: 10, 1, -3 also gives six entries.
TEST_F(EvaluationScaleTest, ScaleValueListsEndInRestrictedAndNodata) {
  const ListCase cases[] = {
      {1, 9, 1, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "Restricted", "NODATA"}},
      {1, 10, 3, {"1", "4", "7", "10", "Restricted", "NODATA"}},
      {1, 9, 2, {"1", "3", "5", "7", "9", "Restricted", "NODATA"}},
      {1, 2, 5, {"1", "Restricted", "NODATA"}},
      {0, 0, 1, {"0", "Restricted", "NODATA"}},
      {10, 1, -3, {"10", "7", "4", "1", "Restricted", "NODATA"}},
      {-2, 2, 2, {"-2", "0", "2", "Restricted", "NODATA"}},
      {3, 1, 1, {"NODATA"}},  // trunc(-2 / 1) + 3 = 1 entry
      {4, 1, 1, {}},
      {9, 1, 1, {}},
      {INT_MIN, INT_MAX, 1, {"Restricted", "NODATA"}},  // the span wraps to -1 in 32 bits
  };
  auto scale = NewScale();
  for (const ListCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.increment);
    Variant out;
    ASSERT_EQ(scale->GetScaleValues(c.min, c.max, c.increment, &out), S_OK);
    EXPECT_EQ(Texts(&out), c.values);
  }
  // The scale's own numbers play no part.
  ExpectNumbers(scale.Get(), {1, 9, 1, 0});
}

TEST_F(EvaluationScaleTest, ScaleValuesNeedAnIncrementAndAnOutput) {
  auto scale = NewScale();
  // Filled beforehand so that a refused call can be seen to leave the caller's variant as it was.
  Variant out = Variant::Long(77);
  EXPECT_EQ(scale->GetScaleValues(1, 9, 0, &out), E_FAIL);
  EXPECT_EQ(out.vt, VT_I4);  // untouched
  EXPECT_EQ(out.lVal, 77);
  // A null output is answered with E_FAIL here, not with E_POINTER as in the getters of the
  // numbers.
  EXPECT_EQ(scale->GetScaleValues(1, 9, 1, nullptr), E_FAIL);
  // A list of two thousand million texts is refused, not attempted.
  Variant huge;
  // The length would be 2147483647 + 3, beyond a signed 32-bit integer. Any failure code is
  // accepted; what counts is that the output stays empty.
  EXPECT_TRUE(FAILED(scale->GetScaleValues(0, INT_MAX, 1, &huge)));
  EXPECT_EQ(huge.vt, VT_EMPTY);
}

TEST_F(EvaluationScaleTest, MatchingIgnoresCaseButNotOrderOrCount) {
  // The numbers of a new scale, 1 to 9, with both closing words in lower case, unlike the spelling
  // GetScaleValues produces.
  const std::vector<std::string> full = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "restricted", "nodata"};
  std::vector<std::string> missing = full;
  missing.erase(missing.begin() + 3);
  std::vector<std::string> extra = full;
  extra.push_back("10");
  std::vector<std::string> swapped = full;
  // Swaps 1 and 2, so the count and the set of texts stay right and only the order is wrong.
  std::swap(swapped[0], swapped[1]);
  std::vector<std::string> changed = full;
  changed[10] = "NOVALUE";
  struct Case {
    const char* what;
    Variant list;
    VARIANT_BOOL match;
  } cases[] = {
      {"full, lower case", TextArray(full), VARIANT_TRUE},
      {"full, as variants", TextArray(full, VT_VARIANT), VARIANT_TRUE},
      {"one missing", TextArray(missing), VARIANT_FALSE},
      {"one extra", TextArray(extra), VARIANT_FALSE},
      {"two swapped", TextArray(swapped), VARIANT_FALSE},
      {"one changed", TextArray(changed), VARIANT_FALSE},
      {"empty list", TextArray({}), VARIANT_FALSE},
      // Elements are read from index 0: a list counted from 1 lacks its
      // first element there.
      {"full, counted from 1", TextArray(full, VT_BSTR, 1), VARIANT_FALSE},
      {"a text, no list", Variant::Text(u"1"), VARIANT_FALSE},
      {"nothing", Variant(), VARIANT_FALSE},
  };
  auto scale = NewScale();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an answer that was never written
    // would be noticed.
    VARIANT_BOOL match = 7;
    // The status is S_OK even for a variant that is no list; the verdict is found only in the
    // second argument.
    EXPECT_EQ(scale->MatchesScaleValues(&c.list, &match), S_OK);
    EXPECT_EQ(match, c.match);
  }
  VARIANT_BOOL match = 7;
  EXPECT_EQ(scale->MatchesScaleValues(nullptr, &match), S_OK);
  EXPECT_EQ(match, VARIANT_FALSE);
}

TEST_F(EvaluationScaleTest, MatchingUsesTheScalesOwnTruncatedNumbers) {
  auto scale = NewScale();
  // The fractions are cut before the list is formed: 1.9 becomes 1 and 5.7 becomes 5, so trunc(4 /
  // 2) + 3 = 5 entries, namely 1, 3, 5 and the two words.
  scale->put_ScaleMin(1.9);
  scale->put_ScaleMax(5.7);
  scale->put_ScaleIncrement(2);
  VARIANT_BOOL match = VARIANT_FALSE;
  Variant list = TextArray({"1", "3", "5", "Restricted", "NODATA"});
  EXPECT_EQ(scale->MatchesScaleValues(&list, &match), S_OK);
  EXPECT_EQ(match, VARIANT_TRUE);
  // No increment: no list to match.
  scale->put_ScaleIncrement(0);
  // GetScaleValues fails for a zero increment, but matching against such a scale is a plain
  // mismatch with S_OK.
  EXPECT_EQ(scale->MatchesScaleValues(&list, &match), S_OK);
  EXPECT_EQ(match, VARIANT_FALSE);
  // A scale too long to list is compared by count first, and quickly.
  scale->put_ScaleMin(0);
  scale->put_ScaleMax(INT_MAX);
  scale->put_ScaleIncrement(1);
  EXPECT_EQ(scale->MatchesScaleValues(&list, &match), S_OK);
  EXPECT_EQ(match, VARIANT_FALSE);
}

// One text with its outcome: whether it is accepted, and the text and numbers afterwards. For a
// refused text these are those of a new scale.
struct TextCase {
  const char* text;
  bool parsed;
  const char* shown;
  Numbers numbers;
};

// The minimum is stored before the increment, so the restricted value uses the old increment: "0
// 10 2" on a new scale gives 0 - 1 = -1, not -2. In "1.9 5.7 2.6" the increment is cut to 2 when
// stored, while minimum and maximum keep their fractions and are cut only in the text shown. Words
// after the third are ignored, and fewer than three change nothing.
TEST_F(EvaluationScaleTest, TextGivesThreeNumbers) {
  const TextCase cases[] = {
      {"0 10 2", true, "0 10 2", {0, 10, 2, -1}},  // restricted: new minimum minus the old increment
      {"1.9 5.7 2.6", true, "1 5 2", {1.9, 5.7, 2, 1.9 - 1}},
      {"3 4 1 and more", true, "3 4 1", {3, 4, 1, 2}},
      {"  2   8  1 ", true, "2 8 1", {2, 8, 1, 1}},
      {"-5 5 5", true, "-5 5 5", {-5, 5, 5, -6}},
      {"a b c", true, "0 0 0", {0, 0, 0, -1}},  // present tokens count whatever they convert to
      {"2 5", false, "1 9 1", {1, 9, 1, 0}},
      {"7", false, "1 9 1", {1, 9, 1, 0}},
      {"   ", false, "1 9 1", {1, 9, 1, 0}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A new scale for each text, because the restricted value depends on the increment held before
    // the text is read.
    auto scale = NewScale();
    TextAnswer a = SetText(scale.Get(), c.text);
    EXPECT_EQ(a.status, S_OK);
    ASSERT_TRUE(a.message);
    // A refused text still returns S_OK and a message; only the error state and the code of that
    // message tell it from an accepted one.
    EXPECT_EQ(a.error, !c.parsed);
    EXPECT_EQ(a.code, c.parsed ? 0 : host::kMsgInvalidValue);
    EXPECT_EQ(TextOf(scale.Get()), c.shown);
    ExpectNumbers(scale.Get(), c.numbers);
    EXPECT_FALSE(IsEmptyValue(scale.Get()));
  }
}

TEST_F(EvaluationScaleTest, AnEmptyTextChangesNothingAndSaysNothing) {
  auto scale = NewScale();
  scale->put_ScaleMax(6);
  ComPtr<IGPMessage> message;
  EXPECT_EQ(scale.As<IGPValue>()->SetAsText(nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  Bstr empty(u"");
  EXPECT_EQ(scale.As<IGPValue>()->SetAsText(empty.Get(), message.Put()), S_OK);
  EXPECT_FALSE(message);
  EXPECT_EQ(TextOf(scale.Get()), "1 6 1");
  // The message pointer is required even when there is no text to report on.
  EXPECT_EQ(scale.As<IGPValue>()->SetAsText(empty.Get(), nullptr), E_POINTER);
  EXPECT_EQ(scale.As<IGPValue>()->GetAsText(nullptr), E_POINTER);
}

TEST_F(EvaluationScaleTest, WithoutAMessageBuilderTextAnswersTheFailure) {
  SetCreationFailure(CLSID_GPMessageBuilder, true);
  // The scale must be made while the failure is in force and used after it is lifted. That it
  // still cannot build a message shows that it obtains its builder when it is made and does not
  // try again later.
  auto scale = NewScale();
  ClearCreationFailures();
  ASSERT_TRUE(scale);
  TextAnswer bad = SetText(scale.Get(), "2 5");
  EXPECT_EQ(bad.status, E_FAIL);
  EXPECT_FALSE(bad.message);
  EXPECT_EQ(TextOf(scale.Get()), "1 9 1");
  TextAnswer good = SetText(scale.Get(), "2 5 1");
  EXPECT_EQ(good.status, E_FAIL);
  EXPECT_FALSE(good.message);
}

// Reading a text does not lower the flag: a scale that was emptied takes the new numbers and still
// counts as empty.
TEST_F(EvaluationScaleTest, TextLeavesTheEmptyFlagAlone) {
  auto scale = NewScale();
  scale.As<IGPValue>()->Empty();
  EXPECT_EQ(SetText(scale.Get(), "2 4 1").code, 0);
  EXPECT_EQ(TextOf(scale.Get()), "2 4 1");
  EXPECT_TRUE(IsEmptyValue(scale.Get()));
}

TEST_F(EvaluationScaleTest, AssignCopiesTheNumbersButNotTheRestrictedValue) {
  auto source = NewScale();
  source->put_ScaleMin(0);
  source->put_ScaleMax(4);
  source->put_ScaleIncrement(1);
  source.As<IGPEvaluationScalePS>()->put_RestrictedValue(-99);
  auto target = NewScale();
  // Gives the target an increment unlike the source's, to show which one the restricted value
  // uses. Assigning the minimum 0 while the increment is still 2 yields -2; the source's -99 is
  // not taken over.
  target->put_ScaleIncrement(2);
  ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
  ExpectNumbers(target.Get(), {0, 4, 1, -2});
  EXPECT_FALSE(IsEmptyValue(target.Get()));
  // The restricted values differ at this point, -2 against -99, and the scales are equal all the
  // same.
  EXPECT_TRUE(Equal(target.Get(), source.Get()));

  // The empty flag comes with the base part of the copy.
  source.As<IGPValue>()->Empty();
  ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(target.Get()));
}

TEST_F(EvaluationScaleTest, AssignFromAnotherKindChangesNothing) {
  auto target = NewScale();
  target->put_ScaleMax(5);
  auto cell = New<IClone>(CLSID_GPKaCellSize);
  // An object of another class is refused with E_INVALIDARG, a null one with E_POINTER, and
  // neither disturbs the maximum set above.
  EXPECT_EQ(target.As<IClone>()->Assign(cell.Get()), E_INVALIDARG);
  EXPECT_EQ(target.As<IClone>()->Assign(nullptr), E_POINTER);
  ExpectNumbers(target.Get(), {1, 5, 1, 0});
}

TEST_F(EvaluationScaleTest, EqualityComparesTheThreeNumbersExactly) {
  struct Case {
    double min, max;
    LONG increment;
    bool equal;
  } cases[] = {
      {1, 9, 1, true}, {1.9, 9, 1, false}, {1, 9.5, 1, false}, {1, 9, 2, false}, {0, 9, 1, false},
  };
  for (const Case& c : cases) {
    // Each case is compared with a new scale, 1 9 1. The minimum 1.9 would pass if equality used
    // the truncated numbers shown in the text, so it has to count as different.
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.increment);
    auto a = NewScale();
    auto b = NewScale();
    b->put_ScaleMin(c.min);
    b->put_ScaleMax(c.max);
    b->put_ScaleIncrement(c.increment);
    // The restricted value and the empty flag are no part of equality.
    b.As<IGPEvaluationScalePS>()->put_RestrictedValue(123);
    b.As<IGPValue>()->Empty();
    EXPECT_EQ(Equal(a.Get(), b.Get()), c.equal);
  }
  auto scale = NewScale();
  auto cell = New<IClone>(CLSID_GPKaCellSize);
  // Another kind of object is simply unequal; the errors below are kept for null pointers.
  EXPECT_FALSE(Equal(scale.Get(), cell.Get()));
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(scale.As<IClone>()->IsEqual(nullptr, &equal), E_POINTER);
  EXPECT_EQ(scale.As<IClone>()->IsEqual(cell.Get(), nullptr), E_POINTER);
}

TEST_F(EvaluationScaleTest, CloneCopiesTheNumbers) {
  auto scale = NewScale();
  SetText(scale.Get(), "2 12 5");
  ComPtr<IClone> copy;
  ASSERT_EQ(scale.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_FALSE(SameObject(copy.Get(), scale.Get()));
  EXPECT_TRUE(Equal(copy.Get(), scale.Get()));
  EXPECT_EQ(TextOf(copy.Get()), "2 12 5");
}

}  // namespace
}  // namespace ka::test
