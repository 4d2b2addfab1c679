// The model's engine against Boost's: the same outputs from every seed, the uniform draw made in
// place equal to Boost's uniform draws, and Boost's distributions drawing alike from both.
#include <gtest/gtest.h>

#include <boost/random/binomial_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_01.hpp>
#include <boost/random/uniform_real.hpp>
#include <boost/random/variate_generator.hpp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BatchedMt19937.hpp"

namespace {

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Seeds at the edges of the 32-bit range, Boost's default, and a spread of others.
std::vector<std::uint32_t> seeds() {
  std::vector<std::uint32_t> s = {0u,          1u,          2u,          5489u,      12345u,
                                  0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
  std::uint32_t x = 2463534242u;
  for (int k = 0; k < 300; ++k) {  // xorshift: seeds unrelated to the engine under test
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.push_back(x);
  }
  return s;
}

TEST(BatchedMt19937, OutputsAreThoseOfBoostsEngineFromEverySeed) {
  for (std::uint32_t seed : seeds()) {
    BatchedMt19937 batched(seed);
    boost::mt19937 boost(seed);
    // Across several refills, including the first output of each.
    for (int k = 0; k < 3 * 624 + 17; ++k) ASSERT_EQ(batched(), boost()) << seed << " " << k;
  }
  BatchedMt19937 batched;
  boost::mt19937 boost;
  for (int k = 0; k < 2000000; ++k) ASSERT_EQ(batched(), boost()) << "default seed, " << k;
  // Seeding again starts over, wherever the engine stood.
  batched.seed(77u);
  boost.seed(77u);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(batched(), boost()) << "reseeded, " << k;
}

TEST(BatchedMt19937, UniformDrawIsBoostsUniformDraw) {
  for (std::uint32_t seed : seeds()) {
    BatchedMt19937 batched(seed);
    boost::mt19937 engine(seed), twin(seed);
    boost::variate_generator<boost::mt19937&, boost::uniform_real<double>> real(
        engine, boost::uniform_real<double>(0, 1));
    boost::random::uniform_01<double> unit;
    for (int k = 0; k < 3000; ++k) {
      const double u = batched.uniform01();
      ASSERT_TRUE(sameBits(u, real())) << seed << " " << k;
      ASSERT_TRUE(sameBits(u, unit(twin))) << seed << " " << k;
      ASSERT_LT(u, 1.0);
    }
  }
}

// Boost's distributions see only the outputs, the range and the result type: they must draw
// from the model's engine exactly what they draw from Boost's, whatever mix of draws came before.
TEST(BatchedMt19937, BoostsDistributionsDrawAlikeFromBothEngines) {
  for (std::uint32_t seed : {3u, 5489u, 0xffffffffu, 2024u}) {
    BatchedMt19937 batched(seed);
    boost::mt19937 boost(seed);
    boost::random::normal_distribution<double> normal(0, 1);
    boost::variate_generator<BatchedMt19937&, boost::normal_distribution<double>> batchedNormal(
        batched, boost::normal_distribution<double>(0, 1));
    for (int k = 0; k < 20000; ++k) {
      const double mean = 0.01 + (k % 37) * 0.9;
      boost::random::poisson_distribution<int, double> poisson(mean);
      ASSERT_EQ(poisson(batched), poisson(boost)) << seed << " " << k;
      const int n = 1 + (k * 7) % 1000;
      const double p = ((k * 13) % 999 + 0.5) / 1000.0;
      boost::random::binomial_distribution<int, double> binomial(n, p);
      ASSERT_EQ(binomial(batched), binomial(boost)) << seed << " " << k;
      ASSERT_TRUE(sameBits(batchedNormal(), normal(boost))) << seed << " " << k;
      if (k % 5 == 0) {
        ASSERT_EQ(batched(), boost());
      }
    }
  }
}

}  // namespace
