// PopulationState: the whole state of a population between two of its operations, saved and
// restored at the model's own level.
//
// What is saved is what the next generation reads: the entries in list order with their trait
// values, counts and stored log-fitness; the selection records (strengths, optima and their
// motion), the mutation record, the essential genes, the duplication settings, the width of
// the trait values, the counters of the last generation and the warnings already written; and
// the engine with its buffer of tempered outputs and its position in it. How the genome store
// lays the values out in memory, which genomes share blocks, where its arenas stand and what
// the lineage index and the caches of sums and lost genes hold is not saved: none of it
// changes a draw or a floating-point sum (every sum runs over the entries in list order and
// reads the same values), and a restored population rebuilds it from the entries. A restored
// model therefore continues bit for bit as the saved one would have.
//
// The state restores onto a model built with the same constructor arguments (N, g, L, mu,
// rho, EffectDist and fit_type are checked); the seed does not matter, the engine is
// replaced. The format is versioned by kFormat.
#ifndef POPULATIONSTATE_HPP
#define POPULATIONSTATE_HPP

#include <cstdint>
#include <stdexcept>
#include <string>

#include "StateBytes.hpp"

class WrightFisherTraitsHap;

// A state of a population built with other constructor arguments.
class StateMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PopulationState {
 public:
  static constexpr std::uint32_t kFormat = 1;

  // Appends the state of `model` to `out`.
  static void write(const WrightFisherTraitsHap& model, StateWriter& out);
  // Replaces the state of `model` by the next state of `in`. Throws StateFormatError for a state
  // that cannot be read and StateMismatch for one of a model with other constructor arguments;
  // `model` is then as it was, or (for a state damaged within its entries) must be discarded.
  static void read(WrightFisherTraitsHap& model, StateReader& in);

  // The state as bytes of its own, and back (the whole of `bytes` must be one state).
  static std::string save(const WrightFisherTraitsHap& model);
  static void load(WrightFisherTraitsHap& model, const std::string& bytes);
};

#endif
