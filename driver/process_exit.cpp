/*
 * Each ending enters the unnamed critical section and doesn't leave it, so threads waiting to
 * write a record stay blocked until the process is gone.
 */
#include "process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

[[noreturn]] void flushAndExit(int status = 1) {
  std::cout.flush();
  std::cerr.flush();
  // std::_Exit flushes nothing, so buffered C output must go out first.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void exitWithError(const std::string& message) {
#pragma omp critical
  {
    std::cerr << message;
    flushAndExit();
  }
  std::abort();  // not reached
}

void exitWithStatus(const std::string& message, int status) {
#pragma omp critical
  {
    std::cerr << message;
    flushAndExit(status);
  }
  std::abort();  // not reached
}

void exitWithStatusOne() {
#pragma omp critical
  flushAndExit();
  std::abort();  // not reached
}
