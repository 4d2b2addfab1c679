// The long variant of the differential test (ctest -C Long -L long): the sweep's longest
// genomes, and duplication, recombination and moving optima on long genomes over more
// generations.
#include <gtest/gtest.h>

#include <string>

#include "DifferentialRun.hpp"
#include "FitnessLandscapes.hpp"

namespace {

class ReferenceModel : public testing::TestWithParam<DifferentialConfig> {};

TEST_P(ReferenceModel, AgreesBitForBit) {
  expectAgreement(GetParam());
}

// clang-format off
const DifferentialConfig kConfigs[] = {
  // name                                   N    g     fit_type                   c     dupRate g_ess rho     v    w     VarEstar EffectDist edge  mu     gens  int seed packs colls dup
  {"quadratic_g4096",                       1000, 4097, FitType::kQuadratic,      20.0,  0.0, 0,   0.0,    0.0, 0.0,  25.0, 0, 70.0, 0.025, 1000, 50, 201, 900, 50, false},
  {"folding_duplication_g1024",             1000, 1025, FitType::kFolding,        0.2,  -1.0, 32,  0.0,    0.0, 0.0,  25.0, 0, 99.5, 0.25,  600,  10, 202, 500, 20, true},
  {"mixed_essential_g1024",                 1000, 1025, FitType::kMixedEssential, 2.0,  -1.0, 102, 0.0,    0.0, 0.0,  25.0, 0, 99.5, 0.25,  600,  10, 203, 500, 20, true},
  {"step_pushback_g1024",                   1000, 1026, FitType::kStepPushBack,   20.0, -1.0, 1,   0.0,    0.0, 0.0,  25.0, 0, 99.5, 0.25,  600,  10, 204, 500, 20, true},
  {"folding_no_essential_genes_g1024",      1000, 1025, FitType::kFolding,        0.2,  -1.0, 0,   0.0,    0.0, 0.0,  25.0, 0, 99.5, 0.25,  600,  10, 205, 500, 20, false},
  {"recombination_moving_duplication_g256", 1000, 257,  FitType::kFolding,        0.2,  -1.0, 16,  0.008,  1.0, 0.01, 0.0,  0, 99.5, 0.25,  600,  10, 206, 300, 20, true},
  {"jumping_optima_g1024",                  1000, 1025, FitType::kExpApprox,      2.0,   0.0, 0,   0.0,    2.0, 0.02, 25.0, 2, 70.0, 0.025, 1000, 20, 207, 900, 20, false},
};
// clang-format on

std::string configName(const testing::TestParamInfo<DifferentialConfig>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(LongDifferential, ReferenceModel, testing::ValuesIn(kConfigs), configName);

}  // namespace
