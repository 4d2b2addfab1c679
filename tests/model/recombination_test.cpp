#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_real.hpp>
#include <cmath>
#include <limits>
#include <utility>

#include "test_support.hpp"

namespace {

// Index of the entry holding individual r, and the running sum of counts through it.
std::size_t holder(const std::vector<Haplotype>& entries, int r, long* sum) {
  *sum = 0;
  // Individuals are numbered through the entries in list order. With counts 1, 2, 1, 2, individual
  // 2 falls in entry 1, where the running sum is 3.
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (r < (*sum += entries[k].count)) return k;
  // Reached only when r is at least the total count. The caller indexes with the result, so r must
  // be below the population size.
  return entries.size();
}

// One crossover after trait k, from its description, on a plain vector of entries.
std::vector<Haplotype> referenceRecombine(std::vector<Haplotype> entries, int r1, int r2, int k) {
  long s1, s2;
  const std::size_t A = holder(entries, r1, &s1), B = holder(entries, r2, &s2);
  // Counts are positive, so equal running sums mean that both individuals sit in the same entry.
  // Exchanging identical genomes changes nothing, and the list isn't split.
  if (s1 == s2) return entries;
  Haplotype a = entries[A], b = entries[B];
  a.count = b.count = 1;
  // Traits 0 to k inclusive change places. With k = 1, {1, 2, 3} and {4, 5, 6} become a = {4, 5,
  // 3} and b = {1, 2, 6}.
  for (std::size_t i = 0; i < a.phenotypes.size() && static_cast<int>(i) <= k; ++i) {
    a.phenotypes[i] = entries[B].phenotypes[i];
    b.phenotypes[i] = entries[A].phenotypes[i];
  }
  const Haplotype parentA = entries[A], parentB = entries[B];
  std::vector<Haplotype> out;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    Haplotype h = entries[e];
    // A recombinant goes directly before its parent, which gives up one individual and disappears
    // at zero. A parent of count 2 thus becomes the recombinant followed by the parent with count
    // 1.
    if (e == A) {
      out.push_back(a);
      if (--h.count == 0) continue;
    }
    if (e == B) {
      out.push_back(b);
      if (--h.count == 0) continue;
    }
    out.push_back(h);
  }
  return out;
}

TEST(Recombination, ExchangesTheLeadingBlockAndInsertsAtTheParents) {
  ModelParameters params;
  params.g = 3;
  params.N = 6;
  const std::vector<Haplotype> start = {entry({1, 2, 3}, 1), entry({4, 5, 6}, 2),
                                        entry({7, 8, 9}, 1), entry({10, 11, 12}, 2)};
  // The last value, k = 2, covers all three traits and so exchanges whole genomes.
  for (int k : {0, 1, 2}) {
    for (unsigned long seed = 1; seed <= 30; ++seed) {
      params.seed = seed;
      auto model = buildModel(params);
      auto twin = buildModel(params);
      layOut(*model, start);
      model->recombine(k);
      // The twin has drawn nothing since it was built, so its first two draws are the ones
      // recombine() used, in the same order.
      const int r1 = twin->NRng(), r2 = twin->NRng();
      const auto expected = referenceRecombine(start, r1, r2, k);
      const auto entries = model->getHaplotypes();
      ASSERT_EQ(entries.size(), expected.size()) << seed;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        EXPECT_EQ(entries[e].phenotypes, expected[e].phenotypes) << "seed " << seed << " k " << k;
        EXPECT_EQ(entries[e].count, expected[e].count);
        // The replay only copies the parents' fitness, so the expected value is computed from the
        // traits.
        EXPECT_EQ(entries[e].fitness, model->fitnessFunc(entries[e].phenotypes));
      }
    }
  }
}

