// What `kalmeno value` does beyond the common options for a weighted
// overlay table: --rescale moves the table to another evaluation scale,
// --validate lists the weighted overlay tool's findings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/host_framework.h"

namespace CLI {
class App;
}

namespace ka::cli {

struct WeightedOverlayOptions {
  bool validate = false;
  std::vector<double> rescale;  // MIN MAX INCREMENT, or empty
};

void AddWeightedOverlayOptions(CLI::App& cmd, WeightedOverlayOptions& o);

bool Wanted(const WeightedOverlayOptions& o);

// ChangeEvaluationScale from the table's scale to MIN MAX INCREMENT. Throws
// CliError (exit 2) when the new scale is not valid, or when the value is no
// weighted overlay table.
void RescaleTable(IGPValue* value, const std::vector<double>& scale);

// The findings of the table's Validate, one text each (trailing line ends
// dropped), and whether a table-wide check failed.
std::vector<std::string> ValidateTable(IGPValue* value, bool* failed);

}  // namespace ka::cli
