// run_point: one parameter point through the program's measurement run, its records and their
// standard errors as pandas DataFrames with the files' columns, its settling verdict, and
// optionally every measurement as a time series.
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "bindings.hpp"
#include "measure_point.hpp"
#include "point_errors.hpp"
#include "point_rules.hpp"
#include "replicate_means.hpp"
#include "result_records.hpp"
#include "series_file.hpp"
#include "settling.hpp"

namespace {

// The names the sweep gives its two swept parameters in the headers.
constexpr const char* kParam1 = "g";
constexpr const char* kParam2 = "c";

// Only the header's first line counts: with no newline, find gives npos and substr keeps the whole
// string. The split is at tabs, so "g\tc\tg_ess\n" gives three names, and a tab at the very end
// adds no empty name.
std::vector<std::string> headerNames(const std::string& header) {
  std::vector<std::string> names;
  std::istringstream line(header.substr(0, header.find('\n')));
  for (std::string name; std::getline(line, name, '\t');) names.push_back(name);
  return names;
}

// cols[k] is the column called names[k]. The sizes are not compared, so the caller must pass at
// least as many columns as names, in the header's order. Needs the interpreter lock, as does
// everything here that makes Python objects.
py::object dataFrame(const std::vector<std::string>& names, const std::vector<py::object>& cols) {
  py::dict columns;
  for (std::size_t k = 0; k < names.size(); ++k) columns[py::str(names[k])] = cols[k];
  // The names go in a second time as `columns`, which fixes the order of the columns in the frame.
  return py::module_::import("pandas").attr("DataFrame")(columns, py::arg("columns") = names);
}

// The data record: g, c, g_ess, then the data columns at full precision.
py::object dataRecordFrame(const PointRun& r, const PointSums& s) {
  // The braces matter: with g = 4, {r.g} is the one-element vector [4], so every column has one
  // row. These three must stay in the order in which the header starts, because names are matched
  // to columns by position alone.
  std::vector<py::object> cols{arrayOf(std::vector<std::int64_t>{r.g}),
                               arrayOf(std::vector<double>{r.c}),
                               arrayOf(std::vector<std::int64_t>{r.g_ess})};
  for (const DataColumn& c : dataColumns())
    cols.push_back(arrayOf(std::vector<double>{c.value(s)}));
  return dataFrame(headerNames(dataHeader(kParam1, kParam2)), cols);
}

// The stat records: g, c, g_ess and the trait i, then the stat columns, trait 0 first; each
// value from value(t, column).
template <class Value>
py::object statFrame(const PointRun& r, std::size_t G, Value value) {
  // Numbers the rows 0 .. G - 1, so row t of every later column must hold trait t.
  std::vector<std::int64_t> traits(G);
  for (std::size_t t = 0; t < G; ++t) traits[t] = static_cast<std::int64_t>(t);
  // Parentheses here, unlike the braces of the data record: (G, r.g) is G copies of g, so the
  // point's own values repeat on each trait's row. With G = 3 and g = 2 the first column is 2, 2,
  // 2.
  std::vector<py::object> cols{
      arrayOf(std::vector<std::int64_t>(G, r.g)), arrayOf(std::vector<double>(G, r.c)),
      arrayOf(std::vector<std::int64_t>(G, r.g_ess)), arrayOf(std::move(traits))};
  const std::vector<StatColumn>& columns = statColumns();
  // Follows the order of statColumns(), which has to be the header's order after its first four
  // names. The index c is handed to value(), so a callback can look up its column in the same
  // table.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::vector<double> values(G);
    for (std::size_t t = 0; t < G; ++t) values[t] = value(t, c);
    cols.push_back(arrayOf(std::move(values)));
  }
  return dataFrame(headerNames(statHeader(kParam1, kParam2)), cols);
}

py::object statRecordsFrame(const PointRun& r, const PointSums& s) {
  // The number of rows is taken from the sums themselves, one per entry of Gamma.
  return statFrame(r, s.Gamma.size(),
                   [&](std::size_t t, std::size_t c) { return statColumns()[c].value(s, t); });
}

