// The experiment's set-up from the command line: the model constants, the lists of g and c
// values of the grid, and the points' schedule. Checked completely before the first question.
#ifndef EXPERIMENT_OPTIONS_HPP
#define EXPERIMENT_OPTIONS_HPP

#include <cstddef>
#include <optional>
#include <vector>

#include "command_line.hpp"
#include "experiment.hpp"

struct ExperimentOptions {
  ModelConstants constants;
  std::optional<std::vector<double>> gList;  // --g-list, else the compiled set
  std::optional<std::vector<double>> cList;  // --c-list, else 2N / 10^k
  Schedule schedule;                         // shortened under --quick, set by --burn-in, ...
};

// Throws RunRefused with an "Error in main(): ..." line naming the option for a value that is
// not a number of its kind or lies outside what the model can run.
ExperimentOptions readExperimentOptions(const CommandLine& line);

// The most points a grid may have (the point index is an int, and each point is one job).
constexpr std::size_t kMaxGridPoints = 1000000;

#endif
