// Output files: the file-name tail from the command line, the paths inside the output
// directory, the overwrite question, and the opening of the streams.
//
// Every function ends the process with status 1 on a bad command line, a directory that cannot
// be opened, a refused overwrite or a file that cannot be opened. The console and answer
// streams default to the program's own; tests pass string streams.
#ifndef FILEHANDLER_HPP
#define FILEHANDLER_HPP

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

// True when anything (file or directory) exists under `path`.
bool fileExists(const std::string& path);

// The file-name tail: the argument after the last "-f" or "-F", ".csv" without one.
// `who` names the caller in the error for a trailing option.
std::string takeFileNameTail(int argc, char** argv, const std::string& who,
                             std::ostream& err = std::cerr);

void filehandler(std::ofstream& dataOut, std::ofstream& infoOut, int argc, char** argv,
                 const char* dir, std::istream& in = std::cin, std::ostream& err = std::cerr,
                 std::ostream& out = std::cout);

void filehandler2(std::ofstream& dataOut, std::ofstream& statOut, std::ofstream& infoOut, int argc,
                  char** argv, const char* dir, std::istream& in = std::cin,
                  std::ostream& err = std::cerr, std::ostream& out = std::cout);

// The seeds file of a run, dir + "/seeds_" + tail, opened (and truncated) for writing.
void openSeedsFile(std::ofstream& seedsOut, int argc, char** argv, const char* dir,
                   std::ostream& err = std::cerr);

// Numbered file sets: prefix k + tail + "_" first_index "_" second_index ".csv" for stream k.
// Safe to call inside a parallel region.
void filehandlerN(std::vector<std::ofstream*> streams, std::vector<const char*> prefixes, int argc,
                  char** argv, const char* dir, int first_index, int second_index,
                  std::istream& in = std::cin, std::ostream& err = std::cerr,
                  std::ostream& out = std::cout);

#endif
