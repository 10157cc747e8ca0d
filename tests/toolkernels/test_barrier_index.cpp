// The barrier index answers as a test of the sight line against every
// barrier segment does, on lattice coordinates where sight lines run along
// barriers, end on them and cross at bucket edges.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "host/toolkernels/barrier_index.h"

namespace ka::toolkernels {
namespace {

TEST(BarrierIndex, SameAsEverySegment) {
  std::size_t blocked = 0, open = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    const int span = seed % 3 == 0 ? 8 : 40;
    std::uniform_int_distribution<int> lattice(0, span);
    std::vector<Polyline> barriers(1 + seed % 7);
    for (auto& line : barriers) {
      const int n = 1 + static_cast<int>(rng() % 5);
      for (int i = 0; i < n; ++i) {
        // Some vertices straight along an axis from the last one.
        Vertex v{static_cast<double>(lattice(rng)), static_cast<double>(lattice(rng))};
        if (!line.empty() && rng() % 2) v.y = line.back().y;
        line.push_back(v);
      }
    }
    const BarrierIndex index(barriers);
    std::vector<std::uint32_t> stamp;
    std::uint32_t epoch = 0;
    for (int q = 0; q < 3000; ++q) {
      const Vertex a{lattice(rng) * 0.5, lattice(rng) * 0.5}, b{lattice(rng) * 1.0, lattice(rng) * 0.25};
      bool expected = false;
      for (const auto& line : barriers) {
        if (line.size() == 1) expected = expected || SegmentsIntersect(a, b, line[0], line[0]);
        for (std::size_t k = 1; k < line.size(); ++k)
          expected = expected || SegmentsIntersect(a, b, line[k - 1], line[k]);
      }
      ASSERT_EQ(index.Blocks(a, b, stamp, epoch), expected)
          << "seed " << seed << " (" << a.x << " " << a.y << ") - (" << b.x << " " << b.y << ")";
      (expected ? blocked : open) += 1;
    }
  }
  EXPECT_GT(blocked, 3000u);
  EXPECT_GT(open, 3000u);
}

// Many short barriers of one length along the axes make buckets of that
// size with their edges on the lattice, so that sight lines cross barriers
// exactly on bucket edges and corners.
TEST(BarrierIndex, CrossingsOnBucketEdges) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> lattice(0, 40);
  std::vector<Polyline> barriers;
  for (int i = 0; i < 400; ++i) {
    const double x = lattice(rng), y = lattice(rng);
    barriers.push_back(rng() % 2 ? Polyline{{x, y}, {x + 2, y}} : Polyline{{x, y}, {x, y + 2}});
  }
  const BarrierIndex index(barriers);
  std::vector<std::uint32_t> stamp;
  std::uint32_t epoch = 0;
  std::size_t blocked = 0;
  for (int q = 0; q < 20000; ++q) {
    const Vertex a{static_cast<double>(lattice(rng)), static_cast<double>(lattice(rng))};
    const Vertex b{a.x + (lattice(rng) % 7) - 3, a.y + (lattice(rng) % 7) - 3};
    bool expected = false;
    for (const auto& line : barriers) expected = expected || SegmentsIntersect(a, b, line[0], line[1]);
    ASSERT_EQ(index.Blocks(a, b, stamp, epoch), expected)
        << "(" << a.x << " " << a.y << ") - (" << b.x << " " << b.y << ")";
    blocked += expected;
  }
  EXPECT_GT(blocked, 1000u);
}

TEST(BarrierIndex, SegmentsIntersectCases) {
  struct Case {
    Vertex p, q, a, b;
    bool expected;
  };
  const Case cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},      // proper crossing
      {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true},      // a barrier's end on the line
      {{0, 0}, {2, 0}, {2, 0}, {2, 5}, true},      // at the line's end
      {{0, 0}, {2, 0}, {1, 1e-9}, {1, 5}, false},  // just short of it
      {{0, 0}, {4, 0}, {1, 0}, {3, 0}, true},      // along the line
      {{0, 0}, {4, 0}, {5, 0}, {6, 0}, false},     // on its extension
      {{0, 0}, {4, 4}, {1, 2}, {2, 3}, false},     // parallel beside it
      {{1, 1}, {1, 1}, {0, 0}, {2, 2}, true},      // a point on a barrier
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SegmentsIntersect(k.p, k.q, k.a, k.b), k.expected) << k.a.x << " " << k.a.y;
    EXPECT_EQ(SegmentsIntersect(k.a, k.b, k.p, k.q), k.expected) << k.a.x << " " << k.a.y;
  }
}

}  // namespace
}  // namespace ka::toolkernels
