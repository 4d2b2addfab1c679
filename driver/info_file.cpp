/*
 * Formats the constants and answers that a run's points share as one tab-separated header and
 * record, and compares that same text with the info file on disk before an interrupted run is
 * continued.
 */
#include "info_file.hpp"

#include <sstream>

#include "run_refused.hpp"
#include "text_files.hpp"

void writeInfoRecord(std::ostream& infoOut, const ModelConstants& k,
                     const LandscapeAnswers& answers) {
  infoOut << "N \tL \tmu \trho \tVarEstar \tEstarBar \tduplicationEdge \tv \tEffectDist\t fit_type "
             "\t fracEss"
          << std::endl;
  infoOut << k.N << "\t" << k.L << "\t" << k.mu << "\t" << k.rho << "\t" << k.VarEstar << "\t"
          << k.EstarBar << "\t" << k.duplicationEdge << "\t" << k.v << "\t" << k.EffectDist << "\t"
          << answers.fit_type << "\t" << answers.frac_ess << std::endl;
}

std::string infoRecord(const ModelConstants& constants, const LandscapeAnswers& answers) {
  std::ostringstream text;
  writeInfoRecord(text, constants, answers);
  return text.str();
}

void requireRecordedInfo(const OutputSet& files, const ModelConstants& constants,
                         const LandscapeAnswers& answers) {
  // The whole text is compared, header included, so a change to the columns or the number format
  // above also turns away info files written before it.
  if (readWholeFile(files.info(), kSmallFileBytes) != infoRecord(constants, answers))
    throw RunRefused("Error in main(): --resume: " + files.info() +
                     " is not the info record of this run's set-up");
}
