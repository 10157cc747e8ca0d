// Additive overlays as chains of map algebra processes, and weighted
// overlays as one process holding the library's weighted overlay table.
#include "framework/gp_bases.h"
#include "framework/host_clsids.h"
#include "host/model/model_document.h"
#include "import_support.h"
#include "interfaces/ka_remap.h"
#include "interfaces/ka_tables.h"
#include "interfaces/ka_weighted_overlay.h"
#include "support/test_rasters.h"

namespace ka::test {
namespace {

// Imports small legacy documents holding one overlay node and checks the model that comes out.
// Model wraps the overlay in a document with three grids, a layer with a text field and the
// derived output; a test then fetches processes by tool name and compares the variables in their
// parameters. Additive overlays are expected as a chain of two-operand steps joined by shared
// intermediate variables. Weighted overlays are expected as one process whose table value is read
// cell by cell, with the fixture further down putting the rasters on disk first. Inputs pair with
// overlay elements by position in both kinds.
class ImportOverlaysTest : public ImportTest {
 protected:
  static std::string Model(std::string overlay) {
    return Doc({Head(), E("MDNODELIST", {GridNode("a"), GridNode("b"), GridNode("c"),
                                         GridNode("t", "POLYGON", "STRING"), DerivedNode("suit"), overlay})});
  }
  // Takes the first match. Chain intermediates carry the same name as the node's output and come
  // after it in the list, so asking for "suit" gives the real output. An unknown name gives an
  // empty pointer instead of indexing an empty vector.
  ComPtr<IGPModelVariable> Var(IGPModel* model, std::string_view name) {
    auto v = VariablesNamed(model, name);
    return v.empty() ? ComPtr<IGPModelVariable>() : v[0];
  }
};

std::string Element(std::initializer_list<std::string> children) { return E("MDOVERLAYELEMENT", children); }
// A null operator leaves the OPERATOR element out altogether, which is the usual form of the first
// layer, since it has nothing before it to combine with. The default weight of "1" adds no
// weighting step.
std::string Layer(const char* op = nullptr, const char* weight = "1") {
  std::string r = E("DATATYPE", "LAYER") + E("WEIGHT", weight);
  if (op) r += E("OPERATOR", op);
  return E("MDOVERLAYELEMENT", {r});
}
// The comma list in inputs is matched to the elements by position, so a test can make either side
// longer than the other. The output is fixed to "suit", and an empty element list would still
// write an empty table.
std::string Additive(const char* inputs, std::initializer_list<std::string> elements) {
  std::string table = "<MDOVERLAYTABLE>";
  for (const auto& e : elements) table += e;
  table += "</MDOVERLAYTABLE>";
  return E("MDADDITIVEOVERLAY", {E("INPUTLIST", inputs), E("OUTPUTLIST", "suit"), table});
}

TEST_F(ImportOverlaysTest, TwoInputsAddOnTheNodesOwnProcess) {
  auto model = ImportOk(Model(Additive("a,b", {Layer(), Layer("+")})));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Plus_ka"}));
  auto plus = ProcessesOf(model.Get(), "Plus_ka");
  ASSERT_EQ(plus.size(), 1u);
  // For the map algebra tools parameters 0 and 1 are the operands in list order and 2 is the
  // output. With only two layers the single step is also the last, so it writes straight to the
  // node's own output.
  EXPECT_TRUE(Holds(plus[0].Get(), 0, Var(model.Get(), "a").Get()));
  EXPECT_TRUE(Holds(plus[0].Get(), 1, Var(model.Get(), "b").Get()));
  EXPECT_TRUE(Holds(plus[0].Get(), 2, Var(model.Get(), "suit").Get()));
  // Wiring an input does not mark the parameter as altered, while wiring the output does.
  EXPECT_FALSE(Altered(plus[0].Get(), 0));
  EXPECT_FALSE(Altered(plus[0].Get(), 1));
  EXPECT_TRUE(Altered(plus[0].Get(), 2));
  EXPECT_EQ(VariablesNamed(model.Get(), "suit").size(), 1u) << "no intermediate variables";
}

TEST_F(ImportOverlaysTest, ThreeInputsChainThroughAnIntermediate) {
  // The blanks around b check that names in the list are trimmed. Each element's operator joins it
  // to the running result, so this reads as (a + b) - c: Plus writes the intermediate and Minus
  // takes it as its left operand.
  auto model = ImportOk(Model(Additive("a, b ,c", {Layer(), Layer("+"), Layer("-")})));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Plus_ka", "Minus_ka"}));
  // Index 0 is the node's own output and index 1 the intermediate. Both have the name "suit", so
  // only their order and their paths tell them apart.
  auto suits = VariablesNamed(model.Get(), "suit");
  ASSERT_EQ(suits.size(), 2u);
  EXPECT_EQ(TextOf(suits[1].Get()), std::string(kWorkDir) + "/suit1");
  EXPECT_TRUE(Derived(suits[1].Get()));
  auto plus = ProcessesOf(model.Get(), "Plus_ka")[0];
  auto minus = ProcessesOf(model.Get(), "Minus_ka")[0];
  EXPECT_TRUE(Holds(plus.Get(), 0, Var(model.Get(), "a").Get()));
  EXPECT_TRUE(Holds(plus.Get(), 1, Var(model.Get(), "b").Get()));
  // The same variable object has to be the output of Plus and the first input of Minus. That
  // shared object is what links the two steps; two variables with equal paths would not do.
  EXPECT_TRUE(Holds(plus.Get(), 2, suits[1].Get()));
  EXPECT_TRUE(Holds(minus.Get(), 0, suits[1].Get()));
  EXPECT_TRUE(Holds(minus.Get(), 1, Var(model.Get(), "c").Get()));
  EXPECT_TRUE(Holds(minus.Get(), 2, suits[0].Get()));
}

TEST_F(ImportOverlaysTest, OperatorsChooseTheTool) {
  // An operator outside the four known ones, like a missing one, falls back to Plus. The operator
  // under test sits on the second element, because the first has no running result to apply one
  // to.
  struct Case {
    const char* op;
    const char* tool;
  } cases[] = {{"+", "Plus_ka"},   {"-", "Minus_ka"}, {"*", "Times_ka"},
               {"/", "Divide_ka"}, {"%", "Plus_ka"},  {nullptr, "Plus_ka"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op ? c.op : "none");
    auto model = ImportOk(Model(Additive("a,b", {Layer(), Layer(c.op)})));
    EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{c.tool}));
  }
}

