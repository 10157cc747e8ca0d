// Texts of the host message codes. The values ask for these codes by number;
// the wording is the host's and may change without touching the library.
#include "host/message_catalog.h"

#include <algorithm>

namespace ka::host {

namespace {

// Ascending by code, so a look-up is a binary search.
constexpr CatalogEntry kCatalog[] = {
    {367, u"The data type of the table's first column is not available."},
    {893, u"The value is empty."},
    {kMsgInvalidValue, u"The value is not valid."},
    {kMsgDataTypeRejected, u"The data type is not accepted here."},
    {kMsgValueRejected, u"The value is not of a kind this data type accepts."},
    {10095, u"The semivariogram model name is not recognised."},
    {10143, u"The value must not be negative."},
    {10146, u"A parameter is missing, malformed or out of range."},
    {10203, u"The high cut angle must lie between 0 and 90 degrees."},
    {10205, u"The low cut angle must lie between -90 and 0 degrees."},
    {10373, u"The cut angle must lie between 0 and 181 degrees."},
    {10374, u"The remap table could not be loaded."},
    {10375, u"A remap record has the wrong number of fields, or NODATA is mapped twice."},
    {10376, u"A remap value may hold only the digits 0 to 9 and the characters '.', ',' and '-'."},
    {10377, u"A new remap value must be a whole number (digits 0 to 9 and '-')."},
    {10378, u"Major range, partial sill and nugget must be given together."},
    {10379, u"The value is not a remap."},
    {10380, u"This kind of remap is not allowed here."},
    {10381, u"The name is not a text or is longer than allowed."},
    {10383, u"The name may hold only letters, digits and '_'."},
    {10384, u"The value is not a neighborhood."},
    {10385, u"This neighborhood shape is not allowed here."},
    {10386, u"The value is not a table."},
    {10387, u"The file extension is not the one required."},
};

// MessageText searches by halving, so an entry out of order would make codes that are listed look
// missing; this stops the build instead. Two entries with the same code still pass, and then the
// first of them is the one answered.
static_assert(std::is_sorted(std::begin(kCatalog), std::end(kCatalog),
                             [](const CatalogEntry& a, const CatalogEntry& b) { return a.code < b.code; }));

}  // namespace

// The span views the static array itself, so it stays valid for the whole run and there is nothing
// to free.
std::span<const CatalogEntry> MessageCatalog() { return kCatalog; }

// The result has text for every code, catalogued or not: 893 gives "The value is empty." and -5
// gives "Error -5".
std::u16string MessageText(LONG code) {
  // The search stops at the first entry whose code is not below the one asked for. Code 900
  // therefore lands on 10001, and only the equality test below tells a hit from a neighbour.
  auto it = std::lower_bound(std::begin(kCatalog), std::end(kCatalog), code,
                             [](const CatalogEntry& e, LONG c) { return e.code < c; });
  // A code above 10387 leaves the iterator at the end, which must be ruled out before it is read.
  if (it != std::end(kCatalog) && it->code == code) return it->text;
  std::string digits = std::to_string(code);
  return u"Error " + std::u16string(digits.begin(), digits.end());
}

}  // namespace ka::host
