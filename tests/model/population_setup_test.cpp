/*
 * Checks the state a population starts from and the basic operations on it: the founders, the
 * seeding of the random engine, bounded integer draws, setting a trait in all entries and
 * refreshing stored fitness. Random behaviour is compared with a separate Boost engine or with a
 * twin model of the same seed. Stored fitness is compared with a new evaluation by fitnessFunc,
 * which shows whether an operation keeps it up to date.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real.hpp>
#include <stdexcept>

#include "test_support.hpp"

namespace {

TEST(PopulationSetup, FoundersAreOneMonomorphicEntry) {
  ModelParameters params;
  params.g = 5;
  auto model = buildModel(params);
  const auto entries = model->getHaplotypes();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].count, 1000u);
  EXPECT_EQ(entries[0].phenotypes, std::vector<double>(5, 100.0));
  EXPECT_EQ(entries[0].fitness, model->fitnessFunc(entries[0].phenotypes));
  // Five traits, each 30 above the optimum 70 at strength 0.02, give 5 * -0.02 * 900 = -90.
  EXPECT_EQ(entries[0].fitness, 5 * -0.02 * (30.0 * 30.0));
}

TEST(PopulationSetup, TheEngineIsAnMt19937SeededWithTheLow32Bits) {
  ModelParameters params;
  // The low 32 bits of this seed are 7, so it has to give the same stream as the plain seed 7.
  // Seed 8 is the counter-check that the seed matters at all.
  params.seed = 0x500000007ULL;
  auto model = buildModel(params);
  params.seed = 0x7;
  auto low = buildModel(params);
  params.seed = 0x8;
  auto other = buildModel(params);

  boost::mt19937 engine(7u);
  boost::uniform_real<double> uniform(0, 1);
  bool differs = false;
  for (int k = 0; k < 20; ++k) {
    const double u = model->drawUniformRng();
    EXPECT_EQ(u, uniform(engine));
    EXPECT_EQ(u, low->drawUniformRng());
    differs = differs || u != other->drawUniformRng();
  }
  EXPECT_TRUE(differs);
}

TEST(PopulationSetup, IntRngDrawsBelowItsBound) {
  auto model = buildModel(ModelParameters());
  auto twin = buildModel(ModelParameters());
  // A bound of 1 leaves 0 as the one possible result, yet the call still uses a draw, which the
  // twin has to make as well.
  EXPECT_EQ(model->IntRng(1), 0);
  twin->drawUniformRng();
  EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng());  // a single draw
  EXPECT_THROW(model->IntRng(0), std::invalid_argument);
  for (int k = 0; k < 2000; ++k) {
    const int r = model->IntRng(7);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 7);
  }
}

TEST(PopulationSetup, SetPhenotypeSetsEveryEntryAndKeepsThemApart) {
  auto model = buildModel(ModelParameters());
  layOut(*model, {entry({60, 61, 62}, 400), entry({63, 64, 65}, 600)});
  model->setPhenotype(75.0, 1);
  auto entries = model->getHaplotypes();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].phenotypes, (std::vector<double>{60, 75, 62}));
  EXPECT_EQ(entries[1].phenotypes, (std::vector<double>{63, 75, 65}));
  for (const Haplotype& h : entries) EXPECT_EQ(h.fitness, model->fitnessFunc(h.phenotypes));

  model->setPhenotype(61.0, 0);
  model->setPhenotype(62.0, 2);
  model->setPhenotype(75.0, 1);
  // Both entries have the same values from the start and still do after the call; they have to
  // remain two entries with their own counts.
  layOut(*model, {entry({60, 61, 62}, 400), entry({60, 61, 62}, 600)});
  model->setPhenotype(1.0, 0);
  EXPECT_EQ(countsOf(*model), (std::vector<std::uint32_t>{400, 600}));  // never merged

  EXPECT_THROW(model->setPhenotype(9.0, 3), std::out_of_range);
  EXPECT_EQ(model->getHaplotypes()[0].phenotypes[0], 1.0);
}

TEST(PopulationSetup, FitnessUpdateGlobalCatchesUpWithMovedOptima) {
  ModelParameters params;
  params.v = 2.0;
  params.VarEstar = 0.0;
  // Without mutation the founders keep their values, so a fitness difference can come only from
  // the optima.
  params.mu = 0.0;
  auto model = buildModel(params);
  model->makeUnidenticalSel();
  const double stored = model->getHaplotypes()[0].fitness;
  model->runGenerationsIntro(3);
  const Haplotype h = model->getHaplotypes()[0];
  EXPECT_EQ(h.fitness, stored);  // the motion itself refreshes nothing
  // The optima have moved away from where they stood when the fitness was stored, so the stored
  // value is now out of date.
  EXPECT_NE(h.fitness, model->fitnessFunc(h.phenotypes));
  model->fitnessUpdateGlobal();
  for (const Haplotype& e : model->getHaplotypes())
    EXPECT_EQ(e.fitness, model->fitnessFunc(e.phenotypes));
}

}  // namespace
