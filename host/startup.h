// The program's entry roads: start a host (or hand the documents to the running one), or
// uninstall.
#pragma once

#include <string>
#include <vector>

#include "web_tree.h"

namespace ombrel {

struct CommandLine {
  bool uninstall = false;
  bool quiet = false;
  std::vector<std::string> paths;  // absolute, in the order given
};

// Splits the arguments after the program's name: "--uninstall" and "--quiet" (any letter
// case); every other argument beginning with "--" is ignored; the rest are document paths made
// absolute against `cwd` (those that cannot be are dropped).
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& cwd);

// The current working folder, "" when it cannot be known.
std::string currentDir();

// Starts a host serving `web` for the paths, unless a running host takes them.
void run(const std::vector<std::string>& paths, const WebTree& web);
// Removes the program's data folder after asking (unless quiet), stopping a running host first.
// False only when the folder could not be removed (the user is told, unless quiet).
bool uninstall(bool quiet);

}  // namespace ombrel
