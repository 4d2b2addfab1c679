// WrightFisherTraitsHap: the haploid Wright-Fisher population behind the abstract trait model.
//
// The population is a list of Haplotype entries, one per lineage (the founders, one mutation,
// one recombination) whose members still carry identical trait values, with the number of
// such individuals in `count`. The class owns that list and the model's only random engine,
// and implements the population operations of WrightFisherTraits.
//
// Where things live: set-up and random numbers in WrightFisherTraitsHap.cpp, reproduction in
// Reproduction.cpp, mutation in Mutation.cpp, recombination in Recombination.cpp, gene loss and
// duplication in Duplication.cpp, statistics in PopulationStatistics.cpp.
#ifndef WRIGHTFISHERTRAITSHAP_HPP
#define WRIGHTFISHERTRAITSHAP_HPP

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

class WrightFisherTraitsHap : public WrightFisherTraits {
 public:
  WrightFisherTraitsHap(int N, int g, int L, double mu, double rho, double c, double w,
                        double EstarBar, double v, double VarEstar, int EffectDist, int fit_type,
                        unsigned long seed);
  ~WrightFisherTraitsHap();

  // Uniform integers from the model's engine.
  int IntRng(int n);
  int NRng();
  int GRng();
  int GEssRng();

  // Population operations of the abstract model.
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

  // Mutation, recombination and the statistics that are not part of the abstract interface.
  double drawEi(int i);
  void fitnessUpdateMutation(Haplotype* h, double x, double e, int i);
  void mutate(int i);
  void recombine(int k);
  bool checkIfLost(Haplotype h, int i);
  double getMaxPhenotype(int i);
  double getVarFitness();

  // The population as a list of records in list order, and its replacement (for tests and
  // tools that lay out a population by hand; counts must add up to N).
  std::vector<Haplotype> getHaplotypes() const;
  void setHaplotypes(const std::vector<Haplotype>& entries);
  std::size_t getNoOfHaplotypes() const { return haplotypes.size(); }

 private:
  using Population = std::list<Haplotype>;

  // Stored fitness changes of one trait without entering the record of beneficial mutations.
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
  bool warnedNoEssentialGenes = false;  // the no-source warning is written once per model
};

#endif
