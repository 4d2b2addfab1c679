// The fast population against the reference population, bit for bit, over configurations that
// reach every structure of the fast population: long genomes that lay out and pack the lineage
// index every generation, enough generations for the genome store to collect many times, every
// landscape, moving optima, recombination, and duplication with and without essential genes.
// The long variant (reference_model_long_test.cpp) goes further.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "DifferentialRun.hpp"
#include "FitnessLandscapes.hpp"
#include "ReferenceModel.hpp"
#include "WrightFisherTraitsHap.hpp"

namespace {

class ReferenceModel : public testing::TestWithParam<DifferentialConfig> {};

TEST_P(ReferenceModel, AgreesBitForBit) {
  expectAgreement(GetParam());
}

// clang-format off
const DifferentialConfig kConfigs[] = {
  // name                                  N    g     fit_type                   c     dupRate g_ess rho    v    w     VarEstar EffectDist edge   mu     gens int seed packs colls dup
  // Long genomes at the sweep's rates: the index is laid out and packed every generation.
  {"quadratic_g1024",                      1000, 1025, FitType::kQuadratic,      20.0,  0.0, 0,  0.0,   0.0, 0.0,  25.0, 0, 70.0,  0.025, 300, 10, 101, 250, 20, false},
  {"exp_approx_normal_effects_g512",       1000, 513,  FitType::kExpApprox,      2.0,   0.0, 0,  0.0,   0.0, 0.0,  25.0, 1, 70.0,  0.05,  300, 10, 102, 250, 10, false},
  {"step_exponential_effects_g256",        1000, 257,  FitType::kStep,           20.0,  0.0, 0,  0.0,   0.0, 0.0,  25.0, 2, 70.0,  0.1,   300, 5,  103, 250, 5,  false},
  {"recombination_g1024",                  1000, 1025, FitType::kQuadratic,      20.0,  0.0, 0,  0.002, 0.0, 0.0,  25.0, 0, 70.0,  0.025, 200, 10, 104, 150, 50, false},
  // Every individual crosses over about ten times a generation: recombinants of recombinants.
  {"heavy_recombination_g1024",            1000, 1025, FitType::kQuadratic,      20.0,  0.0, 0,  0.1,   0.0, 0.0,  25.0, 0, 70.0,  0.025, 20,  5,  116, 15,  15, false},
  // Crossovers under a landscape other than the quadratic one, scored trait by trait.
  {"recombination_folding_g256",           1000, 257,  FitType::kFolding,        0.2,   0.0, 0,  0.05,  0.0, 0.0,  25.0, 0, 70.0,  0.05,  60,  5,  117, 0,   12, false},
  // Genes decay quickly under ten times the sweep's mutation rate and an edge just below L.
  {"folding_duplication_g128",             1000, 129,  FitType::kFolding,        0.2,  -1.0, 8,  0.0,   0.0, 0.0,  25.0, 0, 99.5,  0.25,  400, 5,  105, 250, 5,  true},
  {"folding_no_essential_genes_g128",      1000, 129,  FitType::kFolding,        0.2,  -1.0, 0,  0.0,   0.0, 0.0,  25.0, 0, 99.5,  0.25,  400, 5,  106, 250, 5,  false},
  {"mixed_essential_g128",                 1000, 129,  FitType::kMixedEssential, 2.0,  -1.0, 13, 0.0,   0.0, 0.0,  25.0, 0, 99.5,  0.25,  400, 5,  107, 250, 5,  true},
  {"step_pushback_g128",                   1000, 130,  FitType::kStepPushBack,   20.0, -1.0, 1,  0.0,   0.0, 0.0,  25.0, 0, 99.5,  0.25,  400, 5,  108, 250, 5,  true},
  // Every candidate gene lost in every generation: each is duplicated every time.
  {"every_gene_lost_g1024",                1000, 1025, FitType::kFolding,        0.2,  -1.0, 8,  0.0,   0.0, 0.0,  25.0, 0, 101.0, 0.025, 30,  2,  109, 25,  2,  true},
  // Moving optima: stored fitness goes stale and is recomputed wherever it is used.
  {"walking_optima_g64",                   1000, 65,   FitType::kFolding,        2.0,   0.0, 0,  0.0,   2.0, 0.02, 0.0,  0, 70.0,  0.25,  300, 3,  110, 5,   5,  false},
  {"jumping_optima_g128",                  1000, 129,  FitType::kQuadratic,      20.0,  0.0, 0,  0.0,   2.0, 0.02, 25.0, 0, 70.0,  0.25,  300, 3,  111, 250, 5,  false},
  {"recombination_moving_duplication_g64", 1000, 65,   FitType::kFolding,        2.0,  -1.0, 4,  0.02,  1.0, 0.01, 0.0,  0, 99.5,  0.25,  300, 3,  112, 5,   5,  true},
  // Drawn strengths under a code without a landscape: one warning, and no fitness at all.
  {"drawn_strengths_g64",                  1000, 65,   2,                        20.0,  0.0, 0,  0.0,   0.0, 0.0,  25.0, 0, 70.0,  0.25,  200, 5,  113, 5,   5,  false},
  // The reference point (one neutral trait), and a population so small that entries die at once.
  {"reference_point",                      1000, 1,    FitType::kQuadratic,      0.0,   0.0, 0,  0.0,   0.0, 0.0,  25.0, 0, 70.0,  0.025, 300, 10, 114, 0,   0,  false},
  {"three_individuals",                    3,    12,   FitType::kFolding,        2.0,  -1.0, 2,  0.05,  0.0, 0.0,  25.0, 1, 99.5,  2.5,   600, 1,  115, 0,   10,  true},
};
// clang-format on

std::string configName(const testing::TestParamInfo<DifferentialConfig>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Differential, ReferenceModel, testing::ValuesIn(kConfigs), configName);

// The single operations that the generation cycle never calls (one mutation of a chosen trait,
// one crossover after a chosen trait), on hand-laid populations whose entries die and
// multiply, made many times in a row without a reproduction in between.
TEST(DifferentialReferenceModel, SingleMutationsAndCrossoversAgree) {
  const int N = 40, g = 70;
  for (unsigned long seed = 1; seed <= 20; ++seed) {
    const int optimaMove = seed % 2 == 0;
    ::WrightFisherTraitsHap fast(N, g, 100, 0.025, 0.0, 20.0, 0.01 * optimaMove, 70.0,
                                 1.0 * optimaMove, 0.0, seed % 3, FitType::kFolding, seed);
    reference::WrightFisherTraitsHap ref(N, g, 100, 0.025, 0.0, 20.0, 0.01 * optimaMove, 70.0,
                                         1.0 * optimaMove, 0.0, seed % 3, FitType::kFolding, seed);
    std::vector<::Haplotype> laidOut;
    std::vector<reference::Haplotype> refLaidOut;
    for (std::uint32_t count : {1u, 12u, 1u, 20u, 6u}) {
      std::vector<double> values(g);
      for (int i = 0; i < g; ++i) values[i] = 60.0 + (i * 7 + count * 3) % 41;
      laidOut.push_back(::Haplotype{values, count, fast.fitnessFunc(values)});
      refLaidOut.push_back(reference::Haplotype{values, count, ref.fitnessFunc(values)});
    }
    fast.setHaplotypes(laidOut);
    ref.setHaplotypes(refLaidOut);
    for (int step = 0; step < 60; ++step) {
      const int trait = (step * 13 + static_cast<int>(seed)) % g;
      if (step % 3 == 2) {
        fast.recombine(trait);
        ref.recombine(trait);
      } else {
        fast.mutate(trait);
        ref.mutate(trait);
      }
      const auto a = ref.getHaplotypes();
      const auto b = fast.getHaplotypes();
      ASSERT_EQ(a.size(), b.size()) << "seed " << seed << " step " << step;
      for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].count, b[k].count) << "seed " << seed << " step " << step;
        ASSERT_EQ(a[k].phenotypes, b[k].phenotypes) << "seed " << seed << " step " << step;
        ASSERT_EQ(a[k].fitness, b[k].fitness) << "seed " << seed << " step " << step;
      }
      ASSERT_EQ(ref.get_NoOfBeneficialMutations(), fast.get_NoOfBeneficialMutations());
      ASSERT_NO_THROW(fast.verify());
    }
    EXPECT_EQ(ref.drawUniformRng(), fast.drawUniformRng()) << "engines apart, seed " << seed;
  }
}

