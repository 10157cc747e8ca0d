// The host horizontal and vertical factor objects: keywords and defaults,
// renderings that read back through the values' text form for every kind,
// what a cost tool computes at an angle, factor table files (good, missing,
// empty, binary, huge and malformed), their own stream record and IClone.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_cost_factor_support.h"

namespace ka::test {
namespace {

// Checks the horizontal and vertical factor objects that a cost tool evaluates. A test creates a
// factor with NewHostFactor, gives it a kind by SetKind or a file by SetTable, and then reads it
// through HostText, QueryKind or Evaluate. The round-trip tests feed the rendering to a
// geoprocessing value with SetText and compare the factor that value holds with the first one;
// SaveHost and LoadHost do the same through a stream. Refusal tests set a known state first and
// look at it again after the failing calls. ThreadError gives the reason for the latest failure,
// so it is read straight after the call.
class CostFactorHostTest : public CostFactorFixture<LeakChecked<ModuleTest>> {
 protected:
  // Google Test builds a fixture object per test, so the files one test writes here are not shared
  // with another through this member.
  TableFolder tables_;
};

// One row per kind. The count is how many numbers SetKind takes for it; a table takes none and has
// no default rendering, hence the null.
struct KindRow {
  LONG kind;
  const char* keyword;
  LONG count;
  const char* rendered;  // the default factor of the kind as text
};

// Rows must run from kind 1 without gaps, because CheckKinds takes the row count plus one as the
// first invalid kind.
const KindRow kHorizontalKinds[] = {
    {1, "BINARY", 2, "BINARY 1 45"},
    {2, "FORWARD", 2, "FORWARD 0.5 1"},
    {3, "LINEAR", 3, "LINEAR 0.5 181 0.01"},
    {4, "INVERSE_LINEAR", 3, "INVERSE_LINEAR 2 180 0.01"},
    {5, "TABLE", 0, nullptr},
};

// The numbering is separate from the horizontal one: TABLE is 4 here and 5 there, LINEAR is 2 here
// and 3 there. A kind number means nothing without knowing which factor it belongs to.
const KindRow kVerticalKinds[] = {
    {1, "BINARY", 3, "BINARY 1 -30 30"},
    {2, "LINEAR", 4, "LINEAR 1 -90 90 0.01"},
    {3, "SYMMETRIC_LINEAR", 4, "SYMMETRIC_LINEAR 1 -90 90 0.01"},
    {4, "TABLE", 0, nullptr},
    {5, "INVERSE_LINEAR", 4, "INVERSE_LINEAR 1 -45 45 0.01"},
    {6, "SYMMETRIC_INVERSE_LINEAR", 4, "SYMMETRIC_INVERSE_LINEAR 1 -45 45 0.01"},
    {7, "COS", 3, "COS -90 90 1"},
    {8, "SEC", 3, "SEC -90 90 1"},
    {9, "COS_SEC", 4, "COS_SEC -90 90 1 1"},
    {10, "SEC_COS", 4, "SEC_COS -90 90 1 1"},
};

template <std::size_t N>
void CheckKinds(IRasterCostFactor* factor, const KindRow (&rows)[N]) {
  // Expects a factor still at its first kind, BINARY, and leaves it changed: afterwards it holds
  // the defaults of the last kind that has a rendering.
  EXPECT_EQ(HostKind(factor), 1);
  for (const KindRow& row : rows) {
    SCOPED_TRACE(row.keyword);
    Bstr keyword;
    ASSERT_EQ(factor->KindKeyword(row.kind, keyword.Out()), S_OK);
    EXPECT_EQ(keyword.Utf8(), row.keyword);
    LONG kind = 0;
    // Keywords are handed out in upper case but must be found in lower case too. The cast to
    // unsigned char is needed because std::tolower is undefined for negative char values.
    std::string lower(row.keyword);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(factor->KeywordKind(Bstr::FromUtf8(lower).Get(), &kind), S_OK);
    EXPECT_EQ(kind, row.kind);
    // Starts at -1, which no row expects, so a call that returned S_OK without writing the count
    // would fail.
    LONG count = -1;
    ASSERT_EQ(factor->get_ParameterCount(row.kind, &count), S_OK);
    EXPECT_EQ(count, row.count);
    // Tables are skipped because SetKind refuses the table kind; a table is set through SetTable.
    if (row.rendered) {
      // Setting a kind's defaults makes it current and renders them.
      std::vector<double> numbers = DefaultNumbers(factor, row.kind);
      ASSERT_EQ(factor->SetKind(row.kind, count, numbers.data()), S_OK);
      EXPECT_EQ(HostText(factor), row.rendered);
    }
  }
  // Starts at 7 to show that an unknown keyword does not just return S_FALSE but also resets the
  // output to 0.
  LONG kind = 7;
  EXPECT_EQ(factor->KeywordKind(Bstr(u"OCTAGON").Get(), &kind), S_FALSE);
  EXPECT_EQ(kind, 0);
  Bstr none;
  // Kinds count from 1, so 0 and one past the last row are the nearest invalid numbers on either
  // side.
  EXPECT_EQ(factor->KindKeyword(0, none.Out()), E_INVALIDARG);
  EXPECT_EQ(factor->KindKeyword(static_cast<LONG>(N) + 1, none.Out()), E_INVALIDARG);
}

TEST_F(CostFactorHostTest, KindsKeywordsAndDefaults) {
  auto h = NewHostFactor<IRasterHorizontalFactor>(CLSID_RasterHorizontalFactor);
  auto v = NewHostFactor<IRasterVerticalFactor>(CLSID_RasterVerticalFactor);
  ASSERT_TRUE(h && v);
  // A new factor is usable at once with the defaults of kind 1. This has to be checked before
  // CheckKinds changes the kind.
  EXPECT_EQ(HostText(h.Get()), "BINARY 1 45");
  EXPECT_EQ(HostText(v.Get()), "BINARY 1 -30 30");
  CheckKinds(h.Get(), kHorizontalKinds);
  CheckKinds(v.Get(), kVerticalKinds);
}

// Keywords that come near the kinds' own: each is answered as the full case
// folding compares it with every keyword of the factor.
template <std::size_t N>
void CheckNearKeywords(IRasterCostFactor* factor, const KindRow (&rows)[N]) {
  // These strings catch shortcuts in keyword matching. Ignoring bit 0x20 to fold case would take
  // 0x7F for '_' (0x5F), and ignoring bit 0x40 would take 0x19 for 'Y' (0x59), 0x05 for 'E' and
  // 0x04 for 'D'. U+017F is the long s, which is outside ASCII yet folds to 's'. "COS" with a
  // trailing null is built with an explicit length of 4, since the null would otherwise end the
  // string.
  const std::u16string near[] = {u"cos_sec",
                                 u"COS\x7FSEC",
                                 u"COS\u00DFSEC",
                                 u"co\u017F",
                                 u"\u017Fec_co\u017F",
                                 u"LINEA",
                                 u"LINEARR",
                                 u"binar\x19",
                                 u"B\u0130NARY",
                                 u"TABL\x05",
                                 u"table",
                                 u"Forward",
                                 u"FORWAR\x04",
                                 u"",
                                 std::u16string(u"COS\0", 4),
                                 u"INVERSE-LINEAR"};
  for (const std::u16string& keyword : near) {
    SCOPED_TRACE(Bstr(keyword).Utf8());
    // The expected kind is worked out with EqualsNoCase over the rows instead of being written
    // down, so the test demands agreement between the lookup and that comparison. It stays 0 when
    // no row matches.
    LONG expected = 0;
    for (const KindRow& row : rows)
      if (EqualsNoCase(keyword, Utf8ToUtf16(row.keyword))) expected = row.kind;
    // Starts at -1 so that a miss has to write the 0 itself.
    LONG kind = -1;
    EXPECT_EQ(factor->KeywordKind(Bstr(keyword).Get(), &kind), expected ? S_OK : S_FALSE);
    EXPECT_EQ(kind, expected);
  }
}

TEST_F(CostFactorHostTest, KeywordsNearTheKindsAreAnsweredAsTheFullFoldingComparesThem) {
  auto h = NewHostFactor<IRasterHorizontalFactor>(CLSID_RasterHorizontalFactor);
  auto v = NewHostFactor<IRasterVerticalFactor>(CLSID_RasterVerticalFactor);
  ASSERT_TRUE(h && v);
  CheckNearKeywords(h.Get(), kHorizontalKinds);
  CheckNearKeywords(v.Get(), kVerticalKinds);
}

TEST_F(CostFactorHostTest, SettersRefuseNumbersThatAreNotFiniteAndChangeNothing) {
  auto h = NewHostFactor<IRasterHorizontalFactor>(CLSID_RasterHorizontalFactor);
  ASSERT_TRUE(h);
  // The state that must survive the refusals below; the last line of the test reads it back.
  const double good[3] = {2, 30, 0.5};
  ASSERT_EQ(h->SetKind(RasterHfLinear, 3, good), S_OK);
  // Puts each of three bad values at each of three positions, nine calls in all. The other two
  // numbers are ordinary ones, so the bad one alone causes the refusal.
  for (double bad : {kNaN, kInf, -kInf}) {
    for (int at = 0; at < 3; ++at) {
      double numbers[3] = {1, 2, 3};
      numbers[at] = bad;
      EXPECT_EQ(h->SetKind(RasterHfLinear, 3, numbers), E_INVALIDARG);
    }
  }
  EXPECT_EQ(h->SetKind(RasterHfLinear, 2, good), E_INVALIDARG);  // kind 3 takes three
  // A table cannot be chosen without a file, even with the right count of 0. Kind 6 on the next
  // line exists for the vertical factor but is past the five horizontal ones.
  EXPECT_EQ(h->SetKind(RasterHfTable, 0, good), E_INVALIDARG);
  EXPECT_EQ(h->SetKind(6, 3, good), E_INVALIDARG);
  EXPECT_EQ(HostText(h.Get()), "LINEAR 2 30 0.5");
}

// A factor answers for its current kind only, so that what an owner
// remembers for the other kinds stands.
TEST_F(CostFactorHostTest, QueriesAnswerForTheCurrentKindOnly) {
  const std::string table = tables_.File("q.txt", "0 1\n");
  auto v = NewHostFactor<IRasterVerticalFactor>(CLSID_RasterVerticalFactor);
  ASSERT_TRUE(v);
  const double cosine[3] = {-80, 80, 2};
  ASSERT_EQ(v->SetKind(RasterVfCos, 3, cosine), S_OK);
  // The 7s mark the buffer, so it can be seen whether a query wrote to it.
  double q[3] = {7, 7, 7};
  EXPECT_EQ(v->QueryKind(RasterVfCos, 3, q), S_OK);
  EXPECT_EQ(std::vector<double>(q, q + 3), (std::vector<double>{-80, 80, 2}));
  q[0] = q[1] = q[2] = 7;
  // BINARY also takes three numbers, so the count is right and S_FALSE can come only from BINARY
  // not being current. The buffer must keep its 7s.
  EXPECT_EQ(v->QueryKind(RasterVfBinary, 3, q), S_FALSE);
  EXPECT_EQ(std::vector<double>(q, q + 3), (std::vector<double>{7, 7, 7}));
  // A count that does not fit the kind is an error even for the current kind, unlike the plain
  // S_FALSE for a kind that is not current.
  EXPECT_EQ(v->QueryKind(RasterVfCos, 2, q), E_INVALIDARG);
  EXPECT_EQ(v->QueryKind(RasterVfTable, 0, q), E_INVALIDARG);
  Bstr path;
  EXPECT_EQ(v->QueryTable(path.Out()), S_FALSE);
  EXPECT_FALSE(path.Get());
  // Setting a table makes it the current kind, so the path is now answered and the COS numbers,
  // answered a moment ago, no longer are.
  ASSERT_EQ(v->SetTable(Bstr::FromUtf8(table).Get()), S_OK);
  EXPECT_EQ(v->QueryTable(path.Out()), S_OK);
  EXPECT_EQ(path.Utf8(), table);
  EXPECT_EQ(v->QueryKind(RasterVfCos, 3, q), S_FALSE);
  // SetDefault is a new factor again.
  ASSERT_EQ(v->SetDefault(), S_OK);
  EXPECT_EQ(HostText(v.Get()), "BINARY 1 -30 30");
  EXPECT_EQ(v->QueryTable(path.Out()), S_FALSE);
  // The defaults of COS are the fixed -90 90 1 and not the -80 80 2 set earlier.
  EXPECT_EQ(DefaultNumbers(v.Get(), RasterVfCos), (std::vector<double>{-90, 90, 1}));
}

// What a cost tool multiplies a move's cost by.
TEST_F(CostFactorHostTest, EvaluationFollowsTheKindsFormula) {
  // Cut-off angles are exclusive: BINARY with cut 90 gives 2 at 89.5 and infinity at 90. LINEAR
  // gives 0.5 + 100 * 0.01 = 1.5, and INVERSE_LINEAR gives 1 - 150 * 0.01 = -0.5, raised to 0. At
  // -50 the vertical LINEAR gives 1 - 0.5 = 0.5, while the symmetric form uses the size of the
  // angle and gives 1.5. COS with power 2 at 60 gives 0.5 squared, 0.25. COS_SEC uses cosine below
  // zero and secant above, each with its own power, and SEC_COS swaps them.
  struct Case {
    bool vertical;
    LONG kind;
    std::vector<double> numbers;
    double angle;
    double factor;
  } cases[] = {
      {false, RasterHfBinary, {2, 90}, 0, 2},
      {false, RasterHfBinary, {2, 90}, 89.5, 2},
      {false, RasterHfBinary, {2, 90}, 90, kInf},
      {false, RasterHfBinary, {2, 181}, 180, 2},
      {false, RasterHfBinary, {2, 181}, -180, 2},  // folded into 0 to 180
      {false, RasterHfBinary, {2, 90}, 300, 2},    // 300 degrees is 60 the other way
      {false, RasterHfForward, {0.5, 1.5}, 10, 0.5},
      {false, RasterHfForward, {0.5, 1.5}, 90, 1.5},
      {false, RasterHfForward, {0.5, 1.5}, 135, kInf},
      {false, RasterHfLinear, {0.5, 181, 0.01}, 100, 1.5},
      {false, RasterHfLinear, {0.5, 100, 0.01}, 100, kInf},
      {false, RasterHfInverseLinear, {2, 180, 0.01}, 50, 1.5},
      {false, RasterHfInverseLinear, {1, 180, 0.01}, 150, 0},  // never below 0
      {true, RasterVfBinary, {1, -30, 30}, 29, 1},
      {true, RasterVfBinary, {1, -30, 30}, -30, kInf},
      {true, RasterVfLinear, {1, -90, 90, 0.01}, -50, 0.5},
      {true, RasterVfSymmetricLinear, {1, -90, 90, 0.01}, -50, 1.5},
      {true, RasterVfInverseLinear, {1, -90, 90, 0.01}, 50, 0.5},
      {true, RasterVfSymmetricInverseLinear, {1, -90, 90, 0.01}, -50, 0.5},
      {true, RasterVfCos, {-90, 90, 2}, 60, 0.25},
      {true, RasterVfSec, {-90, 90, 1}, 60, 2},
      {true, RasterVfCos, {-45, 45, 1}, 50, kInf},
      {true, RasterVfCosSec, {-90, 90, 2, 1}, -60, 0.25},
      {true, RasterVfCosSec, {-90, 90, 2, 1}, 60, 2},
      {true, RasterVfSecCos, {-90, 90, 1, 2}, -60, 2},
      {true, RasterVfSecCos, {-90, 90, 1, 2}, 60, 0.25},
  };
  // Both are held by their common interface, so one loop can drive either factor.
  auto h = NewHostFactor<IRasterCostFactor>(CLSID_RasterHorizontalFactor);
  auto v = NewHostFactor<IRasterCostFactor>(CLSID_RasterVerticalFactor);
  ASSERT_TRUE(h && v);
  for (const Case& c : cases) {
    IRasterCostFactor* f = c.vertical ? v.Get() : h.Get();
    SCOPED_TRACE((c.vertical ? "vertical kind " : "horizontal kind ") + std::to_string(c.kind) + " at " +
                 std::to_string(c.angle));
    // Set anew for each case, since the factors are shared by the whole loop and keep the kind of
    // the case before.
    ASSERT_EQ(f->SetKind(c.kind, static_cast<LONG>(c.numbers.size()), c.numbers.data()), S_OK);
    const double got = Evaluate(f, c.angle);
    // Infinity minus infinity is not a number, so an infinite factor is compared exactly instead
    // of by distance.
    if (std::isinf(c.factor))
      EXPECT_EQ(got, c.factor);
    else
      EXPECT_NEAR(got, c.factor, 1e-12);
  }
  double f = 0;
  // An angle that is not finite is refused as an argument, whereas a finite angle beyond the
  // cut-off is answered with an infinite factor.
  EXPECT_EQ(h->Evaluate(kNaN, &f), E_INVALIDARG);
  EXPECT_EQ(v->Evaluate(kInf, &f), E_INVALIDARG);
  EXPECT_EQ(v->Evaluate(0, nullptr), E_POINTER);
}

TEST_F(CostFactorHostTest, ATableFileIsReadAndInterpolated) {
  // Any order, commas or blanks, comments, CR LF and a byte-order mark.
  const std::string path = tables_.File("slope.txt",
                                        "\xEF\xBB\xBF# angle factor\r\n"
                                        "10, 3\r\n"
                                        "\r\n"
                                        "-10 1\r\n"
                                        "  0\t,\t2  \r\n"
                                        "+30 4.5e0\n");
  // One file serves both factors; only the number of the TABLE kind differs between them.
  for (REFCLSID clsid : {CLSID_RasterHorizontalFactor, CLSID_RasterVerticalFactor}) {
    auto f = NewHostFactor<IRasterCostFactor>(clsid);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->SetTable(Bstr::FromUtf8(path).Get()), S_OK) << ThreadError();
    EXPECT_EQ(HostKind(f.Get()), clsid == CLSID_RasterHorizontalFactor ? LONG{RasterHfTable} : LONG{RasterVfTable});
    EXPECT_EQ(HostText(f.Get()), "TABLE " + path);
    // Between rows the factor is linear: -5 lies halfway from (-10, 1) to (0, 2) and gives 1.5,
    // and 20 lies halfway from (10, 3) to (30, 4.5) and gives 3.75. The first and last angles
    // belong to the table, unlike the cut-off angles of the formula kinds, and anything beyond
    // them is infinite. The horizontal factor must answer -10 with 1 and 10 with 3, so its angles
    // are not folded to 0 to 180 for a table.
    struct {
      double angle, factor;
    } points[] = {{-10, 1}, {-5, 1.5}, {0, 2}, {10, 3}, {20, 3.75}, {30, 4.5}, {-10.5, kInf}, {31, kInf}};
    for (auto p : points) EXPECT_DOUBLE_EQ(Evaluate(f.Get(), p.angle), p.factor) << p.angle;
  }
}

TEST_F(CostFactorHostTest, ATablesRenderingHoldsItsWholePathHoweverLong) {
  // Renderings about the length the object puts together in place, and
  // well past it.
  const std::size_t folder = tables_.Path("").size();
  // Each total is the length of the whole rendering, keyword included. With a folder of 30
  // characters the prefix is 36, and a total of 120 needs a name of 80 times 'n' plus ".txt".
  for (std::size_t total : {119u, 120u, 121u, 122u, 250u}) {
    const std::size_t prefix = 6 + folder;  // "TABLE " and the folder
    // The subtraction below is unsigned and would wrap to a huge length if the folder's path were
    // already too long for the total.
    ASSERT_GT(total, prefix + 5);
    const std::string name = std::string(total - prefix - 4, 'n') + ".txt";
    const std::string path = tables_.File(name, "0 1\n90 2\n");
    // Confirms that the length measured through Path("") counts everything File puts before the
    // name, so the totals are really the ones listed.
    ASSERT_EQ(path.size() + 6, total);
    for (REFCLSID clsid : {CLSID_RasterHorizontalFactor, CLSID_RasterVerticalFactor}) {
      auto f = NewHostFactor<IRasterCostFactor>(clsid);
      ASSERT_TRUE(f);
      ASSERT_EQ(f->SetTable(Bstr::FromUtf8(path).Get()), S_OK) << ThreadError();
      EXPECT_EQ(HostText(f.Get()), "TABLE " + path) << total;
    }
  }
}

TEST_F(CostFactorHostTest, BadTableFilesAreRefusedWithAReasonAndChangeNothing) {
  // One byte over the limit. Replacing four characters by four keeps the size, and the content is
  // a good row followed by blanks, so the size is the thing at fault.
  std::string huge(kMaxFactorTableBytes + 1, ' ');
  huge.replace(0, 4, "0 1\n");
  std::filesystem::create_directory(tables_.Path("folder"));
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      {"missing", tables_.Path("nothing here.txt"), "cannot open"},
      {"empty", tables_.File("empty.txt", ""), "empty"},
      {"only comments", tables_.File("comments.txt", "# nothing\n\n   \n"), "no rows"},
      {"binary", tables_.File("binary.bin", std::string("0 1\n\x00\x01\x02\xff", 8)), "not text"},
      {"huge", tables_.File("huge.txt", huge), "larger than"},
      {"a folder", tables_.Path("folder"), "not a regular file"},
      {"one number", tables_.File("one.txt", "0 1\n5\n"), "line 2"},
      {"three numbers", tables_.File("three.txt", "0 1 2\n"), "two numbers only"},
      {"a word", tables_.File("word.txt", "0 steep\n"), "factor is not a finite number"},
      {"nan", tables_.File("nan.txt", "nan 1\n"), "angle is not a finite number"},
      {"infinite factor", tables_.File("inf.txt", "0 inf\n"), "factor is not a finite number"},
      {"negative factor", tables_.File("negative.txt", "0 -1\n"), "negative"},
      {"twice", tables_.File("twice.txt", "0 1\n5 2\n0 3\n"), "twice"},
      {"two commas", tables_.File("commas.txt", "0,,1\n"), "line 1"},
  };
  auto f = NewHostFactor<IRasterHorizontalFactor>(CLSID_RasterHorizontalFactor);
  ASSERT_TRUE(f);
  // The kind set before the loop is what each refusal must leave in place; it is checked after
  // every file.
  const double linear[3] = {1, 90, 0.02};
  ASSERT_EQ(f->SetKind(RasterHfLinear, 3, linear), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f->SetTable(Bstr::FromUtf8(c.path).Get()), E_FAIL);
    // Copied before HostText calls the object again.
    const std::string reason = ThreadError();
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(HostText(f.Get()), "LINEAR 1 90 0.02");
  }
  // An empty path is a bad argument, told apart from the E_FAIL of a file that cannot be used.
  EXPECT_EQ(f->SetTable(Bstr(u"").Get()), E_INVALIDARG);
  EXPECT_NE(ThreadError().find("no table file"), std::string::npos);
}

