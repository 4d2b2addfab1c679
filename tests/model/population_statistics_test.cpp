/*
 * These tests check the model's population statistics against sums worked out by hand from small
 * populations. Most of them build a model, lay out chosen entries and read the getters back; an
 * entry stands for as many individuals as its count, so the expected sums weigh it by that count.
 * Later tests cover how lost genes are judged, scoring under moving optima, and the sums a model
 * keeps between calls. Where equality is exact, the expected value is formed with the same
 * operations in the same order, because another order could round differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "test_support.hpp"

namespace {

TEST(Statistics, FoundersHaveMeanLAndNoVariance) {
  auto model = buildModel(ModelParameters());
  EXPECT_EQ(model->getMeanPhenotypes(), std::vector<double>(3, 100.0));
  for (double y : model->getVarPhenotypes()) EXPECT_NEAR(y, 0.0, 1e-9);
  EXPECT_EQ(model->getMeanFitness(), model->getHaplotypes()[0].fitness);
  EXPECT_EQ(model->getEstars(), std::vector<double>(3, 70.0));
}

TEST(Statistics, CountWeightedMeansAndSampleVariances) {
  auto model = buildModel(ModelParameters());
  layOut(*model, {entry({0, 70, 80}, 1), entry({1, 70, 60}, 999)});
  // 999 of the 1000 individuals hold 1 and one holds 0, so S1 = S2 = 999. The mean is 0.999 and
  // the variance (999 - 998.001) / 999 = 0.001.
  EXPECT_DOUBLE_EQ(model->getMeanPhenotype(0), 0.999);
  EXPECT_NEAR(model->getVarPhenotype(0), 0.001, 1e-15);
  // The exact sums, in list order, with N - 1 in the denominator.
  const double S1 = 1.0 * 80 + 999.0 * 60, S2 = 1.0 * 80 * 80 + 999.0 * 60 * 60;
  // S1 = 80 + 59940 = 60020 gives a mean of 60.02. With S2 = 3602800 the variance is (3602800 -
  // 3602400.4) / 999, about 0.4.
  EXPECT_EQ(model->getMeanPhenotype(2), S1 / 1000);
  EXPECT_EQ(model->getVarPhenotype(2), (S2 - S1 * S1 / 1000) / 999.0);
  EXPECT_EQ(model->getVarPhenotypes()[2], model->getVarPhenotype(2));

  const std::vector<double> f = model->getMeanFitnessPhenotypes();
  const std::vector<double> fv = model->getVarFitnessPhenotypes();
  ASSERT_EQ(f.size(), 3u);
  // The contributions are averaged after scoring each value, not by scoring the mean phenotype, so
  // the landscape is evaluated once for 80 and once for 60.
  const double a = model->fitnessFuncTrait(80, 2), b = model->fitnessFuncTrait(60, 2);
  const double T1 = 1.0 * a + 999.0 * b, T2 = 1.0 * a * a + 999.0 * b * b;
  EXPECT_EQ(f[2], T1 / 1000);
  EXPECT_EQ(fv[2], (T2 - T1 * T1 / 1000) / 999.0);
  // Both entries hold 70 for trait 1, so their contributions are equal and no rounding residue may
  // remain.
  EXPECT_EQ(fv[1], 0.0);

  const auto entries = model->getHaplotypes();
  // The total fitness follows the same count-weighted formulas, with the log-fitness stored in the
  // entries in place of a trait's value.
  const double F1 = 1.0 * entries[0].fitness + 999.0 * entries[1].fitness;
  const double F2 = 1.0 * entries[0].fitness * entries[0].fitness +
                    999.0 * entries[1].fitness * entries[1].fitness;
  EXPECT_EQ(model->getMeanFitness(), F1 / 1000);
  EXPECT_EQ(model->getVarFitness(), (F2 - F1 * F1 / 1000) / 999.0);
}

TEST(Statistics, IdenticalEntriesWeighLikeOneMergedEntry) {
  auto split = buildModel(ModelParameters());
  auto merged = buildModel(ModelParameters());
  // The first two entries are the same genotype as 300 + 200 individuals, against one entry of 500
  // in the merged model. The split list needs one more addition, which may round differently, so
  // the comparisons allow a few units in the last place.
  layOut(*split,
         {entry({61.5, 70, 72}, 300), entry({61.5, 70, 72}, 200), entry({64, 66, 90}, 500)});
  layOut(*merged, {entry({61.5, 70, 72}, 500), entry({64, 66, 90}, 500)});
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(split->getMeanPhenotype(i), merged->getMeanPhenotype(i));
    EXPECT_DOUBLE_EQ(split->getVarPhenotype(i), merged->getVarPhenotype(i));
  }
  EXPECT_DOUBLE_EQ(split->getVarFitness(), merged->getVarFitness());
}

TEST(Statistics, MinimumAndMaximumIgnoreCountsAndHaveTheirBounds) {
  auto model = buildModel(ModelParameters());
  // Trait 0 holds -3 and -1, so the starting bound 0 wins the maximum; trait 1 holds 120 and 130,
  // so the bound 100 wins the minimum. Trait 2 lies within the bounds, and its minimum 40 comes
  // from a single individual, which shows that counts don't matter.
  layOut(*model, {entry({-3, 120, 50}, 999), entry({-1, 130, 40}, 1)});
  EXPECT_EQ(model->getMaxPhenotype(0), 0.0);    // never below 0
  EXPECT_EQ(model->getMinPhenotype(1), 100.0);  // never above L * meanEffect
  EXPECT_EQ(model->getMinPhenotype(2), 40.0);
  EXPECT_EQ(model->getMaxPhenotype(2), 50.0);
  EXPECT_EQ(model->getMinPhenotype(0), -3.0);
  // There are three traits, so 3 is the first index past the end.
  EXPECT_THROW(model->getMinPhenotype(3), std::out_of_range);
}

TEST(Statistics, LostGeneThresholdsByLandscape) {
  struct Case {
    int fit_type;
    // Two landscapes keep a gene at exactly 70, so the threshold itself is the kept value. The
    // other two thresholds, about 70.693 and 69.293, are irrational and can't be hit exactly, so
    // they are bracketed by 1e-6 on both sides.
    double below, atOrAbove;  // values just on the lost side and just on the kept side
  } cases[] = {
      {FitType::kFolding, 70 - 1e-6, 70.0},
      {FitType::kStep, 70 - 1e-6, 70.0},
      {FitType::kExpApprox, 70 + std::log(2.0) - 1e-6, 70 + std::log(2.0) + 1e-6},
      {FitType::kQuadratic, 70 - std::sqrt(0.5) - 1e-6, 70 - std::sqrt(0.5) + 1e-6},
  };
  for (const Case& c : cases) {
    ModelParameters params;
    params.g = 2;
    params.c = 300.0;
    params.fit_type = c.fit_type;
    auto model = buildModel(params);
    model->makeUnidenticalSel();
    // Trait 0 stays at 0, far below its optimum, in both entries. The verdict must therefore come
    // from the trait asked about alone.
    EXPECT_TRUE(model->checkIfLost(entry({0, c.below}, 1), 1)) << c.fit_type;
    EXPECT_FALSE(model->checkIfLost(entry({0, c.atOrAbove}, 1), 1)) << c.fit_type;
    // Without selection a gene can't count as lost, so the value that was lost above is now kept.
    model->setSelection(0.0, 1);
    EXPECT_FALSE(model->checkIfLost(entry({0, c.below}, 1), 1)) << c.fit_type;
  }
}

TEST(Statistics, FittestAndPerfectlyAdaptedCounts) {
  ModelParameters params;
  params.N = 60;
  params.g = 4;
  params.fit_type = FitType::kStep;
  auto model = buildModel(params);
  model->makeUnidenticalSel();
  // Lost genes lie below the threshold 70: 2, 3 and 2 of them.
  layOut(*model,
         {entry({60, 60, 80, 80}, 10), entry({60, 60, 60, 80}, 20), entry({80, 60, 60, 80}, 30)});
  // Each lost gene of an entry writes "lost" to stderr once, whatever the entry's count: 2 + 3 + 2
  // = 7 times. The result pairs the number of individuals having the fewest lost genes, 10 + 30 =
  // 40, with that fewest number, 2.
  testing::internal::CaptureStderr();
  EXPECT_EQ(model->getNoFittestPhenotypes(), (std::vector<int>{40, 2}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lostlostlostlostlostlostlost");
  EXPECT_EQ(model->getNoPerfectlyAdaptedPhenotypes(), 0);

  // Values of exactly 70 count as kept, so no gene is lost here. All 25 + 35 = 60 individuals
  // share the minimum of 0 and are perfectly adapted too.
  layOut(*model, {entry({80, 80, 80, 80}, 25), entry({70, 75, 90, 70}, 35)});
  testing::internal::CaptureStderr();
  EXPECT_EQ(model->getNoFittestPhenotypes(), (std::vector<int>{60, 0}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(model->getNoPerfectlyAdaptedPhenotypes(), 60);
}

TEST(Statistics, MovingOptimaAreScoredAtTheirPresentPositions) {
  ModelParameters params;
  params.v = 5.0;
  params.VarEstar = 0.0;
  // Without mutations the trait values stay as laid out, so a change in fitness can only come from
  // the optima.
  params.mu = 0.0;
  auto model = buildModel(params);
  model->makeUnidenticalSel();
  layOut(*model, {entry({60, 61, 62}, 400), entry({63, 64, 65}, 600)});
  model->runGenerationsIntro(2);
  const auto entries = model->getHaplotypes();
  double S1 = 0.0;
  // fitnessFunc scores against the optima as they stand now, after two generations of movement.
  for (const Haplotype& h : entries) S1 = S1 + (double)h.count * model->fitnessFunc(h.phenotypes);
  EXPECT_EQ(model->getMeanFitness(), S1 / 1000);
  double stored = 0.0;
  for (const Haplotype& h : entries) stored = stored + (double)h.count * h.fitness;
  // The stored log-fitness isn't refreshed when the optima move, so a mean taken from it must
  // differ.
  EXPECT_NE(model->getMeanFitness(), stored / 1000);
}

// A mean and a variance family share the sums of one walk, kept until the population or a
// landscape changes: after every kind of change the families must be what a model that never
// summed before computes, whether the store holds bytes or doubles and whether the
// contributions come from tables or from the landscapes themselves.
TEST(Statistics, FamiliesFollowEveryChangeOfThePopulationAndTheLandscapes) {
  using Change = std::function<void(WrightFisherTraitsHap&)>;
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"nothing", [](WrightFisherTraitsHap&) {}},
      {"mutations", [](WrightFisherTraitsHap& m) { m.applyMutations(); }},
      {"one mutation", [](WrightFisherTraitsHap& m) { m.mutate(3); }},
      {"reproduction", [](WrightFisherTraitsHap& m) { m.reproduce(); }},
      {"a crossover", [](WrightFisherTraitsHap& m) { m.recombine(2); }},
      {"a value set", [](WrightFisherTraitsHap& m) { m.setPhenotype(64.0, 4); }},
      {"a fractional value set", [](WrightFisherTraitsHap& m) { m.setPhenotype(64.5, 4); }},
      {"a strength", [](WrightFisherTraitsHap& m) { m.setSelection(0.5, 5); }},
      {"the optima drawn", [](WrightFisherTraitsHap& m) { m.drawEstar(); }},
      {"every strength at once",
       [](WrightFisherTraitsHap& m) { m.setSelections(std::vector<double>(8, 0.05)); }},
      {"every optimum at once",
       [](WrightFisherTraitsHap& m) { m.setEstars(std::vector<double>(8, 66.0)); }},
      {"strengths drawn", [](WrightFisherTraitsHap& m) { m.drawExpC(20.0); }},
      {"the essential genes",
       [](WrightFisherTraitsHap& m) {
         m.setEssentialGenes({1, 2, 3});
       }},
      {"a population laid out",
       [](WrightFisherTraitsHap& m) {
         layOut(m, {entry(std::vector<double>(8, 66.0), 700),
                    entry(std::vector<double>(8, 71.0), 300)});
       }},
      {"generations with moving optima", [](WrightFisherTraitsHap& m) { m.runGenerations(3); }},
  };
  for (const bool doubles : {false, true}) {
    for (const Case& k : cases) {
      ModelParameters params;
      params.g = 8;
      params.mu = 2.5;
      params.v = 1.0;
      params.w = 0.01;
      params.VarEstar = 0.0;
      params.fit_type = FitType::kMixedEssential;  // essential genes score on another landscape
      params.EffectDist = doubles ? 1 : 0;
      // Both models get the same parameters and seed and go through the same calls, so they draw
      // the same random numbers and hold the same population up to the comparison.
      auto summed = buildModel(params), fresh = buildModel(params);
      for (auto* m : {summed.get(), fresh.get()}) {
        m->setEssentialGenes({1});
        m->makeUnidenticalSel();
        m->runGenerationsIntro(30);
      }
      // One getter of each family makes this model keep its sums before the change; the other
      // model has none to go stale.
      summed->getMeanPhenotypes();
      summed->getVarFitnessPhenotypes();
      k.change(*summed);
      k.change(*fresh);
      const std::string what = std::string(k.name) + (doubles ? ", doubles" : ", bytes");
      // For each family the getter not called before the change is compared first, so sums left
      // over from its partner would show up here.
      EXPECT_EQ(fresh->getVarPhenotypes(), summed->getVarPhenotypes()) << what;
      EXPECT_EQ(fresh->getMeanPhenotypes(), summed->getMeanPhenotypes()) << what;
      EXPECT_EQ(fresh->getMeanFitnessPhenotypes(), summed->getMeanFitnessPhenotypes()) << what;
      EXPECT_EQ(fresh->getVarFitnessPhenotypes(), summed->getVarFitnessPhenotypes()) << what;
    }
  }
}

}  // namespace
