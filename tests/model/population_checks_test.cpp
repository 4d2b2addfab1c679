/*
 * Checks that the population's own verifier notices damage to its internal structures. A probe
 * class hands out references to private members; each fault builds a healthy population, breaks
 * one thing through the probe and expects verify to throw a ModelBug with a fitting message. The
 * faults are arranged so that the other totals still add up, otherwise an earlier check could
 * report first and the intended one would go untested. Further tests confirm that the mutated
 * fixture really has change chains, and that a checking build verifies without being asked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support.hpp"

// Reaches into a population to break one invariant at a time.
class PopulationProbe {
 public:
  using Lineage = WrightFisherTraitsHap::Lineage;
  // The accessors return references to the live members, so an assignment through them changes the
  // model at once, with no bookkeeping done on the side.
  static std::vector<Lineage>& entries(WrightFisherTraitsHap& m) { return m.entries; }
  static std::size_t& liveEntries(WrightFisherTraitsHap& m) { return m.liveEntries; }
  static bool& stale(WrightFisherTraitsHap& m) { return m.stale; }
  static GenomeStore& genomes(WrightFisherTraitsHap& m) { return m.genomes; }
  static std::vector<char>& knownLost(WrightFisherTraitsHap& m) { return m.knownLost; }
  static double& knownLostEdge(WrightFisherTraitsHap& m) { return m.knownLostEdge; }
  static int& changeTrait(WrightFisherTraitsHap& m, std::size_t k) { return m.changes.at(k).trait; }
  static std::int32_t& changePrevious(WrightFisherTraitsHap& m, std::size_t k) {
    return m.changes.at(k).previous;
  }
  static std::size_t changeCount(WrightFisherTraitsHap& m) { return m.changes.size(); }
  // A value of 0 means that the entry has no chain and its genome can be read as it is.
  static std::int32_t lastChangeOf(WrightFisherTraitsHap& m, std::size_t k) {
    return m.entries.at(k).lastChange;
  }
};

namespace {

using Probe = PopulationProbe;

// Three entries of 40 traits between generations: every entry with a genome of its own.
std::unique_ptr<WrightFisherTraitsHap> settledModel() {
  // The counts laid out below, 15 + 9 + 6, must add up to this N, or the fixture would already be
  // broken.
  ModelParameters params;
  params.N = 30;
  params.g = 40;
  // Per trait this is 100 * 0.01 * 0.5 = 0.5 expected hits, times 40 traits.
  params.mu = 0.01;  // about 20 mutations a generation
  auto model = buildModel(params);
  model->setduplicationEdge(70.0);
  layOut(*model, {entry(std::vector<double>(40, 80.0), 15), entry(std::vector<double>(40, 75.0), 9),
                  entry(std::vector<double>(40, 60.0), 6)});
  return model;
}

// The same after a generation's mutations: mutants sharing their parents' genomes through
// chains of changes, some entries emptied.
std::unique_ptr<WrightFisherTraitsHap> mutatedModel() {
  auto model = settledModel();
  // There is no reproduce after this, because reproduction would fold the chains away.
  model->applyMutations();
  return model;
}

struct Fault {
  const char* what;
  // A function and not a model, so each fault starts from a fresh population that no earlier fault
  // has touched.
  std::function<std::unique_ptr<WrightFisherTraitsHap>()> build;
  std::function<void(WrightFisherTraitsHap&)> breakIt;
  const char* message;  // a part of the verifier's message
};

// Each fault is one that a slip in the fast population code could make.
TEST(PopulationChecks, VerifyFindsEveryKindOfBrokenInvariant) {
  const Fault faults[] = {
      {"an individual too many", settledModel,
       [](WrightFisherTraitsHap& m) { Probe::entries(m)[1].count += 1; }, "counts add up to 31"},
      {"living entries miscounted", settledModel,
       [](WrightFisherTraitsHap& m) { Probe::liveEntries(m) += 1; }, "living entries"},
      {"an entry emptied behind the compaction's back", settledModel,
       [](WrightFisherTraitsHap& m) {
         // The six individuals of entry 2 go to entry 0, giving 21 + 9 = 30, and the living count
         // is lowered to match. What remains wrong is that the population was not flagged as
         // stale.
         Probe::entries(m)[0].count += Probe::entries(m)[2].count;
         Probe::entries(m)[2].count = 0;
         Probe::entries(m)[2].genome = nullptr;
         Probe::liveEntries(m) -= 1;
       },
       "nothing was emptied"},
      {"an emptied entry that keeps its genome", mutatedModel,
       [](WrightFisherTraitsHap& m) {
         auto& entries = Probe::entries(m);
         // The copy has count 0, so neither the total nor the number of living entries changes;
         // with the stale flag set, the genome it still points to is the one fault.
         entries.push_back(entries.back());  // a mutant emptied again by a later mutation
         entries.back().count = 0;
         Probe::stale(m) = true;
       },
       "keeps a genome"},
      {"a chain that loops", mutatedModel,
       [](WrightFisherTraitsHap& m) {
         const std::size_t last = Probe::changeCount(m) - 1;
         // A change must point to an earlier one. Pointing to itself, it would keep a walk along
         // the chain from ever ending.
         Probe::changePrevious(m, last) = static_cast<std::int32_t>(last);
       },
       "earlier change"},
      {"a change whose trait bits are stale", mutatedModel,
       [](WrightFisherTraitsHap& m) {
         const std::size_t last = Probe::changeCount(m) - 1;
         int& trait = Probe::changeTrait(m, last);
         // The trait moves on by one, with 39 wrapping to 0, so it stays in range and merely
         // disagrees with the recorded bits.
         trait = (trait + 1) % 40;
       },
       "trait bits"},
      {"two entries reading one genome", settledModel,
       [](WrightFisherTraitsHap& m) { Probe::entries(m)[1].genome = Probe::entries(m)[0].genome; },
       "read one genome as it is"},
      {"a genome's users miscounted", settledModel,
       [](WrightFisherTraitsHap& m) { Probe::genomes(m).users(Probe::entries(m)[0].genome) = 2; },
       "users are miscounted"},
      {"a block owned by one genome and reached by another", settledModel,
       [](WrightFisherTraitsHap& m) {
         // Just the first block is redirected; the two entries keep separate genomes, so this is
         // not the shared genome fault above.
         Probe::entries(m)[1].genome[0].block = Probe::entries(m)[0].genome[0].block;
       },
       "owned by one genome"},
      {"a genome from outside the store", settledModel,
       [](WrightFisherTraitsHap& m) {
         // A store of the same layout, values held as the population's store holds them.
         static GenomeStore elsewhere(40, 1.0, Probe::genomes(m).holdsBytes());
         // The values equal those entry 0 already had, so nothing but the origin of the genome is
         // wrong. The store is static and therefore outlives the model that points into it.
         const std::vector<double> values(40, 80.0);
         Probe::entries(m)[0].genome = elsewhere.create(values.data());
       },
       "outside the store"},
      {"an individual moved without the index", mutatedModel,
       [](WrightFisherTraitsHap& m) {
         auto& entries = Probe::entries(m);
         for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
           // The giver keeps at least one individual and the taker is already alive, so the total
           // and the living count both stay right and just the index is out of date.
           if (entries[k].count > 1 && entries[k + 1].count > 0) {
             entries[k].count -= 1;
             entries[k + 1].count += 1;
             return;
           }
         }
       },
       "LineageIndex::verify"},
      {"a gene marked lost that is carried", settledModel,
       [](WrightFisherTraitsHap& m) {
         // The marks belong to an edge, so that is set to the current one first. The entries have
         // 80, 75 and 60 on both sides of the edge 70, so trait 7 is carried by some of them.
         Probe::knownLostEdge(m) = m.getduplicationEdge();
         Probe::knownLost(m)[7] = 1;
       },
       "trait 7 is marked lost"},
  };
  for (const Fault& fault : faults) {
    auto model = fault.build();
    // The population must pass before it is broken; otherwise the exception below would prove
    // nothing about the fault.
    ASSERT_NO_THROW(model->verify()) << fault.what;
    fault.breakIt(*model);
    try {
      model->verify();
      // This records a failure without leaving the loop, so the remaining faults are still tried.
      ADD_FAILURE() << "not found: " << fault.what;
    } catch (const ModelBug& bug) {
      // Matching part of the message makes sure that the intended check found the fault, not
      // another one that happened to fail.
      EXPECT_NE(std::string(bug.what()).find(fault.message), std::string::npos)
          << fault.what << ": " << bug.what();
    }
  }
}

TEST(PopulationChecks, MutatedPopulationsShareGenomesThroughChains) {
  auto model = mutatedModel();
  // One slot of the list is in use even without any mutation, so only a size above 1 shows real
  // changes.
  ASSERT_GT(Probe::changeCount(*model), 1u);  // the fixture does hold chains
  bool chained = false;
  for (std::size_t k = 0; k < Probe::entries(*model).size(); ++k)
    chained = chained || Probe::lastChangeOf(*model, k) != 0;
  EXPECT_TRUE(chained);
  model->reproduce();
  EXPECT_EQ(Probe::changeCount(*model), 1u);  // between generations every genome is whole
  EXPECT_NO_THROW(model->verify());
}

#ifdef WFTRAITS_CHECKING
// The checking build verifies after every step: a broken population stops the next one.
TEST(PopulationChecks, CheckingBuildVerifiesEveryStep) {
  auto model = settledModel();
  // The same damage as in the last fault above, but here nothing calls verify directly: reproduce
  // has to do it.
  Probe::knownLostEdge(*model) = model->getduplicationEdge();
  Probe::knownLost(*model)[7] = 1;
  EXPECT_THROW(model->reproduce(), ModelBug);
}
#endif

}  // namespace
