/*
 * Checks how a trait value becomes a fitness, first in the free function traitFitness and then in
 * models from buildModel, which choose a landscape by fit_type, trait index and essential genes.
 * Most model results are compared exactly with traitFitness at the model's own strength and
 * optimum, so the tests of the formulas carry the others. Call order matters: until
 * makeUnidenticalSel runs, a model scores its traits as trait 0. Warnings are read from captured
 * stderr, so a capture has to start before the first scoring it is meant to observe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.hpp"

namespace {

// Compared with the whole captured output, so a repeated warning or any other text on stderr fails
// the test too.
const std::string kUndefinedType =
    "Warning in WrightFisherTrais.hpp::fitnessFuncTrait: specified fitness type not defined.\n";
const std::string kEssentialRange =
    "Warning in WrightFisherTraits::fitnessFuncTrait: # of essential genes out of range [0,g]\n";

struct LandscapeCase {
  double sigma, x, Estar;
  int type;
  double expected;
};

// The free function scores silently, also under a type that does not exist: warning is the
// model's business.
TEST(TraitFitness, ValuesByLandscape) {
  using namespace LandscapeType;
  // Zero strength gives 0 under every type. Otherwise 72 against 70 costs 0.01 * 4 = 0.04 on the
  // quadratic landscape; at the optimum folding gives 0.2 * (1/2 - 1) = -0.1 and the exponential
  // -0.2 * 1. The step includes its edge: 70 costs nothing, a value 1e-9 lower costs the full 0.2.
  const LandscapeCase cases[] = {
      {0.0, 72, 70, kQuadratic, 0.0},
      {0.0, 72, 70, kFolding, 0.0},
      {0.0, 72, 70, kExpApprox, 0.0},
      {0.0, 72, 70, kStep, 0.0},
      {0.0, 72, 70, 2, 0.0},
      {0.0, 72, 70, 99, 0.0},
      {0.01, 72, 70, kQuadratic, -0.01 * (2.0 * 2.0)},
      {0.2, 70, 70, kFolding, -0.1},
      {0.2, 70, 70, kExpApprox, -0.2},
      {0.2, 70, 70, kStep, 0.0},
      {0.2, 70 - 1e-9, 70, kStep, -0.2},
      {0.2, 75, 70, 2, 0.0},
      {0.2, 75, 70, 4, 0.0},
  };
  for (const LandscapeCase& c : cases) {
    testing::internal::CaptureStderr();
    const double value = traitFitness(c.sigma, c.x, c.Estar, c.type);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "type " << c.type;
    EXPECT_EQ(value, c.expected) << "type " << c.type << " x " << c.x;
  }
}

TEST(TraitFitness, EvaluatesTheFormulasAsWritten) {
  const double s = 0.37, x = 64.3, E = 70.1;
  // The grouping is part of the check: (-s * d) * d may round differently from -s * (d * d), and
  // EXPECT_EQ allows no difference.
  EXPECT_EQ(traitFitness(s, x, E, 0), -s * ((x - E) * (x - E)));
  const double e = std::exp((E - x) * 1.0);
  EXPECT_EQ(traitFitness(s, x, E, 1), s * (1.0 / (e + 1.0) - 1.0));
  EXPECT_EQ(traitFitness(s, x, E, 3), -s * std::exp(E - x));
  EXPECT_EQ(traitFitness(s, x, E, 5), -s);
  EXPECT_EQ(traitFitness(s, E + 1, E, 5), 0.0);
  EXPECT_TRUE(std::isnan(traitFitness(NAN, x, E, 0)));  // a NaN strength is not "zero"
}

// Which landscape scores trait 0, the essential genes 1 .. no_ess and the others, per fit_type.
TEST(FitnessFuncTrait, LandscapeOfEveryTraitByFitType) {
  using namespace LandscapeType;
  struct Case {
    int fit_type;
    int first, essential, other;
  } cases[] = {
      {FitType::kQuadratic, kQuadratic, kQuadratic, kQuadratic},
      {FitType::kFolding, kFolding, kFolding, kFolding},
      {FitType::kExpApprox, kExpApprox, kExpApprox, kExpApprox},
      {FitType::kStep, kStep, kStep, kStep},
      {FitType::kMixedEssential, kQuadratic, kExpApprox, kFolding},
      {FitType::kStepPushBack, kStep, kStep, kStep},
  };
  for (const Case& c : cases) {
    ModelParameters params;
    params.g = 5;
    params.fit_type = c.fit_type;
    auto model = buildModel(params);
    model->setEssentialGenes({1, 2});
    model->makeUnidenticalSel();
    // Trait 0's strength and optimum serve for all five traits, so this also requires the split to
    // leave them equal across traits.
    const double s = model->getSelection(0), E = model->get_Estar(0);
    const int expectedType[] = {c.first, c.essential, c.essential, c.other, c.other};
    for (double x : {68.5, 70.0, 71.25})
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model->fitnessFuncTrait(x, i), traitFitness(s, x, E, expectedType[i]))
            << "fit_type " << c.fit_type << " trait " << i << " x " << x;
  }
}

TEST(LandscapeTable, CodesWithALandscapeAndWithADuplicationRate) {
  // Runs past both ends of the valid codes, so the gaps between them and the neighbours outside
  // are checked as well.
  for (int code = -2; code <= 20; ++code) {
    const bool valid = code == 0 || code == 1 || code == 3 || code == 5 || code == 13 || code == 15;
    EXPECT_EQ(hasLandscape(code), valid) << code;
    EXPECT_EQ(takesDuplicationRate(code), code == 1 || code == 13 || code == 15) << code;
    EXPECT_EQ(findFitType(code) != nullptr, valid) << code;
  }
  EXPECT_FALSE(hasLandscape(2));  // drawn strengths are no landscape of their own
  EXPECT_TRUE(findFitType(FitType::kMixedEssential)->takesEssentialFraction);
  EXPECT_TRUE(findFitType(FitType::kStepPushBack)->pushesBackEssentialGenes);
}

TEST(FitnessFuncTrait, EssentialGenesOutOfRangeWarnOncePerModel) {
  // The second model must warn again, which a flag shared by all models would prevent.
  for (int model_number = 0; model_number < 2; ++model_number) {
    ModelParameters params;
    params.g = 5;
    params.fit_type = FitType::kMixedEssential;
    auto model = buildModel(params);
    model->makeUnidenticalSel();
    // Six essential genes exceed g = 5, yet traits 1 to 4 all lie within 1 .. 6 and are still
    // scored as essential, with type 3.
    model->setEssentialGenes({1, 2, 3, 4, 5, 6});
    const double s = model->getSelection(1), E = model->get_Estar(1);
    testing::internal::CaptureStderr();
    for (int i = 1; i < 5; ++i)
      EXPECT_EQ(model->fitnessFuncTrait(69.0, i), traitFitness(s, 69.0, E, 3));
    model->runGenerations(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kEssentialRange);
  }
}

TEST(FitnessFunc, SumsTraitsInOrderAndUsesTheSharedRecordBeforeTheSplit) {
  ModelParameters params;
  params.g = 3;
  params.fit_type = FitType::kMixedEssential;
  auto model = buildModel(params);
  model->setEssentialGenes({1});
  const std::vector<double> values = {71.0, 65.5, 80.25};
  const double s = model->getSelection(0), E = model->get_Estar(0);
  // Shared record: every trait is scored as trait 0, the quadratic landscape.
  double expected = 0.0;
  for (double x : values) expected += traitFitness(s, x, E, 0);
  EXPECT_EQ(model->fitnessFunc(values), expected);

  model->makeUnidenticalSel();
  // Added in trait order because floating-point sums depend on it. Trait 1 is the only essential
  // gene, hence type 3, and trait 2 falls to type 1. Strength and optimum were read before the
  // split and must still hold after it.
  expected = 0.0;
  expected += traitFitness(s, values[0], E, 0);
  expected += traitFitness(s, values[1], E, 3);
  expected += traitFitness(s, values[2], E, 1);
  EXPECT_EQ(model->fitnessFunc(values), expected);
  EXPECT_EQ(model->fitnessFunc(std::vector<double>{}), 0.0);
}

TEST(FitnessFunc, StepLandscapeForFitType15) {
  ModelParameters params;
  params.g = 2;
  params.fit_type = FitType::kStepPushBack;
  auto model = buildModel(params);
  const double s = model->getSelection(0);
  // Without a split or essential genes, a value below the optimum costs the whole strength, while
  // one exactly on it costs nothing.
  EXPECT_EQ(model->fitnessFuncTrait(69.0, 0), -s);
  EXPECT_EQ(model->fitnessFuncTrait(70.0, 1), 0.0);
}

// A code without a landscape scores 0 and says so once per model, at its first scoring of a
// trait under selection (here the founders' fitness), however often it scores afterwards.
TEST(FitnessFunc, UndefinedLandscapeWarnsOncePerModel) {
  ModelParameters params;
  params.g = 2;
  for (int code : {2, 4}) {
    params.fit_type = code;
    for (int model_number = 0; model_number < 2; ++model_number) {
      // Capture starts before the model is built, since scoring the founders already prints the
      // warning.
      testing::internal::CaptureStderr();
      auto undefined = buildModel(params);
      EXPECT_EQ(undefined->fitnessFunc(std::vector<double>{60.0, 50.0}), 0.0);
      undefined->runGenerations(5);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), kUndefinedType) << code;
    }
  }
  // fit_type is still 4 from the loop, so only the zero strength keeps this model silent.
  params.c = 0.0;  // neutral traits score 0 under any code, without a word
  testing::internal::CaptureStderr();
  buildModel(params)->runGenerations(5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Lkappa1, IsMeanEffectTimesLength) {
  ModelParameters params;
  params.EffectDist = 1;
  // At length 100, a result of 170 means a mean effect of 1.7, and 100 below means a mean effect
  // of 1.
  EXPECT_EQ(buildModel(params)->Lkappa1(2), 170.0);
  params.EffectDist = 0;
  EXPECT_EQ(buildModel(params)->Lkappa1(0), 100.0);
}

}  // namespace
