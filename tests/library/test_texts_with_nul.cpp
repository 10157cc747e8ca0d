// A text holding U+0000 is refused by every value that reads a text form:
// no form of the value could hold it (XML refuses it), and a value that
// read only the part before it would answer something the user did not
// give. The value keeps what it held.
#include <string>

#include "test_surface_models_support.h"

namespace ka::test {
namespace {

using NulTextTest = LeakChecked<ModuleTest>;

TEST_F(NulTextTest, EveryTextFormRefusesIt) {
  struct Case {
    const CLSID* clsid;
    const char* text;  // valid on its own
  } cases[] = {
      {&CLSID_GPKaCellSize, "30"},
      {&CLSID_GPKaRadius, "FIXED 500 3"},
      {&CLSID_GPKaSemiVariogram, "Spherical 12"},
      {&CLSID_GPKaHorizontalFactor, "LINEAR 1 120 0.0125"},
      {&CLSID_GPKaVerticalFactor, "COS_SEC -80 80 2 3"},
      {&CLSID_GPKaTimeConfiguration, "WITHINDAY 172 6 18"},
      {&CLSID_GPEvaluationScale, "1 9 2"},
      {&CLSID_GPKaMapAlgebraExp, "Slope(\"elev\") * 2"},
      {&CLSID_GPRasterCalculatorExpression, "\"%elevation%\" * 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!Module().Serves(*c.clsid)) continue;
    auto value = New<IGPValue>(*c.clsid);
    ASSERT_TRUE(value);
    TextAnswer plain = SetText(value.Get(), c.text);
    ASSERT_EQ(plain.status, S_OK);
    ASSERT_FALSE(plain.error) << "the text alone is valid";
    const std::string before = TextOf(value.Get());
    for (const std::string& text : {std::string(c.text) + std::string(1, '\0') + "junk", std::string(1, '\0') + c.text,
                                    std::string(c.text) + std::string(1, '\0')}) {
      TextAnswer a = SetText(value.Get(), text);
      EXPECT_TRUE(a.error) << "a text holding U+0000 was taken";
      EXPECT_EQ(a.code, kInvalidValue);
      const std::string now = TextOf(value.Get());
      EXPECT_EQ(now.find('\0'), std::string::npos) << "the value holds U+0000";
    }
    // A valid text is still taken afterwards.
    EXPECT_FALSE(SetText(value.Get(), c.text).error);
    EXPECT_EQ(TextOf(value.Get()), before);
  }
}

}  // namespace
}  // namespace ka::test
