// SIGINT and SIGTERM (a Ctrl-C, a cluster's time limit, a kill without -9) ask a sweep to stop:
// the running points end at their next step, and the run ends with a line saying so and its
// record marked interrupted, so that it does not look alive and --resume continues it.
#ifndef STOP_SIGNALS_HPP
#define STOP_SIGNALS_HPP

// From here on SIGINT and SIGTERM set the stop request instead of ending the process.
void catchStopSignals();
// The signal that asked the run to stop, or 0.
int stopRequested();
// "SIGINT", "SIGTERM", or "signal N".
const char* signalName(int signal);

#endif
