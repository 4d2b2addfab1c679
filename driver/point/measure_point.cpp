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

PointResult measurePoint(const PointRun& r, std::uint64_t seed, std::ostream& err,
                         const PointHooks& hooks) {
  const double start = omp_get_wtime();

  const int G = modelTraitCount(r.g, r.fit_type);
  const bool covariances = r.g > 1;
  PointResult result;

  const std::unique_ptr<WrightFisherTraitsHap> built = makeModel(r, seed);
  WrightFisherTraitsHap& model = *built;
  // Everything the run has done and measured, which a checkpoint saves between two steps.
  PointPlace place(G);
  if (hooks.resumeFrom) restorePointState(*hooks.resumeFrom, r, model, place);
  const auto between = [&] {
    if (!hooks.saveDue || !hooks.saveDue()) return;
    const double secondsNow = place.secondsBefore;
    place.secondsBefore += omp_get_wtime() - start;
    std::string state = savePointState(model, place);
    place.secondsBefore = secondsNow;
    hooks.save(std::move(state));
  };

  const unsigned long measuring = r.n_measure * r.t_interval;
  const auto advanced = [&](unsigned long total) {
    if (hooks.advanced) hooks.advanced(place.done, total);
  };
  // The burn-in in steps of an interval, so that the progress lines can follow it.
  while (place.done < r.t_intro) {
    const unsigned long step = std::min(std::max(1UL, r.t_interval), r.t_intro - place.done);
    model.runGenerationsIntro(step);
    place.done += step;
    advanced(r.t_intro + (r.settle ? kSettleWindowMeasurements * r.t_interval : 0) + measuring);
    between();
  }

  if (r.settle) {
    while (!place.settleFinished) {
      if (!place.window) place.window.emplace(kSettleWindowMeasurements);
      while (place.inWindow < kSettleWindowMeasurements) {
        model.runGenerations(r.t_interval);
        place.done += r.t_interval;
        place.settleGenerations += r.t_interval;
        const unsigned long m = place.inWindow++;
        place.window->add(Reading(model).view(m, place.done));
        advanced(place.done + (kSettleWindowMeasurements - 1 - m) * r.t_interval + measuring);
        between();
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
    result.settleGenerations = place.settleGenerations;
    result.settleLimitReached = place.settleLimitReached;
  }

  if (place.measured == 0)
    err << "done with t_intro gen. Now measuring " << r.n_measure
        << " times with evolution intervals of " << r.t_interval << " generations... \n";

  if (!place.batches) place.batches.emplace(G, r.n_measure, covariances);
  if (!place.watched) place.watched.emplace(r.n_measure);
  PointSums& sums = place.sums;
  const unsigned long total = place.done - place.measured * r.t_interval + measuring;
  while (place.measured < r.n_measure) {
    model.runGenerations(r.t_interval);
    place.done += r.t_interval;
    const Reading reading(model);
    const Measurement measurement = reading.view(place.measured, place.done);
    sums.add(measurement, covariances);
    place.batches->add(measurement);
    place.watched->add(measurement);
    if (hooks.observe) hooks.observe(measurement);
    ++place.measured;
    advanced(total);
    between();
  }

  sums.averageOver(r.n_measure, covariances);
  sums.CPUTimeSec = place.secondsBefore + (omp_get_wtime() - start);
  for (int t = 0; t < G; ++t) sums.c_i[t] = r.N * model.getSelection(t);
  result.sums = std::move(sums);
  result.errors = place.batches->errors();
  result.settling = place.watched->diagnose();
  return result;
}
