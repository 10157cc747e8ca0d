// The cell size value through the loaded library: text forms, the
// explicit-size interface, copying, comparing, and sizes taken from a real
// raster.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gdal.h>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "host/message_catalog.h"
#include "interfaces/ka_simple.h"
#include "interfaces/ka_tables.h"
#include "interfaces/kalmeno_ids.h"
#include "support/temp_folder.h"
#include "support/test_rasters.h"
#include "test_skeleton_support.h"

namespace ka::test {
namespace {

// The last three fields of a cell size record: kind, width, height.
struct CellFields {
  // Kind 1 is MAXOF, 2 is MINOF and 3 an explicit size, as the case tables below pair them. The
  // initial 0 is a kind that no test expects, so a record that could not be read fails the
  // comparisons that follow.
  std::int32_t kind = 0;
  double width = 0;
  double height = 0;
};

// Saves the value as a binary record and reads the size fields back from its end. Counting from
// the end means the layout of whatever precedes them does not matter here.
CellFields FieldsOf(IUnknown* value) {
  Bytes b = SaveRecord(value, 0);
  CellFields f;
  // ADD_FAILURE does not stop the test, so the zeroed fields are returned. Without this exit the
  // unsigned subtraction below could wrap and place the pointer outside the buffer.
  if (b.size() < 22) {
    ADD_FAILURE() << "record too short: " << b.size();
    return f;
  }
  // The tail is 4 bytes of kind plus two 8-byte doubles, 20 in all, so width starts at offset 4
  // and height at 12.
  const std::uint8_t* tail = b.data() + b.size() - 20;
  // Copied byte by byte because the fields sit at arbitrary offsets, where reading through a cast
  // pointer could be misaligned. The bytes are taken in the machine's own order.
  std::memcpy(&f.kind, tail, 4);
  std::memcpy(&f.width, tail + 4, 8);
  std::memcpy(&f.height, tail + 12, 8);
  return f;
}

class CellSizeTest : public LeakChecked<ModuleTest> {
 protected:
  ComPtr<IGPValue> NewCellSize() { return New<IGPValue>(CLSID_GPKaCellSize); }
};

// One text and the whole state expected after it is set. The shown text can say less than the
// fields: "10 20" reads back as "10" while the height stored is 20.
struct TextCase {
  const char* text;
  // False means the text is answered with an invalid-value message, and the value is expected to
  // be empty afterwards.
  bool valid;
  const char* shown;  // GetAsText afterwards
  std::int32_t kind;
  double width;
  double height;
};

// Invalid texts leave the value empty, which reads MAXOF with no size.
const TextCase kTextCases[] = {
    {"maxof", true, "MAXOF", 1, 0, 0},  {"MAXOF", true, "MAXOF", 1, 0, 0},
    {"MinOf", true, "MINOF", 2, 0, 0},  {"MAXOF 20", true, "MAXOF", 1, 0, 0},
    {"25", true, "25", 3, 25, 25},      {"10 20", true, "10", 3, 10, 20},
    {"0.5", true, "0.5", 3, 0.5, 0.5},  {"  30   15 ", true, "30", 3, 30, 15},
    {"1e2", true, "100", 3, 100, 100},  {"0", false, "MAXOF", 1, 0, 0},
    {"-5", false, "MAXOF", 1, 0, 0},    {"", false, "MAXOF", 1, 0, 0},
    {"   ", false, "MAXOF", 1, 0, 0},   {"10 0", false, "MAXOF", 1, 0, 0},
    {"10 -3", false, "MAXOF", 1, 0, 0}, {"10 abc", false, "MAXOF", 1, 0, 0},
    {"nan", false, "MAXOF", 1, 0, 0},   {"no_such_dataset_here.tif", false, "MAXOF", 1, 0, 0},
};

// Each text is checked through four views of the same value: the answer to the call, the empty
// flag, the text read back and the saved fields. "MAXOF 20", for example, is accepted, but the 20
// is dropped and both sizes stay 0.
TEST_F(CellSizeTest, TextFormsSetKindWidthAndHeight) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    auto value = NewCellSize();
    ASSERT_TRUE(value);
    // Start from another state so that an invalid text visibly empties it.
    ASSERT_EQ(SetText(value.Get(), "MINOF").code, 0);
    TextAnswer a = SetText(value.Get(), c.text);
    // An invalid text is no failure of the call: the status is S_OK either way, and the refusal is
    // carried by the message's error flag and code.
    EXPECT_EQ(a.status, S_OK);
    ASSERT_TRUE(a.message);
    if (c.valid) {
      EXPECT_FALSE(a.error);
      EXPECT_EQ(a.code, 0);
    } else {
      EXPECT_TRUE(a.error);
      EXPECT_EQ(a.code, host::kMsgInvalidValue);
    }
    // The flag is what tells a refused text from a real MAXOF, since both read "MAXOF" and save
    // kind 1 with zero sizes.
    EXPECT_EQ(IsEmptyValue(value.Get()), !c.valid);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    CellFields f = FieldsOf(value.Get());
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
  }
}