// A named pipe must not stall the reader.
TEST_F(CostFactorHostTest, ANamedPipeIsNoTableFile) {
  const std::string pipe = tables_.Path("pipe");
  // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
  // does here. A reader that opened the path that way before looking at its type would hang the
  // test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto f = NewHostFactor<IRasterVerticalFactor>(CLSID_RasterVerticalFactor);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->SetTable(Bstr::FromUtf8(pipe).Get()), E_FAIL);
  EXPECT_NE(ThreadError().find("not a regular file"), std::string::npos);
}

// Whatever the value of a number, its rendering reads back to it: shortest
// round-trip forms, exponents included.
TEST_F(CostFactorHostTest, RenderedNumbersReadBackExactlyThroughTheValue) {
  // The seed is fixed and the sequence of this generator is set by the C++ standard, so a failure
  // comes back on the next run.
  std::mt19937_64 random(7);
  // Picked for awkward renderings: a sum that is not quite 0.3, a negative zero, and 5e-324, the
  // smallest positive double.
  std::vector<double> samples = {0.1 + 0.2, 1e-7, 1e300, -0.0, 5e-324, 123456789.125, -2.5e-17, 1.0 / 3};
  for (int i = 0; i < 200; ++i) {
    double d = 0;
    // Random bits rather than random values reach the whole range of exponents. Patterns that are
    // infinite or not a number are dropped because SetKind refuses them.
    std::uint64_t bits = random();
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) samples.push_back(d);
  }
  auto value = New<IGPValue>(CLSID_GPKaHorizontalFactor);
  auto host = NewHostFactor<IRasterHorizontalFactor>(CLSID_RasterHorizontalFactor);
  ASSERT_TRUE(value && host);
  // Samples are used in pairs, one for each FORWARD number. With an odd count the last one is left
  // out.
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    // FORWARD has no range limits.
    const double numbers[2] = {samples[i], samples[i + 1]};
    ASSERT_EQ(host->SetKind(RasterHfForward, 2, numbers), S_OK);
    const std::string text = HostText(host.Get());
    SCOPED_TRACE(text);
    ASSERT_EQ(SetText(value.Get(), text).code, 0);
    // Fetches the factor the value built from the text, so the comparison is with what was parsed
    // and not with the original object.
    auto held = HostOf<IGPKaHorizontalFactorPS, IRasterHorizontalFactor>(value.Get());
    std::vector<double> back = HostNumbers(held.Get(), RasterHfForward);
    // Compares bits instead of values, since 0.0 == -0.0 would hide a lost sign.
    EXPECT_EQ(std::memcmp(back.data(), numbers, sizeof numbers), 0);
    EXPECT_TRUE(Equal(held.Get(), host.Get()));
  }
}

