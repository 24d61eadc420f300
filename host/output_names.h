// The names a folder conversion's outputs get: the source's path under its folder without
// ".pub", and, where two sources would give the same output ("doc.pub" and "doc.PUB", or two
// folders written under one --out), "doc (2)", "doc (3)"… for the later ones, so that no output
// silently replaces another. A name too long for the system's 255 bytes once its ending is on
// ("-12.png", ".pptx") is cut short, at a character's start.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

struct OutputSource {
  std::string outFolder;  // the folder its outputs go to
  std::string rel;        // its path under the converted folder, "/" between parts
};

struct OutputName {
  std::string stem;      // path under the output folder, without extension: "a/doc (2)"
  bool renamed = false;  // another source of the list had that name first
};

// One name per source, in order: the first source of a name keeps it; names are compared
// without regard to letter case (as a Mac's disk does) and never given twice.
std::vector<OutputName> distinctOutputNames(const std::vector<OutputSource>& sources);

}  // namespace ombrel
