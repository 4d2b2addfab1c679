// A saved population restored into another model continues exactly as the original: every
// statistic after further generations, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PopulationState.hpp"
#include "test_support.hpp"

namespace {

// Comparing bytes is stricter than ==: it tells 0.0 from -0.0, and it accepts a NaN that has the
// same bits on both sides, which == would reject.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  // The sizes are compared first because the loop indexes both vectors by the length of a. A
  // failed ASSERT leaves just this helper, so the caller goes on with its next comparison.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t k = 0; k < a.size(); ++k)
    ASSERT_TRUE(sameBits(a[k], b[k])) << what << "[" << k << "]: " << a[k] << " vs " << b[k];
}

// Every statistic a measurement reads, and the entries themselves, bit for bit.
void expectSamePopulation(WrightFisherTraitsHap& a, WrightFisherTraitsHap& b) {
  // The entries are compared in their stored order, so two populations with the same individuals
  // in another order count as different.
  const std::vector<Haplotype> ha = a.getHaplotypes(), hb = b.getHaplotypes();
  ASSERT_EQ(ha.size(), hb.size());
  for (std::size_t k = 0; k < ha.size(); ++k) {
    ASSERT_EQ(ha[k].count, hb[k].count) << "entry " << k;
    ASSERT_TRUE(sameBits(ha[k].fitness, hb[k].fitness)) << "entry " << k;
    expectSameBits(ha[k].phenotypes, hb[k].phenotypes, "values");
  }
  expectSameBits(a.getMeanPhenotypes(), b.getMeanPhenotypes(), "mean phenotypes");
  expectSameBits(a.getVarPhenotypes(), b.getVarPhenotypes(), "phenotype variances");
  expectSameBits(a.getMeanFitnessPhenotypes(), b.getMeanFitnessPhenotypes(), "trait fitness");
  expectSameBits(a.getVarFitnessPhenotypes(), b.getVarFitnessPhenotypes(), "fitness variances");
  expectSameBits(a.getEstars(), b.getEstars(), "optima");
  EXPECT_TRUE(sameBits(a.getMeanFitness(), b.getMeanFitness()));
  EXPECT_TRUE(sameBits(a.getVarFitness(), b.getVarFitness()));
  EXPECT_TRUE(sameBits(a.getFlux_last(), b.getFlux_last()));
  EXPECT_TRUE(sameBits(a.getFlux_sel(), b.getFlux_sel()));
  EXPECT_TRUE(sameBits(a.getFlux_mut(), b.getFlux_mut()));
  EXPECT_EQ(a.get_NoOfBeneficialMutations(), b.get_NoOfBeneficialMutations());
  EXPECT_TRUE(sameBits(a.get_MeanBeneficialSelection(), b.get_MeanBeneficialSelection()));
  EXPECT_EQ(a.counterDup(), b.counterDup());
}

struct Case {
  const char* name;
  ModelParameters params;
  // The set-up after construction, as the measurement run makes one.
  std::function<void(WrightFisherTraitsHap&)> setUp;
};

ModelParameters with(std::function<void(ModelParameters&)> change) {
  ModelParameters p;
  // A small but busy population: 50 * 0.5 * 0.5 = 12.5 expected hits per trait, or 75 in a
  // generation over the six traits.
  p.N = 200;
  p.g = 6;
  p.L = 50;
  p.mu = 0.5;
  // The change is applied last, so a case can override the base values set above as well as the
  // remaining defaults.
  change(p);
  return p;
}

void essentials(WrightFisherTraitsHap& m, std::vector<unsigned long> genes, double dupRate) {
  m.setduplicationEdge(35.0);
  m.setEssentialGenes(std::move(genes));
  m.setDuplicationRate(dupRate);
  // The split gives each trait a record of its own, so the zero strength set next applies to trait
  // 0 alone and the optima can be drawn separately.
  m.makeUnidenticalSel();
  m.setSelection(0.0, 0);
  m.drawEstar();
}

