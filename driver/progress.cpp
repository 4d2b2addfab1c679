#include "progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    const PointSettings p = derivePoint(i, s.constants, s.answers, s.grid, s.schedule);
    // The per-generation cost grows with N as well: every individual is drawn.
    estimate[i] =
        estimatedPointSeconds(p, s.answers.fit_type) * s.constants.N / 1000.0 * s.replicates;
    unstarted.insert(estimate[i]);
    unstartedWork += estimate[i];
  }
}

void SweepProgress::pointStarted(int i, double now) {
  startedAt[i] = now;
  const auto it = unstarted.find(estimate.at(i));
  if (it != unstarted.end()) unstarted.erase(it);
  unstartedWork -= estimate.at(i);
}

std::string SweepProgress::pointAdvanced(int i, unsigned long done, unsigned long total,
                                         double now) {
  generations[i] = {done, total};
  if (now - lastLine < 60.0) return "";
  return line(now, true);
}

std::string SweepProgress::pointFinished(int i, double now, double wallSeconds) {
  startedAt.erase(i);
  generations.erase(i);
  ++finished;
  finishedEstimate += estimate.at(i);
  finishedActual += wallSeconds;
  return line(now, false);
}

std::string SweepProgress::line(double now, bool listRunning) {
  lastLine = now;
  // The cost model's scale: what the finished points took against their estimates, else what
  // the running points took for the generations they have done.
  double actual = finishedActual, estimated = finishedEstimate;
  if (finished == 0)
    for (const auto& [point, counts] : generations)
      if (counts.first > 0 && counts.second > 0) {
        actual += now - startedAt.at(point);
        estimated += estimate.at(point) * counts.first / counts.second;
      }
  const double scale = estimated > 0 ? actual / estimated : 1.0;

  // Work left: the points not yet started, and what remains of the running ones (from the
  // generations each has done). The sweep cannot end before its longest remaining point does.
  double work = std::max(0.0, unstartedWork) * scale;
  double longest = unstarted.empty() ? 0.0 : *unstarted.rbegin() * scale;
  std::string running;
  for (const auto& [point, startedTime] : startedAt) {
    const double elapsed = now - startedTime;
    double left = std::max(0.0, estimate.at(point) * scale - elapsed);
    const auto counts = generations.find(point);
    if (counts != generations.end() && counts->second.first > 0) {
      const auto [done, total] = counts->second;
      left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
      running += (running.empty() ? "; running: point " : ", point ") + std::to_string(point) +
                 " at " + std::to_string(done) + " of " + std::to_string(total) + " generations";
    }
    work += left;
    longest = std::max(longest, left);
  }
  const std::size_t total = estimate.size();
  std::string text = "Progress: " + std::to_string(finished) + " of " + std::to_string(total) +
                     " points done, " + durationText(now) + " elapsed";
  if (finished < total)
    text += ", about " + durationText(std::max(work / threads, longest)) + " left";
  return text + (listRunning ? running : "") + "\n";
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
