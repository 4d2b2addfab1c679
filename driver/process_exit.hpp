// The one way this program ends after an error: the message reaches the console whole, every
// record line already written stays intact in the output files, and the exit status is 1.
//
// Points run on several worker threads, so an error on one of them must not race with the
// others' output or with static destructors (as std::exit would). The ending takes the same
// critical section under which whole records are written, so no record is cut in half, flushes
// the standard streams and leaves with std::_Exit.
#ifndef PROCESS_EXIT_HPP
#define PROCESS_EXIT_HPP

#include <string>

// Writes `message` exactly as given (no line end added) to the error stream, then ends the
// process with status 1. Must not be called from inside the unnamed critical section.
[[noreturn]] void exitWithError(const std::string& message);

// The same with another exit status (128 + the signal for a run stopped by a signal).
[[noreturn]] void exitWithStatus(const std::string& message, int status);

// Ends the process with status 1 without a message (a refused overwrite).
[[noreturn]] void exitWithStatusOne();

#endif
