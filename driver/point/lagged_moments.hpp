// Running sums from which the long-run variance of a series follows without keeping the series.
//
// A point of many traits cannot keep every trait's measurements, yet a selected trait under weak
// selection relaxes as slowly as a batch of a g >= 256 schedule is long, and batch means alone
// then understate its error. For every copy (a trait, or the point's scalars) these sums hold,
// per block of terms, the sums of the terms, of their products and of the products of
// consecutive measurements' terms, all about the copy's first measurement. Any linear
// combination of the terms of one block (a column's linearisation, its derivatives times the
// terms) then has its squares about its mean and its lag-one products exactly, and so its
// first-order autoregression (autoregressiveSpread, series_analysis.hpp).
#ifndef LAGGED_MOMENTS_HPP
#define LAGGED_MOMENTS_HPP

#include <cstddef>
#include <vector>

#include "series_analysis.hpp"

class LaggedMoments {
 public:
  // `copies` series of terms, each cut into consecutive blocks of the given sizes.
  LaggedMoments(std::size_t copies, std::vector<std::size_t> blockSizes);

  // One measurement's terms, copy after copy (each as many as the block sizes add up to), in
  // order.
  void add(const double* terms);
  unsigned long count() const { return n; }

  // The autoregression of the series sum_k a[k] term_k of one copy, where the a[k] that are not
  // zero lie in one block.
  LongRunVariance of(std::size_t copy, const std::vector<double>& a) const;
  // The covariance of two such series of one copy (both within one block).
  double covariance(std::size_t copy, const std::vector<double>& a,
                    const std::vector<double>& b) const;
  // The mean of term k of one copy.
  double mean(std::size_t copy, std::size_t k) const;
  // The block of term k.
  std::size_t blockOf(std::size_t k) const;

 private:
  friend class PointStateCodec;  // saves and restores the sums in a checkpoint

  std::vector<std::size_t> blockSizes, blockStart, blockOffset;
  std::size_t copies, termCount = 0, perCopy = 0;
  unsigned long n = 0;
  std::vector<double> differences;  // one block's terms less its first ones
  // Per copy and block of b terms: the first measurement's terms (b), the last one's less them
  // (b), the sums of the terms less them (b), of their products (b x b) and of the products of
  // one measurement's terms with the next one's (b x b, row: the earlier one).
  std::vector<double> sums;

  // The one block of the terms a combination takes (blockSizes.size() for none).
  std::size_t blockTaken(const std::vector<double>& a) const;

  // One block's sums of one copy, where they lie in `sums`.
  template <typename Value>
  struct Block {
    std::size_t size;
    Value *shift, *last, *sum, *products, *lagged;
  };
  template <typename Value>
  static Block<Value> blockAt(Value* start, std::size_t b) {
    return {b, start, start + b, start + 2 * b, start + 3 * b, start + 3 * b + b * b};
  }
  Block<double> block(std::size_t copy, std::size_t k) {
    return blockAt(sums.data() + copy * perCopy + blockOffset[k], blockSizes[k]);
  }
  Block<const double> block(std::size_t copy, std::size_t k) const {
    return blockAt(sums.data() + copy * perCopy + blockOffset[k], blockSizes[k]);
  }
};

#endif
