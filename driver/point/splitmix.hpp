// splitmix64 (Steele, Lea and Flood 2014), the mixing function behind the seeds a run derives
// from one number: neighbouring inputs give unrelated outputs.
#ifndef SPLITMIX_HPP
#define SPLITMIX_HPP

#include <cstdint>

inline std::uint64_t splitmix64(std::uint64_t x) {
  std::uint64_t z = x + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

#endif
