// run_point: one parameter point through the program's measurement run, its records as pandas
// DataFrames with the files' columns, and optionally every measurement as a time series.
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "bindings.hpp"
#include "result_records.hpp"
#include "varntraits.hpp"

namespace {

// The names the sweep gives its two swept parameters in the headers.
constexpr const char* kParam1 = "g";
constexpr const char* kParam2 = "c";

std::vector<std::string> headerNames(const std::string& header) {
  std::vector<std::string> names;
  std::istringstream line(header.substr(0, header.find('\n')));
  for (std::string name; std::getline(line, name, '\t');) names.push_back(name);
  return names;
}

py::object dataFrame(const std::vector<std::string>& names, const std::vector<py::object>& cols) {
  py::dict columns;
  for (std::size_t k = 0; k < names.size(); ++k) columns[py::str(names[k])] = cols[k];
  return py::module_::import("pandas").attr("DataFrame")(columns, py::arg("columns") = names);
}

// The data record: g, c, g_ess, then the data columns at full precision.
py::object dataRecordFrame(const PointRun& r, const PointSums& s) {
  std::vector<py::object> cols{arrayOf(std::vector<std::int64_t>{r.g}),
                               arrayOf(std::vector<double>{r.c}),
                               arrayOf(std::vector<std::int64_t>{r.g_ess})};
  for (const DataColumn& c : dataColumns())
    cols.push_back(arrayOf(std::vector<double>{c.value(s)}));
  return dataFrame(headerNames(dataHeader(kParam1, kParam2)), cols);
}

// The stat records: g, c, g_ess and the trait i, then the stat columns, trait 0 first.
py::object statRecordsFrame(const PointRun& r, const PointSums& s) {
  const std::size_t G = s.Gamma.size();
  std::vector<std::int64_t> traits(G);
  for (std::size_t t = 0; t < G; ++t) traits[t] = static_cast<std::int64_t>(t);
  std::vector<py::object> cols{
      arrayOf(std::vector<std::int64_t>(G, r.g)), arrayOf(std::vector<double>(G, r.c)),
      arrayOf(std::vector<std::int64_t>(G, r.g_ess)), arrayOf(std::move(traits))};
  for (const StatColumn& c : statColumns()) {
    std::vector<double> values(G);
    for (std::size_t t = 0; t < G; ++t) values[t] = c.value(s, t);
    cols.push_back(arrayOf(std::move(values)));
  }
  return dataFrame(headerNames(statHeader(kParam1, kParam2)), cols);
}

// The columns of the time series, named as the files name their averages.
struct PopulationSeries {
  const char* name;
  double (*value)(const Measurement&);
};
const PopulationSeries kPopulationSeries[] = {
    {"Ftot", [](const Measurement& m) { return m.meanFitness; }},
    {"FtotDiv", [](const Measurement& m) { return m.varFitness; }},
    {"Phi", [](const Measurement& m) { return m.fluxTotal; }},
    {"PhiSel", [](const Measurement& m) { return m.fluxSel; }},
    {"PhiMut", [](const Measurement& m) { return m.fluxMut; }},
    {"NoBene", [](const Measurement& m) { return (double)m.beneficial; }},
    {"MeanSb", [](const Measurement& m) { return m.meanBeneficial; }},
    {"SbSq", [](const Measurement& m) { return m.sqBeneficial; }},
    {"Duplications", [](const Measurement& m) { return (double)m.duplications; }},
};
struct TraitSeries {
  const char* name;
  const std::vector<double>& (*values)(const Measurement&);
};
const TraitSeries kTraitSeries[] = {
    {"Gamma", [](const Measurement& m) -> const std::vector<double>& { return m.meanPhenotypes; }},
    {"Delta", [](const Measurement& m) -> const std::vector<double>& { return m.varPhenotypes; }},
    {"F",
     [](const Measurement& m) -> const std::vector<double>& { return m.meanFitnessPhenotypes; }},
    {"FDiv",
     [](const Measurement& m) -> const std::vector<double>& { return m.varFitnessPhenotypes; }},
    {"optimum", [](const Measurement& m) -> const std::vector<double>& { return m.optima; }},
};
constexpr std::size_t kPopulationColumns = sizeof(kPopulationSeries) / sizeof(kPopulationSeries[0]);
constexpr std::size_t kTraitColumns = sizeof(kTraitSeries) / sizeof(kTraitSeries[0]);

// Keeps every measurement of a run, column by column, until the DataFrames are made.
class SeriesRecorder {
 public:
  SeriesRecorder(const PointRun& r, std::size_t G) : run(r), G(G) {
    for (auto& column : population) column.reserve(r.n_measure);
    for (auto& column : traits) column.reserve(r.n_measure * G);
  }

