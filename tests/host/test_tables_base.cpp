// The host's table value base through a small table of three columns
// (raster, field, weight): records and their operations, the text form,
// the stream record, XML, copy, comparison and the variables it holds.
#include <gdal_rat.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "framework/gp_stream.h"
#include "framework/gp_xml.h"
#include "framework/host_clsids.h"
#include "framework/host_tables.h"
#include "platform/object.h"
#include "support/temp_folder.h"
#include "support/test_class_raster.h"
#include "support/test_rasters.h"
#include "tests/host/test_data_fixture.h"

namespace ka::test {
namespace {

// Drives the table value base class through TestTable, a concrete table with a raster, a field and
// a weight column. The same contents travel as text, stream bytes, XML and clone, and the results
// are compared through Equal and TextOf. TwoRecords supplies the usual starting table, built on
// rasters that Tables writes once and all tests share. The class must be registered before a test
// makes a table by this identifier. Later tests cover the variable expander, the lookup of fields,
// and feature layers over files written by OGR.
constexpr CLSID CLSID_TestTable = MakeGuid("0332A276-90E2-438B-AE3C-99A5895978F0");

// A concrete table adds just its identifiers and its columns; records, text, stream, XML and
// comparison come from the base.
class TestTable : public GPValueTableBase {
 public:
  using Interfaces = InterfaceList<IGPValue, IGPValueTable, IGPValueTableEdit, IGPValueExpression, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>, IXMLSerialize>;
  TestTable() {
    SetClassIds(CLSID_TestTable, GUID_NULL);
    // Gives a new table its columns. A virtual call in a constructor reaches the version of the
    // class being constructed, which here is the one below.
    Clear();
  }
  HRESULT Clear() override {
    // The base clears first and the columns are added afterwards, so a cleared table can take
    // records at once. The order of the calls fixes the column numbers the tests use: 0 raster, 1
    // field, 2 weight.
    GPValueTableBase::Clear();
    AddColumn(Make<IGPDataType>(CLSID_DERasterDatasetType), u"Raster", 45);
    AddColumn(Make<IGPDataType>(CLSID_FieldType), u"Field", 45);
    AddColumn(Make<IGPDataType>(CLSID_GPDoubleType), u"Weight", 45);
    return S_OK;
  }
};

// Registered once, so that Clone makes tables by class identifier.
const bool kRegistered = [] {
  // Runs while the file's static objects are initialized, before its tests start. The bool exists
  // to give this call an initializer to run in.
  RegisterClassObject(CLSID_TestTable, new PlainFactory<TestTable>());
  return true;
}();

// The files of the suite: rasters with and without an attribute table, a
// text file, a folder.
struct TableFiles {
  // Must be the first member: it is built before the paths are filled in and destroyed after them.
  TempFolder folder;
  std::string landuse, slope, plain, dir;
  TableFiles() {
    landuse = WriteClassRaster(folder / "land use.tif");
    RasterRecipe degrees;
    degrees.type = GDT_Float32;
    // Gives values in steps of a half, for example 3.5 at column 3, row 2. These need a
    // floating-point band, and the Value field of this raster is later expected to be of type
    // double.
    degrees.cell = [](int c, int r) { return c * 0.5 + r; };
    slope = WriteRaster(folder / "slope.tif", degrees).path;
    // An existing file that no raster driver should open, for the case where the path is there but
    // the kind is wrong.
    plain = folder.File("notes.txt", "not a raster");
    dir = folder.Path("a folder");
    std::filesystem::create_directory(dir);
  }
};

bool IsEmptyValue(IGPValue* v) {
  VARIANT_BOOL e = VARIANT_FALSE;
  EXPECT_EQ(v->IsEmpty(&e), S_OK);
  return e != VARIANT_FALSE;
}

bool Equal(IUnknown* a, IUnknown* b) {
  auto ca = QueryAs<IClone>(a);
  auto cb = QueryAs<IClone>(b);
  VARIANT_BOOL eq = VARIANT_FALSE;
  // A missing IClone or a failed call is recorded as a failure of its own; otherwise a test that
  // expects inequality would pass on an error.
  if (!ca || !cb || FAILED(ca->IsEqual(cb.Get(), &eq))) ADD_FAILURE() << "IsEqual failed";
  return eq != VARIANT_FALSE;
}

const TableFiles& Tables() {
  // Writes the files on the first call and keeps them until the program ends. Since all tests
  // share them, none may change them.
  static TableFiles files;
  return files;
}

class TableBase : public DataTest {
 protected:
  // Goes through the class identifier, the same route that Clone needs, instead of constructing
  // the class directly.
  static ComPtr<IGPValue> NewTable() {
    ComPtr<IGPValue> t;
    EXPECT_EQ(CreateAndRun(CLSID_TestTable, &t), S_OK);
    return t;
  }
  // Uses EXPECT because gtest's ASSERT macros work only in functions that return void. Code 0
  // means the text was read.
  static ComPtr<IGPValue> Value(REFCLSID clsid, const std::string& text) {
    auto v = Make<IGPValue>(clsid);
    EXPECT_EQ(SetText(v.Get(), text).code, 0) << text;
    return v;
  }
  // A null item is added as an empty element, which the table takes as an absent value.
  static ComPtr<IArray> Array(std::initializer_list<IUnknown*> items) {
    auto a = Make<IArray>(CLSID_Array);
    for (IUnknown* i : items) a->Add(i);
    return a;
  }
  static LONG Count(IUnknown* table) {
    // Starts at -1 so that a call that sets nothing is not mistaken for an empty table.
    LONG n = -1;
    EXPECT_EQ(QueryAs<IGPValueTable>(table)->get_RecordCount(&n), S_OK);
    return n;
  }
  // Tells three outcomes apart in one string: a refused position, a position without a value, and
  // the text of the value.
  static std::string Cell(IUnknown* table, LONG r, LONG c) {
    ComPtr<IGPValue> v;
    if (FAILED(QueryAs<IGPValueTable>(table)->GetValue(r, c, v.Put()))) return "<fail>";
    return v ? TextOf(v.Get()) : "<none>";
  }
  static std::vector<std::uint8_t> Save(IUnknown* table) {
    ComPtr<IStream> s;
    CreateMemoryStream(s.Put());
    // TRUE asks the table to clear its dirty mark on saving; the stream test checks this through
    // IsDirty.
    EXPECT_EQ(QueryAs<IPersistStream>(table)->Save(s.Get(), TRUE), S_OK);
    std::vector<std::uint8_t> bytes;
    StreamContent(s.Get(), &bytes);
    return bytes;
  }
  // Returns the result without judging it, as many callers expect a failure. Each call gets a
  // fresh stream positioned at its start.
  static HRESULT Load(IUnknown* table, const std::vector<std::uint8_t>& bytes) {
    ComPtr<IStream> s;
    CreateMemoryStream(bytes.data(), bytes.size(), s.Put());
    return QueryAs<IPersistStream>(table)->Load(s.Get());
  }
  // A table of two records made from its text.
  static ComPtr<IGPValue> TwoRecords() {
    auto t = NewTable();
    // Semicolons part the records and blanks part the values, so a path such as "land use.tif"
    // must stand in single quotes.
    EXPECT_EQ(SetText(t.Get(), "'" + Tables().landuse + "' Class 0.25;'" + Tables().slope + "' Value 0.75").code, 0);
    return t;
  }
};

TEST_F(TableBase, RecordOperations) {
  auto t = NewTable();
  auto table = QueryAs<IGPValueTable>(t.Get());
  auto edit = QueryAs<IGPValueTableEdit>(t.Get());
  EXPECT_TRUE(IsEmptyValue(t.Get()));
  LONG columns = 0;
  table->get_ColumnCount(&columns);
  EXPECT_EQ(columns, 3);
  auto a = Value(CLSID_GPDouble, "1");
  auto b = Value(CLSID_GPDouble, "2");
  auto c = Value(CLSID_GPDouble, "3");
  // Values go into the weight column; fewer elements than columns leave
  // the rest absent, more are refused.
  EXPECT_EQ(table->AddRecord(Array({nullptr, nullptr, a.Get()}).Get()), S_OK);
  EXPECT_FALSE(IsEmptyValue(t.Get()));
  EXPECT_EQ(table->AddRecord(Array({nullptr, nullptr, c.Get()}).Get()), S_OK);
  // The table holds 1 and 3 at this point; inserting at position 1 moves the 3 down and gives 1,
  // 2, 3.
  EXPECT_EQ(edit->InsertRecord(1, Array({nullptr, nullptr, b.Get()}).Get()), S_OK);
  EXPECT_EQ(table->AddRecord(Array({nullptr}).Get()), S_OK);
  EXPECT_EQ(table->AddRecord(Array({a.Get(), a.Get(), a.Get(), a.Get()}).Get()), E_INVALIDARG);
  EXPECT_EQ(table->AddRecord(nullptr), E_POINTER);
  // An array is a COM object but not a value, so it must be refused as an element.
  auto notValue = Make<IArray>(CLSID_Array);
  EXPECT_EQ(table->AddRecord(Array({notValue.Get()}).Get()), E_INVALIDARG);
  // Three full records and the one without values make 4; the three refused calls have added
  // nothing.
  ASSERT_EQ(Count(t.Get()), 4);
  EXPECT_EQ(Cell(t.Get(), 0, 2), "1");
  EXPECT_EQ(Cell(t.Get(), 1, 2), "2");
  EXPECT_EQ(Cell(t.Get(), 2, 2), "3");
  EXPECT_EQ(Cell(t.Get(), 3, 2), "<none>");
  // Positions out of range.
  ComPtr<IGPValue> v;
  // Rows run from 0 to 3 and columns from 0 to 2, so 4, 3 and -1 are the nearest positions
  // outside. Inserting at 5 would leave a gap after the fourth record.
  EXPECT_EQ(table->GetValue(4, 0, v.Put()), E_FAIL);
  EXPECT_EQ(table->GetValue(0, 3, v.Put()), E_FAIL);
  EXPECT_EQ(table->GetValue(-1, 0, v.Put()), E_FAIL);
  EXPECT_EQ(table->SetValue(0, -1, a.Get()), E_FAIL);
  EXPECT_EQ(edit->InsertRecord(5, Array({}).Get()), E_FAIL);
  EXPECT_EQ(table->RemoveRecord(4), E_FAIL);
  ComPtr<IGPDataType> type;
  EXPECT_EQ(edit->get_DataType(3, type.Put()), E_FAIL);
  EXPECT_EQ(edit->get_DataType(2, type.Put()), S_OK);
  EXPECT_TRUE(QueryAs<IGPDoubleType>(type.Get()));
  // Replace keeps the columns past the array's count.
  EXPECT_EQ(table->SetValue(3, 0, Value(CLSID_DERasterDataset, Tables().slope).Get()), S_OK);
  // A null element clears its column, while an element that is not given leaves its column alone.
  // The raster set just before is therefore gone.
  EXPECT_EQ(edit->ReplaceRecord(3, Array({nullptr, Value(CLSID_Field, "Value").Get()}).Get()), S_OK);
  EXPECT_EQ(Cell(t.Get(), 3, 0), "<none>");
  EXPECT_EQ(Cell(t.Get(), 3, 1), "Value");
  // GetRecord gives the values in column order, absent ones as empty
  // elements.
  ComPtr<IArray> record;
  ASSERT_EQ(table->GetRecord(1, record.Put()), S_OK);
  LONG n = 0;
  record->get_Count(&n);
  EXPECT_EQ(n, 3);
  ComPtr<IUnknown> e0, e2;
  record->get_Element(0, e0.Put());
  record->get_Element(2, e2.Put());
  EXPECT_FALSE(e0);
  // GetRecord hands out the very object that was inserted, so neither adding nor reading a record
  // makes a copy.
  EXPECT_TRUE(SameObject(e2.Get(), b.Get()));
  // RemoveValue sees through variables and removes every record holding
  // the value; with none left the table is empty.
  auto variable = Make<IGPVariable>(CLSID_GPVariable);
  variable->putref_Value(a.Get());
  // Puts the value 1 into the raster column of the third record too. A cell is thus not bound to
  // its column's type, and RemoveValue has to search all columns.
  EXPECT_EQ(table->SetValue(2, 0, a.Get()), S_OK);
  EXPECT_EQ(edit->RemoveValue(QueryAs<IGPValue>(variable.Get()).Get()), S_OK);
  // The first record holds the value in column 2 and the third in column 0, so both go. Those
  // holding 2 and the field "Value" remain, and 2 moves up to row 0.
  EXPECT_EQ(Count(t.Get()), 2);
  EXPECT_EQ(Cell(t.Get(), 0, 2), "2");
  EXPECT_EQ(table->RemoveRecord(0), S_OK);
  // Position 0 works again because the remaining record has moved up.
  EXPECT_EQ(table->RemoveRecord(0), S_OK);
  EXPECT_TRUE(IsEmptyValue(t.Get()));
}

TEST_F(TableBase, TextFormRoundTripsAndLooksFieldsUp) {
  auto t = TwoRecords();
  const std::string text = TextOf(t.Get());
  // Paths with blanks are quoted; the rest stays bare.
  EXPECT_EQ(text, "'" + Tables().landuse + "' Class 0.25;'" + Tables().slope + "' Value 0.75");
  auto again = NewTable();
  ASSERT_EQ(SetText(again.Get(), text).code, 0);
  // Writing what was read gives the same text, so the form is stable over repeated saving and
  // loading.
  EXPECT_EQ(TextOf(again.Get()), text);
  EXPECT_TRUE(Equal(again.Get(), t.Get()));
  // The field comes from the raster's attribute table, with its type.
  ComPtr<IGPValue> field;
  QueryAs<IGPValueTable>(t.Get())->GetValue(0, 1, field.Put());
  LONG type = -1;
  QueryAs<IGPField>(field.Get())->get_Type(&type);
  // The text carries only the name Class, so the type must have been looked up in the raster of
  // the same record.
  EXPECT_EQ(type, GPFieldTypeString);
  QueryAs<IGPValueTable>(t.Get())->GetValue(1, 1, field.Put());
  QueryAs<IGPField>(field.Get())->get_Type(&type);
  // This raster has no attribute table, yet its Value field is found, with a type that suits its
  // floating-point cells.
  EXPECT_EQ(type, GPFieldTypeDouble);
  // Quotes inside a value are doubled; "#" stands for an absent value and
  // a value that reads "#" is quoted.
  auto odd = NewTable();
  auto table = QueryAs<IGPValueTable>(odd.Get());
  table->AddRecord(Array({nullptr, Value(CLSID_Field, "it's").Get(), nullptr}).Get());
  table->AddRecord(Array({nullptr, Value(CLSID_Field, "#").Get(), nullptr}).Get());
  EXPECT_EQ(TextOf(odd.Get()), "# 'it''s' #;# '#' #");
  auto back = NewTable();
  ASSERT_EQ(SetText(back.Get(), TextOf(odd.Get())).code, 0);
  EXPECT_EQ(Cell(back.Get(), 0, 1), "it's");
  EXPECT_EQ(Cell(back.Get(), 1, 1), "#");
  // A bare # comes back as no value, whereas the quoted one above came back as the text #.
  EXPECT_EQ(Cell(back.Get(), 1, 2), "<none>");
  // Blank runs and empty records are passed over.
  auto spaced = NewTable();
  // The semicolons cut this into four pieces, of which only " # Value   2 " holds values, so one
  // record results.
  ASSERT_EQ(SetText(spaced.Get(), " ;; # Value   2 ;").code, 0);
  EXPECT_EQ(TextOf(spaced.Get()), "# Value 2");
}

TEST_F(TableBase, TextThatDoesNotReadLeavesTheTableEmptyWithAClearMessage) {
  const TableFiles& f = Tables();
  struct Case {
    std::string text;
    LONG code;
    const char* says;  // part of the message
  } cases[] = {
      {"", 893, "empty"},
      {" ; ", 893, "empty"},
      {"'" + f.folder.Path("missing.tif") + "' Value 1", 10001, "missing.tif"},
      {"'" + f.dir + "' Value 1", 10001, "a folder"},
      {"'" + f.plain + "' Value 1", 10001, "notes.txt"},
      {"'" + f.slope + "' Value one", 10001, "record 1, Weight 'one'"},
      {"'" + f.slope + "' Value 1 2", 10001, "record 1 has 4 values"},
      {"'" + f.slope + " Value 1", 10001, "is not closed"},
      {"'a'b Value 1", 10001, "followed by more text"},
  };
  // Code 893 stands for text without a single record and 10001 for text that cannot be read.
  // Messages count records from 1 and name the culprit: "Value 1 2" after a path makes 4 values
  // for three columns.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Begins with a filled table, so that finding it empty afterwards shows that the old records
    // were dropped and not kept.
    auto t = TwoRecords();
    Bstr text = Bstr::FromUtf8(c.text);
    ComPtr<IGPMessage> m;
    // The call itself succeeds even for unreadable text; the refusal is reported through the
    // message alone.
    EXPECT_EQ(t->SetAsText(text.Get(), m.Put()), S_OK);
    ASSERT_TRUE(m);
    LONG code = 0;
    m->get_ErrorCode(&code);
    EXPECT_EQ(code, c.code);
    Bstr description;
    m->get_Description(description.Out());
    EXPECT_NE(description.Utf8().find(c.says), std::string::npos) << description.Utf8();
    EXPECT_TRUE(IsEmptyValue(t.Get()));
    EXPECT_EQ(Count(t.Get()), 0);
  }
}

TEST_F(TableBase, StreamRecordRoundTripsAndRefusesDamage) {
  auto t = TwoRecords();
  const auto bytes = Save(t.Get());
  // S_FALSE means no unsaved changes, the result of saving with the clear flag set.
  EXPECT_EQ(QueryAs<IPersistStream>(t.Get())->IsDirty(), S_FALSE);
  auto loaded = NewTable();
  ASSERT_EQ(Load(loaded.Get(), bytes), S_OK);
  EXPECT_TRUE(Equal(loaded.Get(), t.Get()));
  EXPECT_EQ(TextOf(loaded.Get()), TextOf(t.Get()));
  // Every truncation fails and leaves the table as it was.
  auto before = TwoRecords();
  QueryAs<IGPValueTable>(before.Get())->RemoveRecord(1);
  const std::string kept = TextOf(before.Get());
  // Tries every length from 0 up to one byte short. The same table is used throughout, so a load
  // that changed anything before failing would show in its text.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_EQ(Load(before.Get(), cut), E_FAIL) << n;
    ASSERT_EQ(TextOf(before.Get()), kept) << n;
  }
  // Record counts: version 2, base record 4, then the count at 6 and the
  // column count at 10.
  auto withCount = [&](std::uint32_t count, std::uint32_t columns) {
    auto changed = bytes;
    // Two bytes and four bytes come before the count, hence offset 6; the count takes four more,
    // hence 10. memcpy is used because an offset into a byte buffer need not be aligned for a
    // 32-bit integer.
    std::memcpy(changed.data() + 6, &count, 4);
    std::memcpy(changed.data() + 10, &columns, 4);
    return changed;
  };
  // The first two counts are negative when read as signed 32-bit numbers, the third is the largest
  // positive one, and 3 is just one more than the records present. The loader must refuse them
  // all.
  for (std::uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 3u}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(Load(before.Get(), withCount(count, 3)), E_FAIL);
  }
  // The bytes really describe three columns. A stored column count that differs from the table's
  // own is refused, and so is an absurd one.
  EXPECT_EQ(Load(before.Get(), withCount(2, 2)), E_FAIL);
  EXPECT_EQ(Load(before.Get(), withCount(2, 0x80000000u)), E_FAIL);
  EXPECT_EQ(TextOf(before.Get()), kept);
  auto newer = bytes;
  // Changes the first byte of the version; a version the loader does not know must fail instead of
  // being read as the current one.
  newer[0] = 2;
  EXPECT_EQ(Load(before.Get(), newer), E_FAIL);
}

