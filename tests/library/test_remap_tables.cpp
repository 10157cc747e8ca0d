// Remap tables named by a path: a folder of CSV files, a GeoPackage and a
// spreadsheet hold the same records and give the same remap; tables that do
// not fit answer 10374; a path that names no table is read as records.
#include <fstream>
#include <string>
#include <vector>

#include "support/test_tables.h"
#include "test_remap_support.h"

namespace ka::test {
namespace {

// Writes a header line from the column names, then a line for a row. Cells are joined with bare
// commas and are not quoted, so names and values here must hold no comma, quote or line break. An
// absent cell becomes an empty field: the row 1, nullopt, 10 is written as "1,,10". The column
// types are ignored, and an empty row list leaves a file with just its header.
void WriteCsv(const std::string& path, const std::vector<Column>& columns, const Rows& rows) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << columns[i].name;
  out << "\n";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << row[i].value_or("");
    out << "\n";
  }
}

// Rows in the order from, to, new value. An absent "to" makes a single-value record and an absent
// new value means NoData, so the four rows between them cover a value, a range, a range to NoData
// and the NODATA record.
const Rows kNumberRows = {
    {"1", std::nullopt, "10"}, {"2", "5", "20"}, {"7", "9", std::nullopt}, {"NODATA", std::nullopt, "0"}};
// kNumberRows as a remap writes them: row 1 drops its empty "to" and gives "1 10", and row 3 fills
// its empty new value and gives "7 9 NODATA". Change the two together.
constexpr char kNumberText[] = "1 10;2 5 20;7 9 NODATA;NODATA 0";
const Rows kTextRows = {{"oak", "1"}, {"red pine", "2"}, {"NODATA", "0"}};
constexpr char kStringText[] = "oak 1;'red pine' 2;NODATA 0";

// Googletest builds a new fixture object for each test, so folder_ and the tables written into it
// are made afresh and no test sees what another did to them.
class RemapTablesTest : public RemapTest {
 protected:
  void SetUp() override {
    RemapTest::SetUp();
    // The number columns as each format keeps them: texts in CSV, typed
    // columns in a GeoPackage and a spreadsheet.
    const std::vector<Column> csvNumbers{{"From", OFTString}, {"To", OFTString}, {"NewValue", OFTString}};
    // "From" stays a text column even here, because its last row holds the word NODATA, which a
    // numeric column could not keep. The odd letter case of "from" and "TO" is deliberate input:
    // the tables must still load, so the fields have to be found whatever their case.
    const std::vector<Column> typedNumbers{{"from", OFTString}, {"TO", OFTReal}, {"NewValue", OFTInteger}};
    const std::vector<Column> texts{{"Text", OFTString}, {"NewValue", OFTInteger}};
    WriteCsv(folder_ / "reclass.csv", csvNumbers, kNumberRows);
    WriteCsv(folder_ / "species.csv", {{"Text", OFTString}, {"NewValue", OFTString}}, kTextRows);
    // Four tables for the edges: misfit has none of the expected field names, fraction has a new
    // value that is no integer, word has a "from" that is no number, and header (written last) has
    // the right fields but no rows.
    WriteCsv(folder_ / "misfit.csv", {{"a", OFTString}, {"b", OFTString}}, {{"1", "2"}});
    WriteCsv(folder_ / "fraction.csv", {{"From", OFTString}, {"NewValue", OFTString}}, {{"1", "2.5"}});
    WriteCsv(folder_ / "word.csv", {{"From", OFTString}, {"NewValue", OFTString}}, {{"abc", "2"}});
    WriteCsv(folder_ / "header.csv", csvNumbers, {});
    WriteTable("GPKG", folder_ / "tables.gpkg", "reclass", typedNumbers, kNumberRows);
    // Names the same file as the call before it. The tests open both reclass and species from
    // tables.gpkg, so this write has to add a table and keep the first; the spreadsheet pair below
    // relies on the same.
    WriteTable("GPKG", folder_ / "tables.gpkg", "species", texts, kTextRows);
    WriteTable("ODS", folder_ / "tables.ods", "reclass", typedNumbers, kNumberRows);
    WriteTable("ODS", folder_ / "tables.ods", "species", texts, kTextRows);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(folder_ / "remap.txt") << "4 40;NODATA 9";
    std::ofstream(folder_ / "not.gpkg", std::ios::binary) << "not a database";
  }

