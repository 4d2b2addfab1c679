// A run refused before the sweep starts: bad options, bad answers, files that are in use or must
// not be overwritten. The driver checks everything before any output file is created or
// truncated, so ending here leaves every existing file as it was.
#ifndef RUN_REFUSED_HPP
#define RUN_REFUSED_HPP

#include <stdexcept>
#include <string>

class RunRefused : public std::runtime_error {
 public:
  // `message` is the whole "Error in ..." line without its line end; an empty message ends the
  // run quietly (the user answered no to the overwrite question).
  explicit RunRefused(const std::string& message) : std::runtime_error(message) {}
};

#endif
