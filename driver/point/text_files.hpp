// The small text-file chores every file format of the program shares: a file read whole, its
// complete lines, the tab-separated fields of a line, and a file replaced through a new file
// renamed over it, so that a reader or a kill never meets half of it.
#ifndef TEXT_FILES_HPP
#define TEXT_FILES_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The most a file of each kind may hold; a larger one is no file of the program's, and is
// refused before it is read into memory.
constexpr std::uint64_t kSmallFileBytes = std::uint64_t(64) << 20;  // run records, info, seeds
constexpr std::uint64_t kResultFileBytes = std::uint64_t(4) << 30;  // data, stat, SE and series
// A point's state (a point holds at most 800 MB) and its series lines so far.
constexpr std::uint64_t kCheckpointBytes = std::uint64_t(8) << 30;

// A file that is there but cannot be read as the program reads it: not a regular file (a FIFO,
// a device, a directory; a symbolic link where links are not followed), not readable
// (permissions, an I/O error) or larger than its kind may be. what() is "cannot read PATH:
// CAUSE".
class UnreadableFile : public std::runtime_error {
 public:
  UnreadableFile(const std::string& path, const std::string& cause_)
      : std::runtime_error("cannot read " + path + ": " + cause_), cause(cause_) {}
  const std::string cause;  // what() without "cannot read PATH: "
};

// What a file of this st_mode that is not a regular one is, for a message ("a FIFO").
const char* kindOfFile(unsigned mode);

// Whether a reader follows a symbolic link at the path: the files the program makes by a
// rename (checkpoints, run records) are never links, a file the user names may be one.
enum class Links { follow, refuse };

// The whole file, or nothing when there is none (ENOENT). Opens without blocking (a FIFO never
// hangs the reader) and throws UnreadableFile for anything else that is not a readable regular
// file of at most `limit` bytes: an unreadable file is never taken for an absent one.
std::optional<std::string> readFileIfPresent(const std::string& path, std::uint64_t limit,
                                             Links links = Links::follow);

// The whole file, or "" when there is none; throws UnreadableFile as readFileIfPresent does.
std::string readWholeFile(const std::string& path, std::uint64_t limit,
                          Links links = Links::follow);

// The complete lines of a text, each without its line end and with the offset just past it; a
// last line without its line end (a write cut off by a kill) is left out.
std::vector<std::pair<std::string, long long>> completeLines(const std::string& text);

// The tab-separated fields of a line; a line ending in a tab has an empty last field, and an
// empty line has none.
std::vector<std::string> splitTabs(const std::string& line);

// The new file that replaceFileAtomically writes before it renames it over `path`.
std::string temporaryPathOf(const std::string& path);

// Why temporaryPathOf(path) stands in the way of a new file ("PATH.new is in the way (a
// symbolic link, ...); remove it"), or nothing when it is absent or the leftover of a killed
// write: a regular file of this user with no other link, which createTemporaryFile removes.
std::optional<std::string> temporaryInTheWay(const std::string& path);

// Creates temporaryPathOf(path) afresh for writing (O_CREAT | O_EXCL | O_NOFOLLOW): never
// through a link and never into a file someone else put there. The leftover of a killed write
// is removed first; anything else in the way is refused (temporaryInTheWay). The descriptor,
// or -1 with the cause in `error`.
int createTemporaryFile(const std::string& path, std::string& error);

// A 64-bit FNV-1a digest of the text as 16 hex digits: tells whether a file changed.
std::string contentDigest(const std::string& text);

// Replaces the file's text by `text`: written to a fresh temporaryPathOf(path), synced to the
// disk, renamed over the file, and the folder synced, so that after a kill or a power loss the
// file holds either its old text or the new one. A link at `path` is replaced, not followed.
// False with the cause in `error` when a step fails (before the rename the old file stays).
bool replaceFileAtomically(const std::string& path, const std::string& text, std::string& error);

// The same for a text too large to hold at once: `write` writes it to the new file's descriptor
// (with writeAllTo), false with the cause in `error` when it fails. An exception from `write`
// removes the new file and goes on to the caller.
bool replaceFileThrough(const std::string& path,
                        const std::function<bool(int fd, std::string& error)>& write,
                        std::string& error);

// Writes all `size` bytes to the descriptor, through short writes and interruptions; false with
// the cause in `error`.
bool writeAllTo(int fd, const char* data, std::size_t size, std::string& error);

#endif
