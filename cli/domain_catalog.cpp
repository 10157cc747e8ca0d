/*
 * Holds the catalogue of domain classes as constant tables and looks entries up by name. The
 * element lists and example documents are separate constants that kDomains refers to. All of it
 * lives as long as the program, so the span and the pointers handed out stay valid and are not to
 * be freed.
 */
#include "cli/domain_catalog.h"

#include <string>

#include "platform/bstr.h"

namespace ka::cli {

namespace {

constexpr DomainElement kNeighborhoodElements[] = {
    {"NbdTypeArray", "ArrayOfString",
     "shape keywords, in any letter case: RECTANGLE, CIRCLE, ANNULUS, WEDGE, IRREGULAR, WEIGHT, LOWPASS, HIGHPASS "
     "(a word that is no shape keyword reads as RECTANGLE); kept in the order written"},
};

constexpr DomainElement kRemapElements[] = {
    {"RemapTypeArray", "ArrayOfString",
     "kinds of remap, in any letter case: NUMBER (ranges of numbers), STRING (texts); another name reads as a kind no "
     "remap has"},
};

// The text starts right after the opening parenthesis because an XML declaration must be the very
// first thing in a document.
constexpr std::string_view kNeighborhoodExample =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Value xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
       xmlns:xs="http://www.w3.org/2001/XMLSchema"
       xmlns:typens="http://kalmeno.org/xml/geoprocessing"
       xsi:type="typens:GPKaNeighborhoodDomain">
  <NbdTypeArray xsi:type="typens:ArrayOfString">
    <String xsi:type="xs:string">RECTANGLE</String>
    <String xsi:type="xs:string">CIRCLE</String>
  </NbdTypeArray>
</Value>
)";

constexpr std::string_view kRemapExample =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Value xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
       xmlns:xs="http://www.w3.org/2001/XMLSchema"
       xmlns:typens="http://kalmeno.org/xml/geoprocessing"
       xsi:type="typens:GPKaRemapDomain">
  <RemapTypeArray xsi:type="typens:ArrayOfString">
    <String xsi:type="xs:string">NUMBER</String>
  </RemapTypeArray>
</Value>
)";

// The accepted and refused texts must fit the example beside them: the first lists RECTANGLE and
// CIRCLE, so a circle passes and an annulus is refused.
constexpr DomainInfo kDomains[] = {
    {"GPKaNeighborhoodDomain", "GPKaNeighborhood", "restricts a neighborhood to a set of shapes", kNeighborhoodElements,
     "no shape: every neighborhood is refused (a new domain, as a tool makes it, holds all eight)",
     kNeighborhoodExample, "Circle 3 CELL", "Annulus 1 3 CELL"},
    {"GPKaRemapDomain", "GPKaRemap", "restricts a remap to remaps of some kinds", kRemapElements,
     "no kind: every remap is refused", kRemapExample, "1 10;2 20", "oak 1;pine 2"},
};

}  // namespace

std::span<const DomainInfo> Domains() { return kDomains; }

const DomainInfo* FindDomain(std::string_view name) {
  // The second comparison leaves out the first four letters, so remapdomain finds GPKaRemapDomain.
  // substr(4) throws on a name shorter than that, so a new entry needs at least four characters.
  for (const DomainInfo& d : kDomains)
    if (EqualsNoCaseAscii(d.name, name) || EqualsNoCaseAscii(d.name.substr(4), name)) return &d;
  return nullptr;
}

}  // namespace ka::cli
