// Where the seed of each point comes from: the system's entropy source, one number for the
// whole sweep (--seed S), or the seeds file of an earlier run (--seeds-from FILE).
//
// The model's engine takes 32 bits of its seed, so every new seed is a 32-bit value, and the
// seeds of one run are distinct: two points never share a random stream.
#ifndef SEEDS_HPP
#define SEEDS_HPP

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "seeds_file.hpp"
#include "splitmix.hpp"

// splitmix64 (splitmix.hpp) is the mixing function behind --seed.

// The seeds --seed S gives the points -1 .. n_param - 1: x = splitmix64(S), then point i gets
// the low 32 bits of splitmix64(x + i + 1), in index order from -1; a value that an earlier
// point already has is replaced by the low 32 bits of splitmix64 of itself until it is new.
std::map<int, std::uint64_t> seedsFromNumber(std::uint64_t S, int n_param);

// The seeds --seed S gives replicates 1 .. R - 1 of the points under --replicates R (replicate 0
// runs from the point's seed above), by (i, r): the same sequence continued, splitmix64(x +
// (n_param + 1) r + i + 1) replicate by replicate, a value already given replaced as above.
std::map<std::pair<int, int>, std::uint64_t> replicateSeedsFromNumber(std::uint64_t S, int n_param,
                                                                      int R);

class SeedSource {
 public:
  enum class Mode { entropy, number, replay };

  static SeedSource fromEntropy();
  static SeedSource fromNumber(std::uint64_t S, int n_param, int replicates = 1);
  static SeedSource fromFile(std::map<int, RecordedSeed> recorded, std::string path);

  // The seed of point i. Not thread-safe: the sweep calls it inside its critical section.
  std::uint64_t seedFor(int i);
  // The seed of replicate r >= 1 of point i (--replicates): from --seed S as above, else a new
  // draw. A replay gives none (it replays single populations). Not thread-safe either.
  std::uint64_t replicateSeedFor(int i, int r);

  // For a continued run drawing from entropy: the points of `seeds` get those seeds once more,
  // and no new seed equals one of `used`.
  void reuse(const std::map<int, std::uint64_t>& seeds, const std::set<std::uint64_t>& used);
  // The same for the replicates r >= 1 of the points, by (i, r).
  void reuseReplicates(const std::map<std::pair<int, int>, std::uint64_t>& seeds,
                       const std::set<std::uint64_t>& used);

  Mode mode() const { return mode_; }
  std::uint64_t number() const { return S; }
  const std::string& file() const { return path; }
  const std::map<int, RecordedSeed>& recorded() const { return replayed; }

 private:
  std::uint64_t drawNew();  // entropy: a seed not handed out before
  Mode mode_ = Mode::entropy;
  std::uint64_t S = 0;
  std::string path;
  std::map<int, RecordedSeed> replayed;
  std::map<int, std::uint64_t> fixed;  // --seed: every point's seed, computed up front
  std::map<std::pair<int, int>, std::uint64_t> fixedReplicates;  // and every replicate's
  std::set<std::uint64_t> drawn;       // entropy: the seeds handed out so far
  std::map<int, std::uint64_t> again;  // entropy: seeds a continued run gives once more
  std::map<std::pair<int, int>, std::uint64_t> againReplicates;  // and those of the replicates
  std::unique_ptr<std::random_device> entropy;  // made when the first seed is drawn
};

#endif
