#include "process_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

[[noreturn]] void flushAndExit() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(1);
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

void exitWithStatusOne() {
#pragma omp critical
  flushAndExit();
  std::abort();  // not reached
}
