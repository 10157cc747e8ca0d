// The per-cell tools (reclassify, weighted overlay, the four arithmetic
// tools) against numpy on the same arrays, and the same result on one
// thread and on several.
#include <cmath>
#include <fstream>
#include <iterator>

#include "interfaces/ka_remap.h"
#include "interfaces/ka_tables.h"
#include "interfaces/ka_weighted_overlay.h"
#include "tools/tools_test_util.h"

namespace ka::tooltest {
namespace {

// Checks raster tools end to end by writing small grids to disk, running each tool by name through
// RunTool and judging the file it leaves. Inputs and outputs live in the fixture's own temporary
// folder, and tool arguments are passed by position, with nullptr for one left out. A test asserts
// the returned status first, since the output is worth reading only after S_OK. The output path
// then goes to ExpectReference together with the same parameters in the reference's own notation,
// or the cells are read back and compared here. Refusal tests look for a status, a fragment of the
// message and no file left behind.
class CellTools : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without a working
  // library.
  void SetUp() override { ASSERT_TRUE(ka::test::Kalmeno().Ok()); }
  // gtest builds a new fixture for each test, so tests may reuse file names such as wa.tif without
  // meeting each other's files.
  ka::test::TempFolder dir_;
};

// Six columns by four rows. The values are picked for the cases below: 5 lies on a range boundary,
// 11, 12 and 20 lie beyond some remaps, and -1 or 12 serves as NoData.
const std::vector<std::vector<double>> kSmallInts = {
    {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, -1, 0}, {5, 5, 2, 2, 11, 12}, {-1, 3, 4, 20, 1, 2}};

// One reclassification stated twice, as the tool's remap text and as the reference's records. The
// two are kept in step by hand, so a change to one needs the same change to the other.
struct ReclassCase {
  const char* name;
  GDALDataType type;
  std::optional<double> noData;
  const char* remap;    // the remap text
  const char* records;  // the same records for the reference: [[from, to, new or null]]
  // Decides what happens to a cell no record covers: true makes it NoData, false lets it keep its
  // value.
  bool missingToNoData;
  // Held apart from the records because NoData is no range: "2 3 7;NODATA 99" becomes the record
  // [2,3,7] here plus "99".
  const char* noDataMap;  // the remap's NODATA entry for the reference, or "none"
};

TEST_F(CellTools, ReclassifyMatchesNumpy) {
  // In the first case 5 becomes 100, 6 becomes 200, 11 becomes NoData, and 12, which no record
  // covers, stays 12. The last case gives a range from high to low, so 7, 8 and 9 must all become
  // 3.
  const ReclassCase cases[] = {
      // A value on the boundary of two ranges (5) goes to the first.
      {"ranges", GDT_Int16, -1.0, "1 5 100;5 10 200;11 NODATA", "[[1,5,100],[5,10,200],[11,11,null]]", false, "none"},
      {"missing to NoData", GDT_Int16, -1.0, "1 5 100;5 10 200", "[[1,5,100],[5,10,200]]", true, "none"},
      {"NoData mapped", GDT_Int16, -1.0, "2 3 7;NODATA 99", "[[2,3,7]]", false, "99"},
      {"later record loses", GDT_Byte, std::nullopt, "0 20 1;3 3 9", "[[0,20,1],[3,3,9]]", true, "none"},
      {"32-bit cells", GDT_Int32, 12.0, "1 2 5;4 8 6", "[[1,2,5],[4,8,6]]", false, "none"},
      {"ranges backwards", GDT_UInt16, 0.0, "9 7 3;4 4 NODATA", "[[9,7,3],[4,4,null]]", false, "none"},
  };
  // Numbers the files. It is advanced where the output is named, after the input, so both files of
  // a case carry the same number.
  int k = 0;
  for (const ReclassCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<double>> rows = kSmallInts;
    // The other types used here are unsigned and cannot hold -1, so those cases run on absolute
    // values and the -1 cells become 1.
    if (c.type != GDT_Int16 && c.type != GDT_Int32)
      for (auto& row : rows)
        for (double& v : row) v = std::fabs(v);
    const std::string in = WriteGrid(dir_ / ("in" + std::to_string(k) + ".tif"), rows, c.type, c.noData);
    const std::string out = dir_ / ("out" + std::to_string(k++) + ".tif");
    ToolOutcome r = RunTool("Reclassify_ka", {RasterValue(in), FieldValue("Value", 1), RemapValue(c.remap),
                                              OutputValue(out), BoolValue(c.missingToNoData)});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    // The reference is given the input file as well as the output, so it works from the very cells
    // the tool read.
    ExpectReference({"reclassify", in, out, c.records, c.missingToNoData ? "true" : "false", c.noDataMap});
  }
}

TEST_F(CellTools, ReclassifyRealRasterByRanges) {
  // NoData is -0.5, which a 32-bit float holds exactly. 0.9999 and the boundary value 1.0 fall in
  // the first range, 1.5 and 2.0 in the second, and 2.5 matches a range of a single value. No
  // record covers -3.25, 7.75 or 1e9, so these show the effect of the missing flag.
  std::vector<std::vector<double>> rows = {{0.0, 0.5, 0.9999, 1.0}, {1.5, 2.0, -3.25, 7.75}, {2.5, 1e9, 0.25, -0.5}};
  const std::string in = WriteGrid(dir_ / "real.tif", rows, GDT_Float32, -0.5);
  for (bool missing : {false, true}) {
    const std::string out = dir_ / (missing ? "real-n.tif" : "real-k.tif");
    // The field argument is left out here, and the remap then applies to the cell values.
    ToolOutcome r = RunTool("Reclassify_ka", {RasterValue(in), nullptr, RemapValue("0 1 1;1 2 2;2.5 2.5 NODATA"),
                                              OutputValue(out), BoolValue(missing)});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    ExpectReference({"reclassify", in, out, "[[0,1,1],[1,2,2],[2.5,2.5,null]]", missing ? "true" : "false", "none"});
  }
}

TEST_F(CellTools, ReclassifyByAttributeTableField) {
  // Value 4 is there to have no row in the table below, and 9 is the NoData value.
  const std::string in = WriteGrid(dir_ / "classes.tif", {{1, 2, 3}, {3, 2, 1}, {4, 4, 9}}, GDT_Byte, 9.0);
  // An attribute table: Value and a text field CLASS.
  {
    // Opened for update so that the table is stored with the raster. The dataset has to be closed
    // before the tool runs, because closing is what flushes the table to disk.
    GDALDatasetH ds = GDALOpen(in.c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Integer, GFU_MinMax);
    GDALRATCreateColumn(rat, "CLASS", GFT_String, GFU_Generic);
    const char* names[] = {"oak", "red pine", "oak"};
    // Row i describes cell value i + 1: 1 is oak, 2 is red pine and 3 is oak again, so two cell
    // values share one class.
    for (int i = 0; i < 3; ++i) {
      GDALRATSetValueAsInt(rat, i, 0, i + 1);
      GDALRATSetValueAsString(rat, i, 1, names[i]);
    }
    ASSERT_EQ(GDALSetDefaultRAT(GDALGetRasterBand(ds, 1), rat), CE_None);
    // The test still owns the table after handing it to the band, so it frees it itself.
    GDALDestroyRasterAttributeTable(rat);
    GDALClose(ds);
  }
  const std::string out = dir_ / "by-class.tif";
  // The remap's keys are now the field's texts. 'red pine' is quoted because a space otherwise
  // separates the key from the new value. Cells 1 and 3 become 10 through oak, and cell 2 becomes
  // 20.
  ToolOutcome r = RunTool("Reclassify_ka", {RasterValue(in), FieldValue("CLASS", 4), RemapValue("oak 10;'red pine' 20"),
                                            OutputValue(out), BoolValue(false)});
  ASSERT_EQ(r.status, S_OK) << r.messages;
  // Cell value 4 has no row: it keeps its value.
  ExpectReference(
      {"reclassify-field", in, out, R"({"1":"oak","2":"red pine","3":"oak"})", R"({"oak":10,"red pine":20})", "false"});
  // A field the table does not have is refused.
  ToolOutcome bad = RunTool("Reclassify_ka", {RasterValue(in), FieldValue("KIND", 1), RemapValue("oak 10"),
                                              OutputValue(dir_ / "bad.tif"), BoolValue(false)});
  EXPECT_EQ(bad.status, E_INVALIDARG);
  EXPECT_NE(bad.messages.find("no field KIND"), std::string::npos) << bad.messages;
  // A refused run must not leave an output behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.tif"));
  // A raster without an attribute table is reclassified by its cell values,
  // whatever field is named.
  const std::string plain = WriteGrid(dir_ / "plain.tif", {{1, 2, 3}, {3, 2, 1}}, GDT_Byte);
  const std::string byValue = dir_ / "by-value.tif";
  // The missing flag is true here, so cell value 3, which has no record, becomes NoData.
  r = RunTool("Reclassify_ka", {RasterValue(plain), FieldValue("CLASS", 4), RemapValue("1 10;2 20"),
                                OutputValue(byValue), BoolValue(true)});
  ASSERT_EQ(r.status, S_OK) << r.messages;
  ExpectReference({"reclassify", plain, byValue, "[[1,1,10],[2,2,20]]", "true", "none"});
}

// A real-valued Value column can hold numbers far outside any integer type, and converting such a
// double to an integer is undefined in C++. Rows like that must be passed over without disturbing
// the rows around them.
TEST_F(CellTools, AttributeTableRowsBeyondWholeKeysAreSkipped) {
  const std::string in = WriteGrid(dir_ / "huge-rat.tif", {{1, 2}, {2, 1}}, GDT_Byte);
  {
    GDALDatasetH ds = GDALOpen(in.c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    GDALRasterAttributeTableH rat = GDALCreateRasterAttributeTable();
    GDALRATCreateColumn(rat, "Value", GFT_Real, GFU_MinMax);
    GDALRATCreateColumn(rat, "CLASS", GFT_String, GFU_Generic);
    // The two huge values stand between 1 and 2, so the row for 2 is found only if reading goes on
    // past them.
    const double values[] = {1, 1e30, -1e300, 2};
    const char* names[] = {"oak", "huge", "tiny", "pine"};
    for (int i = 0; i < 4; ++i) {
      GDALRATSetValueAsDouble(rat, i, 0, values[i]);
      GDALRATSetValueAsString(rat, i, 1, names[i]);
    }
    ASSERT_EQ(GDALSetDefaultRAT(GDALGetRasterBand(ds, 1), rat), CE_None);
    GDALDestroyRasterAttributeTable(rat);
    GDALClose(ds);
  }
  const std::string out = dir_ / "huge-rat-out.tif";
  // huge and tiny have records too, so if one of their rows were wrongly tied to a cell value, 30
  // or 40 would turn up in the output.
  ToolOutcome r =
      RunTool("Reclassify_ka", {RasterValue(in), FieldValue("CLASS", 4), RemapValue("oak 10;pine 20;huge 30;tiny 40"),
                                OutputValue(out), BoolValue(false)});
  ASSERT_EQ(r.status, S_OK) << r.messages;
  GDALDatasetH ds = GDALOpen(out.c_str(), GA_ReadOnly);
  ASSERT_NE(ds, nullptr);
  std::int32_t cells[4] = {};
  // RasterIO converts to 32-bit integers whatever type the output has, and zero spacings mean
  // tightly packed rows. The input 1, 2, 2, 1 should therefore read 10, 20, 20, 10.
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, 2, 2, cells, 2, 2, GDT_Int32, 0, 0), CE_None);
  GDALClose(ds);
  EXPECT_EQ(cells[0], 10);
  EXPECT_EQ(cells[1], 20);
  EXPECT_EQ(cells[2], 20);
  EXPECT_EQ(cells[3], 10);
}