// The standard errors, laid out as the data record: g, c and g_ess, then each data column's
// error (0 for CPUTimeSec), as the program writes dataSE_.
py::object dataErrorFrame(const PointRun& r, const PointErrors& e) {
  std::vector<py::object> cols{arrayOf(std::vector<std::int64_t>{r.g}),
                               arrayOf(std::vector<double>{r.c}),
                               arrayOf(std::vector<std::int64_t>{r.g_ess})};
  // e.data carries no names: its k-th figure lands under the k-th data column of the header, so it
  // must be filled in the order of dataColumns().
  for (double x : e.data) cols.push_back(arrayOf(std::vector<double>{x}));
  return dataFrame(headerNames(dataHeader(kParam1, kParam2)), cols);
}

// The standard errors, laid out as the stat records, as the program writes statSE_: c_i names
// the trait's selection strength, as in the stat records, and every other column holds its
// error.
py::object statErrorFrame(const PointRun& r, const PointSums& s, const PointErrors& e) {
  // e.stat is indexed by trait first, then by stat column. The c_i column is recognised by its
  // name and not by its position, so reordering statColumns() does not break it; s.c_i needs an
  // entry for each trait in e.stat.
  return statFrame(r, e.stat.size(), [&](std::size_t t, std::size_t c) {
    return std::strcmp(statColumns()[c].name, "c_i") == 0 ? s.c_i[t] : e.stat[t][c];
  });
}

// Goes through JSON text, so the result is made of plain Python dicts, lists and numbers. The JSON
// library writes a number that is not finite as null, which arrives in Python as None.
py::object jsonObject(const nlohmann::json& value) {
  return py::module_::import("json").attr("loads")(value.dump());
}

// The settling verdict as a dict, with the keys of the program's run record.
py::object settlingDict(const PointSettling& verdict, unsigned long n_measure) {
  return jsonObject(settlingJson(verdict, n_measure));
}

// Ties a column name of the traits frame to the vector of a Measurement that fills it. The
// accessor returns a reference, so reading a column copies nothing, but the reference is good only
// as long as the Measurement is.
struct TraitSeries {
  const char* name;
  const std::vector<double>& (*values)(const Measurement&);
};
// The order here is both the order of the columns in the traits frame and the index into
// SeriesRecorder::traits. The lambdas spell out their return type because a deduced one would be a
// copy of the vector and would not fit the function pointer.
const TraitSeries kTraitSeries[] = {
    {"Gamma", [](const Measurement& m) -> const std::vector<double>& { return m.meanPhenotypes; }},
    {"Delta", [](const Measurement& m) -> const std::vector<double>& { return m.varPhenotypes; }},
    {"F",
     [](const Measurement& m) -> const std::vector<double>& { return m.meanFitnessPhenotypes; }},
    {"FDiv",
     [](const Measurement& m) -> const std::vector<double>& { return m.varFitnessPhenotypes; }},
    {"optimum", [](const Measurement& m) -> const std::vector<double>& { return m.optima; }},
};
// Counted from the table, so a new entry there extends the recorder's storage and its loops by
// itself.
constexpr std::size_t kTraitColumns = sizeof(kTraitSeries) / sizeof(kTraitSeries[0]);

// Keeps every measurement of a run, column by column, until the DataFrames are made.
class SeriesRecorder {
 public:
  // n_measure only sets the capacity reserved; a run that takes more measurements still fits, as
  // the vectors grow. With n_measure = 1000 and G = 5 each trait column reserves 5000 values. G
  // must be the length of the per-trait vectors in the Measurements added later.
  SeriesRecorder(const PointRun& r, std::size_t G) : G(G), population(seriesColumns().size()) {
    numbers.reserve(r.n_measure);
    times.reserve(r.n_measure);
    for (auto& column : population) column.reserve(r.n_measure);
    for (auto& column : traits) column.reserve(r.n_measure * G);
  }