  TempFolder folder_{"kalmeno-remap"};
};

TEST_F(RemapTablesTest, EveryWorkspaceKindGivesTheSameRecords) {
  // A CSV table can be named with or without its extension, while the other two formats take the
  // table name after the file, as if the file were a folder.
  const std::string paths[] = {folder_ / "reclass.csv", folder_ / "reclass", folder_ / "tables.gpkg/reclass",
                               folder_ / "tables.ods/reclass"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    for (const CLSID* clsid : {&CLSID_GPKaNumberRemap, &CLSID_GPKaRemap}) {
      auto value = New<IGPValue>(*clsid);
      TextAnswer answer = SetText(value.Get(), path);
      EXPECT_EQ(answer.status, S_OK);
      EXPECT_EQ(answer.code, 0);
      EXPECT_EQ(TextOf(value.Get()), kNumberText);
      EXPECT_EQ(KindOf(value.Get()), GPKaRemapKindNumber);
    }
  }
}

TEST_F(RemapTablesTest, StringTablesLoadIntoStringRemaps) {
  for (const std::string& path :
       {folder_ / "species.csv", folder_ / "tables.gpkg/species", folder_ / "tables.ods/species"}) {
    SCOPED_TRACE(path);
    auto strings = New<IGPValue>(CLSID_GPKaStringRemap);
    EXPECT_EQ(SetText(strings.Get(), path).code, 0);
    EXPECT_EQ(TextOf(strings.Get()), kStringText);
    // A remap value first tries the table as numbers, which does not fit.
    auto remap = New<IGPValue>(CLSID_GPKaRemap);
    // Code 0 also shows that the error of the failed number attempt does not reach the caller once
    // the string attempt succeeds.
    EXPECT_EQ(SetText(remap.Get(), path).code, 0);
    EXPECT_EQ(TextOf(remap.Get()), kStringText);
    EXPECT_EQ(KindOf(remap.Get()), GPKaRemapKindString);
  }
}

// Covers both ways of not fitting: missing fields (reclass.csv has NewValue but no Text) and cells
// that do not convert ("2.5", "abc"). With GPKaRemap the misfit table fails as numbers and as
// strings. SetAsText still returns S_OK, so the failure shows in the message alone, and no record
// is left behind.
TEST_F(RemapTablesTest, TablesThatDoNotFitAnswer10374) {
  struct Case {
    const char* table;
    const CLSID* clsid;
  } cases[] = {
      {"misfit.csv", &CLSID_GPKaNumberRemap},  {"fraction.csv", &CLSID_GPKaNumberRemap},
      {"word.csv", &CLSID_GPKaNumberRemap},    {"misfit.csv", &CLSID_GPKaStringRemap},
      {"reclass.csv", &CLSID_GPKaStringRemap}, {"misfit.csv", &CLSID_GPKaRemap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto value = New<IGPValue>(*c.clsid);
    TextAnswer answer = SetText(value.Get(), folder_ / c.table);
    EXPECT_EQ(answer.status, S_OK);
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.code, 10374);
    EXPECT_EQ(RecordCount(value.Get()), 0);
  }
}

