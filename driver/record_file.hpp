// An output file that only ever holds complete records.
//
// Records are appended whole with write(2) (no stream buffer holds half a line), and the file
// remembers where its last complete record ends. When a write fails (a full disk, a removed
// device) the file is cut back there, so a reader never meets half a line, and the error names
// the cause.
#ifndef RECORD_FILE_HPP
#define RECORD_FILE_HPP

#include <string>

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Creates or truncates the file; false (with the cause in `error`) when it cannot.
  bool open(const std::string& path, std::string& error);
  // Opens an existing file for appending after its first `keepBytes` bytes, cutting off the rest.
  bool openForAppend(const std::string& path, long long keepBytes, std::string& error);

  // Appends `text` whole. On failure: false, the cause in `error`, and the file cut back to
  // its last complete record.
  bool append(const std::string& text, std::string& error);
  // Cuts the file back to the end of its last complete record (after a failure elsewhere).
  void cutBack();
  // Takes back every record after the first `size` bytes.
  void rollBackTo(long long size);

  const std::string& path() const { return path_; }
  long long size() const { return committed; }

 private:
  int fd = -1;
  std::string path_;
  bool regular = true;      // a regular file, which can be cut back
  long long committed = 0;  // bytes of complete records
};

#endif
