// A request to stop the run (SIGINT, SIGTERM), taken up between two steps of every running
// point: under --checkpoint each of them saves its state and the run ends with an
// "Interrupted" line, to be continued by --resume.
#ifndef INTERRUPTION_HPP
#define INTERRUPTION_HPP

// From now on SIGINT and SIGTERM set the stop request instead of ending the process.
void installStopHandlers();
// Whether a stop was requested (safe on any thread).
bool stopRequested();
// Requests the stop as the signals do (for tests and fault injection).
void requestStop();

#endif
