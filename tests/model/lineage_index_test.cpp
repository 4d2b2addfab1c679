#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <vector>

#include "LineageIndex.hpp"
#include "ModelMessages.hpp"

namespace {

struct Entry {
  std::uint32_t count;
};

// The entry of individual r by walking the counts in list order.
std::size_t entryByWalk(const std::vector<Entry>& entries, int r) {
  long sum = 0;
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (r < (sum += entries[k].count)) return k;
  return entries.size();
}

// Small and large populations, with an empty entry among them.
const std::vector<std::vector<std::uint32_t>> kPopulations = {
    {1}, {3, 1, 2}, {1000}, {400, 1, 250, 0, 349}};

// Entries of the given counts; returns the individuals they hold.
int fill(std::vector<Entry>& entries, const std::vector<std::uint32_t>& counts) {
  int N = 0;
  for (std::uint32_t n : counts) {
    entries.push_back(Entry{n});
    N += static_cast<int>(n);
  }
  return N;
}

// A generation's worth of mutations, each taking an individual out of its entry and appending
// it as a new entry of one, for small and large populations: every find agrees with the walk,
// through the switch from walking to the layout, through repeated packing of the layout, and
// whether or not the leaving individual was the last one looked up; the index counts the
// individuals as they leave and arrive.
TEST(LineageIndex, FindsAgreeWithTheListOrderThroughRemovalsAndAppends) {
  for (const std::vector<std::uint32_t>& counts : kPopulations) {
    std::vector<Entry> entries;
    const int N = fill(entries, counts);
    LineageIndex index;
    index.rebuild(entries);
    EXPECT_NO_THROW(index.verify(entries));
    EXPECT_EQ(index.individualCount(), static_cast<std::size_t>(N));
    boost::mt19937 engine(7u);
    for (int m = 0; m < 5 * N + 20; ++m) {
      const int r = boost::random::uniform_int_distribution<int>(0, N - 1)(engine);
      const std::size_t e = index.find(r);
      ASSERT_EQ(e, entryByWalk(entries, r)) << "mutation " << m;
      // Now and then another individual is looked up before r leaves.
      if (m % 3 == 0) index.find((r * 7 + 1) % N);
      entries[e].count -= 1;
      index.remove(e, r);
      ASSERT_EQ(index.individualCount(), static_cast<std::size_t>(N - 1)) << "mutation " << m;
      entries.push_back(Entry{1});
      index.appendSingle();
      ASSERT_EQ(index.individualCount(), static_cast<std::size_t>(N)) << "mutation " << m;
      if (m % 7 == 0) {
        ASSERT_NO_THROW(index.verify(entries)) << "mutation " << m;
      }
    }
    EXPECT_NO_THROW(index.verify(entries));
    EXPECT_EQ(index.find(N), entries.size());
    EXPECT_EQ(index.find(-1), entries.size());
    if (N >= 1000) {
      EXPECT_EQ(index.layouts(), 1u);
      EXPECT_GT(index.packs(), 1u);
    }
  }
}

// The one-pass move that a mutation makes agrees with the walk and leaves the index as find,
// remove and append in turn would, before and after the layout and through packing; an
// individual beyond the population is an error, not a read outside the index.
TEST(LineageIndex, MovesToNewEntriesAgreeWithTheListOrder) {
  for (const std::vector<std::uint32_t>& counts : kPopulations) {
    std::vector<Entry> entries;
    const int N = fill(entries, counts);
    LineageIndex moved, stepwise;
    moved.rebuild(entries);
    stepwise.rebuild(entries);
    boost::mt19937 engine(11u);
    for (int m = 0; m < 5 * N + 20; ++m) {
      const int r = boost::random::uniform_int_distribution<int>(0, N - 1)(engine);
      const std::size_t e = moved.moveToNewEntry(r);
      ASSERT_EQ(e, entryByWalk(entries, r)) << "mutation " << m;
      ASSERT_EQ(stepwise.find(r), e);
      stepwise.remove(e, r);
      stepwise.appendSingle();
      entries[e].count -= 1;
      entries.push_back(Entry{1});
      ASSERT_EQ(moved.individualCount(), static_cast<std::size_t>(N)) << "mutation " << m;
      if (m % 7 == 0) {
        ASSERT_NO_THROW(moved.verify(entries)) << "mutation " << m;
      }
    }
    EXPECT_NO_THROW(moved.verify(entries));
    EXPECT_EQ(moved.layouts(), stepwise.layouts());
    EXPECT_EQ(moved.packs(), stepwise.packs());
    EXPECT_THROW(moved.moveToNewEntry(N), ModelBug);
    EXPECT_THROW(moved.moveToNewEntry(-1), ModelBug);
    LineageIndex fresh;  // still walking its counts
    fresh.rebuild(std::vector<Entry>(counts.size(), Entry{0}));
    EXPECT_THROW(fresh.moveToNewEntry(0), ModelBug);
  }
}

// An entry that changes without the index being told is caught, whether the index still keeps
// counts or has laid out its individuals.
TEST(LineageIndex, VerifyCatchesEntriesChangedBehindItsBack) {
  for (int finds : {0, 20}) {
    std::vector<Entry> entries = {{30}, {1}, {69}};
    LineageIndex index;
    index.rebuild(entries);
    for (int f = 0; f < finds; ++f) index.find(f);  // enough finds to lay the individuals out
    EXPECT_EQ(index.layouts(), finds > 0 ? 1u : 0u);
    ASSERT_NO_THROW(index.verify(entries));

    std::vector<Entry> moved = entries;  // one individual moved from the first to the last
    moved[0].count -= 1;
    moved[2].count += 1;
    EXPECT_THROW(index.verify(moved), ModelBug) << finds;
    std::vector<Entry> appended = entries;
    appended.push_back(Entry{1});
    EXPECT_THROW(index.verify(appended), ModelBug) << finds;
    std::vector<Entry> grown = entries;
    grown[1].count += 1;
    EXPECT_THROW(index.verify(grown), ModelBug) << finds;
  }
}

}  // namespace
