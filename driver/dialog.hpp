// The console dialog: the questions of the start-up and the parameter grid.
//
// Every answer is a whole line holding one number; an answer may also come from the command
// line, and then its question is not asked. What the model cannot run is refused here, before
// any file is touched.
#ifndef DIALOG_HPP
#define DIALOG_HPP

#include <iostream>
#include <vector>

#include "command_line.hpp"
#include "experiment.hpp"
#include "experiment_options.hpp"

// Prints the note line on rho (unless --rho gave it) and asks fit_type, dupRate and frac_ess (the
// last two only where they matter), unless the command line answers them. Throws RunRefused for an
// unreadable answer, a landscape the model does not have, a finite duplication rate or frac_ess
// above 1.
LandscapeAnswers askLandscape(std::istream& in, std::ostream& err,
                              const CommandLine& given = CommandLine());

// Computes the grid (from the lists of the options where given) and asks g_m (unless the
// command line answers it); a g_m above 0 makes the g axis that single value. Throws RunRefused
// for an unreadable answer or a g_m above maxTraitsPerPoint.
ParameterGrid askGrid(const ExperimentOptions& options, std::istream& in, std::ostream& err,
                      const CommandLine& given = CommandLine());

// The echo of the grid size and the answers.
void echoAnswers(const ParameterGrid& grid, const LandscapeAnswers& answers, std::ostream& err);

#endif
