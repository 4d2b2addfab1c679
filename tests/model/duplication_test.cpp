/*
 * Checks the two operations that rewrite genes outside mutation: applyDuplications, which fills
 * lost genes from essential ones, and pushBackEssentialGenes, which lifts essential genes back to
 * the edge. Each test builds a model with dupModel, lays out a population of known phenotypes,
 * runs the operation and compares the haplotypes, the duplication counter and the messages. Where
 * chance matters, a twin built with the same seed is left out of the operation; it tells which
 * random numbers the model must have drawn, and how many.
 */
#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace {

// The text begins with a line break and ends without one, and the test compares it whole.
const char* kW1 =
    "\nWarning in WrightFisherTraitsHap::applyDuplications(): finite duplication rate not yet "
    "implemented.";

// A model with the duplication edge at 70 and essential genes 1 .. no_ess.
std::unique_ptr<WrightFisherTraitsHap> dupModel(int g, int fit_type, int no_ess, double rate,
                                                unsigned long seed = 7) {
  // N is 10, so the sizes of the entries laid out in each test add up to 10.
  ModelParameters params;
  params.g = g;
  params.fit_type = fit_type;
  params.N = 10;
  params.seed = seed;
  auto model = buildModel(params);
  model->setduplicationEdge(70.0);
  std::vector<unsigned long> ess;
  // Essential genes are counted from 1 because trait 0 is not among them. With no_ess = 0 the list
  // stays empty.
  for (int k = 1; k <= no_ess; ++k) ess.push_back(k);
  model->setEssentialGenes(ess);
  model->setDuplicationRate(rate);
  model->makeUnidenticalSel();
  return model;
}

// A gene is lost only if its value lies below the edge of 70 in every entry. One entry at 70 or
// above keeps it, so {10, 90, 70, 80} loses nothing although the second entry is capped at 69.
// With g = 4 and three essential genes, or g = 2 and one, no other gene is left to be filled.
TEST(Duplication, CasesWhereNothingIsCopied) {
  struct Case {
    const char* what;
    int g, no_ess;
    double rate;
    std::vector<double> values;
    std::string err;
  } cases[] = {
      {"rate -1 with g = 2", 2, 1, -1.0, {10, 10}, ""},
      {"rate 0.25 warns", 4, 1, 0.25, {10, 90, 10, 10}, kW1},
      {"rate -0.5 is silent", 4, 1, -0.5, {10, 90, 10, 10}, ""},
      {"largest value exactly at the edge", 4, 1, -1.0, {10, 90, 70, 80}, ""},
      {"edge reached by one entry", 4, 1, -1.0, {10, 90, 71, 80}, ""},
      {"no candidates beyond the essential genes", 4, 3, -1.0, {10, 10, 10, 10}, ""},
  };
  for (const Case& c : cases) {
    auto model = dupModel(c.g, FitType::kFolding, c.no_ess, c.rate);
    auto twin = dupModel(c.g, FitType::kFolding, c.no_ess, c.rate);
    std::vector<double> other = c.values;
    for (double& x : other) x = std::min(x, 69.0);  // the second entry lies below the edge
    // Trait 0 is no candidate for copying, so it keeps its value and is not capped.
    other[0] = c.values[0];
    layOut(*model, {entry(c.values, 1), entry(other, 9)});
    const auto before = model->getHaplotypes();
    testing::internal::CaptureStderr();
    model->applyDuplications();
    model->applyDuplications();  // a warning is written once per model
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
    const auto after = model->getHaplotypes();
    for (std::size_t k = 0; k < after.size(); ++k)
      EXPECT_EQ(after[k].phenotypes, before[k].phenotypes) << c.what;
    EXPECT_EQ(model->counterDup(), 0) << c.what;
    EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng()) << c.what;  // no draw
  }
}

TEST(Duplication, LostGenesCopyARandomEssentialGeneInEveryEntry) {
  // Several seeds vary which of the two essential genes is drawn as the source.
  for (unsigned long seed = 1; seed <= 8; ++seed) {
    auto model = dupModel(6, FitType::kFolding, 2, -1.0, seed);
    auto twin = dupModel(6, FitType::kFolding, 2, -1.0, seed);
    // Genes 3 and 5 are lost; gene 4 is kept by the second entry alone.
    layOut(*model, {entry({1, 80, 90, 60, 20, 65}, 4), entry({2, 81, 91, 50, 70, 66}, 6)});
    model->applyDuplications();
    // GEssRng yields an index from 0, so adding 1 gives the gene. The twin draws in the model's
    // order, first for gene 3 and then for gene 5.
    const int source3 = twin->GEssRng() + 1, source5 = twin->GEssRng() + 1;
    // The counter counts individuals, not entries: two lost genes in a population of 10 add 20.
    EXPECT_EQ(model->counterDup(), 2 * 10);
    const auto after = model->getHaplotypes();
    const double firstRow[] = {1, 80, 90, 60, 20, 65}, secondRow[] = {2, 81, 91, 50, 70, 66};
    // The source is drawn once per lost gene and shared by all entries, but each entry copies its
    // own value. If gene 1 is the source for gene 3, the entries receive 80 and 81.
    EXPECT_EQ(after[0].phenotypes[3], firstRow[source3]);
    EXPECT_EQ(after[1].phenotypes[3], secondRow[source3]);
    EXPECT_EQ(after[0].phenotypes[5], firstRow[source5]);
    EXPECT_EQ(after[1].phenotypes[5], secondRow[source5]);
    // Below the edge here, yet untouched, because the second entry holds gene 4 at exactly 70.
    EXPECT_EQ(after[0].phenotypes[4], 20.0);
    // The stored fitness has to follow the copied values, up to rounding.
    for (const Haplotype& h : after)
      EXPECT_NEAR(h.fitness, model->fitnessFunc(h.phenotypes), 1e-12);
    EXPECT_EQ(model->get_NoOfBeneficialMutations(), 0);  // copies are not mutations
    // Equal next draws show that the model used one random number for each lost gene and no more.
    EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng());
  }
}