TEST_F(CellTools, ReclassifyRefusesWhatItCannotUse) {
  const std::string in = WriteGrid(dir_ / "r.tif", kSmallInts, GDT_Int16);
  // Each entry spoils one argument and keeps the others usable, so the fragment in says can be put
  // down to that argument.
  struct Bad {
    const char* name;
    std::vector<ComPtr<IGPValue>> values;
    const char* says;
  } bad[] = {
      {"no remap", {RasterValue(in), nullptr, nullptr, OutputValue(dir_ / "a.tif")}, "remap"},
      {"no output", {RasterValue(in), nullptr, RemapValue("1 2"), nullptr}, "out_raster"},
      {"not a raster",
       {StringValue(dir_ / "none.tif"), nullptr, RemapValue("1 2"), OutputValue(dir_ / "c.tif")},
       "not a raster"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    ToolOutcome r = RunTool("Reclassify_ka", b.values);
    EXPECT_EQ(r.status, E_INVALIDARG);
    EXPECT_NE(r.messages.find(b.says), std::string::npos) << r.messages;
  }
  // The case without an output has no path to look for, which is why no b.tif is listed.
  for (const char* f : {"a.tif", "c.tif"}) EXPECT_FALSE(std::filesystem::exists(dir_ / f)) << f;
}

struct ArithCase {
  const char* tool;
  const char* op;
  // At most one of the two is GDT_Unknown in the cases below, since the tools refuse two
  // constants.
  GDALDataType a, b;  // GDT_Unknown: a constant
  double constant;
};

TEST_F(CellTools, ArithmeticMatchesNumpy) {
  // The divisions cover zero cells in the divisor, a constant divisor of 0 and a constant
  // dividend. The last one, 6 divided by a raster, also shows that the order of the operands is
  // kept.
  const ArithCase cases[] = {
      {"Plus_ka", "plus", GDT_Int16, GDT_Int16, 0},       {"Minus_ka", "minus", GDT_Int16, GDT_Float32, 0},
      {"Times_ka", "times", GDT_Int32, GDT_Unknown, 3},   {"Times_ka", "times", GDT_Byte, GDT_Unknown, 0.5},
      {"Divide_ka", "divide", GDT_Int16, GDT_Int16, 0},   {"Divide_ka", "divide", GDT_Float64, GDT_Unknown, 0},
      {"Divide_ka", "divide", GDT_Unknown, GDT_Int16, 6}, {"Minus_ka", "minus", GDT_Float32, GDT_Float64, 0},
  };
  // With b below this gives the awkward pairs: 1 / 0 in the first cell and 0 / 0 at the start of
  // the second row. The 7 in a is ordinary data and so is the -1 in b, as each raster has its own
  // NoData value.
  const std::vector<std::vector<double>> a = {{1, 2, 3, 4}, {0, -5, 7, 100}, {9, 9, 0, -1}};
  const std::vector<std::vector<double>> b = {{0, 2, -3, 4}, {0, 5, 0, 3}, {-1, 2, 0, 7}};
  int k = 0;
  for (const ArithCase& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(k));
    // Builds one operand in both forms: the returned value is for the tool, and *ref receives the
    // file path or a text such as "const:0.500000" for the reference.
    auto operand = [&](GDALDataType t, const std::vector<std::vector<double>>& rows, const char* name,
                       std::string* ref) -> ComPtr<IGPValue> {
      if (t == GDT_Unknown) {
        *ref = "const:" + std::to_string(c.constant);
        return DoubleValue(c.constant);
      }
      // A copy, because the byte case changes signs and the arrays are shared by all the cases.
      std::vector<std::vector<double>> fixed = rows;
      if (t == GDT_Byte)
        for (auto& row : fixed)
          for (double& v : row) v = std::fabs(v);
      // -1 is NoData in the first operand, 7 in the second.
      *ref = WriteGrid(dir_ / (name + std::to_string(k) + ".tif"), fixed, t,
                       std::string(name) == "a" ? std::optional<double>(-1) : std::optional<double>(7));
      return RasterValue(*ref);
    };
    std::string ra, rb;
    // Both operands must be made before k is advanced below, so that a case's files share one
    // number.
    ComPtr<IGPValue> va = operand(c.a, a, "a", &ra), vb = operand(c.b, b, "b", &rb);
    const std::string out = dir_ / ("arith" + std::to_string(k++) + ".tif");
    ToolOutcome r = RunTool(c.tool, {va, vb, OutputValue(out)});
    ASSERT_EQ(r.status, S_OK) << r.messages;
    ExpectReference({"arithmetic", c.op, ra, rb, out});
  }
}

