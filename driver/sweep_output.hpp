// The files a sweep appends to while it runs: the data, stat and seeds files of the tail, the
// standard errors of the data and stat records, and under --series the measurement series.
//
// Every method is called inside the sweep's critical section. A point's records are written
// together, the data record last, so that the files never hold a data record without the
// point's other records, not even after a kill. A write that fails cuts the files back to
// their last complete record and reports the cause.
#ifndef SWEEP_OUTPUT_HPP
#define SWEEP_OUTPUT_HPP

#include <set>
#include <string>

#include "record_file.hpp"

class SweepOutput {
 public:
  RecordFile data, stat, seeds;
  RecordFile dataErrors, statErrors;  // written when `withErrors`
  RecordFile series;                  // written when `withSeries`
  bool withErrors = true, withSeries = false;

  // The header step of a point: true for the first point, which writes the headers of the data
  // and stat files. Returns false with the message in `error` when a write fails.
  bool writeHeadersOnce(const std::string& name1, const std::string& name2, bool& first,
                        std::string& error);
  // Appends point i's seed line unless the file lists the point already (a resume keeps the
  // lines of every point the run started, a replay of the set's own seeds file all of them).
  bool recordSeed(int i, const std::string& line, std::string& error);
  std::set<int> seedsListed;
  // A point's records: the error blocks and the series are written first, then the stat block
  // and the data record.
  struct PointRecords {
    std::string statBlock, statErrorBlock, dataErrorRecord, seriesBlock, dataRecord;
  };
  bool commitPoint(const PointRecords& records, std::string& error);

  bool headersWritten = false;
};

#endif
