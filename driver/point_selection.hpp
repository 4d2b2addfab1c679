// Which points of the grid a run takes (--points), read and checked completely before any file
// is touched.
#ifndef POINT_SELECTION_HPP
#define POINT_SELECTION_HPP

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

#endif
