// How the model reports what goes wrong: it never ends the process itself.
//
// A user error that the model cannot go on from (a setting that has no meaning under the chosen
// landscape, an unstable essential gene) raises a ModelError carrying the message exactly as
// the console shows it; the driver decides how to end the run. A broken invariant of the
// model's own data structures raises a ModelBug: it means a fault in this program, never in
// its input. Warnings, and the lost-gene marks of the statistics, go to the console through
// writeWarning alone.
#ifndef MODELMESSAGES_HPP
#define MODELMESSAGES_HPP

#include <stdexcept>
#include <string>

// An error of the model's settings; what() is the whole console message.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A broken invariant of the population's data structures (a fault of this program).
class ModelBug : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Writes a warning exactly as given (no line end added) to the error stream, in one piece.
void writeWarning(const std::string& text);

// The warnings of a model, each written at most once per model object.
enum class ModelWarning {
  kUndefinedLandscape,        // a trait scored under a landscape code that does not exist
  kEssentialGenesOutOfRange,  // the mixed landscape with a number of essential genes outside [0, g]
  kFiniteDuplicationRate,     // duplication at a finite rate, which the model does not have
  kNoEssentialGenes,          // lost genes without an essential gene to copy from
};
constexpr int kModelWarningKinds = 4;

// The console text of a warning.
const char* warningText(ModelWarning warning);

#endif
