/*
 * Guards and opens the files that belong to one tail. requireNamesFit and requireWritable look for
 * trouble without changing a file, prepareOutputFiles takes the lock and settles the overwrite
 * question, and then openNewRun starts the set afresh or continueRun picks it up at recorded
 * lengths. The TailLock must outlive the writing, because its end releases the tail. Most failures
 * are thrown as RunRefused, while some end the process directly. filehandlerN stands apart: it
 * names and opens plain streams for a pair of indices and takes no lock.
 */
#include "filehandler.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "number_text.hpp"
#include "process_exit.hpp"
#include "run_refused.hpp"
#include "seeds_file.hpp"
#include "text_files.hpp"

namespace {

void requireDirectory(const std::string& dir, std::ostream& out) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    // errno is saved at once, because the output that follows may change it.
    const int cause = errno;
    // The first line is the one scripts know, on standard output; the error stream says why.
    out << "Error: Directory ./" << dir
        << " does not exists. Or sth. else occured with the directory (permissions etc.)"
        << std::endl;
    std::cerr << "Error in filehandler: cannot open the directory " << dir << ": "
              << std::strerror(cause) << "; create it (mkdir " << dir
              << ") in the directory the run is started from" << std::endl;
    exitWithStatusOne();
  }
  closedir(handle);
}

// Asks before an existing file is overwritten and returns the answer as typed.
std::string askOverwrite(const std::string& path, std::istream& in, std::ostream& err) {
  err << "Warning: " << path << " already exists. Overwrite? (1=yes or 0=no)\t";
  // A whole line, like every other answer.
  std::string answer;
  // The end of the input leaves an empty answer, which counts neither as 1 nor as 0 and so never
  // permits overwriting.
  if (!std::getline(in, answer)) answer.clear();
  answer = trimBlanks(answer);
  if (answer == "1") err << "overwritten.\n";
  return answer;
}

// Only the answer 1 lets the run go on; 0 ends it quietly, anything else with a message.
void actOnOverwriteAnswer(const std::string& answer, const std::string& who) {
  if (answer == "1") return;
  // The empty message is what makes this ending quiet.
  if (answer == "0") throw RunRefused("");
  throw RunRefused("\nError in " + who + ": answer '" + answer +
                   "' not understood (1=yes or 0=no); nothing was overwritten.");
}

// Reads the note that lockTail leaves in the lock file: "4711" and a line end give "process 4711".
// An empty file or a failed read gives "an unknown process", so the refusal can still be worded.
std::string readLockHolder(int fd) {
  char buffer[32] = {};
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  std::string holder = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
  return holder.empty() ? "an unknown process" : "process " + holder;
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat info;
  // Any failure of stat counts as absent, and a directory of that name counts as present.
  return stat(path.c_str(), &info) == 0;
}

// The order decides which file the overwrite question names, since prepareOutputFiles stops at the
// first one found.
std::vector<std::string> OutputSet::all() const {
  return {data(), stat(), info(), seeds(), dataErrors(), statErrors(), series(), runRecord()};
}

namespace {

// keep is the number of leading bytes that survive the opening; the default 0 starts the file
// empty.
void openOrRefuse(RecordFile& file, const std::string& path, long long keep = 0) {
  std::string error;
  if (!file.openForAppend(path, keep, error)) throw RunRefused("Error in filehandler: " + error);
}

}  // namespace

// Compares device and inode, so two spellings of a path or two links to one file are recognised.
// If either path cannot be examined the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// Removes the files whose name is the prefix followed by a whole index. With the prefix "p_", both
// "p_12" and "p_-1" go, while "p_12b" and a bare "p_" stay, so a longer name that merely begins
// alike is not lost. The error code lets a directory that cannot be opened count as empty.
void removePointFiles(const std::string& dir, const std::string& prefix) {
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = file.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    // A new file that a kill left before its rename goes too.
    const std::string unfinished = temporaryPathOf("");
    if (rest.size() > unfinished.size() &&
        rest.compare(rest.size() - unfinished.size(), unfinished.size(), unfinished) == 0)
      rest.resize(rest.size() - unfinished.size());
    if (!rest.empty() && rest[0] == '-') rest.erase(0, 1);
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
    std::filesystem::remove(file.path(), error);
  }
}

