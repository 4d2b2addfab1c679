/*
 * Checks how a run's output files are named, opened and reported, and when a file already on disk
 * stops the run. A test makes a scratch directory and an argv, calls filehandler2 or filehandlerN
 * with string streams standing in for the console, then compares the messages and looks at the
 * files on disk. The death tests go through openWithAnswer instead, which passes the real
 * std::cerr, because a death test matches its pattern against what the child process writes to
 * stderr.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filehandler.hpp"

namespace {

// A fresh directory with an empty "steadystate" inside.
struct OutputDir {
  std::string root, dir;
  // mkdtemp replaces the X's in place, so the template has to be a writable array and not a string
  // literal.
  OutputDir() {
    char templ[] = "/tmp/wftraits_files_XXXXXX";
    root = mkdtemp(templ);
    dir = root + "/steadystate";
    mkdir(dir.c_str(), 0755);
  }
  // Ending a death test's child with an exit status does not unwind its stack, so the directory
  // outlives the child and the parent can still inspect it.
  ~OutputDir() { std::system(("rm -rf " + root).c_str()); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next call opens the file. Earlier content is replaced.
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir + "/" + name) << text;
  }
  // A file that is absent reads as "", just as an empty one does.
  std::string read(const std::string& name) const {
    std::ifstream in(dir + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// argv as the program gets it.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  // The pointers lead into the strings held by words, so they are taken only once words has its
  // final size. A copied Args would still point into the strings of the first one, which is why
  // helpers take it by reference.
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string& s : words) pointers.push_back(&s[0]);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return pointers.data(); }
};

// Runs the file set-up with the real console streams and the given answer.
void openWithAnswer(Args& args, const std::string& dir, const std::string& answer) {
  std::ofstream dataOut, statOut, infoOut;
  std::istringstream in(answer);
  filehandler2(dataOut, statOut, infoOut, args.argc(), args.argv(), dir.c_str(), in, std::cerr,
               std::cout);
}

// Without an option the tail is ".csv". With both -f a.csv and -F b.csv the later one counts, and
// words that belong to no option, such as "other" and "x", are passed over.
TEST(FileNameTail, LastOptionWinsAndCsvByDefault) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {{{"wftraits"}, ".csv"},
               {{"wftraits", "-f", "a.csv", "-F", "b.csv"}, "b.csv"},
               {{"wftraits", "other", "-F", "run1.csv", "x"}, "run1.csv"}};
  for (const Case& c : cases) {
    Args args(c.args);
    EXPECT_EQ(takeFileNameTail(args.argc(), args.argv(), "filehandler"), c.tail);
  }
}

TEST(FileSetup, OpensTheThreeFilesAndReportsThePaths) {
  OutputDir out;
  Args args({"wftraits", "-f", "run1.csv"});
  std::ofstream dataOut, statOut, infoOut;
  std::istringstream in;
  std::ostringstream err, stdoutText;
  filehandler2(dataOut, statOut, infoOut, args.argc(), args.argv(), out.dir.c_str(), in, err,
               stdoutText);
  // The whole text is compared, so a question or any further message for these new files would
  // fail here.
  EXPECT_EQ(err.str(), "filename: " + out.dir + "/data_run1.csv\t info file: " + out.dir +
                           "/info_run1.csv\nfilename for stationary data: " + out.dir +
                           "/stat_run1.csv\n");
  EXPECT_TRUE(dataOut.is_open() && statOut.is_open() && infoOut.is_open());
  for (const char* name : {"data_run1.csv", "info_run1.csv", "stat_run1.csv"})
    EXPECT_TRUE(fileExists(out.dir + "/" + name)) << name;
  // fileExists answers true for a directory as well as for a regular file.
  EXPECT_TRUE(fileExists(out.dir));
  EXPECT_FALSE(fileExists(out.dir + "/nothing"));
}

TEST(FileSetup, OnlyAnExistingDataFileRaisesTheQuestion) {
  OutputDir out;
  out.write("info_.csv", "old info\n");
  out.write("stat_.csv", "old stat\n");
  Args args({"wftraits"});
  {
    // The inner block closes these streams before the files are read back and opened a second
    // time.
    std::ofstream dataOut, statOut, infoOut;
    // If the question were asked, "unread" would be taken as an answer that is not understood and
    // would end the run.
    std::istringstream in("unread");
    std::ostringstream err, so;
    filehandler2(dataOut, statOut, infoOut, args.argc(), args.argv(), out.dir.c_str(), in, err, so);
    EXPECT_EQ(err.str().find("Overwrite"), std::string::npos);
  }
  // Opening alone empties the old info and stat files, without asking.
  EXPECT_EQ(out.read("info_.csv"), "");
  EXPECT_EQ(out.read("stat_.csv"), "");

  out.write("data_.csv", "old data\n");
  std::ofstream dataOut, statOut, infoOut;
  std::istringstream in("1\n");
  std::ostringstream err, so;
  filehandler2(dataOut, statOut, infoOut, args.argc(), args.argv(), out.dir.c_str(), in, err, so);
  EXPECT_NE(err.str().find("Warning: " + out.dir +
                           "/data_.csv already exists. Overwrite? (1=yes or 0=no)\toverwritten.\n"),
            std::string::npos);
  EXPECT_EQ(out.read("data_.csv"), "");
}

TEST(FileSetup, LongTailsNeedNoFixedBuffer) {
  OutputDir out;
  // With its prefix the file name has 205 characters, still under the usual limit of 255 for one
  // name.
  const std::string tail(200, 't');
  Args args({"wftraits", "-f", tail});
  std::ofstream dataOut, statOut, infoOut;
  std::istringstream in;
  std::ostringstream err, so;
  filehandler2(dataOut, statOut, infoOut, args.argc(), args.argv(), out.dir.c_str(), in, err, so);
  EXPECT_TRUE(fileExists(out.dir + "/stat_" + tail));
}

TEST(FileSetup, NumberedFileSets) {
  OutputDir out;
  Args args({"wftraits", "-f", "run"});
  std::ofstream a, b;
  std::istringstream in;
  std::ostringstream err, so;
  // Prefixes pair with streams by position. Each name is prefix, tail, the two numbers and ".csv",
  // so "data_" with "run", 3 and 7 gives data_run_3_7.csv.
  filehandlerN({&a, &b}, {"data_", "stat_"}, args.argc(), args.argv(), out.dir.c_str(), 3, 7, in,
               err, so);
  EXPECT_TRUE(fileExists(out.dir + "/data_run_3_7.csv"));
  EXPECT_TRUE(fileExists(out.dir + "/stat_run_3_7.csv"));
  EXPECT_EQ(err.str(), "filename 1: " + out.dir + "/data_run_3_7.csv\tfilename 2: " + out.dir +
                           "/stat_run_3_7.csv\t\nSuccessfully opened all files.\n");
}

TEST(FileSetupDeathTest, RefusalsEndWithStatusOneAndKeepTheFile) {
  OutputDir out;
  out.write("data_.csv", "keep me\n");
  Args args({"wftraits"});
  // The closing $ in the first pattern shows that the answer 0 ends the run with no further
  // message. The last case is input that has already ended, which counts as an empty answer.
  struct Case {
    const char* answer;
    const char* message;
  } cases[] = {{"0\n", "Overwrite\\? \\(1=yes or 0=no\\)\t$"},
               {"x\n", "answer 'x' not understood.*nothing was overwritten"},
               {"2\n", "answer '2' not understood"},
               {"", "answer '' not understood"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(openWithAnswer(args, out.dir, c.answer), testing::ExitedWithCode(1), c.message);
    // A refusal must come before any file is opened: the old data is still there and no info file
    // has appeared.
    EXPECT_EQ(out.read("data_.csv"), "keep me\n");
    EXPECT_FALSE(fileExists(out.dir + "/info_.csv"));
  }
}

TEST(FileSetupDeathTest, BadCommandLineMissingDirectoryAndUnopenableFile) {
  OutputDir out;
  // The last -f has no word after it, and the earlier "-f a" does not make up for that.
  Args trailing({"wftraits", "-f", "a", "-f"});
  EXPECT_EXIT(openWithAnswer(trailing, out.dir, ""), testing::ExitedWithCode(1),
              "^Error in filehandler: No filename given\n$");

  Args plain({"wftraits"});
  const std::string missing = out.root + "/absent";
  EXPECT_EXIT(openWithAnswer(plain, missing, ""), testing::ExitedWithCode(1), "filename: ");
  // The run reports the paths and then fails; it does not create the directory.
  EXPECT_FALSE(fileExists(missing));

  mkdir((out.dir + "/stat_.csv").c_str(), 0755);  // a directory where the stat file should go
  EXPECT_EXIT(openWithAnswer(plain, out.dir, ""), testing::ExitedWithCode(1),
              "Error in filehandler: cannot open " + out.dir + "/stat_.csv for writing");
}

}  // namespace
