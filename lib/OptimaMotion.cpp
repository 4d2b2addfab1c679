// The selection table, the optima and their motion, and the draws built on the two primitive
// generators of the concrete model.
#include <cmath>
#include <stdexcept>

#include "WrightFisherTraits.hpp"

// A negative i means every trait, which works only while one shared record exists. With per-trait
// records it becomes a huge index and at() throws std::out_of_range.
void WrightFisherTraits::setSelection(double s, int i) {
  landscapesChanged();
  TraitSelection* target;
  if (i < 0 && identicalSel) {
    target = &traitSelections.at(0);  // the shared record: every trait takes the strength
  } else {
    target = &traitSelections.at(static_cast<std::size_t>(i));
    identicalSel = false;
  }
  target->selection = s;
  fitnessUpdateGlobal();
}

void WrightFisherTraits::setSelections(const std::vector<double>& s) {
  landscapesChanged();
  if (s.size() != static_cast<std::size_t>(g))
    throw std::invalid_argument("setSelections: one strength per trait is needed");
  // The shared record must be spread into g records first, or the loop's at() would throw at trait
  // 1.
  if (identicalSel) makeUnidenticalSel();
  for (int i = 0; i < g; ++i) traitSelections.at(static_cast<std::size_t>(i)).selection = s[i];
  fitnessUpdateGlobal();
}

void WrightFisherTraits::setEstars(const std::vector<double>& x) {
  landscapesChanged();
  if (x.size() != static_cast<std::size_t>(g))
    throw std::invalid_argument("setEstars: one optimum per trait is needed");
  if (identicalSel) makeUnidenticalSel();
  for (int i = 0; i < g; ++i) traitSelections.at(static_cast<std::size_t>(i)).Estar = x[i];
  fitnessUpdateGlobal();
}

void WrightFisherTraits::makeUnidenticalSel() {
  landscapesChanged();
  if (identicalSel) {
    identicalSel = false;
    // Copied by value because assign() replaces the element it comes from.
    const TraitSelection shared = traitSelections.at(0);
    traitSelections.assign(static_cast<std::size_t>(g), shared);
  }
  fitnessUpdateGlobal();
}

// Gives each trait its own strength, drawn in trait order. The other fields of every new record
// come from record 0, so earlier per-trait optima are replaced by trait 0's.
void WrightFisherTraits::drawExpC(double c) {
  landscapesChanged();
  const TraitSelection templ = traitSelections.at(0);
  meanExpC = c;
  traitSelections.clear();
  for (int i = 0; i < g; ++i) {
    TraitSelection record = templ;
    record.selection = returnExpRand(meanExpC);
    traitSelections.push_back(record);
  }
  identicalSel = false;
  fitnessUpdateGlobal();
}

void WrightFisherTraits::drawEstar() {
  landscapesChanged();
  // Start every optimum from the stationary distribution of its random walk.
  for (TraitSelection& record : traitSelections) {
    if (record.restoring > 0) {
      const double m = record.EstarMean;
      const double z = drawNormRng();
      // The variance is diffusion / (4 restoring), the small-restoring limit for the walk in
      // applyRandomWalk(). With diffusion 0.04 and restoring 0.01 it is 1, so Estar is m + z.
      record.Estar = m + std::sqrt(record.diffusion / record.restoring / 4.0) * z;
    } else {
      // Without a restoring pull the walk has no stationary distribution, so the optimum starts at
      // its mean and no random number is used.
      record.Estar = record.EstarMean;
    }
  }
  fitnessUpdateGlobal();
}

void WrightFisherTraits::applyRandomWalk(TraitSelection& record) {
  landscapesChanged();
  // One step of a discrete Ornstein-Uhlenbeck process around EstarMean.
  const double a = (record.restoring * -2.0) * (record.Estar - record.EstarMean);
  const double z = drawNormRng();
  // With restoring 0.1, Estar 3 and EstarMean 1 the pull is -0.4; diffusion 0.04 and z = 1 add
  // 0.2, giving 2.8.
  record.Estar = record.Estar + (a + std::sqrt(record.diffusion) * z);
}

void WrightFisherTraits::jumpV(TraitSelection& record) {
  landscapesChanged();
  const double u = drawUniformRng();
  // A jump has probability 2 * restoring: at 0.05 it happens when u is below 0.1. The new optimum
  // is drawn around EstarMean, regardless of the present one, and only a jump uses a normal draw.
  if (2 * record.restoring > u) {
    const double z = drawNormRng();
    record.Estar = record.EstarMean + z * std::sqrt(record.jumpVar);
  }
}

double WrightFisherTraits::returnUniRand() {
  return drawUniformRng();
}

double WrightFisherTraits::returnExpRand(double m) {
  // Inverts the exponential distribution function: u = 0.5 and m = 2 give about 1.386. Taking 1 -
  // u keeps a draw of 0 away from log(0).
  return -std::log(1 - returnUniRand()) * m;
}

// The second argument is a variance, not a standard deviation: m = 1, var = 4 and z = 0.5 give 2.
double WrightFisherTraits::returnNormRand(double m, double var) {
  const double z = drawNormRng();
  return std::sqrt(var) * z + m;
}