// Two constants bring no raster, and so no grid for the output.
TEST_F(CellTools, ArithmeticRefusesTwoConstants) {
  ToolOutcome r = RunTool("Plus_ka", {DoubleValue(1), DoubleValue(2), OutputValue(dir_ / "x.tif")});
  EXPECT_EQ(r.status, E_INVALIDARG);
  EXPECT_NE(r.messages.find("constants"), std::string::npos) << r.messages;
}

// A weighted overlay table of records (raster, influence, remap text).
ComPtr<IGPValue> OverlayTable(const std::vector<std::tuple<std::string, double, std::string>>& records) {
  ComPtr<IGPValue> table = Make<IGPValue>(CLSID_GPKaWeightedOverlayTable);
  auto support = table.As<IGPKaWeightedOverlayTablePS>();
  for (const auto& [path, influence, remap] : records) {
    ComPtr<IGPValue> r = ValueFromText(CLSID_GPKaStringRemap, remap);
    // The influence is a fraction, 0.6 for 60 percent. EXPECT is used because gtest's ASSERT
    // macros cannot stand in a function that returns a value.
    EXPECT_EQ(support->AppendRecord(RasterValue(path).Get(), FieldValue("Value", 1).Get(), DoubleValue(influence).Get(),
                                    r.Get()),
              S_OK);
  }
  return table;
}

