// Reading a picture back: the SVG document a file holds, and the shapes of
// one class in it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace ka::test {

// Parses the file; a file that is no well-formed SVG fails the test.
inline void ParseSvg(const std::string& path, pugi::xml_document* doc) {
  pugi::xml_parse_result r = doc->load_file(path.c_str());
  ASSERT_TRUE(r) << path << ": " << r.description();
  ASSERT_STREQ(doc->document_element().name(), "svg");
  ASSERT_STREQ(doc->document_element().attribute("xmlns").value(), "http://www.w3.org/2000/svg");
}

// Elements whose class list holds `cssClass`.
inline std::vector<pugi::xml_node> WithClass(const pugi::xml_node& root, const char* element,
                                             const std::string& cssClass) {
  std::vector<pugi::xml_node> found;
  for (pugi::xpath_node n : root.select_nodes((std::string(".//") + element).c_str())) {
    std::string classes = std::string(" ") + n.node().attribute("class").value() + " ";
    if (classes.find(" " + cssClass + " ") != std::string::npos) found.push_back(n.node());
  }
  return found;
}

struct SvgPoint {
  double x, y;
};

// The points of a polyline.
inline std::vector<SvgPoint> PolylinePoints(const pugi::xml_node& line) {
  std::vector<SvgPoint> points;
  std::string list = line.attribute("points").value();
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(' ', at);
    if (end == std::string::npos) end = list.size();
    std::string pair = list.substr(at, end - at);
    std::size_t comma = pair.find(',');
    if (comma != std::string::npos)
      points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    at = end + 1;
  }
  return points;
}

}  // namespace ka::test
