#include "sweep_output.hpp"

#include "result_records.hpp"
#include "series_file.hpp"

namespace {

bool appendTo(RecordFile& file, const char* which, const std::string& text, std::string& error,
              const char* who = "varntraits") {
  std::string cause;
  if (file.append(text, cause)) return true;
  error = std::string("Error in ") + who + ": writing the " + which + " file failed: " + cause;
  return false;
}

}  // namespace

bool SweepOutput::writeHeadersOnce(const std::string& name1, const std::string& name2, bool& first,
                                   std::string& error) {
  first = !headersWritten;
  if (headersWritten) return true;
  headersWritten = true;
  return appendTo(data, "data", dataHeader(name1, name2), error) &&
         appendTo(stat, "stat", statHeader(name1, name2), error) &&
         (!withErrors || (appendTo(dataErrors, "data errors", dataHeader(name1, name2), error) &&
                          appendTo(statErrors, "stat errors", statHeader(name1, name2), error))) &&
         (!withSeries || appendTo(series, "series", seriesHeader(), error));
}

bool SweepOutput::recordSeed(int i, const std::string& line, std::string& error) {
  if (seedsListed.count(i)) return true;
  if (!appendTo(seeds, "seeds", line, error, "runSweep")) return false;
  seedsListed.insert(i);
  return true;
}

bool SweepOutput::commitPoint(const PointRecords& r, std::string& error) {
  struct Part {
    RecordFile& file;
    const char* which;
    const std::string& text;
    bool wanted;
  };
  // The stat block and the data record last and one right after the other, so that a kill
  // between the two (which resume mends) is as unlikely as can be.
  const Part parts[] = {{statErrors, "stat errors", r.statErrorBlock, withErrors},
                        {dataErrors, "data errors", r.dataErrorRecord, withErrors},
                        {series, "series", r.seriesBlock, withSeries},
                        {stat, "stat", r.statBlock, true},
                        {data, "data", r.dataRecord, true}};
  long long before[5];
  for (std::size_t p = 0; p < 5; ++p) {
    before[p] = parts[p].file.size();
    if (!parts[p].wanted || appendTo(parts[p].file, parts[p].which, parts[p].text, error)) continue;
    // Without its data record the point's other records would stand alone: take them back.
    for (std::size_t q = 0; q < p; ++q)
      if (parts[q].wanted) parts[q].file.rollBackTo(before[q]);
    return false;
  }
  return true;
}
