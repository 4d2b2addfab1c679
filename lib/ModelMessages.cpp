/*
 * Supplies the console side of the model's reports: a fixed text for each warning kind, and one
 * unadorned write to the error stream.
 */
#include "ModelMessages.hpp"

#include <iostream>

void writeWarning(const std::string& text) {
  std::cerr << text;
}

const char* warningText(ModelWarning warning) {
  switch (warning) {
    case ModelWarning::kUndefinedLandscape:
      return "Warning in WrightFisherTrais.hpp::fitnessFuncTrait: specified fitness type not "
             "defined.\n";
    case ModelWarning::kEssentialGenesOutOfRange:
      return "Warning in WrightFisherTraits::fitnessFuncTrait: # of essential genes out of range "
             "[0,g]\n";
    case ModelWarning::kFiniteDuplicationRate:
      return "\nWarning in WrightFisherTraitsHap::applyDuplications(): finite duplication rate "
             "not yet implemented.";
    case ModelWarning::kNoEssentialGenes:
      return "Warning in WrightFisherTraitsHap::applyDuplications(): no essential genes to copy "
             "from; lost genes stay lost.\n";
  }
  // Reached only by a value outside the four enumerators; the empty text then prints nothing.
  return "";
}
