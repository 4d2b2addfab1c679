// The info file, steadystate/info_<tail>: the header and the single record of the constants
// and answers every point of the run shares.
#ifndef INFO_FILE_HPP
#define INFO_FILE_HPP

#include <ostream>
#include <string>

#include "experiment.hpp"
#include "filehandler.hpp"

// The header and the single record of the info file.
void writeInfoRecord(std::ostream& infoOut, const ModelConstants& constants,
                     const LandscapeAnswers& answers);
// The same as text.
std::string infoRecord(const ModelConstants& constants, const LandscapeAnswers& answers);

// --resume: throws RunRefused unless the set's info file holds this run's info record.
void requireRecordedInfo(const OutputSet& files, const ModelConstants& constants,
                         const LandscapeAnswers& answers);

#endif