// A path that opens no table is parsed as remap text, where it makes a record of a single field
// and so answers 10375, the code a lone "1" gets. The header-only table differs: it is found and
// loaded, so it answers 0 with an empty remap. The text file is replaced by its content.
TEST_F(RemapTablesTest, PathsWithoutATableAreReadAsRecords) {
  struct Case {
    std::string text;
    LONG code;
    const char* back;
  } cases[] = {
      {folder_ / "missing.csv", 10375, ""},
      {folder_ / "tables.gpkg/missing", 10375, ""},
      {folder_ / "tables.ods/missing", 10375, ""},
      {folder_ / "not.gpkg/reclass", 10375, ""},
      {folder_ / "remap.txt", 0, "4 40;NODATA 9"},
      {folder_ / "header.csv", 0, ""},
      {"/", 10375, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = New<IGPValue>(CLSID_GPKaNumberRemap);
    TextAnswer answer = SetText(value.Get(), c.text);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(TextOf(value.Get()), c.back);
  }
}

TEST_F(RemapTablesTest, ATableReadsItsFieldsAndRowsInOrder) {
  auto factory = HostObject<ITableWorkspaceFactory>(CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IUnknown> opened;
  ASSERT_EQ(factory->OpenFromPath(Bstr::FromUtf8(folder_ / "tables.gpkg").Get(), opened.Put()), S_OK);
  auto workspace = opened.As<ITableWorkspace>();
  ASSERT_TRUE(workspace);
  ComPtr<IUnknown> found;
  EXPECT_EQ(workspace->OpenTable(Bstr(u"nothing").Get(), found.Put()), E_FAIL);
  ASSERT_EQ(workspace->OpenTable(Bstr(u"reclass").Get(), found.Put()), S_OK);
  auto table = found.As<IWorkspaceTable>();
  ASSERT_TRUE(table);
  LONG index = -1, type = -1;
  // Asked in lower case for a field created as "NewValue", so the lookup must ignore case.
  ASSERT_EQ(table->FindField(Bstr(u"newvalue").Get(), &index), S_OK);
  ASSERT_EQ(table->get_FieldType(index, &type), S_OK);
  EXPECT_EQ(type, GPFieldTypeInteger);
  // S_FALSE counts as success for SUCCEEDED, so callers have to compare the result or look at the
  // index. The index still holds the field found above, which proves that a miss overwrites it
  // with -1.
  EXPECT_EQ(table->FindField(Bstr(u"Other").Get(), &index), S_FALSE);
  EXPECT_EQ(index, -1);
  Variant cell;
  EXPECT_EQ(table->GetValue(0, cell.Out()), E_FAIL);  // before the first row
  std::vector<std::string> seen;
  ASSERT_EQ(table->ResetRows(), S_OK);
  // Compares with S_OK and not with SUCCEEDED, since another success code such as S_FALSE must end
  // the loop too.
  while (table->NextRow() == S_OK) {
    ASSERT_EQ(table->GetValue(0, cell.Out()), S_OK);
    // A cell of another type becomes "?", so it shows up as a mismatch in the comparison below
    // instead of being read as a string it does not hold.
    seen.push_back(cell.vt == VT_BSTR ? ToUtf8(cell.bstrVal) : "?");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "7", "NODATA"}));

  // A folder is no GeoPackage, a GeoPackage no folder of CSV files.
  EXPECT_EQ(factory->OpenFromPath(Bstr::FromUtf8(folder_.Dir().string()).Get(), opened.Put()), E_FAIL);
  auto csv = HostObject<ITableWorkspaceFactory>(CLSID_CsvFolderWorkspaceFactory);
  EXPECT_EQ(csv->OpenFromPath(Bstr::FromUtf8(folder_ / "tables.gpkg").Get(), opened.Put()), E_FAIL);
}

// LoadFromTable must read the whole table before it replaces anything: the new value "2.5" fails
// and the earlier "5 50" survives. SetAsText behaves differently, as a table that does not fit
// leaves no records there.
TEST_F(RemapTablesTest, AFailedLoadLeavesTheRemapAsItWas) {
  auto value = Value(CLSID_GPKaNumberRemap, "5 50");
  auto csv = HostObject<ITableWorkspaceFactory>(CLSID_CsvFolderWorkspaceFactory);
  ComPtr<IUnknown> opened, table;
  ASSERT_EQ(csv->OpenFromPath(Bstr::FromUtf8(folder_.Dir().string()).Get(), opened.Put()), S_OK);
  ASSERT_EQ(opened.As<ITableWorkspace>()->OpenTable(Bstr(u"fraction").Get(), table.Put()), S_OK);
  auto remap = value.As<IGPKaRemap>();
  EXPECT_EQ(remap->LoadFromTable(table.Get()), E_FAIL);
  EXPECT_EQ(TextOf(value.Get()), "5 50");
  EXPECT_EQ(remap->LoadFromTable(nullptr), E_POINTER);
}

}  // namespace
}  // namespace ka::test