TEST_F(TableBase, XmlRoundTripAndMissingRecords) {
  auto t = TwoRecords();
  std::string xml;
  ASSERT_EQ(gp::WriteXmlString(t.Get(), &xml), S_OK);
  EXPECT_NE(xml.find("Records"), std::string::npos);
  auto back = NewTable();
  ASSERT_EQ(gp::ReadXmlString(xml, back.Get()), S_OK);
  EXPECT_TRUE(Equal(back.Get(), t.Get()));
  // An empty table writes no records and reads back empty.
  auto empty = NewTable();
  ASSERT_EQ(gp::WriteXmlString(empty.Get(), &xml), S_OK);
  EXPECT_EQ(xml.find("Records"), std::string::npos);
  // The target still holds the two records read before, so reading an empty table must also remove
  // what was there.
  ASSERT_EQ(gp::ReadXmlString(xml, back.Get()), S_OK);
  EXPECT_TRUE(IsEmptyValue(back.Get()));
  // A set table without its records is refused.
  ComPtr<IXMLSerializeData> data;
  ASSERT_EQ(gp::CreateXmlSerializeData(data.Put()), S_OK);
  data->AddBoolean(Bstr(u"IsEmpty").Get(), VARIANT_FALSE);
  // The data says the table is not empty but brings no records. This contradiction is an error,
  // not an empty table.
  EXPECT_EQ(QueryAs<IXMLSerialize>(back.Get())->Deserialize(data.Get()), E_FAIL);
  EXPECT_TRUE(IsEmptyValue(back.Get()));
}

