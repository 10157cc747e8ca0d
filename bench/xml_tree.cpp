// The whole-process floor of reading a value from an XML file: pugixml
// loading the file into its tree (its own reading of the file, parsed where
// it stands) and nothing else. Prints the root element's children, so that
// a run can be checked.
//
//   xml_tree FILE.xml
#include <cstdio>
#include <iterator>

#include <pugixml.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xml_tree FILE.xml\n");
    return 2;
  }
  pugi::xml_document doc;
  if (!doc.load_file(argv[1], pugi::parse_default | pugi::parse_ws_pcdata_single)) return 1;
  const pugi::xml_node root = doc.document_element();
  std::printf("%zu children\n", static_cast<std::size_t>(std::distance(root.begin(), root.end())));
  return 0;
}
