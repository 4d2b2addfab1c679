// The small text-file chores every file format of the program shares: a file read whole, its
// complete lines, the tab-separated fields of a line, and a file replaced through a new file
// renamed over it, so that a reader or a kill never meets half of it.
#ifndef TEXT_FILES_HPP
#define TEXT_FILES_HPP

#include <string>
#include <utility>
#include <vector>

// The whole file, or "" when it cannot be read.
std::string readWholeFile(const std::string& path);

// The complete lines of a text, each without its line end and with the offset just past it; a
// last line without its line end (a write cut off by a kill) is left out.
std::vector<std::pair<std::string, long long>> completeLines(const std::string& text);

// The tab-separated fields of a line; a line ending in a tab has an empty last field, and an
// empty line has none.
std::vector<std::string> splitTabs(const std::string& line);

// The new file that replaceFileAtomically writes before it renames it over `path`.
std::string temporaryPathOf(const std::string& path);

// A 64-bit FNV-1a digest of the text as 16 hex digits: tells whether a file changed.
std::string contentDigest(const std::string& text);

// Replaces the file's text by `text`: written to path + ".new", then renamed over the file.
// False with the cause in `error` when either step fails (the old file then stays as it was).
bool replaceFileAtomically(const std::string& path, const std::string& text, std::string& error);

#endif
