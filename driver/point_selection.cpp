/*
 * Turns the text of a point list into a sorted list of distinct point indices. parsePointList
 * checks only the form and keeps ranges as pairs of ends; pointsToRun then holds each range
 * against the grid before expanding it, so a huge range is refused without filling memory.
 */
#include "point_selection.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include "number_text.hpp"
#include "run_refused.hpp"

namespace {

[[noreturn]] void refuse(const std::string& why) {
  throw RunRefused("Error in main(): " + why);
}

// A point index: -1 or above, a decimal integer without blanks.
bool parseIndex(const std::string& text, long long& value) {
  if (text.empty() || text != trimBlanks(text)) return false;
  if (text == "-1") {
    value = -1;
    return true;
  }
  const std::optional<std::uint64_t> v = readUnsigned64(text);
  // Values above INT64_MAX would not fit the signed result.
  if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return false;
  value = static_cast<long long>(*v);
  return true;
}

}  // namespace

bool parsePointList(const std::string& text, std::vector<PointRange>& ranges) {
  ranges.clear();
  // getline yields no item after a final comma, so "1," would otherwise pass as "1".
  if (text.empty() || text.back() == ',') return false;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, ',');) {
    // A range "a-b"; the first '-' may be the sign of a, as in "-1-3".
    const std::size_t dash = item.find('-', 1);
    PointRange r;
    if (dash == std::string::npos) {
      if (!parseIndex(item, r.first)) return false;
      r.last = r.first;
    } else if (!parseIndex(item.substr(0, dash), r.first) ||
               !parseIndex(item.substr(dash + 1), r.last) || r.last < r.first) {
      return false;
    }
    ranges.push_back(r);
  }
  return !ranges.empty();
}

std::vector<int> pointsToRun(const std::string* list, int n_param) {
  std::vector<int> points;
  if (list == nullptr) {
    for (int i = -1; i < n_param; ++i) points.push_back(i);
    return points;
  }
  std::vector<PointRange> ranges;
  if (!parsePointList(*list, ranges))
    refuse("the point list '" + *list +
           "' (--points) is malformed (expected indices and ranges such as -1,0-4,27)");
  std::set<int> chosen;
  for (const PointRange& r : ranges) {
    // Only the upper end needs a check, since parseIndex admits nothing below -1. It also keeps
    // the cast to int below in range.
    if (r.last >= n_param)
      refuse("point " + std::to_string(r.last) + " lies outside the grid (-1 .. " +
             std::to_string(n_param - 1) + ")");
    for (long long i = r.first; i <= r.last; ++i) chosen.insert(static_cast<int>(i));
  }
  points.assign(chosen.begin(), chosen.end());
  return points;
}
