// Remap texts: what each of the three values makes of a text, the text it
// writes back, the records kept before an error, and texts that are large
// or hostile.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "test_remap_support.h"

namespace ka::test {
namespace {

constexpr LONG kSuccess = 0;
constexpr LONG kInvalid = -100;  // stands for the host's invalid-value message

// The text in back is compared after failures as well, so for an error case it states which
// records were kept before the bad one. Tables whose kind is not checked fill that member with 0.
struct TextCase {
  const char* text;
  LONG code;         // message code, kSuccess or kInvalid
  LONG kind;         // GPKaRemap only: the kind the text gives
  const char* back;  // GetAsText afterwards
};

class RemapTextTest : public RemapTest {
 protected:
  // Runs one case on a new value, so records of an earlier case cannot leak in. The ASSERT lines
  // return from this function only; a caller's loop goes on with its next case.
  void Check(REFCLSID clsid, const TextCase& c, bool checkKind) {
    SCOPED_TRACE(c.text);
    auto value = New<IGPValue>(clsid);
    ASSERT_TRUE(value);
    TextAnswer answer = SetText(value.Get(), c.text);
    EXPECT_EQ(answer.status, S_OK);
    ASSERT_TRUE(answer.message);
    // The host's code is looked up at run time, so the tables need not carry its number.
    LONG expected = c.code == kInvalid ? InvalidValueCode() : c.code;
    EXPECT_EQ(answer.code, expected);
    // Derived from the expected code, not from the answer: a nonzero code must come with an error
    // and success must come without one.
    EXPECT_EQ(answer.error, c.code != kSuccess);
    EXPECT_EQ(TextOf(value.Get()), c.back);
    if (checkKind) {
      EXPECT_EQ(KindOf(value.Get()), c.kind);
    }
  }
};

// GPKaRemap tries the number records first and the string records when
// those give an error.
const TextCase kRemapCases[] = {
    {"1 10;2 5 20;NODATA 0", kSuccess, GPKaRemapKindNumber, "1 10;2 5 20;NODATA 0"},
    {"oak 1;'red pine' NODATA", kSuccess, GPKaRemapKindString, "oak 1;'red pine' NODATA"},
    {"1 2 3 4", 10375, GPKaRemapKindString, ""},
    {";NODATA 5", kSuccess, GPKaRemapKindNumber, ";NODATA 5"},
    {"0.1 5", kSuccess, GPKaRemapKindNumber, "0.10000000000000001 5"},
    {"", kSuccess, GPKaRemapKindString, ""},
    {"  1   10 ; ;; 2\t5 20  ", kSuccess, GPKaRemapKindNumber, "1 10;2 5 20"},
    {"1 2;x 3", kSuccess, GPKaRemapKindString, "1 2;x 3"},
    {"-1.5 2.5 3;7 NODATA;8 9 NODATA", kSuccess, GPKaRemapKindNumber, "-1.5 2.5 3;7 NODATA;8 9 NODATA"},
};

// The kind tells which attempt had the last word. "1 2;x 3" fails as numbers at x, so the whole
// text, including "1 2", is read again as strings. "1 2 3 4" fails both ways and ends as an empty
// string remap. The empty text is an error for number records but not for string records, hence
// success with the string kind.
TEST_F(RemapTextTest, RemapChoosesItsKindFromTheText) {
  for (const TextCase& c : kRemapCases) Check(CLSID_GPKaRemap, c, true);
}

// The codes separate the faults: 10375 for a wrong count of fields or a second NODATA record,
// 10376 for a bad "from" or "to", 10377 for a bad new value. The lenient readings are fixed too:
// "1,5" is worth 1, a new value too large for a LONG stops at 2147483647, and "NODATA 3 7" ignores
// its third field. The NODATA record is written last, and after a ";" when it stands alone.
const TextCase kNumberCases[] = {
    {"0 10 1;10 20 2;NODATA 0", kSuccess, 0, "0 10 1;10 20 2;NODATA 0"},
    {"nodata 4;1 -5", kSuccess, 0, "1 -5;NODATA 4"},
    {"NODATA 3 7", kSuccess, 0, ";NODATA 3"},
    {"1,5 2", kSuccess, 0, "1 2"},
    {"1 99999999999", kSuccess, 0, "1 2147483647"},
    // Records before an error stay.
    {"1 2;x 3", 10376, 0, "1 2"},
    {"1 2;3 4;5 x;6 7", 10376, 0, "1 2;3 4"},
    {"1 2;3 4;5 6 7 8", 10375, 0, "1 2;3 4"},
    {"1 2;3 4;5 6 x", 10377, 0, "1 2;3 4"},
    {"1 2.5", 10377, 0, ""},
    {"1 x 3", 10376, 0, ""},
    {"1e5 3", 10376, 0, ""},
    {"1E+05 3", 10376, 0, ""},
    {"e+05 3", 10376, 0, ""},
    {"1e+5 3", 10376, 0, ""},
    // The exponents the text itself writes read back (refused before with
    // 10376, so a valid value's own text was rejected).
    {"1.0000000000000001e-05 5", kSuccess, 0, "1.0000000000000001e-05 5"},
    {"1e+20 2;-2.5e-300 1e+300 3", kSuccess, 0, "1e+20 2;-2.5e-300 1.0000000000000001e+300 3"},
    {"1", 10375, 0, ""},
    {"NODATA 1;NODATA 2", 10375, 0, ";NODATA 1"},
    {"", kInvalid, 0, ""},
    {"   ", kInvalid, 0, ""},
};

// Exponents pass just in the form the writer uses: digits, a small "e", a sign and at least two
// digits. So "1e+20" is read, while "1e5", "1e+5", "1E+05" and "e+05" answer 10376.
TEST_F(RemapTextTest, NumberRecordsAndTheirMessages) {
  for (const TextCase& c : kNumberCases) Check(CLSID_GPKaNumberRemap, c, false);
}

// One pair of double quotes, parentheses or both around the whole text is stripped first. A record
// with one field or a bad new value gives the host's invalid-value message, while one with too
// many fields gives 10375: "red pine 2" without quotes counts as three. Unlike number records, an
// empty text is accepted here.
const TextCase kStringCases[] = {
    {"oak 1;'red pine' 2;NODATA 0", kSuccess, 0, "oak 1;'red pine' 2;NODATA 0"},
    {"\"oak 1\"", kSuccess, 0, "oak 1"},
    {"(oak 1;pine 2)", kSuccess, 0, "oak 1;pine 2"},
    {"\"(oak 1;pine 2)\"", kSuccess, 0, "oak 1;pine 2"},
    {"'red pine' NODATA;oak -3", kSuccess, 0, "'red pine' NODATA;oak -3"},
    {"", kSuccess, 0, ""},
    {"NODATA NODATA", kSuccess, 0, ""},
    {"oak x", kInvalid, 0, ""},
    {"oak", kInvalid, 0, ""},
    {"oak 1;pine 2;fir", kInvalid, 0, "oak 1;pine 2"},
    {"oak 1 2", 10375, 0, ""},
    {"red pine 2", 10375, 0, ""},
    {"NODATA 1;NODATA 2", 10375, 0, ";NODATA 1"},
};

// A number remap's own text is a text it reads, whatever the numbers: the
// text writes exponents for very small and very large ones.
TEST_F(RemapTextTest, NumberRemapTextReadsBack) {
  // The digit 1 and 300 zeros, that is 1e300: still a finite double, but long enough that the
  // writer turns to an exponent.
  const std::string huge = "1" + std::string(300, '0');
  for (const std::string& text :
       {std::string("0.00001 5"), std::string("123456789012345678 1"), std::string("-0.000000123 4 7"), huge + " 2"}) {
    SCOPED_TRACE(text);
    for (const CLSID* clsid : {&CLSID_GPKaNumberRemap, &CLSID_GPKaRemap}) {
      auto value = New<IGPValue>(*clsid);
      ASSERT_TRUE(value);
      ASSERT_EQ(SetText(value.Get(), text).code, kSuccess);
      const std::string written = TextOf(value.Get());
      auto back = New<IGPValue>(*clsid);
      EXPECT_EQ(SetText(back.Get(), written).code, kSuccess) << written;
      // Compared with the written text, not with the input, because the first writing may change
      // the spelling: "0.00001" comes out as "1.0000000000000001e-05". From then on the text must
      // stay the same.
      EXPECT_EQ(TextOf(back.Get()), written);
      // Without this check a refused exponent would go unnoticed here: GPKaRemap would fall back
      // to string records, which take the same text with success and write it back unchanged.
      if (*clsid == CLSID_GPKaRemap) {
        EXPECT_EQ(KindOf(back.Get()), GPKaRemapKindNumber) << written;
      }
    }
  }
}

// The number fields are worth what the host tokenizer's conversion makes
// of them, including the spellings the character rule lets through only to
// read part of them.
TEST_F(RemapTextTest, NumberFieldsReadAsTheTokenizerReadsThem) {
  // The host's tokenizer supplies the expected numbers, so the test holds no table of its own for
  // spellings such as "1.2.3" or "--1".
  auto tokenizer = HostObject<IGPTokenizer>(CLSID_GPTokenizer);
  ASSERT_TRUE(tokenizer);
  const std::string longDigits(120, '7');
  const std::string fields[] = {"0",
                                "-0",
                                "12",
                                "-12.25",
                                "1,5",
                                "1.2.3",
                                "-",
                                "--1",
                                ".",
                                "-.5",
                                "1-2",
                                "007",
                                "1e+05",
                                "1.5e-07",
                                "1e+999",
                                "-1e+999",
                                "1e-999",
                                "2,5e+10",
                                "0.1",
                                ",5",
                                "5,",
                                "9007199254740993",
                                "1.7976931348623157e+308",
                                "4.9406564584124654e-324",
                                longDigits,
                                "-" + longDigits + ".5"};
  for (const std::string& field : fields) {
    SCOPED_TRACE(field);
    auto value = New<IGPValue>(CLSID_GPKaNumberRemap);
    ASSERT_TRUE(value);
    ASSERT_EQ(SetText(value.Get(), field + " 1").code, kSuccess);
    auto numbers = HeldRemap(value.Get()).As<INumberRemap>();
    ASSERT_TRUE(numbers);
    // The starting values of from and expected (-1 and -2) differ, so two calls that both left
    // their output untouched could not pass as equal.
    double from = -1, to = -1;
    LONG newValue = 0;
    VARIANT_BOOL toNoData = VARIANT_FALSE;
    ASSERT_EQ(numbers->QueryRecord(0, &from, &to, &newValue, &toNoData), S_OK);
    double expected = -2;
    Bstr token = Bstr::FromUtf8(field);
    ASSERT_TRUE(SUCCEEDED(tokenizer->TokenToDouble(token.Get(), &expected)));
    // Compares bits, not values: "-0" must keep its sign, which == would not notice, and the
    // smallest difference in rounding counts.
    EXPECT_EQ(std::memcmp(&from, &expected, sizeof from), 0) << from << " against " << expected;
  }
}

// The writer's seventeen digits are the C library's "%.17g": the same text
// for every double, whatever its size.
TEST_F(RemapTextTest, NumbersAreWrittenAsSeventeenDigits) {
  // A fixed seed with a generator the standard defines exactly gives the same bit patterns on each
  // run, so a failure can be repeated.
  std::mt19937_64 random(11);
  // Values at the edges of "%.17g": 1e16 is still written in plain digits and 1e17 is the first
  // power of ten with an exponent, as 1e-5 is on the small side. The last two are the smallest and
  // the largest positive doubles.
  std::vector<double> numbers = {0.0, 0.1, 1e-5, 1e16, 1e17, 123456789012345678.0, 5e-324, 1.7976931348623157e308};
  for (int i = 0; i < 200; ++i) {
    std::uint64_t bits = random();
    double d;
    // Random bits, not random numbers, so that the sizes spread over the whole exponent range.
    // Patterns that are infinite or not a number are dropped, as the test is about finite numbers.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) numbers.push_back(d);
  }
  std::string expected;
  char buf[64];
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The new value is the index less 100, so the first record ends in -100. It differs from
    // record to record, which exposes a lost or swapped one, and covers negative numbers. The
    // longest number takes 24 characters, so the buffer has room to spare.
    std::snprintf(buf, sizeof buf, "%s%.17g %d", i ? ";" : "", numbers[i], static_cast<int>(i) - 100);
    expected += buf;
  }
  auto value = New<IGPValue>(CLSID_GPKaNumberRemap);
  ASSERT_TRUE(value);
  // The records go straight into the remap the value holds, past the text reader, so a fault in
  // reading cannot hide one in writing.
  auto remap = HeldRemap(value.Get()).As<INumberRemap>();
  ASSERT_TRUE(remap);
  for (std::size_t i = 0; i < numbers.size(); ++i)
    ASSERT_EQ(remap->MapValue(numbers[i], static_cast<LONG>(i) - 100), S_OK);
  EXPECT_EQ(TextOf(value.Get()), expected);
}

// String records split as the host tokenizer splits them: records at ";",
// fields at blanks or, in a record with a quote, at quotes; pieces trimmed of
// every blank the tokenizer knows (vertical tab and form feed included).
TEST_F(RemapTextTest, StringRecordsSplitAsTheTokenizerSplits) {
  // Vertical tab and form feed are trimmed from the ends of a piece but do not separate fields:
  // "pine\f2" is one field and fails, with "oak 1" kept. Tab, carriage return and line feed do
  // separate. Once a record has a quote, blanks no longer split it, so "'x y'NODATA" gives two
  // fields without a blank between them.
  const TextCase cases[] = {
      {"oak\v 1", kSuccess, 0, "oak 1"},
      {"\foak 1\v;\vpine\f2", kInvalid, 0, "oak 1"},
      {"' red pine '  2", kSuccess, 0, "'red pine' 2"},
      {"'a' 'b' 3", 10375, 0, ""},
      {"''' 1", kInvalid, 0, ""},
      {"'oak';1", kInvalid, 0, ""},
      {";;  ;oak 1;;", kSuccess, 0, "oak 1"},
      {"oak\t\t1;pine\r\n2", kSuccess, 0, "oak 1;pine 2"},
      {"'x y'NODATA", kSuccess, 0, "'x y' NODATA"},
  };
  for (const TextCase& c : cases) Check(CLSID_GPKaStringRemap, c, false);
}

TEST_F(RemapTextTest, StringRecordsAndTheirMessages) {
  for (const TextCase& c : kStringCases) Check(CLSID_GPKaStringRemap, c, false);
}

TEST_F(RemapTextTest, TheInvalidValueOfAStringRecordIsAnError) {
  auto value = New<IGPValue>(CLSID_GPKaStringRemap);
  ComPtr<IGPMessage> message;
  // A bad text is reported through the message while the call itself returns S_OK, so a caller who
  // checks just the HRESULT would miss it.
  ASSERT_EQ(value->SetAsText(Bstr(u"oak x").Get(), message.Put()), S_OK);
  ASSERT_TRUE(message);
  LONG type = 0;
  message->get_Type(&type);
  EXPECT_EQ(type, GPMessageTypeError);
}

// Records are neither sorted nor merged: 2.5 stays behind the range 2 to 5 that contains it.
// Bounds come out with seventeen digits, so 0.1 becomes 0.10000000000000001.
TEST_F(RemapTextTest, TheWriterFollowsTheRecordsInOrder) {
  auto numbers = New<IGPKaNumberRemap>(CLSID_GPKaNumberRemap);
  ASSERT_EQ(numbers->MapValue(1, 10), S_OK);
  ASSERT_EQ(numbers->MapRange(2, 5, 20), S_OK);
  ASSERT_EQ(numbers->MapValueToNoData(2.5), S_OK);
  ASSERT_EQ(numbers->MapRangeToNoData(-1e300, 0.1), S_OK);
  ASSERT_EQ(numbers.As<IGPKaRemap>()->MapNoData(0), S_OK);
  EXPECT_EQ(TextOf(numbers.Get()),
            "1 10;2 5 20;2.5 NODATA;-1.0000000000000001e+300 0.10000000000000001 NODATA;NODATA 0");

  auto strings = New<IGPKaStringRemap>(CLSID_GPKaStringRemap);
  ASSERT_EQ(strings->MapText(Bstr(u"oak").Get(), 1), S_OK);
  ASSERT_EQ(strings->MapTextToNoData(Bstr(u"red pine").Get()), S_OK);
  EXPECT_EQ(TextOf(strings.Get()), "oak 1;'red pine' NODATA");
  // Any character the records split at is quoted, so the text reads back.
  ASSERT_EQ(strings->MapText(Bstr(u"tab\there").Get(), 2), S_OK);
  ASSERT_EQ(strings->MapText(Bstr(u"line\rbreak").Get(), 3), S_OK);
  EXPECT_EQ(TextOf(strings.Get()), "oak 1;'red pine' NODATA;'tab\there' 2;'line\rbreak' 3");
  // Reading the text into a second value proves the quoting: without quotes "tab\there 2" would
  // split into three fields and be refused.
  auto back = Value(CLSID_GPKaStringRemap, TextOf(strings.Get()).c_str());
  EXPECT_TRUE(Equal(back.Get(), strings.Get()));
}

TEST_F(RemapTextTest, NewValuesAndTheirKinds) {
  auto remap = New<IGPValue>(CLSID_GPKaRemap);
  EXPECT_TRUE(IsEmptyValue(remap.Get()));
  EXPECT_EQ(TextOf(remap.Get()), "");
  // A new GPKaRemap has no remap inside until it is given one, so it counts as empty. The two
  // typed values hold a remap without records from the start and do not count as empty, which the
  // loop below checks.
  EXPECT_FALSE(HeldRemap(remap.Get()));
  for (const RemapClass& c : kRemapClasses) {
    if (*c.clsid == CLSID_GPKaRemap) continue;
    SCOPED_TRACE(c.name);
    auto value = New<IGPValue>(*c.clsid);
    EXPECT_FALSE(IsEmptyValue(value.Get()));
    EXPECT_EQ(TextOf(value.Get()), "");
    EXPECT_EQ(KindOf(value.Get()), c.kind);
    EXPECT_TRUE(HeldRemap(value.Get()));
    // Emptying gives a new empty remap, never none.
    SetText(value.Get(), c.kind == GPKaRemapKindNumber ? "1 2" : "a 2");
    ASSERT_EQ(value->Empty(), S_OK);
    EXPECT_FALSE(IsEmptyValue(value.Get()));
    EXPECT_EQ(RecordCount(value.Get()), 0);
  }
}

// The second value is built from the first one's text, not from the literal, as the two may differ
// in spelling. 0.30000000000000004 is the double next to 0.3 and would be lost with fewer digits,
// and "-0" checks that the sign survives.
TEST_F(RemapTextTest, TextsComeBackToEqualValues) {
  const char* texts[] = {"1 10;2 5 20;NODATA 0", ";NODATA 5", "0.1 5;0.30000000000000004 0.7 7",
                         "oak 1;'red pine' NODATA", "-0 3"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto first = Value(CLSID_GPKaRemap, text);
    auto second = Value(CLSID_GPKaRemap, TextOf(first.Get()).c_str());
    EXPECT_TRUE(Equal(first.Get(), second.Get()));
    EXPECT_EQ(TextOf(second.Get()), TextOf(first.Get()));
  }
}

TEST_F(RemapTextTest, ATextNamingAFileReadsTheFile) {
  TempFolder folder{"kalmeno-remap"};
  // The second content starts with a UTF-8 byte order mark, which must be skipped, and has line
  // feeds that count as blanks. The space after the mark also ends the hex escape, which would
  // otherwise take the 3 as a further digit.
  struct Case {
    const char* content;
    const char* back;
  } cases[] = {{"1 10;2 20", "1 10;2 20"}, {"\xEF\xBB\xBF 3 4\n;NODATA 1\n", "3 4;NODATA 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    std::string path = folder / "remap.txt";
    // The file is truncated when opened, so the second case replaces the first, and it is closed
    // at the end of the statement, before the value reads it.
    std::ofstream(path, std::ios::binary) << c.content;
    auto value = New<IGPValue>(CLSID_GPKaNumberRemap);
    EXPECT_EQ(SetText(value.Get(), path).code, 0);
    EXPECT_EQ(TextOf(value.Get()), c.back);
  }
}

// Large and hostile texts end with a message, in time linear in their size.
TEST_F(RemapTextTest, TenMegabyteTextsEndWithAMessage) {
  constexpr std::size_t kSize = 10u << 20;
  std::string records;
  // The last record may run past kSize. Its index has seven digits here, so it adds at most 11
  // characters ("1000000 99;" for example) and the 16 spare ones avoid a reallocation.
  records.reserve(kSize + 16);
  for (int i = 0; records.size() < kSize; ++i) records += std::to_string(i) + " " + std::to_string(i % 100) + ";";
  std::size_t expected = 0;
  // A record ends in exactly one ";", so counting them gives the number of records.
  for (char ch : records) expected += ch == ';';
  // Apart from the valid records, the texts are long runs of one character, which strain a single
  // step: empty records, trimming, one huge field, a path-like text, or nothing but quotes. The
  // run of the digit 1 is a valid field however long it is and makes one record.
  struct Case {
    std::string text;
    const CLSID* clsid;
    LONG code;  // kSuccess, kInvalid or a code
    long records;
  } cases[] = {
      {records, &CLSID_GPKaNumberRemap, kSuccess, static_cast<long>(expected)},
      {std::string(kSize, ';'), &CLSID_GPKaNumberRemap, kSuccess, 0},
      {std::string(kSize, ' '), &CLSID_GPKaNumberRemap, kInvalid, 0},
      {std::string(kSize, 'x'), &CLSID_GPKaNumberRemap, 10375, 0},
      {std::string(kSize, '1') + " 5", &CLSID_GPKaNumberRemap, kSuccess, 1},
      {std::string(kSize, '/'), &CLSID_GPKaNumberRemap, 10375, 0},
      {std::string(kSize, 'x'), &CLSID_GPKaStringRemap, kInvalid, 0},
      {std::string(kSize, '\''), &CLSID_GPKaStringRemap, kInvalid, 0},
      {"(" + std::string(kSize, '"') + ")", &CLSID_GPKaRemap, kInvalid, 0},
  };
  for (const Case& c : cases) {
    // Cut to 20 characters, or a failure would print the ten megabytes.
    SCOPED_TRACE(c.text.substr(0, 20));
    auto value = New<IGPValue>(*c.clsid);
    TextAnswer answer = SetText(value.Get(), c.text);
    EXPECT_EQ(answer.status, S_OK);
    EXPECT_EQ(answer.code, c.code == kInvalid ? InvalidValueCode() : c.code);
    EXPECT_EQ(RecordCount(value.Get()), c.records);
  }
}

TEST_F(RemapTextTest, MissingArgumentsAreRefused) {
  for (const RemapClass& c : kRemapClasses) {
    SCOPED_TRACE(c.name);
    auto value = New<IGPValue>(*c.clsid);
    // "1 2" is a valid text for all three classes, so the missing message pointer is the one thing
    // left to refuse.
    EXPECT_EQ(value->SetAsText(Bstr(u"1 2").Get(), nullptr), E_POINTER);
    EXPECT_EQ(value->GetAsText(nullptr), E_POINTER);
    auto ps = value.As<IGPKaRemapPS>();
    EXPECT_EQ(ps->get_RemapKind(nullptr), E_POINTER);
    // For GPKaRemap the value holds no remap at this point, and the null pointer must be refused
    // all the same.
    EXPECT_EQ(value.As<IGPKaRemap>()->get_Remap(nullptr), E_POINTER);
  }
}

}  // namespace
}  // namespace ka::test