// The byte store of constant steps becomes a double store the moment a value that a byte cannot
// hold is written (a value set from outside, a population laid out by hand, an essential gene
// pushed back to a fractional edge); from then on both models must still agree.
TEST(DifferentialReferenceModel, ValuesBeyondTheByteStoreAgree) {
  const int N = 60, g = 40;
  struct Case {
    const char* name;
    int fit_type;
    double edge;
    std::function<void(WrightFisherTraits&)> write;
    bool bytesAfter;
  };
  auto setSecondTrait = [](double x) {
    return [x](WrightFisherTraits& m) { m.setPhenotype(x, 1); };
  };
  const Case cases[] = {
      {"a whole value", FitType::kQuadratic, 70.0, setSecondTrait(71.0), true},
      {"a fractional value", FitType::kQuadratic, 70.0, setSecondTrait(70.5), false},
      {"a value beyond a byte", FitType::kQuadratic, 70.0, setSecondTrait(300.0), false},
      {"a negative zero", FitType::kQuadratic, 70.0, setSecondTrait(-0.0), false},
      {"pushed back to a fractional edge", FitType::kStepPushBack, 99.5, [](WrightFisherTraits&) {},
       false},
      {"pushed back to a whole edge", FitType::kStepPushBack, 99.0, [](WrightFisherTraits&) {},
       true},
  };
  for (const Case& k : cases) {
    ::WrightFisherTraitsHap fast(N, g, 100, 2.5, 0.0, 20.0, 0.0, 70.0, 0.0, 25.0, 0, k.fit_type, 7);
    reference::WrightFisherTraitsHap ref(N, g, 100, 2.5, 0.0, 20.0, 0.0, 70.0, 0.0, 25.0, 0,
                                         k.fit_type, 7);
    for (WrightFisherTraits* m :
         {static_cast<WrightFisherTraits*>(&fast), static_cast<WrightFisherTraits*>(&ref)}) {
      m->setEssentialGenes({1});
      m->setDuplicationRate(-1.0);
      m->setduplicationEdge(k.edge);
      m->makeUnidenticalSel();
      m->runGenerationsIntro(20);
      k.write(*m);
      m->runGenerations(60);
    }
    EXPECT_EQ(fast.getStorageCounts().valuesInBytes, k.bytesAfter) << k.name;
    const auto a = ref.getHaplotypes();
    const auto b = fast.getHaplotypes();
    ASSERT_EQ(a.size(), b.size()) << k.name;
    for (std::size_t e = 0; e < a.size(); ++e) {
      ASSERT_EQ(a[e].count, b[e].count) << k.name;
      for (int i = 0; i < g; ++i)
        ASSERT_TRUE(std::signbit(a[e].phenotypes[i]) == std::signbit(b[e].phenotypes[i]) &&
                    a[e].phenotypes[i] == b[e].phenotypes[i])
            << k.name << " entry " << e << " trait " << i;
      ASSERT_EQ(a[e].fitness, b[e].fitness) << k.name;
    }
    EXPECT_EQ(ref.getMeanPhenotypes(), fast.getMeanPhenotypes()) << k.name;
    EXPECT_EQ(ref.getVarFitnessPhenotypes(), fast.getVarFitnessPhenotypes()) << k.name;
    EXPECT_NO_THROW(fast.verify()) << k.name;
    EXPECT_EQ(ref.drawUniformRng(), fast.drawUniformRng()) << k.name;
  }
}

