// WrightFisherTraits: the abstract trait model.
//
// It owns everything that does not depend on how the population is stored: the model
// parameters, the per-trait selection records (strength and optimum with its motion) and the
// mutation record, the essential-gene list, the fitness landscapes, the motion of the optima,
// the random draws built on two primitive generators and the order of the steps of one
// generation with its fitness-flux bookkeeping. The population itself is reached only through
// the pure virtual operations below, which a concrete model (WrightFisherTraitsHap) implements.
//
// Where things live: records and settings in WrightFisherTraits.cpp, landscapes in
// FitnessLandscapes.cpp, optimum motion and draws in OptimaMotion.cpp, the generation cycle in
// GenerationCycle.cpp.
#ifndef WRIGHTFISHERTRAITS_HPP
#define WRIGHTFISHERTRAITS_HPP

#include <cstddef>
#include <vector>

#include "FitnessLandscapes.hpp"
#include "ModelMessages.hpp"

// How the optima move (optimumMode).
namespace OptimumMode {
constexpr int kFixed = 0;
constexpr int kRandomWalk = 1;
constexpr int kJumps = 2;
}  // namespace OptimumMode

// Distributions of the magnitude of a mutational effect (EffectDist); any other code gives a
// constant effect.
namespace EffectDistribution {
constexpr int kNormal = 1;
constexpr int kExponential = 2;
}  // namespace EffectDistribution

// Selection on one trait: strength, optimum and the parameters of the optimum's motion.
struct TraitSelection {
  double selection;  // sigma of the landscape
  double Estar;      // current optimum (threshold)
  double EstarMean;  // centre to which the optimum's motion returns
  double diffusion;  // per-generation variance of the random walk (v)
  double
      restoring;   // per-generation restoring coefficient (w); 2*restoring is the jump probability
  double jumpVar;  // variance of a jump target (VarEstar), -1.0 when VarEstar is not positive
};

// Mutational effects on one trait.
struct TraitMutation {
  double meanEffect;  // mean magnitude of one mutational effect
  double varEffect;   // variance of the effect (normal effects only)
  int L;              // length of the trait in mutational steps
};

// The landscape that scores one trait: strength, optimum and landscape type.
struct TraitLandscape {
  double sigma;
  double Estar;
  int type;
  double fitness(double x) const { return traitFitness(sigma, x, Estar, type); }
};

class WrightFisherTraits {
 public:
  // The model's N, g, L, mu, rho, c, w, EstarBar, v, VarEstar, EffectDist and fit_type, the
  // rates already per individual.
  WrightFisherTraits(int populationSize, int traitCount, int L, double mutationRate,
                     double recombinationRate, double c, double w, double EstarBar, double v,
                     double VarEstar, int effectDistribution, int landscapeCode);
  // Not virtual: a model is always destroyed as its concrete type.
  ~WrightFisherTraits();

  WrightFisherTraits(const WrightFisherTraits&) = delete;
  WrightFisherTraits& operator=(const WrightFisherTraits&) = delete;

  // Record access (shared-record lookup, bounds-checked).
  double getSelection(int i) const;
  double get_Estar(int i) const;
  TraitMutation getTraitMutation(int i) const;

  // Settings.
  void setDuplicationRate(double r);
  void setduplicationEdge(double e);
  void setEssentialGenes(std::vector<unsigned long> genes);

  // Landscapes.
  double fitnessFuncTrait(double x, int i) const { return landscapeOf(i).fitness(x); }
  // The landscape of trait i (bounds-checked); the first scoring under an undefined landscape,
  // or under the mixed landscape with a number of essential genes outside [0, g], warns.
  TraitLandscape landscapeOf(int i) const {
    const TraitSelection& record = selectionRecord(i);
    if (scoringWarns) warnWhileScoring(record.selection);
    return TraitLandscape{record.selection, record.Estar, landscapeTypeOf(i)};
  }
  // Whether scoring a trait may warn; false for every valid setting.
  bool scoringMayWarn() const { return scoringWarns; }
  double fitnessFunc(const std::vector<double>& values) const;
  double fitnessFunc(const double* values, std::size_t length) const;
  double Lkappa1(int i) const;

  // Selection table and optima.
  void setSelection(double s, int i);
  // Every trait's strength or optimum at once (one value per trait), splitting a shared table
  // first; the stored fitness is refreshed once.
  void setSelections(const std::vector<double>& s);
  void setEstars(const std::vector<double>& x);
  void makeUnidenticalSel();
  void drawExpC(double c);
  void drawEstar();
  void applyRandomWalk(TraitSelection& record);
  void jumpV(TraitSelection& record);

  // Draws built on the two primitive generators.
  double returnUniRand();
  double returnExpRand(double m);
  double returnNormRand(double m, double var);

  // Generation cycle and its bookkeeping.
  void runGenerationsIntro(unsigned long t);
  void runGenerations(unsigned long t);
  double getFlux_last() const { return fluxTotal; }
  double getFlux_sel() const { return fluxSel; }
  double getFlux_mut() const { return fluxMut; }
  int get_NoOfBeneficialMutations() const { return noBeneficial; }
  double get_MeanBeneficialSelection() const { return meanBeneficial; }
  double get_SqBeneficialSelection() const { return sqBeneficial; }
  int counterDup() const { return noDuplications; }

