// The fuzzy function value and type through the loaded module: the text
// form and its checks, the setters, the three shared host values, the
// one-row table view, defaults from a raster's statistics, copies, and the
// stream (by document version) and XML forms with hostile input.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/gp_bases.h"
#include "framework/host_clsids.h"
#include "interfaces/ka_fuzzy_cost.h"
#include "interfaces/ka_utility.h"
#include "interfaces/kalmeno_ids.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace {

// Checks a fuzzy function value, a function code with two numbers that may be open, through the
// interfaces its module hands out. The fixture makes values, reads back text, code and update
// flags, and writes small rasters; the tests then drive one value through a series of inputs and
// compare what it shows. State is the main subject: three host values hold the type text and the
// numbers and can be shared with callers, while the code and the two flags are kept beside them.
// Later tests send the value through stream records and XML, then feed in damaged or altered
// forms.
constexpr LONG kInvalid = 10001;
// Stand for "no default" in the answers of GetDefaultParameters, one for each number. They differ,
// so the two must not be swapped: min() of a double is the smallest positive normal number, not
// the most negative one.
constexpr double kNoNumber1 = std::numeric_limits<double>::max();
constexpr double kNoNumber2 = std::numeric_limits<double>::min();

class FuzzyFunctionTest : public LeakChecked<ModuleTest> {
 protected:
  // Values hold the per-thread tool utility service; once they are gone it
  // is dropped, so that nothing looks leaked.
  void TearDown() override {
    // Has to come before the base class's TearDown, or the service would still be held when that
    // runs.
    Module().CanUnloadNow();
    LeakChecked<ModuleTest>::TearDown();
  }

  // Without a text the value stays in its initial state, MSSMALL 1 1. A refused text only records
  // a failure and the value is still returned, so callers that need a particular function depend
  // on the text being valid.
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto value = New<IGPValue>(CLSID_GPKaFuzzyFunction);
    if (value && text) {
      EXPECT_EQ(SetText(value.Get(), text).code, 0) << text;
    }
    return value;
  }
  static ComPtr<IGPKaFuzzyFunctionPS> Ps(IUnknown* v) { return QueryAs<IGPKaFuzzyFunctionPS>(v); }
  // The code starts at -1 because 0 is a real answer, that of a value with no function; a call
  // that wrote nothing would otherwise look like it.
  static LONG Code(IUnknown* v) {
    LONG code = -1;
    EXPECT_EQ(QueryAs<IGPKaFuzzyFunction>(v)->get_FunctionCode(&code), S_OK);
    return code;
  }
  // Compares with VARIANT_FALSE instead of casting, since a true VARIANT_BOOL is -1. The first
  // flag belongs to number 1, the second to number 2.
  static std::pair<bool, bool> Flags(IUnknown* v) {
    VARIANT_BOOL a = VARIANT_FALSE, b = VARIANT_FALSE;
    EXPECT_EQ(Ps(v)->get_UpdateFlags(&a, &b), S_OK);
    return {a != VARIANT_FALSE, b != VARIANT_FALSE};
  }
  // A text value naming a path, as a tool hands a raster over.
  static ComPtr<IGPValue> PathValue(const std::string& path) {
    ComPtr<IGPString> s;
    EXPECT_EQ(CreateAndRun(CLSID_GPString, &s), S_OK);
    EXPECT_EQ(s->put_Value(Bstr::FromUtf8(path).Get()), S_OK);
    return s.As<IGPValue>();
  }
  // A raster whose statistics range from 0 to 100 (or none stored).
  std::string Raster(bool statistics = true) {
    // The cell value is the column index, so 101 columns give exactly 0 to 100 in both rows. The
    // expected defaults further down, such as 50 for the middle, rest on this range.
    RasterRecipe recipe;
    recipe.columns = 101;
    recipe.rows = 2;
    recipe.type = GDT_Float32;
    recipe.cell = [](int c, int) { return c; };
    // Two file names let one test use both kinds of raster in the same folder without one
    // overwriting the other.
    const std::string path = folder_.Path(statistics ? "range.tif" : "bare.tif");
    WriteRaster(path, recipe);
    if (statistics) StoreStatistics(path);
    return path;
  }

  // A host object (text or number value, variable), made as the library
  // makes them.
  template <class T = IGPValue>
  static ComPtr<T> Host(REFCLSID clsid) {
    ComPtr<T> p;
    EXPECT_EQ(CreateAndRun(clsid, &p), S_OK);
    return p;
  }

  // GoogleTest builds a new fixture for each test, so rasters written by one test are not seen by
  // another.
  TempFolder folder_;
};

