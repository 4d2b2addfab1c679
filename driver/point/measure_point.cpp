#include "measure_point.hpp"

#include <omp.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "FitnessLandscapes.hpp"
#include "WrightFisherTraitsHap.hpp"
#include "checkpoint.hpp"
#include "settling.hpp"

namespace {

// One measurement's reads of the model, in the order the measurement takes them.
struct Reading {
  std::vector<double> x, y, f, h, e;
  double Fmean, Fvar, phi, phiSel, phiMut;
  int beneficial;
  double meanBeneficial, sqBeneficial;
  int duplications;

  explicit Reading(WrightFisherTraitsHap& model)
      : x(model.getMeanPhenotypes()),
        y(model.getVarPhenotypes()),
        f(model.getMeanFitnessPhenotypes()),
        h(model.getVarFitnessPhenotypes()),
        Fmean(model.getMeanFitness()),
        Fvar(model.getVarFitness()),
        phi(model.getFlux_last()),
        phiSel(model.getFlux_sel()),
        phiMut(model.getFlux_mut()) {
    e = model.getEstars();
    beneficial = model.get_NoOfBeneficialMutations();
    meanBeneficial = model.get_MeanBeneficialSelection();
    sqBeneficial = model.get_SqBeneficialSelection();
    duplications = model.counterDup();
  }

  Measurement view(unsigned long m, unsigned long generation) const {
    return Measurement{m,
                       generation,
                       x,
                       y,
                       f,
                       h,
                       e,
                       Fmean,
                       Fvar,
                       phi,
                       phiSel,
                       phiMut,
                       beneficial,
                       meanBeneficial,
                       sqBeneficial,
                       duplications};
  }
};

}  // namespace

namespace {

// A measurement run under way: the model, its place in the schedule (everything a checkpoint
// saves between two steps), the caller's hooks and the clock. The three phases below each take
// it on from where the place stands.
struct RunUnderWay {
  const PointRun& r;
  WrightFisherTraitsHap& model;
  PointPlace& place;
  const PointHooks& hooks;
  double start;             // when this process began the run
  unsigned long measuring;  // generations of the measurements
  bool covariances;