// Crossovers in a row on genomes of many blocks, recombinants crossing again before any
// reproduction: every entry as the plain description makes it, and its stored log-fitness the
// sum fitnessFunc makes of its values, bit for bit, under every landscape, with one shared or
// per-trait strengths (a neutral trait among them), in both widths of trait values.
TEST(Recombination, CrossoversInARowKeepEveryLogFitnessExact) {
  struct Case {
    const char* name;
    int fit_type;
    int g;
    bool wholeValues;  // the byte store holds them
    bool perTrait;     // strengths of their own, trait 5 neutral
    bool infinite;     // the neutral trait of one entry at infinity, which still scores 0
  };
  const Case cases[] = {
      {"quadratic in bytes", FitType::kQuadratic, 300, true, true, false},
      {"quadratic in doubles", FitType::kQuadratic, 300, false, true, false},
      {"quadratic, a neutral value at infinity", FitType::kQuadratic, 300, false, true, true},
      {"quadratic, one strength", FitType::kQuadratic, 130, true, false, false},
      {"folding", FitType::kFolding, 130, true, true, false},
      {"exponential approximation", FitType::kExpApprox, 200, false, true, false},
      {"step", FitType::kStep, 77, true, false, false},
  };
  // The counts add up to N = 20. The entries of one individual make parents vanish from the list
  // as well as shrink.
  const std::vector<std::uint32_t> counts = {3, 1, 5, 1, 2, 8};
  for (const Case& c : cases) {
    ModelParameters params;
    params.g = c.g;
    params.N = 20;
    params.fit_type = c.fit_type;
    params.seed = 99;
    auto model = buildModel(params);
    auto twin = buildModel(params);
    if (c.perTrait) {
      model->makeUnidenticalSel();
      // Strengths cycle through 0.001 to 0.013 with a period of 13, so trait 13 has the same
      // strength as trait 0.
      for (int i = 0; i < c.g; ++i) model->setSelection(i == 5 ? 0.0 : 0.001 * (1 + i % 13), i);
    }
    std::vector<Haplotype> expected;
    for (std::size_t e = 0; e < counts.size(); ++e) {
      std::vector<double> values;
      // Values run from 40 to 100: trait 10 of entry 2 gets 40 + (70 + 22) % 61 = 71. Adding 0.25
      // makes them fractional, which the byte store can't hold.
      for (int i = 0; i < c.g; ++i)
        values.push_back(40.0 + (i * 7 + 11 * e) % 61 + (c.wholeValues ? 0.0 : 0.25));
      // A plain product of strength 0 and infinity would be NaN, which compares unequal to
      // everything and would fail the fitness check below.
      if (c.infinite && e == 0) values[5] = std::numeric_limits<double>::infinity();
      expected.push_back(entry(values, counts[e]));
    }
    layOut(*model, expected);
    for (int event = 0; event < 60; ++event) {
      // Every fifth event exchanges whole genomes; the others scatter the crossover point, such as
      // 148 % 130 = 18 for event 4 with 130 traits.
      const int k = event % 5 == 0 ? c.g - 1 : (event * 37) % c.g;
      model->recombine(k);
      const int r1 = twin->NRng(), r2 = twin->NRng();
      // The replay continues from its own last result, so one mismatch would spoil all later
      // events. That is why the checks below stop at the first.
      expected = referenceRecombine(expected, r1, r2, k);
      const auto entries = model->getHaplotypes();
      ASSERT_EQ(entries.size(), expected.size()) << c.name << " event " << event;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        ASSERT_EQ(entries[e].phenotypes, expected[e].phenotypes) << c.name << " event " << event;
        ASSERT_EQ(entries[e].count, expected[e].count) << c.name << " event " << event;
        ASSERT_EQ(entries[e].fitness, model->fitnessFunc(entries[e].phenotypes))
            << c.name << " event " << event << " entry " << e;
      }
      ASSERT_NO_THROW(model->verify());
    }
    // Crossovers only move existing values around, so the width chosen at the start must still
    // hold at the end.
    EXPECT_EQ(model->getStorageCounts().valuesInBytes, c.wholeValues) << c.name;
  }
}

// A whole generation of crossovers replayed from its description on a plain vector of
// entries, edited in place: the Poisson number of events, then per event the crossover trait
// and the two individuals.
struct ReferenceCrossovers {
  boost::mt19937 engine;
  boost::uniform_real<double> uniform = boost::uniform_real<double>(0, 1);
  std::vector<Haplotype> entries;

  int intRng(int n) {
    int r = n;
    while (r == n) r = static_cast<int>(std::floor(uniform(engine) * n));
    return r;
  }
  void applyRecombinations(int N, int g, double meanEvents) {
    const int n = boost::random::poisson_distribution<int, double>(meanEvents)(engine);
    for (int event = 0; event < n; ++event) {
      const int k = intRng(g);
      const int r1 = intRng(N), r2 = intRng(N);
      long s1, s2;
      const std::size_t A = holder(entries, r1, &s1), B = holder(entries, r2, &s2);
      if (s1 == s2) continue;
      Haplotype a = entries[A], b = entries[B];
      a.count = b.count = 1;
      for (int i = 0; i <= k; ++i) {
        a.phenotypes[i] = entries[B].phenotypes[i];
        b.phenotypes[i] = entries[A].phenotypes[i];
      }
      // Each recombinant stands just before its parent, or in its place when the parent is
      // emptied; the later place first, so that the earlier stays where it is.
      auto place = [&](std::size_t at, Haplotype child) {
        if (--entries[at].count == 0)
          entries[at] = std::move(child);
        else
          entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
      };
      if (A > B) {
        place(A, std::move(a));
        place(B, std::move(b));
      } else {
        place(B, std::move(b));
        place(A, std::move(a));
      }
    }
  }
};

