/*
 * Asks the start-up questions on an input stream and turns the answers into the landscape settings
 * and the sweep's parameter grid. askLandscape comes first, since the info record and the grid's
 * echo both take its answers. Questions go to a separate stream, so piped answers work as long as
 * they follow the order of the questions actually asked.
 */
#include "dialog.hpp"

#include <cmath>
#include <sstream>
#include <string>

#include "ProcessExit.hpp"

namespace {

// Extraction skips white space, so answers may stand on one line or on several. End of input fails
// like unreadable text and ends the process.
template <class T>
T readAnswer(std::istream& in, const char* name, const char* expected) {
  T value;
  if (!(in >> value)) {
    std::ostringstream message;
    message << "\nError in main(): could not read " << name << " (expected " << expected << ").\n";
    exitWithError(message.str());
  }
  return value;
}

}  // namespace

LandscapeAnswers askLandscape(std::istream& in, std::ostream& err) {
  LandscapeAnswers answers;
  err << "Note: the recombination rate rho can be set in the code before compilation.\n";

  err << "Select type of fitness landscape (0: quadratic, 1: folding landscape, 3: exp.-approx, "
         "5: step function, 13: folding landscape and exp. approx for essential genes):\t ";
  answers.fit_type = readAnswer<int>(in, "fit_type", "an integer");
  if (answers.fit_type < 0) answers.fit_type = 0;

  answers.dupRate = 0.0;
  // Other types ask no rate, so scripted input must not hold one for them; it would be taken as
  // the answer to the next question.
  if (answers.fit_type == 1 || answers.fit_type == 13 || answers.fit_type == 15) {
    err << "Duplication rate after gene loss (-1.: immediately after loss): ";
    answers.dupRate = readAnswer<double>(in, "dupRate", "a number");
  }
  // Folds all negative rates into the one value -1, so an answer of -0.3 also means immediately.
  if (answers.dupRate < 0) answers.dupRate = -1.0;

  answers.frac_ess = 0.0;
  if (answers.fit_type == 13) {
    err << "fraction of essential genes (negative input makes standard: 0.1)? ";
    answers.frac_ess = readAnswer<double>(in, "frac_ess", "a number");
  }
  // The 0 of types that skip the question passes through; only a typed negative becomes 0.1.
  if (answers.frac_ess < 0) answers.frac_ess = 0.1;
  if (answers.frac_ess > 1) {
    std::ostringstream message;
    message << "\nError in main(): frac_ess = " << answers.frac_ess
            << " is above 1; a point cannot have more essential genes than genes.\n";
    exitWithError(message.str());
  }
  return answers;
}

void writeInfoRecord(std::ostream& infoOut, const ModelConstants& k,
                     const LandscapeAnswers& answers) {
  infoOut << "N \tL \tmu \trho \tVarEstar \tEstarBar \tduplicationEdge \tv \tEffectDist\t fit_type "
             "\t fracEss"
          << std::endl;
  infoOut << k.N << "\t" << k.L << "\t" << k.mu << "\t" << k.rho << "\t" << k.VarEstar << "\t"
          << k.EstarBar << "\t" << k.duplicationEdge << "\t" << k.v << "\t" << k.EffectDist << "\t"
          << answers.fit_type << "\t" << answers.frac_ess << std::endl;
}

ParameterGrid askGrid(const ModelConstants& k, const LandscapeAnswers& answers, std::istream& in,
                      std::ostream& err) {
  ParameterGrid grid;
  grid.n_c = 5;
  grid.c_min = 2e-4 * k.N;
  grid.c_max = k.N + k.N;
  // The n_c values have n_c - 1 steps between them. For N = 1000, c runs from 0.2 to 2000, a ratio
  // of 10^4 over 4 steps, so the factor is 10.
  grid.c_fac = std::pow(grid.c_max / grid.c_min, 1.0 / (grid.n_c - 1));
  grid.g_min = 4;
  grid.g_max = 10001;
  grid.g_fac = 4;
  // g_max / g_min is an integer division: g_max only bounds the number of g values.
  grid.n_g = static_cast<int>(1.0 + std::log(grid.g_max / grid.g_min) / std::log(grid.g_fac));

  grid.g_m = -1;
  err << "g traits (<=0: take set of g's set at compilation): ";
  grid.g_m = readAnswer<int>(in, "g_m", "an integer");
  // One typed g shrinks this axis to a single value, leaving n_c points in the grid.
  if (grid.g_m > 0) {
    grid.g_min = grid.g_m;
    grid.g_max = grid.g_m;
    grid.n_g = 1;
  }
  grid.n_param = grid.n_c * grid.n_g;

  err << "No of parameters: " << grid.n_param << "\tn_c = " << grid.n_c << "\t n_g = " << grid.n_g
      << std::endl;
  err << "\nControl input:\t fit_type = " << answers.fit_type << "\tdupRate = " << answers.dupRate
      << "\tfrac_ess = " << answers.frac_ess << "\tg_m = " << grid.g_m << std::endl
      << std::endl;
  return grid;
}
