// The guard that puts a value's fields back after a refused change: on an
// early return and on an exception the fields are as before, once kept they
// stay as changed.
#include "library/skeleton/restore_on_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ka::test {
namespace {

struct Fields {
  std::vector<int> cells{1, 2, 3};
  std::string name = "before";
  bool empty = true;
};

// A change in the shape every value has: fields changed step by step, then a
// step that may refuse, or throw.
enum class Outcome { Refused, Thrown, Kept };
bool Change(Fields& f, Outcome outcome) {
  skel::RestoreOnFailure guard(f.cells, f.name, f.empty);
  f.cells.assign(100, 7);
  f.name = "after";
  f.empty = false;
  if (outcome == Outcome::Thrown) throw std::runtime_error("step failed");
  if (outcome == Outcome::Refused) return false;
  guard.Keep();
  return true;
}

TEST(RestoreOnFailure, RefusedOrThrownChangesLeaveEveryFieldAsItWas) {
  for (Outcome outcome : {Outcome::Refused, Outcome::Thrown}) {
    Fields f;
    if (outcome == Outcome::Thrown)
      EXPECT_THROW(Change(f, outcome), std::runtime_error);
    else
      EXPECT_FALSE(Change(f, outcome));
    EXPECT_EQ(f.cells, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.name, "before");
    EXPECT_TRUE(f.empty);
  }
}

TEST(RestoreOnFailure, AKeptChangeStays) {
  Fields f;
  EXPECT_TRUE(Change(f, Outcome::Kept));
  EXPECT_EQ(f.cells, std::vector<int>(100, 7));
  EXPECT_EQ(f.name, "after");
  EXPECT_FALSE(f.empty);
}

}  // namespace
}  // namespace ka::test
