// The console dialog: the questions of the start-up, the info record and the parameter grid.
#ifndef DIALOG_HPP
#define DIALOG_HPP

#include <iostream>

#include "experiment_constants.hpp"

// The answers that shape the landscape, after the replacement of negative answers.
struct LandscapeAnswers {
  int fit_type = 0;
  double dupRate = 0.0;
  double frac_ess = 0.0;
};

// The two axes of the sweep: selection strengths c and numbers of traits g.
struct ParameterGrid {
  int n_c = 5;
  double c_min = 0.0;
  double c_max = 0.0;
  double c_fac = 0.0;
  int g_min = 4;
  int g_max = 10001;
  int g_fac = 4;
  int n_g = 0;
  int n_param = 0;
  int g_m = -1;  // the answer as typed
};

// Prints the note line and asks fit_type, dupRate and frac_ess (the last two only where they
// matter). Ends the process with status 1 on unreadable input or frac_ess above 1.
LandscapeAnswers askLandscape(std::istream& in, std::ostream& err);

// The header and the single record of the info file.
void writeInfoRecord(std::ostream& infoOut, const ModelConstants& constants,
                     const LandscapeAnswers& answers);

// Computes the grid, asks g_m, and echoes the grid size and the answers.
ParameterGrid askGrid(const ModelConstants& constants, const LandscapeAnswers& answers,
                      std::istream& in, std::ostream& err);

#endif
