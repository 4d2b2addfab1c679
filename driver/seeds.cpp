/*
 * Computes or draws the 32-bit seeds of points and their replicates. With a number, the tables are
 * filled at construction and a lookup changes nothing; a replay looks up what the file recorded.
 * Only entropy mode has state that changes on lookup: a seed carried over from the interrupted run
 * wins, otherwise a new one is drawn and remembered. Carried-over seeds must therefore be handed
 * in before the first lookup.
 */
#include "seeds.hpp"

#include <stdexcept>
#include <utility>

std::map<int, std::uint64_t> seedsFromNumber(std::uint64_t S, int n_param) {
  // Mixing S first puts the points of neighbouring S far apart: S and S + 1 share no stream.
  const std::uint64_t x = splitmix64(S);
  std::map<int, std::uint64_t> seeds;
  std::set<std::uint64_t> used;
  for (int i = -1; i < n_param; ++i) {
    // Point -1 mixes x + 0, point 0 mixes x + 1. Masking to 32 bits can make two points collide,
    // hence the loop. Going in index order, a larger n_param leaves the seeds of the earlier
    // points as they were.
    std::uint64_t seed = splitmix64(x + static_cast<std::uint64_t>(i + 1)) & 0xffffffffULL;
    while (!used.insert(seed).second) seed = splitmix64(seed) & 0xffffffffULL;
    seeds[i] = seed;
  }
  return seeds;
}

std::map<std::pair<int, int>, std::uint64_t> replicateSeedsFromNumber(std::uint64_t S, int n_param,
                                                                      int R) {
  const std::uint64_t x = splitmix64(S);
  std::set<std::uint64_t> used;
  // The points' seeds count as used, so no replicate repeats one of them.
  for (const auto& point : seedsFromNumber(S, n_param)) used.insert(point.second);
  std::map<std::pair<int, int>, std::uint64_t> seeds;
  // With n_param = 4 the points take offsets 0 to 4, replicate 1 takes 5 to 9 and replicate 2
  // takes 10 to 14. A different n_param thus shifts the replicates' offsets, while a larger R only
  // appends.
  const std::uint64_t perReplicate = static_cast<std::uint64_t>(n_param) + 1;
  for (int r = 1; r < R; ++r)
    for (int i = -1; i < n_param; ++i) {
      std::uint64_t seed = splitmix64(x + perReplicate * static_cast<std::uint64_t>(r) +
                                      static_cast<std::uint64_t>(i + 1)) &
                           0xffffffffULL;
      while (!used.insert(seed).second) seed = splitmix64(seed) & 0xffffffffULL;
      seeds[{i, r}] = seed;
    }
  return seeds;
}

SeedSource SeedSource::fromEntropy() {
  return SeedSource();
}

SeedSource SeedSource::fromNumber(std::uint64_t S, int n_param, int replicates) {
  SeedSource source;
  source.mode_ = Mode::number;
  source.S = S;
  source.fixed = seedsFromNumber(S, n_param);
  source.fixedReplicates = replicateSeedsFromNumber(S, n_param, replicates);
  return source;
}

SeedSource SeedSource::fromFile(std::map<int, RecordedSeed> recorded, std::string path) {
  SeedSource source;
  source.mode_ = Mode::replay;
  source.replayed = std::move(recorded);
  source.path = std::move(path);
  return source;
}

std::uint64_t SeedSource::seedFor(int i) {
  switch (mode_) {
    case Mode::number:
      // at() throws std::out_of_range for a point outside the table instead of inventing a seed.
      return fixed.at(i);
    case Mode::replay:
      return replayed.at(i).seed;
    case Mode::entropy:
      break;
  }
  const auto repeated = again.find(i);
  if (repeated != again.end()) return repeated->second;
  return drawNew();
}

std::uint64_t SeedSource::replicateSeedFor(int i, int r) {
  if (mode_ == Mode::number) return fixedReplicates.at({i, r});
  if (mode_ == Mode::replay)
    throw std::logic_error("a replay gives no seeds of replicates beyond the first");
  const auto repeated = againReplicates.find({i, r});
  if (repeated != againReplicates.end()) return repeated->second;
  return drawNew();
}

std::uint64_t SeedSource::drawNew() {
  if (!entropy) entropy = std::make_unique<std::random_device>();
  std::uint64_t seed;
  // insert reports false for a seed already in the set, which forces another draw.
  do {
    seed = static_cast<std::uint64_t>((*entropy)()) & 0xffffffffULL;
  } while (!drawn.insert(seed).second);
  return seed;
}

void SeedSource::reuse(const std::map<int, std::uint64_t>& seeds,
                       const std::set<std::uint64_t>& used) {
  // The other modes already fix their seeds, so there is nothing to carry over.
  if (mode_ != Mode::entropy) return;
  again = seeds;
  drawn.insert(used.begin(), used.end());
  for (const auto& p : seeds) drawn.insert(p.second);
}

void SeedSource::reuseReplicates(const std::map<std::pair<int, int>, std::uint64_t>& seeds,
                                 const std::set<std::uint64_t>& used) {
  if (mode_ != Mode::entropy) return;
  for (const auto& p : seeds)
    if (p.first.second > 0) againReplicates.insert(p);
  drawn.insert(used.begin(), used.end());
}
