#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_real.hpp>
#include <cmath>
#include <stdexcept>

#include "test_support.hpp"

namespace {

// The mutation step rebuilt from its description on a plain vector of entries: a Poisson
// number of hits per trait, the hit individual found by walking the counts, the sign from
// the position on the trait's scale, the mutant appended.
struct ReferenceMutation {
  boost::mt19937 engine;
  boost::uniform_real<double> uniform = boost::uniform_real<double>(0, 1);
  std::vector<Haplotype> entries;
  int N, L;
  double mu;

  // The order of draws is the contract: for each trait one Poisson number, then for each hit a
  // uniform for the individual and a uniform for the sign. An extra or swapped draw would shift
  // all that follow.
  void applyMutations(int g) {
    for (int i = 0; i < g; ++i) {
      // With L = 100, N = 1000 and mu = 0.025 this is 100000 * 0.0000125 = 1.25 expected hits per
      // trait.
      const double lambda = (double)(L * N) * (mu / N * 0.5);
      const int k = boost::random::poisson_distribution<int, double>(lambda)(engine);
      for (int m = 0; m < k; ++m) {
        int r = N;
        while (r == N) r = static_cast<int>(std::floor(uniform(engine) * N));
        // The walk finds the entry that holds individual r. With counts 400 and 600, r = 399 stops
        // at entry 0, while r = 400 is not below the first sum and goes on to entry 1.
        long sum = 0;
        std::size_t parent = 0;
        while (r >= (sum += entries[parent].count)) ++parent;
        // The copy is taken before the parent's count drops, since the erase below may remove the
        // parent.
        Haplotype mutant = entries[parent];
        mutant.count = 1;
        const double x = mutant.phenotypes[i];
        double e = 1.0;
        // At x = L the ratio is 1, above any uniform from [0, 1), so the value always falls; at x
        // = 0 or lower it always rises.
        if (x / L > uniform(engine)) e = -e;
        mutant.phenotypes[i] = x + e;
        // Erasing keeps the order of the remaining entries, which the next walk over the counts
        // depends on.
        if (--entries[parent].count == 0) entries.erase(entries.begin() + parent);
        entries.push_back(mutant);
      }
    }
  }
};

TEST(Mutation, ReplaysTheDrawsOfItsDescription) {
  ModelParameters params;
  params.g = 2;
  auto model = buildModel(params);
  ReferenceMutation reference;
  // The seed has to be the one the model was built with, and building must not have used any draw,
  // or the two streams would be out of step from the start.
  reference.engine.seed(12345u);
  reference.entries = model->getHaplotypes();
  reference.N = 1000;
  reference.L = 100;
  reference.mu = 0.025;
  for (int generation = 0; generation < 4; ++generation) {
    model->applyMutations();
    reference.applyMutations(2);
  }
  const auto entries = model->getHaplotypes();
  ASSERT_EQ(entries.size(), reference.entries.size());
  // Four generations of two traits give about 4 * 2 * 1.25 = 10 hits; this guards against a run
  // too quiet to compare anything.
  ASSERT_GT(entries.size(), 3u);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].phenotypes, reference.entries[k].phenotypes) << k;
    EXPECT_EQ(entries[k].count, reference.entries[k].count) << k;
  }
}

// Two individuals and many traits: each lineage takes thousands of mutations between
// reproductions, far more than a chain of changes may hold, so lineages take their changes into
// genomes of their own along the way, first by a copy (both lineages share the founders' genome)
// and then in place.
TEST(Mutation, LongLineagesOfATinyPopulationKeepEveryValue) {
  ModelParameters params;
  params.N = 2;
  params.g = 2000;
  auto model = buildModel(params);
  ReferenceMutation reference;
  reference.engine.seed(12345u);
  reference.entries = model->getHaplotypes();
  reference.N = params.N;
  reference.L = params.L;
  reference.mu = params.mu;
  for (int generation = 0; generation < 3; ++generation) {
    model->applyMutations();
    reference.applyMutations(params.g);
    EXPECT_NO_THROW(model->verify()) << generation;
    const auto entries = model->getHaplotypes();
    ASSERT_EQ(entries.size(), reference.entries.size()) << generation;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      EXPECT_EQ(entries[k].phenotypes, reference.entries[k].phenotypes) << generation << " " << k;
      EXPECT_EQ(entries[k].count, reference.entries[k].count) << generation << " " << k;
    }
  }
  // Whole generations keep the population's structures consistent too.
  model->runGenerations(3);
  EXPECT_NO_THROW(model->verify());
}

TEST(Mutation, ConstantEffectsMoveATraitByExactlyOneStep) {
  ModelParameters params;
  params.g = 4;
  auto model = buildModel(params);
  model->applyMutations();
  const auto entries = model->getHaplotypes();
  ASSERT_GT(entries.size(), 1u);
  EXPECT_EQ(entries[0].phenotypes, std::vector<double>(4, 100.0));
  // Entry 0 is what is left of the founders; the mutants follow it, each a single individual.
  for (std::size_t k = 1; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].count, 1u);
    int changed = 0;
    for (double x : entries[k].phenotypes) {
      if (x != 100.0) {
        EXPECT_EQ(x, 99.0);  // at the top of the scale the first mutation always lowers
        ++changed;
      }
    }
    // A mutant can be hit again in a later trait, so one entry may carry more than one change.
    EXPECT_GE(changed, 1);
  }
}

TEST(Mutation, DirectionFollowsThePositionOnTheScale) {
  ModelParameters params;
  params.g = 1;
  params.N = 10;
  // The starts lie at or beyond both ends of the scale, where the direction is certain, so it has
  // to hold for each of the 20 seeds.
  for (double start : {0.0, -5.0, 100.0, 130.0}) {
    for (unsigned long seed = 1; seed <= 20; ++seed) {
      params.seed = seed;
      auto model = buildModel(params);
      layOut(*model, {entry({start}, 10)});
      model->mutate(0);
      EXPECT_EQ(model->getHaplotypes().back().phenotypes[0], start <= 0 ? start + 1 : start - 1)
          << start;
    }
  }
}

