// The short surface texts read with any host tokenizer: the host's own,
// which hands its tokens out as views, and one that answers only the
// tokenizer's first interface, whose tokens come as runtime strings. Both
// give the same values, texts and messages; a tokenizer the creation
// service refuses fails every text.
#include <string>
#include <vector>

#include "framework/host_clsids.h"
#include "interfaces/ka_surface_models.h"
#include "interfaces/kalmeno_ids.h"
#include "library/skeleton/value_skeleton.h"
#include "platform/creation.h"
#include "platform/object.h"
#include "test_surface_models_support.h"

namespace ka::test {
namespace {

// The host tokenizer's class before the test put its own in its place.
ComPtr<IClassFactory>& HostTokenizerFactory() {
  static ComPtr<IClassFactory> factory;
  return factory;
}

// A tokenizer with the first interface alone: every call goes to a host
// tokenizer inside, which the outside never reaches.
class FirstFaceTokenizer : public IGPTokenizer {
 public:
  using Interfaces = InterfaceList<IGPTokenizer>;
  FirstFaceTokenizer() {
    if (HostTokenizerFactory())
      (void)HostTokenizerFactory()->CreateInstance(nullptr, IGPTokenizer::iid, inner_.PutVoid());
  }
  virtual ~FirstFaceTokenizer() = default;
  HRESULT Start(BSTR text, BSTR delimiters) override { return inner_ ? inner_->Start(text, delimiters) : E_FAIL; }
  HRESULT NextToken(BSTR* token) override { return inner_ ? inner_->NextToken(token) : E_FAIL; }
  HRESULT NextTokenMerged(BSTR* token) override { return inner_ ? inner_->NextTokenMerged(token) : E_FAIL; }
  HRESULT RestOfText(BSTR* rest) override { return inner_ ? inner_->RestOfText(rest) : E_FAIL; }
  HRESULT TokenToDouble(BSTR token, double* value) override {
    return inner_ ? inner_->TokenToDouble(token, value) : E_FAIL;
  }

 private:
  ComPtr<IGPTokenizer> inner_;
};

// What a value answered for a text.
struct Reading {
  HRESULT status = E_FAIL;
  bool message = false;
  bool error = false;
  LONG code = -1;
  std::string description;
  std::string shown;
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::ostream& operator<<(std::ostream& os, const Reading& r) {
  return os << "status " << std::hex << r.status << std::dec << ", code " << r.code << (r.error ? " (error)" : "")
            << ", \"" << r.description << "\", shown \"" << r.shown << "\"";
}

struct Sample {
  const CLSID* clsid;
  const char* text;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {&CLSID_GPKaRadius, "FIXED 500 3"},
      {&CLSID_GPKaRadius, "  fixed   75.5  2.9 more"},
      {&CLSID_GPKaRadius, "VARIABLE"},
      {&CLSID_GPKaRadius, "Variable 8 0.30000000000000004"},
      {&CLSID_GPKaRadius, "FIXED -5"},
      {&CLSID_GPKaRadius, "NEAREST 5"},
      {&CLSID_GPKaRadius, ""},
      {&CLSID_GPKaSemiVariogram, "Spherical 12 100 50 0"},
      {&CLSID_GPKaSemiVariogram, "(\"Exponential\" # 5 1 0)"},
      {&CLSID_GPKaSemiVariogram, "gaussian 1e-7 1e21 12345678901234567 -0"},
      {&CLSID_GPKaSemiVariogram, "Spherical 12 100"},
      {&CLSID_GPKaSemiVariogram, "Cubic 12"},
      {&CLSID_GPKaSemiVariogram, "( ' ' )"},
      {&CLSID_GPKaFuzzyFunction, "Gaussian 10 0.5"},
      {&CLSID_GPKaFuzzyFunction, "near # #"},
      {&CLSID_GPKaFuzzyFunction, "MSSmall 0 1"},
      {&CLSID_GPKaFuzzyFunction, "Linear 5 -5 9"},
      {&CLSID_GPKaFuzzyFunction, "Gaussian 10 abc"},
      {&CLSID_GPKaFuzzyFunction, "Cubic 1 2"},
      {&CLSID_GPKaTimeConfiguration, "WithinDay 172 6 18"},
      {&CLSID_GPKaTimeConfiguration, "withinday 3.7 6.25 18.5 extra"},
      {&CLSID_GPKaTimeConfiguration, "WithinDay 172 6"},
      {&CLSID_GPKaTimeConfiguration, "WholeYear -1"},
      {&CLSID_GPKaTimeConfiguration, "nonsense 1"},
      {&CLSID_GPKaHorizontalFactor, "LINEAR 0.5 120 0.02"},
      {&CLSID_GPKaHorizontalFactor, "binary 1 182"},
      {&CLSID_GPKaHorizontalFactor, "TABLE factors.txt more"},
      {&CLSID_GPKaHorizontalFactor, "FORWARD # 45"},
      {&CLSID_GPKaVerticalFactor, "COS_SEC -80 80 2 3"},
      {&CLSID_GPKaVerticalFactor, "LINEAR 1 -90.5 10 1"},
      {&CLSID_GPKaVerticalFactor, "table slopes.txt"},
      {&CLSID_GPKaVerticalFactor, "sideways 1 2"},
  };
  return samples;
}

class ShortTextsReader : public ModuleTest {
 protected:
  // Every sample read once before the leak check starts counting: the
  // utility service and a data module are made once and stay.
  void SetUp() override {
    ModuleTest::SetUp();
    for (const Sample& s : Samples()) Read(s);
  }