void openNewRun(const OutputSet& files, const std::string& infoRecord, bool series,
                SweepOutput& output, bool keepSeeds) {
  // Local on purpose: the info file gets its one record here and is not part of the output handed
  // back.
  RecordFile info;
  openOrRefuse(output.data, files.data());
  openOrRefuse(output.stat, files.stat());
  openOrRefuse(info, files.info());
  if (keepSeeds) {
    // The replayed file is this set's own: it already lists the seed of every point, the ones
    // this run has yet to start among them, and must not lose them to a truncation.
    std::string text;
    try {
      text = readWholeFile(files.seeds(), kSmallFileBytes);
    } catch (const UnreadableFile& e) {
      throw RunRefused("Error in filehandler: " + std::string(e.what()));
    }
    // Keeping exactly the bytes just read puts new lines after the old ones, and seedsListed tells
    // which indices already have a line.
    openOrRefuse(output.seeds, files.seeds(), static_cast<long long>(text.size()));
    for (const SeedsText::Line& line : parseSeedsText(text).lines)
      output.seedsListed.insert(line.i);
  } else {
    openOrRefuse(output.seeds, files.seeds());
  }
  openOrRefuse(output.dataErrors, files.dataErrors());
  openOrRefuse(output.statErrors, files.statErrors());
  output.withSeries = series;
  if (series)
    openOrRefuse(output.series, files.series());
  else
    std::remove(files.series().c_str());  // an earlier run's series would not fit
  std::string cause;
  // The header is written only to a fresh seeds file; a kept one still has its old beginning.
  if (!info.append(infoRecord, cause) || (!keepSeeds && !output.seeds.append(seedsHeader(), cause)))
    exitWithError("Error in main(): writing the info and seeds files failed: " + cause + "\n");
}

// Reopens the set at the lengths recorded for it, so that whatever the interrupted run wrote
// beyond them is dropped and new records follow the last one counted.
void continueRun(const OutputSet& files, const RecordedFiles& recorded, bool series,
                 SweepOutput& output) {
  std::string cause;
  // The seeds file is rewritten first, because it is then opened with the size of this very text
  // as the length to keep.
  if (!replaceFileAtomically(files.seeds(), recorded.seedsText, cause))
    throw RunRefused("Error in filehandler: cannot rewrite " + files.seeds());
  openOrRefuse(output.data, files.data(), recorded.dataBytes);
  openOrRefuse(output.stat, files.stat(), recorded.statBytes);
  openOrRefuse(output.seeds, files.seeds(), static_cast<long long>(recorded.seedsText.size()));
  output.seedsListed = recorded.seedsListed;
  output.headersWritten = recorded.headersWritten;
  output.withErrors = recorded.withErrors;
  // Without recorded error files the streams stay closed, and withErrors says so.
  if (recorded.withErrors) {
    openOrRefuse(output.dataErrors, files.dataErrors(), recorded.dataErrorsBytes);
    openOrRefuse(output.statErrors, files.statErrors(), recorded.statErrorsBytes);
  }
  output.withSeries = series;
  if (series) openOrRefuse(output.series, files.series(), recorded.seriesBytes);
}

// Gives up its own lock before taking over the other's. Setting the source to -1 leaves one owner,
// so the descriptor is closed once; the test against itself keeps a self-move from closing the
// lock it should keep.
TailLock& TailLock::operator=(TailLock&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

TailLock::~TailLock() {
  if (fd >= 0) close(fd);
}

TailLock lockTail(const OutputSet& files) {
  const std::string path = files.dir + "/.lock_" + files.tail;
  // Opened without truncation, because until the lock is won the content is another run's note.
  // O_CLOEXEC keeps a program started from this one from inheriting the descriptor and with it the
  // lock.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    throw RunRefused("Error in filehandler: cannot create the lock file " + path + ": " +
                     std::strerror(errno));
  // LOCK_NB makes a second run fail at once instead of waiting. The lock lives on the open
  // descriptor and not in the file's existence, so a lock file left by a killed run blocks nobody.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The holder is read before the close, since it needs the descriptor.
    const std::string holder = readLockHolder(fd);
    close(fd);
    throw RunRefused("Error in filehandler: the tail " + files.tail + " is in use by " + holder +
                     " (lock " + path + "); its files were not touched");
  }
  // Record who holds the lock, for the message of a second run.
  const std::string pid = std::to_string(getpid()) + "\n";
  // Emptying first matters when the new number is shorter: "678" written over "12345" would leave
  // a stray 5 on a second line.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the note; only the second run's message gets vaguer.
  }
  TailLock lock;
  lock.fd = fd;
  return lock;
}

// Returns the lock, and the caller must keep it: a dropped result releases the tail. No output
// file is emptied here. An unset overwrite asks, true goes on with a note, which is handed to
// deferred if that is given, and false refuses.
TailLock prepareOutputFiles(const OutputSet& files, std::optional<bool> overwrite, std::istream& in,
                            std::ostream& err, std::ostream& out, std::string* deferred) {
  err << "filename: " << files.data() << "\t info file: " << files.info() << std::endl;
  requireDirectory(files.dir, out);
  // Locked before looking for existing files, so that two runs cannot both find the tail free and
  // go on.
  TailLock lock = lockTail(files);
  for (const std::string& path : files.all()) {
    if (!fileExists(path)) continue;
    // One question covers the whole set, asked about the first file found.
    if (!overwrite) {
      actOnOverwriteAnswer(askOverwrite(path, in, err), "filehandler");
    } else if (*overwrite) {
      const std::string note = "Warning: " + path + " already exists. overwritten (--overwrite).\n";
      if (deferred)
        *deferred = note;
      else
        err << note;
    } else {
      throw RunRefused("Error in filehandler: " + path +
                       " already exists and --no-overwrite was given; nothing was overwritten.");
    }
    break;
  }
  err << "filename for stationary data: " << files.stat() << std::endl;
  return lock;
}

