/*
 * Exercises the output side of the driver on real files: announcing a set of paths, asking before
 * an overwrite, locking a tail, probing for writability and appending records that stay whole when
 * a write fails. Each test builds its own temporary directory. Questions and answers run over
 * string streams, so console text can be compared literally. Failed writes are provoked with
 * /dev/full and a file-size limit, and code that ends the process or changes its limits runs in
 * the child process of a death test.
 */
#include "filehandler.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record_file.hpp"
#include "run_refused.hpp"
#include "sweep_output.hpp"

namespace {

// A fresh directory with an empty "steadystate" inside.
struct OutputDir {
  // The destructor removes root, while the code under test gets dir; other names under root stay
  // free for a directory that must not exist.
  std::string root, dir;
  OutputDir() {
    // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
    // string literal.
    char templ[] = "/tmp/wftraits_files_XXXXXX";
    root = mkdtemp(templ);
    dir = root + "/steadystate";
    mkdir(dir.c_str(), 0755);
  }
  ~OutputDir() { std::system(("rm -rf " + root).c_str()); }
  void write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // write returns.
    std::ofstream(dir + "/" + name) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir + "/" + name);
    std::stringstream s;
    // A missing file gives the same empty string as an empty one; use fileExists where the
    // difference matters.
    s << in.rdbuf();
    return s.str();
  }
  OutputSet set(const std::string& tail = ".csv") const { return {dir, tail}; }
};

// The refusal's message of preparing the set with the given answer, or "accepted".
std::string prepareWith(const OutputSet& files, const std::string& answer,
                        std::optional<bool> overwrite = std::nullopt,
                        std::string* console = nullptr) {
  // An empty answer puts the input at its end from the start, as when nobody is there to reply.
  std::istringstream in(answer);
  std::ostringstream err, out;
  try {
    prepareOutputFiles(files, overwrite, in, err, out);
  } catch (const RunRefused& refused) {
    // The console text is handed out on this path too, and a refusal may carry an empty message,
    // which still differs from "accepted".
    if (console) *console = err.str();
    return refused.what();
  }
  if (console) *console = err.str();
  return "accepted";
}

TEST(FileSetup, PathsOfTheSetAndNoQuestionWithoutFiles) {
  OutputDir out;
  const OutputSet files = out.set("run1.csv");
  std::string console;
  // "unread" is not a valid answer, so a question asked here would turn the result into a refusal.
  EXPECT_EQ(prepareWith(files, "unread", std::nullopt, &console), "accepted");
  EXPECT_EQ(console, "filename: " + out.dir + "/data_run1.csv\t info file: " + out.dir +
                         "/info_run1.csv\nfilename for stationary data: " + out.dir +
                         "/stat_run1.csv\n");
  EXPECT_EQ(files.all(), (std::vector<std::string>{
                             out.dir + "/data_run1.csv", out.dir + "/stat_run1.csv",
                             out.dir + "/info_run1.csv", out.dir + "/seeds_run1.csv",
                             out.dir + "/dataSE_run1.csv", out.dir + "/statSE_run1.csv",
                             out.dir + "/series_run1.csv", out.dir + "/run_run1.csv.json"}));
  for (const char* name : {"data_run1.csv", "info_run1.csv", "stat_run1.csv"})
    EXPECT_FALSE(fileExists(out.dir + "/" + name)) << "preparing creates nothing: " << name;
}