TEST_F(ImportOverlaysTest, TransformsAndWeightsAddSteps) {
  // The break maps the text "forest" to 3, which only makes sense for an input with a text field;
  // that is why these overlays use t as their first input.
  std::string table =
      E("MDRECLASSTABLE", {E("RECLASSTYPE", "VALUE"), E("MDCLASSBREAK", {E("INVALUE", "forest"), E("OUTVALUE", "3")})});
  std::string transformed = Element({E("DATATYPE", "LAYER"), E("TRANSFORM", "true"), table, E("WEIGHT", "1")});
  // Same content as the element above, but with the table ahead of the TRANSFORM flag. Children
  // are read in document order, so this order changes the outcome.
  std::string early = Element({E("DATATYPE", "LAYER"), table, E("TRANSFORM", "TRUE"), E("WEIGHT", "1")});
  std::string weighted = Element({E("DATATYPE", "LAYER"), E("WEIGHT", "0.5"), E("OPERATOR", "+")});
  auto model = ImportOk(Model(Additive("t,b", {transformed, weighted})));
  // The steps are: Reclassify turns t into suit1, Times turns b * 0.5 into suit2, and Plus adds
  // suit1 and suit2 into suit. The transformed layer has a weight of 1 and so gets no Times of its
  // own.
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Reclassify_ka", "Times_ka", "Plus_ka"}));
  auto suits = VariablesNamed(model.Get(), "suit");
  // One output plus an intermediate for each operand that had to be prepared before the sum.
  ASSERT_EQ(suits.size(), 3u);
  EXPECT_EQ(TextOf(suits[1].Get()), std::string(kWorkDir) + "/suit1");
  EXPECT_EQ(TextOf(suits[2].Get()), std::string(kWorkDir) + "/suit2");
  auto reclass = ProcessesOf(model.Get(), "Reclassify_ka")[0];
  EXPECT_TRUE(Holds(reclass.Get(), 0, Var(model.Get(), "t").Get()));
  EXPECT_EQ(ParameterText(reclass.Get(), 2), "forest 3") << "read with the text field's type";
  EXPECT_TRUE(Holds(reclass.Get(), 3, suits[1].Get()));
  auto times = ProcessesOf(model.Get(), "Times_ka")[0];
  EXPECT_TRUE(Holds(times.Get(), 0, Var(model.Get(), "b").Get()));
  // The weight is a plain value in the second operand, not a variable of the model, and it counts
  // as altered.
  EXPECT_EQ(ParameterText(times.Get(), 1), "0.5");
  EXPECT_TRUE(Altered(times.Get(), 1));
  EXPECT_TRUE(Holds(times.Get(), 2, suits[2].Get()));
  auto plus = ProcessesOf(model.Get(), "Plus_ka")[0];
  EXPECT_TRUE(Holds(plus.Get(), 0, suits[1].Get()));
  EXPECT_TRUE(Holds(plus.Get(), 1, suits[2].Get()));
  EXPECT_TRUE(Holds(plus.Get(), 2, suits[0].Get()));

  // A table before the transform flag is not read; the Reclassify step
  // then has no remap.
  model = ImportOk(Model(Additive("t,b", {early, Layer("+")})));
  reclass = ProcessesOf(model.Get(), "Reclassify_ka")[0];
  EXPECT_FALSE(ParameterValue(reclass.Get(), 2));
}

