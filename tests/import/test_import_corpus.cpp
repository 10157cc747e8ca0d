// The corpus of legacy documents under tests/data/legacy: each imports as
// its comment says, or fails for the reason it was written for.
#include "import_support.h"

namespace ka::test {
namespace {

class ImportCorpusTest : public ImportTest {
 protected:
  // The documents are read from the source tree, not from the fixture's temporary folder, so the
  // directory compiled in as KA_SOURCE_DIR must still hold them when the test runs.
  static std::string CorpusFile(const char* name) { return std::string(KA_SOURCE_DIR) + "/tests/data/legacy/" + name; }
};

TEST_F(ImportCorpusTest, EveryDocumentImportsAsWritten) {
  struct Case {
    const char* file;
    const char* name;
    size_t variables;
    // Compared as a whole vector, so the order and the repeats count: a document with two
    // reclassifications lists Reclassify_ka twice, each at its own place.
    std::vector<std::string> tools;
  } cases[] = {
      {"site_model.xml",
       "Site suitability",
       14,
       {"Slope_ka", "Reclassify_ka", "HillShade_ka", "Contour_ka", "EucDistance_ka", "Reclassify_ka", "IDW_ka",
        "Times_ka", "Plus_ka", "Minus_ka"}},
      {"spline_and_aspect.xml", "Surface and aspect", 4, {"Spline_ka", "Aspect_ka", "Reclassify_ka"}},
      {"weighted_overlay.xml", "Habitat", 3, {"WeightedOverlay_ka"}},
      {"unknown_parts.xml", "Kept name", 2, {"Contour_ka"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Imported r = ImportPath(CorpusFile(c.file));
    // An ASSERT leaves the whole test, so the first document that fails to import also stops the
    // cases after it; the lines below use r.model without a check.
    ASSERT_EQ(r.status, S_OK);
    Bstr name;
    r.model->get_ModelName(name.Out());
    EXPECT_EQ(name.Utf8(), c.name);
    EXPECT_EQ(Variables(r.model.Get()).size(), c.variables);
    EXPECT_EQ(Tools(r.model.Get()), c.tools);
  }
}

TEST_F(ImportCorpusTest, TheSiteModelsSettingsArrive) {
  Imported r = ImportPath(CorpusFile("site_model.xml"));
  ASSERT_EQ(r.status, S_OK);
  IGPModel* model = r.model.Get();
  EXPECT_EQ(EnvironmentText(ModelEnvironments(model).Get(), u"cellSize"), "30");
  EXPECT_EQ(EnvironmentText(ModelEnvironments(model).Get(), u"workspace"), "/data/site");
  auto slope = ProcessesOf(model, "Slope_ka")[0];
  EXPECT_EQ(EnvironmentText(ProcessEnvironments(slope.Get()).Get(), u"cellSize"), "10")
      << "the derived data's own cell size";
  auto reclass = ProcessesOf(model, "Reclassify_ka");
  ASSERT_EQ(reclass.size(), 2u);
  EXPECT_EQ(ParameterText(reclass[0].Get(), 2), "0 5 3;5 15 2;15 90 1");
  // Breaks of 0.5 and 2 kilometres have to read 500 and 2000 here, while the output values 3 and 1
  // stay unscaled.
  EXPECT_EQ(ParameterText(reclass[1].Get(), 2), "0 500 3;500 2000 1") << "kilometres into metres";
  EXPECT_EQ(ParameterText(ProcessesOf(model, "IDW_ka")[0].Get(), 5), "FIXED 500 3");
  EXPECT_EQ(ParameterText(ProcessesOf(model, "IDW_ka")[0].Get(), 4), "2");
  EXPECT_EQ(ParameterText(ProcessesOf(model, "Contour_ka")[0].Get(), 2), "25");
  EXPECT_EQ(ParameterText(ProcessesOf(model, "Times_ka")[0].Get(), 1), "2");
  auto suitability = VariablesNamed(model, "suitability");
  // Three variables share one name and are told apart by position. The second and third carry the
  // numbered paths, and the first is the one that Minus_ka must hold as its parameter 2, checked
  // as an object and not by name.
  ASSERT_EQ(suitability.size(), 3u);
  EXPECT_EQ(TextOf(suitability[1].Get()), "/data/site/suitability1");
  EXPECT_EQ(TextOf(suitability[2].Get()), "/data/site/suitability2");
  EXPECT_TRUE(Holds(ProcessesOf(model, "Minus_ka")[0].Get(), 2, suitability[0].Get()));
}

TEST_F(ImportCorpusTest, ADocumentOfAnotherKindFails) {
  Imported r = ImportPath(CorpusFile("not_a_model.xml"));
  EXPECT_EQ(r.status, E_FAIL);
  EXPECT_FALSE(r.model);
}

}  // namespace
}  // namespace ka::test
