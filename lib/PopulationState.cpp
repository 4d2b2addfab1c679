/*
 * Turns a whole population into a byte string and back, so that a run can continue from where it
 * was saved. The writer emits a header, the constructor's arguments, settings and statistics, the
 * living entries with their full trait values, and finally the random engine. The reader takes the
 * fields in exactly that order, first into local variables, and then installs them in a model
 * built with the same arguments. Genome sharing and change chains are not stored: each loaded
 * entry gets a genome of its own, and the lineage index is rebuilt from the counts.
 */
#include "PopulationState.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "WrightFisherTraitsHap.hpp"

namespace {

// The first field of every saved population.
constexpr std::uint64_t kMagic = 0x504f505354415445ULL;  // "ETATSPOP" in the byte order

// Trait values go as one byte each while the store holds bytes (every value is then a whole
// number from 0 to 255), else as doubles.
constexpr std::uint8_t kByteValues = 1;
// Both codes double as the width in bytes of one value; read() multiplies g by them to get the
// size of an entry.
constexpr std::uint8_t kDoubleValues = 8;

bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Six doubles, 48 bytes, which is the record size read() passes to length(). The order must stay
// that of readSelection().
void writeSelection(StateWriter& out, const TraitSelection& s) {
  out.f64(s.selection);
  out.f64(s.Estar);
  out.f64(s.EstarMean);
  out.f64(s.diffusion);
  out.f64(s.restoring);
  out.f64(s.jumpVar);
}

TraitSelection readSelection(StateReader& in) {
  TraitSelection s;
  s.selection = in.f64();
  s.Estar = in.f64();
  s.EstarMean = in.f64();
  s.diffusion = in.f64();
  s.restoring = in.f64();
  s.jumpVar = in.f64();
  return s;
}

}  // namespace

// The sequence of calls is the format: fields carry no names or tags, so a change here needs the
// same change in read() and a new kFormat.
void PopulationState::write(const WrightFisherTraitsHap& m, StateWriter& out) {
  out.u64(kMagic);
  out.u32(kFormat);
  // The constructor's arguments, as far as the model keeps them.
  out.i64(m.N);
  out.i64(m.g);
  out.i64(m.traitMutations.at(0).L);
  out.f64(m.mu);
  out.f64(m.rho);
  out.i64(m.EffectDist);
  out.i64(m.fit_type);
  out.f64(m.recombinationGen.distribution().mean());

  // The settings and records of the abstract model.
  out.f64(m.duplicationEdge);
  out.f64(m.dupRate);
  out.f64(m.meanExpC);
  out.flag(m.identicalSel);
  out.flag(m.identicalMut);
  out.i64(m.optimumMode);
  // The count goes ahead of the records so that the reader can size its vector first.
  out.u64(m.traitSelections.size());
  for (const TraitSelection& s : m.traitSelections) writeSelection(out, s);
  out.u64(m.traitMutations.size());
  for (const TraitMutation& t : m.traitMutations) {
    out.f64(t.meanEffect);
    out.f64(t.varEffect);
    out.i64(t.L);
  }
  out.u64(m.essentialGenes.size());
  for (unsigned long e : m.essentialGenes) out.u64(e);
  out.f64(m.fluxTotal);
  out.f64(m.fluxSel);
  out.f64(m.fluxMut);
  out.i64(m.noBeneficial);
  out.f64(m.meanBeneficial);
  out.f64(m.sqBeneficial);
  out.i64(m.noDuplications);
  out.u64(kModelWarningKinds);
  for (bool w : m.warned) out.flag(w);

  // The entries in list order, the emptied ones left out.
  const bool bytes = m.genomes.holdsBytes();
  out.u8(bytes ? kByteValues : kDoubleValues);
  // The reader takes exactly this many entries, so it must equal the number that forEachLive()
  // visits below.
  out.u64(m.liveEntries);
  // Each entry takes 4 bytes of count, 8 of fitness and g values: with g = 1000 and 50 entries
  // that is 50,600 bytes in byte form and 400,600 as doubles. The engine's words come on top.
  out.reserve(out.bytes().size() +
              m.liveEntries * (12 + static_cast<std::size_t>(m.g) * (bytes ? 1 : 8)));
  m.forEachLive([&](const WrightFisherTraitsHap::Lineage& h) {
    out.u32(h.count);
    out.f64(h.fitness);
    for (int i = 0; i < m.g; ++i) {
      // The value is resolved through the entry's changes, so the saved row stands on its own
      // without the chain.
      const double x = m.valueOf(h, i);
      if (bytes)
        out.u8(static_cast<std::uint8_t>(x));
      else
        out.f64(x);
    }
  });

  // The engine: its state, its tempered outputs and the next of them.
  for (std::uint32_t w : m.rng.state) out.u32(w);
  // The outputs and the position are needed besides the state, because a batch may be only partly
  // used; the loaded engine goes on in the middle of it.
  for (std::uint32_t w : m.rng.outputs) out.u32(w);
  out.u64(m.rng.next);
}

