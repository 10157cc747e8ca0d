// Numbers in texts, stream records and XML are written with a point and
// read back whole whatever numeric locale the host process has set: every
// value type round-trips under setlocale in C, German and French, and a
// comma is also read where the process's locale writes one.
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/host_framework.h"
#include "framework/host_model_clsids.h"
#include "interfaces/ka_raster_tables.h"
#include "support/run_command.h"
#include "test_skeleton_support.h"
#include "test_table_values_support.h"

namespace ka::test {
namespace {

using namespace table_values;

// The German and French locales, made from the C library's sources into a
// folder of their own (LOCPATH), so the test needs no locale installed.
class Locales {
 public:
  Locales() {
    const std::string dir = folder_.Dir().string();
    for (const char* name : {"de_DE", "fr_FR"}) {
      const std::string command =
          std::string("localedef -i ") + name + " -f UTF-8 '" + dir + "/" + name + ".UTF-8' >/dev/null 2>&1";
      made_ = made_ && std::system(command.c_str()) == 0;
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
  }
  ~Locales() { ::unsetenv("LOCPATH"); }
  bool Made() const { return made_; }

 private:
  TempFolder folder_{"kalmeno locales"};
  bool made_ = true;
};

const Locales& TheLocales() {
  static Locales locales;
  return locales;
}

// Sets the process's locale for the scope, as a host calling
// setlocale(LC_ALL, "") in that locale would, and puts "C" back.
class ProcessLocale {
 public:
  explicit ProcessLocale(const char* name) { set_ = std::setlocale(LC_ALL, name) != nullptr; }
  ~ProcessLocale() { std::setlocale(LC_ALL, "C"); }
  bool Set() const { return set_; }

 private:
  bool set_ = false;
};

const char* const kLocales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};

class NumberLocales : public LeakChecked<ModuleTest>, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    LeakChecked::SetUp();
    ASSERT_TRUE(TheLocales().Made()) << "localedef could not make the test locales (Debian package locales)";
    factory_ = New<IGPDataTypeFactory>(CLSID_GPKaDataTypeFactory);
  }
  void TearDown() override {
    factory_.Reset();
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }
  ComPtr<IGPValue> Make(const std::string& type) {
    // The two remaps of their own kinds are no types of the factory.
    if (type == "GPKaNumberRemap") return New<IGPValue>(CLSID_GPKaNumberRemap);
    if (type == "GPKaStringRemap") return New<IGPValue>(CLSID_GPKaStringRemap);
    // The host's extent, which model settings hold.
    if (type == "GPExtent") {
      ComPtr<IGPValue> extent;
      EXPECT_EQ(CreateAndRun(CLSID_GPExtent, &extent), S_OK);
      return extent;
    }
    ComPtr<IGPDataType> t;
    ComPtr<IGPValue> v;
    if (!factory_ || FAILED(factory_->GetDataType(Bstr::FromUtf8(type).Get(), t.Put())) || !t ||
        FAILED(t->CreateValue(v.Put())) || !v)
      ADD_FAILURE() << "no value of " << type;
    return v;
  }
  ComPtr<IGPDataTypeFactory> factory_;
};

struct Case {
  std::string type;
  std::string text;      // as typed
  std::string expected;  // what the value writes back, the same in every locale
};

