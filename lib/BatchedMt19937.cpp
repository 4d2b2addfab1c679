#include "BatchedMt19937.hpp"

namespace {

constexpr std::size_t n = BatchedMt19937::kStateWords;
constexpr std::size_t m = 397;
constexpr std::uint32_t kMatrix = 0x9908b0dfu;
constexpr std::uint32_t kUpper = 0x80000000u;  // the word's top bit ...
constexpr std::uint32_t kLower = 0x7fffffffu;  // ... and the 31 below it

// One word of the twist: the top bit of `word`, the lower bits of `following`, mixed into
// `shifted` (the word m places on). The matrix enters where the lowest bit is set: a mask
// instead of the product by that bit, which vector units without a 32-bit multiply can do.
std::uint32_t twisted(std::uint32_t word, std::uint32_t following, std::uint32_t shifted) {
  const std::uint32_t y = (word & kUpper) | (following & kLower);
  return shifted ^ (y >> 1) ^ ((0u - (following & 1u)) & kMatrix);
}

}  // namespace

void BatchedMt19937::seed(result_type value) {
  state[0] = value;
  for (std::size_t j = 1; j < n; ++j)
    state[j] = 1812433253u * (state[j - 1] ^ (state[j - 1] >> 30)) + static_cast<std::uint32_t>(j);
  next = n;
}

void BatchedMt19937::refill() {
  std::uint32_t* x = state;
  // The words before n - m mix with words not yet twisted, those after with words twisted in
  // this pass; the last wraps around to the new first word.
  for (std::size_t j = 0; j < n - m; ++j) x[j] = twisted(x[j], x[j + 1], x[j + m]);
  for (std::size_t j = n - m; j < n - 1; ++j) x[j] = twisted(x[j], x[j + 1], x[j - (n - m)]);
  x[n - 1] = twisted(x[n - 1], x[0], x[m - 1]);
  for (std::size_t j = 0; j < n; ++j) {
    std::uint32_t z = x[j];
    z ^= z >> 11;
    z ^= (z << 7) & 0x9d2c5680u;
    z ^= (z << 15) & 0xefc60000u;
    z ^= z >> 18;
    outputs[j] = z;
  }
  next = 0;
}