// For every kind of both factors: the host's rendering, read back through
// the value's text form, gives an equal factor and the same text.
TEST_F(CostFactorHostTest, EveryKindsRenderingReadsBackToAnEqualFactor) {
  const std::string table = tables_.File("cost.csv", "0,1\n90,2\n180,4\n");
  // Empty numbers select SetTable, and the kind then serves just for the trace. The other rows use
  // numbers such as 1.0 / 90 that need many digits, cut-offs of 0, and a negative slope.
  struct Case {
    bool vertical;
    LONG kind;
    std::vector<double> numbers;  // none for a table
  } cases[] = {
      {false, 1, {0.75, 181}},
      {false, 2, {-3, 1e9}},
      {false, 3, {0.1, 0, 1.0 / 90}},
      {false, 4, {2, 33.3, 0.001}},
      {false, 5, {}},
      {true, 1, {2, -90, 90}},
      {true, 2, {1, -45.5, 0, 0.3}},
      {true, 3, {0, 0, 90, -1}},
      {true, 4, {}},
      {true, 5, {1.5, -10, 10, 2}},
      {true, 6, {1, -1e-3, 1e-3, 7}},
      {true, 7, {-60, 60, 0.5}},
      {true, 8, {-89, 89, 3}},
      {true, 9, {-90, 90, 2, 3}},
      {true, 10, {-90, 90, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.vertical ? "vertical kind " : "horizontal kind ") + std::to_string(c.kind));
    // Created afresh for each case, so nothing from one kind can help the next one pass.
    auto host =
        NewHostFactor<IRasterCostFactor>(c.vertical ? CLSID_RasterVerticalFactor : CLSID_RasterHorizontalFactor);
    ASSERT_TRUE(host);
    if (c.numbers.empty())
      ASSERT_EQ(host->SetTable(Bstr::FromUtf8(table).Get()), S_OK);
    else
      ASSERT_EQ(host->SetKind(c.kind, static_cast<LONG>(c.numbers.size()), c.numbers.data()), S_OK);
    const std::string text = HostText(host.Get());
    auto value = New<IGPValue>(c.vertical ? CLSID_GPKaVerticalFactor : CLSID_GPKaHorizontalFactor);
    ASSERT_TRUE(value);
    TextAnswer a = SetText(value.Get(), text);
    ASSERT_EQ(a.code, 0) << text;
    // The text has to be stable as well: rendering what was read gives the same characters, not
    // merely an equal factor.
    EXPECT_EQ(TextOf(value.Get()), text);
    // The two factors come out of different interfaces on the value, so the result is held by the
    // interface they share.
    ComPtr<IRasterCostFactor> held;
    if (c.vertical)
      held = HostOf<IGPKaVerticalFactorPS, IRasterVerticalFactor>(value.Get());
    else
      held = HostOf<IGPKaHorizontalFactorPS, IRasterHorizontalFactor>(value.Get());
    ASSERT_TRUE(held);
    EXPECT_TRUE(Equal(held.Get(), host.Get())) << text << " read back as " << HostText(held.Get());
  }
}