TEST_F(TableBase, CopySharesVariablesAndClonesTheRest) {
  auto t = TwoRecords();
  auto variable = Make<IGPVariable>(CLSID_GPVariable);
  variable->put_Name(Bstr(u"w").Get());
  variable->putref_Value(Value(CLSID_GPDouble, "0.5").Get());
  // Replaces the second record's weight by the variable itself, so the cell holds the variable and
  // not its value 0.5.
  QueryAs<IGPValueTable>(t.Get())->SetValue(1, 2, QueryAs<IGPValue>(variable.Get()).Get());
  ComPtr<IClone> copy;
  ASSERT_EQ(QueryAs<IClone>(t.Get())->Clone(copy.Put()), S_OK);
  EXPECT_TRUE(Equal(copy.Get(), t.Get()));
  ComPtr<IGPValue> mine, theirs;
  QueryAs<IGPValueTable>(t.Get())->GetValue(0, 0, mine.Put());
  QueryAs<IGPValueTable>(copy.Get())->GetValue(0, 0, theirs.Put());
  // The two rasters are equal but separate objects, so changing one does not reach the other
  // table.
  EXPECT_FALSE(SameObject(mine.Get(), theirs.Get()));
  QueryAs<IGPValueTable>(copy.Get())->GetValue(1, 2, theirs.Put());
  // Both tables hold the same variable, so a new value given to it shows in the original and in
  // the copy.
  EXPECT_TRUE(SameObject(theirs.Get(), variable.Get()));
  // A changed value makes the tables differ; another kind is never equal.
  QueryAs<IGPValueTable>(copy.Get())->SetValue(0, 2, Value(CLSID_GPDouble, "9").Get());
  // Only the copy has received the 9. The original keeps 0.25 in that cell, which is why the two
  // now differ.
  EXPECT_FALSE(Equal(copy.Get(), t.Get()));
  EXPECT_FALSE(Equal(t.Get(), Value(CLSID_GPDouble, "1").Get()));
  EXPECT_EQ(QueryAs<IClone>(t.Get())->Assign(QueryAs<IClone>(Value(CLSID_GPDouble, "1").Get()).Get()), E_INVALIDARG);
  // A refused Assign must leave the target as it was, with both of its records.
  EXPECT_EQ(Count(t.Get()), 2);
}