// A new value must match one emptied by an invalid text: flagged empty, yet reading as MAXOF with
// kind 1. Its XML carries the type name but none of the three size elements, so emptiness is not
// written out as a MAXOF setting.
TEST_F(CellSizeTest, NewValueIsEmptyReadsMaxofAndWritesNoOwnElements) {
  auto value = NewCellSize();
  ASSERT_TRUE(value);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  EXPECT_EQ(TextOf(value.Get()), "MAXOF");
  CellFields f = FieldsOf(value.Get());
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.width, 0);
  EXPECT_EQ(f.height, 0);

  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  ASSERT_EQ(value.As<IXMLSerialize>()->Serialize(data.Get()), S_OK);
  for (const char16_t* name : {u"CellSizeType", u"CellHeight", u"CellWidth"}) {
    LONG index = -1;
    EXPECT_NE(data->Find(Bstr(name).Get(), &index), S_OK) << Utf16ToUtf8(name);
  }
  Bstr typeName;
  data->get_TypeName(typeName.Out());
  EXPECT_EQ(typeName.Utf8(), "GPKaCellSize");
}

// A text and the XML elements it should give. Height stands before width here, the reverse of the
// text form, so "10 20" is listed as 20, 10.
struct XmlCase {
  const char* text;
  const char* kind;
  double height;  // only for VALUE
  double width;
};

// MAXOF and MINOF write the kind element alone; an explicit size adds height and width. A single
// number such as "7.5" writes 7.5 for both.
TEST_F(CellSizeTest, XmlElementsFollowTheKind) {
  const XmlCase cases[] = {
      {"MAXOF", "MAXOF", 0, 0},
      {"minof", "MINOF", 0, 0},
      {"10 20", "VALUE", 20, 10},
      {"7.5", "VALUE", 7.5, 7.5},
  };
  for (const XmlCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = NewCellSize();
    ASSERT_EQ(SetText(value.Get(), c.text).code, 0);
    ComPtr<IXMLSerializeData> data;
    ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
    ASSERT_EQ(value.As<IXMLSerialize>()->Serialize(data.Get()), S_OK);
    // Find fills these positions in. They serve both to read the elements and to compare their
    // order at the end.
    LONG kindAt = -1, heightAt = -1, widthAt = -1;
    ASSERT_EQ(data->Find(Bstr(u"CellSizeType").Get(), &kindAt), S_OK);
    Bstr kind;
    ASSERT_EQ(data->GetString(kindAt, kind.Out()), S_OK);
    EXPECT_EQ(kind.Utf8(), c.kind);
    // Comparing presence with this flag checks both directions: the size elements must be there
    // for VALUE and must be absent for the other kinds.
    bool explicitSize = std::string(c.kind) == "VALUE";
    EXPECT_EQ(data->Find(Bstr(u"CellHeight").Get(), &heightAt) == S_OK, explicitSize);
    EXPECT_EQ(data->Find(Bstr(u"CellWidth").Get(), &widthAt) == S_OK, explicitSize);
    if (explicitSize) {
      double h = 0, w = 0;
      ASSERT_EQ(data->GetDouble(heightAt, &h), S_OK);
      ASSERT_EQ(data->GetDouble(widthAt, &w), S_OK);
      EXPECT_EQ(h, c.height);
      EXPECT_EQ(w, c.width);
      // Kind, then height, then width.
      EXPECT_LT(kindAt, heightAt);
      EXPECT_LT(heightAt, widthAt);
    }
  }
}

