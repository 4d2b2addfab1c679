#include "sweep_output.hpp"

#include "result_records.hpp"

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
         appendTo(stat, "stat", statHeader(name1, name2), error);
}

bool SweepOutput::recordSeed(const std::string& line, std::string& error) {
  return appendTo(seeds, "seeds", line, error, "runSweep");
}

bool SweepOutput::commitPoint(const std::string& statBlock, const std::string& dataRecord,
                              std::string& error) {
  const long long statBefore = stat.size();
  if (!appendTo(stat, "stat", statBlock, error)) return false;
  if (appendTo(data, "data", dataRecord, error)) return true;
  // Without its data record the block would stand alone: take it back as well.
  stat.rollBackTo(statBefore);
  return false;
}