TEST_F(ImportOverlaysTest, WeightsNearOneAreLeftOut) {
  // Weights are compared with 1 within a small tolerance: 1.0001 and 0.99995 both pass as 1 and
  // add no step. A written weight of 0 is a real weight and does get its Times.
  struct Case {
    const char* weight;
    bool times;
  } cases[] = {{"1", false}, {"1.0001", false}, {"0.99995", false}, {"0.5", true}, {"2", true}, {"0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    // The first layer stays at weight 1, so a Times process can only come from the weight under
    // test.
    auto model = ImportOk(Model(Additive("a,b", {Layer(nullptr, "1"), Layer("+", c.weight)})));
    EXPECT_EQ(ProcessesOf(model.Get(), "Times_ka").size(), c.times ? 1u : 0u);
  }
  // No weight at all means not weighted: the layer is added as it is (a
  // weight of 0 would drop it from the sum).
  auto model = ImportOk(Model(Additive("a,b", {Element({E("DATATYPE", "LAYER")}), Layer("+", "1")})));
  EXPECT_EQ(ProcessesOf(model.Get(), "Times_ka").size(), 0u);
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Plus_ka"}));
}

TEST_F(ImportOverlaysTest, ElementsBeyondTheInputsContributeNothing) {
  // The third layer has no input: it yields nothing and empties the
  // running result, so the fourth element has nothing to combine with.
  auto model = ImportOk(Model(Additive("a,b", {Layer(), Layer("+"), Layer("+"), Layer("+")})));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Plus_ka"}));
  auto suits = VariablesNamed(model.Get(), "suit");
  // The output and the one intermediate that Plus wrote. The output exists as a variable but no
  // step fills it.
  ASSERT_EQ(suits.size(), 2u);
  EXPECT_FALSE(Holds(ProcessesOf(model.Get(), "Plus_ka")[0].Get(), 2, suits[0].Get()));
}

TEST_F(ImportOverlaysTest, ASingleElementWritesNothing) {
  // Three ways to leave the output unwritten: one layer with nothing to join it to, two good
  // layers followed by a child with an unknown tag, and a first element whose data type is not
  // LAYER. A model with no process at all satisfies the check as well; the rule is only that no
  // step ends in suit.
  for (std::string table : {Additive("a", {Layer()}), Additive("a,b", {Layer(), Layer("+"), E("NOTANELEMENT", "")}),
                            Additive("a,b", {Element({E("DATATYPE", "CONSTANT")}), Layer("+")})}) {
    auto model = ImportOk(Model(table));
    for (auto& p : Processes(model.Get()))
      EXPECT_FALSE(Holds(p.Get(), 2, Var(model.Get(), "suit").Get())) << "nothing writes the output";
  }
}

TEST_F(ImportOverlaysTest, AnAdditiveOverlayWithoutATableBuildsNothing) {
  // Both lists are present and valid, so the missing table alone stops the node. A weighted
  // overlay behaves differently: its tool joins the model even without a table.
  auto model = ImportOk(Model(E("MDADDITIVEOVERLAY", {E("INPUTLIST", "a,b"), E("OUTPUTLIST", "suit")})));
  EXPECT_TRUE(Processes(model.Get()).empty());
}

TEST_F(ImportOverlaysTest, InputListsNamingMissingNodes) {
  // The missing input yields no operand and empties the running result;
  // the last element then has nothing to add its input to.
  auto model = ImportOk(Model(Additive("a,ghost,b", {Layer(), Layer("+"), Layer("+")})));
  EXPECT_TRUE(Processes(model.Get()).empty());
  // With a fourth input the chain starts again from b.
  model = ImportOk(Model(Additive("a,ghost,b,c", {Layer(), Layer("+"), Layer("+"), Layer("*")})));
  EXPECT_EQ(Tools(model.Get()), (std::vector<std::string>{"Times_ka"}));
  auto times = ProcessesOf(model.Get(), "Times_ka")[0];
  EXPECT_TRUE(Holds(times.Get(), 0, Var(model.Get(), "b").Get()));
  EXPECT_TRUE(Holds(times.Get(), 1, Var(model.Get(), "c").Get()));
  // The Times step belongs to the last element, so it writes to the node's own output and needs no
  // intermediate.
  EXPECT_TRUE(Holds(times.Get(), 2, Var(model.Get(), "suit").Get()));
}

// ---- Weighted overlay -------------------------------------------------------------------------

class ImportWeightedOverlayTest : public ImportOverlaysTest {
 protected:
  // The base class is set up first. The skip comes before the rasters are written, and GTEST_SKIP
  // in SetUp also keeps the test body from running, so a build without the table class reports
  // these tests as skipped instead of failed.
  void SetUp() override {
    ImportOverlaysTest::SetUp();
    if (!Module().Serves(CLSID_GPKaWeightedOverlayTable)) GTEST_SKIP() << "this build has no weighted overlay table";
    // The table admits real rasters only: the inputs' files exist in the
    // work directory.
    for (const char* name : {"a_file", "b_file", "c_file"}) WriteRaster(folder_.Path(name), RasterRecipe{});
  }
  // Writes its own NAME and WORKDIR instead of using Head(), because the work directory has to be
  // the test's folder, where SetUp put a_file, b_file and c_file.
  std::string Here(std::string overlay) {
    return Doc({E("NAME", "Site"), E("WORKDIR", folder_.Dir().string()),
                E("MDNODELIST", {GridNode("a"), GridNode("b"), GridNode("c"), DerivedNode("suit"), overlay})});
  }
  // The children follow the two lists in exactly the order given. The tests rely on that, because
  // an evaluation scale placed before the table is treated differently from one after it.
  static std::string Weighted(const char* inputs, std::initializer_list<std::string> children) {
    std::string r = E("INPUTLIST", inputs) + E("OUTPUTLIST", "suit");
    for (const auto& c : children) r += c;
    return "<MDWEIGHTEDOVERLAY>" + r + "</MDWEIGHTEDOVERLAY>";
  }
  // Each pair is an input value and the value it maps to. With no pairs the reclass table is left
  // out entirely, which differs from writing an empty one.
  static std::string Row(const char* weight, std::initializer_list<std::pair<const char*, const char*>> breaks) {
    std::string table;
    for (auto& [in, out] : breaks) table += E("MDCLASSBREAK", {E("INVALUE", in), E("OUTVALUE", out)});
    std::string r = E("WEIGHT", weight);
    if (breaks.size()) r += E("MDRECLASSTABLE", {table});
    return E("MDOVERLAYELEMENT", {r});
  }
  static std::string Table(std::initializer_list<std::string> rows) {
    std::string r = "<MDOVERLAYTABLE>";
    for (const auto& row : rows) r += row;
    return r + "</MDOVERLAYTABLE>";
  }
  // The table is the tool's parameter 0. A missing process is recorded as a failure here and gives
  // an empty pointer, so callers assert on the result before they use it.
  static ComPtr<IGPValueTable> TableOf(IGPModel* model) {
    auto p = ProcessesOf(model, "WeightedOverlay_ka");
    EXPECT_EQ(p.size(), 1u);
    return p.empty() ? ComPtr<IGPValueTable>() : ParameterValue(p[0].Get(), 0).As<IGPValueTable>();
  }
};

TEST_F(ImportWeightedOverlayTest, RowsFollowTheElements) {
  // The third element has no input: the table refuses its row, and the
  // node still converts.
  auto model = ImportOk(Here(Weighted(
      "a,b", {Table({Row("60", {{"1", "2"}, {"2", "5"}}), Row("40", {{"7", "9"}}), Row("10", {{"1", "1"}})})})));
  auto p = ProcessesOf(model.Get(), "WeightedOverlay_ka");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_TRUE(Altered(p[0].Get(), 0));
  EXPECT_TRUE(Holds(p[0].Get(), 1, Var(model.Get(), "suit").Get()));
  EXPECT_TRUE(Altered(p[0].Get(), 1));
  auto table = TableOf(model.Get());
  ASSERT_TRUE(table);
  LONG rows = 0;
  table->get_RecordCount(&rows);
  // Three elements but two inputs: the row of weight 10 is refused and the other two keep their
  // order.
  ASSERT_EQ(rows, 2);
  // The weights 60 and 40 come back as the fractions 0.6 and 0.4. Each row also maps NODATA to 0,
  // although the document's breaks do not mention it.
  struct Expected {
    const char* input;
    const char* influence;
    std::vector<std::pair<const char16_t*, LONG>> mappings;
  } expected[] = {{"a", "0.6", {{u"1", 2}, {u"2", 5}, {u"NODATA", 0}}}, {"b", "0.4", {{u"7", 9}, {u"NODATA", 0}}}};
  // Column 0 holds the raster, 1 the influence and 3 the remap.
  for (LONG i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IGPValue> raster, influence, remap;
    table->GetValue(i, 0, raster.Put());
    table->GetValue(i, 1, influence.Put());
    table->GetValue(i, 3, remap.Put());
    // The cell must hold the model's variable itself, not a separate value with the same path, so
    // that the table stays tied to the input.
    EXPECT_TRUE(raster && SameObject(raster.Get(), Var(model.Get(), expected[i].input).Get()));
    EXPECT_EQ(TextOf(influence.Get()), expected[i].influence);
    // A text remap whatever the field, which maps the text NODATA too.
    ComPtr<IRemap> held;
    if (auto r = remap.As<IGPKaRemap>()) r->get_Remap(held.Put());
    auto texts = held.As<IStringRemap>();
    ASSERT_TRUE(texts);
    LONG count = 0;
    held->get_Count(&count);
    // The count includes the added NODATA mapping: three for a, which has two breaks, and two for
    // b, which has one.
    EXPECT_EQ(count, static_cast<LONG>(expected[i].mappings.size()));
    for (auto& [text, value] : expected[i].mappings) {
      LONG got = -1;
      VARIANT_BOOL toNoData = VARIANT_TRUE;
      EXPECT_EQ(texts->Lookup(Bstr(text).Get(), &got, &toNoData), S_OK) << Utf16ToUtf8(text);
      EXPECT_EQ(got, value);
    }
  }
}

// Influences are fractions of 1: a table that gives any weight above 1
// gives them in percents. What does not add up imports as it is, and
// Validate says so.
TEST_F(ImportWeightedOverlayTest, WeightsAboveOneArePercents) {
  // One weight above 1 makes the whole table percents, so {0.5, 50} becomes 0.005 and 0.5 and sums
  // to 0.505, not 1. Three times 33 gives 0.99 and fails as well. In {1, 0} nothing exceeds 1, so
  // both weights stay as they are.
  struct Case {
    std::vector<const char*> weights;
    std::vector<std::string> influences;
    bool valid;
  } cases[] = {
      {{"60", "40"}, {"0.6", "0.4"}, true},
      {{"0.6", "0.4"}, {"0.6", "0.4"}, true},
      {{"29", "57", "14"}, {"0.29", "0.57", "0.14"}, true},
      {{"33", "33", "33"}, {"0.33", "0.33", "0.33"}, false},
      {{"0.5", "50"}, {"0.005", "0.5"}, false},
      {{"1", "0"}, {"1", "0"}, true},
  };
  const char* names[] = {"a", "b", "c"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.influences[0] + " ...");
    // The number of rows is known only at run time, so they are joined as text here instead of
    // going through Table, which takes a fixed list.
    std::string inputs, rows;
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      inputs += std::string(i ? "," : "") + names[i];
      rows += Row(c.weights[i], {{"1", "1"}});
    }
    auto model = ImportOk(Here(Weighted(inputs.c_str(), {"<MDOVERLAYTABLE>" + rows + "</MDOVERLAYTABLE>"})));
    auto table = TableOf(model.Get());
    ASSERT_TRUE(table);
    std::vector<std::string> got;
    LONG rowCount = 0;
    table->get_RecordCount(&rowCount);
    for (LONG i = 0; i < rowCount; ++i) {
      ComPtr<IGPValue> influence;
      table->GetValue(i, 1, influence.Put());
      got.push_back(TextOf(influence.Get()));
    }
    EXPECT_EQ(got, c.influences);
    ComPtr<IGPMessages> list;
    ASSERT_EQ(CreateAndRun(CLSID_GPMessages, &list), S_OK);
    auto own = table.As<IGPKaWeightedOverlayTable>();
    // Validate answers S_FALSE, not an error code, for a table that is kept but does not hold
    // together. The rasters exist on disk in this test, so the sum of the influences decides.
    EXPECT_EQ(table.As<IGPKaWeightedOverlayTablePS>()->Validate(own.Get(), list.Get()), c.valid ? S_OK : S_FALSE);
  }
}

