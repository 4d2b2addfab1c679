#include <gtest/gtest.h>

#include <boost/random/binomial_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <cmath>
#include <numeric>

#include "test_support.hpp"

namespace {

TEST(MultinomialDev, SequentialConditionalBinomials) {
  boost::mt19937 engine(99u), twin(99u);
  const std::vector<double> p = {0.5, 0.0, 1.5, 2.0};
  const std::vector<int> result = multinomialDev(engine, 100, p);
  // Category 1 has no weight and makes no draw; the last takes the remainder.
  const int r0 = boost::random::binomial_distribution<int, double>(100, 0.5 / 4.0)(twin);
  const int r2 =
      boost::random::binomial_distribution<int, double>(100 - r0, 1.5 / (4.0 - 0.5))(twin);
  EXPECT_EQ(result, (std::vector<int>{r0, 0, r2, 100 - r0 - r2}));
  EXPECT_EQ(engine(), twin());
}

// Once the trials are used up, the remaining categories still draw exactly as freshly built
// binomials of zero trials would, so the engine ends in the same state.
TEST(MultinomialDev, CategoriesAfterTheLastTrialDrawLikeFreshBinomials) {
  const std::vector<double> p = {50.0, 1e-9, 0.7, 2e-9, 1e-9};
  for (unsigned seed = 1; seed <= 50; ++seed) {
    boost::mt19937 engine(seed), twin(seed);
    const std::vector<int> result = multinomialDev(engine, 3, p);
    std::vector<int> expected(p.size(), 0);
    double S = 0.0;
    for (double w : p) S += w;
    int assigned = 0;
    double visited = 0.0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      boost::random::binomial_distribution<int, double> binomial(3 - assigned,
                                                                 p[i] / (S - visited));
      expected[i] = binomial(twin);
      visited += p[i];
      assigned += expected[i];
    }
    expected.back() = 3 - assigned;
    ASSERT_EQ(result, expected) << "seed " << seed;
    ASSERT_EQ(engine(), twin()) << "seed " << seed;
  }
}

TEST(MultinomialDev, EdgeCasesOfTheWeights) {
  struct Case {
    std::vector<double> p;
    std::vector<int> expected;
    bool draws;
  } cases[] = {
      {{3.0}, {50}, false},                          // a single category takes all without a draw
      {{0.0, 2.0, 0.0, 0.0}, {0, 50, 0, 0}, false},  // q >= 1 takes the rest
      {{0.0, 0.0, 1.0}, {0, 0, 50}, false},
  };
  for (const Case& c : cases) {
    boost::mt19937 engine(5u), twin(5u);
    EXPECT_EQ(multinomialDev(engine, 50, c.p), c.expected);
    EXPECT_EQ(engine() == twin(), !c.draws);
  }
  boost::mt19937 engine(5u);
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<int> r = multinomialDev(engine, 1000, {0.1, 3.0, 0.0, 1e-300, 2.5, 0.7});
    ASSERT_EQ(std::accumulate(r.begin(), r.end(), 0), 1000);
    ASSERT_EQ(r[2], 0);
    for (int x : r) ASSERT_GE(x, 0);
  }
}

// Reproduction keeps its scratch and the counts' vector from one generation to the next: what
// an earlier, longer draw left in them must not leak into a shorter one.
TEST(MultinomialDev, ReusedScratchDrawsAsAFreshCall) {
  const std::vector<std::vector<double>> weights = {{0.2, 0.0, 0.5, 0.1, 0.9, 0.3, 0.0, 0.4},
                                                    {0.0, 2.0, 0.0},
                                                    {1.0, 1e-9, 3.0, 1e-9, 2e-9},
                                                    {0.6},
                                                    {0.0, 0.0, 0.7, 0.1, 0.2, 0.0}};
  std::vector<double> shares(16, -3.0);
  std::vector<int> result(16, -7);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    boost::mt19937 engine(seed), twin(seed);
    for (const std::vector<double>& p : weights) {
      double S = 0.0;
      for (double w : p) S += w;
      multinomialDevInto(engine, 40, p, S, shares, result);
      ASSERT_EQ(result, multinomialDev(twin, 40, p)) << "seed " << seed;
    }
    ASSERT_EQ(engine(), twin()) << "seed " << seed;
  }
}

TEST(Reproduce, SingleEntryKeepsEveryoneWithoutADraw) {
  auto model = buildModel(ModelParameters());
  auto twin = buildModel(ModelParameters());
  model->reproduce();
  EXPECT_EQ(countsOf(*model), (std::vector<std::uint32_t>{1000}));
  EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng());
}

TEST(Reproduce, EqualFitnessGivesABinomialShareToTheFirst) {
  auto model = buildModel(ModelParameters());
  layOut(*model, {entry({70, 70, 70}, 300), entry({70, 70, 70}, 700)});
  boost::mt19937 engine(12345u);
  model->reproduce();
  const int first = boost::random::binomial_distribution<int, double>(1000, 0.3)(engine);
  EXPECT_EQ(countsOf(*model),
            (std::vector<std::uint32_t>{std::uint32_t(first), std::uint32_t(1000 - first)}));
}

