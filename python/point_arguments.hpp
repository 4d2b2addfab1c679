// A parameter point as the Python module takes it: the keyword arguments of run_point and
// Model, checked by the program's own rules for its options and answers, and turned into the
// measurement run the sweep would make of them.
#ifndef POINT_ARGUMENTS_HPP
#define POINT_ARGUMENTS_HPP

#include <cstdint>
#include <optional>
#include <string>

#include "experiment.hpp"

// The keyword arguments; mu, rho, c and v population-scaled, as the program holds them.
struct PointArguments {
  int fit_type = 0;
  double dupRate = 0.0;   // only for fit_type 1, 13 and 15; negative: -1
  double frac_ess = 0.0;  // only for fit_type 13; negative: 0.1
  int g = 4;
  double c = 20.0;
  int N = 1000;
  int L = 100;
  double mu = 0.025;
  double rho = 0.0;
  double v = 0.0;
  int EffectDist = 0;
  bool quick = false;  // the program's --quick schedule
  // The schedule given outright, as --burn-in, --interval and --measurements give it: whole
  // numbers held as doubles until the program's rules have checked them; none takes the
  // program's formula.
  std::optional<double> burnIn, interval, measurements;
  bool settle = false;  // the program's --settle
  // The program's --precision, --max-generations and --precision-columns (comma-separated).
  std::optional<double> precision, maxGenerations;
  std::optional<std::string> precisionColumns;
};

// The measurement run of the point: its constants, g_ess and schedule exactly as the sweep
// derives them (values of the schedule given outright win over the formulas and --quick). Throws
// std::invalid_argument with the program's reason, naming the argument, for a value that the
// program refuses.
PointRun pointRunFor(const PointArguments& arguments);

// The given seed, or a fresh 32-bit one from the system's entropy source, as the program draws.
std::uint64_t seedOrFresh(const std::optional<std::uint64_t>& seed);

#endif
