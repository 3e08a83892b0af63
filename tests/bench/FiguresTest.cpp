/*
 * Checks that PercentilesOf takes samples in nanoseconds and gives a nearest-rank median and 99th
 * percentile in microseconds, or 0 for both when there are no samples.
 */
#include <gtest/gtest.h>

#include "bench/Figures.h"

namespace {

std::vector<int64_t> OneToUs(int n) {  // 1 us .. n us, shuffled
  std::vector<int64_t> ns;
  for (int i = n; i >= 1; --i) ns.push_back(int64_t{i} * 1000);
  return ns;
}

TEST(BenchFigures, PercentilesAreNearestRankAndZeroWithoutSamples) {
  struct Case {
    int samples;
    double median, p99;
  };
  // Nearest rank is ceil(p * n): 101 samples give ranks 51 and 100.
  const Case cases[] = {
      {0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {100, 50, 99}, {101, 51, 100}, {2000, 1000, 1980},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const Percentiles p = PercentilesOf(OneToUs(c.samples));
    EXPECT_DOUBLE_EQ(p.medianUs, c.median);
    EXPECT_DOUBLE_EQ(p.p99Us, c.p99);
  }
}

}  // namespace