// An old model's rasters are usually not on disk when it is imported: its
// rows are kept, with their rasters, influences and remaps, the table says
// at Validate which rasters are missing, and the model saves and reloads
// equal.
TEST_F(ImportWeightedOverlayTest, RowsOfRastersNotOnDiskAreKept) {
  // A folder the test does not create. SetUp's rasters lie elsewhere, so neither input can be
  // found.
  const std::string elsewhere = folder_.Path("not here");
  auto model = ImportOk(Doc(
      {E("NAME", "Site"), E("WORKDIR", elsewhere),
       E("MDNODELIST", {GridNode("a"), GridNode("b"), DerivedNode("suit"),
                        Weighted("a,b", {Table({Row("70", {{"1", "2"}, {"2", "5"}}), Row("30", {{"7", "9"}})})})})}));
  auto table = TableOf(model.Get());
  ASSERT_TRUE(table);
  LONG rows = 0;
  table->get_RecordCount(&rows);
  ASSERT_EQ(rows, 2);
  const std::string text = TextOf(table.Get());
  // The table's text gives the influence as a percent, whereas its cell holds a fraction. Only the
  // end of the path is searched for, because the folder in front of it depends on the run.
  EXPECT_NE(text.find("a_file' 70 'VALUE' (1 2; 2 5;NODATA Restricted;NODATA NODATA)"), std::string::npos) << text;
  EXPECT_NE(text.find("b_file' 30 'VALUE' (7 9;NODATA Restricted;NODATA NODATA)"), std::string::npos) << text;
  ComPtr<IGPValue> raster;
  table->GetValue(1, 0, raster.Put());
  EXPECT_TRUE(raster && SameObject(raster.Get(), Var(model.Get(), "b").Get()));
  ComPtr<IGPMessages> list;
  ASSERT_EQ(CreateAndRun(CLSID_GPMessages, &list), S_OK);
  auto own = table.As<IGPKaWeightedOverlayTable>();
  EXPECT_EQ(table.As<IGPKaWeightedOverlayTablePS>()->Validate(own.Get(), list.Get()), S_FALSE);
  LONG messages = 0;
  list->get_Count(&messages);
  EXPECT_EQ(messages, 2);
  for (LONG i = 0; i < messages; ++i) {
    ComPtr<IGPMessage> m;
    Bstr description;
    list->GetMessage(i, m.Put());
    m->get_Description(description.Out());
    // Records are numbered from 1 in the message while the index starts at 0. Asking rfind for
    // position 0 makes this a "starts with" test, which leaves the path after the prefix
    // unchecked.
    EXPECT_EQ(description.Utf8().rfind("Raster not found in record " + std::to_string(i + 1) + ": ", 0), 0u)
        << description.Utf8();
  }
  std::string saved, again, why;
  ASSERT_EQ(host::model::SaveModelString(model.Get(), &saved), S_OK);
  ComPtr<IGPModel> reloaded;
  ASSERT_EQ(host::model::LoadModelString(saved, reloaded.Put(), &why), S_OK) << why;
  ASSERT_EQ(host::model::SaveModelString(reloaded.Get(), &again), S_OK);
  // Saving, loading and saving again must give the same text, which compares the two models
  // without walking through their objects.
  EXPECT_EQ(again, saved);
  auto back = TableOf(reloaded.Get());
  ASSERT_TRUE(back);
  EXPECT_EQ(TextOf(back.Get()), text);
  raster.Reset();
  back->GetValue(1, 0, raster.Put());
  // After the reload the cell has to point to the new model's own b, so the link between table and
  // variable survives and not just the path.
  EXPECT_TRUE(raster && SameObject(raster.Get(), Var(reloaded.Get(), "b").Get()));
}