TEST(Mutation, ACountOneParentBecomesItsMutantAtTheEnd) {
  ModelParameters params;
  params.g = 2;
  params.N = 2;
  auto model = buildModel(params);
  layOut(*model, {entry({50, 50}, 1), entry({60, 60}, 1)});
  model->mutate(1);
  const auto entries = model->getHaplotypes();
  ASSERT_EQ(entries.size(), 2u);
  // Only trait 1 mutates, so trait 0 still tells which parent was hit. If it was the 50 entry,
  // that entry is gone, 60 has moved to the front and the mutant with 50 stands last.
  const bool firstHit = entries[0].phenotypes[0] == 60;
  EXPECT_EQ(entries[1].phenotypes[0], firstHit ? 50 : 60);
  EXPECT_EQ(std::fabs(entries[1].phenotypes[1] - entries[1].phenotypes[0]), 1.0);
  EXPECT_EQ(entries[0].count + entries[1].count, 2u);

  // A parent with two individuals survives the hit, so the entry splits into counts 1 and 1
  // instead of being replaced.
  layOut(*model, {entry({50, 50}, 2)});
  model->mutate(0);
  EXPECT_EQ(countsOf(*model), (std::vector<std::uint32_t>{1, 1}));
}

TEST(Mutation, StoredFitnessIsIncrementalForFixedOptimaAndFullWhileTheyMove) {
  ModelParameters params;
  params.g = 3;
  auto fixed = buildModel(params);
  fixed->makeUnidenticalSel();
  Haplotype h = entry({80, 90, 60}, 1);
  h.fitness = 7.0;  // an incremental update keeps whatever it starts from
  fixed->fitnessUpdateMutation(&h, 90, -1, 1);
  EXPECT_EQ(h.fitness, 7.0 + (fixed->fitnessFuncTrait(89, 1) - fixed->fitnessFuncTrait(90, 1)));

  params.v = 1.0;
  params.VarEstar = 0.0;
  auto moving = buildModel(params);
  moving->makeUnidenticalSel();
  // Here trait 1 already holds the new value 89, because a full recomputation reads the
  // phenotypes; the incremental update above works from the old value 90 and the step -1.
  Haplotype k = entry({80, 89, 60}, 1);
  k.fitness = 7.0;
  moving->fitnessUpdateMutation(&k, 90, -1, 1);
  EXPECT_EQ(k.fitness, moving->fitnessFunc(k.phenotypes));
}

TEST(Mutation, BeneficialChangesAreCountedAndAveraged) {
  ModelParameters params;
  params.g = 1;
  auto model = buildModel(params);
  // On the default landscape, with strength 0.02 and optimum 70, the step from 100 to 99 gains
  // 0.02 * (900 - 841) = 1.18.
  const double gain = model->fitnessFuncTrait(99, 0) - model->fitnessFuncTrait(100, 0);
  ASSERT_GT(gain, 0.0);
  model->applyMutations();
  const int n = model->get_NoOfBeneficialMutations();
  ASSERT_GT(n, 0);
  // From founders at 100 above the optimum 70 every first mutation lowers the trait.
  EXPECT_EQ(n, static_cast<int>(model->getNoOfHaplotypes()) - 1);
  // All the counted steps have the same gain, so the mean is that gain and the mean square its
  // square. The comparison allows for rounding in the averaging.
  EXPECT_DOUBLE_EQ(model->get_MeanBeneficialSelection(), gain);
  EXPECT_DOUBLE_EQ(model->get_SqBeneficialSelection(), gain * gain);
  EXPECT_EQ(model->counterDup(), 0);

  // On the step landscape a step that stays on one side of the threshold gains nothing.
  params.fit_type = FitType::kStep;
  auto step = buildModel(params);
  step->applyMutations();
  EXPECT_EQ(step->get_NoOfBeneficialMutations(), 0);
  // With no beneficial mutation the averages are 0, not the NaN that dividing by a count of zero
  // would give.
  EXPECT_EQ(step->get_MeanBeneficialSelection(), 0.0);
  EXPECT_EQ(step->get_SqBeneficialSelection(), 0.0);
}

TEST(Mutation, ATraitOutsideTheGenomeIsRefusedBeforeAnyChange) {
  ModelParameters params;
  params.g = 3;
  auto model = buildModel(params);
  auto twin = buildModel(params);
  EXPECT_THROW(model->mutate(3), std::out_of_range);
  EXPECT_THROW(model->mutate(-1), std::out_of_range);
  EXPECT_EQ(countsOf(*model), (std::vector<std::uint32_t>{1000}));
  // The twin has the same seed and has drawn nothing, so equal values mean that the refused calls
  // used no random number.
  EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng());  // no draw
}

TEST(Mutation, EffectDrawsByDistribution) {
  ModelParameters params;
  params.EffectDist = 2;
  auto exponential = buildModel(params);
  auto twin = buildModel(params);
  // Each distribution gets a fresh pair, so both sides compare the first draw of the same stream.
  EXPECT_EQ(exponential->drawEi(0), twin->returnExpRand(0.7071067811865475));
  params.EffectDist = 1;
  auto normal = buildModel(params);
  auto normalTwin = buildModel(params);
  EXPECT_EQ(normal->drawEi(0), normalTwin->returnNormRand(1.7, 1.0));
  params.EffectDist = 0;
  EXPECT_EQ(buildModel(params)->drawEi(0), 1.0);
}

}  // namespace
