// The files a sweep appends to while it runs: the data, stat and seeds files of the tail.
//
// Every method is called inside the sweep's critical section. A point's stat block and its data
// record are written together, the stat block first, so that the files never hold a data record
// without its whole stat block, not even after a kill. A write that fails cuts the files back to
// their last complete record and reports the cause.
#ifndef SWEEP_OUTPUT_HPP
#define SWEEP_OUTPUT_HPP

#include <string>

#include "record_file.hpp"

class SweepOutput {
 public:
  RecordFile data, stat, seeds;

  // The header step of a point: true for the first point, which writes the headers of the data
  // and stat files. Returns false with the message in `error` when a write fails.
  bool writeHeadersOnce(const std::string& name1, const std::string& name2, bool& first,
                        std::string& error);
  bool recordSeed(const std::string& line, std::string& error);
  bool commitPoint(const std::string& statBlock, const std::string& dataRecord, std::string& error);

  bool headersWritten = false;
};

#endif
