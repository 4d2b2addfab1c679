// The reference population: the straightforward haploid model that the fast one in lib/ must
// agree with bit for bit.
//
// The population is a std::list of Haplotype entries, each with its own vector of trait
// values, walked from the front whenever an individual is looked up; every operation is the
// literal loop of its description. It shares nothing with lib/'s population but the abstract
// model it derives from (parameters, landscapes, optima, the generation cycle) and the random
// engine's type, so that a fault in the fast population's storage, index or bookkeeping shows
// up as a difference between the two. Built for the tests only.
#ifndef REFERENCE_MODEL_HPP
#define REFERENCE_MODEL_HPP

#include <boost/random/binomial_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_real.hpp>
#include <boost/random/variate_generator.hpp>
#include <cstdint>
#include <list>
#include <vector>

#include "WrightFisherTraits.hpp"

namespace reference {

// One population entry: all individuals that carry the same trait values by common descent.
struct Haplotype {
  std::vector<double> phenotypes;  // one value per trait, exactly g entries
  std::uint32_t count;             // individuals carrying it, at least 1 inside the population
  double fitness;                  // stored log-fitness, fitnessFunc(phenotypes) for fixed optima
};

// A multinomial deviate of n trials over categories with weights p (not necessarily
// normalised), drawn as sequential conditional binomials. Entries add up to n.
template <class Engine>
std::vector<int> multinomialDev(Engine& engine, int n, std::vector<double> p) {
  const std::size_t K = p.size();
  std::vector<int> result(K, 0);
  if (K == 0) return result;
  double S = 0.0;
  for (std::size_t i = 0; i < K; ++i) S += p[i];
  int assigned = 0;
  double visited = 0.0;
  for (std::size_t i = 0; i + 1 < K; ++i) {
    if (p[i] > 0) {
      const double q = p[i] / (S - visited);
      if (q >= 1.0) {
        result[i] = n - assigned;
      } else {
        boost::random::binomial_distribution<int, double> binomial(n - assigned, q);
        result[i] = binomial(engine);
      }
    } else {
      result[i] = 0;
    }
    visited = visited + p[i];
    assigned = assigned + result[i];
  }
  result[K - 1] = n - assigned;
  return result;
}

class WrightFisherTraitsHap final : public ::WrightFisherTraits {
 public:
  // The driver's values, mu, rho, c, w and v population-scaled; as lib's population takes them.
  WrightFisherTraitsHap(int populationSize, int traitCount, int L, double scaledMu,
                        double scaledRho, double scaledC, double scaledW, double EstarBar,
                        double scaledV, double VarEstar, int effectDistribution, int landscapeCode,
                        unsigned long seed);

  int IntRng(int n);
  int NRng();
  int GRng();
  int GEssRng();

  void applyMutations() override;
  void pushBackEssentialGenes() override;
  void applyDuplications() override;
  void applyRecombinations() override;
  void reproduce() override;
  double drawNormRng() override;
  double drawUniformRng() override;
  void setPhenotype(double x, int i) override;
  void fitnessUpdateGlobal() override;
  double getMeanPhenotype(int i) override;
  double getMinPhenotype(int i) override;
  std::vector<double> getMeanPhenotypes() override;
  std::vector<double> getEstars() override;
  std::vector<double> getMeanFitnessPhenotypes() override;
  std::vector<double> getVarFitnessPhenotypes() override;
  int getNoPerfectlyAdaptedPhenotypes() override;
  std::vector<int> getNoFittestPhenotypes() override;
  double getMeanFitness() override;
  double getVarPhenotype(int i) override;
  std::vector<double> getVarPhenotypes() override;

  double drawEi(int i);
  void fitnessUpdateMutation(Haplotype* h, double x, double e, int i);
  void mutate(int i);
  void recombine(int k);
  bool checkIfLost(Haplotype h, int i);
  double getMaxPhenotype(int i);
  double getVarFitness();

  std::vector<Haplotype> getHaplotypes() const;
  void setHaplotypes(const std::vector<Haplotype>& records);
  std::size_t getNoOfHaplotypes() const { return haplotypes.size(); }

 private:
  using Population = std::list<Haplotype>;

  // Stored fitness after trait i changed from x by e, without the record of beneficial
  // mutations; returns the change of the trait's contribution.
  double updateFitnessAfterChange(Haplotype* h, double x, double e, int i);
  // The fitness reproduction and the statistics use: stored for fixed optima, else recomputed.
  double currentFitness(const Haplotype& h) const;
  // The entry that holds individual r when individuals are numbered in list order, and the
  // running sum of counts up to and including it.
  Population::iterator findIndividual(int r, long* runningSum);

  Population haplotypes;  // the population; counts add up to N, never merged
  boost::mt19937 rng;     // the model's only source of randomness
  boost::variate_generator<boost::mt19937&, boost::uniform_real<double>> uniformGen;
  boost::variate_generator<boost::mt19937&, boost::random::poisson_distribution<int, double>>
      recombinationGen;  // events per generation
  boost::variate_generator<boost::mt19937&, boost::normal_distribution<double>> normalGen;
};

}  // namespace reference

#endif