// Two values are equal when they read the same, so "10 20" equals "10 30": both read "10". Code
// that needs the heights to match cannot rely on this comparison.
TEST_F(CellSizeTest, EqualityComparesTextForms) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"10 20", "10 30", true},  // the height is not part of the text
      {"10", "10", true},        {"10", "20", false},   {"MAXOF", "maxof", true},
      {"MAXOF", "MINOF", false}, {"MINOF", "5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = NewCellSize();
    auto b = NewCellSize();
    SetText(a.Get(), c.a);
    SetText(b.Get(), c.b);
    // Asked in both directions, since the answer must not depend on which value is the receiver.
    EXPECT_EQ(Equal(a.Get(), b.Get()), c.equal);
    EXPECT_EQ(Equal(b.Get(), a.Get()), c.equal);
  }
}

TEST_F(CellSizeTest, EqualityWithAnotherKindIsFalse) {
  auto value = NewCellSize();
  auto scale = New<IClone>(CLSID_GPEvaluationScale);
  ASSERT_TRUE(scale);
  // Starts as true so that a call which returned S_OK without writing its answer would be caught.
  VARIANT_BOOL equal = VARIANT_TRUE;
  // Comparing with a different class is a valid question with the answer false, while a null on
  // either side is an error.
  EXPECT_EQ(value.As<IClone>()->IsEqual(scale.Get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE);
  EXPECT_EQ(value.As<IClone>()->IsEqual(nullptr, &equal), E_POINTER);
  EXPECT_EQ(value.As<IClone>()->IsEqual(scale.Get(), nullptr), E_POINTER);
}

// Assignment does not carry the height over: the width is used for both sides, so "10 20" arrives
// as 10 by 10. Kinds without a size arrive with zeros.
TEST_F(CellSizeTest, AssignCopiesKindAndWidthAndSquaresTheCell) {
  struct Case {
    const char* source;
    const char* shown;
    std::int32_t kind;
    double size;
  } cases[] = {
      {"10 20", "10", 3, 10},
      {"MINOF", "MINOF", 2, 0},
      {"MAXOF", "MAXOF", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto source = NewCellSize();
    auto target = NewCellSize();
    ASSERT_EQ(SetText(source.Get(), c.source).code, 0);
    // The target starts with a size found in no source, so a width or height left over from before
    // would show, above all for MINOF and MAXOF, which must reset both to 0.
    SetText(target.Get(), "99 98");
    ASSERT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
    EXPECT_EQ(TextOf(target.Get()), c.shown);
    EXPECT_FALSE(IsEmptyValue(target.Get()));
    CellFields f = FieldsOf(target.Get());
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.width, c.size);
    EXPECT_EQ(f.height, c.size);
    // Still equal after "10 20" became 10 by 10, because equality looks at the text and both read
    // "10".
    EXPECT_TRUE(Equal(target.Get(), source.Get()));
  }
}

// Unlike IsEqual, which answers false for another class, Assign reports it as a bad argument. Both
// refusals must leave the old size, including its separate height of 13, untouched.
TEST_F(CellSizeTest, AssignFromAnotherKindChangesNothing) {
  auto target = NewCellSize();
  SetText(target.Get(), "12 13");
  auto scale = New<IClone>(CLSID_GPEvaluationScale);
  EXPECT_EQ(target.As<IClone>()->Assign(scale.Get()), E_INVALIDARG);
  EXPECT_EQ(target.As<IClone>()->Assign(nullptr), E_POINTER);
  CellFields f = FieldsOf(target.Get());
  EXPECT_EQ(f.kind, 3);
  EXPECT_EQ(f.width, 12);
  EXPECT_EQ(f.height, 13);
  EXPECT_FALSE(IsEmptyValue(target.Get()));
}

TEST_F(CellSizeTest, CloneIsAnEqualIndependentCopy) {
  auto value = NewCellSize();
  SetText(value.Get(), "42");
  ComPtr<IClone> copy;
  ASSERT_EQ(value.As<IClone>()->Clone(copy.Put()), S_OK);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(SameObject(copy.Get(), value.Get()));
  EXPECT_EQ(TextOf(copy.Get()), "42");
  // The source is changed after the copy was made; a clone that shared its state would now read
  // "MINOF" too.
  SetText(value.Get(), "MINOF");
  EXPECT_EQ(TextOf(copy.Get()), "42");
}

// The kind decides whether the number counts. With kind 3 a positive number becomes the size, and
// zero or a negative one empties the value while still returning S_OK. With kinds 1 and 2 the
// argument is ignored, so 30 given with kind 1 leaves a width of 0.
TEST_F(CellSizeTest, SetCellSizeTakesNumbersAndStoresOtherKinds) {
  struct Case {
    LONG kind;
    Variant value;
    HRESULT status;
    bool empty;
    const char* shown;
    double width;
  };
  const Case cases[] = {
      {3, Variant::Double(30), S_OK, false, "30", 30},   {3, Variant::Long(12), S_OK, false, "12", 12},
      {3, Variant::Double(0), S_OK, true, "MAXOF", 0},   {3, Variant::Double(-1), S_OK, true, "MAXOF", 0},
      {1, Variant::Double(30), S_OK, false, "MAXOF", 0}, {2, Variant(), S_OK, false, "MINOF", 0},
      {7, Variant::Double(5), S_OK, false, "", 0},  // kept unchecked, reads as nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " vt " << c.value.vt);
    auto value = NewCellSize();
    auto cell = value.As<IGPKaCellSize>();
    ASSERT_TRUE(cell);
    // A valid size to start from, so that emptying the value or replacing its kind is a visible
    // change.
    SetText(value.Get(), "5");
    EXPECT_EQ(cell->SetCellSize(c.kind, &c.value), c.status);
    EXPECT_EQ(IsEmptyValue(value.Get()), c.empty);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    LONG kind = 0;
    // No case expects -1, so a width that GetCellSize failed to write cannot pass for a real 0.
    double width = -1;
    ASSERT_EQ(cell->GetCellSize(&kind, &width), S_OK);
    // An emptied value reports kind 1, not the kind 3 that was asked for.
    EXPECT_EQ(kind, c.empty ? 1 : c.kind);
    EXPECT_EQ(width, c.width);
  }
}

// An argument of the wrong type is treated differently from a bad number: the call fails with
// E_FAIL and the earlier 5 by 6 stays, where a 0 would have emptied the value.
TEST_F(CellSizeTest, SetCellSizeRefusesWhatIsNeitherNumberNorDataset) {
  // A cell size value is itself an object but not a dataset, so this covers the object form of a
  // refused argument.
  auto other = NewCellSize();
  const Variant refused[] = {Variant::Text(u"abc"), Variant::Object(other.Get())};
  for (const Variant& v : refused) {
    SCOPED_TRACE(v.vt);
    auto value = NewCellSize();
    SetText(value.Get(), "5 6");
    EXPECT_EQ(value.As<IGPKaCellSize>()->SetCellSize(3, &v), E_FAIL);
    CellFields f = FieldsOf(value.Get());
    EXPECT_EQ(f.kind, 3);
    EXPECT_EQ(f.width, 5);
    EXPECT_EQ(f.height, 6);
  }
  auto value = NewCellSize();
  LONG kind = 0;
  double width = 0;
  EXPECT_EQ(value.As<IGPKaCellSize>()->GetCellSize(nullptr, &width), E_POINTER);
  EXPECT_EQ(value.As<IGPKaCellSize>()->GetCellSize(&kind, nullptr), E_POINTER);
  EXPECT_EQ(value.As<IGPKaCellSize>()->SetCellSize(3, nullptr), E_POINTER);
}

TEST_F(CellSizeTest, NullArgumentsAreRefused) {
  auto value = NewCellSize();
  EXPECT_EQ(value->GetAsText(nullptr), E_POINTER);
  Bstr text(u"25");
  EXPECT_EQ(value->SetAsText(text.Get(), nullptr), E_POINTER);
  EXPECT_EQ(value.As<IXMLSerialize>()->Serialize(nullptr), E_POINTER);
  EXPECT_EQ(value.As<IXMLSerialize>()->Deserialize(nullptr), E_POINTER);
  EXPECT_EQ(value.As<IPersistStream>()->Save(nullptr, 1), E_POINTER);
  EXPECT_EQ(value.As<IPersistStream>()->Load(nullptr), E_POINTER);
}

// The failure is switched on just while the value is made. The calls below run with creation
// working again and still fail, so the builder is not fetched anew when a text is set. Valid,
// invalid and empty texts are answered alike, with E_FAIL and no message.
TEST_F(CellSizeTest, WithoutAMessageBuilderTextAnswersTheFailure) {
  SetCreationFailure(CLSID_GPMessageBuilder, true);
  auto value = NewCellSize();
  ClearCreationFailures();
  ASSERT_TRUE(value);
  for (const char* text : {"25", "0", ""}) {
    SCOPED_TRACE(text);
    TextAnswer a = SetText(value.Get(), text);
    EXPECT_EQ(a.status, E_FAIL);
    EXPECT_FALSE(a.message);
  }
}

// A folder of rasters made for the test, removed afterwards.
class CellSizeRasterTest : public CellSizeTest {
 protected:
  // The drivers must be registered in the test's own process before the helpers below can create
  // files by driver.
  void SetUp() override {
    CellSizeTest::SetUp();
    GDALAllRegister();
  }

  // A small single-band GeoTIFF with the given cell width and height.
  std::string MakeRaster(const char* name, double cellWidth, double cellHeight) {
    RasterRecipe recipe;
    recipe.columns = 8;
    recipe.rows = 6;
    // The cell contents play no part in these tests; the geometry set below is what they read.
    recipe.cell = [](int, int) { return 0; };
    recipe.left = 500000;
    recipe.top = 4000000;
    recipe.cellWidth = cellWidth;
    recipe.cellHeight = cellHeight;
    return WriteRaster(folder_.Path(name), recipe).path;
  }

  // Makes a dataset that opens properly but has no raster cells: zero columns, rows and bands,
  // with one point layer.
  std::string MakeShapefile(const char* name) {
    std::string path = folder_.Path(name);
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    EXPECT_NE(driver, nullptr);
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    EXPECT_NE(ds, nullptr);
    EXPECT_NE(GDALDatasetCreateLayer(ds, "shapes", nullptr, wkbPoint, nullptr), nullptr);
    // Closing flushes the dataset to disk and releases the handle, so it must come before the path
    // is handed to the code under test.
    GDALClose(ds);
    return path;
  }

  std::string MakeTextFile(const char* name) {
    std::string path = folder_.Path(name);
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    std::fputs("not a dataset\n", f);
    std::fclose(f);
    return path;
  }

  TempFolder folder_{"ka_cellsize"};
};

// The text may be a path, in which case the size is read from the raster and stored as an explicit
// size. The path itself is not kept as the text: "thirty.tif" reads back as "30".
TEST_F(CellSizeRasterTest, ADatasetPathGivesItsCellSize) {
  struct Case {
    const char* file;
    double width;
    double height;
    const char* shown;
  } cases[] = {
      {"thirty.tif", 30, 30, "30"},
      {"quarter.tif", 0.25, 0.25, "0.25"},
      {"oblong.tif", 20, 10, "20"},  // the width stands for both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = MakeRaster(c.file, c.width, c.height);
    auto value = NewCellSize();
    TextAnswer a = SetText(value.Get(), path);
    EXPECT_EQ(a.status, S_OK);
    EXPECT_EQ(a.code, 0);
    EXPECT_FALSE(IsEmptyValue(value.Get()));
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    CellFields f = FieldsOf(value.Get());
    EXPECT_EQ(f.kind, 3);
    EXPECT_EQ(f.width, c.width);
    // Compared with the width on purpose: the 20 by 10 raster must give 20 by 20.
    EXPECT_EQ(f.height, c.width);
  }
}

// The raster is made first and then deleted, so the path is one that would have worked and its
// absence alone makes it invalid.
TEST_F(CellSizeRasterTest, ARemovedDatasetIsInvalid) {
  std::string path = MakeRaster("gone.tif", 30, 30);
  std::filesystem::remove(path);
  auto value = NewCellSize();
  TextAnswer a = SetText(value.Get(), path);
  EXPECT_EQ(a.status, S_OK);
  EXPECT_EQ(a.code, host::kMsgInvalidValue);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
}

// Two ways to have no cell size: a real dataset that holds shapes, and a file that is no dataset
// at all. Given as text, both get the same answer; given as objects they differ, as the last test
// shows.
TEST_F(CellSizeRasterTest, ADatasetWithoutCellsIsInvalid) {
  std::string shapes = MakeShapefile("points.shp");
  std::string notes = MakeTextFile("notes.txt");
  for (const std::string& path : {shapes, notes}) {
    SCOPED_TRACE(path);
    auto value = NewCellSize();
    TextAnswer a = SetText(value.Get(), path);
    EXPECT_EQ(a.status, S_OK);
    EXPECT_EQ(a.code, host::kMsgInvalidValue);
    EXPECT_TRUE(IsEmptyValue(value.Get()));
  }
}

// Without the utilities a path cannot be looked up and counts as an invalid text, but the value
// stays usable: a number set afterwards is accepted.
TEST_F(CellSizeRasterTest, WithoutDataUtilitiesOnlyNumbersAreSizes) {
  std::string path = MakeRaster("unreachable.tif", 30, 30);
  SetCreationFailure(CLSID_GPUtilities, true);
  auto value = NewCellSize();
  ClearCreationFailures();
  ASSERT_TRUE(value);
  EXPECT_EQ(SetText(value.Get(), path).code, host::kMsgInvalidValue);
  EXPECT_TRUE(IsEmptyValue(value.Get()));
  EXPECT_EQ(SetText(value.Get(), "30").code, 0);
  EXPECT_EQ(TextOf(value.Get()), "30");
}

// The message builder and the data utilities are taken when the value is
// made, each refused or not on its own, by the switch or by the
// environment: a value made while one is refused goes without it for its
// whole life, and a value made afterwards has both.
TEST_F(CellSizeRasterTest, HostServicesRefusedAtConstructionStayMissing) {
  const std::string path = MakeRaster("thirty.tif", 30, 30);
  struct Case {
    const char* what;
    bool builder;    // refused
    bool utilities;  // refused
    bool byEnvironment;
  } cases[] = {
      {"neither", false, false, false},
      {"builder by switch", true, false, false},
      {"utilities by switch", false, true, false},
      {"both by switch", true, true, false},
      {"builder by environment", true, false, true},
      {"utilities by environment", false, true, true},
      {"both by environment", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string list;
    if (c.builder) list += GuidToString(CLSID_GPMessageBuilder);
    // The comma goes in only when the builder's identifier is already there, so the list reads
    // "A", "B" or "A,B" and never starts with a separator.
    if (c.utilities) list += (list.empty() ? "" : ",") + GuidToString(CLSID_GPUtilities);
    if (c.byEnvironment) {
      ::setenv("KALMENO_FAIL_CLSID", list.c_str(), 1);
    } else {
      if (c.builder) SetCreationFailure(CLSID_GPMessageBuilder, true);
      if (c.utilities) SetCreationFailure(CLSID_GPUtilities, true);
    }
    // Must stay between arming the refusal and clearing it, since the services are taken during
    // this call.
    auto madeRefused = NewCellSize();
    ::unsetenv("KALMENO_FAIL_CLSID");
    // Both kinds of refusal are cleared whichever one was used, so the second value and the next
    // case start with creation working.
    ClearCreationFailures();
    auto madeAfter = NewCellSize();
    ASSERT_TRUE(madeRefused && madeAfter);

    TextAnswer number = SetText(madeRefused.Get(), "25");
    TextAnswer dataset = SetText(madeRefused.Get(), path);
    // Without a builder every text fails, whether or not the utilities are there, since no message
    // can be made to answer with.
    if (c.builder) {
      EXPECT_EQ(number.status, E_FAIL);
      EXPECT_FALSE(number.message);
      EXPECT_EQ(dataset.status, E_FAIL);
    } else {
      EXPECT_EQ(number.status, S_OK);
      EXPECT_EQ(number.code, 0);
      EXPECT_EQ(dataset.status, S_OK);
      // With a builder the path succeeds or fails by the utilities alone. When they are missing,
      // the 25 set just before is emptied and the value reads "MAXOF"; otherwise the raster's 30
      // replaces it.
      EXPECT_EQ(dataset.code, c.utilities ? host::kMsgInvalidValue : 0);
      EXPECT_EQ(TextOf(madeRefused.Get()), c.utilities ? "MAXOF" : "30");
    }
    TextAnswer later = SetText(madeAfter.Get(), path);
    EXPECT_EQ(later.status, S_OK);
    EXPECT_EQ(later.code, 0);
    EXPECT_EQ(TextOf(madeAfter.Get()), "30");
  }
}

TEST_F(CellSizeRasterTest, SetCellSizeTakesADatasetObject) {
  ComPtr<IGPUtilities> utilities;
  ASSERT_EQ(CreateAndRun(CLSID_GPUtilities, &utilities), S_OK);
  // Turns a path into a data element object. A failure is recorded without stopping, which is why
  // the loop checks each element before using it.
  auto element = [&](const std::string& path) {
    ComPtr<IDataElement> e;
    EXPECT_EQ(utilities->MakeDataElement(Bstr::FromUtf8(path).Get(), e.Put()), S_OK) << path;
    return e;
  };
  struct Case {
    const char* what;
    ComPtr<IDataElement> element;
    HRESULT status;
    bool empty;
    const char* shown;
  };
  // The files and elements are all made here, before the loop, and the elements are held by the
  // table while the cases run.
  const Case cases[] = {
      {"raster", element(MakeRaster("object.tif", 12.5, 12.5)), S_OK, false, "12.5"},
      // A dataset with no cells: the query fails and the value is emptied.
      {"feature class", element(MakeShapefile("lines.shp")), S_OK, true, "MAXOF"},
      // Not a geographic dataset at all: refused, nothing changes.
      {"plain file", element(MakeTextFile("readme.txt")), E_FAIL, false, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.element);
    auto value = NewCellSize();
    // The starting size separates the two unsuccessful outcomes: the feature class empties it
    // although the call returns S_OK, while the plain file fails and leaves the 5 in place.
    SetText(value.Get(), "5");
    Variant v = Variant::Object(c.element.Get());
    EXPECT_EQ(value.As<IGPKaCellSize>()->SetCellSize(3, &v), c.status);
    EXPECT_EQ(IsEmptyValue(value.Get()), c.empty);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
  }
}

}  // namespace
}  // namespace ka::test
