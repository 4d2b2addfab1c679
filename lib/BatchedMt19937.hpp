// BatchedMt19937: the 32-bit Mersenne twister (mt19937) with Boost's seeding, making its outputs
// a whole state at a time.
//
// Boost's engine twists its state of 624 words once every 624 draws and tempers each output as
// it is drawn. This one twists and tempers all 624 outputs in one pass, in loops that a compiler
// turns into vector instructions, and a draw is then a single load. The outputs are exactly
// those of boost::mt19937 seeded with the same number (the tests compare the two over many
// states), so every distribution of Boost.Random draws from it exactly as from Boost's engine.
#ifndef BATCHEDMT19937_HPP
#define BATCHEDMT19937_HPP

#include <cstddef>
#include <cstdint>

class BatchedMt19937 {
 public:
  using result_type = std::uint32_t;
  static constexpr std::size_t kStateWords = 624;

  explicit BatchedMt19937(result_type value = 5489u) { seed(value); }

  // Boost's (and the reference algorithm's) seeding from one number.
  void seed(result_type value);

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xffffffffu; }

  result_type operator()() {
    if (next == kStateWords) refill();
    return outputs[next++];
  }

  // A uniform draw from [0, 1): the next output times 2^-32. Boost's uniform_real<double>(0, 1)
  // and uniform_01<double> compute x / 2^32 * 1 + 0 and x * (1 / 2^32) of the output x; both are
  // this product exactly (a power of two scales a 32-bit integer without rounding).
  double uniform01() { return static_cast<double>((*this)()) * 0x1p-32; }

 private:
  friend class PopulationState;  // saves and restores the state, the outputs and the position

  void refill();  // twists the state and tempers the next 624 outputs

  std::uint32_t state[kStateWords];
  std::uint32_t outputs[kStateWords];
  std::size_t next = kStateWords;  // the next output to hand out; kStateWords: none left
};

#endif
