#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "test_support.hpp"

namespace {

TEST(GenerationCycle, ZeroGenerationsChangeNothing) {
  auto model = buildModel(ModelParameters());
  auto twin = buildModel(ModelParameters());
  model->runGenerations(0);
  model->runGenerationsIntro(0);
  EXPECT_EQ(model->getNoOfHaplotypes(), 1u);
  EXPECT_EQ(model->getFlux_last(), 0.0);
  EXPECT_EQ(model->drawUniformRng(), twin->drawUniformRng());
}

TEST(GenerationCycle, WithoutMutationNoMutationFluxAndNoDuplication) {
  ModelParameters params;
  params.mu = 0.0;
  params.fit_type = FitType::kStepPushBack;
  auto model = buildModel(params);
  model->setDuplicationRate(-1.0);  // would stop the run in push-back without essential genes
  model->makeUnidenticalSel();
  layOut(*model, {entry({70, 60, 80}, 500), entry({75, 65, 70}, 500)});
  model->runGenerations(5);
  EXPECT_EQ(model->getFlux_mut(), 0.0);
  EXPECT_EQ(model->get_NoOfBeneficialMutations(), 0);
  EXPECT_EQ(model->counterDup(), 0);
  EXPECT_NEAR(model->getFlux_last(), model->getFlux_mut() + model->getFlux_sel(), 1e-12);

  params.mu = 0.025;
  auto noDup = buildModel(params);  // dupRate 0: mutation runs, push-back does not
  noDup->makeUnidenticalSel();
  noDup->runGenerations(3);
  EXPECT_GT(noDup->getNoOfHaplotypes(), 1u);
}

// The duplication counter holds the copies of the last generation in which mutation ran: it
// starts again from 0 in every such generation, and keeps its value while mutation is off.
TEST(GenerationCycle, DuplicationCounterDescribesTheLastGenerationWithMutation) {
  ModelParameters params;
  params.g = 6;
  params.N = 50;
  params.fit_type = FitType::kFolding;
  auto model = buildModel(params);
  model->setEssentialGenes({1});
  model->setDuplicationRate(-1.0);
  model->makeUnidenticalSel();
  model->setduplicationEdge(101.0);  // above every value: genes 2 to 5 lost in every generation
  for (int t = 0; t < 3; ++t) {
    model->runGenerations(1);
    EXPECT_EQ(model->counterDup(), 4 * 50) << t;
  }
  model->setduplicationEdge(0.0);  // nothing is lost any more
  model->runGenerations(1);
  EXPECT_EQ(model->counterDup(), 0);

  params.mu = 0.0;
  auto still = buildModel(params);
  still->setEssentialGenes({1});
  still->setDuplicationRate(-1.0);
  still->makeUnidenticalSel();
  still->setduplicationEdge(101.0);
  still->applyDuplications();
  ASSERT_EQ(still->counterDup(), 4 * 50);
  still->runGenerations(2);  // without mutation neither duplication nor the reset runs
  EXPECT_EQ(still->counterDup(), 4 * 50);
}

TEST(GenerationCycle, FluxPartsAddUpAndSameSeedsRepeatExactly) {
  ModelParameters params;
  params.g = 5;
  params.v = 0.5;
  params.w = 0.5 / 4.0 / 25.0;
  params.VarEstar = 0.0;  // random walk of the optima
  params.rho = 2.0;
  auto a = buildModel(params);
  auto b = buildModel(params);
  for (auto* m : {a.get(), b.get()}) {
    m->makeUnidenticalSel();
    m->drawEstar();
  }
  for (int t = 0; t < 60; ++t) {
    a->runGenerations(1);
    b->runGenerations(1);
    ASSERT_EQ(a->getFlux_last(), b->getFlux_last());
    ASSERT_EQ(a->getFlux_sel(), b->getFlux_sel());
    ASSERT_EQ(a->getFlux_mut(), b->getFlux_mut());
    ASSERT_EQ(a->getEstars(), b->getEstars());
    EXPECT_NEAR(a->getFlux_last(), a->getFlux_mut() + a->getFlux_sel(),
                1e-9 * (1 + std::fabs(a->getFlux_last())));
  }
  const auto ha = a->getHaplotypes(), hb = b->getHaplotypes();
  ASSERT_EQ(ha.size(), hb.size());
  for (std::size_t k = 0; k < ha.size(); ++k) EXPECT_EQ(ha[k].phenotypes, hb[k].phenotypes);
}

// The fluxes are measured in the last generation of a run only: a run of t generations must
// leave exactly what t runs of one generation leave (each measured), console output included.
TEST(GenerationCycle, ARunMeasuresTheFluxesOfItsLastGenerationOnly) {
  struct Case {
    const char* name;
    int fit_type;
    double v, w, VarEstar;  // moving optima recompute every fitness in each mean-fitness pass
    double dupRate;
  };
  const Case cases[] = {
      {"fixed optima", FitType::kQuadratic, 0.0, 0.0, 25.0, 0.0},
      {"jumping optima", FitType::kQuadratic, 2.0, 0.02, 25.0, 0.0},
      {"walking optima, duplication", FitType::kFolding, 2.0, 0.02, 0.0, -1.0},
      {"no landscape, walking optima (scoring warns)", 7, 2.0, 0.02, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    ModelParameters params;
    params.N = 200;
    params.g = 6;
    params.mu = 0.5;
    params.fit_type = k.fit_type;
    params.v = k.v;
    params.w = k.w;
    params.VarEstar = k.VarEstar;
    std::string said[2];
    std::unique_ptr<WrightFisherTraitsHap> models[2];
    for (int m = 0; m < 2; ++m) {
      testing::internal::CaptureStderr();
      models[m] = buildModel(params);
      models[m]->setEssentialGenes({1});
      models[m]->setDuplicationRate(k.dupRate);
      models[m]->setduplicationEdge(65.0);
      models[m]->makeUnidenticalSel();
      models[m]->drawEstar();
      for (int block = 0; block < 4; ++block) {
        if (m == 0) {
          models[m]->runGenerations(25);
        } else {
          for (int t = 0; t < 25; ++t) models[m]->runGenerations(1);
        }
      }
      said[m] = testing::internal::GetCapturedStderr();
    }
    WrightFisherTraitsHap &run = *models[0], &steps = *models[1];
    EXPECT_EQ(said[0], said[1]) << k.name;
    EXPECT_EQ(run.getFlux_last(), steps.getFlux_last()) << k.name;
    EXPECT_EQ(run.getFlux_sel(), steps.getFlux_sel()) << k.name;
    EXPECT_EQ(run.getFlux_mut(), steps.getFlux_mut()) << k.name;
    // Without a landscape every trait scores 0, with a warning instead.
    if (hasLandscape(k.fit_type))
      EXPECT_NE(run.getFlux_last(), 0.0) << k.name;
    else
      EXPECT_NE(said[0], "") << k.name;
    EXPECT_EQ(run.getEstars(), steps.getEstars()) << k.name;
    const auto a = run.getHaplotypes(), b = steps.getHaplotypes();
    ASSERT_EQ(a.size(), b.size()) << k.name;
    for (std::size_t e = 0; e < a.size(); ++e) {
      EXPECT_EQ(a[e].phenotypes, b[e].phenotypes) << k.name;
      EXPECT_EQ(a[e].count, b[e].count) << k.name;
    }
    EXPECT_EQ(run.drawUniformRng(), steps.drawUniformRng()) << k.name;
  }
}

TEST(GenerationCycle, SelectionHoldsTraitsAtTheOptimumAndDriftGoesToTheMiddle) {
  // Strong quadratic selection: the mean trait stays within a few steps of the optimum 70.
  ModelParameters params;
  params.g = 2;
  params.c = 200.0;
  auto selected = buildModel(params);
  selected->makeUnidenticalSel();
  selected->runGenerationsIntro(1500);
  double mean = 0.0;
  for (int m = 0; m < 20; ++m) {
    selected->runGenerationsIntro(25);
    mean += selected->getMeanPhenotype(1) / 20;
  }
  EXPECT_NEAR(mean, 70.0, 2.0);

  // Without selection the mutation bias x/L pulls the trait to L/2 = 50 (mutation sped up so
  // that this takes hundreds rather than tens of thousands of generations).
  params.c = 0.0;
  params.mu = 2.5;
  auto neutral = buildModel(params);
  neutral->runGenerationsIntro(2500);
  double drift = 0.0;
  for (int m = 0; m < 20; ++m) {
    neutral->runGenerationsIntro(100);
    drift += neutral->getMeanPhenotype(1) / 20;
  }
  EXPECT_NEAR(drift, 50.0, 12.0);
}

}  // namespace