// The tests below pick cases[0] and cases[1] by position, so new cases belong at the end. The
// first one must keep whole-number values for the byte store test.
const Case cases[] = {
    {"fixed optima, constant steps", with([](ModelParameters&) {}),
     [](WrightFisherTraitsHap& m) { essentials(m, {}, 0.0); }},
    {"folding, essential genes, duplication", with([](ModelParameters& p) { p.fit_type = 13; }),
     [](WrightFisherTraitsHap& m) {
       essentials(m, {1, 2}, -1.0);
     }},
    {"step landscape with push-back", with([](ModelParameters& p) { p.fit_type = 15; }),
     [](WrightFisherTraitsHap& m) { essentials(m, {1}, -1.0); }},
    {"optima on a random walk", with([](ModelParameters& p) {
       p.v = 2.0;
       p.w = 0.1;
       // A variance of 0 selects the random walk; with a positive one and the same v the optima
       // would jump, as in the next case.
       p.VarEstar = 0.0;
     }),
     [](WrightFisherTraitsHap& m) { essentials(m, {}, 0.0); }},
    {"optima that jump", with([](ModelParameters& p) {
       p.v = 2.0;
       p.w = 0.5;
     }),
     [](WrightFisherTraitsHap& m) { essentials(m, {}, 0.0); }},
    {"normal effects in the double store", with([](ModelParameters& p) { p.EffectDist = 1; }),
     [](WrightFisherTraitsHap& m) { essentials(m, {}, 0.0); }},
    {"exponential effects and recombination", with([](ModelParameters& p) {
       p.EffectDist = 2;
       p.rho = 2.0;
     }),
     [](WrightFisherTraitsHap& m) { essentials(m, {}, 0.0); }},
    {"drawn strengths, recombination", with([](ModelParameters& p) { p.rho = 3.0; }),
     [](WrightFisherTraitsHap& m) {
       // The strengths are drawn before the common set-up, which then sets trait 0 to zero. In the
       // other order the draw would overwrite that zero.
       m.drawExpC(0.2);
       essentials(m, {}, 0.0);
     }},
};

std::unique_ptr<WrightFisherTraitsHap> built(const Case& c, unsigned long seed) {
  ModelParameters p = c.params;
  // Only the seed differs between two models of one case. The arguments that load compares stay
  // equal, so the state of one fits the other.
  p.seed = seed;
  auto model = buildModel(p);
  c.setUp(*model);
  return model;
}

TEST(PopulationState, ARestoredPopulationContinuesBitForBit) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto original = built(c, 17);
    // Both kinds of run come before the save, so the state holds mutated entries and collected
    // statistics, not just founders.
    original->runGenerationsIntro(37);
    original->runGenerations(5);
    const std::string state = PopulationState::save(*original);

    // Another seed and another history: the state replaces all of it.
    auto restored = built(c, 99);
    restored->runGenerations(3);
    PopulationState::load(*restored, state);
    EXPECT_NO_THROW(restored->verify());
    // Saving right after loading must give the same bytes, which covers whatever is stored but not
    // read by the comparison below.
    EXPECT_EQ(PopulationState::save(*restored), state) << "saved again, the state is the same";
    expectSamePopulation(*original, *restored);

    // Each round adds 7 + 5 generations, 48 in all. A part of the state that was not restored may
    // not show right after loading, but it would make the two runs drift apart here.
    for (int round = 0; round < 4; ++round) {
      original->runGenerations(7);
      restored->runGenerations(7);
      expectSamePopulation(*original, *restored);
      original->runGenerationsIntro(5);
      restored->runGenerationsIntro(5);
    }
    // Equal draws at the end show that both engines used the same number of outputs along the way.
    EXPECT_EQ(original->drawUniformRng(), restored->drawUniformRng());
    EXPECT_EQ(PopulationState::save(*original), PopulationState::save(*restored));
  }
}

// The engine is saved in the middle of its buffer of outputs, not only at its end.
TEST(PopulationState, TheEngineContinuesFromItsPositionInTheBuffer) {
  // The engine refills its buffer after 624 outputs, so 623, 624 and 625 lie around one full
  // buffer, and 2000 goes through several refills.
  for (int draws : {0, 1, 623, 624, 625, 2000}) {
    auto a = built(cases[0], 5);
    for (int k = 0; k < draws; ++k) a->drawUniformRng();
    auto b = built(cases[0], 6);
    PopulationState::load(*b, PopulationState::save(*a));
    // 1500 draws cross at least two more refills, so the whole restored buffer is used and then
    // regenerated, not just its next few values.
    for (int k = 0; k < 1500; ++k) ASSERT_EQ(a->drawUniformRng(), b->drawUniformRng()) << draws;
  }
}

