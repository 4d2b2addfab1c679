// Helpers for the model tests: a model built from a small parameter record, and hand-laid
// populations.
#ifndef TEST_SUPPORT_HPP
#define TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WrightFisherTraitsHap.hpp"

// Driver-scaled parameters (mu, rho, c, w, v are divided by N inside the model).
struct ModelParameters {
  int N = 1000;
  int g = 3;
  int L = 100;
  double mu = 0.025;
  double rho = 0.0;
  double c = 20.0;
  double w = 0.0;
  double EstarBar = 70.0;
  double v = 0.0;
  double VarEstar = 25.0;
  int EffectDist = 0;
  int fit_type = 0;
  unsigned long seed = 12345;
};

std::unique_ptr<WrightFisherTraitsHap> buildModel(const ModelParameters& params);

// One entry with the given values and count; fitness filled in by layOut.
Haplotype entry(std::vector<double> phenotypes, std::uint32_t count);

// Replaces the population by the given entries, each with its fitness computed by the model.
void layOut(WrightFisherTraitsHap& model, std::vector<Haplotype> entries);

std::vector<std::uint32_t> countsOf(const WrightFisherTraitsHap& model);

// Expects `statement` to raise a ModelError whose message is exactly `text`.
#define EXPECT_MODEL_ERROR(statement, text)           \
  EXPECT_THROW(                                       \
      {                                               \
        try {                                         \
          statement;                                  \
        } catch (const ModelError& error) {           \
          EXPECT_EQ(std::string(error.what()), text); \
          throw;                                      \
        }                                             \
      },                                              \
      ModelError)

#endif
