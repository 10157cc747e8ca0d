// The skeleton's shared helpers on their own: the growable pointer array,
// the XML element readers, the token helpers, number-to-text, typed-array
// copies and the start of a domain's membership check. They have no
// interface of their own, so this test links the library's objects and runs
// them against the real host objects.
#include "library/skeleton/value_skeleton.h"

#include <functional>
#include <stdexcept>

#include "interfaces/ka_simple.h"
#include "interfaces/kalmeno_ids.h"
#include "library/test_skeleton_support.h"
#include "platform/object.h"

namespace ka::test {
namespace {

using skel::PointerArray;

// Most tests call one group of helpers with small inputs and check both the status and what is
// left in the output, which is often preset to a telltale value. The pointer array needs no host
// and has plain tests; its refusals are exceptions, whose text ThrownText returns, or a marker if
// nothing was thrown. The other groups run in a fixture on real host objects. Two pieces of state
// outlast a single call there: the tokenizer kept by the thread and the switch that makes a class
// refuse creation, which each test that sets it clears again.
std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

TEST(PointerArrayTest, GrowsByHalfAgainFromEightEntriesKeepingOrder) {
  PointerArray a;
  EXPECT_EQ(a.Capacity(), 0u);
  // Each full buffer grows to (capacity * 3 + 3) / 2 entries.
  const std::size_t capacities[] = {8, 13, 21, 33, 51, 78, 118};
  // From an empty array the formula gives (0 + 3) / 2 = 1, so the first 8 comes from the minimum
  // size. After that 8 gives 27 / 2 = 13, 13 gives 42 / 2 = 21, and so on to 78, which gives 237 /
  // 2 = 118.
  std::size_t next = 0;
  std::vector<std::size_t> seen;
  // Adding 118 entries fills the last buffer exactly; one more would grow it again and add a
  // capacity the list does not have.
  for (std::uintptr_t i = 1; i <= 118; ++i) {
    // The pointers are made-up addresses that are compared but not followed. Each is different, so
    // an entry lost or moved while growing shows up below.
    a.Add(reinterpret_cast<void*>(i * 16));
    if (seen.empty() || seen.back() != a.Capacity()) seen.push_back(a.Capacity());
  }
  for (std::size_t c : capacities) {
    ASSERT_LT(next, seen.size());
    EXPECT_EQ(seen[next++], c);
  }
  // Catches extra growth steps after the listed ones, which the loop alone would miss.
  EXPECT_EQ(next, seen.size());
  ASSERT_EQ(a.Count(), 118u);
  for (std::size_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a[i], reinterpret_cast<void*>((i + 1) * 16));
}

TEST(PointerArrayTest, ReserveSetsTheCapacityButNeverBelowTheCount) {
  PointerArray a;
  a.Reserve(3);
  EXPECT_EQ(a.Capacity(), 3u);
  for (std::uintptr_t i = 0; i < 3; ++i) a.Add(reinterpret_cast<void*>(i + 1));
  EXPECT_EQ(a.Capacity(), 3u);
  // A full small buffer still grows to at least 64 bytes of entries.
  a.Add(reinterpret_cast<void*>(4));
  // The formula alone would give (3 * 3 + 3) / 2 = 6 here; with pointers of 8 bytes the minimum of
  // 64 bytes makes it 8.
  EXPECT_EQ(a.Capacity(), 8u);
  // Four entries do not fit in two, so the request is refused and the count stays at 4. A reserve
  // of exactly the count is accepted and shrinks the buffer from 8 to 4.
  EXPECT_EQ(ThrownText([&] { a.Reserve(2); }), "Reserved is less than elements");
  EXPECT_EQ(a.Count(), 4u);
  a.Reserve(4);
  EXPECT_EQ(a.Capacity(), 4u);
  for (std::uintptr_t i = 0; i < 4; ++i) EXPECT_EQ(a[i], reinterpret_cast<void*>(i + 1));
}

TEST(PointerArrayTest, AForeignBufferIsReadOnly) {
  // The slots hold their own addresses, which gives distinct valid pointers without further
  // objects.
  void* entries[] = {&entries[0], &entries[1]};
  PointerArray a(entries, 2);
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(a[1], &entries[1]);
  // The refusal comes before any change: the count and the caller's first entry are checked to be
  // as they were.
  EXPECT_EQ(ThrownText([&] { a.Add(nullptr); }), "You do not own the buffer!");
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(entries[0], &entries[0]);
}

class SkeletonHelperTest : public LeakChecked<ModuleTest> {};

TEST_F(SkeletonHelperTest, XmlReadersAnswerSFalseForMissingElements) {
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  ASSERT_EQ(skel::AddXmlText(data.Get(), u"Word", u"hello"), S_OK);
  ASSERT_EQ(skel::AddXmlDouble(data.Get(), u"Real", 2.5), S_OK);
  ASSERT_EQ(skel::AddXmlInteger(data.Get(), u"Whole", -7), S_OK);
  ASSERT_EQ(skel::AddXmlBoolean(data.Get(), u"Flag", VARIANT_TRUE), S_OK);

  // The preset text shows that a missing element empties a string output, unlike the numbers
  // below, which keep the caller's value. A caller can therefore preset a numeric default and
  // treat S_FALSE as absence.
  Bstr text(u"left over");
  EXPECT_EQ(skel::ReadXmlText(data.Get(), u"Word", &text), S_OK);
  EXPECT_EQ(text.Utf8(), "hello");
  EXPECT_EQ(skel::ReadXmlText(data.Get(), u"Missing", &text), S_FALSE);
  EXPECT_TRUE(text.Empty());

  double real = 9;
  EXPECT_EQ(skel::ReadXmlDouble(data.Get(), u"Real", &real), S_OK);
  EXPECT_EQ(real, 2.5);
  real = 9;
  EXPECT_EQ(skel::ReadXmlDouble(data.Get(), u"Missing", &real), S_FALSE);
  EXPECT_EQ(real, 9);

  LONG whole = 9;
  EXPECT_EQ(skel::ReadXmlInteger(data.Get(), u"Whole", &whole), S_OK);
  EXPECT_EQ(whole, -7);
  whole = 9;
  EXPECT_EQ(skel::ReadXmlInteger(data.Get(), u"Missing", &whole), S_FALSE);
  EXPECT_EQ(whole, 9);
  // A text that is no integer is a failure, not an absence.
  EXPECT_TRUE(FAILED(skel::ReadXmlInteger(data.Get(), u"Word", &whole)));
  // The failed conversion leaves the output alone as well, so a caller's value survives both
  // absence and bad text.
  EXPECT_EQ(whole, 9);

  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(skel::ReadXmlBoolean(data.Get(), u"Flag", &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(skel::ReadXmlBoolean(data.Get(), u"Missing", &flag), S_FALSE);

  ComPtr<IUnknown> object;
  EXPECT_EQ(skel::ReadXmlObject(data.Get(), u"Missing", u"GPKaCellSize", object.Put()), S_FALSE);
  EXPECT_FALSE(object);
}

TEST_F(SkeletonHelperTest, XmlObjectsAndTheTypeName) {
  auto cell = New<IGPValue>(CLSID_GPKaCellSize);
  SetText(cell.Get(), "10 20");
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  ASSERT_EQ(skel::SetXmlType(data.Get(), u"Holder"), S_OK);
  Bstr name, ns;
  data->get_TypeName(name.Out());
  data->get_TypeNamespaceURI(ns.Out());
  EXPECT_EQ(name.Utf8(), "Holder");
  EXPECT_EQ(ns.View(), std::u16string_view(gp::kXmlNamespace));
  ASSERT_EQ(skel::AddXmlObject(data.Get(), u"Size", cell.Get()), S_OK);
  ComPtr<IUnknown> object;
  ASSERT_EQ(skel::ReadXmlObject(data.Get(), u"Size", u"GPKaCellSize", object.Put()), S_OK);
  ASSERT_TRUE(object);
  // Reading builds a new object from the stored element, so the result equals the cell size
  // written but is not the same object.
  EXPECT_FALSE(SameObject(object.Get(), cell.Get()));
  EXPECT_TRUE(Equal(object.Get(), cell.Get()));
}

TEST_F(SkeletonHelperTest, TokenHelpersGiveKeywordsAndNumbers) {
  // The leading, doubled and trailing blanks must yield no empty tokens: exactly three tokens are
  // read before S_FALSE.
  Bstr text(u"  maxOf 12.5  x7  ");
  ComPtr<IGPTokenizer> t = skel::StartTokenizer(text.Get(), u" ");
  ASSERT_TRUE(t);
  std::u16string keyword;
  EXPECT_EQ(skel::NextKeyword(t.Get(), &keyword), S_OK);
  EXPECT_EQ(keyword, u"MAXOF");
  double number = 0;
  EXPECT_EQ(skel::NextNumber(t.Get(), &number), S_OK);
  EXPECT_EQ(number, 12.5);
  // A present token is a read number whatever it converts to.
  number = 99;
  // The token x7 has no leading number and gives 0 with S_OK. The preset 99 shows that the 0 was
  // written; S_FALSE is left to mean that no token remains.
  EXPECT_EQ(skel::NextNumber(t.Get(), &number), S_OK);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(skel::NextNumber(t.Get(), &number), S_FALSE);
  EXPECT_EQ(skel::NextKeyword(t.Get(), &keyword), S_FALSE);

  Bstr path(u"/Data/Mixed Case");
  t = skel::StartTokenizer(path.Get(), u" ");
  // A plain token keeps its case, which matters for paths, where NextKeyword would return upper
  // case. It still ends at the blank in the path.
  std::u16string token;
  EXPECT_EQ(skel::NextToken(t.Get(), &token), S_OK);
  EXPECT_EQ(token, u"/Data/Mixed");

  SetCreationFailure(CLSID_GPTokenizer, true);
  EXPECT_FALSE(skel::StartTokenizer(text.Get(), u" "));
  ClearCreationFailures();
}

// The thread keeps its tokenizer for the next text: the next text gets the
// same one started afresh, a text read while another still holds one gets
// its own, a refused class still fails every text, and a class registered
// anew is made again; the kept one is no live object of the test's.
TEST_F(SkeletonHelperTest, TheThreadsTokenizerIsStartedAgainForTheNextText) {
  const long before = LiveObjectCount();
  Bstr first(u"FIXED 500 3"), second(u"a;b c");
  // A bare pointer without a reference, used only to compare addresses. Holding a reference here
  // would keep the first tokenizer in use and spoil the reuse being tested.
  IGPTokenizer* seen = nullptr;
  {
    // The block ends this reading and releases the tokenizer, which makes it free for the next
    // text.
    ComPtr<IGPTokenizer> t = skel::StartTokenizer(first.Get(), u" ");
    ASSERT_TRUE(t);
    seen = t.Get();
    std::u16string keyword;
    EXPECT_EQ(skel::NextKeyword(t.Get(), &keyword), S_OK);
    EXPECT_EQ(keyword, u"FIXED");
  }
  {
    ComPtr<IGPTokenizer> again = skel::StartTokenizer(second.Get(), u";");
    ASSERT_TRUE(again);
    EXPECT_EQ(again.Get(), seen) << "the thread's tokenizer, started again";
    std::u16string token;
    EXPECT_EQ(skel::NextToken(again.Get(), &token), S_OK);
    EXPECT_EQ(token, u"a") << "the earlier text and delimiters are forgotten";
    EXPECT_EQ(skel::NextToken(again.Get(), &token), S_OK);
    EXPECT_EQ(token, u"b c");
    // Another text read meanwhile gets a tokenizer of its own.
    ComPtr<IGPTokenizer> inner = skel::StartTokenizer(first.Get(), u" ");
    ASSERT_TRUE(inner);
    EXPECT_NE(inner.Get(), again.Get());
    EXPECT_EQ(skel::NextToken(inner.Get(), &token), S_OK);
    EXPECT_EQ(token, u"FIXED");
    // The outer text had two tokens and both were read, so it is at its end. If the inner reading
    // had shared its tokenizer, a token of the inner text would come back instead.
    EXPECT_EQ(skel::NextToken(again.Get(), &token), S_FALSE) << "the outer reading is where it was";
  }
  SetCreationFailure(CLSID_GPTokenizer, true);
  EXPECT_FALSE(skel::StartTokenizer(first.Get(), u" ")) << "a refused class fails the text, kept tokenizer or not";
  ClearCreationFailures();
  // The returned pointer is a temporary released at the end of this statement, so it does not
  // disturb the count taken next.
  ASSERT_TRUE(skel::StartTokenizer(first.Get(), u" "));
  EXPECT_EQ(LiveObjectCount(), before);
}

// The reader of views: tokens, numbers and keywords as the token helpers
// give them; a reading started inside another gets a tokenizer of its own
// and the outer one goes on where it was; a refused class fails the text
// (the thread's tokenizer kept or not); the kept one is no live object.
TEST_F(SkeletonHelperTest, TheTokenReaderReadsAsTheTokenHelpers) {
  const long before = LiveObjectCount();
  {
    skel::TokenReader outer;
    ASSERT_TRUE(outer.Start(u"  maxof 12.5 abc ", u" "));
    // Tokens come back as views and not as strings of their own, so the test checks each one
    // before asking the reader for another.
    std::u16string_view token;
    ASSERT_EQ(outer.Next(&token), S_OK);
    EXPECT_EQ(token, u"maxof");
    EXPECT_TRUE(skel::IsKeyword(token, u"MAXOF"));
    // A prefix is no match: the whole token has to equal the keyword.
    EXPECT_FALSE(skel::IsKeyword(token, u"MAXO"));
    EXPECT_FALSE(skel::IsKeyword(token, u"maxof")) << "keywords are given upper case";
    {
      skel::TokenReader inner;
      ASSERT_TRUE(inner.Start(u"a;b c", u";"));
      ASSERT_EQ(inner.Next(&token), S_OK);
      EXPECT_EQ(token, u"a");
      ASSERT_EQ(inner.Next(&token), S_OK);
      EXPECT_EQ(token, u"b c");
      EXPECT_EQ(inner.Next(&token), S_FALSE);
    }
    double number = 0;
    EXPECT_EQ(outer.NextNumber(&number), S_OK);
    EXPECT_EQ(number, 12.5);
    // A present token is a read number whatever it converts to.
    number = 99;
    EXPECT_EQ(outer.NextNumber(&number), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(outer.Next(&token), S_FALSE);
    EXPECT_EQ(outer.NextNumber(&number), S_FALSE);
    EXPECT_EQ(outer.ToDouble(u"7.25xyz", &number), S_FALSE);
    EXPECT_EQ(number, 7.25);
  }
  // Keywords upper-cased as the next-keyword helper does, beyond ASCII too.
  for (const char16_t* word : {u"fixed", u"Stra\u00dfe", u"\u0131nf", u"\u03c3\u03bf\u03c6\u03af\u03b1", u"a\u00e9"}) {
    Bstr text(word);
    ComPtr<IGPTokenizer> t = skel::StartTokenizer(text.Get(), u" ");
    std::u16string upper;
    ASSERT_EQ(skel::NextKeyword(t.Get(), &upper), S_OK);
    EXPECT_TRUE(skel::IsKeyword(word, upper)) << Utf16ToUtf8(word);
    EXPECT_EQ(skel::CallText(word, skel::CallText::Upper{}).View(), upper) << Utf16ToUtf8(word);
  }
  // Eighty letters check that a word much longer than the ones above is neither cut short nor left
  // partly in lower case.
  const std::u16string longWord(80, u'q');
  EXPECT_EQ(skel::CallText(longWord, skel::CallText::Upper{}).View(), std::u16string(80, u'Q'));
  SetCreationFailure(CLSID_GPTokenizer, true);
  {
    skel::TokenReader refused;
    EXPECT_FALSE(refused.Start(u"FIXED 500", u" ")) << "a refused class fails the text, kept tokenizer or not";
    std::u16string_view token;
    // After a failed start the reader can still be asked for a token, and must not report one. The
    // exact status is left open.
    EXPECT_NE(refused.Next(&token), S_OK);
  }
  ClearCreationFailures();
  {
    skel::TokenReader again;
    EXPECT_TRUE(again.Start(u"FIXED 500", u" "));
  }
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST_F(SkeletonHelperTest, NumbersBecomeTextsByTheAutomationRule) {
  struct Case {
    double value;
    const char16_t* text;
  } cases[] = {{30, u"30"}, {0.5, u"0.5"}, {0.1, u"0.1"}, {-2.25, u"-2.25"}, {1234567.125, u"1234567.125"}};
  for (const Case& c : cases) EXPECT_EQ(skel::NumberToText(c.value), c.text) << c.value;
}

TEST_F(SkeletonHelperTest, TypedArraysAreCopiedIntoSafeArrays) {
  const double reals[] = {1.5, -2, 1e10};
  SAFEARRAY* a = skel::CopyToSafeArray(VT_R8, reals, 3);
  ASSERT_NE(a, nullptr);
  for (std::int32_t i = 0; i < 3; ++i) {
    double d = 0;
    ASSERT_EQ(SafeArrayGetElement(a, &i, &d), S_OK);
    EXPECT_EQ(d, reals[i]);
  }
  SafeArrayDestroy(a);

  const VARIANT_BOOL flags[] = {VARIANT_TRUE, VARIANT_FALSE};
  a = skel::CopyToSafeArray(VT_BOOL, flags, 2);
  ASSERT_NE(a, nullptr);
  std::int32_t one = 1;
  // Preset to the opposite of the expected element, so a read that stores nothing would fail the
  // check.
  VARIANT_BOOL flag = VARIANT_TRUE;
  ASSERT_EQ(SafeArrayGetElement(a, &one, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  SafeArrayDestroy(a);

  Bstr first(u"alpha"), second(u"beta");
  const BSTR texts[] = {first.Get(), second.Get()};
  a = skel::CopyToSafeArray(VT_BSTR, texts, 2);
  ASSERT_NE(a, nullptr);
  Bstr got;
  // The element read is a copy that the Bstr owns, separate from the string that SafeArrayDestroy
  // frees with the array.
  ASSERT_EQ(SafeArrayGetElement(a, &one, got.Out()), S_OK);
  EXPECT_EQ(got.Utf8(), "beta");
  SafeArrayDestroy(a);

  auto cell = New<IUnknown>(CLSID_GPKaCellSize);
  IUnknown* const objects[] = {cell.Get()};
  a = skel::CopyToSafeArray(VT_UNKNOWN, objects, 1);
  ASSERT_NE(a, nullptr);
  // The array holds its own reference: the object outlives ours.
  IUnknown* raw = cell.Detach();
  EXPECT_GT(raw->Release(), 0u);
  std::int32_t zero = 0;
  ComPtr<IUnknown> back;
  ASSERT_EQ(SafeArrayGetElement(a, &zero, back.PutVoid()), S_OK);
  EXPECT_EQ(TextOf(back.Get()), "MAXOF");
  back.Reset();
  SafeArrayDestroy(a);

  Variant items[] = {Variant::Long(4), Variant::Text(u"four")};
  a = skel::CopyToSafeArray(VT_VARIANT, items, 2);
  ASSERT_NE(a, nullptr);
  Variant item;
  ASSERT_EQ(SafeArrayGetElement(a, &one, &item), S_OK);
  ASSERT_EQ(item.vt, VT_BSTR);
  EXPECT_EQ(ToUtf8(item.bstrVal), "four");
  // Frees the string copy that this variant received; the array's own variant is freed by
  // SafeArrayDestroy.
  item.Clear();
  SafeArrayDestroy(a);

  // No elements still give an array and not null. Its bounds run from 0 to -1, so a loop up to the
  // upper bound runs zero times.
  a = skel::CopyToSafeArray(VT_R8, nullptr, 0);
  ASSERT_NE(a, nullptr);
  std::int32_t upper = 0;
  SafeArrayGetUBound(a, 1, &upper);
  EXPECT_EQ(upper, -1);
  SafeArrayDestroy(a);
}

TEST_F(SkeletonHelperTest, MembershipStartsByUnpackingAndRefusingEmptyValues) {
  ComPtr<IGPMessageBuilder> builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  ASSERT_TRUE(builder);
  auto empty = New<IGPValue>(CLSID_GPKaCellSize);
  auto set = New<IGPValue>(CLSID_GPKaCellSize);
  SetText(set.Get(), "30");
  ComPtr<IGPVariable> variable;
  ASSERT_EQ(CreateAndRun(CLSID_GPVariable, &variable), S_OK);
  // The variable wraps the same value that is also passed directly below, so both routes must
  // unpack to one object.
  variable->putref_Value(set.Get());

  ComPtr<IGPMessage> message;
  ComPtr<IGPValue> unpacked;
  bool done = false;
  // An empty value ends the check at once: the call succeeds, done is true and the message carries
  // the refusal. A caller must look at done and not just at the status.
  EXPECT_EQ(skel::BeginMembership(builder.Get(), empty.Get(), message.Put(), &unpacked, &done), S_OK);
  EXPECT_TRUE(done);
  ASSERT_TRUE(message);
  LONG code = 0;
  message->get_ErrorCode(&code);
  EXPECT_EQ(code, 893);
  VARIANT_BOOL error = VARIANT_FALSE;
  message->IsError(&error);
  EXPECT_EQ(error, VARIANT_TRUE);

  // The variable itself keeps its object alive, so the raw pointer does not depend on the
  // temporary that As returns.
  for (IGPValue* given : {set.Get(), variable.As<IGPValue>().Get()}) {
    // Set to true so that the false expected below must come from the call. The message from the
    // earlier refusal must be gone too, since a value that is set goes on to the caller's own
    // check.
    done = true;
    EXPECT_EQ(skel::BeginMembership(builder.Get(), given, message.Put(), &unpacked, &done), S_OK);
    EXPECT_FALSE(done);
    EXPECT_FALSE(message);
    EXPECT_TRUE(SameObject(unpacked.Get(), set.Get()));
  }

  // With no value at all the status is an error, and done is still true so that the caller stops.
  EXPECT_EQ(skel::BeginMembership(builder.Get(), nullptr, message.Put(), &unpacked, &done), E_POINTER);
  EXPECT_TRUE(done);
  // Without a builder no message can be made.
  EXPECT_EQ(skel::BeginMembership(nullptr, empty.Get(), message.Put(), &unpacked, &done), E_FAIL);
  EXPECT_FALSE(message);
  EXPECT_EQ(skel::BuildSuccess(nullptr, message.Put()), E_FAIL);
  EXPECT_EQ(skel::BuildInvalidValue(nullptr, set.Get(), message.Put()), E_FAIL);
  EXPECT_FALSE(message);
}

TEST_F(SkeletonHelperTest, TypeFieldsNameTheLibrarysFactory) {
  constexpr skel::TypeDescriptor d{u"GPKaCellSize",         1012,
                                   &CLSID_GPKaCellSizeType, &CLSID_GPKaCellSize,
                                   &CLSID_GPKaCellSizeCtrl, &IGPKaCellSizeType::iid,
                                   &IGPKaCellSize::iid};
  // The category and the factory class are not in the descriptor; MakeTypeFields adds them. The
  // name, class ids and interface ids are passed on from it, and each is compared separately so
  // that two swapped ids are noticed.
  GPDataType::Fields f = skel::MakeTypeFields(d);
  EXPECT_EQ(f.name, u"GPKaCellSize");
  EXPECT_EQ(f.category, u"SpatialDataTypes");
  EXPECT_EQ(f.factoryClsid, CLSID_GPKaDataTypeFactory);
  EXPECT_EQ(f.typeClsid, CLSID_GPKaCellSizeType);
  EXPECT_EQ(f.valueClsid, CLSID_GPKaCellSize);
  EXPECT_EQ(f.controlClsid, CLSID_GPKaCellSizeCtrl);
  EXPECT_EQ(f.typeIid, IGPKaCellSizeType::iid);
  EXPECT_EQ(f.valueIid, IGPKaCellSize::iid);
}

}  // namespace
}  // namespace ka::test