// One value runs through all the rows, so each row also shows that nothing is left over from the
// one before. A refused text does not keep the previous function: it puts the value back to
// MSSMALL 1 1 with both flags set.
TEST_F(FuzzyFunctionTest, TextsAndTheirChecks) {
  // An accepted text sets a flag for each number left open with "#". An open number is shown as "
  // # " with its own spaces, on top of the separating ones, so "near # 2" becomes "NEAR  #  2". A
  // negative second number is refused for Gaussian, MSSmall and MSLarge but accepted for Linear,
  // as in "Linear 5 -5". MSSmall also refuses a first number of 0 or below, yet takes a second
  // number of 0.
  struct Case {
    const char* text;
    LONG message;  // message code, 0 accepted
    LONG code;     // function code afterwards
    const char* shown;
    bool update1, update2;
  } cases[] = {
      {"Gaussian 10 0.5", 0, 1, "GAUSSIAN 10 0.5", false, false},
      {"near # 2", 0, 4, "NEAR  #  2", true, false},
      {"Linear 0 255", 0, 7, "LINEAR 0 255", false, false},
      {"gaussian", 0, 1, "GAUSSIAN  #   # ", true, true},
      {"Near # #", 0, 4, "NEAR  #   # ", true, true},
      {"MSLarge 1 1", 0, 6, "MSLARGE 1 1", false, false},
      {"small 2.5 #", 0, 2, "SMALL 2.5  # ", false, true},
      {"Large 7 3 extra tokens", 0, 3, "LARGE 7 3", false, false},
      {"Linear 5 -5", 0, 7, "LINEAR 5 -5", false, false},
      {"MSSmall # 0", 0, 5, "MSSMALL  #  0", true, false},
      {"Gaussian 10 -1", 10143, 5, "MSSMALL 1 1", true, true},
      {"MSSmall 0 1", 10146, 5, "MSSMALL 1 1", true, true},
      {"MSSmall -2 1", 10146, 5, "MSSMALL 1 1", true, true},
      {"MSSmall # -1", 10143, 5, "MSSMALL 1 1", true, true},
      {"MSLarge 1 -0.5", 10143, 5, "MSSMALL 1 1", true, true},
      {"Cubic 1 2", kInvalid, 5, "MSSMALL 1 1", true, true},
      {"Gaussian ten 1", kInvalid, 5, "MSSMALL 1 1", true, true},
      {"Gaussian 10x 1", kInvalid, 5, "MSSMALL 1 1", true, true},
      {"Gaussian nan 1", kInvalid, 5, "MSSMALL 1 1", true, true},
      {"Small 1 inf", kInvalid, 5, "MSSMALL 1 1", true, true},
      {"Large -inf 1", kInvalid, 5, "MSSMALL 1 1", true, true},
      {"Near 1e999 1", kInvalid, 5, "MSSMALL 1 1", true, true},
      {"   ", kInvalid, 5, "MSSMALL 1 1", true, true},
  };
  auto value = Make();
  ASSERT_TRUE(value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextAnswer a = SetText(value.Get(), c.text);
    // A refused text still returns S_OK; the refusal is told only by the code in the message.
    EXPECT_EQ(a.status, S_OK);
    // A message object comes back for accepted texts too, with code 0, unlike the empty text in
    // the next test, which gives none.
    ASSERT_TRUE(a.message);
    EXPECT_EQ(a.code, c.message);
    EXPECT_EQ(Code(value.Get()), c.code);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    EXPECT_EQ(Flags(value.Get()), std::make_pair(c.update1, c.update2));
    EXPECT_FALSE(IsEmptyValue(value.Get()));
  }
}

TEST_F(FuzzyFunctionTest, AnEmptyTextIsTheDefaultWithoutAMessage) {
  // Starts from another function so that the default seen afterwards must come from the empty
  // text. A text of blanks is a different case: the table above expects kInvalid for it.
  auto value = Make("Gaussian 10 0.5");
  ASSERT_TRUE(value);
  ComPtr<IGPMessage> message;
  // Calls SetAsText directly, because the message pointer itself has to be looked at and must stay
  // null.
  EXPECT_EQ(value->SetAsText(Bstr(u"").Get(), message.Put()), S_OK);
  EXPECT_FALSE(message);
  EXPECT_EQ(TextOf(value.Get()), "MSSMALL 1 1");
  EXPECT_EQ(Code(value.Get()), GPKaFuzzyMSSmall);
  EXPECT_EQ(Flags(value.Get()), std::make_pair(true, true));
}