// How the store holds the values cannot change a sum: a byte population restored into a store
// already widened to doubles continues as the byte store does.
TEST(PopulationState, TheWidthOfTheStoreChangesNoStatistic) {
  auto original = built(cases[0], 3);
  original->runGenerations(20);
  // The fixture has to be in bytes here and in doubles below, or the test would compare two stores
  // of the same width.
  ASSERT_TRUE(original->getStorageCounts().valuesInBytes);
  auto wide = built(cases[0], 4);
  wide->setPhenotype(0.5, 1);  // a value no byte holds
  ASSERT_FALSE(wide->getStorageCounts().valuesInBytes);
  // The order matters: the store is widened first, and the load then replaces the value 0.5 along
  // with the rest of the population.
  PopulationState::load(*wide, PopulationState::save(*original));
  for (int round = 0; round < 5; ++round) {
    original->runGenerations(9);
    wide->runGenerations(9);
    expectSamePopulation(*original, *wide);
  }
}

// A state restores only onto a model with the same constructor arguments.
TEST(PopulationState, AStateOfAnotherModelIsRefusedAndChangesNothing) {
  auto source = built(cases[0], 3);
  source->runGenerations(10);
  const std::string state = PopulationState::save(*source);
  // Each row differs in one constructor argument from the base that cases[0] was built with, so a
  // refusal can be traced to that argument.
  struct Other {
    const char* name;
    ModelParameters params;
  } others[] = {
      {"N", with([](ModelParameters& p) { p.N = 201; })},
      {"g", with([](ModelParameters& p) { p.g = 7; })},
      {"L", with([](ModelParameters& p) { p.L = 51; })},
      {"mu", with([](ModelParameters& p) { p.mu = 0.51; })},
      {"rho", with([](ModelParameters& p) { p.rho = 1.0; })},
      {"EffectDist", with([](ModelParameters& p) { p.EffectDist = 1; })},
      {"fit_type", with([](ModelParameters& p) { p.fit_type = 1; })},
  };
  for (const Other& o : others) {
    auto target = buildModel(o.params);
    // The saved state doubles as a fingerprint of the target: if it is the same after the refused
    // load, nothing that a save records was changed.
    const std::string before = PopulationState::save(*target);
    // The state itself is well formed, so the error is a StateMismatch and not the
    // StateFormatError used for damaged input.
    EXPECT_THROW(PopulationState::load(*target, state), StateMismatch) << o.name;
    EXPECT_EQ(PopulationState::save(*target), before) << o.name;
  }
}

// A cut or damaged state is refused before the model changes, never read past its end.
TEST(PopulationState, ACutStateIsRefused) {
  auto source = built(cases[1], 3);
  source->runGenerations(10);
  const std::string state = PopulationState::save(*source);
  auto target = built(cases[1], 4);
  const std::string before = PopulationState::save(*target);
  // The step grows with the length: lengths 0 to 7 are all tried, then 9, and from 70 the next is
  // 81. Short cuts near the start are covered closely while a long state needs few loads. The full
  // length is never reached.
  for (std::size_t length = 0; length < state.size(); length += 1 + length / 7) {
    EXPECT_THROW(PopulationState::load(*target, state.substr(0, length)), StateFormatError)
        << length;
    ASSERT_EQ(PopulationState::save(*target), before) << length;
  }
  // A surplus byte is refused as well, so a load has to account for the state right up to its end.
  EXPECT_THROW(PopulationState::load(*target, state + "x"), StateFormatError);
  std::string otherFormat = state;
  // The length is right in this state and the next, so they are refused for their content: one has
  // a changed byte at index 8, the other a single flipped bit in its very first byte.
  otherFormat[8] = 2;
  EXPECT_THROW(PopulationState::load(*target, otherFormat), StateFormatError);
  std::string notAState = state;
  notAState[0] ^= 1;
  EXPECT_THROW(PopulationState::load(*target, notAState), StateFormatError);
}

}  // namespace
