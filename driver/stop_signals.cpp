/*
 * Turns SIGINT and SIGTERM into a flag to be polled, since a signal handler may do little more
 * than set a volatile sig_atomic_t.
 */
#include "stop_signals.hpp"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal) {
  stopSignal = signal;
}

}  // namespace

void catchStopSignals() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

int stopRequested() {
  return stopSignal;
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}
