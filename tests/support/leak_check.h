// Proof that a test released everything it made: the runtime's live counts
// of objects, texts and arrays are the same after the test as before it.
#pragma once

#include <ostream>

#include <gtest/gtest.h>

namespace ka::test {

struct LiveCounts {
  long objects = 0;
  long strings = 0;
  long arrays = 0;
  friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};

LiveCounts CurrentLiveCounts();
std::ostream& operator<<(std::ostream& os, const LiveCounts& c);

// Adds the check to any fixture: LeakChecked<ModuleTest>, or
// LeakChecked<> for a plain test.
template <class Base = ::testing::Test>
class LeakChecked : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    start_ = CurrentLiveCounts();
  }
  void TearDown() override {
    EXPECT_EQ(CurrentLiveCounts(), start_) << "live objects, texts or arrays left behind";
    Base::TearDown();
  }

 private:
  LiveCounts start_;
};

}  // namespace ka::test