TEST_F(FuzzyFunctionTest, SettersAndQueries) {
  auto value = New<IGPKaFuzzyFunction>(CLSID_GPKaFuzzyFunction);
  ASSERT_TRUE(value);
  EXPECT_EQ(Code(value.Get()), GPKaFuzzyMSSmall);
  EXPECT_FALSE(IsEmptyValue(value.Get()));
  auto ps = Ps(value.Get());
  LONG code = 0;
  double a = 0, b = 0;
  // The setter is more lenient than the text form: a negative spread is raised to 0 and the call
  // succeeds, so (3, -2) reads back as 3 and 0, while the text "Gaussian 10 -1" is refused.
  EXPECT_EQ(value->SetGaussian(3, -2), S_OK);
  ASSERT_EQ(ps->QueryFunction(&code, &a, &b), S_OK);
  // The code is turned into a double so that all three results are compared, and printed on
  // failure, in one step.
  EXPECT_EQ(std::vector<double>({double(code), a, b}), (std::vector<double>{1, 3, 0}));
  // The two MS setters refuse a negative number and leave the Gaussian set before in place, where
  // a refused text would have reset the value to the default.
  EXPECT_EQ(value->SetMSLarge(-1, 2), E_FAIL);
  EXPECT_EQ(value->SetMSSmall(2, -3), E_FAIL);
  EXPECT_EQ(Code(value.Get()), GPKaFuzzyGaussian);
  EXPECT_EQ(value->SetMSSmall(2, 3), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "MSSMALL 2 3");
  EXPECT_EQ(value->SetLinear(5, -5), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "LINEAR 5 -5");
  EXPECT_EQ(value->SetNear(1.5, 0.25), S_OK);
  EXPECT_EQ(value->SetLarge(2, 1), S_OK);
  EXPECT_EQ(value->SetSmall(4, 6), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "SMALL 4 6");
  // Numbers that are not finite are no function's.
  EXPECT_EQ(value->SetSmall(std::nan(""), 1), E_INVALIDARG);
  // Infinity is refused for Linear too, although Linear takes any order of its two numbers. The
  // text check that follows shows that neither refused call changed anything.
  EXPECT_EQ(ps->SetFunction(GPKaFuzzyLinear, 0, INFINITY), E_INVALIDARG);
  EXPECT_EQ(TextOf(value.Get()), "SMALL 4 6");
  EXPECT_EQ(ps->SetFunction(0, 1, 2), S_OK);  // no function: the value is empty
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  // Brings the value back from the empty state, so the remaining checks work on a value that has a
  // function again.
  EXPECT_EQ(value->SetDefault(), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "MSSMALL 1 1");
  // An open number holds no double.
  auto open = Make("near # 2");
  // One open number is enough to make the whole query fail, even though the code and the second
  // number are known. Callers that must cope with open numbers use GetValues instead.
  EXPECT_EQ(Ps(open.Get())->QueryFunction(&code, &a, &b), E_FAIL);
  EXPECT_EQ(ps->QueryFunction(nullptr, &a, &b), E_POINTER);
  // The flags can be set on their own, whatever the numbers are: here both numbers are given, yet
  // the second flag is on.
  EXPECT_EQ(ps->put_UpdateFlags(VARIANT_FALSE, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Flags(value.Get()), std::make_pair(false, true));
  VARIANT_BOOL f = VARIANT_FALSE;
  EXPECT_EQ(ps->get_UpdateFlags(&f, nullptr), E_POINTER);
}

TEST_F(FuzzyFunctionTest, TheThreeHostValuesAreSharedNotCopied) {
  auto value = Make("Gaussian 10 0.5");
  auto ps = Ps(value.Get());
  ComPtr<IGPValue> t1, a1, b1, t2, a2, b2;
  ASSERT_EQ(ps->GetValues(t1.Put(), a1.Put(), b1.Put()), S_OK);
  ASSERT_EQ(ps->GetValues(t2.Put(), a2.Put(), b2.Put()), S_OK);
  // Compares addresses, not contents: two calls must hand out the very same objects.
  EXPECT_EQ(t1.Get(), t2.Get());
  EXPECT_EQ(a1.Get(), a2.Get());
  EXPECT_EQ(TextOf(t1.Get()), "GAUSSIAN");
  // All three outputs are required. a1 is not passed in here, so it still holds the shared number
  // that the next step changes.
  EXPECT_EQ(ps->GetValues(t1.Put(), nullptr, b1.Put()), E_POINTER);
  // Changing a shared value changes the function's text.
  ASSERT_EQ(SetText(a1.Get(), "12").code, 0);
  EXPECT_EQ(TextOf(value.Get()), "GAUSSIAN 12 0.5");

  // SetValues keeps the references and takes the code from the text.
  auto type = Host(CLSID_GPString);
  ASSERT_EQ(SetText(type.Get(), "linear").code, 0);
  auto low = Host(CLSID_GPDouble);
  // Never given a number, so it stays empty and shows up as the open second number in "LINEAR -1
  // # ".
  auto high = Host(CLSID_GPDouble);
  ASSERT_EQ(SetText(low.Get(), "-1").code, 0);
  ASSERT_EQ(ps->SetValues(type.Get(), low.Get(), high.Get()), S_OK);
  EXPECT_EQ(Code(value.Get()), GPKaFuzzyLinear);
  EXPECT_EQ(TextOf(value.Get()), "LINEAR -1  # ");
  ComPtr<IGPValue> t3, a3, b3;
  ASSERT_EQ(ps->GetValues(t3.Put(), a3.Put(), b3.Put()), S_OK);
  EXPECT_EQ(t3.Get(), type.Get());
  ASSERT_EQ(SetText(type.Get(), "nothing known").code, 0);
  // A type text that names no function is not an error here. The call succeeds, the code becomes 0
  // and the value counts as empty.
  ASSERT_EQ(ps->SetValues(type.Get(), low.Get(), high.Get()), S_OK);
  EXPECT_EQ(Code(value.Get()), 0);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
}

// A new text never changes the host values someone else still holds: a
// caller keeping the parts of one text sees them as they were, whatever
// the value reads next; parts no one else holds may be written anew.
TEST_F(FuzzyFunctionTest, ANewTextLeavesThePartsOthersHoldAsTheyWere) {
  auto value = Make("Gaussian 10 0.5");
  auto ps = Ps(value.Get());
  ComPtr<IGPValue> t1, a1, b1;
  ASSERT_EQ(ps->GetValues(t1.Put(), a1.Put(), b1.Put()), S_OK);
  // The caller still holds all three parts at this point, so the value has to take other objects
  // for the new text instead of writing into these.
  ASSERT_EQ(SetText(value.Get(), "Near 4 2").code, 0);
  EXPECT_EQ(TextOf(t1.Get()), "GAUSSIAN");
  EXPECT_EQ(TextOf(a1.Get()), "10");
  EXPECT_EQ(TextOf(b1.Get()), "0.5");
  EXPECT_EQ(TextOf(value.Get()), "NEAR 4 2");
  // Texts read one after another, the parts held by the value alone.
  t1.Reset();
  // With the caller's references gone, the value may reuse its own objects, which is where remains
  // of an older text could survive. The loop below looks for them.
  a1.Reset();
  b1.Reset();
  // The order matters: "Large 7 #" follows a text with two numbers, so a reused second number must
  // become empty again, and "Linear -2 9" must then fill it once more.
  for (const char* text : {"Small 3 1", "Large 7 #", "Linear -2 9", "MSSmall 2 1"}) {
    ASSERT_EQ(SetText(value.Get(), text).code, 0) << text;
    // A value that has read only this text is the reference; reusing parts must make no visible
    // difference in text, code, flags or open numbers.
    auto fresh = Make(text);
    EXPECT_EQ(TextOf(value.Get()), TextOf(fresh.Get())) << text;
    EXPECT_EQ(Code(value.Get()), Code(fresh.Get())) << text;
    EXPECT_EQ(Flags(value.Get()), Flags(fresh.Get())) << text;
    // Declared inside the loop so that these references are dropped before the next text is read;
    // otherwise the parts would again be held by someone else.
    ComPtr<IGPValue> t, a, b, ft, fa, fb;
    ASSERT_EQ(ps->GetValues(t.Put(), a.Put(), b.Put()), S_OK);
    ASSERT_EQ(Ps(fresh.Get())->GetValues(ft.Put(), fa.Put(), fb.Put()), S_OK);
    EXPECT_EQ(IsEmptyValue(a.Get()), IsEmptyValue(fa.Get())) << text;
    EXPECT_EQ(IsEmptyValue(b.Get()), IsEmptyValue(fb.Get())) << text;
  }
}

// The value also acts as a table with one record and three columns: type text, number 1, number 2.
// Row and column indexes start at 0, and those outside the single row or the three columns give
// E_FAIL.
TEST_F(FuzzyFunctionTest, TheOneRowTableView) {
  auto value = Make("Gaussian 10 0.5");
  auto table = value.As<IGPValueTable>();
  ASSERT_TRUE(table);
  LONG n = 0;
  EXPECT_EQ(table->get_ColumnCount(&n), S_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(table->get_RecordCount(&n), S_OK);
  EXPECT_EQ(n, 1);
  std::vector<std::string> cells;
  for (LONG c = 0; c < 3; ++c) {
    ComPtr<IGPValue> cell;
    ASSERT_EQ(table->GetValue(0, c, cell.Put()), S_OK);
    cells.push_back(TextOf(cell.Get()));
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"GAUSSIAN", "10", "0.5"}));
  ComPtr<IGPValue> none;
  EXPECT_EQ(table->GetValue(1, 0, none.Put()), E_FAIL);
  EXPECT_EQ(table->GetValue(0, 3, none.Put()), E_FAIL);
  EXPECT_EQ(table->GetValue(0, -1, none.Put()), E_FAIL);
  // SetValue replaces a reference; the stored code stays, the text follows.
  auto linear = Host(CLSID_GPString);
  ASSERT_EQ(SetText(linear.Get(), "LINEAR").code, 0);
  EXPECT_EQ(table->SetValue(0, 0, linear.Get()), S_OK);
  // Code and text disagree after this on purpose: SetValue does not derive the code again from the
  // type text, while SetValues on the other interface does.
  EXPECT_EQ(Code(value.Get()), GPKaFuzzyGaussian);
  EXPECT_EQ(TextOf(value.Get()), "LINEAR 10 0.5");
  EXPECT_EQ(table->SetValue(0, 3, linear.Get()), E_FAIL);
  EXPECT_EQ(table->SetValue(2, 0, linear.Get()), E_FAIL);
  // A cell cannot be cleared with a null reference; an open number is an empty host value, not a
  // missing one.
  EXPECT_EQ(table->SetValue(0, 1, nullptr), E_FAIL);
  ComPtr<IArray> record;
  ASSERT_EQ(table->GetRecord(0, record.Put()), S_OK);
  EXPECT_EQ(table->GetRecord(0, nullptr), E_POINTER);
  // Uses its own pointer so that record keeps the array whose count is checked next.
  ComPtr<IArray> other;
  EXPECT_EQ(table->GetRecord(1, other.Put()), E_FAIL);
  LONG count = 0;
  ASSERT_EQ(record->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  // Adding a record replaces the one row.
  auto source = Make("Near 3 0.2");
  ComPtr<IArray> row;
  ASSERT_EQ(source.As<IGPValueTable>()->GetRecord(0, row.Put()), S_OK);
  EXPECT_EQ(table->AddRecord(row.Get()), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "NEAR 3 0.2");
  // The row cannot be removed, and the data type calls succeed without effect: the column count
  // below is still 3.
  EXPECT_EQ(table->RemoveRecord(0), E_FAIL);
  EXPECT_EQ(table->AddDataType(nullptr, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(table->RemoveDataType(0), S_OK);
  EXPECT_EQ(table->get_ColumnCount(&n), S_OK);
  EXPECT_EQ(n, 3);
}

TEST_F(FuzzyFunctionTest, TheTypeDescribesThreeColumns) {
  auto type = New<IGPDataType>(CLSID_GPKaFuzzyFunctionType);
  ASSERT_TRUE(type);
  Bstr name, display;
  ASSERT_EQ(type->get_Name(name.Out()), S_OK);
  ASSERT_EQ(type->get_DisplayName(display.Out()), S_OK);
  EXPECT_EQ(name.Utf8(), "GPKaFuzzyFunction");
  EXPECT_EQ(display.Utf8(), "Fuzzy function");
  auto columns = type.As<IGPValueTableType>();
  ASSERT_TRUE(columns);
  LONG n = 0, width = 0;
  EXPECT_EQ(columns->get_ColumnCount(&n), S_OK);
  EXPECT_EQ(n, 3);
  const char* names[] = {"Fuzzy Type", "Number 1", "Number 2"};
  for (LONG c = 0; c < 3; ++c) {
    ComPtr<IGPDataType> column;
    ASSERT_EQ(columns->get_DataType(c, column.Put()), S_OK);
    // Column 0 must be a string type and the other two double types. Both branches are turned into
    // bool so that the conditional has one type.
    EXPECT_TRUE(c == 0 ? bool(column.As<IGPStringType>()) : bool(column.As<IGPDoubleType>()));
    Bstr caption;
    ASSERT_EQ(columns->get_DisplayName(c, caption.Out()), S_OK);
    EXPECT_EQ(caption.Utf8(), names[c]);
    EXPECT_EQ(columns->get_ColumnWidth(c, &width), S_OK);
    EXPECT_EQ(width, 5);
    // Filled with a real class id first, so a null id afterwards proves that the call wrote it.
    CLSID control = CLSID_GPKaFuzzyFunction;
    EXPECT_EQ(columns->get_ControlCLSID(c, &control), S_OK);
    EXPECT_TRUE(control.IsNull());
  }
  ComPtr<IGPDataType> none;
  EXPECT_EQ(columns->get_DataType(3, none.Put()), E_FAIL);
  Bstr caption;
  EXPECT_EQ(columns->get_DisplayName(-1, caption.Out()), E_FAIL);
  EXPECT_EQ(columns->AddDataType(nullptr, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(columns->RemoveDataType(0), S_OK);
  EXPECT_EQ(columns->get_ColumnCount(&n), S_OK);
  EXPECT_EQ(n, 3);

  auto value = Make();
  ComPtr<IGPMessage> message;
  // Validation returns S_OK for a fitting and for a foreign value alike. Only the presence of a
  // message tells them apart.
  EXPECT_EQ(type->ValidateValue(value.Get(), nullptr, message.Put()), S_OK);
  EXPECT_FALSE(message);
  auto other = New<IGPValue>(CLSID_GPKaHorizontalFactor);
  EXPECT_EQ(type->ValidateValue(other.Get(), nullptr, message.Put()), S_OK);
  EXPECT_TRUE(message);
  EXPECT_TRUE(value.As<IGPValueTable>());
  EXPECT_TRUE(value.As<IPersist>());
  EXPECT_FALSE(value.As<IGPDescribe>());
  auto versions = value.As<IDocumentVersionSupportGEN>();
  ASSERT_TRUE(versions);
  // Starts as true so that the answer for version 3 must have been written. The limit of 4 agrees
  // with the stream test, where a value saved for versions 0 to 3 writes no bytes.
  VARIANT_BOOL supported = VARIANT_TRUE;
  EXPECT_EQ(versions->IsSupportedAt(3, &supported), S_OK);
  EXPECT_FALSE(supported);
  EXPECT_EQ(versions->IsSupportedAt(4, &supported), S_OK);
  EXPECT_TRUE(supported);
  // Starts as a number so that VT_EMPTY shows the call cleared it: there is nothing to convert for
  // an older version.
  Variant converted = Variant::Long(3);
  EXPECT_EQ(versions->ConvertForVersion(4, converted.Out()), S_OK);
  EXPECT_EQ(converted.vt, VT_EMPTY);
}

TEST_F(FuzzyFunctionTest, DefaultsComeFromTheRastersStatistics) {
  const std::string raster = Raster();
  auto value = New<IGPKaFuzzyFunction>(CLSID_GPKaFuzzyFunction);
  ASSERT_TRUE(value);
  auto path = PathValue(raster);
  // A variable holding the path stands for it.
  ComPtr<IGPVariable> variable;
  ASSERT_EQ(CreateAndRun(CLSID_GPVariable, &variable), S_OK);
  ASSERT_EQ(variable->putref_Value(path.Get()), S_OK);
  // With a raster of 0 to 100, Small, Large, Gaussian and Near take the middle, 50, as number 1,
  // and Linear takes 0 and 100. Some defaults need no raster: 1 and 1 for the MS functions, and 5
  // as the second number of Small. The code 9 belongs to no function and still gives S_OK with
  // both "no default" numbers. The raster pointers are borrowed from path and variable, which
  // outlive the loop.
  struct Case {
    LONG code;
    IUnknown* raster;
    double number1, number2;
  } cases[] = {
      {GPKaFuzzySmall, path.Get(), 50, 5},
      {GPKaFuzzyLarge, variable.Get(), 50, 5},
      {GPKaFuzzyLinear, path.Get(), 0, 100},
      {GPKaFuzzyGaussian, path.Get(), 50, 0.1},
      {GPKaFuzzyNear, path.Get(), 50, 0.1},
      {GPKaFuzzyMSSmall, path.Get(), 1, 1},
      {GPKaFuzzyMSLarge, nullptr, 1, 1},
      {GPKaFuzzySmall, nullptr, kNoNumber1, 5},
      {GPKaFuzzyLinear, nullptr, kNoNumber1, kNoNumber2},
      {9, path.Get(), kNoNumber1, kNoNumber2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + (c.raster ? " with a raster" : " without one"));
    double a = 0, b = 0;
    ASSERT_EQ(value->GetDefaultParameters(c.code, c.raster, &a, &b), S_OK);
    EXPECT_EQ(a, c.number1);
    EXPECT_EQ(b, c.number2);
  }
  double a = 0;
  EXPECT_EQ(value->GetDefaultParameters(GPKaFuzzySmall, path.Get(), &a, nullptr), E_POINTER);
  // No statistics stored, or no raster at all: no raster's defaults.
  for (const std::string& p : {Raster(false), folder_.Path("missing.tif")}) {
    SCOPED_TRACE(p);
    double b = 0;
    // A raster that cannot supply statistics is treated like none at all: the call succeeds and
    // the answer matches that of the Linear row with a null raster. The temporary path value lives
    // until the call has returned.
    ASSERT_EQ(value->GetDefaultParameters(GPKaFuzzyLinear, PathValue(p).Get(), &a, &b), S_OK);
    EXPECT_EQ(a, kNoNumber1);
    EXPECT_EQ(b, kNoNumber2);
  }
  // As host values: empty where there is no default.
  auto ps = Ps(value.Get());
  ComPtr<IGPValue> first, second;
  ASSERT_EQ(ps->GetDefaultValues(GPKaFuzzySmall, path.Get(), first.Put(), second.Put()), S_OK);
  EXPECT_EQ(TextOf(first.Get()), "50");
  EXPECT_EQ(TextOf(second.Get()), "5");
  // Only the number that depends on the raster becomes empty; the fixed 5 is still delivered.
  ASSERT_EQ(ps->GetDefaultValues(GPKaFuzzySmall, nullptr, first.Put(), second.Put()), S_OK);
  EXPECT_TRUE(IsEmptyValue(first.Get()));
  EXPECT_EQ(TextOf(second.Get()), "5");
}

TEST_F(FuzzyFunctionTest, AssignSharesTheValuesAndEqualityComparesThem) {
  auto source = Make("near # 2");
  auto target = Make("Linear 0 255");
  // Text, open number and flags must all replace those of Linear 0 255, which had no open number
  // and no flag set.
  ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
  EXPECT_TRUE(Equal(target.Get(), source.Get()));
  EXPECT_EQ(TextOf(target.Get()), "NEAR  #  2");
  EXPECT_EQ(Flags(target.Get()), std::make_pair(true, false));
  ComPtr<IGPValue> t1, a1, b1, t2, a2, b2;
  ASSERT_EQ(Ps(source.Get())->GetValues(t1.Put(), a1.Put(), b1.Put()), S_OK);
  ASSERT_EQ(Ps(target.Get())->GetValues(t2.Put(), a2.Put(), b2.Put()), S_OK);
  // The same object, not an equal one: after Assign both values refer to the one host number.
  EXPECT_EQ(b1.Get(), b2.Get());
  // The update flags take part in equality.
  ASSERT_EQ(Ps(target.Get())->put_UpdateFlags(VARIANT_FALSE, VARIANT_FALSE), S_OK);
  // Also shows that the flags are not shared as the host values are: clearing them in the target
  // leaves the source's as they were.
  EXPECT_FALSE(Equal(target.Get(), source.Get()));
  EXPECT_FALSE(Equal(Make("Gaussian 10 0.5").Get(), Make("Gaussian 10 0.25").Get()));
  // Numbers are compared by value, so the way they were written, 10 or 10.0, makes no difference.
  EXPECT_TRUE(Equal(Make("Gaussian 10 0.5").Get(), Make("GAUSSIAN 10.0 0.50").Get()));
  // Assigning a value to itself must not lose the parts it is about to take over.
  ASSERT_EQ(source.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
  EXPECT_EQ(TextOf(source.Get()), "NEAR  #  2");
  auto other = New<IClone>(CLSID_GPKaVerticalFactor);
  EXPECT_EQ(target.As<IClone>()->Assign(other.Get()), E_INVALIDARG);
  EXPECT_FALSE(Equal(target.Get(), other.Get()));
}

// The document version travels in the stream, so Save finds it there and needs no extra argument.
// Returns the bytes written, which may be none.
Bytes SaveFor(IUnknown* value, LONG documentVersion) {
  ComPtr<IStream> stream;
  EXPECT_EQ(gp::CreateDocumentStream(documentVersion, stream.Put()), S_OK);
  EXPECT_EQ(QueryAs<IPersistStream>(value)->Save(stream.Get(), TRUE), S_OK);
  Bytes b;
  StreamContent(stream.Get(), &b);
  return b;
}

TEST_F(FuzzyFunctionTest, TheRecordByDocumentVersion) {
  auto value = Make("Gaussian 10 0.5");
  // Saving for these versions succeeds and writes nothing, instead of failing.
  for (LONG v = 0; v <= 3; ++v) EXPECT_TRUE(SaveFor(value.Get(), v).empty()) << "document version " << v;
  for (LONG v = 4; v <= gp::DocumentVersionCurrent; ++v) EXPECT_EQ(RecordVersion(SaveFor(value.Get(), v)), 1);
  for (const char* text : {"Gaussian 10 0.5", "near # 2", "Linear 0 255", "MSSmall # #", "Large -3.25 1e-7"}) {
    SCOPED_TRACE(text);
    auto saved = Make(text);
    Bytes record = SaveRecord(saved.Get());
    // Only the version number is altered, which shows that records of version 0 and 1 are read
    // with the same layout.
    for (std::uint16_t version : {0, 1}) {
      Bytes b = record;
      SetRecordVersion(&b, version);
      // Begins with a different function, so each match below must come from the record.
      auto loaded = Make("Linear 1 2");
      ASSERT_EQ(LoadRecord(loaded.Get(), b), S_OK);
      EXPECT_TRUE(Equal(loaded.Get(), saved.Get()));
      EXPECT_EQ(TextOf(loaded.Get()), TextOf(saved.Get()));
      EXPECT_EQ(Flags(loaded.Get()), Flags(saved.Get()));
      EXPECT_EQ(Code(loaded.Get()), Code(saved.Get()));
      EXPECT_EQ(loaded.As<IPersistStream>()->IsDirty(), S_FALSE);
      // Saving again gives the bytes of the first record, also when the copy that was read carried
      // the other version number.
      EXPECT_EQ(SaveRecord(loaded.Get()), record);
    }
  }
}

TEST_F(FuzzyFunctionTest, DamagedRecordsLeaveTheValueAsItWas) {
  auto saved = Make("near # 2");
  Bytes record = SaveRecord(saved.Get());
  auto loaded = Make("Linear 1 2");
  // Tries each shorter length from 0 bytes up to one byte less than the record. The same value
  // takes all the failed loads, so a partial read that changed it would show in the text check
  // afterwards.
  for (std::size_t n = 0; n < record.size(); ++n) {
    EXPECT_EQ(LoadRecord(loaded.Get(), Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n))), E_FAIL)
        << n << " bytes";
  }
  EXPECT_EQ(TextOf(loaded.Get()), "LINEAR 1 2");
  Bytes newer = record;
  SetRecordVersion(&newer, 2);
  EXPECT_EQ(LoadRecord(loaded.Get(), newer), E_FAIL);

  // Records made by hand: the version, the base record, three objects and
  // the two 1-byte flags.
  auto record3 = [&](IUnknown* type, IUnknown* first, IUnknown* second) {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateMemoryStream(s.Put()), S_OK);
    // Borrows the first 6 bytes of a good record, so these records differ from a real one only in
    // the objects and flags that follow.
    EXPECT_EQ(gp::WriteBytes(s.Get(), record.data(), 6), S_OK);
    for (IUnknown* o : {type, first, second}) EXPECT_EQ(gp::SaveObject(s.Get(), o), S_OK);
    EXPECT_EQ(gp::WriteBool8(s.Get(), false), S_OK);
    EXPECT_EQ(gp::WriteBool8(s.Get(), false), S_OK);
    Bytes b;
    StreamContent(s.Get(), &b);
    return b;
  };
  auto type = Host(CLSID_GPString);
  ASSERT_EQ(SetText(type.Get(), "GAUSSIAN").code, 0);
  auto one = Host(CLSID_GPDouble);
  ASSERT_EQ(SetText(one.Get(), "1").code, 0);
  auto whole = Host(CLSID_GPLong);
  // This record must load first: it proves that the handmade layout is right, so the failures
  // below are due to the objects put in.
  ASSERT_EQ(LoadRecord(loaded.Get(), record3(type.Get(), one.Get(), one.Get())), S_OK);
  EXPECT_EQ(TextOf(loaded.Get()), "GAUSSIAN 1 1");
  // The class of each object is checked: a whole number cannot stand for a double, a double cannot
  // stand for the type text, and a null object is refused.
  EXPECT_EQ(LoadRecord(loaded.Get(), record3(type.Get(), whole.Get(), one.Get())), E_FAIL);
  EXPECT_EQ(LoadRecord(loaded.Get(), record3(one.Get(), one.Get(), one.Get())), E_FAIL);
  EXPECT_EQ(LoadRecord(loaded.Get(), record3(type.Get(), nullptr, one.Get())), E_FAIL);
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    // The number is set through put_Value because the function's own text form and setters refuse
    // such numbers; the record is another way in and needs its own check.
    ComPtr<IGPDouble> notFinite;
    ASSERT_EQ(CreateAndRun(CLSID_GPDouble, &notFinite), S_OK);
    ASSERT_EQ(notFinite->put_Value(bad), S_OK);
    EXPECT_EQ(LoadRecord(loaded.Get(), record3(type.Get(), one.Get(), notFinite.Get())), E_FAIL) << bad;
  }
  EXPECT_EQ(TextOf(loaded.Get()), "GAUSSIAN 1 1");
}

// Returns the status of Deserialize itself, so that a test can tell S_FALSE from S_OK.
// E_UNEXPECTED means the XML could not be turned into data at all.
HRESULT DeserializeText(IUnknown* value, const std::string& xml) {
  ComPtr<IXMLSerializeData> data;
  EXPECT_EQ(gp::XmlDataFromString(xml, data.Put()), S_OK) << xml;
  if (!data) return E_UNEXPECTED;
  return QueryAs<IXMLSerialize>(value)->Deserialize(data.Get());
}

TEST_F(FuzzyFunctionTest, XmlRoundTripsAndElementNames) {
  // The element names of the two numbers depend on the function: MidPoint and Spread for Gaussian
  // and Near, Minimum and Maximum for Linear, MeanMultiples and StdvMultiples for the MS
  // functions.
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  } cases[] = {{"Gaussian 10 0.5", "MidPoint", "Spread"},
               {"near # 2", "MidPoint", "Spread"},
               {"Linear 0 255", "Minimum", "Maximum"},
               {"MSSmall 1 #", "MeanMultiples", "StdvMultiples"},
               {"MSLarge 2 3", "MeanMultiples", "StdvMultiples"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto saved = Make(c.text);
    const std::string xml = ToXml(saved.Get());
    EXPECT_NE(xml.find("xsi:type=\"typens:FuzzyFunctionType\""), std::string::npos);
    // The leading bracket and the trailing space make this find the opening tag of exactly that
    // element, not its closing tag or a longer name.
    const auto at = [&](const std::string& name) { return xml.find("<" + name + " "); };
    EXPECT_LT(at("FuzzyFunctionType"), at(c.first));
    EXPECT_LT(at(c.first), at(c.second));
    EXPECT_LT(at(c.second), at("EnableUpdateNum1"));
    EXPECT_LT(at("EnableUpdateNum1"), at("EnableUpdateNum2"));
    auto loaded = Make("Linear 1 2");
    ASSERT_EQ(gp::ReadXmlString(xml, loaded.Get()), S_OK) << xml;
    EXPECT_TRUE(Equal(loaded.Get(), saved.Get())) << xml;
    EXPECT_EQ(TextOf(loaded.Get()), TextOf(saved.Get()));
    EXPECT_EQ(Code(loaded.Get()), Code(saved.Get()));
  }
}

TEST_F(FuzzyFunctionTest, XmlThatIsIncompleteOrHostile) {
  const std::string xml = ToXml(Make("Gaussian 10 0.5").Get());
  // Cuts an element out together with both of its tags. The element must be present in the
  // Gaussian XML.
  auto without = [&](const std::string& element) {
    const std::size_t from = xml.find("<" + element + " ");
    const std::string close = "</" + element + ">";
    const std::size_t to = xml.find(close, from);
    return xml.substr(0, from) + xml.substr(to + close.size());
  };
  // The text to replace must occur in the XML, as replace throws for a position that was not
  // found. Searching with the brackets, as in ">10<", ties the match to the whole content of an
  // element.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = xml;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // A null shown means that the text is not checked after a failure. A missing flag element gives
  // S_FALSE, yet the function is still read. In the last row the type becomes linear while the
  // numbers stay under MidPoint and Spread; Minimum and Maximum are not there, so both numbers
  // come out open.
  struct Case {
    std::string xml;
    HRESULT status;
    const char* shown;
  } cases[] = {
      {without("EnableUpdateNum2"), S_FALSE, "GAUSSIAN 10 0.5"},
      {without("Spread"), S_OK, "GAUSSIAN 10  # "},  // an absent number is an open one
      {replaced(">0.5<", ">NaN<"), E_FAIL, nullptr},
      {replaced(">10<", ">INF<"), E_FAIL, nullptr},
      {replaced(">10<", ">ten<"), E_FAIL, nullptr},
      {replaced(">GAUSSIAN<", ">linear<"), S_OK, "LINEAR  #   # "},  // the numbers go by the code's names
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto value = Make("Near 1 1");
    EXPECT_EQ(DeserializeText(value.Get(), c.xml), c.status);
    if (c.shown) {
      EXPECT_EQ(TextOf(value.Get()), c.shown);
    }
  }
  // No function text at all: the value is empty.
  auto value = Make("Near 1 1");
  EXPECT_EQ(DeserializeText(value.Get(), without("FuzzyFunctionType")), S_OK);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
}

}  // namespace
}  // namespace ka::test
