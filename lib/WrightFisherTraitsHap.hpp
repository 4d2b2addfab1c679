// WrightFisherTraitsHap: the haploid Wright-Fisher population behind the abstract trait model.
//
// The population is a list of entries, one per lineage (the founders, one mutation, one
// recombination) whose members still carry identical trait values, with the number of such
// individuals in `count`. The class owns that list and the model's only random engine, and
// implements the population operations of WrightFisherTraits.
//
// The list is held in a vector in list order. Mutation appends; an entry emptied by mutation
// stays behind as a gap (count 0) until the next reproduction compacts the vector, and a
// LineageIndex finds the entry of an individual without a walk over the list. Trait values
// live in a GenomeStore, shared copy-on-write between entries. A mutant made during a
// generation is its parent's genome plus a short list of changed traits; most mutants leave no
// offspring, and only those that survive reproduction get genomes of their own. Haplotype is
// the plain value record of one entry as callers see it.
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
#include <boost/random/uniform_01.hpp>
#include <boost/random/uniform_real.hpp>
#include <boost/random/variate_generator.hpp>
#include <cmath>
#include <cstdint>
#include <list>
#include <vector>

#include "GenomeStore.hpp"
#include "LineageIndex.hpp"
#include "WrightFisherTraits.hpp"

// One population entry: all individuals that carry the same trait values by common descent.
struct Haplotype {
  std::vector<double> phenotypes;  // one value per trait, exactly g entries
  std::uint32_t count;             // individuals carrying it, at least 1 inside the population
  double fitness;                  // stored log-fitness, fitnessFunc(phenotypes) for fixed optima
};

