// Files that someone else put where the program reads or writes, through the real program: a
// link planted at a temporary file's name, and FIFOs, links and unreadable files in place of
// the files a resume reads. Each is refused with a line that names it, nothing is written
// through a link, and nothing hangs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

// Five short points of about a second each (g = 4 and 16, c = 20 and 2, the reference point).
const std::string kGrid =
    "--fit-type 0 --g 0 --g-list 4,16 --c-list 20,2 --burn-in 20000 --interval 400 "
    "--measurements 200";
const std::string kShort = "--seed 3 " + kGrid;

// The program on the tail, ended after a minute at most: a reader that blocks fails the test
// (status 124) instead of hanging it. `as` goes in front of the command (setpriv ...).
ProgramRun runOf(const WorkDir& dir, const std::string& tail, const std::string& args,
                 const std::string& as = "") {
  return dir.shell("OMP_NUM_THREADS=2 timeout 60 " + as + WorkDir::program() + " -f " + tail + " " +
                   args + " > out.txt 2> err.txt");
}

// A run of the tail under --checkpoint 0 stopped by SIGTERM once two points run: it leaves
// their checkpoints. Their names.
std::vector<std::string> stoppedRun(const WorkDir& dir, const std::string& tail) {
  const std::string seeds = "steadystate/seeds_" + tail;
  dir.shell("OMP_NUM_THREADS=2 " + WorkDir::program() + " -f " + tail + " " + kShort +
            " --checkpoint 0 > out.txt 2> err.txt & for k in $(seq 500); do [ \"$(cat " + seeds +
            " 2>/dev/null | wc -l)\" -ge 3 ] && break; sleep 0.02; done; sleep 0.3; " +
            "kill -TERM $!; wait $!");
  std::vector<std::string> names;
  for (const std::string& name : lines(dir.shell("ls steadystate > out.txt").out))
    if (name.rfind("ckpt_" + tail + "_p", 0) == 0) names.push_back("steadystate/" + name);
  return names;
}

// The run record and every checkpoint were once written through a link planted at the name of
// their new file, into any file the user could write.
TEST(HostileFiles, NoTemporaryFileIsWrittenThroughAPlantedLink) {
  WorkDir dir;
  dir.shell("echo precious > victim.txt");
  dir.shell("ln -s ../victim.txt steadystate/run_t.csv.json.new");
  const ProgramRun refused = runOf(dir, "t.csv", kShort);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("Error in filehandler: steadystate/run_t.csv.json.new is in the way "
                             "(a symbolic link, not a file this program left); remove it; "
                             "nothing was touched"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(dir.exists("steadystate/data_t.csv"));

  const std::vector<std::string> checkpoints = stoppedRun(dir, "c.csv");
  ASSERT_FALSE(checkpoints.empty()) << dir.read("err.txt");
  for (const std::string& path : checkpoints) dir.shell("ln -s ../victim.txt " + path + ".new");
  const ProgramRun resumed = runOf(dir, "c.csv", kShort + " --resume --checkpoint 0");
  EXPECT_EQ(resumed.status, 1) << resumed.err;
  EXPECT_NE(resumed.err.find(".new is in the way (a symbolic link, not a file this program "
                             "left); remove it"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(dir.read("victim.txt"), "precious\n");
}

// A resume once hung on a FIFO in place of a file it reads, and read a device into memory.
TEST(HostileFiles, AResumeRefusesWhatIsNoRegularFileWithoutWaiting) {
  WorkDir dir;
  const std::vector<std::string> checkpoints = stoppedRun(dir, "k.csv");
  ASSERT_FALSE(checkpoints.empty()) << dir.read("err.txt");
  const std::string checkpoint = checkpoints[0];
  dir.shell("cp -a steadystate saved");
  struct Case {
    std::string path, plant, message;
  } cases[] = {
      {checkpoint, "mkfifo",
       "--resume: cannot read " + checkpoint + ": a FIFO, not a regular file"},
      {checkpoint, "ln -s /dev/zero",
       "--resume: cannot read " + checkpoint +
           ": a symbolic link, which the program does not follow here"},
      {"steadystate/run_k.csv.json", "mkfifo",
       "--resume: cannot read steadystate/run_k.csv.json: a FIFO, not a regular file"},
      {"steadystate/seeds_k.csv", "mkfifo",
       "--resume: cannot read steadystate/seeds_k.csv: a FIFO, not a regular file"},
      {"steadystate/data_k.csv", "mkfifo",
       "--resume: cannot read steadystate/data_k.csv: a FIFO, not a regular file"},
      {"steadystate/stat_k.csv", "ln -sf /dev/zero",
       "--resume: cannot read steadystate/stat_k.csv: a character device, not a regular file"},
      {"steadystate/info_k.csv", "mkfifo",
       "cannot read steadystate/info_k.csv: a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    dir.shell("rm -rf steadystate && cp -a saved steadystate && rm -f " + c.path + " && " +
              c.plant + " " + c.path);
    const ProgramRun refused = runOf(dir, "k.csv", kShort + " --resume");
    EXPECT_EQ(refused.status, 1) << c.path << ": " << refused.err;
    EXPECT_NE(refused.err.find("Error in main(): " + c.message), std::string::npos)
        << c.path << ": " << refused.err;
  }
  // --seeds-from names a file of the user's: a link is followed, a FIFO refused.
  dir.shell("mkfifo seeds.fifo");
  const ProgramRun replay = runOf(dir, "r.csv", kGrid + " --seeds-from seeds.fifo");
  EXPECT_EQ(replay.status, 1) << replay.err;
  EXPECT_NE(replay.err.find("Error in main(): cannot read the seeds file seeds.fifo: a FIFO, not "
                            "a regular file"),
            std::string::npos)
      << replay.err;
}

// An unreadable checkpoint (mode 000) was once taken for none: its point silently started over.
TEST(HostileFiles, AnUnreadableCheckpointIsAnError) {
  WorkDir dir;
  const std::vector<std::string> checkpoints = stoppedRun(dir, "u.csv");
  ASSERT_FALSE(checkpoints.empty()) << dir.read("err.txt");
  // Root reads whatever the mode says: then the resume runs as nobody, owning the files.
  std::string as;
  if (geteuid() == 0) {
    if (dir.shell("setpriv --version > /dev/null 2>&1").status != 0)
      GTEST_SKIP() << "running as root without setpriv to run the program as nobody";
    dir.shell("chown -R 65534:65534 . && chmod 755 .");
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  dir.shell("chmod 000 " + checkpoints[0]);
  const ProgramRun refused = runOf(dir, "u.csv", kShort + " --resume", as);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("Error in main(): --resume: cannot read " + checkpoints[0] +
                             ": Permission denied; remove it to run the point from its start"),
            std::string::npos)
      << refused.err;
}

}  // namespace
