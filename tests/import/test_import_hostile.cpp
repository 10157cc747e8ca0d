// Documents made to hurt: deep nesting, huge texts, a million nodes, paths
// that climb out of the work directory. Each gives a clear failure or a
// model, and nothing is written anywhere.
#include <unistd.h>
#include <filesystem>

#include "import_support.h"

namespace ka::test {
namespace {

class ImportHostileTest : public ImportTest {};

TEST_F(ImportHostileTest, DeepNestingIsNeverWalkedByRecursion) {
  constexpr int kDepth = 100000;
  std::string deep;
  deep.reserve(kDepth * 24);
  for (int i = 0; i < kDepth; ++i) deep += "<MDNODELIST>";
  for (int i = 0; i < kDepth; ++i) deep += "</MDNODELIST>";
  std::string inLayer;
  for (int i = 0; i < kDepth; ++i) inLayer += "<MDFIELDLIST>";
  for (int i = 0; i < kDepth; ++i) inLayer += "</MDFIELDLIST>";
  // The two nestings reach different readers: the first is a chain of node lists, the second sits
  // in a layer. DERIVED is set because a derived layer takes its fields from its field list, which
  // leads the import into the deep part.
  auto model = ImportOk(
      Doc({Head(), deep,
           E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "deep"), E("MDLAYER", {E("DERIVED", "TRUE"), inLayer})})})}));
  ASSERT_TRUE(model);
  // The outer list holds one (unknown) process node; the last list one
  // variable.
  EXPECT_EQ(Variables(model.Get()).size(), 1u);
  EXPECT_TRUE(Processes(model.Get()).empty());
}

TEST_F(ImportHostileTest, AHundredMegabyteTextIsReadWhole) {
  std::string huge(100u << 20, 'n');
  // The name is 104,857,600 characters long. The cell size is a number of 1,048,576 digits, far
  // beyond the range of a double; the test asks only that the import gets past it.
  std::string xml = "<MDDOC><NAME>" + huge + "</NAME>" +
                    E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "x"), E("MDLAYER", {E("CELLSIZE", "")})})}) +
                    "<MDSPATIALENV><CELLSIZE>" + std::string(1u << 20, '7') + "</CELLSIZE></MDSPATIALENV></MDDOC>";
  // Gives up the first copy of the text before the import starts, since xml already holds the same
  // bytes.
  huge.clear();
  huge.shrink_to_fit();
  auto model = ImportOk(xml);
  ASSERT_TRUE(model);
  Bstr name;
  model->get_ModelName(name.Out());
  // Each letter is one byte in the file and one UTF-16 unit in the name, so the two lengths can be
  // compared directly.
  EXPECT_EQ(name.Length(), 100u << 20);
}

TEST_F(ImportHostileTest, AMillionNodes) {
  constexpr int kNodes = 1000000;
  std::string xml = "<MDDOC>" + Head() + "<MDNODELIST>";
  xml.reserve(kNodes * 8);
  // Even numbers give a data node and odd ones an unknown tag, so a million nodes must leave
  // 500,000 elements in the model.
  for (int i = 0; i < kNodes; ++i) xml += (i % 2) ? "<Q/>" : "<MDLAYERNODE/>";
  xml += "</MDNODELIST></MDDOC>";
  auto model = ImportOk(xml);
  ASSERT_TRUE(model);
  LONG count = 0;
  model->get_ElementCount(&count);
  EXPECT_EQ(count, kNodes / 2) << "one variable per data node; the unknown kinds build nothing";
}

TEST_F(ImportHostileTest, PathsThatClimbOutAreOnlyTexts) {
  TempFolder outside("kalmeno escape");
  std::filesystem::path target = outside.Dir() / "written.txt";
  std::string climbing = folder_.Dir().string() + "/../../" + outside.Dir().filename().string();
  auto model = ImportOk(
      Doc({E("WORKDIR", climbing),
           E("MDNODELIST", {E("MDLAYERNODE", {E("NAME", "up"), E("FILENAME", "../written.txt"),
                                              E("MDLAYER", {E("LAYERTYPE", "FLOATGRID"), E("CELLSIZE", "1")})}),
                            E("MDDERIVEDDATA", {E("NAME", "out"), E("FILENAME", "written.txt"),
                                                E("MDLAYER", {E("LAYERTYPE", "INTEGERGRID")})}),
                            ProcessNode("MDSLOPE", "up", "out", {E("LAYERTYPE", "INTEGERGRID")})})}));
  ASSERT_TRUE(model);
  // The expected path is the plain joining of work directory and file name, with its ".." parts
  // still in it: the importer must not resolve them.
  EXPECT_EQ(TextOf(VariablesNamed(model.Get(), "out")[0].Get()), climbing + "/written.txt");
  EXPECT_TRUE(std::filesystem::is_empty(outside.Dir())) << "the importer writes no file";
  EXPECT_FALSE(std::filesystem::exists(target));
  std::vector<std::string> ours;
  for (auto& e : std::filesystem::directory_iterator(folder_.Dir())) ours.push_back(e.path().filename().string());
  // The document that Import itself wrote is the one file allowed in the folder.
  EXPECT_EQ(ours, std::vector<std::string>{"model.xml"});
}

TEST_F(ImportHostileTest, BytesThatAreNoDocument) {
  // The first case is built with a length because a plain literal would end at its first zero
  // byte. "<MDDOC></mddoc>" fails although the root tag may be in either case: start and end tag
  // still have to match exactly.
  std::string cases[] = {
      std::string("\0\0\0\0", 4), "\xEF\xBB\xBF",         "<", "<MDDOC", "<MDDOC></mddoc>",
      "<?xml version=\"1.0\"?>",  std::string(1000, '<'),
  };
  int i = 0;
  for (const auto& bytes : cases) {
    SCOPED_TRACE(i);
    // The trace above has already taken the value of i, so the number it prints and the number in
    // the file name agree.
    Imported r = Import(bytes, "bad" + std::to_string(i++) + ".xml");
    EXPECT_EQ(r.status, E_FAIL);
    EXPECT_FALSE(r.model);
  }
  // What the XML reader lets through is a document like any other: an
  // entity it does not know stays as written.
  auto model = ImportOk("<!DOCTYPE MDDOC><MDDOC><NAME>&undefined;</NAME></MDDOC>");
  Bstr name;
  model->get_ModelName(name.Out());
  EXPECT_EQ(name.Utf8(), "&undefined;");
}

}  // namespace
}  // namespace ka::test