TEST_F(TableBase, VariablesOfTheRecords) {
  auto t = TwoRecords();
  auto expression = QueryAs<IGPValueExpression>(t.Get());
  ComPtr<IGPValue> none;
  // Without variables there is nothing to resolve: the call succeeds and returns null, not a copy.
  EXPECT_EQ(expression->ResolveValue(nullptr, none.Put()), S_OK);
  EXPECT_FALSE(none);
  auto variable = Make<IGPVariable>(CLSID_GPVariable);
  variable->put_Name(Bstr(u"Weight").Get());
  variable->putref_Value(Value(CLSID_GPDouble, "0.5").Get());
  QueryAs<IGPValueTable>(t.Get())->SetValue(0, 2, QueryAs<IGPValue>(variable.Get()).Get());
  QueryAs<IGPValueTable>(t.Get())->SetValue(1, 2, QueryAs<IGPValue>(variable.Get()).Get());
  ComPtr<IStringArray> names;
  ASSERT_EQ(expression->GetVariableNames(names.Put()), S_OK);
  LONG n = 0;
  names->get_Count(&n);
  // Two cells hold the variable, but its name is listed once.
  ASSERT_EQ(n, 1);
  ComPtr<IArray> variables;
  ASSERT_EQ(expression->get_Variables(variables.Put()), S_OK);
  variables->get_Count(&n);
  // The variables themselves are listed once per cell, so the same object counts twice here.
  EXPECT_EQ(n, 2);
  // Resolving gives a copy holding what the variables hold.
  ComPtr<IGPValue> resolved;
  ASSERT_EQ(expression->ResolveValue(nullptr, resolved.Put()), S_OK);
  ASSERT_TRUE(resolved);
  ComPtr<IGPValue> held;
  QueryAs<IGPValueTable>(resolved.Get())->GetValue(0, 2, held.Put());
  // The cell of the resolved copy holds the plain value. The original table still has its
  // variables, which the binding below needs.
  EXPECT_FALSE(QueryAs<IGPVariable>(held.Get()));
  EXPECT_EQ(TextOf(held.Get()), "0.5");
  VARIANT_BOOL flag = VARIANT_FALSE;
  QueryAs<IGPValueExpression>(resolved.Get())->get_Resolved(&flag);
  EXPECT_TRUE(flag);
  // Binding another variable of the same name (in any case).
  auto other = Make<IGPVariable>(CLSID_GPVariable);
  other->put_Name(Bstr(u"WEIGHT").Get());
  other->putref_Value(Value(CLSID_GPDouble, "2").Get());
  ASSERT_EQ(expression->putref_Variables(Array({other.Get()}).Get()), S_OK);
  // Looks at the second record to show that binding reaches every cell with that name, not just
  // the first; the value goes from 0.5 to 2.
  EXPECT_EQ(Cell(t.Get(), 1, 2), "2");
}