TEST_F(CostFactorHostTest, CloneAssignAndEquality) {
  auto a = NewHostFactor<IRasterVerticalFactor>(CLSID_RasterVerticalFactor);
  auto b = NewHostFactor<IRasterVerticalFactor>(CLSID_RasterVerticalFactor);
  ASSERT_TRUE(a && b);
  const double sec[3] = {-70, 70, 2};
  // b passes through BINARY with other numbers before it gets the same SEC as a. Equality must
  // therefore not be upset by what a factor held for an earlier kind.
  const double other[3] = {5, -1, 1};
  ASSERT_EQ(a->SetKind(RasterVfSec, 3, sec), S_OK);
  ASSERT_EQ(b->SetKind(RasterVfBinary, 3, other), S_OK);  // replaced below
  ASSERT_EQ(b->SetKind(RasterVfSec, 3, sec), S_OK);
  EXPECT_TRUE(Equal(a.Get(), b.Get()));
  // Only the power differs, which must be enough to make the factors unequal.
  const double steeper[3] = {-70, 70, 3};
  ASSERT_EQ(b->SetKind(RasterVfSec, 3, steeper), S_OK);
  EXPECT_FALSE(Equal(a.Get(), b.Get()));

  // The copy is checked before the Assign below gives a a different power.
  ComPtr<IClone> copy;
  ASSERT_EQ(a.As<IClone>()->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), a.Get()));
  EXPECT_EQ(HostText(copy.As<IRasterCostFactor>().Get()), "SEC -70 70 2");
  // Assign goes from the argument into a, so a takes over b's power of 3.
  ASSERT_EQ(a.As<IClone>()->Assign(b.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(Equal(a.Get(), b.Get()));
  EXPECT_EQ(HostText(a.Get()), "SEC -70 70 3");
  // A horizontal factor is no vertical one.
  auto h = NewHostFactor<IRasterHorizontalFactor>(CLSID_RasterHorizontalFactor);
  ASSERT_TRUE(h);
  // Assigning across the two factor types is an argument error, while comparing them is allowed
  // and simply gives false.
  EXPECT_EQ(a.As<IClone>()->Assign(h.As<IClone>().Get()), E_INVALIDARG);
  EXPECT_FALSE(Equal(a.Get(), h.Get()));
  VARIANT_BOOL same = VARIANT_FALSE;
  EXPECT_EQ(a.As<IClone>()->IsSameObject(a.As<IClone>().Get(), &same), S_OK);
  EXPECT_TRUE(same);
}

// gp::SaveObject writes the class identifier and a length ahead of the object's own record, so the
// result can be loaded without knowing the class. Tests of the bare record have to skip that head.
Bytes SaveHost(IUnknown* factor) {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateMemoryStream(s.Put()), S_OK);
  EXPECT_EQ(gp::SaveObject(s.Get(), factor), S_OK);
  Bytes b;
  StreamContent(s.Get(), &b);
  return b;
}