  // Read-only views of the parameters, for callers and tests.
  int getN() const { return N; }
  int getG() const { return g; }
  int getFitType() const { return fit_type; }
  // The landscape table's row of fit_type (for a code without one: its own code as every
  // landscape, and no duplication settings).
  const FitTypeRecord& getFitTypeRow() const { return landscapes; }
  int getOptimumMode() const { return optimumMode; }
  bool hasIdenticalSel() const { return identicalSel; }
  bool hasIdenticalMut() const { return identicalMut; }
  double getDuplicationRate() const { return dupRate; }
  double getduplicationEdge() const { return duplicationEdge; }
  double getMeanExpC() const { return meanExpC; }
  int getNoOfEssentialGenes() const { return no_ess; }
  const std::vector<unsigned long>& getEssentialGenes() const { return essentialGenes; }
  const std::vector<TraitSelection>& getTraitSelections() const { return traitSelections; }

  // Population operations, in their fixed slot order.
  virtual void applyMutations() = 0;                           // 0
  virtual void pushBackEssentialGenes() = 0;                   // 1
  virtual void applyDuplications() = 0;                        // 2
  virtual void applyRecombinations() = 0;                      // 3
  virtual void reproduce() = 0;                                // 4
  virtual double drawNormRng() = 0;                            // 5
  virtual double drawUniformRng() = 0;                         // 6
  virtual void setPhenotype(double x, int i) = 0;              // 7
  virtual void fitnessUpdateGlobal() = 0;                      // 8
  virtual double getMeanPhenotype(int i) = 0;                  // 9
  virtual double getMinPhenotype(int i) = 0;                   // 10
  virtual std::vector<double> getMeanPhenotypes() = 0;         // 11
  virtual std::vector<double> getEstars() = 0;                 // 12
  virtual std::vector<double> getMeanFitnessPhenotypes() = 0;  // 13
  virtual std::vector<double> getVarFitnessPhenotypes() = 0;   // 14
  virtual int getNoPerfectlyAdaptedPhenotypes() = 0;           // 15
  virtual std::vector<int> getNoFittestPhenotypes() = 0;       // 16
  virtual double getMeanFitness() = 0;                         // 17
  virtual double getVarPhenotype(int i) = 0;                   // 18
  virtual std::vector<double> getVarPhenotypes() = 0;          // 19

 protected:
  const TraitSelection& selectionRecord(int i) const;
  const TraitMutation& mutationRecord(int i) const;
  void runOneGeneration(bool measuring);

  // The landscape type of trait i, from the model's row of the landscape table.
  int landscapeTypeOf(int i) const {
    return i == 0 ? landscapes.firstTrait
                  : (i > no_ess ? landscapes.otherGene : landscapes.essentialGene);
  }
  // landscapeOf without the bounds check and the warnings; for valid i and when
  // scoringMayWarn() is false.
  TraitLandscape landscapeAt(int i) const {
    const TraitSelection& record = traitSelections[identicalSel ? 0 : static_cast<std::size_t>(i)];
    return TraitLandscape{record.selection, record.Estar, landscapeTypeOf(i)};
  }
  // Writes a warning the first time it arises in this model.
  void warnOnce(ModelWarning warning) const;
  // Every change of a strength, an optimum or a landscape type counts one: what was computed
  // from the landscapes before is stale.
  void landscapesChanged() { ++landscapeEdits; }
  std::uint64_t landscapeEdits = 0;

  int fit_type;            // landscape code
  int EffectDist;          // 1 normal, 2 exponential, otherwise constant effects
  double duplicationEdge;  // trait value below which a gene decays; push-back target
  bool identicalSel;       // all traits share traitSelections[0]; cleared once, never set again
  bool identicalMut;       // all traits share traitMutations[0] (g > 1)
  double dupRate;          // 0: no loss and duplication; -1.0: duplication right after loss
  int N;                   // population size
  double meanExpC;         // mean of the exponential draw of selection strengths
  int g;                   // number of traits
  double mu;               // mutation rate per individual
  double rho;              // recombination rate per individual
  int optimumMode;         // 0 fixed optima, 1 random walk, 2 jumps
  double fluxTotal;        // change of mean fitness over the last measured generation
  double fluxSel;          // ... by recombination and reproduction
  double fluxMut;          // ... by mutation, push-back and duplication
  int noBeneficial;        // beneficial mutations of the current generation
  double meanBeneficial;   // their mean gain (a running sum while mutations are applied)
  double sqBeneficial;     // their mean squared gain (likewise)
  int noDuplications;      // gene copies made by duplication in the current generation
  int no_ess;              // number of essential genes, the length of essentialGenes
  std::vector<TraitSelection> traitSelections;  // one shared record, or g records after the split
  std::vector<TraitMutation> traitMutations;    // always exactly one record
  std::vector<unsigned long> essentialGenes;    // trait indices of the essential genes

 private:
  friend class PopulationState;  // saves and restores the records below

  [[gnu::cold]] void warnWhileScoring(double sigma) const;
  void updateScoringWarns();

  FitTypeRecord landscapes;  // the row of fit_type; for a code without one, its own code throughout
  bool landscapeDefined;     // fit_type has a row in the landscape table
  bool scoringWarns;         // scoring a trait may warn (undefined landscape, essential range)
  mutable bool warned[kModelWarningKinds] = {};  // the warnings this model has written
};

#endif