void requireNamesFit(const OutputSet& files, int maxIndex, const std::vector<std::string>& more) {
  const long limit = pathconf(files.dir.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when there is no limit or the query fails; 255 bytes then serve as the
  // bound.
  const std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  std::vector<std::string> names = {".lock_" + files.tail};
  // The temporary name is tested because the replacement file must fit as well. The cut relies on
  // every path starting with the directory and one slash.
  for (const std::string& path : files.all())
    names.push_back(temporaryPathOf(path.substr(files.dir.size() + 1)));
  // Both indices are needed: with maxIndex 5 the longer text is "-1", with maxIndex 120 it is
  // "120".
  for (const std::string& i : {std::string("-1"), std::to_string(maxIndex)}) {
    names.push_back(temporaryPathOf(files.checkpointName(i)));
    names.push_back(temporaryPathOf(files.doneName(i)));
  }
  for (const std::string& name : more) names.push_back(temporaryPathOf(name));
  for (const std::string& name : names)
    if (name.size() > most)
      throw RunRefused("Error in filehandler: the tail '" + files.tail +
                       "' is too long: the file " + name + " of its set would have a name of " +
                       std::to_string(name.size()) + " bytes, more than the " +
                       std::to_string(most) + " that " + files.dir +
                       " allows; nothing was touched");
}

void requireWritable(const OutputSet& files) {
  // The run record and the seeds file are replaced through new files in the directory: a
  // directory without write permission would fail there after the old set was emptied.
  if (access(files.dir.c_str(), W_OK) != 0)
    throw RunRefused("Error in filehandler: cannot write in " + files.dir + ": " +
                     std::strerror(errno) + "; nothing was touched");
  for (const std::string& path : files.all()) {
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    // Tested apart from the permission, because access also succeeds on a writable directory.
    if (exists && S_ISDIR(info.st_mode))
      throw RunRefused("Error in filehandler: cannot open " + path +
                       " for writing: it is a directory");
    // A file yet to be created has no permission of its own, so the directory's decides.
    if (access(exists ? path.c_str() : files.dir.c_str(), W_OK) != 0)
      throw RunRefused("Error in filehandler: cannot open " + path +
                       " for writing: " + std::strerror(errno));
  }
  for (const std::string& replaced : {files.runRecord(), files.seeds()})
    if (const std::optional<std::string> why = temporaryInTheWay(replaced))
      throw RunRefused("Error in filehandler: " + *why + "; nothing was touched");
}

// Builds one path per stream from the directory, the stream's prefix and a shared ending: -f a -F
// b with the indices 0 and 3 ends in "ab_0_3.csv". It needs at least as many prefixes as streams,
// since at() throws otherwise. The streams stay the caller's, and a failure ends the process
// instead of throwing RunRefused.
void filehandlerN(std::vector<std::ofstream*> streams, std::vector<const char*> prefixes, int argc,
                  char** argv, const char* dir, int first_index, int second_index, std::istream& in,
                  std::ostream& err, std::ostream& out) {
  // Every tail given joins the name, in the order given.
  std::ostringstream tail;
  for (int a = 0; a < argc; ++a) {
    if (std::strcmp(argv[a], "-f") == 0 || std::strcmp(argv[a], "-F") == 0) {
      if (a + 1 >= argc) {
        err << "Error in filehandlerN: No filename given" << std::endl;
        exitWithStatusOne();
      }
      tail << argv[a + 1];
    }
  }
  tail << "_" << first_index << "_" << second_index << ".csv";
  requireDirectory(dir, out);
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const std::string path = std::string(dir) + "/" + prefixes.at(k) + tail.str();
    // The preset 1 lets every stream after the first go on unasked; the answer given for the first
    // file covers the others.
    std::string answer = "1";
#pragma omp critical
    {
      err << "filename " << (k + 1) << ": " << path << "\t";
      if (k == 0 && fileExists(path)) answer = askOverwrite(path, in, err);
    }
    // The answer is judged outside the critical section, which must not be left by a jump.
    if (answer == "0") exitWithStatusOne();
    if (answer != "1")
      exitWithError("\nError in filehandlerN: answer '" + answer +
                    "' not understood (1=yes or 0=no); nothing was overwritten.\n");
    // The open shares the one unnamed critical section with the question, so a thread cannot open
    // files while another waits for its answer.
    bool opened;
#pragma omp critical
    {
      streams[k]->open(path, std::ios::out | std::ios::trunc);
      opened = streams[k]->is_open();
    }
    if (!opened) exitWithError("Error in filehandlerN: cannot open " + path + " for writing\n");
  }
  err << "\nSuccessfully opened all files." << std::endl;
}
