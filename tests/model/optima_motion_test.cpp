/*
 * Checks how selection strengths and optima are set, split per trait, drawn and moved. Most tests
 * build a model and a twin from the same parameters: the model runs the method under test while
 * the twin makes the raw draws by hand, and the expected value is computed from these. A final
 * uniform from both shows whether the same number of draws was used. The twin must therefore
 * follow the model call by call, including draws whose result changes nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "test_support.hpp"

namespace {

TEST(SetSelection, SharedRecordSetsEveryTraitUntilTheSplit) {
  auto model = buildModel(ModelParameters());
  // While the record is shared, index -1 is accepted, sets the strength for all traits and leaves
  // the record shared.
  model->setSelection(0.5, -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model->getSelection(i), 0.5);
  EXPECT_TRUE(model->hasIdenticalSel());
  EXPECT_EQ(model->getHaplotypes()[0].fitness,
            model->fitnessFunc(model->getHaplotypes()[0].phenotypes));

  model->makeUnidenticalSel();
  // After the split -1 no longer means all traits. Both refused calls must leave the strengths at
  // 0.5, which the loop below confirms.
  EXPECT_THROW(model->setSelection(0.7, -1), std::out_of_range);
  EXPECT_THROW(model->setSelection(0.7, 3), std::out_of_range);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model->getSelection(i), 0.5);
  model->setSelection(0.0, 0);
  EXPECT_EQ(model->getSelection(0), 0.0);
  EXPECT_EQ(model->getSelection(1), 0.5);
}

TEST(SetSelection, ValidIndexSplitsTheFlag) {
  ModelParameters params;
  params.g = 1;
  auto model = buildModel(params);
  // A valid index ends the sharing even when there is just one trait.
  model->setSelection(0.3, 0);
  EXPECT_FALSE(model->hasIdenticalSel());
  EXPECT_EQ(model->getSelection(0), 0.3);
}

TEST(MakeUnidenticalSel, SplitTableStaysButFitnessIsRefreshed) {
  auto model = buildModel(ModelParameters());
  model->makeUnidenticalSel();
  model->setSelection(0.1, 1);
  // This is a copy, so later calls on the model cannot change what is compared against.
  const auto before = model->getTraitSelections();
  std::vector<Haplotype> stale = {entry({60.0, 61.0, 62.0}, 1000)};
  stale[0].fitness = 5.0;
  model->setHaplotypes(stale);
  // A second split must not rebuild the records, or the 0.1 given to trait 1 would be lost; it
  // still replaces the marker fitness 5.0.
  model->makeUnidenticalSel();
  const auto after = model->getTraitSelections();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].selection, before[i].selection);
  EXPECT_EQ(model->getHaplotypes()[0].fitness, model->fitnessFunc(stale[0].phenotypes));
}

TEST(DrawExpC, EveryTraitDrawsItsOwnStrengthInTraitOrder) {
  ModelParameters params;
  params.g = 4;
  params.v = 0.3;
  auto model = buildModel(params);
  auto twin = buildModel(params);
  model->drawExpC(2.0);
  ASSERT_EQ(model->getTraitSelections().size(), 4u);
  EXPECT_FALSE(model->hasIdenticalSel());
  EXPECT_EQ(model->getMeanExpC(), 2.0);
  // The twin still holds the unsplit record, so it shows what each new record has to inherit apart
  // from the strength.
  const TraitSelection templ = twin->getTraitSelections()[0];
  for (int i = 0; i < 4; ++i) {
    const TraitSelection& r = model->getTraitSelections()[i];
    // One uniform per trait, in trait order. A uniform of 0.5 gives 0.693 * 2 = 1.386, and since
    // the uniform stays below 1 the logarithm is finite.
    EXPECT_EQ(r.selection, -std::log(1 - twin->drawUniformRng()) * 2.0);
    EXPECT_EQ(r.Estar, templ.Estar);
    EXPECT_EQ(r.EstarMean, templ.EstarMean);
    EXPECT_EQ(r.diffusion, templ.diffusion);
    EXPECT_EQ(r.restoring, templ.restoring);
    EXPECT_EQ(r.jumpVar, templ.jumpVar);
  }
}

TEST(DrawEstar, StationaryDrawOnlyWithARestoringForce) {
  ModelParameters params;
  params.v = 0.4;
  // This makes w = 0.004, so v / w / 4 = 0.4 / 0.004 / 4 = 25.
  params.w = 0.4 / 4.0 / 25.0;
  auto model = buildModel(params);
  auto twin = buildModel(params);
  model->makeUnidenticalSel();
  model->drawEstar();
  const TraitSelection& r = model->getTraitSelections()[0];
  for (int i = 0; i < 3; ++i) {
    const double z = twin->drawNormRng();
    EXPECT_EQ(model->get_Estar(i), r.EstarMean + std::sqrt(r.diffusion / r.restoring / 4.0) * z);
  }
  EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng());

  // Without a restoring force the stationary variance would divide by zero, so the optimum stays
  // where it is.
  params.w = 0.0;
  auto still = buildModel(params);
  auto stillTwin = buildModel(params);
  still->drawEstar();
  EXPECT_EQ(still->get_Estar(0), 70.0);
  EXPECT_EQ(still->drawUniformRng(), stillTwin->drawUniformRng());  // nothing was drawn
}

TEST(OptimumMotion, RandomWalkAndJumps) {
  auto model = buildModel(ModelParameters());
  auto twin = buildModel(ModelParameters());
  TraitSelection r{0.1, 73.0, 70.0, 4.0, 0.5, 25.0};
  model->applyRandomWalk(r);
  const double z = twin->drawNormRng();
  // The restoring rate 0.5 takes the whole distance from 73 back to the centre 70, and the
  // diffusion 4 adds a normal draw times its root, 2.
  EXPECT_NEAR(r.Estar, 70.0 + 2.0 * z, 1e-12);

  TraitSelection frozen{0.1, 73.0, 70.0, 0.0, 0.0, 25.0};
  model->applyRandomWalk(frozen);
  // The walk uses a normal draw even when both rates are zero, so the twin has to discard one too.
  twin->drawNormRng();
  EXPECT_EQ(frozen.Estar, 73.0);

  for (int t = 0; t < 50; ++t) {
    model->jumpV(frozen);  // no restoring: never jumps, but one uniform draw per call
    twin->drawUniformRng();
  }
  EXPECT_EQ(frozen.Estar, 73.0);
  EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng());

  // With a restoring rate of 0.5 the jump is certain. It lands around the centre 70 with deviation
  // 5, the root of 25, and forgets the old value 73; the uniform is drawn before the normal.
  TraitSelection always{0.1, 73.0, 70.0, 0.0, 0.5, 25.0};
  model->jumpV(always);
  twin->drawUniformRng();
  EXPECT_EQ(always.Estar, 70.0 + twin->drawNormRng() * 5.0);
}

TEST(Draws, NormalTakesAVarianceAndExponentialInvertsTheUniform) {
  auto model = buildModel(ModelParameters());
  auto twin = buildModel(ModelParameters());
  EXPECT_EQ(model->returnExpRand(3.0), -std::log(1 - twin->drawUniformRng()) * 3.0);
  EXPECT_EQ(model->returnNormRand(1.0, 4.0), 2.0 * twin->drawNormRng() + 1.0);

  const int n = 40000;
  double sum = 0.0, sq = 0.0;
  for (int k = 0; k < n; ++k) {
    const double x = model->returnNormRand(1.0, 4.0);
    sum += x;
    sq += x * x;
  }
  const double mean = sum / n;
  EXPECT_NEAR(mean, 1.0, 0.06);  // about 6 standard errors
  // The standard error of the deviation is about 2 / sqrt(80000) = 0.007, so this bound is wider
  // still than the one for the mean.
  EXPECT_NEAR(std::sqrt(sq / n - mean * mean), 2.0, 0.06);
}

}  // namespace
