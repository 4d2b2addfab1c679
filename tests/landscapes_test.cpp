/*
 * Checks the fitness landscapes from the single formula up to the whole phenotype. The free
 * function traitFitness is tested first, against numbers and written-out formulas; it then
 * supplies the expected values for the model's fitnessFuncTrait, which picks a landscape by trait
 * index, and for fitnessFunc, which adds up the traits. Values are compared for exact equality, so
 * the order of the arithmetic matters as well as the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.hpp"

namespace {

// This text and the next are compared whole with the captured stderr, so their spelling and line
// ends have to match the code that writes them.
const std::string kUndefinedType =
    "Warning in WrightFisherTrais.hpp::fitnessFuncTrait: specified fitness type not defined.\n";
const std::string kEssentialRange =
    "Warning in WrightFisherTraits::fitnessFuncTrait: # of essential genes out of range [0,g]\n";

struct LandscapeCase {
  double sigma, x, Estar;
  int type;
  double expected;
  bool warns;
};

// With strength 0 the result is 0 and no warning appears, even for the undefined types 2 and 99.
// At x = Estar with strength 0.2, type 1 gives 0.2 * (1/2 - 1) = -0.1 and type 3 gives -0.2 *
// exp(0) = -0.2. Type 5 is a step: 0 at the edge itself and -0.2 as soon as x lies 1e-9 below it.
TEST(TraitFitness, ValuesAndWarningsByLandscape) {
  const LandscapeCase cases[] = {
      {0.0, 72, 70, 0, 0.0, false},
      {0.0, 72, 70, 1, 0.0, false},
      {0.0, 72, 70, 3, 0.0, false},
      {0.0, 72, 70, 5, 0.0, false},
      {0.0, 72, 70, 2, 0.0, false},
      {0.0, 72, 70, 99, 0.0, false},
      {0.01, 72, 70, 0, -0.01 * (2.0 * 2.0), false},
      {0.2, 70, 70, 1, -0.1, false},
      {0.2, 70, 70, 3, -0.2, false},
      {0.2, 70, 70, 5, 0.0, false},
      {0.2, 70 - 1e-9, 70, 5, -0.2, false},
      {0.2, 75, 70, 2, 0.0, true},
      {0.2, 75, 70, 4, 0.0, true},
  };
  for (const LandscapeCase& c : cases) {
    testing::internal::CaptureStderr();
    const double value = traitFitness(c.sigma, c.x, c.Estar, c.type);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, c.expected) << "type " << c.type << " x " << c.x;
    EXPECT_EQ(err, c.warns ? kUndefinedType : "") << "type " << c.type;
  }
}

TEST(TraitFitness, EvaluatesTheFormulasAsWritten) {
  // These numbers have no exact binary form, so a formula evaluated in another order can differ in
  // the last bit and fail.
  const double s = 0.37, x = 64.3, E = 70.1;
  EXPECT_EQ(traitFitness(s, x, E, 0), -s * ((x - E) * (x - E)));
  const double e = std::exp((E - x) * 1.0);
  EXPECT_EQ(traitFitness(s, x, E, 1), s * (1.0 / (e + 1.0) - 1.0));
  EXPECT_EQ(traitFitness(s, x, E, 3), -s * std::exp(E - x));
  EXPECT_EQ(traitFitness(s, x, E, 5), -s);
  EXPECT_EQ(traitFitness(s, E + 1, E, 5), 0.0);
  EXPECT_TRUE(std::isnan(traitFitness(NAN, x, E, 0)));  // a NaN strength is not "zero"
}

TEST(FitnessFuncTrait, MixedLandscapeMapsByTraitIndex) {
  ModelParameters params;
  params.g = 5;
  params.fit_type = 13;
  auto model = buildModel(params);
  model->setEssentialGenes({1, 2});
  // Until this call all traits are scored as trait 0; afterwards the landscape depends on the
  // index.
  model->makeUnidenticalSel();
  const double s = model->getSelection(0), E = model->get_Estar(0), x = 68.5;
  // For fit type 13 trait 0 is quadratic, the essential traits 1 and 2 use type 3, and the
  // remaining ones use type 1.
  const int expectedType[] = {0, 3, 3, 1, 1};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(model->fitnessFuncTrait(x, i), traitFitness(s, x, E, expectedType[i])) << i;
}

TEST(FitnessFuncTrait, EssentialGenesOutOfRangeWarnOnEveryCall) {
  ModelParameters params;
  params.g = 5;
  params.fit_type = 13;
  auto model = buildModel(params);
  model->makeUnidenticalSel();
  // Six essential genes exceed g = 5. The traits from 1 on are then still scored with type 3, and
  // each of the four calls writes its own warning.
  model->setEssentialGenes({1, 2, 3, 4, 5, 6});
  const double s = model->getSelection(1), E = model->get_Estar(1);
  testing::internal::CaptureStderr();
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(model->fitnessFuncTrait(69.0, i), traitFitness(s, 69.0, E, 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            kEssentialRange + kEssentialRange + kEssentialRange + kEssentialRange);
}

TEST(FitnessFunc, SumsTraitsInOrderAndUsesTheSharedRecordBeforeTheSplit) {
  ModelParameters params;
  params.g = 3;
  params.fit_type = 13;
  auto model = buildModel(params);
  model->setEssentialGenes({1});
  const std::vector<double> values = {71.0, 65.5, 80.25};
  const double s = model->getSelection(0), E = model->get_Estar(0);
  // Shared record: every trait is scored as trait 0, the quadratic landscape.
  double expected = 0.0;
  // Adding doubles is not associative, so the expected sum starts at 0.0 and runs in index order
  // like the one under test.
  for (double x : values) expected += traitFitness(s, x, E, 0);
  EXPECT_EQ(model->fitnessFunc(values), expected);

  model->makeUnidenticalSel();
  expected = 0.0;
  expected += traitFitness(s, values[0], E, 0);
  expected += traitFitness(s, values[1], E, 3);
  expected += traitFitness(s, values[2], E, 1);
  EXPECT_EQ(model->fitnessFunc(values), expected);
  // A phenotype without traits has fitness 0.
  EXPECT_EQ(model->fitnessFunc(std::vector<double>{}), 0.0);
}

TEST(FitnessFunc, StepLandscapeForFitType15AndUndefinedTypeWarnsPerTrait) {
  ModelParameters params;
  params.g = 2;
  params.fit_type = 15;
  auto model = buildModel(params);
  const double s = model->getSelection(0);
  // 69.0 lies below the step and costs the full strength, while 70.0 lies on it and costs nothing.
  EXPECT_EQ(model->fitnessFuncTrait(69.0, 0), -s);
  EXPECT_EQ(model->fitnessFuncTrait(70.0, 1), 0.0);

  params.fit_type = 4;
  auto undefined = buildModel(params);
  testing::internal::CaptureStderr();
  // An undefined landscape contributes 0 per trait and warns each time, hence two warnings for two
  // values.
  EXPECT_EQ(undefined->fitnessFunc(std::vector<double>{60.0, 50.0}), 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kUndefinedType + kUndefinedType);
}

TEST(Lkappa1, IsMeanEffectTimesLength) {
  ModelParameters params;
  params.EffectDist = 1;
  EXPECT_EQ(buildModel(params)->Lkappa1(2), 170.0);
  params.EffectDist = 0;
  EXPECT_EQ(buildModel(params)->Lkappa1(0), 100.0);
}

}  // namespace
