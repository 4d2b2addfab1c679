/*
 * Two implementations of the model are run side by side from one configuration and seed, and are
 * required to agree bit for bit. Both go through the same set-up, then advance in blocks of
 * generations; after each block their stderr output, populations, statistics and counters are
 * compared. Since the random draws steer everything that follows, the calls must reach both models
 * in the same order. At the end, the engines are compared through one more draw, and the storage
 * counters show whether the run exercised the paths the configuration asks for.
 */
#include "DifferentialRun.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ReferenceModel.hpp"
#include "WrightFisherTraitsHap.hpp"

namespace {

using Fast = ::WrightFisherTraitsHap;
using Reference = reference::WrightFisherTraitsHap;

constexpr double kL = 100;

// The measurement run's set-up of a point: strengths, edge, essential genes, rate, optima.
void configure(WrightFisherTraits& model, const DifferentialConfig& k) {
  // One landscape always gets gene 1 as its only essential gene, whatever g_ess says. The others
  // get genes 1 to g_ess, so trait 0 is not among them.
  std::vector<unsigned long> essential;
  if (k.fit_type == FitType::kStepPushBack)
    essential.push_back(1);
  else
    for (int e = 1; e <= k.g_ess; ++e) essential.push_back(static_cast<unsigned long>(e));
  // This draw uses the engine, as may later steps, so moving or skipping it for one model would
  // shift its random numbers against the other's.
  if (!hasLandscape(k.fit_type)) model.drawExpC(k.c);
  model.setduplicationEdge(k.duplicationEdge);
  model.setEssentialGenes(essential);
  model.setDuplicationRate(k.dupRate);
  // The traits need strengths of their own before single ones are set below.
  model.makeUnidenticalSel();
  model.setSelection(0.0, 0);
  // With c = 20 and N = 1000, each of these traits gets strength 0.2, replacing what was there
  // before. g_ess must be below the number of traits for the indices to exist.
  for (int e = 1; e <= k.g_ess; ++e) model.setSelection(10.0 * k.c / k.N, e);
  model.drawEstar();
}

template <class Model>
std::unique_ptr<Model> build(const DifferentialConfig& k) {
  auto model = std::make_unique<Model>(k.N, k.g, static_cast<int>(kL), k.mu, k.rho, k.c, k.w,
                                       0.7 * kL, k.v, k.VarEstar, k.EffectDist, k.fit_type, k.seed);
  configure(*model, k);
  return model;
}

bool sameBits(double a, double b) {
  // Comparing bytes is stricter than ==, since 0.0 and -0.0 differ, and it lets a NaN match an
  // identical NaN, which == would reject.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string describe(double a, double b) {
  std::ostringstream out;
  // 17 significant digits are enough to tell any two different doubles apart, so a difference in
  // the last bit is visible in the message.
  out.precision(17);
  out << a << " (reference) vs " << b << " (fast)";
  return out.str();
}

// The first disagreement between the two models, or "" when they agree bit for bit.
std::string firstDifference(Reference& ref, Fast& fast) {
  const auto a = ref.getHaplotypes();
  const auto b = fast.getHaplotypes();
  if (a.size() != b.size())
    return "entries: " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  // Entries are compared by position, so the same population in another order counts as a
  // difference.
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string at = "entry " + std::to_string(k) + ": ";
    if (a[k].count != b[k].count) return at + "count";
    if (!sameBits(a[k].fitness, b[k].fitness))
      return at + "fitness " + describe(a[k].fitness, b[k].fitness);
    for (std::size_t i = 0; i < a[k].phenotypes.size(); ++i)
      if (!sameBits(a[k].phenotypes[i], b[k].phenotypes.at(i)))
        return at + "trait " + std::to_string(i) + " " +
               describe(a[k].phenotypes[i], b[k].phenotypes[i]);
  }
  auto vectors = [](const char* what, const std::vector<double>& x,
                    const std::vector<double>& y) -> std::string {
    if (x.size() != y.size()) return std::string(what) + ": lengths";
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!sameBits(x[i], y[i]))
        return std::string(what) + "[" + std::to_string(i) + "] " + describe(x[i], y[i]);
    return "";
  };
  // The whole list is built before the loop starts, so all five comparisons run even if the first
  // one already fails; the first difference in list order is the one reported.
  for (const std::string& d :
       {vectors("mean phenotypes", ref.getMeanPhenotypes(), fast.getMeanPhenotypes()),
        vectors("variances", ref.getVarPhenotypes(), fast.getVarPhenotypes()),
        vectors("mean fitness contributions", ref.getMeanFitnessPhenotypes(),
                fast.getMeanFitnessPhenotypes()),
        vectors("variances of fitness contributions", ref.getVarFitnessPhenotypes(),
                fast.getVarFitnessPhenotypes()),
        vectors("optima", ref.getEstars(), fast.getEstars())})
    if (!d.empty()) return d;
  const int g = ref.getG();
  // A sample of traits is enough for the single-trait getters: 0, 1, 4 and 7 of 8. With one trait,
  // 1 % g keeps the index at 0.
  for (int i : {0, 1 % g, g / 2, g - 1}) {
    const std::pair<double, double> single[] = {{ref.getMeanPhenotype(i), fast.getMeanPhenotype(i)},
                                                {ref.getVarPhenotype(i), fast.getVarPhenotype(i)},
                                                {ref.getMinPhenotype(i), fast.getMinPhenotype(i)},
                                                {ref.getMaxPhenotype(i), fast.getMaxPhenotype(i)}};
    for (const auto& [x, y] : single)
      if (!sameBits(x, y)) return "statistic of trait " + std::to_string(i) + " " + describe(x, y);
  }
  const std::pair<double, double> totals[] = {
      {ref.getMeanFitness(), fast.getMeanFitness()},
      {ref.getVarFitness(), fast.getVarFitness()},
      {ref.getFlux_last(), fast.getFlux_last()},
      {ref.getFlux_sel(), fast.getFlux_sel()},
      {ref.getFlux_mut(), fast.getFlux_mut()},
      {ref.get_MeanBeneficialSelection(), fast.get_MeanBeneficialSelection()},
      {ref.get_SqBeneficialSelection(), fast.get_SqBeneficialSelection()}};
  for (const auto& [x, y] : totals)
    if (!sameBits(x, y)) return "fitness, flux or beneficial statistic " + describe(x, y);
  if (ref.get_NoOfBeneficialMutations() != fast.get_NoOfBeneficialMutations())
    return "beneficial mutations";
  if (ref.counterDup() != fast.counterDup()) return "duplications";
  if (ref.getNoPerfectlyAdaptedPhenotypes() != fast.getNoPerfectlyAdaptedPhenotypes())
    return "perfectly adapted individuals";
  return "";
}

}  // namespace