template <class I>
HRESULT LoadHost(const Bytes& b, ComPtr<I>* out) {
  // The object is created from the class identifier in the stream, so the caller passes an empty
  // pointer and not a factor to fill.
  ComPtr<IStream> s;
  EXPECT_EQ(CreateMemoryStream(b.data(), b.size(), s.Put()), S_OK);
  return gp::LoadObject(s.Get(), I::iid, out->PutVoid());
}

TEST_F(CostFactorHostTest, TheRecordIsReadWholeOrNotAtAll) {
  const std::string table = tables_.File("t.txt", "0 1\n90 3\n");
  auto f = NewHostFactor<IRasterHorizontalFactor>(CLSID_RasterHorizontalFactor);
  ASSERT_TRUE(f);
  const double linear[3] = {0.25, 120, 1e-3};
  // The linear numbers are set first and the table after, so the table is the current kind when
  // the record is written. The record still has a place for numbers, which the last damage below
  // relies on.
  ASSERT_EQ(f->SetKind(RasterHfLinear, 3, linear), S_OK);
  ASSERT_EQ(f->SetTable(Bstr::FromUtf8(table).Get()), S_OK);
  Bytes record = SaveHost(f.Get());
  ComPtr<IRasterHorizontalFactor> loaded;
  ASSERT_EQ(LoadHost(record, &loaded), S_OK);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(Equal(loaded.Get(), f.Get()));
  EXPECT_EQ(HostText(loaded.Get()), "TABLE " + table);
  // 45 is halfway between the rows (0, 1) and (90, 3), which gives 2.
  EXPECT_DOUBLE_EQ(Evaluate(loaded.Get(), 45), 2);  // the table is read on first use
  EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);

  // The object's own record starts after the class identifier and length.
  const std::size_t head = 16 + 4;
  auto persist = NewHostFactor<IPersistStream>(CLSID_RasterHorizontalFactor);
  ASSERT_TRUE(persist);
  // One object takes all the damaged loads below, so anything a failed load left behind would show
  // in a later comparison with this text.
  const std::string before = HostText(QueryAs<IRasterCostFactor>(persist.Get()).Get());
  // Load on the object itself expects its own record without the identifier and length, hence the
  // bare bytes.
  auto loadOwn = [&](Bytes own) {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStream(own.data(), own.size(), s.Put()), S_OK);
    return persist->Load(s.Get());
  };
  const Bytes own(record.begin() + head, record.end());
  // Tries each length from nothing to one byte short, and checks the text after every attempt so
  // that a partial read is caught at the length that caused it.
  for (std::size_t n = 0; n < own.size(); ++n) {
    EXPECT_EQ(loadOwn(Bytes(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(n))), E_FAIL) << n;
    EXPECT_EQ(HostText(QueryAs<IRasterCostFactor>(persist.Get()).Get()), before);
  }
  // The changes below rely on the layout: the version at byte 0, the kind at 2, the kind count at
  // 6 and the first number at 10. A change to the record's layout means changing these offsets
  // too.
  Bytes newer = own;
  newer[0] = 2;
  EXPECT_EQ(loadOwn(newer), E_FAIL);
  Bytes otherCount = own;
  otherCount[6] = 10;  // a vertical factor's kind count
  EXPECT_EQ(loadOwn(otherCount), E_FAIL);
  // 6 is one past the five horizontal kinds.
  Bytes badKind = own;
  badKind[2] = 6;
  EXPECT_EQ(loadOwn(badKind), E_FAIL);
  for (double bad : {kNaN, kInf}) {
    Bytes notFinite = own;
    // Byte 10 need not be aligned for a double, so the value is copied in rather than stored
    // through a pointer.
    std::memcpy(&notFinite[10], &bad, sizeof bad);  // the first number
    EXPECT_EQ(loadOwn(notFinite), E_FAIL);
  }
  EXPECT_EQ(HostText(QueryAs<IRasterCostFactor>(persist.Get()).Get()), before);
}

TEST_F(CostFactorHostTest, ALoadedTableWhoseFileIsGoneFailsWhenEvaluated) {
  const std::string table = tables_.File("gone.txt", "0 1\n90 3\n");
  auto f = NewHostFactor<IRasterVerticalFactor>(CLSID_RasterVerticalFactor);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->SetTable(Bstr::FromUtf8(table).Get()), S_OK);
  Bytes record = SaveHost(f.Get());
  // The file goes after the save and before the load. Loading and rendering need just the stored
  // path and still succeed; the loss appears when Evaluate first needs the rows. SetTable is
  // different and reports a bad file at once.
  std::filesystem::remove(table);
  ComPtr<IRasterVerticalFactor> loaded;
  ASSERT_EQ(LoadHost(record, &loaded), S_OK);
  EXPECT_EQ(HostText(loaded.Get()), "TABLE " + table);
  double factor = 0;
  EXPECT_EQ(loaded->Evaluate(10, &factor), E_FAIL);
  EXPECT_NE(ThreadError().find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace ka::test