  void add(const Measurement& m) {
    ++measurements;
    for (std::size_t k = 0; k < kPopulationColumns; ++k)
      population[k].push_back(kPopulationSeries[k].value(m));
    for (std::size_t k = 0; k < kTraitColumns; ++k) {
      const std::vector<double>& values = kTraitSeries[k].values(m);
      traits[k].insert(traits[k].end(), values.begin(), values.end());
    }
  }

  // One row per measurement: its number, the generation it was taken at, then the population's
  // figures.
  py::object populationFrame() {
    std::vector<std::string> names{"measurement", "generation"};
    std::vector<py::object> cols{arrayOf(measurementNumbers(1)), arrayOf(generations(1))};
    for (std::size_t k = 0; k < kPopulationColumns; ++k) {
      names.push_back(kPopulationSeries[k].name);
      cols.push_back(arrayOf(std::move(population[k])));
    }
    return dataFrame(names, cols);
  }

  // One row per measurement and trait, trait 0 first within a measurement.
  py::object traitFrame() {
    std::vector<std::int64_t> trait(measurements * G);
    for (std::size_t row = 0; row < trait.size(); ++row)
      trait[row] = static_cast<std::int64_t>(row % G);
    std::vector<std::string> names{"measurement", "generation", "i"};
    std::vector<py::object> cols{arrayOf(measurementNumbers(G)), arrayOf(generations(G)),
                                 arrayOf(std::move(trait))};
    for (std::size_t k = 0; k < kTraitColumns; ++k) {
      names.push_back(kTraitSeries[k].name);
      cols.push_back(arrayOf(std::move(traits[k])));
    }
    return dataFrame(names, cols);
  }

 private:
  std::vector<std::int64_t> measurementNumbers(std::size_t repeat) const {
    std::vector<std::int64_t> m(measurements * repeat);
    for (std::size_t row = 0; row < m.size(); ++row)
      m[row] = static_cast<std::int64_t>(row / repeat);
    return m;
  }
  // Generations since the founding population: the burn-in, then whole intervals.
  std::vector<std::int64_t> generations(std::size_t repeat) const {
    std::vector<std::int64_t> t = measurementNumbers(repeat);
    for (std::int64_t& x : t) x = static_cast<std::int64_t>(run.t_intro + (x + 1) * run.t_interval);
    return t;
  }

