// Opening legacy documents and walking them: what makes an import fail, the
// order of the walk (data nodes first, every node list, the model's name
// wherever it stands) and the status that reaches the caller.
#include "import_support.h"
#include "platform/creation.h"

namespace ka::test {
namespace {

class ImportDocumentTest : public ImportTest {};

TEST_F(ImportDocumentTest, NullOutIsAPointerError) {
  auto importer = New<IPexImport>(CLSID_PexImport);
  ASSERT_TRUE(importer);
  Bstr path = Bstr::FromUtf8(Write(Doc({Head()})));
  EXPECT_EQ(importer->ImportModel(path.Get(), nullptr), E_POINTER);
  // After the rejected call the importer must still answer an interface query.
  EXPECT_TRUE(importer.As<IPexImport>());
}

TEST_F(ImportDocumentTest, DocumentsThatCannotBeOpenedFail) {
  struct Case {
    const char* what;
    // The array is filled before the loop starts, so all the files exist at the same time and each
    // Write needs a file name of its own.
    std::string path;
  } cases[] = {
      {"empty path", ""},
      {"no file", folder_.Path("absent.xml")},
      {"a folder", folder_.Dir().string()},
      {"not XML", Write("this is not a model", "text.xml")},
      {"truncated XML", Write("<MDDOC><NAME>x</NAME>", "cut.xml")},
      {"another root", Write("<MODEL><NAME>x</NAME></MODEL>", "root.xml")},
      {"empty file", Write("", "empty.xml")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Imported r = ImportPath(c.path);
    // One status covers every case: a caller cannot tell a missing file from broken XML or from a
    // wrong root element.
    EXPECT_EQ(r.status, E_FAIL);
    EXPECT_FALSE(r.model);
  }
}

TEST_F(ImportDocumentTest, TheRootTagIgnoresCase) {
  auto model = ImportOk("<mddoc><NAME>lower</NAME></mddoc>");
  Bstr name;
  ASSERT_TRUE(model);
  model->get_ModelName(name.Out());
  EXPECT_EQ(name.Utf8(), "lower");
}

TEST_F(ImportDocumentTest, AttributesAreNotRead) {
  auto model = ImportOk("<MDDOC kind=\"x\"><NAME lang=\"en\">Named</NAME></MDDOC>");
  Bstr name;
  model->get_ModelName(name.Out());
  EXPECT_EQ(name.Utf8(), "Named");
}

TEST_F(ImportDocumentTest, TheNameMayFollowTheNodeList) {
  auto model = ImportOk(Doc({E("MDNODELIST", {GridNode("elev")}), E("NAME", "Late name")}));
  Bstr name;
  model->get_ModelName(name.Out());
  EXPECT_EQ(name.Utf8(), "Late name");
}

TEST_F(ImportDocumentTest, ANamelessDataNodeIsNamedByItsTag) {
  // The first node has a file name but no NAME, the second has nothing at all. In both the tag
  // itself becomes the name, with its case kept as written, as "mdDemNode" shows.
  auto model = ImportOk(Doc({E("MDNODELIST", {E("MDLAYERNODE", {E("FILENAME", "f")}), E("mdDemNode", "")})}));
  auto vars = Variables(model.Get());
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(NameOf(vars[0].Get()), "MDLAYERNODE");
  EXPECT_EQ(NameOf(vars[1].Get()), "mdDemNode");
}

TEST_F(ImportDocumentTest, RepeatedNamesMakeOneVariableEach) {
  // Neither an equal name nor one that differs only in case merges nodes, so three nodes give
  // three variables.
  auto model = ImportOk(Doc({E("MDNODELIST", {GridNode("elev"), GridNode("ELEV"), GridNode("elev")})}));
  EXPECT_EQ(Variables(model.Get()).size(), 3u);
}

TEST_F(ImportDocumentTest, DataNodesExistBeforeTheFirstProcessWhateverTheOrder) {
  // The process node stands before both data nodes it names. If nodes were converted strictly in
  // document order, "elev" and "shade" would not exist yet when the process looks for its input
  // and output.
  auto model = ImportOk(Doc({Head(), E("MDNODELIST", {ProcessNode("MDHILLSHADE", "elev", "shade"), GridNode("elev"),
                                                      DerivedNode("shade")})}));
  auto shades = ProcessesOf(model.Get(), "HillShade_ka");
  ASSERT_EQ(shades.size(), 1u);
  auto elev = VariablesNamed(model.Get(), "elev");
  auto shade = VariablesNamed(model.Get(), "shade");
  ASSERT_EQ(elev.size(), 1u);
  ASSERT_EQ(shade.size(), 1u);
  // Parameter 0 is the input and parameter 1 the output; both must be the very variables made from
  // the data nodes, not new ones with the same names.
  EXPECT_TRUE(Holds(shades[0].Get(), 0, elev[0].Get()));
  EXPECT_TRUE(Holds(shades[0].Get(), 1, shade[0].Get()));
}

TEST_F(ImportDocumentTest, EveryNodeListIsConvertedAndNamesAreLookedUpInTheFirst) {
  // The second list's slope reads the input field type of "elev" from the
  // first list; "late" exists only in the second list, so its field is the
  // empty text field (its reclass table is read as texts).
  std::string table =
      E("MDRECLASSTABLE", {E("MDCLASSBREAK", {E("MIN", "0"), E("MAX", "10"), E("INVALUE", "a"), E("OUTVALUE", "1")})});
  auto model =
      ImportOk(Doc({Head(), E("MDNODELIST", {GridNode("elev"), DerivedNode("s1")}),
                    E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "late"), E("MDFIELD", {E("FIELDTYPE", "INTEGER")})}),
                                     DerivedNode("s2"), ProcessNode("MDRECLASS", "elev", "s1", {table}),
                                     ProcessNode("MDRECLASS", "late", "s2", {table})})}));
  auto reclass = ProcessesOf(model.Get(), "Reclassify_ka");
  ASSERT_EQ(reclass.size(), 2u);
  // The single table row carries a range and a single value, so the text shows which reading was
  // chosen. For "elev" MIN, MAX and OUTVALUE give "0 10 1"; for "late", whose INTEGER field is not
  // found, INVALUE and OUTVALUE give "a 1".
  EXPECT_EQ(ParameterText(reclass[0].Get(), 2), "0 10 1");
  EXPECT_EQ(ParameterText(reclass[1].Get(), 2), "a 1");
  // "elev" and "s1" come from the first list, "late" and "s2" from the second, so the second list
  // is converted in full although names are not looked up in it.
  EXPECT_EQ(Variables(model.Get()).size(), 4u);
}