  // Called once per measurement, in the order taken. Every column grows in the same call, which
  // keeps the rows aligned; the count kept here, and not the planned n_measure, decides the length
  // of the traits frame.
  void add(const Measurement& m) {
    ++measurements;
    numbers.push_back(static_cast<std::int64_t>(m.m));
    times.push_back(static_cast<std::int64_t>(m.generation));
    for (std::size_t k = 0; k < population.size(); ++k)
      population[k].push_back(seriesColumns()[k].value(m));
    for (std::size_t k = 0; k < kTraitColumns; ++k) {
      const std::vector<double>& values = kTraitSeries[k].values(m);
      // Appends the whole trait vector, so trait t of the j-th measurement added (from 0) sits at
      // j * G + t. With G = 3 the second measurement fills rows 3 to 5.
      traits[k].insert(traits[k].end(), values.begin(), values.end());
    }
  }

  // One row per measurement: its number, the generation it was taken at, then the population's
  // figures.
  py::object populationFrame() {
    std::vector<std::string> names{"measurement", "generation"};
    // repeated(..., 1) makes plain copies, because traitFrame() needs numbers and times as well.
    std::vector<py::object> cols{arrayOf(repeated(numbers, 1)), arrayOf(repeated(times, 1))};
    for (std::size_t k = 0; k < population.size(); ++k) {
      names.push_back(seriesColumns()[k].name);
      // Hands the stored column over instead of copying it, so this frame can be made only once
      // per recorder.
      cols.push_back(arrayOf(std::move(population[k])));
    }
    return dataFrame(names, cols);
  }

  // One row per measurement and trait, trait 0 first within a measurement.
  py::object traitFrame() {
    // Rebuilds the trait index from the row number: with G = 3 it runs 0, 1, 2, 0, 1, 2. If G is 0
    // there are no rows, and the remainder is never taken.
    std::vector<std::int64_t> trait(measurements * G);
    for (std::size_t row = 0; row < trait.size(); ++row)
      trait[row] = static_cast<std::int64_t>(row % G);
    std::vector<std::string> names{"measurement", "generation", "i"};
    // The measurement's number and generation are stretched to G rows each, to line up with the
    // trait values stored measurement by measurement.
    std::vector<py::object> cols{arrayOf(repeated(numbers, G)), arrayOf(repeated(times, G)),
                                 arrayOf(std::move(trait))};
    for (std::size_t k = 0; k < kTraitColumns; ++k) {
      names.push_back(kTraitSeries[k].name);
      // Gives up the stored values, so this frame too can be made only once.
      cols.push_back(arrayOf(std::move(traits[k])));
    }
    return dataFrame(names, cols);
  }

 private:
  // Each value `repeat` times in a row.
  static std::vector<std::int64_t> repeated(const std::vector<std::int64_t>& values,
                                            std::size_t repeat) {
    std::vector<std::int64_t> out(values.size() * repeat);
    // Integer division picks the source: values 7, 8 with repeat 3 give 7, 7, 7, 8, 8, 8. A repeat
    // of 0 leaves out empty, so nothing is divided by it.
    for (std::size_t row = 0; row < out.size(); ++row) out[row] = values[row / repeat];
    return out;
  }

  const std::size_t G;
  // Measurements added so far; times G it is the number of rows of the traits frame.
  std::size_t measurements = 0;
  // Per measurement its number and the generations since the founding population (burn-in,
  // settling and the intervals so far).
  std::vector<std::int64_t> numbers, times;
  std::vector<std::vector<double>> population;  // the series file's columns (seriesColumns)
  // One flat vector per entry of kTraitSeries, measurement after measurement, G values each.
  std::vector<double> traits[kTraitColumns];
};

// Thrown from the hooks to leave measurePoint early, and caught in this namespace before it can
// reach Python. It carries nothing: the flag set beside it tells the caller whether Ctrl-C was the
// reason.
struct Interrupted {};

// The schedule given outright, as PointArguments holds it.
struct ScheduleArguments {
  // Filled by position from a braced list, and all three have the same type, so a swapped order
  // would still compile.
  std::optional<double> burnIn, interval, measurements;
};