TEST_F(TableBase, VariableExpander) {
  auto expander = Make<IGPVariableExpander>(CLSID_GPVariableExpander);
  auto elevation = Make<IGPVariable>(CLSID_GPVariable);
  elevation->put_Name(Bstr(u"Elevation").Get());
  elevation->putref_Value(Value(CLSID_GPString, "/data/elev.tif").Get());
  auto empty = Make<IGPVariable>(CLSID_GPVariable);
  // Has a name but no value; its placeholder must stay as written, just like an unknown one.
  empty->put_Name(Bstr(u"nothing").Get());
  auto context = Array({elevation.Get(), empty.Get()});
  // A name counts only between two percent signs inside the same double quotes. In "100%" the
  // second sign is missing, in "%%" the name is, and "%a" closes outside its quotes. Names are
  // listed even if nothing is known for them, and once regardless of case in the first spelling:
  // "%Elevation%" and "%ELEVATION%" list only Elevation.
  struct Case {
    const char* text;
    const char* expanded;
    std::vector<std::string> names;
  } cases[] = {
      {"\"%elevation%\" * 2", "\"/data/elev.tif\" * 2", {"elevation"}},
      {"\"%Elevation%\" + \"%ELEVATION%\"", "\"/data/elev.tif\" + \"/data/elev.tif\"", {"Elevation"}},
      {"%elevation% outside quotes", "%elevation% outside quotes", {}},
      {"\"%unknown%\" + \"%nothing%\"", "\"%unknown%\" + \"%nothing%\"", {"unknown", "nothing"}},
      {"\"100%\" and \"%%\" and \"%a\"%b%", "\"100%\" and \"%%\" and \"%a\"%b%", {}},
      {"\"a%elevation%b\"", "\"a/data/elev.tifb\"", {"elevation"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bstr text = Bstr::FromUtf8(c.text), out;
    ASSERT_EQ(expander->Expand(text.Get(), context.Get(), out.Out()), S_OK);
    EXPECT_EQ(out.Utf8(), c.expanded);
    ComPtr<IStringArray> names;
    // Listing takes no context: it reports what the text refers to, not what can be filled in.
    ASSERT_EQ(expander->ListVariables(text.Get(), names.Put()), S_OK);
    std::vector<std::string> got;
    LONG n = 0;
    names->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      Bstr name;
      names->get_Element(i, name.Out());
      got.push_back(name.Utf8());
    }
    EXPECT_EQ(got, c.names);
  }
  // Without a context nothing is expanded; a single variable is a context.
  Bstr text(u"\"%elevation%\""), out;
  ASSERT_EQ(expander->Expand(text.Get(), nullptr, out.Out()), S_OK);
  EXPECT_EQ(out.Utf8(), "\"%elevation%\"");
  ASSERT_EQ(expander->Expand(text.Get(), elevation.Get(), out.Out()), S_OK);
  EXPECT_EQ(out.Utf8(), "\"/data/elev.tif\"");
  // Replace: every occurrence, left to right; an empty old text changes
  // nothing.
  Bstr all(u"aXbXXc"), from(u"X"), to(u"YY"), none(u"");
  ASSERT_EQ(expander->Replace(all.Get(), from.Get(), to.Get(), out.Out()), S_OK);
  // Each of the three X becomes YY, including the two that stand side by side.
  EXPECT_EQ(out.Utf8(), "aYYbYYYYc");
  ASSERT_EQ(expander->Replace(all.Get(), none.Get(), to.Get(), out.Out()), S_OK);
  // An empty text could be found at any position, so it is treated as no match and the input comes
  // back as it was.
  EXPECT_EQ(out.Utf8(), "aXbXXc");
  EXPECT_EQ(expander->Replace(all.Get(), from.Get(), to.Get(), nullptr), E_POINTER);
}

TEST_F(TableBase, FieldsOfRastersAndTables) {
  auto utilities = QueryAs<IGPUtilitiesFields>(Utilities().Get());
  ASSERT_TRUE(utilities);
  struct Case {
    std::string path;
    // An empty list means that the names are not fixed for this case: the test then only asks for
    // at least one field and leaves firstType unused.
    std::vector<std::string> names;
    LONG firstType;
  } cases[] = {
      {Tables().landuse, {"Value", "Class"}, GPFieldTypeInteger},
      {Tables().slope, {"Value"}, GPFieldTypeDouble},
      {Join(Files().gpkg, "attrs"), {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto dataset =
        Value(c.path == Tables().slope || c.path == Tables().landuse ? CLSID_DERasterDataset : CLSID_DETable, c.path);
    ComPtr<IArray> fields;
    ASSERT_EQ(utilities->GetFields(dataset.Get(), fields.Put()), S_OK);
    LONG n = 0;
    fields->get_Count(&n);
    if (!c.names.empty()) {
      // Stops on a wrong count, because the loop below uses the same index for both lists.
      ASSERT_EQ(n, static_cast<LONG>(c.names.size()));
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IUnknown> f;
        fields->get_Element(i, f.Put());
        EXPECT_EQ(TextOf(QueryAs<IGPValue>(f.Get()).Get()), c.names[static_cast<std::size_t>(i)]);
      }
      ComPtr<IGPValue> found;
      // With the names listed here this always yields "vALUE", so the lookup has to ignore case
      // and still return the field under its own spelling.
      Bstr name = Bstr::FromUtf8(ToUpper(Utf8ToUtf16(c.names[0])).empty() ? "" : "vALUE");
      ASSERT_EQ(utilities->FindField(dataset.Get(), name.Get(), found.Put()), S_OK);
      EXPECT_EQ(TextOf(found.Get()), "Value");
      LONG type = -1;
      QueryAs<IGPField>(found.Get())->get_Type(&type);
      EXPECT_EQ(type, c.firstType);
    } else {
      EXPECT_GT(n, 0);
    }
    ComPtr<IGPValue> missing;
    // An unknown name is a failure with a null result, not a success without a field.
    EXPECT_EQ(utilities->FindField(dataset.Get(), Bstr(u"NoSuchField").Get(), missing.Put()), E_FAIL);
    EXPECT_FALSE(missing);
  }
  ComPtr<IGPValue> none;
  // A string value is no dataset, so the lookup fails although the text names an existing file.
  EXPECT_EQ(utilities->FindField(Value(CLSID_GPString, Tables().plain).Get(), Bstr(u"Value").Get(), none.Put()),
            E_FAIL);
}

}  // namespace
}  // namespace ka::test