  Reading Read(const Sample& s) {
    Reading r;
    auto value = New<IGPValue>(*s.clsid);
    if (!value) return r;
    Bstr text = Bstr::FromUtf8(s.text);
    ComPtr<IGPMessage> message;
    r.status = value->SetAsText(text.Get(), message.Put());
    if (message) {
      r.message = true;
      VARIANT_BOOL error = VARIANT_FALSE;
      message->IsError(&error);
      r.error = error != VARIANT_FALSE;
      message->get_ErrorCode(&r.code);
      Bstr description;
      message->get_Description(description.Out());
      r.description = description.Utf8();
    }
    r.shown = TextOf(value.Get());
    return r;
  }

  std::vector<Reading> ReadAll() {
    std::vector<Reading> all;
    for (const Sample& s : Samples()) all.push_back(Read(s));
    return all;
  }
};

class ShortTextsTest : public LeakChecked<ShortTextsReader> {};

TEST_F(ShortTextsTest, ATokenizerWithItsFirstInterfaceAloneReadsTheSame) {
  const std::vector<Reading> viaViews = ReadAll();
  ComPtr<IClassFactory> host;
  ASSERT_EQ(CoGetClassObject(CLSID_GPTokenizer, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid, host.PutVoid()),
            S_OK);
  HostTokenizerFactory() = host;
  ASSERT_EQ(RegisterClassObject(CLSID_GPTokenizer, new PlainFactory<FirstFaceTokenizer>()), S_OK);
  {
    // The stand-in answers the first interface only.
    ComPtr<IUnknown> made;
    ASSERT_EQ(CoCreateInstance(CLSID_GPTokenizer, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, made.PutVoid()), S_OK);
    EXPECT_TRUE(QueryAs<IGPTokenizer>(made.Get()));
    EXPECT_FALSE(QueryAs<IGPTokenizerSpans>(made.Get()));
  }
  const std::vector<Reading> viaTexts = ReadAll();
  ASSERT_EQ(RegisterClassObject(CLSID_GPTokenizer, host.Get()), S_OK);
  HostTokenizerFactory().Reset();
  ASSERT_EQ(viaViews.size(), viaTexts.size());
  for (std::size_t i = 0; i < viaViews.size(); ++i) EXPECT_EQ(viaViews[i], viaTexts[i]) << Samples()[i].text;
  // And the host's own reads as it did before.
  EXPECT_EQ(ReadAll(), viaViews);
}

TEST_F(ShortTextsTest, ReadingsThatPassAndThatFail) {
  // A few of the table's answers, so that the comparison above compares
  // readings that mean something.
  auto reading = [&](const char* text) {
    for (const Sample& s : Samples())
      if (std::string(s.text) == text) return Read(s);
    ADD_FAILURE() << text << " is not a sample";
    return Reading{};
  };
  EXPECT_EQ(reading("FIXED 500 3").shown, "FIXED 500 3");
  EXPECT_EQ(reading("Variable 8 0.30000000000000004").shown, "VARIABLE 8 0.3");
  EXPECT_EQ(reading("Spherical 12 100 50 0").shown, "Spherical 12.000000 100.000000 50.000000 0.000000");
  EXPECT_EQ(reading("Cubic 12").code, kUnknownModel);
  EXPECT_EQ(reading("Gaussian 10 abc").code, kInvalidValue);
  EXPECT_EQ(reading("WholeYear -1").code, kNegativeYear);
  const Reading fine = reading("COS_SEC -80 80 2 3");
  EXPECT_EQ(fine.status, S_OK);
  EXPECT_EQ(fine.code, 0);
  EXPECT_FALSE(fine.error);
  EXPECT_EQ(reading("LINEAR 1 -90.5 10 1").code, 10205);
}

TEST_F(ShortTextsTest, ARefusedTokenizerFailsEveryText) {
  const char* texts[] = {"FIXED 500 3",        "Spherical 12 100 50 0", "Gaussian 10 0.5",
                         "WithinDay 172 6 18", "LINEAR 0.5 120 0.02",   "COS_SEC -80 80 2 3"};
  const CLSID* classes[] = {&CLSID_GPKaRadius,           &CLSID_GPKaSemiVariogram,
                            &CLSID_GPKaFuzzyFunction,    &CLSID_GPKaTimeConfiguration,
                            &CLSID_GPKaHorizontalFactor, &CLSID_GPKaVerticalFactor};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const Sample s{classes[i], texts[i]};
    // Read once first, so that the thread already keeps a tokenizer.
    EXPECT_EQ(Read(s).code, 0) << s.text;
    SetCreationFailure(CLSID_GPTokenizer, true);
    const Reading refused = Read(s);
    ClearCreationFailures();
    EXPECT_EQ(refused.code, kInvalidValue) << s.text;
    EXPECT_TRUE(refused.error) << s.text;
    EXPECT_EQ(Read(s).code, 0) << s.text << ": read again once the tokenizer can be made";
  }
}

// The U+0000 check reads four units at a time: a zero at every place of
// texts of every length up to a few words is found, and texts of units
// around zero (whose arithmetic borrows or carries between units) have none.
TEST(ShortTextNul, FoundWhereverItStandsAndNowhereElse) {
  const char16_t fillers[] = {u'a', 0x0001, 0x0100, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x00FF};
  for (char16_t filler : fillers) {
    for (std::size_t n = 0; n <= 13; ++n) {
      std::u16string text(n, filler);
      // Neighbours that differ too.
      for (std::size_t i = 0; i < n; i += 3) text[i] = static_cast<char16_t>(filler ^ 0x0101);
      EXPECT_FALSE(skel::HasNul(text)) << n << " " << static_cast<int>(filler);
      for (std::size_t at = 0; at < n; ++at) {
        std::u16string with = text;
        with[at] = u'\0';
        EXPECT_TRUE(skel::HasNul(with)) << n << " " << at << " " << static_cast<int>(filler);
        // Seen in a view that starts past the first unit as well.
        if (at > 0) {
          EXPECT_TRUE(skel::HasNul(std::u16string_view(with).substr(1))) << n << " " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ka::test