TEST_F(CellTools, WeightedOverlayMatchesNumpy) {
  // By the weights below, the first cell has 1 to 1 and 1 to 9: 0.6 + 3.6 = 4.2, rounded to 4. The
  // 5 in the last row is NoData and is mapped to 9, which with b's 2 to 5 gives 5.4 + 2 = 7.4, so
  // 7. The first cell of the second row is Restricted in a and NoData in b at once.
  const std::string a = WriteGrid(dir_ / "wa.tif", {{1, 2, 3, 4}, {4, 3, 2, 1}, {5, 1, 2, 3}}, GDT_Byte, 5.0);
  const std::string b = WriteGrid(dir_ / "wb.tif", {{1, 1, 2, 2}, {3, 3, 1, 2}, {2, 1, 3, 3}}, GDT_Int16);
  // Record a: 4 is Restricted (0), NODATA (input NoData) to 9; record b: 3
  // goes to the NoData code (-1); 0.6 × a + 0.4 × b rounded.
  const std::string remapA = "1 1;2 4;3 9;4 0;NODATA 9", remapB = "1 9;2 5;3 -1;NODATA -1";
  ComPtr<IGPValue> table = OverlayTable({{a, 0.6, remapA}, {b, 0.4, remapB}});
  // The same table object serves both runs, so a run must leave it as it found it.
  for (int threads : {1, 4}) {
    const std::string out = dir_ / ("wo" + std::to_string(threads) + ".tif");
    ToolOutcome r = RunTool("WeightedOverlay_ka", {table, OutputValue(out)}, threads);
    ASSERT_EQ(r.status, S_OK) << r.messages;
    ExpectReference(
        {"overlay", out, "0",
         "[{\"path\":\"" + a + "\",\"influence\":0.6,\"remap\":{\"1\":1,\"2\":4,\"3\":9,\"4\":0,\"NODATA\":9}}," +
             "{\"path\":\"" + b + "\",\"influence\":0.4,\"remap\":{\"1\":9,\"2\":5,\"3\":-1,\"NODATA\":-1}}]"});
  }
}

