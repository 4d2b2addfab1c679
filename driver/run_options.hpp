// Which points of the grid a run takes (--points), and the seeds file of an earlier run that a
// replay reads (--seeds-from). Both are read and checked completely before any file is touched.
#ifndef RUN_OPTIONS_HPP
#define RUN_OPTIONS_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A range of point indices "a-b" (a single index has first == last).
struct PointRange {
  long long first, last;
};

// Parses a list such as "-1,0-4,27" into its ranges without expanding them; false when
// malformed (an empty item, a reversed range, an index below -1 or beyond 64 bits).
bool parsePointList(const std::string& text, std::vector<PointRange>& ranges);

// The points a run of a grid with n_param points takes: every point -1 .. n_param - 1 without a
// list, else the listed ones in ascending order without repeats. Throws RunRefused for a
// malformed list or an index outside the grid (checked before anything is expanded).
std::vector<int> pointsToRun(const std::string* list, int n_param);

// One line of a seeds file: the point's g, c and g_ess as written, and its seed.
struct RecordedSeed {
  std::string g, c;
  int g_ess = 0;
  std::uint64_t seed = 0;
};

// Reads a seeds file (header "i\tg\tc\tg_ess\tseed", then complete lines, each ended by a line
// end). Throws RunRefused when it cannot be read or a line is malformed or repeated.
std::map<int, RecordedSeed> readSeedsFile(const std::string& path);

#endif