// A population laid out by hand with values a byte cannot hold is held in doubles from the start.
TEST(DifferentialReferenceModel, HandLaidFractionalValuesAgree) {
  const int N = 40, g = 12;
  ::WrightFisherTraitsHap fast(N, g, 100, 2.5, 0.0, 20.0, 0.0, 70.0, 0.0, 25.0, 0, 0, 9);
  reference::WrightFisherTraitsHap ref(N, g, 100, 2.5, 0.0, 20.0, 0.0, 70.0, 0.0, 25.0, 0, 0, 9);
  std::vector<::Haplotype> laidOut;
  std::vector<reference::Haplotype> refLaidOut;
  for (std::uint32_t count : {10u, 25u, 5u}) {
    std::vector<double> values(g, 70.0);
    values[count % g] = 60.25;
    laidOut.push_back(::Haplotype{values, count, fast.fitnessFunc(values)});
    refLaidOut.push_back(reference::Haplotype{values, count, ref.fitnessFunc(values)});
  }
  fast.setHaplotypes(laidOut);
  ref.setHaplotypes(refLaidOut);
  EXPECT_FALSE(fast.getStorageCounts().valuesInBytes);
  fast.runGenerations(50);
  ref.runGenerations(50);
  const auto a = ref.getHaplotypes();
  const auto b = fast.getHaplotypes();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t e = 0; e < a.size(); ++e) EXPECT_EQ(a[e].phenotypes, b[e].phenotypes);
  EXPECT_EQ(ref.getFlux_last(), fast.getFlux_last());
}

}  // namespace