TEST_F(CellTools, WeightedOverlayRoundsToTheScale) {
  // A scale 1 to 9 by 2: sums fall between its values and are rounded to
  // the nearest of 1, 3, 5, 7, 9 (4 is halfway: 5).
  const std::string a = WriteGrid(dir_ / "sa.tif", {{1, 2, 3}, {4, 5, 1}}, GDT_Byte);
  const std::string b = WriteGrid(dir_ / "sb.tif", {{1, 1, 2}, {2, 3, 3}}, GDT_Byte);
  ComPtr<IGPValue> table = OverlayTable({{a, 0.5, "1 1;2 3;3 5;4 7;5 9;NODATA -1"}, {b, 0.5, "1 3;2 7;3 9;NODATA -1"}});
  // Fetches the scale at once through a lambda called on the spot. The increment is put on this
  // object and never handed back to the table, so the test relies on it being the table's own
  // scale, and sets it before the run.
  auto scale = [&] {
    ComPtr<IGPEvaluationScale> s;
    EXPECT_EQ(table.As<IGPKaWeightedOverlayTable>()->get_EvaluationScale(s.Put()), S_OK);
    return s;
  }();
  ASSERT_EQ(scale->put_ScaleIncrement(2), S_OK);
  const std::string out = dir_ / "scale.tif";
  ToolOutcome r = RunTool("WeightedOverlay_ka", {table, OutputValue(out)});
  ASSERT_EQ(r.status, S_OK) << r.messages;
  ExpectReference({"overlay", out, "0",
                   "[{\"path\":\"" + a + "\",\"influence\":0.5,\"remap\":{\"1\":1,\"2\":3,\"3\":5,\"4\":7,\"5\":9}}," +
                       "{\"path\":\"" + b + "\",\"influence\":0.5,\"remap\":{\"1\":3,\"2\":7,\"3\":9}}]",
                   "1", "2"});
  // At takes the column first, then the row: (1, 0) is the second cell of the first row, where a's
  // 2 becomes 3 and b's 1 becomes 3.
  EXPECT_EQ(ReadCells(out).At(1, 0), 3) << "(3 + 3) / 2";
  EXPECT_EQ(ReadCells(out).At(0, 1), 7) << "(7 + 7) / 2";
  EXPECT_EQ(ReadCells(out).At(2, 0), 7) << "(5 + 7) / 2 = 6, halfway: away from the minimum";
}

