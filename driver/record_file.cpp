/*
 * Appends text to a descriptor and keeps in committed the byte offset where the last complete
 * record ends. Opening sets that mark, a full append moves it forward, and a failed append or a
 * rollback truncates a regular file to it and puts the write offset there. An open has to succeed
 * before anything is appended.
 */
#include "record_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

RecordFile::~RecordFile() {
  if (fd >= 0) close(fd);
}

bool RecordFile::open(const std::string& path, std::string& error) {
  return openForAppend(path, 0, error);
}

bool RecordFile::openForAppend(const std::string& path, long long keepBytes, std::string& error) {
  path_ = path;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (keepBytes == 0 ? O_TRUNC : 0);
  fd = ::open(path.c_str(), flags, 0644);
  struct stat info;
  if (fd >= 0 && fstat(fd, &info) == 0) {
    // ftruncate does not move the offset, which is 0 after opening, so without the lseek new
    // records would overwrite the kept bytes.
    regular = S_ISREG(info.st_mode);
    // Devices (a terminal, /dev/null) neither keep nor cut bytes.
    if (!regular || (ftruncate(fd, keepBytes) == 0 && lseek(fd, keepBytes, SEEK_SET) >= 0)) {
      committed = keepBytes;
      return true;
    }
  }
  error = "cannot open " + path + " for writing: " + std::strerror(errno);
  return false;
}

bool RecordFile::append(const std::string& text, std::string& error) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Read before cutBack(), whose system calls may change errno.
      error = n < 0 ? std::strerror(errno) : "nothing could be written";
      cutBack();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  committed += static_cast<long long>(text.size());
  return true;
}

void RecordFile::cutBack() {
  if (fd < 0 || !regular) return;
  if (ftruncate(fd, committed) != 0) {
    // A device that cannot even be truncated keeps what it has; nothing more can be done.
  }
  lseek(fd, committed, SEEK_SET);
}

void RecordFile::rollBackTo(long long size) {
  // The mark only moves down: with 300 bytes committed, a size of 500 still cuts at 300.
  if (size < committed) committed = size;
  cutBack();
}
