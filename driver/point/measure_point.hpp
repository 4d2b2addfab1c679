// The measurement run of one parameter point: build a model, let it settle, sample it many
// times and return the time averages, from which the point's data record and its stat records
// (one per trait) are written.
#ifndef MEASURE_POINT_HPP
#define MEASURE_POINT_HPP

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "checkpoint.hpp"
#include "experiment.hpp"
#include "point_errors.hpp"
#include "precision.hpp"
#include "result_records.hpp"
#include "series_analysis.hpp"

// Sees every measurement of a run as it is taken (a time series); may throw to end the run.
using MeasurementObserver = std::function<void(const Measurement&)>;

// What a caller may watch of a run: each measurement, and the generations done of the point's
// total (burn-in, settling and measurements; the total grows while the run settles).
struct PointHooks {
  MeasurementObserver observe;
  std::function<void(unsigned long done, unsigned long total)> advanced;
  // Checkpoints (checkpoint.hpp): asked between two steps whether to save the run's state now,
  // then handed what writes the state, valid during the call (which may throw to end the run);
  // and a state saved by an earlier run of the same point and seed to continue from, or null.
  std::function<bool()> saveDue;
  std::function<void(const StateSource& state)> save;
  const std::string* resumeFrom = nullptr;
};

// What a measurement run found: the time averages (CPUTimeSec included), their standard
// errors, whether the population had settled when the measurements began, under --settle
// the generations it ran on after the burn-in, the measurements taken, and under --precision
// whether the target was reached and at what length.
struct PointResult {
  PointSums sums = PointSums(1);
  PointErrors errors;
  PointSettling settling;
  unsigned long settleGenerations = 0;
  bool settleLimitReached = false;
  unsigned long measurements = 0;
  std::optional<PrecisionOutcome> precision;
};

// Runs the point from the given seed: set-up, burn-in, settling under run.settle, n_measure
// measurements (under run.precision as many as its target takes), time averages. Writes the "done
// with t_intro gen." line on `err`. Errors of the model come as exceptions. The hooks see the run
// and change nothing: a run continued from a saved state gives the result of the uninterrupted run
// (CPUTimeSec adds both runs' seconds).
PointResult measurePoint(const PointRun& run, std::uint64_t seed, std::ostream& err,
                         const PointHooks& hooks = {});

#endif
