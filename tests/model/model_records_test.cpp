/*
 * Checks what a built model reports about its own records: the mutation record of a trait, the
 * selection records with their optima, the list of essential genes, and the fitness stored with an
 * entry. Each test sets a few ModelParameters, builds a model through buildModel and compares
 * getters with exact numbers, so the defaults of the shared fixture are part of what is expected.
 * Several tests then change the model and read again, because splitting the shared selection
 * record changes which trait indices the getters accept.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.hpp"

namespace {

TEST(ModelRecords, MutationRecordByEffectDistribution) {
  struct Case {
    int EffectDist;
    double meanEffect, varEffect;
  } cases[] = {
      {0, 1.0, 0.0}, {3, 1.0, 0.0}, {-1, 1.0, 0.0}, {1, 1.7, 1.0}, {2, 0.7071067811865475, 0.5}};
  // The values 3 and -1 give the same record as 0: mean 1, variance 0. In the last row the
  // variance is the square of the mean, 0.7071 squared = 0.5, as an exponential law requires.
  for (const Case& c : cases) {
    ModelParameters params;
    params.EffectDist = c.EffectDist;
    const TraitMutation m = buildModel(params)->getTraitMutation(0);
    EXPECT_EQ(m.meanEffect, c.meanEffect) << c.EffectDist;
    EXPECT_EQ(m.varEffect, c.varEffect) << c.EffectDist;
    EXPECT_EQ(m.L, 100);
  }
}

TEST(ModelRecords, CentreOfOptimaFollowsTheMeanEffect) {
  ModelParameters params;
  params.EffectDist = 1;
  auto model = buildModel(params);
  const TraitSelection& r = model->getTraitSelections().at(0);
  EXPECT_EQ(r.EstarMean, 70.0 + 35.0);
  EXPECT_EQ(r.Estar, 70.0 + 35.0);
  EXPECT_EQ(r.selection, 20.0 / 1000);
}

TEST(ModelRecords, OptimumModeAndJumpVariance) {
  struct Case {
    double v, VarEstar;
    int mode;
    double jumpVar;
  } cases[] = {
      {0.0, 25.0, 0, 25.0}, {0.1, 0.0, 1, -1.0}, {0.1, 25.0, 2, 25.0}, {NAN, 0.0, 1, -1.0}};
  // A NaN v is not taken for a fixed optimum: it lands in mode 1 just as 0.1 does. A VarEstar of 0
  // is recorded as a jumpVar of -1, not 0.
  for (const Case& c : cases) {
    ModelParameters params;
    params.v = c.v;
    params.VarEstar = c.VarEstar;
    auto model = buildModel(params);
    EXPECT_EQ(model->getOptimumMode(), c.mode) << c.v << " " << c.VarEstar;
    EXPECT_EQ(model->getTraitSelections().at(0).jumpVar, c.jumpVar);
    EXPECT_TRUE(model->hasIdenticalSel());
    EXPECT_EQ(model->getTraitSelections().size(), 1u);
  }
}

TEST(ModelRecords, SharedRecordLookupBeforeAndAfterTheSplit) {
  ModelParameters params;
  params.g = 3;
  auto model = buildModel(params);
  // One record serves all traits here, so index 7 is answered although g is 3; after the split the
  // index is checked.
  EXPECT_EQ(model->getSelection(7), 0.02);
  EXPECT_EQ(model->get_Estar(7), 70.0);
  model->makeUnidenticalSel();
  EXPECT_EQ(model->getTraitSelections().size(), 3u);
  EXPECT_THROW(model->getSelection(7), std::out_of_range);
  EXPECT_THROW(model->get_Estar(-1), std::out_of_range);
  EXPECT_EQ(model->getSelection(2), 0.02);
}

TEST(ModelRecords, SingleTraitHasItsOwnMutationRecord) {
  ModelParameters params;
  params.g = 1;
  auto model = buildModel(params);
  EXPECT_FALSE(model->hasIdenticalMut());
  EXPECT_EQ(model->Lkappa1(0), 100.0);
  EXPECT_THROW(model->Lkappa1(1), std::out_of_range);
  params.g = 2;
  EXPECT_TRUE(buildModel(params)->hasIdenticalMut());
}

TEST(ModelRecords, EssentialGenesAreTheModelsOwnCopy) {
  auto model = buildModel(ModelParameters());
  std::vector<unsigned long> genes = {1, 2};
  model->setEssentialGenes(genes);
  genes.push_back(3);
  EXPECT_EQ(model->getNoOfEssentialGenes(), 2);
  EXPECT_EQ(model->getEssentialGenes(), (std::vector<unsigned long>{1, 2}));
  model->setEssentialGenes({});
  EXPECT_EQ(model->getNoOfEssentialGenes(), 0);
}

TEST(ModelRecords, OnlyTheDuplicationEdgeRefreshesFitness) {
  auto model = buildModel(ModelParameters());
  std::vector<Haplotype> stale = {entry({60.0, 60.0, 60.0}, 1000)};
  // 123.0 is a marker that no recomputation would give, so finding it again proves that
  // setHaplotypes and setDuplicationRate left the stored fitness alone.
  stale[0].fitness = 123.0;
  model->setHaplotypes(stale);
  model->setDuplicationRate(-1.0);
  EXPECT_EQ(model->getHaplotypes()[0].fitness, 123.0);
  EXPECT_EQ(model->getDuplicationRate(), -1.0);
  model->setduplicationEdge(70.0);
  EXPECT_EQ(model->getHaplotypes()[0].fitness, model->fitnessFunc(stale[0].phenotypes));
  EXPECT_EQ(model->getduplicationEdge(), 70.0);
}

}  // namespace
