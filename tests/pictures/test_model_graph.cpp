// The model graph's picture: a legacy model imported through the loaded
// library, drawn by Graphviz and read back. It reads down a page, tells
// variables of one name apart and labels each edge with its parameter.
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "interfaces/ka_import.h"
#include "interfaces/kalmeno_ids.h"
#include "picture_reading.h"
#include "pictures/model_graph.h"
#include "pictures/svg.h"
#include "platform/bstr.h"
#include "support/loaded_module.h"

namespace ka::test {
namespace {

class ModelGraphTest : public ModuleTest {
 protected:
  ComPtr<IGPModel> Import(const char* document) {
    auto importer = New<IPexImport>(CLSID_PexImport);
    if (!importer) return {};
    ComPtr<IUnknown> model;
    Bstr path = Bstr::FromUtf8(std::string(KA_SOURCE_DIR) + "/tests/data/legacy/" + document);
    HRESULT hr = importer->ImportModel(path.Get(), model.Put());
    EXPECT_TRUE(SUCCEEDED(hr)) << HrText(hr);
    return model.As<IGPModel>();
  }

  // The SVG Graphviz draws, parsed.
  void Draw(IGPModel* model, pugi::xml_document* svg) {
    const std::string text = pictures::DrawModelGraph(model, pictures::GraphFormat::Svg);
    ASSERT_TRUE(svg->load_string(text.c_str())) << text.substr(0, 200);
  }

  // Size in points ("2929pt").
  static double Points(const pugi::xml_node& svg, const char* attribute) {
    return std::stod(svg.attribute(attribute).value());
  }

  // The text lines of each node or edge group: <g class="node|edge"> with
  // its <text> children.
  static std::vector<std::vector<std::string>> Texts(const pugi::xml_document& svg, const char* cls) {
    std::vector<std::vector<std::string>> out;
    for (pugi::xpath_node g : svg.select_nodes(("//*[local-name()='g'][@class='" + std::string(cls) + "']").c_str())) {
      std::vector<std::string> lines;
      for (pugi::xpath_node t : g.node().select_nodes(".//*[local-name()='text']"))
        lines.push_back(t.node().text().get());
      out.push_back(lines);
    }
    return out;
  }
};

TEST_F(ModelGraphTest, ATenProcessModelReadsDownThePage) {
  ComPtr<IGPModel> model = Import("site_model.xml");
  ASSERT_TRUE(model);
  pugi::xml_document svg;
  Draw(model.Get(), &svg);
  const double width = Points(svg.document_element(), "width"), height = Points(svg.document_element(), "height");
  auto nodes = Texts(svg, "node");
  ASSERT_EQ(nodes.size(), 24u);  // 10 processes, 14 variables
  // Laid out across, this model was ten times as wide as high: at a
  // page's width its text shrank to a tenth. Down the page it is higher
  // than wide, like the page.
  EXPECT_GT(height, width) << width << " x " << height;
  EXPECT_LT(width, 1000) << width << " x " << height;
  // The text is set in the pictures' font.
  EXPECT_NE(svg.select_node("//*[local-name()='text'][@font-family='DejaVu Sans']"), nullptr);
}

TEST_F(ModelGraphTest, VariablesOfOneNameAreToldApartByTheirPath) {
  ComPtr<IGPModel> model = Import("site_model.xml");
  ASSERT_TRUE(model);
  pugi::xml_document svg;
  Draw(model.Get(), &svg);
  std::set<std::string> labels;
  int suitability = 0;
  for (const auto& lines : Texts(svg, "node")) {
    std::string label;
    for (const std::string& l : lines) label += (label.empty() ? "" : "\n") + l;
    EXPECT_TRUE(labels.insert(label).second) << "two nodes read " << label;
    if (!lines.empty() && lines[0] == "suitability") {
      ++suitability;
      ASSERT_EQ(lines.size(), 2u) << "the name, then the end of the path";
      EXPECT_NE(lines[1].find("suit"), std::string::npos) << lines[1];
    }
  }
  EXPECT_EQ(suitability, 3);
}

TEST_F(ModelGraphTest, EdgesNameTheParameterWithoutTheTool) {
  ComPtr<IGPModel> model = Import("site_model.xml");
  ASSERT_TRUE(model);
  pugi::xml_document svg;
  Draw(model.Get(), &svg);
  auto edges = Texts(svg, "edge");
  ASSERT_GE(edges.size(), 20u);
  std::set<std::string> seen;
  for (const auto& lines : edges) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find(':'), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("_ka"), std::string::npos) << "a tool's name on the edge: " << lines[0];
    seen.insert(lines[0]);
  }
  EXPECT_TRUE(seen.count("in_raster")) << "the parameters' own names";
  EXPECT_TRUE(seen.count("out_raster"));
}

TEST_F(ModelGraphTest, DotTextHasOneStatementPerNodeAndTheSameLabels) {
  ComPtr<IGPModel> model = Import("site_model.xml");
  ASSERT_TRUE(model);
  const std::string dot = pictures::DrawModelGraph(model.Get(), pictures::GraphFormat::Dot);
  const std::regex node(R"(^\s+[vp]\d+\s+\[)", std::regex::multiline);
  EXPECT_EQ(std::distance(std::sregex_iterator(dot.begin(), dot.end(), node), std::sregex_iterator()), 24);
  EXPECT_NE(dot.find("rankdir=TB"), std::string::npos);
  EXPECT_THROW(pictures::DrawModelGraph(nullptr, pictures::GraphFormat::Svg), pictures::PictureError);
}

}  // namespace
}  // namespace ka::test
