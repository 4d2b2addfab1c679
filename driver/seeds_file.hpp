// The seeds file, steadystate/seeds_<tail>: one line per started point with the seed it drew,
// written by the sweep and read back by --seeds-from (a replay) and --resume (a continuation).
//
// Writer and reader live here together, so that what a run writes is exactly what both readers
// accept: a header "i\tg\tc\tg_ess\tseed", then one line per point, five tab-separated fields
// without blanks, each line ended by a line end.
#ifndef SEEDS_FILE_HPP
#define SEEDS_FILE_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "experiment.hpp"

// One line of a seeds file: the point's g, c and g_ess as written, and its seed.
struct RecordedSeed {
  std::string g, c;
  int g_ess = 0;
  std::uint64_t seed = 0;
};

// The header line of the seeds file.
const char* seedsHeader();
// The seeds file's line of a point: i, g, c, g_ess and the seed.
std::string seedLine(int i, const PointSettings& p, std::uint64_t seed);
// The point's g, c and g_ess as the seeds file writes them.
RecordedSeed pointAsRecorded(const PointSettings& p);

// A seeds file's text as read, or where it breaks the format.
struct SeedsText {
  enum class Problem { none, noHeader, incompleteLastLine, malformedLine, repeatedPoint };
  struct Line {
    int i;
    RecordedSeed recorded;
    std::string text;  // the line as written, without its line end
  };
  std::vector<Line> lines;  // the complete point lines, in the file's order
  Problem problem = Problem::none;
  int problemLine = 0;   // the line (from 1, the header's) where the problem lies
  int problemPoint = 0;  // the point that appears twice
};

// Reads the text of a seeds file up to its first problem. A last line without its line end is
// a seed cut off while being written: Problem::incompleteLastLine, every line before it read.
SeedsText parseSeedsText(const std::string& text);

// Reads the seeds file of an earlier run for a replay (--seeds-from). Throws RunRefused when it
// cannot be read or breaks the format anywhere.
std::map<int, RecordedSeed> readSeedsFile(const std::string& path);

#endif
