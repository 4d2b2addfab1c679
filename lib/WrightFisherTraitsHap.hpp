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
// duplication in Duplication.cpp, statistics in PopulationStatistics.cpp, the check of the
// invariants below in PopulationChecks.cpp.
#ifndef WRIGHTFISHERTRAITSHAP_HPP
#define WRIGHTFISHERTRAITSHAP_HPP

#include <boost/random/binomial_distribution.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>
#include <boost/random/uniform_01.hpp>
#include <boost/random/variate_generator.hpp>
#include <cmath>
#include <cstdint>
#include <vector>

#include "BatchedMt19937.hpp"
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
// yet visited; a category of weight 0 or less and the last category take no draw. S is the
// weights' sum, added up in order from 0.0 (a caller that makes the weights adds them as it
// goes, and saves a walk); `shares` is scratch.
template <class Engine>
void multinomialDevInto(Engine& engine, int n, const std::vector<double>& p, double S,
                        std::vector<double>& shares, std::vector<int>& result) {
  const std::size_t K = p.size();
  result.resize(K);
  if (K == 0) return;
  // Every category's share of the weight not yet visited, before any draw: the divisions do
  // not wait for the draws, and after a mispredicted branch inside one the next share is ready.
  if (shares.size() < K) shares.resize(K);
  double visited = 0.0;
  for (std::size_t i = 0; i + 1 < K; ++i) {
    shares[i] = p[i] / (S - visited);
    visited = visited + p[i];
  }
  int assigned = 0;
  for (std::size_t i = 0; i + 1 < K; ++i) {
    if (p[i] > 0) {
      const double q = shares[i];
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
    assigned = assigned + result[i];
  }
  result[K - 1] = n - assigned;
}

template <class Engine>
void multinomialDevInto(Engine& engine, int n, const std::vector<double>& p,
                        std::vector<int>& result) {
  double S = 0.0;
  for (double w : p) S += w;
  std::vector<double> shares;
  multinomialDevInto(engine, n, p, S, shares, result);
}

template <class Engine>
std::vector<int> multinomialDev(Engine& engine, int n, std::vector<double> p) {
  std::vector<int> result;
  multinomialDevInto(engine, n, p, result);
  return result;
}

class WrightFisherTraitsHap final : public WrightFisherTraits {
 public:
  // The driver's values: N, g and L as they are, mu, rho, c, w and v population-scaled (N times
  // the per-individual rates of the model; divided by N here), EstarBar, VarEstar, EffectDist
  // and fit_type as they are; the low 32 bits of `seed` seed the engine.
  WrightFisherTraitsHap(int populationSize, int traitCount, int L, double scaledMu,
                        double scaledRho, double scaledC, double scaledW, double EstarBar,
                        double scaledV, double VarEstar, int effectDistribution, int landscapeCode,
                        unsigned long seed);
  ~WrightFisherTraitsHap();

  // Uniform integers from the model's engine.
  int IntRng(int n) {
    if (n <= 0) throwNoIntegerBelow(n);
    int r = n;
    // The uniform draw lies in [0, 1); the re-draw only guards against rounding up to n. The
    // product is not negative: truncation is its floor.
    while (r == n) r = static_cast<int>(rng.uniform01() * n);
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
  void mutate(int i);  // one mutation of trait i, made as a generation makes each of its own
  void recombine(int k);
  bool checkIfLost(Haplotype h, int i);
  double getMaxPhenotype(int i);
  double getVarFitness();

  // The population as a list of records in list order, and its replacement (for tests and
  // tools that lay out a population by hand; counts must add up to N).
  std::vector<Haplotype> getHaplotypes() const;
  void setHaplotypes(const std::vector<Haplotype>& records);
  std::size_t getNoOfHaplotypes() const { return liveEntries; }

  // Throws ModelBug unless every invariant of the population's data structures holds (see the
  // members below). Holds between any two operations; a build with WFTRAITS_CHECKING checks it
  // after every step of every generation.
  void verify() const;

  // How often the storage reorganised itself since the model was built.
  struct StorageCounts {
    std::uint64_t indexLayouts;       // the lineage index laid out individual by individual
    std::uint64_t indexPacks;         // ... and packed again within a generation
    std::uint64_t genomeCollections;  // the genome store moved the living genomes
    bool valuesInBytes;               // the store still holds every trait value in one byte
  };
  StorageCounts getStorageCounts() const {
    return {index.layouts(), index.packs(), genomes.collections(), genomes.holdsBytes()};
  }

  // One entry of the population (public for the helpers of recombination).
  struct Lineage {
    // Trait values, shared with other entries; null exactly when the entry is emptied.
    GenomeStore::Genome genome = nullptr;
    double fitness = 0.0;     // stored log-fitness
    std::uint32_t count = 0;  // individuals; 0 marks an entry emptied since the last compaction
    // Its latest change to `genome` in `changes`; kNoChange: none, it reads `genome` as it is.
    std::int32_t lastChange = kNoChange;
  };

  // The entries while a generation's crossovers are made (public for the helpers of
  // recombination). Each recombinant takes one
  // individual's place at the front of its parent's run of individuals, so the individuals keep
  // their numbers and only the entry that holds them changes: a look-up per individual finds a
  // parent at once. Nothing reads a recombinant's log-fitness before reproduction, so with
  // fixed optima it is summed once at the end, for those still alive, in trait order from 0.0
  // as fitnessOf sums it.
  struct Crossing {
    std::vector<Lineage> lineages;      // by id; the id of an entry that died is used again
    std::vector<std::uint32_t> first;   // per id: its first individual, in list order
    std::vector<std::uint32_t> holder;  // per individual: the id of its entry
    std::vector<std::uint32_t> freeIds;
    std::vector<char> unsummed;  // per id: a recombinant whose log-fitness is still to be summed
    std::vector<TraitLandscape> landscapes;  // per trait, the landscape fitnessOf scores it by
    // ... and their strengths and optima alone, for when every trait's landscape is quadratic.
    struct Quadratic {
      double sigma, Estar;
    };
    std::vector<Quadratic> quadratics;
    bool quadratic = false;
    bool summedLate = false;  // fixed optima and landscapes that never warn: summed at the end
  };

 private:
  friend class PopulationProbe;  // lets the tests break an invariant on purpose
  friend class PopulationState;  // saves the entries and the engine, and lays them out again

  // A trait value that differs from the entry's genome; the changes of an entry form a chain
  // from its latest back to the first, shared with the mutants made from it.
  struct TraitChange {
    int trait;
    std::int32_t previous;  // the change before it, an earlier record; kNoChange: none
    double value;
    std::uint64_t traits;  // traitBit of this change's trait and of every change before it
  };
  // No chain grows longer than the trait filter is wide: a mutant of an entry whose chain is
  // that long is made after its parent takes its changes into a genome of its own, so that a
  // lookup walks at most this many records whatever the number of mutations of a lineage
  // within one generation (at tiny N, a lineage takes about 1.25 g / N of them).
  static constexpr std::int32_t kLongestChain = 64;
  // Per change record, the records on its chain from it back, itself included; apart from the
  // records so that those stay 24 bytes.
  std::vector<std::uint8_t> chainDepth;
  // One bit per trait, traits 64 apart sharing it: a lookup walks a chain only when its bit is
  // set, which for long genomes is rare.
  static std::uint64_t traitBit(int i) { return std::uint64_t(1) << (i & 63); }
  // The first record of `changes` stands for "no change": it ends every chain and has no trait
  // bits, so that reading an entry's latest change needs no test.
  static constexpr std::int32_t kNoChange = 0;
  // Keeps the vector's memory and its record 0, which nothing writes.
  void forgetChanges() {
    if (changes.empty()) {
      changes.assign(1, TraitChange{-1, kNoChange, 0.0, 0});
      chainDepth.assign(1, 0);
    } else {
      changes.resize(1);
      chainDepth.resize(1);
    }
  }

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
    return optimumMode == OptimumMode::kFixed ? h.fitness : fitnessOf(h);
  }
  // Gives the entry a genome of its own that holds its changes; `alone`: no other living entry
  // uses its present genome, which may then take the changes in place.
  void materialize(Lineage& h, bool alone = false);
  // Whether a change of trait i lies on the chain from `last` back to, not including, change k.
  bool changedLater(std::int32_t last, std::int32_t k, int i) const;
  void materializeAll();
  void materializeFrom(
      std::size_t first);  // ... for entries from `first` on, none before it changed
  // Makes a byte store a double store, before a value it cannot hold is written.
  void widenStore();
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

  // What finishing a mutation needs beyond its draws; with one mutation record for all traits
  // only the landscape differs from trait to trait.
  struct MutationContext {
    double scale;              // Lkappa1, the same for every trait
    TraitLandscape landscape;  // of the mutation's trait, when `direct`
    bool direct;               // landscapes are evaluated without the record lookup's warnings
  };
  // A mutation on its way: its draws, then the mutant entry made for it, then (when it
  // finishes) the mutant's trait value and fitness from its parent's value.
  struct PendingMutation {
    int trait;
    union {
      int individual;  // the hit individual, numbered in list order, until the mutant is made
      int parentLeft;  // then: 1 when it was the last individual of its entry, else 0
    };
    std::uint32_t entry;         // the mutant's (which a later mutation may empty again)
    std::uint32_t parent;        // the parent's entry, whose fitness is final when this finishes
    GenomeStore::Genome genome;  // the genome the mutant shares with its parent
    double effect;               // magnitude of the effect
    double sign;                 // uniform draw that decides the effect's sign
  };
  // The draws of one mutation of trait i, appended to `pending`; an individual beyond the
  // population's `individuals` finds no entry and makes no further draws.
  void drawMutation(int i, const TraitMutation& mutation, std::uint64_t individuals);
  // Makes the mutations of `pending`, in order: every hit individual leaves its entry for a
  // mutant entry of one at the end of the list, then every mutant gets its value and fitness.
  void applyPending();
  // Finishes the mutations pending[begin .. end), whose mutants are made.
  void finishPending(std::size_t begin, std::size_t end);
  void finishMutation(const PendingMutation& started, const MutationContext& context);
  void prefetchRoot(const PendingMutation& p) const;
  void prefetchValue(const PendingMutation& p) const;
  // The hit individual, which the index has already moved, leaves entry started.parent for a
  // new mutant entry of one at the end of the list, its chain `depth` records long.
  void makeMutant(PendingMutation& started, std::int32_t depth);
  double drawEffect(const TraitMutation& m);
  std::uint64_t individualsInEntries() const;

  void startCrossovers();
  void crossOver(int k);  // one event: a crossover after trait k between two drawn individuals
  void finishCrossovers();
  std::uint32_t newCrossingId();
  // Individual `first` of the parent's run now belongs to its recombinant `child`.
  void leaveForRecombinant(std::uint32_t parent, std::uint32_t child);
  // The log-fitness of a genome without changes, each trait's contribution by `term`.
  template <class Term>
  double sumBy(GenomeStore::Genome genome, Term term) const;
  void setValue(Lineage& h, int i, double x);  // bounds-checked, copy-on-write
  // Drops emptied entries and rebuilds the index; compactEntries() leaves the index stale.
  void dropEmptied();
  void compactEntries();
  // After reproduction, once the dead have left and the index is rebuilt: gives the survivors
  // genomes of their own (no entry before `firstChanged` has changes) and, when enough garbage
  // has piled up, moves the living genomes into fresh memory.
  void settle(std::size_t firstChanged);

  // Whether no entry carries trait i at or above the duplication edge.
  bool isLost(int i);
  void forgetLostGenes() { knownLost.assign(knownLost.size(), 0); }
  // Every write of a trait value goes past here: a value at or above the edge revives the gene.
  void valueWritten(int i, double x) {
    // Without a branch: whether a value lies above the edge is a coin toss near the edge.
    knownLost[static_cast<std::size_t>(i)] &= static_cast<char>(!(x >= duplicationEdge));
  }
  bool lostAt(double x, int i) const;  // the per-haplotype loss test at value x
  // Per trait: S1 = sum count * q and S2 = sum count * q * q over the living entries in list
  // order, q a trait value or its fitness contribution; kept while the population is as it was
  // (edits) and, for the contributions, every landscape as it was (landscapeEdits).
  struct TraitSums {
    std::vector<double> S1, S2;
    std::uint64_t edits = ~std::uint64_t(0);
    std::uint64_t landscapeEdits = ~std::uint64_t(0);
  };
  const TraitSums& valueSums();
  const TraitSums& fitnessSums();
  // Calls f(j, values, n) for the n values of each block, the first of them trait j, as bytes or
  // doubles as the store holds them.
  template <class F>
  void forEachBlock(GenomeStore::Genome genome, F f) const {
    int j = 0;
    for (int b = 0; b < genomes.blockCount(); ++b) {
      const int n = genomes.blockLength(b);
      if (genomes.holdsBytes())
        f(j, genomes.byteBlock(genome, b), n);
      else
        f(j, genomes.doubleBlock(genome, b), n);
      j += n;
    }
  }
  template <class F>
  void forEachLive(F f) const {
    for (const Lineage& h : entries)
      if (h.count > 0) f(h);
  }
  // In a checking build, verify() after each step.
  void checkStep() const {
#ifdef WFTRAITS_CHECKING
    verify();
#endif
  }

  // The population in list order; the counts add up to N, entries are never merged. Emptied
  // entries (count 0, no genome) stay only until the next compaction, and only while `stale`.
  std::vector<Lineage> entries;
  std::size_t liveEntries = 0;  // entries with count >= 1
  // The trait values of the living entries. Between generations every living entry has a
  // genome of its own; within one, mutants share their parent's, each with a chain of changes,
  // and at most one of the entries that share a genome reads it without changes. A genome's
  // users counter always holds the number of living entries that use it.
  GenomeStore genomes;
  // The changed traits of this generation's mutants; record 0 stands for "no change". Emptied
  // at the end of every generation, once every entry holds its values in its genome.
  std::vector<TraitChange> changes;
  std::vector<PendingMutation> pending;  // scratch: the mutations being made
  Crossing crossing;                     // scratch: the crossovers being made
  // The entry of each individual, in list order: always equal to a rebuild from `entries`.
  LineageIndex index;
  // Per trait: lost at the last look (no living entry at or above the edge), and no value at or
  // above the edge written since; valid for the edge `knownLostEdge`.
  std::vector<char> knownLost;
  double knownLostEdge;
  std::vector<std::size_t> lostWitness;  // per trait: where a value at or above the edge was seen
  // Anything that changes a count or a trait value counts an edit: sums kept from before are
  // stale then.
  void edited() {
    ++populationEdits;
  }
  std::uint64_t populationEdits = 0;
  TraitSums traitValueSums, traitFitnessSums;
  std::vector<double> fitnessTables;  // scratch of the statistics: contributions of 256 bytes
  std::vector<std::uint8_t> tableOf;  // ... the table of each trait
  std::vector<double> weights;        // scratch of reproduction
  std::vector<double> entryFitness;   // scratch of reproduction
  std::vector<double> shares;         // scratch of reproduction
  std::vector<int> offspring;         // scratch of reproduction
  bool stale = false;                 // entries emptied or counts changed since the index was built
  // Scratch of reproduction: the genomes of the entries that left no offspring, and each
  // entry's run of equal exponents.
  std::vector<GenomeStore::Genome> leaving;
  std::vector<std::uint32_t> runOfEntry;
  boost::random::poisson_distribution<int, double> mutationCount;  // for the mean below
  double mutationCountMean = -1.0;
  // The model's only source of randomness: mt19937 as Boost seeds it; its uniform draws are
  // those of Boost's uniform_real<double>(0, 1), computed in place.
  BatchedMt19937 rng;
  boost::variate_generator<BatchedMt19937&, boost::random::poisson_distribution<int, double>>
      recombinationGen;  // events per generation
  boost::variate_generator<BatchedMt19937&, boost::normal_distribution<double>> normalGen;
};

#endif
