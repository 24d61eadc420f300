// The program's entry roads: start a host (or hand the documents to the running one), or
// uninstall; and what the command line asks for.
#pragma once

#include <string>
#include <vector>

#include "web_tree.h"

namespace ombrel {

struct CommandLine {
  bool uninstall = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool folderPanel = false;        // --dossier: a window on the folder conversion panel
  std::vector<std::string> given;  // the document paths as typed, for messages
  std::vector<std::string> paths;  // the same, absolute, in the order given
  std::string error;               // what is wrong with the command line, in French; "" when nothing
};

// Splits the arguments after the program's name. Options (any letter case) are "--uninstall",
// "--quiet", "--help" or "-h", "--version", "--dossier"; any other argument beginning with "-" is an unknown
// option (an error), until "--", after which every argument is a path. Paths are made absolute
// against `cwd`; an empty path, or a relative one without a working folder, is an error.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& cwd);

// True when the arguments ask for the usage text or the version, wherever they stand before "--".
bool asksForHelp(const std::vector<std::string>& args);
bool asksForVersion(const std::vector<std::string>& args);

// The current working folder, "" when it cannot be known.
std::string currentDir();

// Opens windows for the command line's documents: in the running host when there is one, else
// in a new host serving `web` until its last window is closed; a folder opens a window on the
// folder conversion panel, ready to convert it. Missing paths are refused first (messages on
// standard error). Returns the exit status.
int run(const CommandLine& line, const WebTree& web);
// Removes the program's data folder after asking (unless quiet), stopping a running host first.
// Returns the exit status: 1 when nothing could be asked or the folder could not be removed.
int uninstall(bool quiet);

}  // namespace ombrel
