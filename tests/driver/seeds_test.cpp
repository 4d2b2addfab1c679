#include "seeds.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

// --seed 1 and --seed 2 once shared 30 of their 31 point seeds, shifted by one index.
TEST(SeedsFromNumber, NeighbouringNumbersGiveUnrelatedDistinctSets) {
  const int n_param = 30;
  std::set<std::uint64_t> everySeed;
  std::size_t total = 0;
  for (std::uint64_t S : {0ULL, 1ULL, 2ULL, 3ULL, 4ULL, 99ULL, 100ULL, 1ULL << 32, 1ULL << 33,
                          (1ULL << 32) + 1, 18446744073709551615ULL}) {
    const auto seeds = seedsFromNumber(S, n_param);
    ASSERT_EQ(seeds.size(), 31u);
    std::set<std::uint64_t> distinct;
    for (const auto& p : seeds) {
      EXPECT_LT(p.second, 1ULL << 32) << S;
      distinct.insert(p.second);
      everySeed.insert(p.second);
    }
    EXPECT_EQ(distinct.size(), 31u) << S;
    total += seeds.size();
  }
  // Seeds that differ only above bit 31 once gave identical streams.
  EXPECT_EQ(everySeed.size(), total);
}

TEST(SeedsFromNumber, SeedsDependOnlyOnTheNumberAndThePoint) {
  const auto small = seedsFromNumber(7, 5), large = seedsFromNumber(7, 30);
  // A longer sweep keeps the seeds of the shorter one's points.
  for (const auto& p : small) EXPECT_EQ(large.at(p.first), p.second);
  SeedSource source = SeedSource::fromNumber(7, 30);
  EXPECT_EQ(source.seedFor(12), large.at(12));
}

TEST(SeedSource, EntropySeedsOfARunAreDistinct32BitValues) {
  SeedSource source = SeedSource::fromEntropy();
  std::set<std::uint64_t> seeds;
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t seed = source.seedFor(i);
    EXPECT_LT(seed, 1ULL << 32);
    seeds.insert(seed);
  }
  // Independent 32-bit draws would repeat in about one of two thousand such runs.
  EXPECT_EQ(seeds.size(), 2000u);
}

// Replicate 0 runs from the point's seed, so the replicates' seeds must differ from every
// point's and from each other, and must not depend on the run's number of replicates.
TEST(SeedsFromNumber, ReplicateSeedsAreNewAndDependOnlyOnTheNumberThePointAndTheReplicate) {
  const int n_param = 30;
  EXPECT_TRUE(replicateSeedsFromNumber(7, n_param, 1).empty());
  const auto four = replicateSeedsFromNumber(7, n_param, 4);
  ASSERT_EQ(four.size(), 3u * 31u);
  std::set<std::uint64_t> all;
  for (const auto& p : seedsFromNumber(7, n_param)) all.insert(p.second);
  for (const auto& p : four) {
    EXPECT_GE(p.first.second, 1);
    EXPECT_LT(p.second, 1ULL << 32);
    all.insert(p.second);
  }
  EXPECT_EQ(all.size(), 4u * 31u);
  const auto eight = replicateSeedsFromNumber(7, n_param, 8);
  for (const auto& p : four) EXPECT_EQ(eight.at(p.first), p.second);
  SeedSource source = SeedSource::fromNumber(7, n_param, 4);
  EXPECT_EQ(source.replicateSeedFor(12, 3), four.at({12, 3}));
  EXPECT_EQ(source.seedFor(12), seedsFromNumber(7, n_param).at(12));
}

}  // namespace
