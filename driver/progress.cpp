#include "progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "varntraits.hpp"

double estimatedPointSeconds(const PointSettings& p, int fit_type) {
  // Measured at N = 1000: about 2.5 us per generation for reproduction and bookkeeping, and
  // 0.15 us per trait for mutation, statistics and copying genomes.
  const double generations =
      static_cast<double>(p.t_intro) + static_cast<double>(p.n_measure) * p.t_interval;
  const double traits = modelTraitCount(static_cast<int>(p.g), fit_type);
  return generations * (2.5e-6 + 0.15e-6 * traits);
}

SweepProgress::SweepProgress(const SweepSetup& s, int threads_) : threads(std::max(1, threads_)) {
  for (int i : s.points) {
    const PointSettings p = derivePoint(i, s.constants, s.answers, s.grid, s.divisors);
    // The per-generation cost grows with N as well: every individual is drawn.
    estimate[i] = estimatedPointSeconds(p, s.answers.fit_type) * s.constants.N / 1000.0;
  }
}

void SweepProgress::pointStarted(int i, double now) {
  startedAt[i] = now;
}

std::string SweepProgress::pointFinished(int i, double now, double wallSeconds) {
  startedAt.erase(i);
  finished.insert(i);
  finishedEstimate += estimate.at(i);
  finishedActual += wallSeconds;
  const double scale = finishedEstimate > 0 ? finishedActual / finishedEstimate : 1.0;

  // Work left: the points not yet started, and what remains of the running ones. The sweep
  // cannot end before its longest remaining point does.
  double work = 0.0, longest = 0.0;
  for (const auto& [point, seconds] : estimate) {
    if (finished.count(point)) continue;
    double left = seconds * scale;
    const auto running = startedAt.find(point);
    if (running != startedAt.end()) left = std::max(0.0, left - (now - running->second));
    work += left;
    longest = std::max(longest, left);
  }
  const std::size_t total = estimate.size();
  std::string line = "Progress: " + std::to_string(finished.size()) + " of " +
                     std::to_string(total) + " points done, " + durationText(now) + " elapsed";
  if (finished.size() < total)
    line += ", about " + durationText(std::max(work / threads, longest)) + " left";
  return line + "\n";
}

std::string durationText(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 3600) {
    const long s = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
  } else {
    const long m = std::lround(seconds / 60);
    std::snprintf(text, sizeof text, "%ld h %02ld min", m / 60, m % 60);
  }
  return text;
}