TEST_F(ImportDocumentTest, OnlyTheLastChildsStatusReachesTheCaller) {
  // A process node whose process cannot be made fails its conversion; the
  // walk goes on, and only a failure of the document's last child fails
  // the import.
  std::string failing = ProcessNode("MDRECLASS", "elev", "out");
  SetCreationFailure(CLSID_GPModelProcess, true);
  Imported last = Import(Doc({Head(), E("MDNODELIST", {GridNode("elev"), DerivedNode("out"), failing})}));
  // The same failing list is now followed by an empty MDNODEDOC. That child succeeds, and its
  // status replaces the failure of the list.
  Imported followed =
      Import(Doc({Head(), E("MDNODELIST", {GridNode("elev"), DerivedNode("out"), failing}), E("MDNODEDOC", "")}),
             "followed.xml");
  // Here the node list is again the document's last child, but the failing node stands first
  // inside it. The import must still succeed, so the rule about the last child holds within a list
  // too.
  Imported notLast =
      Import(Doc({Head(), E("MDNODELIST", {failing, GridNode("elev"), DerivedNode("out")})}), "notlast.xml");
  // Switched off before the first check, because a failing ASSERT returns from the test and would
  // skip this line.
  SetCreationFailure(CLSID_GPModelProcess, false);
  EXPECT_EQ(last.status, E_FAIL);
  EXPECT_FALSE(last.model);
  for (const Imported* r : {&followed, &notLast}) {
    EXPECT_TRUE(SUCCEEDED(r->status)) << HrText(r->status);
    ASSERT_TRUE(r->model);
    EXPECT_TRUE(Processes(r->model.Get()).empty());
    // The failed process leaves its data behind: "elev" and "out" are still in the model.
    EXPECT_EQ(Variables(r->model.Get()).size(), 2u);
  }
}

TEST_F(ImportDocumentTest, HostObjectsThatCannotBeMadeFailTheImport) {
  std::string xml = Doc({Head(), E("MDNODELIST", {GridNode("elev")})});
  for (const CLSID* clsid : {&CLSID_LegacyModelDocument, &CLSID_FileStream, &CLSID_GPModel, &CLSID_GPToolLookupProvider,
                             &CLSID_PropertySet}) {
    SCOPED_TRACE(GuidToString(*clsid));
    // The failure is on for this one import only, so that each round tests a single class that
    // cannot be made.
    SetCreationFailure(*clsid, true);
    Imported r = Import(xml);
    SetCreationFailure(*clsid, false);
    EXPECT_EQ(r.status, E_FAIL);
    EXPECT_FALSE(r.model);
  }
  // Without a report sink the import still runs.
  SetCreationFailure(CLSID_PexImportReport, true);
  Imported r = Import(xml);
  SetCreationFailure(CLSID_PexImportReport, false);
  EXPECT_EQ(r.status, S_OK);
  EXPECT_EQ(Variables(r.model.Get()).size(), 1u);
}

TEST_F(ImportDocumentTest, OneImporterBuildsIndependentModels) {
  auto importer = New<IPexImport>(CLSID_PexImport);
  Bstr first = Bstr::FromUtf8(Write(Doc({E("NAME", "one"), E("MDNODELIST", {GridNode("a")})}), "one.xml"));
  Bstr second =
      Bstr::FromUtf8(Write(Doc({E("NAME", "two"), E("MDNODELIST", {GridNode("b"), GridNode("c")})}), "two.xml"));
  ComPtr<IUnknown> m1, m2;
  ASSERT_EQ(importer->ImportModel(first.Get(), m1.Put()), S_OK);
  ASSERT_EQ(importer->ImportModel(second.Get(), m2.Put()), S_OK);
  // Both models are still held here, so different identities really mean two objects and not one
  // address used twice.
  EXPECT_FALSE(SameObject(m1.Get(), m2.Get()));
  EXPECT_EQ(Variables(m1.As<IGPModel>().Get()).size(), 1u);
  EXPECT_EQ(Variables(m2.As<IGPModel>().Get()).size(), 2u);
  // A failed call leaves the next one unharmed.
  ComPtr<IUnknown> m3;
  Bstr absent = Bstr::FromUtf8(folder_.Path("absent.xml"));
  EXPECT_EQ(importer->ImportModel(absent.Get(), m3.Put()), E_FAIL);
  // Checked before m3 is used again as the out parameter of the next call, which would hide
  // anything the failed call had left in it.
  EXPECT_FALSE(m3);
  // Importing the first document again gives one variable, not two or three, so nothing from the
  // earlier calls adds up in the importer.
  ASSERT_EQ(importer->ImportModel(first.Get(), m3.Put()), S_OK);
  EXPECT_EQ(Variables(m3.As<IGPModel>().Get()).size(), 1u);
}

}  // namespace
}  // namespace ka::test