TEST_F(CellTools, WeightedOverlayRefusesATableThatDoesNotCheck) {
  const std::string a = WriteGrid(dir_ / "wa.tif", {{1, 2}, {3, 4}}, GDT_Byte);
  const std::string b = WriteGrid(dir_ / "wb.tif", {{1, 1}, {2, 2}}, GDT_Byte);
  // The influences add up to 0.9, or 90 percent, which the tool must refuse before it creates the
  // output.
  ComPtr<IGPValue> table = OverlayTable({{a, 0.5, "1 1;2 2;NODATA -1"}, {b, 0.4, "1 1;2 2;NODATA -1"}});
  ToolOutcome r = RunTool("WeightedOverlay_ka", {table, OutputValue(dir_ / "bad.tif")});
  EXPECT_EQ(r.status, E_INVALIDARG);
  EXPECT_NE(r.messages.find("must equal 100"), std::string::npos) << r.messages;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.tif"));
}

std::string Bytes(const std::string& path) {
  // Binary mode keeps line-end translation from altering the bytes. A file that cannot be opened
  // yields an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cells of a raster of several tiles in each direction, the last ones
// partial (700 = 2 × 256 + 188, 1100 = 4 × 256 + 76), NoData (-7) here and
// there.
ka::test::RasterRecipe SeveralTiles(std::vector<std::string> options) {
  // Callers choose nothing but the creation options, so two rasters made here hold the same cells
  // however they are laid out.
  ka::test::RasterRecipe recipe;
  recipe.columns = 700;
  recipe.rows = 1100;
  recipe.type = GDT_Int16;
  recipe.noData = -7;
  // Values run from -20 to 179. NoData falls wherever c * 7 + r * 13 leaves 13 when divided by
  // 200, as at column 0, row 1: 13 - 20 = -7.
  recipe.cell = [](int c, int r) { return ((c * 7 + r * 13) % 200) - 20; };
  recipe.options = std::move(options);
  return recipe;
}

// Several tiles, several threads, inputs laid out in each way they are
// read (block by block into a tile or across a strip, or through GDAL's
// RasterIO), and outputs GDAL writes itself: the cells are numpy's, and the
// cells and the file are the same on every number of threads.
TEST_F(CellTools, ThreadsGiveTheSameResult) {
  struct Layout {
    const char* name;
    std::vector<std::string> options;
  };
  const Layout layouts[] = {
      {"GDAL's own strips of a few rows", {}},
      {"strips of 16 rows", {"BLOCKYSIZE=16"}},
      {"tiles of 256, DEFLATE", {"TILED=YES", "COMPRESS=DEFLATE"}},
      {"tiles of 128", {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128"}},
      {"tiles of 512", {"TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512"}},
  };
  // The second operand of the sum: the same cells in strips.
  const std::string strips = ka::test::WriteRaster(dir_ / "strips.tif", SeveralTiles({})).path;
  int k = 0;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string in =
        ka::test::WriteRaster(dir_ / ("in" + std::to_string(k++) + ".tif"), SeveralTiles(layout.options)).path;
    // Selects the tool: 0 reclassifies, 1 multiplies by a constant, 2 overlays, and 3 and 4 add
    // the strip raster, writing .tif and .img.
    for (int which = 0; which < 5; ++which) {
      // Path of the one-thread output, the baseline for the other thread counts. It starts empty
      // for each tool, and 1 has to stay first in the list of threads.
      std::string first;
      // The sum is written as an ERDAS Imagine file, which GDAL writes.
      const std::string ext = which == 4 ? ".img" : ".tif";
      for (int threads : {1, 3, 8}) {
        const std::string out =
            dir_ / ("t" + std::to_string(k) + "-" + std::to_string(which) + "-" + std::to_string(threads) + ext);
        ToolOutcome r;
        // The remap touches every kind of outcome: 0 lies in two ranges and takes the first, 51 to
        // 120 become NoData, and 121 to 179 have no record and keep their values.
        if (which == 0)
          r = RunTool("Reclassify_ka",
                      {RasterValue(in), nullptr, RemapValue("-20 0 1;0 50 2;51 120 NODATA"), OutputValue(out),
                       BoolValue(false)},
                      threads);
        else if (which == 1)
          r = RunTool("Times_ka", {RasterValue(in), DoubleValue(1.5), OutputValue(out)}, threads);
        else if (which == 2)
          r = RunTool("WeightedOverlay_ka", {OverlayTable({{in, 1.0, "1 1;2 2;3 3;NODATA -1"}}), OutputValue(out)},
                      threads);
        else
          r = RunTool("Plus_ka", {RasterValue(in), RasterValue(strips), OutputValue(out)}, threads);
        ASSERT_EQ(r.status, S_OK) << r.messages;
        // The baseline is checked against the reference, and later runs against the baseline. The
        // overlay has no reference check here; it is compared between thread counts alone.
        if (first.empty()) {
          first = out;
          if (which == 0)
            ExpectReference({"reclassify", in, out, "[[-20,0,1],[0,50,2],[51,120,null]]", "false", "none"});
          else if (which == 1)
            ExpectReference({"arithmetic", "times", in, "const:1.5", out});
          else if (which >= 3)
            ExpectReference({"arithmetic", "plus", in, strips, out});
          continue;
        }
        const Cells cells = ReadCells(out), one = ReadCells(first);
        ASSERT_EQ(cells.values.size(), one.values.size());
        // Differences are counted and reported once, as a failure for each of the 770,000 cells
        // would flood the log. NaN is unequal to itself, so two NaNs are matched explicitly.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < one.values.size(); ++i)
          if (!(cells.values[i] == one.values[i] || (std::isnan(cells.values[i]) && std::isnan(one.values[i]))))
            ++differ;
        EXPECT_EQ(differ, 0u) << out;
        // Stricter than equal cells: the file would also differ if tiles were stored in the order
        // in which threads happened to finish.
        EXPECT_EQ(Bytes(out), Bytes(first)) << out << " and " << first << " are not the same file";
      }
    }
  }
}

// A run asked to stop while its workers compute and its tiles are being
// written stops there and leaves no file behind, on one thread and on
// several.
TEST_F(CellTools, AStoppedRunLeavesNothing) {
  const std::string in = ka::test::WriteRaster(dir_ / "in.tif", SeveralTiles({"TILED=YES"})).path;
  for (int threads : {1, 4}) {
    // The output gets a folder of its own, away from in.tif, so that an empty folder proves that
    // neither the output nor a side file was left.
    const std::filesystem::path out = dir_.Dir() / "out" / ("stopped" + std::to_string(threads) + ".tif");
    std::filesystem::create_directories(out.parent_path());
    int reports = 0;
    // The stop is requested at the third progress report, and reports returns how many were made.
    // A count of exactly 3 shows that none followed the request.
    ToolOutcome r = RunToolStopped(
        "Reclassify_ka",
        {RasterValue(in), nullptr, RemapValue("-20 0 1;0 50 2"), OutputValue(out.string()), BoolValue(false)}, threads,
        3, &reports);
    EXPECT_EQ(r.status, E_ABORT) << r.messages;
    EXPECT_EQ(reports, 3) << "the run went on after it was asked to stop";
    // The message dereferences the first directory entry, which is valid because gtest evaluates
    // it only on failure, when the folder has one.
    EXPECT_TRUE(std::filesystem::is_empty(out.parent_path()))
        << std::filesystem::directory_iterator(out.parent_path())->path();
  }
}

TEST_F(CellTools, InputsOnAnotherGridAreBroughtOntoTheOutputGrid) {
  // b has cells of 5 over a larger area; the output takes a's cells (MAXOF)
  // and the overlap of both (MINOF): every output cell is b's nearest cell.
  const std::string a = WriteGrid(dir_ / "ga.tif", {{1, 2, 3}, {4, 5, 6}}, GDT_Int16, std::nullopt, 10);
  // b is 10 by 8 cells of 5, so 50 by 40 against a's 30 by 20. The value r * 100 + c is unique to
  // its cell, so a wrong result tells which cell was picked.
  std::vector<std::vector<double>> fine(8, std::vector<double>(10));
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 10; ++c) fine[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = r * 100 + c;
  const std::string b = WriteGrid(dir_ / "gb.tif", fine, GDT_Int16, std::nullopt, 5);
  const std::string out = dir_ / "grid.tif";
  ToolOutcome r = RunTool("Plus_ka", {RasterValue(a), RasterValue(b), OutputValue(out)});
  ASSERT_EQ(r.status, S_OK) << r.messages;
  const Cells cells = ReadCells(out);
  // The overlap is a's whole extent, which at a's cell size of 10 gives 3 by 2 cells.
  ASSERT_EQ(cells.cols, 3);
  ASSERT_EQ(cells.rows, 2);
  // a's cell (c, r) covers b's cells 2c..2c+1, 2r'..; b's top is at 40, a's
  // at 20: a's row r is b's rows 4 + 2r and 5 + 2r; nearest: the centre
  // falls on b's cell (2c + 1, 5 + 2r) boundary; GDAL's nearest picks the
  // lower right one.
  const Cells bc = ReadCells(b);
  for (int rr = 0; rr < 2; ++rr)
    for (int cc = 0; cc < 3; ++cc) {
      // a's value in this cell, taken off the sum to leave what b contributed. For cell (0, 0)
      // that is 1, and 400, 401, 500 or 501 may remain.
      const double av = (rr * 3 + cc + 1);
      const double got = cells.At(cc, rr) - av;
      // The centre of an output cell is the corner shared by four of b's cells, all equally near,
      // so any of the four is accepted.
      const bool isNeighbour = got == bc.At(2 * cc, 4 + 2 * rr) || got == bc.At(2 * cc + 1, 4 + 2 * rr) ||
                               got == bc.At(2 * cc, 5 + 2 * rr) || got == bc.At(2 * cc + 1, 5 + 2 * rr);
      EXPECT_TRUE(isNeighbour) << "cell " << cc << "," << rr << " got " << cells.At(cc, rr);
    }
  // An explicit cell size setting makes a finer output.
  const std::string fineOut = dir_ / "grid5.tif";
  r = RunTool("Plus_ka", {RasterValue(a), RasterValue(b), OutputValue(fineOut)}, 1, Settings("5", "").Get());
  ASSERT_EQ(r.status, S_OK) << r.messages;
  const Cells f = ReadCells(fineOut);
  EXPECT_EQ(f.cols, 6);
  EXPECT_EQ(f.rows, 4);
  // At cell size 5 the output lines up with b, so the answer is exact: a's last cell, 6, plus b's
  // column 5 in row 4 + 3 = 7, which is 705, makes 711.
  EXPECT_EQ(f.At(5, 3), 6 + bc.At(5, 7));
}

}  // namespace
}  // namespace ka::tooltest
