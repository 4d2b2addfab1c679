// The state codec of a measurement run: a point continued from any of its saved states gives
// the records of the uninterrupted run, and every setting of a point is in its digest.
#include "checkpoint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "measure_point.hpp"
#include "settling.hpp"

namespace {

// The number of fields of an aggregate: the most values it can be brace-initialized from.
struct AnyField {
  template <class T>
  operator T() const;
};
template <class T, class... A>
constexpr auto bracesFrom(int) -> decltype(T{A{}...}, true) {
  return true;
}
template <class T, class... A>
constexpr bool bracesFrom(...) {
  return false;
}
template <class T, class... A>
constexpr std::size_t fieldCount() {
  if constexpr (!bracesFrom<T, A...>(0))
    return sizeof...(A) - 1;
  else
    return fieldCount<T, A..., AnyField>();
}

PointRun smallRun(bool settle, bool precise = false) {
  PointRun r;
  r.t_intro = 12;
  r.n_measure = 30;
  r.t_interval = 4;
  r.g = 3;
  r.N = 60;
  r.c = 20.0;
  r.mu = 0.5;
  r.rho = 0.5;
  r.fit_type = 13;
  r.g_ess = 1;
  r.dupRate = -1.0;
  r.settle = settle;
  if (precise) {
    // Checks at 200, 400 and 800 measurements, the batches doubled between them.
    r.precision = 1e-9;
    r.maxGenerations = 800 * 4;
  }
  return r;
}

// The same bits (NaN included) in every column of the records but CPUTimeSec.
void expectSameResult(const PointResult& a, const PointResult& b, const std::string& where) {
  const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (const DataColumn& c : dataColumns()) {
    if (std::string(c.name) == "CPUTimeSec") continue;
    EXPECT_TRUE(same(c.value(a.sums), c.value(b.sums))) << where << ": " << c.name;
  }
  for (std::size_t t = 0; t < a.sums.Gamma.size(); ++t)
    for (const StatColumn& c : statColumns())
      EXPECT_TRUE(same(c.value(a.sums, t), c.value(b.sums, t))) << where << ": " << c.name;
  ASSERT_EQ(a.errors.data.size(), b.errors.data.size());
  for (std::size_t k = 0; k < a.errors.data.size(); ++k)
    EXPECT_TRUE(same(a.errors.data[k], b.errors.data[k])) << where << ": error " << k;
  EXPECT_EQ(a.errors.stat, b.errors.stat) << where;
  EXPECT_EQ(settlingJson(a.settling, 30).dump(), settlingJson(b.settling, 30).dump()) << where;
  EXPECT_EQ(a.settleGenerations, b.settleGenerations) << where;
  EXPECT_EQ(a.measurements, b.measurements) << where;
  ASSERT_EQ(a.precision.has_value(), b.precision.has_value()) << where;
  if (a.precision) {
    EXPECT_EQ(precisionJson(*a.precision).dump(), precisionJson(*b.precision).dump()) << where;
  }
}

}  // namespace

TEST(PointStateCodec, ARunContinuedFromAnyOfItsStatesGivesTheUninterruptedResult) {
  for (const auto& [settle, precise] : {std::pair{false, false}, {true, false}, {true, true}}) {
    const PointRun run = smallRun(settle, precise);
    std::ostringstream quiet;
    const PointResult whole = measurePoint(run, 11, quiet);
    std::vector<std::string> states;
    std::vector<unsigned long> measuredAt;  // the measurements taken at each state
    unsigned long measured = 0;
    PointHooks saving;
    saving.observe = [&](const Measurement&) { ++measured; };
    saving.saveDue = [] { return true; };
    saving.save = [&](const StateSource& state) {
      StateWriter out;
      state(out);
      states.push_back(out.take());
      measuredAt.push_back(measured);
    };
    expectSameResult(whole, measurePoint(run, 11, quiet, saving), "saving");
    ASSERT_GT(states.size(), 20u);
    // Eight states spread over the run: burn-in, settling windows and measurements; under
    // --precision also those at a check (before its doubling) and just after one.
    std::vector<std::size_t> chosen;
    for (std::size_t k = 0; k < states.size(); k += states.size() / 8) chosen.push_back(k);
    for (std::size_t k = 0; precise && k < states.size(); ++k)
      if (measuredAt[k] == 200 || measuredAt[k] == 201 || measuredAt[k] == 400) chosen.push_back(k);
    for (std::size_t k : chosen) {
      PointHooks resumed;
      resumed.resumeFrom = &states[k];
      expectSameResult(whole, measurePoint(run, 11, quiet, resumed),
                       "settle " + std::to_string(settle) + ", precision " +
                           std::to_string(precise) + ", state " + std::to_string(k));
    }
  }
}

TEST(PointStateCodec, EveryFieldOfAPointRunIsInItsCodecAndDigest) {
  // A field of PointRun missing from pointRunFields() fails here.
  ASSERT_EQ(pointRunFields().size(), fieldCount<PointRun>());
  const PointRun base = smallRun(false);
  const std::uint64_t digest = pointDigest(base, 5);
  EXPECT_NE(pointDigest(base, 6), digest);
  for (const PointRunField& field : pointRunFields()) {
    PointRun changed = base;
    std::visit([&](auto member) { changed.*member = changed.*member + 1; }, field.member);
    EXPECT_NE(pointDigest(changed, 5), digest) << field.name;
    const Checkpoint decoded =
        decodeCheckpoint(encodeCheckpoint(Checkpoint{0, changed, 5, "", ""}), "test");
    std::visit([&](auto member) { EXPECT_EQ(decoded.run.*member, changed.*member) << field.name; },
               field.member);
  }
}
