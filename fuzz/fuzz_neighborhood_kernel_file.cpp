// The host's kernel file parser on any bytes: it accepts only complete,
// finite kernels within the limit, and the same answer comes whether the
// bytes arrive whole or in pieces.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "framework/neighborhood_services.h"
#include "fuzz_support.h"
#include "host/neighborhood_kernel_file.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  host::Kernel whole;
  std::string error;
  const bool ok = host::ParseKernelText(text, &whole, &error);
  if (ok) {
    fuzz::Expect(whole.rows >= 1 && whole.columns >= 1, "counts of at least one");
    const std::int64_t cells = std::int64_t{whole.rows} * whole.columns;
    fuzz::Expect(cells <= kMaxNeighborhoodCells, "within the cell limit");
    fuzz::Expect(whole.values.size() == static_cast<std::size_t>(cells), "one number per cell");
    for (double v : whole.values) fuzz::Expect(std::isfinite(v), "finite numbers");
  } else {
    fuzz::Expect(!error.empty(), "a refusal says why");
  }
  // Pieces of three bytes, without the size known in advance: only the
  // size checks may differ, so a whole-text success must be a success here.
  host::KernelParser parser;
  bool fed = true;
  for (std::size_t at = 0; fed && at < size; at += 3) fed = parser.Feed(text.substr(at, 3));
  host::Kernel pieces;
  const bool piecesOk = fed && parser.Finish(&pieces);
  if (ok) {
    fuzz::Expect(piecesOk, "pieces parse what the whole does");
    fuzz::Expect(pieces.values == whole.values, "pieces give the same numbers");
  }
  return 0;
}
