#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GenomeStore.hpp"
#include "ModelMessages.hpp"

namespace {

std::vector<double> valuesOf(const GenomeStore& store, GenomeStore::Genome genome) {
  std::vector<double> values;
  for (int i = 0; i < store.traits(); ++i) values.push_back(store.get(genome, i));
  return values;
}

std::vector<double> ramp(int g, double start) {
  std::vector<double> values;
  for (int i = 0; i < g; ++i) values.push_back(start + 1.5 * i);
  return values;
}

// Genome lengths around the block sizes, for short and long blocks.
struct Shape {
  int g;
  double changesPerGenome;
};
const Shape kShapes[] = {{1, 0.0},  {5, 1.0},   {8, 1.0},   {9, 1.0},
                         {64, 1.0}, {300, 0.5}, {300, 60.0}};

TEST(GenomeStore, BlocksCoverTheGenomeAndHoldWhatWasCreated) {
  for (const Shape& s : kShapes) {
    GenomeStore store(s.g, s.changesPerGenome);
    int covered = 0;
    for (int b = 0; b < store.blockCount(); ++b) {
      EXPECT_GE(store.blockLength(b), 1) << s.g;
      EXPECT_LE(store.blockLength(b), store.blockSize()) << s.g;
      covered += store.blockLength(b);
    }
    EXPECT_EQ(covered, s.g);
    const auto values = ramp(s.g, 3.0);
    const GenomeStore::Genome genome = store.create(values.data());
    EXPECT_EQ(valuesOf(store, genome), values) << s.g;
    EXPECT_EQ(store.users(genome), 1u);
    for (int b = 0; b < store.blockCount(); ++b) EXPECT_TRUE(store.ownsBlock(genome, b));
  }
}

// A copy shares every value with its parent until one of them writes: then only the written
// block is duplicated, and neither sees the other's write.
TEST(GenomeStore, CopiesAreWrittenOnTheirOwn) {
  for (const Shape& s : kShapes) {
    GenomeStore store(s.g, s.changesPerGenome);
    const auto values = ramp(s.g, 10.0);
    const GenomeStore::Genome parent = store.create(values.data());
    const GenomeStore::Genome child = store.copy(parent);
    for (int b = 0; b < store.blockCount(); ++b) {
      EXPECT_FALSE(store.ownsBlock(parent, b));
      EXPECT_FALSE(store.ownsBlock(child, b));
      EXPECT_EQ(store.block(parent, b), store.block(child, b));
    }
    const int i = s.g - 1, b = i / store.blockSize();
    const std::size_t before = store.bytesSinceCollect();
    store.set(child, i, -1.0);
    const std::size_t oneBlock = store.bytesSinceCollect() - before;
    EXPECT_GT(oneBlock, 0u);
    store.set(child, i, -2.0);  // the block is the child's now: written in place
    EXPECT_EQ(store.bytesSinceCollect() - before, oneBlock);
    EXPECT_TRUE(store.ownsBlock(child, b));
    EXPECT_FALSE(store.ownsBlock(parent, b));
    store.set(parent, 0, 99.0);
    auto expectedChild = values, expectedParent = values;
    expectedChild[i] = -2.0;
    expectedParent[0] = 99.0;
    EXPECT_EQ(valuesOf(store, child), expectedChild) << s.g;
    EXPECT_EQ(valuesOf(store, parent), expectedParent) << s.g;
    EXPECT_NO_THROW(store.verify({parent, child}));
  }
}

// A crossover after trait k takes the head's values up to k and the tail's after, for cuts at
// the first trait, around every block boundary and at the last trait, in both widths. It owns
// only the block where the parents meet, shares the others, and no write of a parent or of the
// recombinant reaches another genome.
TEST(GenomeStore, CrossoversJoinTheirParentsAtTheCut) {
  for (const Shape& s : kShapes) {
    for (bool bytes : {false, true}) {
      GenomeStore store(s.g, s.changesPerGenome, bytes);
      std::vector<int> cuts = {0, s.g - 1};
      for (int edge = store.blockSize(); edge <= s.g; edge += store.blockSize())
        for (int k : {edge - 2, edge - 1, edge})
          if (k >= 0 && k < s.g) cuts.push_back(k);
      for (int k : cuts) {
        std::vector<double> headValues, tailValues;  // whole steps: bytes hold them too
        for (int i = 0; i < s.g; ++i) {
          headValues.push_back(10.0 + i % 100);
          tailValues.push_back(120.0 + i % 100);
        }
        const GenomeStore::Genome head = store.create(headValues.data());
        const GenomeStore::Genome tail = store.create(tailValues.data());
        const GenomeStore::Genome child = store.cross(head, tail, k);
        auto expected = tailValues;
        for (int i = 0; i <= k; ++i) expected[i] = headValues[i];
        ASSERT_EQ(valuesOf(store, child), expected) << "g " << s.g << " k " << k;
        EXPECT_EQ(store.users(child), 1u);
        const int met = (k + 1) % store.blockSize() != 0 && k + 1 < s.g ? store.blockOf(k) : -1;
        for (int b = 0; b < store.blockCount(); ++b) {
          EXPECT_FALSE(store.ownsBlock(head, b));
          EXPECT_FALSE(store.ownsBlock(tail, b));
          EXPECT_EQ(store.ownsBlock(child, b), b == met) << "g " << s.g << " k " << k;
          if (b != met) {
            EXPECT_EQ(store.block(child, b), store.block(b <= store.blockOf(k) ? head : tail, b));
          }
        }
        EXPECT_NO_THROW(store.verify({head, tail, child}));
        // Writes everywhere: each genome keeps to itself.
        for (int i = 0; i < s.g; ++i) {
          store.set(head, i, 1.0);
          store.set(tail, i, 3.0);
        }
        store.set(child, k, 5.0);
        expected[k] = 5.0;
        EXPECT_EQ(valuesOf(store, child), expected) << "g " << s.g << " k " << k;
        EXPECT_EQ(valuesOf(store, head), std::vector<double>(s.g, 1.0));
        EXPECT_EQ(valuesOf(store, tail), std::vector<double>(s.g, 3.0));
        EXPECT_NO_THROW(store.verify({head, tail, child}));
      }
    }
  }
}

// A released genome's root and the block it owns make the next genomes without new memory;
// the blocks it shared stay with the genomes that share them, and a collection forgets what
// was released.
TEST(GenomeStore, ReleasedGenomesAreUsedAgain) {
  GenomeStore store(300, 0.5);
  struct Entry {
    GenomeStore::Genome genome;
  };
  const auto headValues = ramp(300, 1.0), tailValues = ramp(300, 500.0);
  std::vector<Entry> entries = {{store.create(headValues.data())},
                                {store.create(tailValues.data())}};
  const int k = store.blockSize() + 2;  // the parents meet in block 1
  const GenomeStore::Genome child = store.cross(entries[0].genome, entries[1].genome, k);
  store.release(child);
  const std::size_t before = store.bytesSinceCollect();
  const GenomeStore::Genome again = store.cross(entries[1].genome, entries[0].genome, k);
  EXPECT_EQ(again, child);
  EXPECT_EQ(store.bytesSinceCollect(), before);
  auto expected = headValues;
  for (int i = 0; i <= k; ++i) expected[i] = tailValues[i];
  EXPECT_EQ(valuesOf(store, again), expected);
  EXPECT_EQ(valuesOf(store, entries[0].genome), headValues);
  EXPECT_EQ(valuesOf(store, entries[1].genome), tailValues);
  EXPECT_NO_THROW(store.verify({entries[0].genome, entries[1].genome, again}));
  store.release(again);
  store.collect(entries, [](Entry& e) -> GenomeStore::Genome& { return e.genome; });
  const GenomeStore::Genome fresh = store.copy(entries[0].genome);  // new memory after all
  EXPECT_GT(store.bytesSinceCollect(), 0u);
  EXPECT_NO_THROW(store.verify({entries[0].genome, entries[1].genome, fresh}));
}

// A collection keeps the values, the ownership bits, the users and the sharing of the genomes
// it is given, and invalidates every other genome.
TEST(GenomeStore, CollectionMovesTheLivingGenomesAsTheyAre) {
  GenomeStore store(100, 1.0);
  const auto values = ramp(100, 1.0);
  struct Entry {
    GenomeStore::Genome genome;
  };
  std::vector<Entry> entries;
  entries.push_back({store.create(values.data())});
  entries.push_back({store.copy(entries[0].genome)});  // shares every block
  entries.push_back({nullptr});                        // an emptied entry
  entries.push_back({store.create(values.data())});
  store.set(entries[3].genome, 42, 7.0);
  store.users(entries[3].genome) = 5;
  const GenomeStore::Genome dropped = store.create(values.data());
  for (int k = 0; k < 50; ++k) store.copy(dropped);  // garbage
  const std::size_t before = store.bytesSinceCollect();

  store.collect(entries, [](Entry& e) -> GenomeStore::Genome& { return e.genome; });
  EXPECT_EQ(store.collections(), 1u);
  EXPECT_EQ(entries[2].genome, nullptr);
  EXPECT_LT(store.bytesAfterCollect(), before);
  EXPECT_EQ(store.bytesSinceCollect(), 0u);
  auto expected = values;
  EXPECT_EQ(valuesOf(store, entries[0].genome), expected);
  EXPECT_EQ(valuesOf(store, entries[1].genome), expected);
  expected[42] = 7.0;
  EXPECT_EQ(valuesOf(store, entries[3].genome), expected);
  EXPECT_EQ(store.users(entries[3].genome), 5u);
  for (int b = 0; b < store.blockCount(); ++b) {
    EXPECT_EQ(store.block(entries[0].genome, b), store.block(entries[1].genome, b));
    EXPECT_FALSE(store.ownsBlock(entries[1].genome, b));
    EXPECT_TRUE(store.ownsBlock(entries[3].genome, b));
  }
  store.set(entries[1].genome, 0, -5.0);  // still copy-on-write after the move
  EXPECT_EQ(store.get(entries[0].genome, 0), 1.0);
  EXPECT_NO_THROW(store.verify({entries[0].genome, entries[1].genome, entries[3].genome}));
  EXPECT_THROW(store.verify({entries[0].genome, dropped}), ModelBug);
}

TEST(GenomeStore, VerifyRefusesForeignGenomesAndBlocksOwnedTwice) {
  GenomeStore store(40, 1.0), other(40, 1.0);
  const auto values = ramp(40, 0.0);
  const GenomeStore::Genome a = store.create(values.data());
  const GenomeStore::Genome b = store.create(values.data());
  EXPECT_NO_THROW(store.verify({a, b}));
  EXPECT_THROW(store.verify({a, other.create(values.data())}), ModelBug);
  // b reaches a block that a owns: a write to a would show through b.
  b[0].block = a[0].block;
  EXPECT_THROW(store.verify({a, b}), ModelBug);
}

// A byte store holds exactly the values one byte holds (whole numbers from 0 to 255), for every
// shape, copy-on-write as the double store.
TEST(GenomeStore, ByteStoreHoldsWholeStepsAndRefusesEverythingElse) {
  struct Value {
    double x;
    bool fits;
  };
  const Value values[] = {
      {0.0, true},     {1.0, true},       {70.0, true},       {255.0, true},        {-0.0, false},
      {0.5, false},    {255.5, false},    {256.0, false},     {-1.0, false},        {1e300, false},
      {-1e300, false}, {HUGE_VAL, false}, {-HUGE_VAL, false}, {std::nan(""), false}};
  for (const Value& v : values) EXPECT_EQ(GenomeStore::fitsByte(v.x), v.fits) << v.x;

  for (const Shape& s : kShapes) {
    GenomeStore store(s.g, s.changesPerGenome, true);
    ASSERT_TRUE(store.holdsBytes());
    std::vector<double> whole(static_cast<std::size_t>(s.g));
    for (int i = 0; i < s.g; ++i) whole[i] = (100 + 7 * i) % 256;
    const GenomeStore::Genome parent = store.create(whole.data());
    EXPECT_EQ(valuesOf(store, parent), whole) << s.g;
    const GenomeStore::Genome child = store.copy(parent);
    store.set(child, s.g - 1, 255.0);
    store.set(child, 0, 0.0);
    auto expected = whole;
    expected[s.g - 1] = 255.0;
    expected[0] = 0.0;
    EXPECT_EQ(valuesOf(store, child), expected) << s.g;
    EXPECT_EQ(valuesOf(store, parent), whole) << s.g;
    EXPECT_THROW(store.set(child, 0, 0.5), ModelBug);
    EXPECT_THROW(store.set(child, 0, -0.0), ModelBug);
    auto fraction = whole;
    fraction[s.g / 2] = 70.5;
    EXPECT_THROW(store.create(fraction.data()), ModelBug);
    EXPECT_NO_THROW(store.verify({parent, child}));
  }
}

// Widening keeps every value, the sharing of blocks and roots (mutants share their parent's root
// within a generation), the ownership bits and the users; afterwards the store holds any value.
TEST(GenomeStore, WideningKeepsValuesSharingAndOwnership) {
  for (const Shape& s : kShapes) {
    GenomeStore store(s.g, s.changesPerGenome, true);
    std::vector<double> whole(static_cast<std::size_t>(s.g));
    for (int i = 0; i < s.g; ++i) whole[i] = (3 * i) % 256;
    struct Entry {
      GenomeStore::Genome genome;
    };
    std::vector<Entry> entries;
    entries.push_back({store.create(whole.data())});
    entries.push_back({store.copy(entries[0].genome)});
    entries.push_back({nullptr});
    entries.push_back({entries[1].genome});  // a mutant reading its parent's root
    store.set(entries[1].genome, s.g - 1, 9.0);
    store.users(entries[1].genome) = 2;
    for (int k = 0; k < 20; ++k) store.copy(entries[0].genome);  // garbage
    std::vector<bool> owned0, owned1;
    for (int b = 0; b < store.blockCount(); ++b) {
      owned0.push_back(store.ownsBlock(entries[0].genome, b));
      owned1.push_back(store.ownsBlock(entries[1].genome, b));
    }
    const int blocks = store.blockCount();

    store.widen(entries, [](Entry& e) -> GenomeStore::Genome& { return e.genome; });
    EXPECT_FALSE(store.holdsBytes());
    EXPECT_EQ(store.blockCount(), blocks);
    EXPECT_EQ(entries[2].genome, nullptr);
    EXPECT_EQ(entries[3].genome, entries[1].genome) << s.g;
    EXPECT_EQ(valuesOf(store, entries[0].genome), whole) << s.g;
    auto mutated = whole;
    mutated[s.g - 1] = 9.0;
    EXPECT_EQ(valuesOf(store, entries[1].genome), mutated) << s.g;
    EXPECT_EQ(store.users(entries[1].genome), 2u);
    for (int b = 0; b < blocks; ++b) {
      EXPECT_EQ(store.ownsBlock(entries[0].genome, b), owned0[b]);
      EXPECT_EQ(store.ownsBlock(entries[1].genome, b), owned1[b]);
      if (!owned1[b]) {
        EXPECT_EQ(store.block(entries[0].genome, b), store.block(entries[1].genome, b));
      }
    }
    EXPECT_NO_THROW(store.verify({entries[0].genome, entries[1].genome}));
    store.set(entries[1].genome, s.g - 1, -0.0);  // a double store holds any value
    EXPECT_TRUE(std::signbit(store.get(entries[1].genome, s.g - 1)));
    store.set(entries[1].genome, 0, 70.5);
    EXPECT_EQ(store.get(entries[1].genome, 0), 70.5);
    EXPECT_EQ(store.get(entries[0].genome, 0), 0.0);  // still copy-on-write
    store.collect(entries, [](Entry& e) -> GenomeStore::Genome& { return e.genome; });
    EXPECT_EQ(store.get(entries[1].genome, 0), 70.5);
  }
}

}  // namespace
