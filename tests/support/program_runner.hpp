// Runs the program in its quick mode (a shortened schedule per point) in a temporary working
// directory with piped answers.
#ifndef PROGRAM_RUNNER_HPP
#define PROGRAM_RUNNER_HPP

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProgramRun {
  int status;
  std::string out, err;
};

struct WorkDir {
  std::string path;
  explicit WorkDir(bool withOutputDir = true) {
    char templ[] = "/tmp/wftraits_e2e_XXXXXX";
    path = mkdtemp(templ);
    if (withOutputDir) mkdir((path + "/steadystate").c_str(), 0755);
  }
  ~WorkDir() { std::system(("rm -rf " + path).c_str()); }

  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const {
    struct stat info;
    return stat((path + "/" + name).c_str(), &info) == 0;
  }

  ProgramRun run(const std::string& answers, const std::string& args = "", int threads = 2) const {
    return shell("printf '" + answers + "' | OMP_NUM_THREADS=" + std::to_string(threads) + " " +
                 program() + " " + args + " > out.txt 2> err.txt");
  }

  // Runs a shell command in the directory; the status, and what the command left in out.txt and
  // err.txt.
  ProgramRun shell(const std::string& command) const {
    const std::string cmd = "cd " + path + " && { " + command + "\n}";
    const int raw = std::system(cmd.c_str());
    return {WEXITSTATUS(raw), read("out.txt"), read("err.txt")};
  }

  static std::string program() { return std::string(WFTRAITS_BIN) + " --quick"; }
#ifdef WFTRAITS_FAULT_BIN
  // The program with the checkpoint faults of the tests (WFTRAITS_CHECKPOINT_FAULT).
  static std::string faultProgram() {
    return std::string(WFTRAITS_FAULT_BIN) + " --quick";
  }
#endif
};

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
  return out;
}

// The records of a result file of the tail (kind "data", "stat", "dataSE", ...) in sorted order,
// CPUTimeSec (the data record's last column) aside: the content of a set of files whatever the
// order in which its points finished.
inline std::vector<std::string> sortedRecords(const WorkDir& dir, const std::string& kind,
                                              const std::string& tail) {
  std::vector<std::string> out;
  for (const std::string& line : lines(dir.read("steadystate/" + kind + "_" + tail))) {
    std::vector<std::string> f = fields(line);
    if (kind == "data") f.pop_back();
    std::string joined;
    for (const std::string& x : f) joined += x + "\t";
    out.push_back(joined);
  }
  std::sort(out.begin(), out.end());
  return out;
}

#endif