TEST(Reproduce, EntriesWithoutOffspringLeaveWhereverTheyStand) {
  // Entries far below the mean fitness get a weight of exactly 0 and so no offspring.
  const std::vector<double> fit = {70, 70, 70}, unfit = {70, -1000, -1000};
  struct Case {
    std::vector<bool> unfitAt;
  } cases[] = {{{true, false, false, false}}, {{false, true, false, true}}, {{false, false, true}}};
  for (const Case& c : cases) {
    auto model = buildModel(ModelParameters());
    std::vector<Haplotype> entries;
    int fitEntries = 0;
    for (bool u : c.unfitAt) fitEntries += u ? 0 : 1;
    const std::uint32_t unfitCount = 1;
    const std::uint32_t fitCount =
        (1000 - unfitCount * (c.unfitAt.size() - fitEntries)) / fitEntries;
    std::uint32_t total = 0;
    for (std::size_t k = 0; k < c.unfitAt.size(); ++k) {
      std::vector<double> values = c.unfitAt[k] ? unfit : fit;
      values[0] = 70 + 0.001 * k;  // tells the entries apart at almost equal fitness
      std::uint32_t count = c.unfitAt[k] ? unfitCount : fitCount;
      if (k + 1 == c.unfitAt.size()) count = 1000 - total;
      total += count;
      entries.push_back(entry(values, count));
    }
    layOut(*model, entries);
    model->reproduce();
    const auto after = model->getHaplotypes();
    ASSERT_EQ(static_cast<int>(after.size()), fitEntries);
    std::uint32_t sum = 0;
    double lastTag = -1;
    for (const Haplotype& h : after) {
      EXPECT_FALSE(c.unfitAt[static_cast<std::size_t>(std::lround((h.phenotypes[0] - 70) * 1000))]);
      EXPECT_GT(h.phenotypes[0], lastTag);  // order kept
      lastTag = h.phenotypes[0];
      sum += h.count;
    }
    EXPECT_EQ(sum, 1000u);
  }
}

TEST(Reproduce, OverflowingWeightsFallBackToTheFittestAsReference) {
  // exp(F - mean F) overflows for the fittest entry; taken literally, the last entry of the
  // list would get everyone.
  auto model = buildModel(ModelParameters());
  std::vector<Haplotype> entries = {entry({70, 70, 70}, 1), entry({0, 0, 0}, 999)};
  entries[0].fitness = 0.0;
  entries[1].fitness = -2000.0;
  model->setHaplotypes(entries);
  model->reproduce();
  const auto after = model->getHaplotypes();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].phenotypes, (std::vector<double>{70, 70, 70}));
  EXPECT_EQ(after[0].count, 1000u);

  // The same populations with the entries in the other order, and a milder spread.
  std::vector<Haplotype> spread = {entry({0, 0, 0}, 500), entry({1, 1, 1}, 499),
                                   entry({70, 70, 70}, 1)};
  spread[0].fitness = -1500.0;
  spread[1].fitness = -1500.5;
  spread[2].fitness = 0.0;
  model->setHaplotypes(spread);
  model->reproduce();
  EXPECT_EQ(countsOf(*model), (std::vector<std::uint32_t>{1000}));
  EXPECT_EQ(model->getHaplotypes()[0].phenotypes[0], 70.0);
}

TEST(Reproduce, MovingOptimaWeighByRecomputedFitnessAndLeaveStoredValues) {
  ModelParameters params;
  params.v = 1.0;
  params.VarEstar = 0.0;
  auto model = buildModel(params);
  std::vector<Haplotype> entries = {entry({70, 70, 70}, 500), entry({0, 0, 0}, 500)};
  // Stored values say the opposite of the truth; the recomputed ones must win.
  entries[0].fitness = -1e6;
  entries[1].fitness = 0.0;
  model->setHaplotypes(entries);
  model->reproduce();
  const auto after = model->getHaplotypes();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].phenotypes[0], 70.0);
  EXPECT_EQ(after[0].fitness, -1e6);
}

// Entries emptied by mutation stay in the list until after the draw: they must take no part
// in it, so that the draw is exactly that over the living entries alone (the mutants behind
// them, the fallback reference for overflowing weights and moving optima included).
TEST(Reproduce, EntriesEmptiedByMutationTakeNoPartInTheDraw) {
  struct Case {
    const char* name;
    double c;
    double v;  // moving optima recompute every fitness
    bool overflows;
  };
  const Case cases[] = {{"weak selection", 0.2, 0.0, false},
                        {"weights overflow", 2000.0, 0.0, true},
                        {"moving optima", 20.0, 1.0, false}};
  for (const Case& k : cases) {
    ModelParameters params;
    params.N = 50;
    params.c = k.c;
    params.v = k.v;
    params.VarEstar = 0.0;
    std::vector<Haplotype> founders;
    for (int e = 0; e < 50; ++e) {
      const double x = e == 17 ? 70.0 : 40.0 + 0.5 * e;
      founders.push_back(entry({x, x, 70.0 - 0.25 * e}, 1));
    }
    auto kept = buildModel(params), compacted = buildModel(params);
    for (auto* m : {kept.get(), compacted.get()}) {
      layOut(*m, founders);
      for (int t = 0; t < 12; ++t) m->mutate(t % 3);  // each empties the entry it hits
    }
    ASSERT_GT(kept->getHaplotypes().size(), 0u);
    compacted->setHaplotypes(compacted->getHaplotypes());
    kept->reproduce();
    compacted->reproduce();
    const auto a = kept->getHaplotypes(), b = compacted->getHaplotypes();
    ASSERT_EQ(a.size(), b.size()) << k.name;
    for (std::size_t e = 0; e < a.size(); ++e) {
      EXPECT_EQ(a[e].phenotypes, b[e].phenotypes) << k.name;
      EXPECT_EQ(a[e].count, b[e].count) << k.name;
    }
    if (k.overflows) {
      EXPECT_EQ(a.size(), 1u) << k.name;  // the fittest takes everyone
    }
    EXPECT_EQ(kept->drawUniformRng(), compacted->drawUniformRng()) << k.name;
  }
}

}  // namespace