// Thousands of crossovers in one generation of long genomes: first among large entries, whose
// recombinants share their blocks and leave garbage that is collected while the generation's
// crossovers go on, later between entries of one, which cross in place. Every entry is still
// what the description makes, with its log-fitness the sum fitnessFunc makes of its values.
TEST(Recombination, AGenerationOfManyCrossoversCollectsItsGarbageAndKeepsEveryValue) {
  ModelParameters params;
  params.N = 1000;
  params.g = 600;
  params.rho = 0.1;
  params.seed = 4321;
  auto model = buildModel(params);
  ReferenceCrossovers reference;
  reference.engine.seed(4321u);
  const std::vector<std::uint32_t> counts = {200, 1, 300, 99, 400};
  for (std::size_t e = 0; e < counts.size(); ++e) {
    std::vector<double> values;
    for (int i = 0; i < params.g; ++i) values.push_back(40.25 + (i * 7 + 11 * e) % 61);
    reference.entries.push_back(entry(values, counts[e]));
  }
  layOut(*model, reference.entries);
  const std::uint64_t collections = model->getStorageCounts().genomeCollections;
  model->applyRecombinations();
  reference.applyRecombinations(params.N, params.g, (params.g * params.L) * params.rho);
  EXPECT_GT(model->getStorageCounts().genomeCollections, collections);
  ASSERT_NO_THROW(model->verify());
  const auto entries = model->getHaplotypes();
  ASSERT_EQ(entries.size(), reference.entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) {
    EXPECT_EQ(entries[e].phenotypes, reference.entries[e].phenotypes) << e;
    EXPECT_EQ(entries[e].count, reference.entries[e].count) << e;
    EXPECT_EQ(entries[e].fitness, model->fitnessFunc(entries[e].phenotypes)) << e;
  }
}

TEST(Recombination, AdjacentSingletonsBecomeTheirRecombinantsInPlace) {
  // Full exchange (k = g - 1) of two count-1 neighbours: a then b where A and B stood.
  ModelParameters params;
  params.g = 2;
  params.N = 2;
  for (unsigned long seed = 1; seed <= 10; ++seed) {
    params.seed = seed;
    auto model = buildModel(params);
    layOut(*model, {entry({1, 2}, 1), entry({3, 4}, 1)});
    model->recombine(1);
    const auto entries = model->getHaplotypes();
    ASSERT_EQ(entries.size(), 2u);
    // The first trait is 3 only if the two draws hit different entries; otherwise the list must be
    // untouched.
    const bool exchanged = entries[0].phenotypes[0] == 3;
    if (exchanged) {
      EXPECT_EQ(entries[0].phenotypes, (std::vector<double>{3, 4}));  // a carries B's traits
      EXPECT_EQ(entries[1].phenotypes, (std::vector<double>{1, 2}));
    } else {
      EXPECT_EQ(entries[0].phenotypes, (std::vector<double>{1, 2}));  // same entry: nothing
    }
  }
}

TEST(Recombination, OneEntryNeverChanges) {
  ModelParameters params;
  params.rho = 5.0;
  auto model = buildModel(params);
  // However many crossovers are drawn, both partners belong to the one entry, so it must never be
  // split.
  for (int t = 0; t < 20; ++t) model->applyRecombinations();
  EXPECT_EQ(countsOf(*model), (std::vector<std::uint32_t>{1000}));
}

TEST(Recombination, MovingOptimaKeepTheCopiedFitness) {
  ModelParameters params;
  params.g = 2;
  params.N = 2;
  params.v = 1.0;
  params.VarEstar = 0.0;
  for (unsigned long seed = 1; seed <= 10; ++seed) {
    params.seed = seed;
    auto model = buildModel(params);
    std::vector<Haplotype> start = {entry({1, 2}, 1), entry({3, 4}, 1)};
    // These values don't come from the traits, so a recomputed fitness would be noticed.
    start[0].fitness = -11.0;
    start[1].fitness = -33.0;
    model->setHaplotypes(start);
    model->recombine(0);
    const auto entries = model->getHaplotypes();
    // Each recombinant stands in the place of the parent whose trailing trait it keeps and carries
    // that parent's fitness. The order is therefore the same whichever parent was drawn first.
    EXPECT_EQ(entries[0].fitness, -11.0);
    EXPECT_EQ(entries[1].fitness, -33.0);
  }
}

TEST(Recombination, RhoMinusOneHasNoModeAndIsRefused) {
  ModelParameters params;
  params.rho = -1.0 * 1000;  // the model stores rho / N
  auto model = buildModel(params);
  EXPECT_MODEL_ERROR(model->applyRecombinations(),
                     "Error in WrightFisherTraitsHap::applyRecombinations(): rho = -1 has no "
                     "recombination mode (assertion rho != -1.0 failed)\n");
  // The error must also come through a whole generation run, not just the direct call.
  EXPECT_MODEL_ERROR(model->runGenerations(1),
                     "Error in WrightFisherTraitsHap::applyRecombinations(): rho = -1 has no "
                     "recombination mode (assertion rho != -1.0 failed)\n");
}

}  // namespace