  const PointRun run;
  const std::size_t G;
  std::size_t measurements = 0;
  std::vector<double> population[kPopulationColumns];
  std::vector<double> traits[kTraitColumns];
};

struct Interrupted {};

py::object runPoint(int fit_type, double dupRate, double frac_ess, int g, double c, int N, int L,
                    double mu, double rho, double v, int EffectDist,
                    std::optional<std::uint64_t> seed, bool quick, bool series) {
  const PointRun run = pointRunFor(
      pointArguments(fit_type, dupRate, frac_ess, g, c, N, L, mu, rho, v, EffectDist, quick));
  const std::uint64_t pointSeed = seedOrFresh(seed);
  const std::size_t G = static_cast<std::size_t>(modelTraitCount(run.g, run.fit_type));
  std::optional<SeriesRecorder> recorder;
  if (series) recorder.emplace(run, G);

  PointSums sums(1);
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    InterruptCheck check;
    std::ostream quiet(nullptr);  // the console's progress line has no reader here
    try {
      PointHooks hooks;
      hooks.observe = [&](const Measurement& m) {
        if (recorder) recorder->add(m);
        if (check.interrupted()) throw Interrupted{};
      };
      sums = measurePoint(run, pointSeed, quiet, hooks).sums;
    } catch (const Interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted) throw py::error_already_set();

  py::object none = py::none();
  return py::module_::import("wftraits")
      .attr("PointResult")(dataRecordFrame(run, sums), statRecordsFrame(run, sums),
                           recorder ? recorder->populationFrame() : none,
                           recorder ? recorder->traitFrame() : none, pointSeed);
}

py::dict pointSchedule(int g, int N, int L, double mu, bool quick) {
  PointArguments a;
  a.g = g;
  a.N = N;
  a.L = L;
  a.mu = mu;
  a.quick = quick;
  const PointRun run = pointRunFor(a);
  py::dict schedule;
  schedule["t_intro"] = run.t_intro;
  schedule["t_interval"] = run.t_interval;
  schedule["n_measure"] = run.n_measure;
  return schedule;
}

}  // namespace

void bindRunPoint(py::module_& m) {
  m.attr("PointResult") = py::module_::import("collections")
                              .attr("namedtuple")("PointResult", "data stat series traits seed");
  m.attr("PointResult").attr("__module__") = "wftraits";

  m.def("run_point", &runPoint, py::kw_only(), py::arg("fit_type") = 0, py::arg("dupRate") = 0.0,
        py::arg("frac_ess") = 0.0, py::arg("g"), py::arg("c"), py::arg("N") = 1000,
        py::arg("L") = 100, py::arg("mu") = 0.025, py::arg("rho") = 0.0, py::arg("v") = 0.0,
        py::arg("EffectDist") = 0, py::arg("seed") = py::none(), py::arg("quick") = false,
        py::arg("series") = false,
        R"(Runs one parameter point as the program's measurement run does.

The model gets g + 1 traits (g + 2 under fit_type 15); trait 0 is neutral, traits 1 .. g_ess
essential (g_ess = floor(frac_ess * g), 1 under fit_type 15). The population settles for the
burn-in and is measured n_measure times, t_interval generations apart (see point_schedule; quick
takes the program's --quick schedule). mu, rho, c and v are population-scaled, as
the program's constants. dupRate (fit_type 1, 13, 15) and frac_ess (fit_type 13) follow the
program's dialog: a negative dupRate means -1, a negative frac_ess 0.1. seed: the model's seed
(its low 32 bits seed the engine); None draws a fresh one.

Returns a PointResult (data, stat, series, traits, seed): the data record (one row) and the stat
records (one row per trait) as pandas DataFrames with the files' columns, at full precision;
for the same settings and seed the program writes the same numbers (CPUTimeSec aside). With
series=True, `series` holds one row per measurement (the population's figures of that moment)
and `traits` one row per measurement and trait (mean and variance of the trait and of its
fitness contribution, and its optimum); otherwise both are None.

Runs without the interpreter lock: points run in parallel from several threads.)");

  m.def("point_schedule", &pointSchedule, py::kw_only(), py::arg("g"), py::arg("N") = 1000,
        py::arg("L") = 100, py::arg("mu") = 0.025, py::arg("quick") = false,
        "The schedule of a point with g traits as the program derives it: a dict of t_intro "
        "(burn-in generations), t_interval (generations between measurements) and n_measure.");

  m.def(
      "data_columns", [] { return headerNames(dataHeader(kParam1, kParam2)); },
      "The columns of the data file, in order.");
  m.def(
      "stat_columns", [] { return headerNames(statHeader(kParam1, kParam2)); },
      "The columns of the stat file, in order.");
}