namespace ka::test {
namespace {

// Two points (10, 20) and (30, 50) with a real field "elev", written by
// OGR through the named driver; `srs` false leaves the layer without one.
std::string WritePoints(const std::string& path, const char* driver, bool srs) {
  GDALAllRegister();
  GDALDriverH d = GDALGetDriverByName(driver);
  EXPECT_TRUE(d) << driver;
  // The CSV driver writes no geometry unless asked; this option stores the points as text, so that
  // an extent can be read back.
  const char* csvOptions[] = {"GEOMETRY=AS_WKT", nullptr};
  // Zero sizes, zero bands and GDT_Unknown are GDAL's way of creating a dataset for vector layers.
  GDALDatasetH ds = GDALCreate(d, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  EXPECT_TRUE(ds) << path;
  OGRSpatialReferenceH sr = nullptr;
  if (srs) {
    sr = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(sr, 4326);
    // EPSG:4326 puts latitude first by definition. The traditional order keeps x as longitude, so
    // the point (10, 20) stays at x 10 and y 20.
    OSRSetAxisMappingStrategy(sr, OAMS_TRADITIONAL_GIS_ORDER);
  }
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", sr, wkbPoint,
                                           std::string(driver) == "CSV" ? const_cast<char**>(csvOptions) : nullptr);
  OGRFieldDefnH field = OGR_Fld_Create("elev", OFTReal);
  OGR_L_CreateField(layer, field, TRUE);
  // The layer has made its own copy of the definition, so this one is released at once.
  OGR_Fld_Destroy(field);
  const double xy[2][2] = {{10, 20}, {30, 50}};
  for (const auto& p : xy) {
    OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    // The field holds twice the y coordinate: 40 for the first point and 100 for the second.
    OGR_F_SetFieldDouble(f, 0, p[1] * 2);
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, p[0], p[1]);
    // Passes the geometry to the feature, which frees it; destroying g here as well would free it
    // twice.
    OGR_F_SetGeometryDirectly(f, g);
    EXPECT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
    OGR_F_Destroy(f);
  }
  if (sr) OSRDestroySpatialReference(sr);
  // Closing writes out what is still buffered, so the file is complete before a test opens it by
  // path. The layer handle is no longer valid after this.
  GDALClose(ds);
  return path;
}

class FeatureLayers : public DataTest {};

TEST_F(FeatureLayers, OpenOnOgrByPathWithFieldsExtentAndSpatialReference) {
  TempFolder folder;
  struct Case {
    // The GeoPackage is a container, so its layer name is joined to the path; the other files are
    // named by their path alone.
    std::string path;  // what the layer's text names
    bool srs;
  } cases[] = {
      {Join(WritePoints(folder / "pts.gpkg", "GPKG", true), "points"), true},
      {WritePoints(folder / "pts.geojson", "GeoJSON", true), true},
      {WritePoints(folder / "pts.fgb", "FlatGeobuf", true), true},
      {WritePoints(folder / "pts.csv", "CSV", false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto layer = Make<IGPValue>(CLSID_GPFeatureLayer);
    ASSERT_EQ(SetText(layer.Get(), c.path).code, 0);
    ComPtr<IDataElement> element;
    ASSERT_EQ(QueryAs<IGPLayerAccess>(layer.Get())->get_DataElement(element.Put()), S_OK);
    ComPtr<IArray> fields;
    ASSERT_EQ(QueryAs<IGPUtilitiesFields>(Utilities().Get())->GetFields(layer.Get(), fields.Put()), S_OK);
    std::vector<std::string> names;
    LONG n = 0;
    fields->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> f;
      fields->get_Element(i, f.Put());
      names.push_back(TextOf(QueryAs<IGPValue>(f.Get()).Get()));
    }
    // Looks for this one field only, so further fields that a format brings along do no harm.
    EXPECT_NE(std::find(names.begin(), names.end(), "elev"), names.end());
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(QueryAs<IDEGeoDataset>(layer.Get())->get_Extent(extent.Put()), S_OK);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    extent->get_XMin(&x0);
    extent->get_YMin(&y0);
    extent->get_XMax(&x1);
    extent->get_YMax(&y1);
    // Exact comparison is fine, since these small whole numbers have exact doubles. The extent
    // spans the two points: x from 10 to 30 and y from 20 to 50.
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(y0, 20);
    EXPECT_EQ(x1, 30);
    EXPECT_EQ(y1, 50);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(QueryAs<IDEGeoDataset>(layer.Get())->get_SpatialReference(sr.Put()), S_OK);
    // A layer without a reference still returns S_OK and an object, which is marked as unknown.
    // The test is therefore for the marker interface, not for null.
    EXPECT_EQ(!QueryAs<IUnknownCoordinateSystem>(sr.Get()), c.srs);
  }
}

}  // namespace
}  // namespace ka::test
