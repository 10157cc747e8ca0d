// The host's factor table parser on any bytes: it accepts only tables of
// finite numbers, sorted by distinct angles, with factors of 0 or more, and
// every refusal says why.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "host/surface/factor_table_file.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::FactorTable table;
  std::string error;
  if (!host::ParseFactorTable(std::string_view(reinterpret_cast<const char*>(data), size), &table, &error)) {
    fuzz::Expect(!error.empty(), "a refusal says why");
    fuzz::Expect(table.angles.empty(), "a refused table leaves nothing");
    return 0;
  }
  fuzz::Expect(!table.angles.empty() && table.angles.size() == table.factors.size(), "one factor per angle");
  for (std::size_t i = 0; i < table.angles.size(); ++i) {
    fuzz::Expect(std::isfinite(table.angles[i]) && std::isfinite(table.factors[i]), "finite numbers");
    fuzz::Expect(table.factors[i] >= 0, "factors of 0 or more");
    if (i > 0) fuzz::Expect(table.angles[i - 1] < table.angles[i], "distinct angles in order");
    const double f = host::InterpolateFactor(table, table.angles[i]);
    fuzz::Expect(f == table.factors[i], "a row's angle gives the row's factor");
  }
  fuzz::Expect(std::isinf(host::InterpolateFactor(table, std::nextafter(table.angles.back(), INFINITY))),
               "beyond the table no move");
  return 0;
}