// Stat, info and seeds files were once overwritten without a question when the data file was
// gone.
TEST(FileSetup, AnyFileOfTheSetRaisesOneQuestion) {
  // A new directory per kind leaves exactly one file of the set in place, so the warning must name
  // that one.
  for (const char* kind : {"data_", "stat_", "info_", "seeds_"}) {
    OutputDir out;
    out.write(std::string(kind) + ".csv", "old\n");
    std::string console;
    // The input holds a single answer; a second question would meet the end of the input, which is
    // refused.
    EXPECT_EQ(prepareWith(out.set(), "1\n", std::nullopt, &console), "accepted") << kind;
    EXPECT_NE(console.find("Warning: " + out.dir + "/" + kind +
                           ".csv already exists. Overwrite? (1=yes or 0=no)\toverwritten.\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(out.read(std::string(kind) + ".csv"), "old\n") << "truncated only when opened";
  }
}

TEST(FileSetup, RefusedOverwritesKeepEveryFile) {
  OutputDir out;
  out.write("data_.csv", "keep me\n");
  // The last case answers 1 but passes false for overwrite: the option wins over whatever the
  // input holds.
  struct Case {
    std::string answer;
    std::optional<bool> overwrite;
    std::string message;
  } cases[] = {{"0\n", std::nullopt, ""},
               {"x\n", std::nullopt, "\nError in filehandler: answer 'x' not understood"},
               {"2\n", std::nullopt, "\nError in filehandler: answer '2' not understood"},
               {"", std::nullopt, "\nError in filehandler: answer '' not understood"},
               {"1\n", false,
                "Error in filehandler: " + out.dir +
                    "/data_.csv already exists and --no-overwrite was given"}};
  for (const Case& c : cases) {
    const std::string message = prepareWith(out.set(), c.answer, c.overwrite);
    // Only the expected prefix is compared. For the answer 0 that prefix is empty and matches
    // anything, even "accepted", hence the exact check below.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.answer;
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
    }
    EXPECT_EQ(out.read("data_.csv"), "keep me\n");
  }
  // The same empty input is refused without the option, so acceptance shows that true replaces the
  // answer.
  std::string console;
  EXPECT_EQ(prepareWith(out.set(), "", true, &console), "accepted");
  EXPECT_NE(console.find("already exists. overwritten (--overwrite)"), std::string::npos);
}

// Two runs on one tail once both ran and glued their lines into the same files.
TEST(FileSetup, ATailInUseIsRefused) {
  OutputDir out;
  // The lock needs a name to last through the test, as a temporary would be destroyed at once.
  // Declared after out, it is also destroyed before the directory is removed.
  const TailLock held = lockTail(out.set("busy.csv"));
  const std::string message = prepareWith(out.set("busy.csv"), "");
  // The holder is this very process, so a second attempt is refused even within one process.
  EXPECT_EQ(message, "Error in filehandler: the tail busy.csv is in use by process " +
                         std::to_string(getpid()) + " (lock " + out.dir +
                         "/.lock_busy.csv); its files were not touched");
  EXPECT_EQ(prepareWith(out.set("other.csv"), ""), "accepted");
}

TEST(FileSetup, UnwritableFilesAreFoundBeforeAnyIsTruncated) {
  OutputDir out;
  // A directory in the file's place refuses to be opened for writing even for root, whom missing
  // write permission would not stop.
  mkdir((out.dir + "/stat_.csv").c_str(), 0755);  // a directory where the stat file should go
  try {
    requireWritable(out.set());
    FAIL() << "accepted";
  } catch (const RunRefused& refused) {
    EXPECT_EQ(std::string(refused.what()), "Error in filehandler: cannot open " + out.dir +
                                               "/stat_.csv for writing: it is a directory");
  }
  EXPECT_NO_THROW(requireWritable(out.set("fine.csv")));
}

// Appends 30-byte records under a file-size limit of 100 bytes; exits 0 when the file ends
// after its last whole record and the cause was named.
void writeUntilTheLimit(const std::string& path) {
  // By default SIGXFSZ kills the process at the limit; ignored, it lets the write fail with an
  // error that append can report.
  std::signal(SIGXFSZ, SIG_IGN);
  // The hard limit drops as well and an unprivileged process cannot raise it again, so this
  // function must run in a process of its own.
  const rlimit limit{100, 100};
  setrlimit(RLIMIT_FSIZE, &limit);
  RecordFile file;
  std::string error;
  if (!file.open(path, error)) std::_Exit(2);
  // Three records of 30 bytes fill 90. The fourth would reach 120, and the 10 bytes of it that fit
  // under the limit must not remain.
  const std::string record = std::string(29, 'x') + "\n";
  int written = 0;
  while (file.append(record, error)) ++written;
  struct stat info;
  stat(path.c_str(), &info);
  const bool whole = written == 3 && info.st_size == 90 && file.size() == 90;
  std::_Exit(whole && error == "File too large" ? 0 : 1);
}

// A full disk once left half a line at the end of the stat file.
TEST(RecordFileDeathTest, AFailedWriteLeavesOnlyWholeRecords) {
  OutputDir out;
  EXPECT_EXIT(writeUntilTheLimit(out.dir + "/limited"), testing::ExitedWithCode(0), "");
}

TEST(SweepOutput, APointIsCommittedWholeOrNotAtAll) {
  OutputDir out;
  SweepOutput output;
  output.withErrors = false;
  std::string error;
  ASSERT_TRUE(output.data.open(out.dir + "/data", error));
  ASSERT_TRUE(output.stat.open(out.dir + "/stat", error));
  // /dev/full opens normally and fails each write with "No space left on device", so the error
  // arises at the write and not at the open.
  ASSERT_TRUE(output.seeds.open("/dev/full", error));
  // first reports whether this call was the one that wrote the headers: true after the first call,
  // false after the second.
  bool first = false;
  ASSERT_TRUE(output.writeHeadersOnce("g", "c", first, error));
  EXPECT_TRUE(first);
  ASSERT_TRUE(output.writeHeadersOnce("g", "c", first, error));
  EXPECT_FALSE(first);
  ASSERT_TRUE(output.commitPoint({"s1\ns1\n", "", "", "", "d1\n"}, error));
  EXPECT_FALSE(output.recordSeed(-1, "-1\t1\t0\t0\t5\n", error));
  EXPECT_EQ(error, "Error in runSweep: writing the seeds file failed: No space left on device");

  // A data file that refuses the record takes the point's stat block back with it.
  SweepOutput full;
  full.withErrors = false;
  ASSERT_TRUE(full.stat.open(out.dir + "/stat2", error));
  ASSERT_TRUE(full.data.open("/dev/full", error));
  // Earlier content makes the rollback visible: the file must return to its length before the
  // point, not to zero.
  ASSERT_TRUE(full.stat.append("header\n", error));
  EXPECT_FALSE(full.commitPoint({"s1\ns1\n", "", "", "", "d1\n"}, error));
  EXPECT_EQ(error, "Error in varntraits: writing the data file failed: No space left on device");
  EXPECT_EQ(out.read("stat2"), "header\n");
  // The failed seed record has not undone the point committed before it: the last 6 bytes are
  // still its two stat lines.
  EXPECT_EQ(out.read("stat").substr(out.read("stat").size() - 6), "s1\ns1\n");
}

TEST(FileSetup, NumberedFileSets) {
  OutputDir out;
  std::vector<std::string> words = {"wftraits", "-f", "run"};
  std::vector<char*> argv;
  // The pointers refer into words, which must neither grow nor go away while argv is in use.
  for (std::string& w : words) argv.push_back(&w[0]);
  std::ofstream a, b;
  std::istringstream in;
  std::ostringstream err, so;
  // The first 3 is the argument count; the later 3 and 7 are the numbers that, with "run" from -f,
  // give data_run_3_7.csv.
  filehandlerN({&a, &b}, {"data_", "stat_"}, 3, argv.data(), out.dir.c_str(), 3, 7, in, err, so);
  EXPECT_TRUE(fileExists(out.dir + "/data_run_3_7.csv"));
  EXPECT_TRUE(fileExists(out.dir + "/stat_run_3_7.csv"));
  EXPECT_EQ(err.str(), "filename 1: " + out.dir + "/data_run_3_7.csv\tfilename 2: " + out.dir +
                           "/stat_run_3_7.csv\t\nSuccessfully opened all files.\n");
}

TEST(FileSetupDeathTest, AMissingDirectoryEndsTheRunOnStandardOutput) {
  OutputDir out;
  const OutputSet missing{out.root + "/absent", ".csv"};
  std::istringstream in;
  // The pattern is matched against the child's standard error, which carries the announced paths.
  // Only the exit code vouches for the refusal, as standard output is not matched.
  EXPECT_EXIT(prepareOutputFiles(missing, std::nullopt, in, std::cerr, std::cout),
              testing::ExitedWithCode(1), "filename: ");
  EXPECT_FALSE(fileExists(missing.dir));
}

}  // namespace