TEST_F(ImportWeightedOverlayTest, ThreeInputsAndNoTable) {
  auto model = ImportOk(
      Here(Weighted("a,b,c", {Table({Row("50", {{"1", "1"}}), Row("30", {{"2", "2"}}), Row("20", {{"3", "3"}})})})));
  auto table = TableOf(model.Get());
  ASSERT_TRUE(table);
  LONG rows = 0;
  table->get_RecordCount(&rows);
  EXPECT_EQ(rows, 3);
  ComPtr<IGPValue> third;
  table->GetValue(2, 0, third.Put());
  EXPECT_TRUE(third && SameObject(third.Get(), Var(model.Get(), "c").Get()));
  // Without a table the tool still joins the model, with an empty table.
  model = ImportOk(Here(Weighted("a,b", {})));
  auto p = ProcessesOf(model.Get(), "WeightedOverlay_ka");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_FALSE(ParameterValue(p[0].Get(), 0));
  EXPECT_TRUE(Holds(p[0].Get(), 1, Var(model.Get(), "suit").Get()));
}

TEST_F(ImportWeightedOverlayTest, EvaluationScales) {
  // Settings the scale leaves out take the values 1 for the minimum, 1 for the increment and 0 for
  // the restricted value. A scale ahead of the table has no effect: its maximum of 5 is lost and
  // the table keeps its 1 to 9 by 1.
  struct Case {
    const char* what;
    std::string node;
    double min, max;
    LONG increment;
    double restricted;
  } cases[] = {
      {"only a maximum", Weighted("a", {Table({Row("100", {})}), E("MDEVALUATIONSCALE", {E("MAX", "5")})}), 1, 5, 1, 0},
      {"every setting",
       Weighted("a",
                {Table({Row("100", {})}), E("MDEVALUATIONSCALE", {E("MIN", "0"), E("MAX", "20"), E("INCREMENT", "2"),
                                                                  E("RESTRICTEDVALUE", "-3")})}),
       0, 20, 2, -3},
      {"scale before the table", Weighted("a", {E("MDEVALUATIONSCALE", {E("MAX", "5")}), Table({Row("100", {})})}), 1,
       9, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = ImportOk(Here(c.node));
    auto table = TableOf(model.Get());
    ASSERT_TRUE(table);
    auto own = table.As<IGPKaWeightedOverlayTable>();
    ASSERT_TRUE(own);
    ComPtr<IGPEvaluationScale> scale;
    own->get_EvaluationScale(scale.Put());
    ASSERT_TRUE(scale);
    // No case expects -1, so a getter that leaves its argument untouched cannot pass.
    double min = -1, max = -1, restricted = -1;
    LONG increment = -1;
    scale->get_ScaleMin(&min);
    scale->get_ScaleMax(&max);
    scale->get_ScaleIncrement(&increment);
    scale->get_RestrictedValue(&restricted);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    EXPECT_EQ(increment, c.increment);
    EXPECT_EQ(restricted, c.restricted);
  }
}

}  // namespace
}  // namespace ka::test
