/*
 * Turns the text of a point list and of a seeds file into checked values, and throws RunRefused at
 * the first thing wrong, so a caller gets either a whole result or none. Both paths read indices
 * through parseIndex, which works in 64 bits; each caller bounds the value before narrowing it to
 * int. No state is kept between calls.
 */
#include "run_options.hpp"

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
  // A larger value would not fit the signed result of the cast below.
  if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return false;
  value = static_cast<long long>(*v);
  return true;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
  // getline yields no field after a final tab: "a\t" gives only "a". The empty one is added here
  // so that the field count is right.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

}  // namespace

bool parsePointList(const std::string& text, std::vector<PointRange>& ranges) {
  ranges.clear();
  // getline would silently drop the empty item after a final comma; one in the middle, as in
  // "1,,2", reaches parseIndex and fails there.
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
  // The set sorts and merges overlaps: "2-4,0,3" gives 0, 2, 3, 4.
  std::set<int> chosen;
  for (const PointRange& r : ranges) {
    // Must come before the loop: it keeps a huge range from being expanded and the cast to int in
    // range.
    if (r.last >= n_param)
      refuse("point " + std::to_string(r.last) + " lies outside the grid (-1 .. " +
             std::to_string(n_param - 1) + ")");
    for (long long i = r.first; i <= r.last; ++i) chosen.insert(static_cast<int>(i));
  }
  points.assign(chosen.begin(), chosen.end());
  return points;
}

std::map<int, RecordedSeed> readSeedsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse("cannot read the seeds file " + path);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  const std::string header = "i\tg\tc\tg_ess\tseed\n";
  // A file shorter than the header, even an empty one, fails here, so text.back() below has a
  // character to read.
  if (text.compare(0, header.size(), header) != 0)
    refuse("the seeds file " + path + " does not begin with the header i, g, c, g_ess, seed");
  // A last line without its line end may be a seed cut off in the middle of being written.
  if (text.back() != '\n')
    refuse("the last line of the seeds file " + path + " is incomplete (no line end)");
  std::map<int, RecordedSeed> seeds;
  std::stringstream lines(text.substr(header.size()));
  int lineNo = 1;
  for (std::string line; std::getline(lines, line);) {
    ++lineNo;
    const std::vector<std::string> f = splitTabs(line);
    long long i = 0;
    RecordedSeed r;
    // With any other field count both optionals stay empty, and the test below stops before it
    // indexes f.
    const std::optional<int> g_ess = f.size() == 5 ? readInteger(f[3]) : std::nullopt;
    const std::optional<std::uint64_t> seed = f.size() == 5 ? readUnsigned64(f[4]) : std::nullopt;
    if (!g_ess || !seed || !parseIndex(f[0], i) || i > INT32_MAX || f[1].empty() || f[2].empty() ||
        f[4] != trimBlanks(f[4]))
      refuse("line " + std::to_string(lineNo) + " of the seeds file " + path + " is malformed");
    r.g = f[1];
    r.c = f[2];
    r.g_ess = *g_ess;
    r.seed = *seed;
    // emplace does not overwrite: a second line for a point is refused even if its seed is the
    // same.
    if (!seeds.emplace(static_cast<int>(i), r).second)
      refuse("point " + std::to_string(i) + " appears twice in the seeds file " + path);
  }
  return seeds;
}
