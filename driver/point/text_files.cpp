/*
 * Reads whole files under a size limit, splits text into lines and fields, and replaces files by
 * way of a temporary neighbour. Reading opens the path first and then judges the open descriptor,
 * so the checks and the bytes concern the same file. Replacing runs in a fixed order: create the
 * temporary file, write, sync, close, rename, sync the folder. Read failures are thrown as
 * UnreadableFile, while the writing functions return false or -1 and put the cause in a string.
 */
#include "text_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Tries the largest unit first and keeps three significant digits: 1536 gives "1.5 KiB", while
// 1000 stays "1000 bytes".
std::string describeSize(std::uint64_t n) {
  char text[32];
  for (const auto& [unit, shift] : {std::pair{"GiB", 30}, {"MiB", 20}, {"KiB", 10}})
    if (n >= (std::uint64_t(1) << shift)) {
      std::snprintf(text, sizeof text, "%.3g %s", double(n) / double(std::uint64_t(1) << shift),
                    unit);
      return text;
    }
  return std::to_string(n) + " bytes";
}

[[noreturn]] void unreadable(const std::string& path, const std::string& cause) {
  throw UnreadableFile(path, cause);
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
  // Negative when the open failed, and then nothing is closed. The struct owns the descriptor, so
  // a copy would close it twice.
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The rename itself lives in the folder: it survives a power loss only once the folder is
// synced. A file system that cannot sync a folder (EINVAL) keeps it as well as it can.
bool syncFolderOf(const std::string& path, std::string& error) {
  // The folder is the part before the last slash: "a/b" gives "a", "/b" gives "/" and a bare "b"
  // gives the current folder.
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0 || (fsync(dir.fd) != 0 && errno != EINVAL)) {
    error = "syncing the folder " + folder + " failed: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// The symbolic link case can be met only with a mode from lstat, since stat and fstat report the
// target of a link.
const char* kindOfFile(unsigned mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::optional<std::string> readFileIfPresent(const std::string& path, std::uint64_t limit,
                                             Links links) {
  // O_NOCTTY keeps a terminal named by the path from becoming the controlling terminal of the
  // process. O_NOFOLLOW concerns only the last component of the path; links among its folders are
  // still followed.
  const int flags =
      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
  const Descriptor in{::open(path.c_str(), flags)};
  if (in.fd < 0) {
    // A followed link whose target is missing also fails with ENOENT and so counts as an absent
    // file.
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP && links == Links::refuse)
      unreadable(path, "a symbolic link, which the program does not follow here");
    unreadable(path, std::strerror(errno));
  }
  struct stat info;
  if (fstat(in.fd, &info) != 0) unreadable(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode))
    unreadable(path, std::string(kindOfFile(info.st_mode)) + ", not a regular file");
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  const std::string most = "the " + describeSize(limit) + " a file of its kind may hold";
  // Checked before the reserve below, so an oversized file costs no memory.
  if (size > limit) unreadable(path, describeSize(size) + ", more than " + most);
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    // A signal arrived before any byte was read; nothing is lost by reading again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) unreadable(path, std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (text.size() > limit) unreadable(path, "it grew beyond " + most + " while it was read");
  }
  return text;
}

std::string readWholeFile(const std::string& path, std::uint64_t limit, Links links) {
  std::optional<std::string> text = readFileIfPresent(path, limit, links);
  return text ? std::move(*text) : std::string();
}

std::vector<std::pair<std::string, long long>> completeLines(const std::string& text) {
  std::vector<std::pair<std::string, long long>> lines;
  std::size_t from = 0;
  // "ab\ncd\ne" gives ("ab", 3) and ("cd", 6) and drops "e". The last offset is thus the length of
  // the text's complete part.
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.emplace_back(text.substr(from, end - from), static_cast<long long>(end + 1));
  return lines;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
  // getline reports no field after a final tab, so it is added here: "a\tb\t" gives "a", "b" and
  // an empty field.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

std::string temporaryPathOf(const std::string& path) {
  return path + ".new";
}

std::optional<std::string> temporaryInTheWay(const std::string& path) {
  const std::string temporary = temporaryPathOf(path);
  // lstat: a link is judged as the link.
  struct stat info;
  // Any failure of lstat counts as nothing in the way; a real obstacle then shows up when the file
  // is created.
  if (lstat(temporary.c_str(), &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1) return std::nullopt;
  const std::string what = !S_ISREG(info.st_mode)     ? kindOfFile(info.st_mode)
                           : info.st_uid != geteuid() ? "a file of another user"
                                                      : "a file with other links";
  return temporary + " is in the way (" + what + ", not a file this program left); remove it";
}

int createTemporaryFile(const std::string& path, std::string& error) {
  const std::string temporary = temporaryPathOf(path);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(temporary.c_str(), flags, 0644);
  // O_EXCL makes the open fail if the name exists at all, so a leftover has to be judged and
  // unlinked before the second attempt.
  if (fd < 0 && errno == EEXIST) {
    if (const std::optional<std::string> why = temporaryInTheWay(path)) {
      error = *why;
      return -1;
    }
    // The leftover of a killed write; unlink removes only the name, whatever it is by now.
    if (unlink(temporary.c_str()) == 0 || errno == ENOENT)
      fd = ::open(temporary.c_str(), flags, 0644);
    // The name was taken again between the unlink and the second open. It is not tried a third
    // time.
    if (fd < 0 && errno == EEXIST) {
      error = temporary + " was put back while it was replaced; remove it";
      return -1;
    }
  }
  // errno still belongs to the last call that failed, be it an open or the unlink.
  if (fd < 0) error = "cannot create " + temporary + ": " + std::strerror(errno);
  return fd;
}

bool writeAllTo(int fd, const char* data, std::size_t size, std::string& error) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, since repeating it could loop forever.
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool replaceFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  return replaceFileThrough(
      path,
      [&](int fd, std::string& cause) { return writeAllTo(fd, text.data(), text.size(), cause); },
      error);
}

bool replaceFileThrough(const std::string& path,
                        const std::function<bool(int fd, std::string& error)>& write,
                        std::string& error) {
  const std::string temporary = temporaryPathOf(path);
  {
    // The inner scope closes the descriptor before the rename below.
    const Descriptor out{createTemporaryFile(path, error)};
    if (out.fd < 0) return false;
    bool written;
    try {
      written = write(out.fd, error);
    } catch (...) {
      // The new file is removed by name while still open; unwinding then closes its descriptor.
      unlink(temporary.c_str());
      throw;
    }
    // The contents must reach the disk before the rename; otherwise a power loss could leave the
    // new name on incomplete data.
    if (written && fsync(out.fd) != 0) {
      error = std::string("syncing it to the disk failed: ") + std::strerror(errno);
      written = false;
    }
    if (!written) {
      unlink(temporary.c_str());
      return false;
    }
  }
  // Both names lie in the same folder, so the rename replaces the old file in one step.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  // A false from here differs from the earlier ones: the new text is already in place, and only
  // its survival of a power loss is uncertain.
  return syncFolderOf(path, error);
}

std::string contentDigest(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ULL;
  // The unsigned type keeps bytes above 127 from being sign-extended into the upper bits of the
  // hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}
