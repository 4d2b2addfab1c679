#include "point_errors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

unsigned long BatchedSums::batchCount(unsigned long n_measure) {
  return std::min(20UL, n_measure);
}

BatchedSums::BatchedSums(int G, unsigned long n_measure_, bool covariances_)
    : n_measure(n_measure_),
      batchSize(std::max(1UL, n_measure_ / std::max(1UL, batchCount(n_measure_)))),
      covariances(covariances_),
      batches(batchCount(n_measure_), PointSums(G)),
      counts(batchCount(n_measure_), 0) {}

void BatchedSums::add(const Measurement& m) {
  if (batches.empty()) return;
  const std::size_t b = std::min<std::size_t>(m.m / batchSize, batches.size() - 1);
  batches[b].add(m, covariances);
  ++counts[b];
}

void BatchedSums::doubleBatches() {
  const std::size_t half = batches.size() / 2;
  for (std::size_t k = 0; k < half; ++k) {
    if (k > 0) {
      batches[k].clear();
      batches[k].addSums(batches[2 * k]);
    }
    batches[k].addSums(batches[2 * k + 1]);
    counts[k] = counts[2 * k] + counts[2 * k + 1];
  }
  for (std::size_t k = half; k < batches.size(); ++k) {
    batches[k].clear();
    counts[k] = 0;
  }
  n_measure *= 2;
  batchSize *= 2;
}

namespace {

// The jackknife error of values computed each without one of the batches.
double jackknifeError(const std::vector<double>& leftOut) {
  const double B = static_cast<double>(leftOut.size());
  if (leftOut.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  double mean = 0.0;
  for (double x : leftOut) mean += x;
  mean /= B;
  double squares = 0.0;
  for (double x : leftOut) squares += (x - mean) * (x - mean);
  return std::sqrt((B - 1.0) / B * squares);
}

}  // namespace

namespace {

// The scalar sums of `s` and the sums of its traits first .. first + count - 1.
PointSums slice(const PointSums& s, std::size_t first, std::size_t count) {
  PointSums part(static_cast<int>(count));
  part.addSums(s, first);
  return part;
}

}  // namespace

PointErrors BatchedSums::errors() const {
  PointErrors e;
  e.batches = batches.size();
  const std::size_t G = batches.empty() ? 0 : batches[0].Gamma.size();
  const std::vector<DataColumn>& dataCols = dataColumns();
  const std::vector<StatColumn>& statCols = statColumns();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  e.data.assign(dataCols.size(), nan);
  e.stat.assign(G, std::vector<double>(statCols.size(), nan));
  for (std::size_t c = 0; c < dataCols.size(); ++c)
    if (std::strcmp(dataCols[c].name, "CPUTimeSec") == 0) e.data[c] = 0.0;
  for (std::size_t t = 0; t < G; ++t)
    for (std::size_t c = 0; c < statCols.size(); ++c)
      if (std::strcmp(statCols[c].name, "c_i") == 0) e.stat[t][c] = 0.0;
  if (batches.size() < 2) return e;

  // The sums of traits first .. first + count - 1 (and the scalars) without batch j, averaged.
  const auto without = [&](std::size_t j, std::size_t first, std::size_t count, bool pairs) {
    PointSums rest(static_cast<int>(count));
    unsigned long measurements = 0;
    for (std::size_t k = 0; k < batches.size(); ++k)
      if (k != j) {
        rest.addSums(slice(batches[k], first, count));
        measurements += counts[k];
      }
    rest.averageOver(measurements, pairs);
    return rest;
  };
  std::vector<double> leftOut(batches.size());
  // The data columns need the scalars and, for the covariances, traits 1 and 2.
  const std::size_t head = std::min<std::size_t>(G, 3);
  std::vector<PointSums> rests;
  for (std::size_t j = 0; j < batches.size(); ++j)
    rests.push_back(without(j, 0, head, covariances && head == 3));
  for (std::size_t c = 0; c < dataCols.size(); ++c) {
    if (std::strcmp(dataCols[c].name, "CPUTimeSec") == 0) continue;
    for (std::size_t j = 0; j < batches.size(); ++j) leftOut[j] = dataCols[c].value(rests[j]);
    e.data[c] = jackknifeError(leftOut);
  }
  // The stat columns a trait at a time, in sums of one trait used again and again, so that no
  // more than the batches is held at once (a point may have 10^5 traits).
  std::vector<std::vector<double>> statLeftOut(statCols.size(), leftOut);
  PointSums rest(1);
  for (std::size_t t = 0; t < G; ++t) {
    for (std::size_t j = 0; j < batches.size(); ++j) {
      rest.clear();
      unsigned long measurements = 0;
      for (std::size_t k = 0; k < batches.size(); ++k)
        if (k != j) {
          rest.addTrait(batches[k], t);
          measurements += counts[k];
        }
      rest.averageOver(measurements, false);
      for (std::size_t c = 0; c < statCols.size(); ++c)
        statLeftOut[c][j] = statCols[c].value(rest, 0);
    }
    for (std::size_t c = 0; c < statCols.size(); ++c)
      if (std::strcmp(statCols[c].name, "c_i") != 0) e.stat[t][c] = jackknifeError(statLeftOut[c]);
  }
  return e;
}

// Numbers in the stream's default notation, as in the data and stat files.
std::string dataErrorRecord(double param1, double param2, int g_ess, const PointErrors& e) {
  std::ostringstream line;
  line << param1 << "\t" << param2 << "\t" << g_ess;
  for (double x : e.data) line << "\t" << x;
  line << "\n";
  return line.str();
}

std::string statErrorBlock(double param1, double param2, int g_ess, const PointSums& averages,
                           const PointErrors& e) {
  const std::vector<StatColumn>& statCols = statColumns();
  std::ostringstream block;
  for (std::size_t t = 0; t < e.stat.size(); ++t) {
    block << param1 << "\t" << param2 << "\t" << g_ess << "\t" << t;
    for (std::size_t c = 0; c < statCols.size(); ++c)
      // c_i names the trait's selection strength, as in the stat block.
      block << "\t" << (std::strcmp(statCols[c].name, "c_i") == 0 ? averages.c_i[t] : e.stat[t][c]);
    block << "\n";
  }
  return block.str();
}
