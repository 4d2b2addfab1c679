#include "interruption.hpp"

#include <atomic>
#include <csignal>

namespace {

// Written by the signal handler, read by the worker threads: a lock-free atomic is safe in both.
std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag must be lock-free");

extern "C" void onStopSignal(int) {
  stopFlag.store(true, std::memory_order_relaxed);
}

}  // namespace

void installStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes start again: the signal only sets the flag.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() {
  return stopFlag.load(std::memory_order_relaxed);
}

void requestStop() {
  stopFlag.store(true, std::memory_order_relaxed);
}