std::vector<Case> Cases() {
  const Files& d = Data();
  return {
      {"GPKaCellSize", "10", "10"},
      {"GPKaCellSize", "2.5", "2.5"},
      {"GPKaCellSize", "0.000012", "0.000012"},
      {"GPKaCellSize", "1234567.125", "1234567.125"},
      {"GPKaCellSize", "1e20", "1E+20"},
      {"GPKaRadius", "fixed 500.5 3", "FIXED 500.5 3"},
      {"GPKaRadius", "VARIABLE 12 300.25", "VARIABLE 12 300.25"},
      {"GPKaSemiVariogram", "Spherical 12.5 100.25 50 0.5", "Spherical 12.500000 100.250000 50.000000 0.500000"},
      {"GPKaFuzzyFunction", "GAUSSIAN 10.5 0.25", "GAUSSIAN 10.5 0.25"},
      {"GPKaFuzzyFunction", "LARGE 2.5 5.75", "LARGE 2.5 5.75"},
      {"GPKaHorizontalFactor", "LINEAR 1.5 45.5 0.25", "LINEAR 1.5 45.5 0.25"},
      {"GPKaVerticalFactor", "LINEAR 1 -30 30 0.0111", "LINEAR 1 -30 30 0.0111"},
      {"GPKaTimeConfiguration", "WITHINDAY 172 6.5 18.25", "WITHINDAY 172 6.5 18.25"},
      {"GPKaNeighborhood", "CIRCLE 2.5 MAP", "CIRCLE 2.5 MAP"},
      {"GPKaRemap", "1 10;2 5 20;NODATA 0", "1 10;2 5 20;NODATA 0"},
      {"GPKaNumberRemap", "0 10.5 1;10.5 20.25 2;NODATA 0", "0 10.5 1;10.5 20.25 2;NODATA 0"},
      {"GPKaStringRemap", "oak 1;'red pine' 2;NODATA 0", "oak 1;'red pine' 2;NODATA 0"},
      {"GPEvaluationScale", "1 9 1", "1 9 1"},
      {"GPExtent", "1000.5 1990.25 1060 2000", "1000.5 1990.25 1060 2000"},
      {"GPKaWeightedOverlayTable",
       "(" + Quoted(d.landuse) + " 50 'Value' (1 1; 2 5;NODATA NODATA); " + Quoted(d.slope) +
           " 50 'Value' (1 9; 2 Restricted;NODATA NODATA));1 9 1",
       "(" + Quoted(d.landuse) + " 50 'Value' (1 1; 2 5;NODATA NODATA); " + Quoted(d.slope) +
           " 50 'Value' (1 9; 2 Restricted;NODATA NODATA));1 9 1"},
      {"GPKaWeightedSum", Quoted(d.landuse) + " Value 0.625;" + Quoted(d.slope) + " Value 0.375",
       Quoted(d.landuse) + " Value 0.625;" + Quoted(d.slope) + " Value 0.375"},
      {"GPKaExtractValues", Quoted(d.landuse) + " lu;" + Quoted(d.slope) + " sl",
       Quoted(d.landuse) + " lu;" + Quoted(d.slope) + " sl"},
      {"GPKaTopoFeatures", Quoted(d.Layer("contours")) + " height Contour",
       Quoted(d.Layer("contours")) + " height Contour"},
      {"GPRasterCalculatorExpression", "\"%elevation%\" * 2.5", "\"%elevation%\" * 2.5"},
      {"GPKaMapAlgebraExp", "slope = Slope(elevation) * 0.5", "slope = Slope(elevation) * 0.5"},
  };
}

TEST_P(NumberLocales, EveryValueTypeReadsBackWhatItWrote) {
  ProcessLocale locale(GetParam());
  ASSERT_TRUE(locale.Set()) << GetParam();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.type + " " + c.text);
    auto value = Make(c.type);
    ASSERT_TRUE(value);
    TextAnswer answer = SetText(value.Get(), c.text);
    ASSERT_FALSE(answer.error) << "refused, code " << answer.code;
    EXPECT_EQ(TextOf(value.Get()), c.expected);

    auto fromStream = Make(c.type);
    const Bytes record = SaveRecord(value.Get());
    ASSERT_EQ(LoadRecord(fromStream.Get(), record), S_OK);
    EXPECT_EQ(TextOf(fromStream.Get()), c.expected);
    EXPECT_TRUE(Equal(fromStream.Get(), value.Get()));

    const std::string xml = ToXml(value.Get());
    ComPtr<IGPValue> fromXml;
    ASSERT_EQ(gp::ReadXmlObjectString(xml, IGPValue::iid, fromXml.PutVoid()), S_OK) << xml;
    EXPECT_EQ(TextOf(fromXml.Get()), c.expected) << xml;
    // Written the same way in every locale: nothing depends on the host's.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(ToXml(value.Get()), xml);
    EXPECT_EQ(SaveRecord(value.Get()), record);
    ASSERT_TRUE(std::setlocale(LC_ALL, GetParam()));
  }
}

// What a user of a comma locale types keeps its meaning there; in a point
// locale the number ends at the comma, as it always did.
TEST_P(NumberLocales, TheLocalesCommaReadsAsThePoint) {
  ProcessLocale locale(GetParam());
  ASSERT_TRUE(locale.Set()) << GetParam();
  const bool comma = std::string(GetParam()) != "C";
  struct CommaCase {
    const char* type;
    const char* text;
    const char* inPointLocale;  // none: refused there (the type reads whole tokens)
    const char* inCommaLocale;
  } cases[] = {
      {"GPKaCellSize", "2,5", "2", "2.5"},
      {"GPKaRadius", "FIXED 500,5 3", "FIXED 500 3", "FIXED 500.5 3"},
      {"GPKaFuzzyFunction", "GAUSSIAN 10,5 1,25", nullptr, "GAUSSIAN 10.5 1.25"},
      {"GPKaTimeConfiguration", "WITHINDAY 172 6,5 18,25", "WITHINDAY 172 6 18", "WITHINDAY 172 6.5 18.25"},
  };
  for (const CommaCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    auto value = Make(c.type);
    ASSERT_TRUE(value);
    TextAnswer answer = SetText(value.Get(), c.text);
    const char* expected = comma ? c.inCommaLocale : c.inPointLocale;
    if (!expected) {
      EXPECT_TRUE(answer.error);
      continue;
    }
    ASSERT_FALSE(answer.error) << "refused, code " << answer.code;
    EXPECT_EQ(TextOf(value.Get()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberLocales, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace ka::test