  // Between two steps: the state to the hooks when they ask for it.
  void between() {
    if (!hooks.saveDue || !hooks.saveDue()) return;
    // The state carries the seconds run so far; this process goes on counting from its start.
    const double secondsNow = place.secondsBefore;
    place.secondsBefore += omp_get_wtime() - start;
    try {
      hooks.save([this](StateWriter& out) { writePointState(model, place, out); });
    } catch (...) {
      place.secondsBefore = secondsNow;
      throw;
    }
    place.secondsBefore = secondsNow;
  }
  void advanced(unsigned long total) {
    if (hooks.advanced) hooks.advanced(place.done, total);
  }
};

// The burn-in in steps of an interval, so that the progress lines can follow it.
void burnIn(RunUnderWay& u) {
  const PointRun& r = u.r;
  PointPlace& place = u.place;
  while (place.done < r.t_intro) {
    const unsigned long step = std::min(std::max(1UL, r.t_interval), r.t_intro - place.done);
    u.model.runGenerationsIntro(step);
    place.done += step;
    u.advanced(r.t_intro + (r.settle ? kSettleWindowMeasurements * r.t_interval : 0) + u.measuring);
    u.between();
  }
}

// --settle: windows of measurements until one looks settled after its predecessor, or the last.
void settle(RunUnderWay& u) {
  const PointRun& r = u.r;
  PointPlace& place = u.place;
  while (!place.settleFinished) {
    if (!place.window) place.window.emplace(kSettleWindowMeasurements);
    while (place.inWindow < kSettleWindowMeasurements) {
      u.model.runGenerations(r.t_interval);
      place.done += r.t_interval;
      place.settleGenerations += r.t_interval;
      const unsigned long m = place.inWindow++;
      place.window->add(Reading(u.model).view(m, place.done));
      u.advanced(place.done + (kSettleWindowMeasurements - 1 - m) * r.t_interval + u.measuring);
      u.between();
    }
    // The run goes on from the first window that looks settled after its predecessor.
    const bool settled = place.previous && settledAfter(*place.previous, *place.window);
    place.previous = std::move(place.window);
    place.window.reset();
    place.inWindow = 0;
    ++place.settleWindow;
    place.settleFinished = settled || place.settleWindow == kSettleWindows;
    place.settleLimitReached = !settled;
  }
}

// Under --precision the target is held to the record columns' own errors too: a key column
// that is a data column (Ftot) meets it only if its standard error in the error file does.
void holdToRecords(PrecisionOutcome& o, const PointPlace& place, bool covariances) {
  PointSums averages = place.sums;
  averages.averageOver(place.measured, covariances);
  const PointErrors errors = place.batches->errors();
  const std::vector<DataColumn>& columns = dataColumns();
  o.reached = true;
  for (std::size_t k = 0; k < o.names.size(); ++k) {
    ColumnPrecision& c = o.columns[k];
    for (std::size_t d = 0; d < columns.size(); ++d)
      if (o.names[k] == columns[d].name && errors.data[d] > c.standardError) {
        c.standardError = errors.data[d];
        c.mean = columns[d].value(averages);
      }
    o.reached = o.reached && c.relativeError() <= o.target && c.batchesLongEnough;
  }
}

// The measurements, each into the sums, the batches of the standard errors, the watched
// settling series and the caller's observer: n_measure of them, or under --precision until a
// check finds the target met or the next doubling would pass the cap. Returns the last
// check's outcome under --precision.
std::optional<PrecisionOutcome> measure(RunUnderWay& u, int G) {
  const PointRun& r = u.r;
  PointPlace& place = u.place;
  const bool precise = r.precision > 0.0;
  if (!place.batches)
    place.batches.emplace(G, precise ? kPrecisionFirstCheck : r.n_measure, u.covariances);
  if (!place.watched) place.watched.emplace(plannedMeasurements(r));
  if (precise && !place.precision) place.precision.emplace(r);
  for (;;) {
    const unsigned long target = precise ? place.precision->target() : r.n_measure;
    const unsigned long total = place.done + (target - place.measured) * r.t_interval;
    while (place.measured < target) {
      u.model.runGenerations(r.t_interval);
      place.done += r.t_interval;
      const Reading reading(u.model);
      const Measurement measurement = reading.view(place.measured, place.done);
      place.sums.add(measurement, u.covariances);
      place.batches->add(measurement);
      place.watched->add(measurement);
      if (precise) place.precision->add(measurement);
      if (u.hooks.observe) u.hooks.observe(measurement);
      ++place.measured;
      u.advanced(total);
      u.between();
    }
    if (!precise) return std::nullopt;
    PrecisionOutcome outcome = place.precision->check();
    if (outcome.reached) holdToRecords(outcome, place, u.covariances);
    outcome.limitReached = !outcome.reached && !place.precision->nextFits();
    if (outcome.reached || outcome.limitReached) return outcome;
    place.precision->doubleBatches();
    place.batches->doubleBatches();
  }
}

}  // namespace

PointResult measurePoint(const PointRun& r, std::uint64_t seed, std::ostream& err,
                         const PointHooks& hooks) {
  const double start = omp_get_wtime();
  const int G = modelTraitCount(r.g, r.fit_type);
  const std::unique_ptr<WrightFisherTraitsHap> model = makeModel(r, seed);
  PointPlace place(G);
  if (hooks.resumeFrom) restorePointState(*hooks.resumeFrom, r, *model, place);
  const unsigned long first = r.precision > 0.0 ? kPrecisionFirstCheck : r.n_measure;
  RunUnderWay u{r, *model, place, hooks, start, first * r.t_interval, r.g > 1};

  burnIn(u);
  PointResult result;
  if (r.settle) {
    settle(u);
    result.settleGenerations = place.settleGenerations;
    result.settleLimitReached = place.settleLimitReached;
  }
  if (place.measured == 0 && r.precision > 0.0)
    err << "done with t_intro gen. Now measuring until a relative error of " << r.precision
        << " (at most " << maxPrecisionMeasurements(r) << " times) with evolution intervals of "
        << r.t_interval << " generations... \n";
  else if (place.measured == 0)
    err << "done with t_intro gen. Now measuring " << r.n_measure
        << " times with evolution intervals of " << r.t_interval << " generations... \n";
  result.precision = measure(u, G);
  result.measurements = place.measured;

  PointSums& sums = place.sums;
  sums.averageOver(place.measured, u.covariances);
  sums.CPUTimeSec = place.secondsBefore + (omp_get_wtime() - start);
  for (int t = 0; t < G; ++t) sums.c_i[t] = r.N * model->getSelection(t);
  result.sums = std::move(sums);
  result.errors = place.batches->errors();
  result.settling = place.watched->diagnose();
  return result;
}