// Works on its own copy of the arguments and replaces all three schedule values, also with none.
PointArguments withSchedule(PointArguments a, const ScheduleArguments& schedule) {
  a.burnIn = schedule.burnIn;
  a.interval = schedule.interval;
  a.measurements = schedule.measurements;
  return a;
}

// A PointResult of one population, its `replicates` None.
py::object pointResult(const PointRun& run, std::uint64_t seed, const PointResult& result,
                       std::optional<SeriesRecorder>& recorder) {
  const PointSums& sums = result.sums;
  py::object none = py::none();
  // The arguments go by position and must follow the field order given to namedtuple in
  // bindRunPoint. The two recorder frames may be evaluated in either order, since each gives up
  // different columns and the shared numbers and times are copied.
  return py::module_::import("wftraits")
      .attr("PointResult")(
          dataRecordFrame(run, sums), statRecordsFrame(run, sums),
          recorder ? recorder->populationFrame() : none, recorder ? recorder->traitFrame() : none,
          seed, dataErrorFrame(run, result.errors), statErrorFrame(run, sums, result.errors),
          settlingDict(result.settling, result.measurements), result.settleGenerations,
          result.settleLimitReached,
          result.precision ? jsonObject(precisionJson(*result.precision)) : none, none);
}

// The replicates of a point, each an independent population from its own seed, on up to as
// many threads as the machine has (this one among them, which alone can notice Ctrl-C).
std::vector<PointResult> measureReplicates(const PointRun& run,
                                           const std::vector<std::uint64_t>& seeds) {
  const std::size_t R = seeds.size();
  // Sized before any thread starts: each worker writes only the slot it claimed, so no lock is
  // needed, and results[r] belongs to seeds[r] whatever order the replicates finish in.
  std::vector<PointResult> results(R);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  // Needs no atomic: only the calling thread writes it, and it is read after the others are
  // joined.
  bool interrupted = false;  // by Ctrl-C, seen on this thread
  std::exception_ptr failure;
  std::mutex failureLock;
  // The loop each thread runs: claim the next replicate, measure it, repeat until none is left or
  // stop is set. `here` is true only on the calling thread.
  const auto work = [&](bool here) {
    InterruptCheck check;
    // A stream without a buffer drops what is written to it. Each worker has its own, so no stream
    // state is shared between threads.
    std::ostream quiet(nullptr);
    // next++ hands every index to exactly one worker. stop is tested first, so no new replicate
    // starts after an interrupt or a failure; indices claimed past R merely end the loop.
    for (std::size_t r; !stop && (r = next++) < R;) {
      const auto look = [&] {
        if (here && check.interrupted()) {
          interrupted = true;
          stop = true;
        }
        // Tested on every thread, so Ctrl-C or a failure elsewhere also ends the replicates
        // already under way, at their next hook call.
        if (stop) throw Interrupted{};
      };
      PointHooks hooks;
      hooks.observe = [&](const Measurement&) { look(); };
      hooks.advanced = [&](unsigned long, unsigned long) { look(); };
      try {
        results[r] = measurePoint(run, seeds[r], quiet, hooks);
      } catch (const Interrupted&) {
        // Leaving early on request is not a failure, so nothing is recorded.
        return;
      } catch (...) {
        // Any other exception has to be caught here, because one that escapes a std::thread ends
        // the process. The lock keeps two workers from storing at once, and the first failure
        // stored is the one reported.
        const std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  {
    // Until this block ends no Python object may be touched; the replicates fill plain C++ values
    // only.
    py::gil_scoped_release released;
    // hardware_concurrency() may return 0, hence the floor of 1. Eight replicates on four cores
    // get four threads, three started below and this one; two replicates on sixteen cores get two.
    const std::size_t threads =
        std::min<std::size_t>(R, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::thread> others;
    for (std::size_t t = 1; t < threads; ++t) others.emplace_back(work, false);
    work(true);
    // Joins before the locals that work refers to go out of scope, and before the interpreter lock
    // is taken back, since `released` was declared earlier and is destroyed later.
    for (std::thread& t : others) t.join();
  }
  // Raised only now because it takes up the Python error pending on this thread, which needs the
  // interpreter lock. An interrupt wins over a failure, and in both cases the finished replicates
  // are dropped.
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return results;
}

// run_point with replicates > 1: the means over the replicates and their between-replicate
// errors, as the program writes them under --replicates, and every replicate's own result.
py::object runReplicates(const PointRun& run, std::uint64_t pointSeed, int R) {
  const std::vector<std::uint64_t> seeds = replicateSeeds(pointSeed, R);
  const std::vector<PointResult> results = measureReplicates(run, seeds);
  // These pointers, like those in verdictsOf, point into results, which is const and outlives
  // them.
  std::vector<const PointSums*> each;
  py::list own, verdicts;
  std::optional<SeriesRecorder> noSeries;
  unsigned long settleGenerations = 0;
  bool limitReached = false, settled = true;
  std::vector<const PointSettling*> verdictsOf;
  // Combines the replicates: settled only if all are, the largest settling time, limit reached if
  // any did. Settling times of 0, 400 and 200 generations give 400.
  for (std::size_t r = 0; r < results.size(); ++r) {
    each.push_back(&results[r].sums);
    own.append(pointResult(run, seeds[r], results[r], noSeries));
    verdicts.append(settlingDict(results[r].settling, results[r].measurements));
    verdictsOf.push_back(&results[r].settling);
    settled = settled && results[r].settling.settled;
    settleGenerations = std::max(settleGenerations, results[r].settleGenerations);
    limitReached = limitReached || results[r].settleLimitReached;
  }
  const ReplicateMeans means = replicateMeans(each);
  // Used only for c_i, which statErrorFrame reads from the sums and not from the figures it is
  // given. Replicate 0 exists, since this function is called with R > 1.
  const PointSums& first = results[0].sums;
  // The least of the replicates' verdicts: one still settling makes the point so (a decided
  // verdict), else one too short to test leaves it undecided.
  const bool undecided = replicatesUndecided(verdictsOf);
  py::dict settling;
  // A point that is undecided reports settled False and decided False; one with a replicate still
  // settling reports False and True.
  settling["settled"] = settled && !undecided;
  settling["decided"] = !undecided;
  settling["replicates"] = verdicts;
  py::object none = py::none();
  // Means and errors have the same layout, so the error frames print both. The seed reported is
  // the point's own, from which the replicates' seeds were derived; those are in the results
  // listed in `own`.
  return py::module_::import("wftraits")
      .attr("PointResult")(
          dataErrorFrame(run, means.means), statErrorFrame(run, first, means.means), none, none,
          pointSeed, dataErrorFrame(run, means.errors), statErrorFrame(run, first, means.errors),
          settling, settleGenerations, limitReached, none, own);
}

// Checks everything first, then draws the seed, then simulates, so a refused setting costs no run.
// The parameters must stay in the order of the py::arg list in bindRunPoint, which names them by
// position.
py::object runPoint(int fit_type, std::optional<double> dup_rate, double frac_ess, int g, double c,
                    int N, int L, double mu, double rho, double v, std::optional<int> effect_dist,
                    std::optional<std::uint64_t> seed, bool quick, bool series,
                    std::optional<double> burn_in, std::optional<double> interval,
                    std::optional<double> measurements, bool settle,
                    std::optional<double> precision, std::optional<double> max_generations,
                    std::optional<std::vector<std::string>> precision_columns, int replicates,
                    std::optional<double> dupRate, std::optional<int> EffectDist) {
  // Supplies the defaults for the two settings with an older name: they arrive as optionals, so
  // that a keyword left out can be told from one given.
  const PointArguments standard;
  PointArguments arguments = withSchedule(
      pointArguments(fit_type,
                     keywordOrOldName(dup_rate, dupRate, standard.dupRate, "dup_rate", "dupRate"),
                     frac_ess, g, c, N, L, mu, rho, v,
                     keywordOrOldName(effect_dist, EffectDist, standard.EffectDist, "effect_dist",
                                      "EffectDist"),
                     quick),
      {burn_in, interval, measurements});
  arguments.settle = settle;
  if (replicates < 1 || replicates > kMaxReplicates)
    throw py::value_error("replicates = " + std::to_string(replicates) +
                          " is not an integer from 1 to " + std::to_string(kMaxReplicates));
  if (replicates > 1 && series)
    throw py::value_error(
        "series=True does not go with replicates > 1: it records one population's "
        "measurements (run a replicate alone from its seed with series=True)");
  arguments.precision = precision;
  arguments.maxGenerations = max_generations;
  if (precision_columns) {
    std::string names;
    // Joins the list with commas: ["Ftot", "DistanceSelected"] becomes "Ftot,DistanceSelected". An
    // empty list becomes an empty string, which still counts as given.
    for (const std::string& name : *precision_columns) names += (names.empty() ? "" : ",") + name;
    arguments.precisionColumns = names;
  }
  // A refusal is thrown as std::invalid_argument, which pybind11 turns into ValueError.
  const PointRun run = pointRunFor(arguments);
  const std::uint64_t pointSeed = seedOrFresh(seed);
  if (replicates > 1) return runReplicates(run, pointSeed, replicates);
  // The recorder cuts the trait values into rows by this number, so it has to be the model's trait
  // count (g + 1, or g + 2 under fit_type 15) and not g.
  const std::size_t G = static_cast<std::size_t>(modelTraitCount(run.g, run.fit_type));
  std::optional<SeriesRecorder> recorder;
  if (series) recorder.emplace(run, G);

  PointResult result;
  bool interrupted = false;
  {
    // Lets other Python threads run meanwhile. The recorder stores plain vectors, so the hooks can
    // fill it without the lock; its DataFrames are made after this block.
    py::gil_scoped_release released;
    InterruptCheck check;
    std::ostream quiet(nullptr);  // the console's progress line has no reader here
    try {
      // Ctrl-C is noticed during the burn-in and the settling too: both report their progress.
      PointHooks hooks;
      hooks.observe = [&](const Measurement& m) {
        if (recorder) recorder->add(m);
        if (check.interrupted()) throw Interrupted{};
      };
      hooks.advanced = [&](unsigned long, unsigned long) {
        if (check.interrupted()) throw Interrupted{};
      };
      result = measurePoint(run, pointSeed, quiet, hooks);
    } catch (const Interrupted&) {
      // Only noted here, since the Python error can be raised only once the block's end has taken
      // the lock back.
      interrupted = true;
    }
  }
  if (interrupted) throw py::error_already_set();

  return pointResult(run, pointSeed, result, recorder);
}

// Derives the schedule through pointRunFor without simulating, so g, N, L and mu meet the same
// checks as in run_point and a refused value raises ValueError. The settings not taken here keep
// the defaults of PointArguments.
py::dict pointSchedule(int g, int N, int L, double mu, bool quick, std::optional<double> burn_in,
                       std::optional<double> interval, std::optional<double> measurements) {
  PointArguments a;
  a.g = g;
  a.N = N;
  a.L = L;
  a.mu = mu;
  a.quick = quick;
  const PointRun run = pointRunFor(withSchedule(a, {burn_in, interval, measurements}));
  py::dict schedule;
  schedule["t_intro"] = run.t_intro;
  schedule["t_interval"] = run.t_interval;
  schedule["n_measure"] = run.n_measure;
  return schedule;
}

}  // namespace

void bindRunPoint(py::module_& m) {
  // The first five fields as before; the others follow them, so that reading by name and by
  // index 0 .. 4 keeps working.
  m.attr("PointResult") = py::module_::import("collections")
                              .attr("namedtuple")("PointResult",
                                                  "data stat series traits seed data_se stat_se "
                                                  "settling settle_generations "
                                                  "settle_limit_reached precision replicates");
  // Pickle finds a class by its module and name, so this lets a PointResult be pickled and sent to
  // another process.
  m.attr("PointResult").attr("__module__") = "wftraits";

  // The landscapes that take a duplication rate and an essential fraction, from the table.
  static const std::string doc =
      R"(Runs one parameter point as the program's measurement run does.

The model gets g + 1 traits (g + 2 under fit_type 15); trait 0 is neutral, traits 1 .. g_ess
essential (g_ess = floor(frac_ess * g), 1 under fit_type 15). The population settles for the
burn-in and is measured n_measure times, t_interval generations apart (see point_schedule; quick
takes the program's --quick schedule). burn_in and interval (generations) and measurements (a
count) set these outright, as the program's --burn-in, --interval and --measurements do: a
given value wins over the formula and over quick, None keeps the formula. settle=True is the
program's --settle: after the burn-in the run goes on in windows of 200 intervals (at most 25)
until a window looks settled and agrees with the one before, and then measures. precision=REL
is the program's --precision: instead of n_measure measurements the point measures until the
relative standard error of its key columns (precision_columns, a list of the series' column
names; default ["Ftot", "DistanceSelected"]) is at most REL, checking at 200, 400, 800, ...
measurements, for at most max_generations generations of measurements (default ten times the
schedule's n_measure intervals). mu, rho, c and
v are population-scaled, as the program's constants. dup_rate (fit_type )" +
      fitTypeCodes(asksDuplicationRate) + ") and frac_ess (fit_type " +
      fitTypeCodes(asksEssentialFraction) + R"() follow the program's
dialog: a negative dup_rate means -1, a negative frac_ess 0.1. effect_dist is the program's
--effect-dist. dupRate and EffectDist, the older names of dup_rate and effect_dist, are still
taken. seed: the model's seed (its low 32 bits seed the engine); None draws a fresh one. A value
the program refuses raises ValueError with the program's reason.

Returns a PointResult (data, stat, series, traits, seed, data_se, stat_se, settling,
settle_generations, settle_limit_reached, precision, replicates):
  data, stat: the data record (one row) and the stat records (one row per trait) as pandas
    DataFrames with the files' columns, at full precision; for the same settings and seed the
    program writes the same numbers (CPUTimeSec aside).
  series, traits: with series=True, `series` holds one row per measurement (its number, the
    generations since the founding population, the population's figures of that moment, and
    as in the program's series file the selected traits' mean value GammaSelected, variance
    DeltaSelected and distance to the optimum DistanceSelected, and the neutral trait's mean
    GammaNeutral, under the file's column names), and `traits` one row per
    measurement and trait (mean and variance of the trait and of its fitness contribution, and
    its optimum); otherwise both are None.
  seed: the seed the point ran from.
  data_se, stat_se: the standard errors of the time averages (a jackknife over batches of
    consecutive measurements, allowing for their correlation), laid out as data and stat with
    the same columns, as the program's dataSE_ and statSE_ files: g, c, g_ess (and i, and c_i
    the trait's strength) as in data and stat, CPUTimeSec 0, NaN with fewer than two
    measurements.
  settling: whether the population had settled when the measurements began, as a dict with
    the keys of the program's run record: settled, decided (False when the series were too
    short to test, fewer than )" +
      std::to_string(shortestTestedSeries) + R"( measurements: the point is undecided, and
    settled is False), k (the leading measurements still settling), measurements,
    unsettled_series and series (per watched series: log_fitness, selected_trait_mean,
    selected_trait_variance, neutral_trait_mean, its verdict and test statistics; None for a
    statistic that is not finite).
  settle_generations: the generations run after the burn-in under settle=True (0 without).
  settle_limit_reached: whether settle=True ran all its windows without settling.
  precision: under precision=REL, the program's run-record object: target, reached,
    limit_reached (stopped by max_generations), measurements, generations, max_generations,
    batches, batch_length and per key column its mean, standard_error, relative_error and the
    figures behind them; None without.
  replicates: None for one population.

replicates=R > 1 runs the point as R independent populations, as the program's --replicates R
does, in parallel on the machine's cores: replicate 0 from the seed, replicate r from the low 32
bits of splitmix64(splitmix64(seed) + r) (a value already taken mixed again until it is new).
Then data and stat hold each column's mean over the replicates (CPUTimeSec their sum), data_se
and stat_se its between-replicate standard error (the standard deviation of the R values /
sqrt(R)), settling a dict of settled, decided (the least of the replicates' verdicts: settled
only if every replicate settled, undecided if none is still settling but one is undecided) and
replicates (each one's verdict), settle_generations the most of any replicate,
settle_limit_reached whether any reached it, precision None (under precision=REL each replicate
measures to its own precision, its object in its own result), series and traits None
(series=True is refused), and replicates a list of every replicate's own PointResult, its seed
among them: run_point(seed=that seed) alone gives the same result.

Runs without the interpreter lock: points run in parallel from several threads.)";
  // g and c have no default and must be given. dup_rate and effect_dist default to None, so that
  // the older names can stand in for them, while the signature shows the values that then apply,
  // 0.0 and 0.
  m.def("run_point", &runPoint, py::kw_only(), py::arg("fit_type") = 0,
        py::arg_v("dup_rate", py::none(), "0.0"), py::arg("frac_ess") = 0.0, py::arg("g"),
        py::arg("c"), py::arg("N") = 1000, py::arg("L") = 100, py::arg("mu") = 0.025,
        py::arg("rho") = 0.0, py::arg("v") = 0.0, py::arg_v("effect_dist", py::none(), "0"),
        py::arg("seed") = py::none(), py::arg("quick") = false, py::arg("series") = false,
        py::arg("burn_in") = py::none(), py::arg("interval") = py::none(),
        py::arg("measurements") = py::none(), py::arg("settle") = false,
        py::arg("precision") = py::none(), py::arg("max_generations") = py::none(),
        py::arg("precision_columns") = py::none(), py::arg("replicates") = 1,
        py::arg("dupRate") = py::none(), py::arg("EffectDist") = py::none(), doc.c_str());

  m.def("point_schedule", &pointSchedule, py::kw_only(), py::arg("g"), py::arg("N") = 1000,
        py::arg("L") = 100, py::arg("mu") = 0.025, py::arg("quick") = false,
        py::arg("burn_in") = py::none(), py::arg("interval") = py::none(),
        py::arg("measurements") = py::none(),
        "The schedule of a point with g traits as the program derives it: a dict of t_intro "
        "(burn-in generations), t_interval (generations between measurements) and n_measure. "
        "burn_in, interval and measurements given outright are applied as run_point applies "
        "them; settling under settle=True comes on top of t_intro.");

  // Reads the same header as the frames of run_point, so the list matches the columns of `data`
  // and `data_se`.
  m.def(
      "data_columns", [] { return headerNames(dataHeader(kParam1, kParam2)); },
      "The columns of the data file, in order.");
  // Likewise the columns of `stat` and `stat_se`, beginning with g, c, g_ess and the trait's i.
  m.def(
      "stat_columns", [] { return headerNames(statHeader(kParam1, kParam2)); },
      "The columns of the stat file, in order.");
  m.def(
      "landscapes",
      [] {
        // Built anew from the table at each call, so a caller may change the list without touching
        // the table.
        py::list rows;
        for (const FitTypeRecord& r : kFitTypes)
          rows.append(py::dict(py::arg("fit_type") = r.code, py::arg("name") = r.name,
                               py::arg("duplication") = r.takesDuplicationRate,
                               py::arg("essential_fraction") = r.takesEssentialFraction,
                               py::arg("pushed_back") = r.pushesBackEssentialGenes));
        return rows;
      },
      "The fitness landscapes as the program's --list-landscapes lists them: one dict per "
      "fit_type with its name and whether it takes dup_rate (duplication), takes frac_ess "
      "(essential_fraction) and pushes back its essential gene (pushed_back).");
}