// A multinomial deviate of n trials over categories with weights p (not necessarily
// normalised), drawn as sequential conditional binomials into `result`, whose entries add up
// to n. Each category's count is drawn given those before it, with its share of the weight not
// yet visited; a category of weight 0 or less and the last category take no draw.
template <class Engine>
void multinomialDevInto(Engine& engine, int n, const std::vector<double>& p,
                        std::vector<int>& result) {
  const std::size_t K = p.size();
  result.assign(K, 0);
  if (K == 0) return;
  double S = 0.0;
  for (std::size_t i = 0; i < K; ++i) S += p[i];
  int assigned = 0;
  double visited = 0.0;
  for (std::size_t i = 0; i + 1 < K; ++i) {
    if (p[i] > 0) {
      const double q = p[i] / (S - visited);
      if (q >= 1.0) {
        result[i] = n - assigned;
      } else if (n == assigned) {
        // Binomial(0, q) is 0 after one uniform draw (inversion with a first term of 1): take
        // that draw without building the distribution.
        boost::random::uniform_01<double>()(engine);
        result[i] = 0;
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
}

template <class Engine>
std::vector<int> multinomialDev(Engine& engine, int n, std::vector<double> p) {
  std::vector<int> result;
  multinomialDevInto(engine, n, p, result);
  return result;
}

class WrightFisherTraitsHap final : public WrightFisherTraits {
 public:
  WrightFisherTraitsHap(int N, int g, int L, double mu, double rho, double c, double w,
                        double EstarBar, double v, double VarEstar, int EffectDist, int fit_type,
                        unsigned long seed);
  ~WrightFisherTraitsHap();

  // Uniform integers from the model's engine.
  int IntRng(int n) {
    if (n <= 0) throwNoIntegerBelow(n);
    int r = n;
    // The uniform draw lies in [0, 1); the re-draw only guards against rounding up to n.
    while (r == n) r = static_cast<int>(std::floor(uniformGen() * n));
    return r;
  }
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
  std::size_t getNoOfHaplotypes() const { return liveEntries; }

  // One entry of the population (public for the helpers of recombination).
  struct Lineage {
    Lineage() = default;
    Lineage(GenomeStore::Genome genome, std::uint32_t count, double fitness,
            std::int32_t lastChange)
        : genome(genome), fitness(fitness), count(count), lastChange(lastChange) {}
    // Trait values (maybe another entry's); null once emptied.
    GenomeStore::Genome genome = nullptr;
    double fitness = 0.0;     // stored log-fitness
    std::uint32_t count = 0;  // individuals; 0 marks an entry emptied since the last compaction
    // Its latest change to `genome` in `changes`; kNoChange: none.
    std::int32_t lastChange = kNoChange;
  };

 private:
  // A trait value that differs from the entry's genome; the changes of an entry form a chain
  // from its latest back to the first, shared with the mutants made from it.
  struct TraitChange {
    int trait;
    std::int32_t previous;  // the change before it; kNoChange: none
    double value;
    std::uint64_t traits;  // traitBit of this change's trait and of every change before it
  };
  // One bit per trait, traits 64 apart sharing it: a lookup walks a chain only when its bit is
  // set, which for long genomes is rare.
  static std::uint64_t traitBit(int i) { return std::uint64_t(1) << (i & 63); }
  // The first record of `changes` stands for "no change": it ends every chain and has no trait
  // bits, so that reading an entry's latest change needs no test.
  static constexpr std::int32_t kNoChange = 0;
  void forgetChanges() { changes.assign(1, TraitChange{-1, kNoChange, 0.0, 0}); }

  // Change of one trait's contribution when it moves from x to x + e.
  double fitnessChange(double x, double e, int i) const {
    return fitnessFuncTrait(x + e, i) - fitnessFuncTrait(x, i);
  }
  // Stores the fitness after trait i of entry h changed from x by e; returns the change.
  double updateFitnessAfterChange(Lineage& h, double x, double e, int i);
  void recordBeneficial(double ds);
  double fitnessOf(const Lineage& h) const;
  // The fitness reproduction and the statistics use: stored for fixed optima, else recomputed.
  double currentFitness(const Lineage& h) const {
    return optimumMode == 0 ? h.fitness : fitnessOf(h);
  }
  // Gives the entry a genome of its own that holds its changes; `alone`: no other living entry
  // uses its present genome, which may then take the changes in place.
  void materialize(Lineage& h, bool alone = false);
  void materializeAll();
  // Bounds-checked trait value, the entry's latest change first.
  double valueOf(const Lineage& h, int i) const {
    if (i < 0 || i >= g) throwTraitOutOfRange();
    return valueAfter(h.genome, h.lastChange, i);
  }
  // Trait i of `genome` after the chain of changes ending at `last`; for valid i only.
  double valueAfter(GenomeStore::Genome genome, std::int32_t last, int i) const {
    if ((changes[last].traits & traitBit(i)) != 0)
      for (std::int32_t k = last; k != kNoChange; k = changes[k].previous)
        if (changes[k].trait == i) return changes[k].value;
    return genomes.get(genome, i);
  }
  [[noreturn]] static void throwTraitOutOfRange();
  [[noreturn]] static void throwNoIntegerBelow(int n);
  // What every mutation of one trait needs, looked up once per trait and generation.
  struct TraitContext {
    TraitMutation mutation;
    double scale;              // Lkappa1
    TraitLandscape landscape;  // valid when `direct`
    bool direct;               // the landscape can be evaluated without its warning
  };
  TraitContext contextOf(int i) const;
  // The landscape of trait i without the record lookup's checks; for valid i only.
  TraitLandscape landscapeAt(int i) const;
  // Turns the context of another trait (starting from contextOf(0)) into trait i's; with one
  // mutation record for all traits only the landscape is looked up again.
  void nextContext(TraitContext& context, int i) const;
  void mutateWith(int i, const TraitContext& context);
  // A mutation on its way: its draws, then the mutant entry made for it, then (when it
  // finishes) the mutant's trait value and fitness from its parent's value.
  struct PendingMutation {
    int trait;
    int individual;              // the hit individual, numbered in list order
    std::uint32_t entry;         // the mutant's (which a later mutation may empty again)
    std::uint32_t parent;        // the parent's entry, whose fitness is final when this finishes
    GenomeStore::Genome genome;  // the genome the mutant shares with its parent
    double effect;               // magnitude of the effect
    double sign;                 // uniform draw that decides the effect's sign
  };
  bool startMutation(int i, const TraitContext& context, PendingMutation& started);
  // The generation's mutations, drawn in order into `pending` (their individuals not yet
  // taken).
  void drawMutations();
  void finishMutation(const PendingMutation& started, const TraitContext& context);
  void prefetchRoot(const PendingMutation& p) const;
  void prefetchValue(const PendingMutation& p) const;
  // One recombination event on the population held as a linked list.
  void recombineIn(std::list<Lineage>& entries, int k);
  double drawEffect(const TraitMutation& m);
  void setValue(Lineage& h, int i, double x);  // bounds-checked, copy-on-write
  // The entry that holds individual r when individuals are numbered in list order.
  std::size_t findIndividual(int r) { return index.find(r); }
  // The hit individual leaves entry started.parent for a new mutant entry of one at the end of
  // the list.
  void makeMutant(PendingMutation& started);
  // Drops emptied entries and rebuilds the index.
  void dropEmptied();
  // After reproduction: drops emptied entries, gives the survivors genomes of their own and,
  // when enough garbage has piled up, moves the living genomes into fresh memory.
  void settle();
  // Whether no entry carries trait i at or above the duplication edge.
  bool isLost(int i);
  void forgetLostGenes() { knownLost.assign(knownLost.size(), 0); }
  bool lostAt(double x, int i) const;  // the per-haplotype loss test at value x
  template <class Quantity>
  void perTraitSums(std::vector<double>& S1, std::vector<double>& S2, Quantity quantity);
  template <class F>
  void forEachLive(F f) const {
    for (const Lineage& h : haplotypes)
      if (h.count > 0) f(h);
  }

  std::vector<Lineage>
      haplotypes;               // the population in list order; counts add up to N, never merged
  std::size_t liveEntries = 0;  // entries with count >= 1
  GenomeStore genomes;          // trait values of all entries
  std::vector<TraitChange> changes;      // changed traits of this generation's mutants
  std::vector<std::int32_t> chain;       // scratch: one entry's changes, oldest first
  std::vector<PendingMutation> pending;  // scratch: this generation's mutations
  LineageIndex index;                    // the entry of each individual, in list order
  std::vector<char> knownLost;  // per trait: lost at the last look, and no value written since
  std::vector<std::size_t> lostWitness;  // per trait: where a value at or above the edge was seen
  std::vector<double> weights;           // scratch of reproduction
  std::vector<double> entryFitness;      // scratch of reproduction
  std::vector<int> offspring;            // scratch of reproduction
  bool stale = false;  // entries emptied or counts changed since the index was built
  boost::random::poisson_distribution<int, double> mutationCount;  // for the mean below
  double mutationCountMean = -1.0;
  boost::mt19937 rng;  // the model's only source of randomness
  boost::variate_generator<boost::mt19937&, boost::uniform_real<double>> uniformGen;
  boost::variate_generator<boost::mt19937&, boost::random::poisson_distribution<int, double>>
      recombinationGen;  // events per generation
  boost::variate_generator<boost::mt19937&, boost::normal_distribution<double>> normalGen;
  bool warnedNoEssentialGenes = false;  // the no-source warning is written once per model
  double knownLostEdge;                 // the duplication edge the lost flags refer to
};

#endif
