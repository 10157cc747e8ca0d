// The semivariogram through the loaded module: its text form (quotes and
// parentheses tolerated, a file's content read), what the host
// semivariogram object holds, the lag default, and copying and comparing.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"
#include "test_surface_models_support.h"

namespace ka::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SemiVariogramTest : public LeakChecked<ModuleTest> {
 protected:
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto v = New<IGPValue>(CLSID_GPKaSemiVariogram);
    if (v && text) SetText(v.Get(), text);
    return v;
  }
};

TEST_F(SemiVariogramTest, TextsAndWhatTheHostHolds) {
  struct Case {
    const char* text;
    LONG code;
    const char* shown;
    Variogram held;
  } cases[] = {
      {"Spherical 12 100 50 0", 0, "Spherical 12.000000 100.000000 50.000000 0.000000", {2, 12, 100, 50, 0}},
      {"(\"Exponential\" # 5 1 0)", 0, "Exponential # 5.000000 1.000000 0.000000", {4, kNaN, 5, 1, 0}},
      {"spherical", 0, "Spherical #", {2, kNaN, kNaN, kNaN, kNaN}},
      {"\"(Gaussian 2.5)\"", 0, "Gaussian 2.500000", {5, 2.5, kNaN, kNaN, kNaN}},
      {"('Circular' '7' ('1' '2' '3'))", 0, "Circular 7.000000 1.000000 2.000000 3.000000", {3, 7, 1, 2, 3}},
      {"  linear # 250 10 2  extra tokens", 0, "Linear # 250.000000 10.000000 2.000000", {6, kNaN, 250, 10, 2}},
      {"LinearDrift 1 2 3 4", 0, "LinearDrift 1.000000 2.000000 3.000000 4.000000", {7, 1, 2, 3, 4}},
      {"QUADRATICDRIFT #", 0, "QuadraticDrift #", {8, kNaN, kNaN, kNaN, kNaN}},
      {"None", 0, "None #", {1, kNaN, kNaN, kNaN, kNaN}},
      // A negative lag or parameter is held but not written.
      {"Spherical -3 100 -1 0", 0, "Spherical #", {2, -3, 100, -1, 0}},
      {"Spherical nan 1 2 3", 0, "Spherical # 1.000000 2.000000 3.000000", {2, kNaN, 1, 2, 3}},
      {"Spherical 12 100", kIncompleteModel, "Spherical 12.000000", {2, 12, kNaN, kNaN, kNaN}},
      {"Spherical # 1 2", kIncompleteModel, "Spherical #", {2, kNaN, kNaN, kNaN, kNaN}},
      {"Cubic 12", kUnknownModel, "None #", {1, kNaN, kNaN, kNaN, kNaN}},
      {"( )", kUnknownModel, "None #", {1, kNaN, kNaN, kNaN, kNaN}},
      {"", kInvalidValue, "None #", {1, kNaN, kNaN, kNaN, kNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make();
    TextAnswer a = SetText(value.Get(), c.text);
    EXPECT_EQ(a.status, S_OK);
    ASSERT_TRUE(a.message);
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    Variogram v = VariogramOf(value.Get());
    EXPECT_EQ(v.type, c.held.type);
    EXPECT_TRUE(SameDouble(v.lag, c.held.lag)) << v.lag;
    EXPECT_TRUE(SameDouble(v.range, c.held.range)) << v.range;
    EXPECT_TRUE(SameDouble(v.sill, c.held.sill)) << v.sill;
    EXPECT_TRUE(SameDouble(v.nugget, c.held.nugget)) << v.nugget;
  }
}

TEST_F(SemiVariogramTest, ParametersSurviveTextsThatDoNotSetThem) {
  auto value = Make("Spherical 12 100 50 0");
  // A refused text keeps what was applied before it failed: the model.
  EXPECT_EQ(SetText(value.Get(), "Gaussian 5 1").code, kIncompleteModel);
  EXPECT_EQ(TextOf(value.Get()), "Gaussian 5.000000 100.000000 50.000000 0.000000");
  // A text of the name alone shows the host's range, sill and nugget.
  EXPECT_EQ(SetText(value.Get(), "exponential").code, 0);
  EXPECT_EQ(TextOf(value.Get()), "Exponential # 100.000000 50.000000 0.000000");
  // The lag the host still holds is not shown while the lag is defaulted.
  EXPECT_EQ(VariogramOf(value.Get()).lag, 5);
}

TEST_F(SemiVariogramTest, ATextFileIsReadForItsContent) {
  TempFolder folder;
  const std::string good = folder.File("model.txt", "(\"Gaussian\" 4 30 2 0.5)\n");
  auto value = Make();
  EXPECT_EQ(SetText(value.Get(), good.c_str()).code, 0);
  EXPECT_EQ(TextOf(value.Get()), "Gaussian 4.000000 30.000000 2.000000 0.500000");
  struct Case {
    std::string path;
    LONG code;
  } cases[] = {
      {folder.File("empty.txt", ""), kInvalidValue},
      // A file holding U+0000 is refused whole, never read up to it.
      {folder.File("binary.bin", std::string("\0\x01\xff\xfe", 4)), kInvalidValue},
      {folder.File("cut.txt", std::string("Spherical 12\0junk", 17)), kInvalidValue},
      {folder.File("big.txt", "Spherical " + std::string(2 << 20, '1')), kInvalidValue},
      {folder.Dir().string(), kUnknownModel},  // a folder is no file: its path is the text
      {"/dev/zero", kUnknownModel},            // nor is a device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SetText(value.Get(), c.path).code, c.code);
  }
}

// A name beyond ASCII and a link to a file name files too.
TEST_F(SemiVariogramTest, FilesNamedBeyondAsciiAndThroughLinks) {
  TempFolder folder;
  const std::string named = folder.File("mod\u00e8le \u00e9t\u00e9.txt", "Circular 3 20 1 0");
  const std::filesystem::path link = folder.Dir() / "link.txt";
  std::filesystem::create_symlink(named, link);
  auto value = Make();
  EXPECT_EQ(SetText(value.Get(), named).code, 0);
  EXPECT_EQ(TextOf(value.Get()), "Circular 3.000000 20.000000 1.000000 0.000000");
  EXPECT_EQ(SetText(value.Get(), "Spherical 1").code, 0);
  EXPECT_EQ(SetText(value.Get(), link.string()).code, 0);
  EXPECT_EQ(TextOf(value.Get()), "Circular 3.000000 20.000000 1.000000 0.000000");
  // A link to nothing names no file: its path is the text.
  const std::filesystem::path dangling = folder.Dir() / "dangling";
  std::filesystem::create_symlink(folder.Dir() / "gone", dangling);
  EXPECT_EQ(SetText(value.Get(), dangling.string()).code, kUnknownModel);
}

// Numbers are written as the C library's "%f" writes them, whatever their
// size: the shortest digits padded where they fit six decimals, the full
// rounding where they do not.
TEST_F(SemiVariogramTest, NumbersAreWrittenWithSixDecimals) {
  const double numbers[] = {12,
                            0,
                            -0.0,
                            0.1 + 0.2,
                            0.5,
                            1e-7,
                            5e-7,
                            1.5e-6,
                            0.0000015,
                            2.0000005,
                            123.4567895,
                            1e21,
                            12345678901234567.0,
                            4294967295.9999995,
                            4294967296.0000005,
                            4294967296.25,
                            8589934592.00002,  // shortest digits fit, yet "%f" rounds otherwise
                            0.1234565,
                            1.0 / 3,
                            2.0 / 3,
                            9.9999995,
                            999999.9999995,
                            1e15 + 0.3,
                            5e-324,
                            1.7976931348623157e308};
  for (double lag : numbers) {
    for (double other : {1.0, lag}) {
      auto value = Make();
      auto sv = value.As<IGPKaSemiVariogram>();
      ASSERT_TRUE(sv);
      ASSERT_EQ(sv->put_Lag(lag), S_OK);
      ASSERT_EQ(sv->DefineVariogram(RasterVariogramSpherical, other, 2, other), S_OK);
      char expected[1400];
      if (lag >= 0 && other >= 0)
        std::snprintf(expected, sizeof expected, "Spherical %f %f %f %f", lag, other, 2.0, other);
      else if (lag >= 0)
        std::snprintf(expected, sizeof expected, "Spherical %f", lag);
      else
        std::snprintf(expected, sizeof expected, "Spherical #");
      EXPECT_EQ(TextOf(value.Get()), expected) << lag;
    }
  }
}

// A file whose name reads as a model's text is still a file: its content is
// the text (relative to the working folder, as any relative name).
TEST_F(SemiVariogramTest, AFileNamedLikeAModelTextIsReadForItsContent) {
  TempFolder folder;
  folder.File("Spherical 12", "Gaussian 4 30 2 0.5");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Dir());
  auto value = Make();
  const TextAnswer a = SetText(value.Get(), "Spherical 12");
  const std::string text = TextOf(value.Get());
  std::filesystem::current_path(before);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(text, "Gaussian 4.000000 30.000000 2.000000 0.500000");
}

TEST_F(SemiVariogramTest, TheLagDefaultAndTheToolSupport) {
  auto value = Make();
  auto sv = value.As<IGPKaSemiVariogram>();
  auto ps = value.As<IGPKaSemiVariogramPS>();
  // Before the host object exists the tool support does nothing.
  ComPtr<IRasterSemiVariogram> host;
  EXPECT_EQ(sv->get_HostVariogram(host.Put()), S_OK);
  EXPECT_FALSE(host);
  double lag = 99;
  EXPECT_EQ(ps->QueryLag(&lag), S_OK);
  EXPECT_EQ(lag, 99);
  EXPECT_EQ(ps->SetDefaultLag(7), S_OK);
  // The first operation makes it.
  ASSERT_EQ(sv->put_VariogramType(RasterVariogramSpherical), S_OK);
  ASSERT_EQ(sv->get_HostVariogram(host.Put()), S_OK);
  ASSERT_TRUE(host);
  EXPECT_EQ(ps->QueryLag(&lag), S_OK);
  EXPECT_TRUE(std::isnan(lag));
  // A default lag fills a lag the host lacks, and the text still shows "#".
  EXPECT_EQ(ps->SetDefaultLag(7), S_OK);
  EXPECT_EQ(ps->QueryLag(&lag), S_OK);
  EXPECT_EQ(lag, 7);
  EXPECT_EQ(TextOf(value.Get()), "Spherical #");
  EXPECT_EQ(ps->SetDefaultLag(9), S_OK);  // only a missing lag is filled
  EXPECT_EQ(ps->QueryLag(&lag), S_OK);
  EXPECT_EQ(lag, 7);
  // put_Lag ends the default.
  ASSERT_EQ(sv->put_Lag(3), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "Spherical 3.000000");
  ASSERT_EQ(sv->DefineVariogram(99, 10, 5, 1), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "None 3.000000 10.000000 5.000000 1.000000");  // a code outside 2 to 8
}

TEST_F(SemiVariogramTest, CopiesAndComparisons) {
  auto source = Make("Exponential # 5 1 0");
  auto target = Make("Spherical 12 100 50 0");
  ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
  // The lag is copied through put_Lag, NaN and all: the copy's lag default
  // ends even though the source's lag is not given.
  EXPECT_EQ(TextOf(target.Get()), "Exponential # 5.000000 1.000000 0.000000");
  EXPECT_TRUE(std::isnan(VariogramOf(target.Get()).lag));
  EXPECT_TRUE(Equal(target.Get(), source.Get()));
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  } pairs[] = {
      {"Spherical 12 100 50 0", "spherical 12 100 50 0", true},
      {"Spherical 12 100 50 0", "Circular 12 100 50 0", false},
      {"Spherical 12 100 50 0", "Spherical 13 100 50 0", false},
      {"Spherical # 100 50 0", "Spherical 13 100 50 0", true},  // a lag not given on one side
      {"Spherical 12", "Spherical 12 100 50 0", true},          // nor are the parameters
      {"Spherical 12 100 50 0", "Spherical 12 100 50 1", false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " / " + p.b);
    EXPECT_EQ(Equal(Make(p.a).Get(), Make(p.b).Get()), p.equal);
  }
  auto radius = New<IGPValue>(CLSID_GPKaRadius);
  EXPECT_FALSE(Equal(source.Get(), radius.Get()));
  EXPECT_EQ(source.As<IClone>()->Assign(radius.As<IClone>().Get()), E_INVALIDARG);
  EXPECT_EQ(source.As<IClone>()->Assign(nullptr), E_POINTER);
}

TEST_F(SemiVariogramTest, ValuesAreNeverEmptyOnceEmptied) {
  auto value = Make();
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  EXPECT_EQ(value->Empty(), S_OK);
  EXPECT_FALSE(IsEmptyValue(value.Get()));
  auto type = New<IGPDataType>(CLSID_GPKaSemiVariogramType);
  Bstr name;
  ASSERT_EQ(type->get_Name(name.Out()), S_OK);
  EXPECT_EQ(name.Utf8(), "GPKaSemiVariogram");
  ComPtr<IGPMessage> message;
  EXPECT_EQ(type->ValidateValue(value.Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
}

}  // namespace
}  // namespace ka::test
