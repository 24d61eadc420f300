// The conversion options for runs at scale and for other programs, taken off the command line
// before the conversion's own options are read: --files-from=LISTE, --null, --shard=K/N,
// --progress=json, --stdout (also "-o -" and "--out=-"). "-o DOSSIER" is --out=DOSSIER.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "shard.h"

namespace ombrel {

struct RunOptions {
  std::string filesFrom;  // the list, "-" for standard input; empty: none
  bool nul = false;       // its entries are NUL-separated
  Shard shard;
  bool json = false;      // --progress=json: JSON lines on standard output
  bool toStdout = false;  // the text on standard output, nothing else
};

// Removes the options above from `args` (up to a "--"), and returns them; the error is the
// French line for the user.
std::expected<RunOptions, std::string> takeRunOptions(std::vector<std::string>& args);

}  // namespace ombrel
