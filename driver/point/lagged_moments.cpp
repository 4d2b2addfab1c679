/*
 * Folds each measurement into one flat array of sums, from which variances and covariances are
 * read at any later point. The constructor fixes the layout, add updates the sums, and the queries
 * only read them. A query's coefficients span all terms of a copy; blockTaken finds the block they
 * touch, and their products with that block's sums give the result at a cost independent of the
 * number of measurements.
 */
#include "lagged_moments.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

LaggedMoments::LaggedMoments(std::size_t copies_, std::vector<std::size_t> sizes)
    : blockSizes(std::move(sizes)), copies(copies_) {
  std::size_t largest = 0;
  for (std::size_t b : blockSizes) {
    blockStart.push_back(termCount);
    blockOffset.push_back(perCopy);
    termCount += b;
    // Three vectors and two square matrices per block: sizes 2, 2, 2, 6 take 14 + 14 + 14 + 90 =
    // 132 values per copy, at offsets 0, 14, 28 and 42.
    perCopy += 3 * b + 2 * b * b;
    largest = std::max(largest, b);
  }
  sums.assign(copies * perCopy, 0.0);
  differences.assign(largest, 0.0);
}

void LaggedMoments::add(const double* terms) {
  // The first measurement counts in n although it adds nothing to the sums, so dividing by n stays
  // right.
  const bool first = n++ == 0;
  for (std::size_t copy = 0; copy < copies; ++copy)
    for (std::size_t k = 0; k < blockSizes.size(); ++k) {
      const Block<double> s = block(copy, k);
      const std::size_t b = s.size;
      const double* x = terms + copy * termCount + blockStart[k];
      if (first) {
        // Every sum is taken about the first measurement, which is 0 about itself.
        std::copy(x, x + b, s.shift);
        continue;
      }
      double* d = differences.data();
      for (std::size_t i = 0; i < b; ++i) d[i] = x[i] - s.shift[i];
      for (std::size_t i = 0; i < b; ++i) {
        s.sum[i] += d[i];
        for (std::size_t j = 0; j < b; ++j) {
          s.products[i * b + j] += d[i] * d[j];
          // Needs the previous measurement's differences, so s.last may be overwritten only after
          // these loops.
          s.lagged[i * b + j] += s.last[i] * d[j];
        }
      }
      std::copy(d, d + b, s.last);
    }
}

std::size_t LaggedMoments::blockOf(std::size_t k) const {
  std::size_t block = 0;
  while (block + 1 < blockSizes.size() && blockStart[block + 1] <= k) ++block;
  return block;
}

double LaggedMoments::mean(std::size_t copy, std::size_t k) const {
  const std::size_t k0 = blockOf(k), i = k - blockStart[k0];
  const Block<const double> s = block(copy, k0);
  // Measurements 5, 7, 9 give shift 5 and sum 0 + 2 + 4 = 6, hence 5 + 6 / 3 = 7.
  return n == 0 ? 0.0 : s.shift[i] + s.sum[i] / static_cast<double>(n);
}

std::size_t LaggedMoments::blockTaken(const std::vector<double>& a) const {
  std::size_t block = blockSizes.size();
  for (std::size_t k = 0; k < blockSizes.size(); ++k)
    for (std::size_t i = 0; i < blockSizes[k]; ++i)
      if (a[blockStart[k] + i] != 0.0) {
        if (block != blockSizes.size() && block != k)
          throw std::logic_error("LaggedMoments: a combination across blocks");
        block = k;
      }
  return block;
}

double LaggedMoments::covariance(std::size_t copy, const std::vector<double>& a,
                                 const std::vector<double>& c) const {
  const std::size_t blockA = blockTaken(a), blockC = blockTaken(c);
  // A combination without terms is constant, so its covariance is 0 with anything; this is settled
  // before blocks are compared.
  if (blockA == blockSizes.size() || blockC == blockSizes.size() || n < 2) return 0.0;
  if (blockA != blockC) throw std::logic_error("LaggedMoments: a covariance across blocks");
  const Block<const double> s = block(copy, blockA);
  const std::size_t b = s.size;
  const double *x = a.data() + blockStart[blockA], *y = c.data() + blockStart[blockA];
  double totalX = 0.0, totalY = 0.0, cross = 0.0;
  for (std::size_t i = 0; i < b; ++i) {
    totalX += x[i] * s.sum[i];
    totalY += y[i] * s.sum[i];
    for (std::size_t j = 0; j < b; ++j) cross += x[i] * y[j] * s.products[i * b + j];
  }
  const double m = static_cast<double>(n);
  // The shift cancels here, and the divisor is m, not m - 1.
  return (cross - totalX * totalY / m) / m;
}

LongRunVariance LaggedMoments::of(std::size_t copy, const std::vector<double>& a) const {
  const std::size_t k = blockTaken(a);
  const double m = static_cast<double>(n);
  if (k == blockSizes.size() || m < 5.0) return {0.0, 0.0, 0.0, 0.0};
  const Block<const double> s = block(copy, k);
  const std::size_t b = s.size;
  const double* c = a.data() + blockStart[k];
  double total = 0.0, squares = 0.0, neighbours = 0.0, end = 0.0;
  for (std::size_t i = 0; i < b; ++i) {
    total += c[i] * s.sum[i];
    end += c[i] * s.last[i];
    for (std::size_t j = 0; j < b; ++j) {
      squares += c[i] * c[j] * s.products[i * b + j];
      neighbours += c[i] * c[j] * s.lagged[i * b + j];
    }
  }
  // About the series' mean: the first value is 0 (the sums are about it), the last is `end`, and
  // the sum of neighbours' products leaves out the last value as an earlier one and the first as
  // a later one.
  const double mean = total / m;
  const double ss = squares - total * mean;
  // For 0, 1, 2, 3, 4: neighbours 20, total 10, end 4, mean 2, so 20 - 12 - 20 + 16 = 4, which the
  // deviations -2 to 2 confirm.
  const double lag1 = neighbours - mean * (total - end) - mean * total + (m - 1.0) * mean * mean;
  // Written as a negation so that NaN also returns zeros, like a constant series.
  if (!(ss > 0.0)) return {0.0, 0.0, 0.0, 0.0};
  return autoregressiveSpread(m, ss, lag1);
}
