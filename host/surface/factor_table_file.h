// Factor table files of the host cost factor objects: two numeric columns,
// an angle and the factor at that angle (docs/cost_factors.md). Internal to
// libkahost; declared here so that the fuzz targets and benchmarks can
// reach the parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"

namespace ka::host {

// Rows sorted by angle, angles distinct; never empty once read.
struct FactorTable {
  std::vector<double> angles;
  std::vector<double> factors;
};

// The whole text of a table file. False with the reason in `error` when it
// is not one; `out` is then left as it was.
bool ParseFactorTable(std::string_view text, FactorTable* out, std::string* error);

// Reads the table file at a UTF-8 path: a regular file of at most
// kMaxFactorTableBytes, well formed. E_FAIL otherwise, with the reason.
[[nodiscard]] HRESULT ReadFactorTableFile(const std::string& path, FactorTable* out, std::string* error);

// The factor at an angle, interpolated linearly between the two rows
// around it; +infinity outside the table's angles.
double InterpolateFactor(const FactorTable& table, double angle);

}  // namespace ka::host
