#include "text_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

namespace {

class TextFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/wftraits_text_files_XXXXXX";
    dir = mkdtemp(templ);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  std::string at(const std::string& name) const { return dir + "/" + name; }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir;
};

// The new file of a replacement was once opened with truncation: a link planted at its name
// had the text written through it into any file the user could write.
TEST_F(TextFiles, AReplacementWritesThroughNoLinkAndIntoNoFileItDidNotMake) {
  const std::string victim = at("victim.txt");
  const std::string target = at("record.json");
  struct Case {
    const char* name;
    std::string plant;  // shell words that put something at record.json.new
    std::string inTheWay;
  } cases[] = {
      {"a link to a file", "ln -s victim.txt record.json.new", "a symbolic link"},
      {"a dangling link", "ln -s nowhere.txt record.json.new", "a symbolic link"},
      {"a hard link", "ln victim.txt record.json.new", "a file with other links"},
      {"a FIFO", "mkfifo record.json.new", "a FIFO"},
      {"a directory", "mkdir record.json.new", "a directory"},
  };
  for (const Case& c : cases) {
    write(victim, "precious\n");
    write(target, "old\n");
    ASSERT_EQ(std::system(("cd " + dir + " && rm -rf record.json.new && " + c.plant).c_str()), 0);
    std::string error;
    EXPECT_FALSE(replaceFileAtomically(target, "new\n", error)) << c.name;
    EXPECT_EQ(error, target + ".new is in the way (" + c.inTheWay +
                         ", not a file this program left); remove it")
        << c.name;
    EXPECT_EQ(temporaryInTheWay(target).value_or("none"), error) << c.name;
    EXPECT_EQ(contents(victim), "precious\n") << c.name;
    EXPECT_EQ(contents(target), "old\n") << c.name;
    EXPECT_FALSE(std::ifstream(at("nowhere.txt"))) << c.name;
  }
}

// A kill before the rename leaves the new file behind; it must not block every later write.
TEST_F(TextFiles, TheLeftoverOfAKilledWriteGivesWay) {
  const std::string target = at("record.json");
  write(target + ".new", "half a rec");
  EXPECT_FALSE(temporaryInTheWay(target));
  std::string error;
  ASSERT_TRUE(replaceFileAtomically(target, "whole\n", error)) << error;
  EXPECT_EQ(contents(target), "whole\n");
  EXPECT_FALSE(std::ifstream(target + ".new"));
  // A link at the path itself is replaced by the file, its target left alone.
  write(at("victim.txt"), "precious\n");
  ASSERT_EQ(symlink("victim.txt", at("linked.json").c_str()), 0);
  ASSERT_TRUE(replaceFileAtomically(at("linked.json"), "mine\n", error)) << error;
  struct stat info;
  ASSERT_EQ(lstat(at("linked.json").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(contents(at("victim.txt")), "precious\n");
}

// Readers once opened a FIFO and waited for a writer forever, read /dev/zero until memory ran
// out, and took an unreadable file for an absent one.
TEST_F(TextFiles, AReaderRefusesWhatIsNoReadableRegularFileOfItsSize) {
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(at("folder").c_str(), 0755), 0);
  write(at("big"), "12345678901");
  write(at("file"), "text\n");
  ASSERT_EQ(symlink("file", at("link").c_str()), 0);
  struct Case {
    std::string path;
    Links links;
    std::string message;  // "" for a read
  } cases[] = {
      {at("fifo"), Links::follow, "a FIFO, not a regular file"},
      {at("folder"), Links::follow, "a directory, not a regular file"},
      {"/dev/zero", Links::follow, "a character device, not a regular file"},
      {at("big"), Links::follow, "11 bytes, more than the 10 bytes a file of its kind may hold"},
      {at("link"), Links::refuse, "a symbolic link, which the program does not follow here"},
      {at("file/below"), Links::follow, "Not a directory"},
      {at("link"), Links::follow, ""},
      {at("file"), Links::refuse, ""},
  };
  for (const Case& c : cases) {
    // On a thread, so that a reader that blocks fails the test instead of hanging it.
    auto read = std::async(std::launch::async, [&] {
      try {
        return readFileIfPresent(c.path, 10, c.links).value_or("absent");
      } catch (const UnreadableFile& e) {
        return std::string(e.what());
      }
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << ": the reader blocks";
      close(open(c.path.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go
      continue;
    }
    EXPECT_EQ(read.get(), c.message.empty() ? "text\n" : "cannot read " + c.path + ": " + c.message)
        << c.path;
  }
  EXPECT_FALSE(readFileIfPresent(at("none"), 10));
  EXPECT_EQ(readWholeFile(at("none"), 10), "");
}

// An unreadable checkpoint was once taken for none, and its point silently started over.
TEST_F(TextFiles, AnUnreadableFileIsNoAbsentOne) {
  write(at("file"), "text\n");
  ASSERT_EQ(chmod(at("file").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const auto readAsNow = [&]() -> std::string {
    try {
      return readFileIfPresent(at("file"), 10).value_or("absent");
    } catch (const UnreadableFile& e) {
      return e.what() + std::string(" / ") + e.cause;
    }
  };
  const std::string expected =
      "cannot read " + at("file") + ": Permission denied / Permission denied";
  if (geteuid() != 0) {
    EXPECT_EQ(readAsNow(), expected);
    return;
  }
  // Root reads whatever the mode says: the check runs in a child as nobody.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(readAsNow() == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become nobody";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "as nobody, a file of mode 000 was not refused as unreadable";
}

}  // namespace
