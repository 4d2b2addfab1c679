/*
 * Reads the options that choose grid points and their seeds, and answers from them which points
 * run and with which seed. parseRunOptions() fills a RunOptions, pointsToRun() checks it against
 * the grid size, and seedForPoint() then serves one point at a time. That order matters in a
 * replay, because the check guarantees the recorded seed which the last step looks up. Malformed
 * input ends the process through refuse().
 */
#include "run_options.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "ProcessExit.hpp"
#include "varntraits.hpp"

namespace {

[[noreturn]] void refuse(const std::string& why) {
  exitWithError("Error in main(): " + why + "\n");
}

// Accepts -1 up to 2^30 - 1 and nothing after the digits; errno is cleared first because strtol
// sets it on overflow but never resets it.
bool parseInt(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= -1 && value < (1L << 30);
}

bool parseUnsigned(const std::string& text, std::uint64_t& value) {
  // strtoull would turn "-1" into 2^64 - 1 instead of failing, so a sign in front is turned away
  // here.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// Only the first and last columns are used; g, c and g_ess must be present but are not compared
// with the grid. A blank line has no fields and counts as malformed.
std::map<int, unsigned long> readSeedsFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) refuse("cannot read the seeds file " + path);
  std::string line;
  if (!std::getline(in, line) || line != "i\tg\tc\tg_ess\tseed")
    refuse("the seeds file " + path + " does not begin with the header i, g, c, g_ess, seed");
  std::map<int, unsigned long> seeds;
  int lineNo = 1;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
    long i;
    std::uint64_t seed;
    if (fields.size() != 5 || !parseInt(fields[0], i) || !parseUnsigned(fields[4], seed))
      refuse("line " + std::to_string(lineNo) + " of the seeds file " + path + " is malformed");
    // emplace() keeps the first entry and reports false for a repeated point, which would
    // otherwise hide a contradictory seed.
    if (!seeds.emplace(static_cast<int>(i), static_cast<unsigned long>(seed)).second)
      refuse("point " + std::to_string(i) + " appears twice in the seeds file " + path);
  }
  return seeds;
}

}  // namespace

bool parsePointList(const std::string& text, std::vector<int>& points) {
  std::set<int> chosen;
  std::stringstream s(text);
  std::string item;
  // getline() yields no empty item after a final comma, so "1," has to be caught here; an empty
  // item in the middle fails in parseInt().
  if (text.empty() || text.back() == ',') return false;
  while (std::getline(s, item, ',')) {
    // A range "a-b"; the first '-' may be the sign of a, as in "-1-3".
    const std::size_t dash = item.find('-', 1);
    long first, last;
    if (dash == std::string::npos) {
      if (!parseInt(item, first)) return false;
      last = first;
    } else if (!parseInt(item.substr(0, dash), first) || !parseInt(item.substr(dash + 1), last) ||
               last < first) {
      return false;
    }
    // The set sorts and removes repeats: "3,1-3" becomes 1, 2, 3.
    for (long i = first; i <= last; ++i) chosen.insert(static_cast<int>(i));
  }
  points.assign(chosen.begin(), chosen.end());
  return !points.empty();
}

RunOptions parseRunOptions(int argc, char** argv) {
  RunOptions options;
  for (int a = 1; a < argc; ++a) {
    const std::string word = argv[a];
    if (word != "--points" && word != "--seed" && word != "--seeds-from") continue;
    if (a + 1 >= argc) refuse(word + " needs a value");
    const std::string value = argv[++a];
    if (word == "--points") {
      options.choosePoints = true;
      if (!parsePointList(value, options.points))
        refuse("the point list '" + value +
               "' is malformed (expected indices and ranges such as -1,0-4,27)");
    } else if (word == "--seed") {
      options.seedGiven = true;
      if (!parseUnsigned(value, options.seed))
        refuse("the seed '" + value + "' is not a non-negative integer");
    } else {
      options.replay = true;
      options.seedsFile = value;
    }
  }
  if (options.seedGiven && options.replay) refuse("--seed and --seeds-from exclude each other");
  // The file is read only after the whole command line has been checked, so conflicting options
  // are reported first.
  if (options.replay) options.recordedSeeds = readSeedsFile(options.seedsFile);
  return options;
}

std::vector<int> pointsToRun(const RunOptions& options, int n_param) {
  std::vector<int> points;
  if (options.choosePoints) {
    for (int i : options.points)
      if (i < -1 || i >= n_param)
        refuse("point " + std::to_string(i) + " lies outside the grid (-1 .. " +
               std::to_string(n_param - 1) + ")");
    points = options.points;
  } else {
    for (int i = -1; i < n_param; ++i) points.push_back(i);
  }
  // With this check done, the at() in seedForPoint() finds an entry for each point returned here.
  if (options.replay)
    for (int i : points)
      if (options.recordedSeeds.count(i) == 0)
        refuse("point " + std::to_string(i) + " has no seed in " + options.seedsFile);
  return points;
}

// Unsigned arithmetic wraps modulo 2^64 by design. Each step can be inverted, so different inputs
// never give the same 64-bit result.
std::uint64_t splitmix64(std::uint64_t x) {
  std::uint64_t z = x + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

unsigned long seedForPoint(const RunOptions& options, int i) {
  if (options.replay) return options.recordedSeeds.at(i);
  // The seed depends only on S and i, not on which other points run or on thread order. Point -1
  // wraps to S - 1, so S = 5 mixes 4.
  if (options.seedGiven)
    return static_cast<unsigned long>(splitmix64(options.seed + static_cast<std::uint64_t>(i)));
  return clockSeed();
}