void expectAgreement(const DifferentialConfig& k) {
  // Only one stderr capture can be open at a time, so each model is built within its own capture
  // and the texts are compared afterwards.
  testing::internal::CaptureStderr();
  auto ref = build<Reference>(k);
  const std::string refSetUp = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  auto fast = build<Fast>(k);
  ASSERT_EQ(testing::internal::GetCapturedStderr(), refSetUp);
  ASSERT_EQ(firstDifference(*ref, *fast), "") << "after the set-up";

  unsigned long duplicatingBlocks = 0;
  // The interval must be positive for the loop to end, and the last block may run past the
  // requested total. With 100 generations in steps of 30, blocks start at 0, 30, 60 and 90 and
  // reach 120; those starting below 100 / 3 = 33 are burn-in.
  for (unsigned long t = 0; t < k.generations; t += k.interval) {
    // The first third as a burn-in, without the flux bookkeeping.
    const bool burnIn = t < k.generations / 3;
    std::string said[2];
    int m = 0;
    // The casts give both pointers the base type that the list needs. The reference comes first,
    // so its output lands in said[0].
    for (WrightFisherTraits* model : {static_cast<WrightFisherTraits*>(ref.get()),
                                      static_cast<WrightFisherTraits*>(fast.get())}) {
      testing::internal::CaptureStderr();
      if (burnIn)
        model->runGenerationsIntro(k.interval);
      else
        model->runGenerations(k.interval);
      said[m++] = testing::internal::GetCapturedStderr();
    }
    // A failed ASSERT leaves only this function, at the first block that differs, rather than
    // ending the calling test.
    ASSERT_EQ(said[0], said[1]) << "console output, generation " << t + k.interval;
    ASSERT_EQ(firstDifference(*ref, *fast), "") << "generation " << t + k.interval;
    ASSERT_NO_THROW(fast->verify()) << "generation " << t + k.interval;
    // This counts blocks at whose end the reference reports duplications, not the duplications
    // themselves.
    duplicatingBlocks += ref->counterDup() > 0;
  }

  testing::internal::CaptureStderr();
  // This getter writes marks to stderr for lost genes, so both its result and its output are
  // compared.
  const std::vector<int> fittest = ref->getNoFittestPhenotypes();
  const std::string refMarks = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_EQ(fast->getNoFittestPhenotypes(), fittest);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), refMarks);
  // Equal next draws indicate that both engines are in step. The draw itself advances them, so it
  // comes after the simulation.
  EXPECT_TRUE(sameBits(ref->drawUniformRng(), fast->drawUniformRng())) << "engines apart";

  const auto counts = fast->getStorageCounts();
  std::printf(
      "[ reached  ] %s: %llu index layouts, %llu packs, %llu genome collections, %lu "
      "blocks with duplications, %zu entries at the end, values in %s\n",
      k.name, (unsigned long long)counts.indexLayouts, (unsigned long long)counts.indexPacks,
      (unsigned long long)counts.genomeCollections, duplicatingBlocks, fast->getNoOfHaplotypes(),
      counts.valuesInBytes ? "bytes" : "doubles");
  testing::Test::RecordProperty("indexPacks", std::to_string(counts.indexPacks));
  testing::Test::RecordProperty("genomeCollections", std::to_string(counts.genomeCollections));
  // Agreement says nothing about packing or genome collection if the run never triggered them, so
  // the configuration sets a minimum for each.
  EXPECT_GE(counts.indexPacks, k.minPacks);
  EXPECT_GE(counts.genomeCollections, k.minCollections);
  // This holds in both directions: a configuration that expects no duplications fails if a block
  // reports some.
  EXPECT_EQ(duplicatingBlocks > 0, k.duplicates);
}