void PopulationState::read(WrightFisherTraitsHap& m, StateReader& in) {
  if (in.u64() != kMagic) throw StateFormatError("not a saved population");
  const std::uint32_t format = in.u32();
  // Tested before any further field is read, since the layout of the rest depends on it.
  if (format != kFormat)
    throw StateFormatError("a saved population of format " + std::to_string(format) +
                           "; this model reads format " + std::to_string(kFormat));
  const std::int64_t N = in.i64(), g = in.i64(), L = in.i64();
  const double mu = in.f64(), rho = in.f64();
  const std::int64_t EffectDist = in.i64(), fit_type = in.i64();
  const double recombinationMean = in.f64();
  // These arguments are compared, never installed: a saved population fits only a model
  // constructed alike. The rates must match bit for bit.
  if (N != m.N || g != m.g || L != m.traitMutations.at(0).L || !sameBits(mu, m.mu) ||
      !sameBits(rho, m.rho) || EffectDist != m.EffectDist || fit_type != m.fit_type ||
      !sameBits(recombinationMean, m.recombinationGen.distribution().mean()))
    throw StateMismatch("the saved population was built with N = " + std::to_string(N) +
                        ", g = " + std::to_string(g) + ", L = " + std::to_string(L) +
                        ", EffectDist = " + std::to_string(EffectDist) +
                        ", fit_type = " + std::to_string(fit_type) +
                        " (and its rates), not as this model (N = " + std::to_string(m.N) +
                        ", g = " + std::to_string(m.g) +
                        ", L = " + std::to_string(m.traitMutations.at(0).L) +
                        ", EffectDist = " + std::to_string(m.EffectDist) +
                        ", fit_type = " + std::to_string(m.fit_type) + ")");

  // Everything is read and checked before the model changes.
  const double duplicationEdge = in.f64();
  const double dupRate = in.f64();
  const double meanExpC = in.f64();
  const bool identicalSel = in.flag();
  const bool identicalMut = in.flag();
  const std::int64_t optimumMode = in.i64();
  // The range check also makes the later narrowing to int lossless.
  if (optimumMode < OptimumMode::kFixed || optimumMode > OptimumMode::kJumps)
    throw StateFormatError("optimum mode " + std::to_string(optimumMode));
  std::vector<TraitSelection> selections(in.length(48));
  for (TraitSelection& s : selections) s = readSelection(in);
  // A shared record stands alone; otherwise there is one per trait, as the rest of the model
  // indexes them by trait.
  if (selections.size() != (identicalSel ? 1u : static_cast<std::size_t>(g)))
    throw StateFormatError(std::to_string(selections.size()) + " selection records");
  // A record is two doubles and one 64-bit integer, 24 bytes.
  std::vector<TraitMutation> mutations(in.length(24));
  for (TraitMutation& t : mutations) {
    t.meanEffect = in.f64();
    t.varEffect = in.f64();
    t.L = static_cast<int>(in.i64());
  }
  if (mutations.size() != 1) throw StateFormatError("no single mutation record");
  std::vector<unsigned long> essential(in.length(8));
  for (unsigned long& e : essential) {
    e = static_cast<unsigned long>(in.u64());
    if (e >= static_cast<std::uint64_t>(g)) throw StateFormatError("an essential gene past g");
  }
  const double fluxTotal = in.f64(), fluxSel = in.f64(), fluxMut = in.f64();
  const std::int64_t noBeneficial = in.i64();
  const double meanBeneficial = in.f64(), sqBeneficial = in.f64();
  const std::int64_t noDuplications = in.i64();
  // The count must match before the flags are read, or every field after them would be read from
  // the wrong place.
  if (in.u64() != static_cast<std::uint64_t>(kModelWarningKinds))
    throw StateFormatError("another number of warnings");
  bool warned[kModelWarningKinds];
  for (bool& w : warned) w = in.flag();

  const std::uint8_t width = in.u8();
  if (width != kByteValues && width != kDoubleValues)
    throw StateFormatError("trait values of " + std::to_string(width) + " bytes");
  const std::size_t entries = in.length(12 + static_cast<std::size_t>(g) * width);
  // Every entry holds at least one individual, so N individuals fill at most N entries, and no
  // entries could not add up to N.
  if (entries == 0 || entries > static_cast<std::size_t>(N))
    throw StateFormatError(std::to_string(entries) + " entries");
  std::vector<std::uint32_t> counts(entries);
  std::vector<double> fitness(entries);
  std::vector<double> values(entries * static_cast<std::size_t>(g));
  // Summed in 64 bits so that large 32-bit counts cannot wrap around to a total that happens to
  // equal N.
  std::uint64_t individuals = 0;
  for (std::size_t k = 0; k < entries; ++k) {
    counts[k] = in.u32();
    if (counts[k] == 0) throw StateFormatError("an entry without individuals");
    individuals += counts[k];
    fitness[k] = in.f64();
    // Rows of g values lie one after another: with g = 100, entry 2 starts at element 200.
    double* x = values.data() + k * static_cast<std::size_t>(g);
    for (std::int64_t i = 0; i < g; ++i) x[i] = width == kByteValues ? in.u8() : in.f64();
  }
  if (individuals != static_cast<std::uint64_t>(N))
    throw StateFormatError("the counts add up to " + std::to_string(individuals) + ", not N");

  BatchedMt19937 engine;
  for (std::uint32_t& w : engine.state) w = in.u32();
  for (std::uint32_t& w : engine.outputs) w = in.u32();
  engine.next = static_cast<std::size_t>(in.u64());
  // A position equal to kStateWords is accepted: it means that the batch is used up.
  if (engine.next > BatchedMt19937::kStateWords)
    throw StateFormatError("the engine's position lies past its outputs");

  // The model takes the state.
  m.landscapesChanged();
  m.duplicationEdge = duplicationEdge;
  m.dupRate = dupRate;
  m.meanExpC = meanExpC;
  m.identicalSel = identicalSel;
  m.identicalMut = identicalMut;
  m.optimumMode = static_cast<int>(optimumMode);
  m.traitSelections = std::move(selections);
  m.traitMutations = std::move(mutations);
  m.essentialGenes = std::move(essential);
  // Not saved, because it is just the number of essential genes.
  m.no_ess = static_cast<int>(m.essentialGenes.size());
  m.updateScoringWarns();
  m.fluxTotal = fluxTotal;
  m.fluxSel = fluxSel;
  m.fluxMut = fluxMut;
  m.noBeneficial = static_cast<int>(noBeneficial);
  m.meanBeneficial = meanBeneficial;
  m.sqBeneficial = sqBeneficial;
  m.noDuplications = static_cast<int>(noDuplications);
  for (int w = 0; w < kModelWarningKinds; ++w) m.warned[w] = warned[w];

  // The entries get genomes of their own in a store of the saved width (a store only widens).
  m.edited();
  m.entries.clear();
  m.pending.clear();
  // The new entries all start at kNoChange, so the old chains have no reader left.
  m.forgetChanges();
  if (width == kDoubleValues) m.widenStore();
  // Every value must fit the store before create() is called for the first row.
  for (double x : values)
    if (!m.genomes.canHold(x)) m.widenStore();
  // The saved fitness is taken as it is, not computed anew: mutations add small differences to it,
  // and a fresh computation could round differently and alter the continued run.
  for (std::size_t k = 0; k < entries; ++k)
    m.entries.push_back(WrightFisherTraitsHap::Lineage{
        m.genomes.create(values.data() + k * static_cast<std::size_t>(g)), fitness[k], counts[k],
        WrightFisherTraitsHap::kNoChange});
  m.liveEntries = entries;
  m.stale = false;
  // Needs the finished list: the index copies each entry's count and numbers the individuals in
  // list order.
  m.index.rebuild(m.entries);
  m.forgetLostGenes();
  // The lost-gene marks are not saved; they start afresh and refer to the restored edge.
  m.knownLostEdge = m.duplicationEdge;
  m.rng = engine;
  m.checkStep();
}

std::string PopulationState::save(const WrightFisherTraitsHap& model) {
  StateWriter out;
  write(model, out);
  return out.take();
}

// Requires the population to fill the whole string, whereas read() stops after the engine and
// leaves the reader there.
void PopulationState::load(WrightFisherTraitsHap& model, const std::string& bytes) {
  StateReader in(bytes);
  read(model, in);
  if (!in.atEnd()) throw StateFormatError("bytes after the saved population");
}
