/*
 * Formats seed lines and parses them back strictly, so that a damaged file is refused rather than
 * partly replayed. The parser reports the first problem as data and keeps the lines before it,
 * leaving the decision to its caller. The replay reader turns any such problem into a RunRefused;
 * only a file without one becomes a map by point index.
 */
#include "seeds_file.hpp"

#include <fstream>
#include <sstream>

#include "number_text.hpp"
#include "run_refused.hpp"
#include "text_files.hpp"

namespace {

// A field as the writer writes it: not empty, without blanks.
bool plainField(const std::string& text) {
  return !text.empty() && text == trimBlanks(text);
}

// A point index: -1 or above, within the int range.
bool readPointIndex(const std::string& text, int& value) {
  const std::optional<int> i = plainField(text) ? readInteger(text) : std::nullopt;
  // The empty text has no value in i, so the test of text[0] is reached only with a character
  // there. A leading plus is refused because the writer puts none.
  if (!i || *i < -1 || (text[0] == '+')) return false;
  value = *i;
  return true;
}

// May leave out.i set even when it returns false, so out is usable only after true.
bool readLine(const std::string& line, SeedsText::Line& out) {
  const std::vector<std::string> f = splitTabs(line);
  if (f.size() != 5) return false;
  for (const std::string& field : f)
    if (!plainField(field)) return false;
  const std::optional<int> g_ess = readInteger(f[3]);
  const std::optional<std::uint64_t> seed = readUnsigned64(f[4]);
  if (!readPointIndex(f[0], out.i) || !g_ess || !seed) return false;
  // g and c stay text, so they can be compared with what pointAsRecorded gives without any
  // rounding on reading.
  out.recorded.g = f[1];
  out.recorded.c = f[2];
  out.recorded.g_ess = *g_ess;
  out.recorded.seed = *seed;
  out.text = line;
  return true;
}

[[noreturn]] void refuse(const std::string& why) {
  throw RunRefused("Error in main(): " + why);
}

}  // namespace

const char* seedsHeader() {
  return "i\tg\tc\tg_ess\tseed\n";
}

std::string seedLine(int i, const PointSettings& p, std::uint64_t seed) {
  std::ostringstream line;
  line << i << "\t" << p.g << "\t" << p.c << "\t" << p.g_ess << "\t" << seed << "\n";
  return line.str();
}

// Must format g and c exactly as seedLine does, here by the same default stream output, or a point
// would no longer match its own line. The seed stays 0.
RecordedSeed pointAsRecorded(const PointSettings& p) {
  std::ostringstream g, c;
  g << p.g;
  c << p.c;
  RecordedSeed r;
  r.g = g.str();
  r.c = c.str();
  r.g_ess = p.g_ess;
  return r;
}

SeedsText parseSeedsText(const std::string& text) {
  SeedsText read;
  const std::string header = seedsHeader();
  // The header includes its line end, so an empty file or one cut off within the header also
  // counts as having none.
  if (text.compare(0, header.size(), header) != 0) {
    read.problem = SeedsText::Problem::noHeader;
    read.problemLine = 1;
    return read;
  }
  const auto lines = completeLines(text);
  std::map<int, int> lineOf;
  // Index 0 is the header, so index k is line k + 1 of the file.
  for (std::size_t k = 1; k < lines.size(); ++k) {
    SeedsText::Line line;
    const int lineNo = static_cast<int>(k + 1);
    if (!readLine(lines[k].first, line)) {
      read.problem = SeedsText::Problem::malformedLine;
      read.problemLine = lineNo;
      return read;
    }
    if (!lineOf.emplace(line.i, lineNo).second) {
      read.problem = SeedsText::Problem::repeatedPoint;
      read.problemLine = lineNo;
      read.problemPoint = line.i;
      return read;
    }
    read.lines.push_back(line);
  }
  if (text.back() != '\n') {
    read.problem = SeedsText::Problem::incompleteLastLine;
    read.problemLine = static_cast<int>(lines.size() + 1);
  }
  return read;
}

std::map<int, RecordedSeed> readSeedsFile(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = readFileIfPresent(path, kSmallFileBytes);
  } catch (const UnreadableFile& e) {
    refuse("cannot read the seeds file " + path + ": " + e.cause);
  }
  if (!text) refuse("cannot read the seeds file " + path + ": no such file");
  const SeedsText read = parseSeedsText(*text);
  // The cases need no break after refuse, which does not return.
  switch (read.problem) {
    case SeedsText::Problem::none:
      break;
    case SeedsText::Problem::noHeader:
      refuse("the seeds file " + path + " does not begin with the header i, g, c, g_ess, seed");
    case SeedsText::Problem::incompleteLastLine:
      refuse("the last line of the seeds file " + path + " is incomplete (no line end)");
    case SeedsText::Problem::malformedLine:
      refuse("line " + std::to_string(read.problemLine) + " of the seeds file " + path +
             " is malformed");
    case SeedsText::Problem::repeatedPoint:
      refuse("point " + std::to_string(read.problemPoint) + " appears twice in the seeds file " +
             path);
  }
  std::map<int, RecordedSeed> seeds;
  // The parser has already rejected repeated points, so emplace drops no line here.
  for (const SeedsText::Line& line : read.lines) seeds.emplace(line.i, line.recorded);
  return seeds;
}
