// The records of a host remap as a tool looks values up in them: the first
// record (in the remap's order) that holds a value decides, as the host
// remap's own Lookup does; ranges hold both their bounds. The look-up is a
// binary search over the ranges' bounds, built once per run in n log n.
// Internal to the tool module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/remap_services.h"
#include "platform/com.h"

namespace ka::host::tools {

struct Mapping {
  bool found = false;
  bool toNoData = false;
  std::int32_t value = 0;
};

class NumberLookup {
 public:
  struct Range {
    double from, to;
    Mapping mapping;
  };
  // Ranges in priority order (the first holding a value decides).
  explicit NumberLookup(std::vector<Range> ranges);
  NumberLookup() = default;
  Mapping Find(double value) const;
  bool Empty() const { return points_.empty(); }

 private:
  std::vector<double> points_;
  std::vector<Mapping> at_, after_;  // at points_[i]; between points_[i] and points_[i + 1]
};

// A remap read once through its host remap object.
struct RemapRecords {
  bool isText = false;
  // Number remap: its ranges; text remap: the texts that read as numbers,
  // as single values (so that a number cell finds "12").
  NumberLookup numbers;
  // Text remap: every text, the first record of a text deciding.
  std::unordered_map<std::string, Mapping> texts;
  // The remap's mapping of input NoData, when it has one.
  std::optional<std::int32_t> noData;
  bool Empty() const { return numbers.Empty() && texts.empty(); }
  Mapping FindNumber(double value) const;
  Mapping FindText(const std::string& text) const;
};

// Reads the records of a host remap (IRemap with INumberRemap or
// IStringRemap); refuses another kind. `name` names it in messages.
RemapRecords ReadRemap(IRemap* remap, const char* name);

}  // namespace ka::host::tools