TEST(Duplication, WithoutEssentialGenesLostGenesStayLost) {
  auto model = dupModel(4, FitType::kFolding, 0, -1.0);
  // Genes 1 and 3 are lost, but there is no source for them. Two calls still give a single
  // warning.
  layOut(*model, {entry({1, 10, 80, 10}, 10)});
  testing::internal::CaptureStderr();
  model->applyDuplications();
  model->applyDuplications();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning in WrightFisherTraitsHap::applyDuplications(): no essential genes to copy "
            "from; lost genes stay lost.\n");
  EXPECT_EQ(model->getHaplotypes()[0].phenotypes, (std::vector<double>{1, 10, 80, 10}));
  EXPECT_EQ(model->counterDup(), 0);
}

const char* kE1 =
    "Error in WrightFihserTraitsHap::pushBackEssentialGenes: Pushing back makes only sense for "
    "genes with step function (inf. strong)";
const char* kE2 =
    "Error in WrightFihserTraitsHap::pushBackEssentialGenes: No essential genes defined though "
    "needed for step function at fit_type==15 (or parameter no_ess wrong).";
const char* kE3 =
    "Error in WrightFisherTraitsHap::applyDuplication(): Duplication from essential gene went "
    "wrong: The essential genes was instable.";

TEST(Duplication, StabilityCheckOnlyUnderTheStepLandscape) {
  auto mixed = dupModel(4, FitType::kMixedEssential, 1, -1.0);
  // Gene 1 is the only possible source and itself lies below the edge. Genes 2 and 3 receive its
  // 10, so the values look unchanged, but the counter still rises by 2 * 10 = 20.
  layOut(*mixed, {entry({1, 10, 10, 10}, 10)});
  mixed->applyDuplications();
  EXPECT_EQ(mixed->getHaplotypes()[0].phenotypes, (std::vector<double>{1, 10, 10, 10}));
  EXPECT_EQ(mixed->counterDup(), 20);

  // The second entry's source lies more than 3.5 below the edge; the first entry, copied
  // first, is left as it was too.
  auto step = dupModel(4, FitType::kStepPushBack, 1, -1.0);
  // The limit is 70 - 3.5 = 66.5, so the source value 66.4 in the second entry falls just short of
  // it.
  layOut(*step, {entry({1, 80, 10, 10}, 5), entry({1, 66.4, 10, 10}, 5)});
  // Kept to show that a refused duplication changes no entry at all, neither phenotype nor
  // fitness, and leaves the counter at 0.
  const auto before = step->getHaplotypes();
  EXPECT_MODEL_ERROR(step->applyDuplications(), kE3);
  const auto after = step->getHaplotypes();
  for (std::size_t k = 0; k < after.size(); ++k) {
    EXPECT_EQ(after[k].phenotypes, before[k].phenotypes);
    EXPECT_EQ(after[k].fitness, before[k].fitness);
  }
  EXPECT_EQ(step->counterDup(), 0);
  EXPECT_NO_THROW(step->verify());
}

TEST(PushBack, RaisesEssentialGenesBelowTheEdge) {
  auto model = dupModel(4, FitType::kStepPushBack, 1, -1.0);
  // 69.6 is below the edge and is raised to it; 70.0 is on the edge and stays as it is.
  layOut(*model, {entry({1, 69.6, 10, 10}, 4), entry({1, 70.0, 10, 10}, 6)});
  const auto before = model->getHaplotypes();
  model->pushBackEssentialGenes();
  const auto after = model->getHaplotypes();
  EXPECT_EQ(after[0].phenotypes[1], 70.0);
  // The expected fitness repeats the update step by step, old fitness plus the difference between
  // the raised and the former trait value. Written as x + e and grouped this way, it can be
  // compared exactly.
  const double x = 69.6, e = 70.0 - 69.6;
  EXPECT_EQ(after[0].fitness, before[0].fitness + (model->fitnessFuncTrait(x + e, 1) -
                                                   model->fitnessFuncTrait(x, 1)));
  EXPECT_EQ(after[1].phenotypes, before[1].phenotypes);
  EXPECT_EQ(after[1].fitness, before[1].fitness);
  EXPECT_EQ(model->get_NoOfBeneficialMutations(), 0);
}

TEST(PushBack, RefusedOutsideTheStepLandscapeOrWithoutEssentialGenes) {
  auto logistic = dupModel(4, FitType::kFolding, 1, -1.0);
  EXPECT_MODEL_ERROR(logistic->pushBackEssentialGenes(), kE1);
  auto empty = dupModel(4, FitType::kStepPushBack, 0, -1.0);
  // Running a single generation is enough to raise the error under the step landscape; no direct
  // call to pushBackEssentialGenes is needed.
  EXPECT_MODEL_ERROR(empty->runGenerations(1), kE2);
  EXPECT_NO_THROW(empty->verify());  // refused before any change
}

}  // namespace
