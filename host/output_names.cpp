/*
 * Gives names in two passes over one set of taken keys: first each source claims its own name,
 * then those that lost get the first free number.
 */
#include "output_names.h"

#include <set>

#include "folder_scan.h"
#include "lower_case.h"

namespace ombrel {

namespace {

std::string withoutPub(const std::string& rel) {
  // A name that is just ".pub" stays whole, so the stem is not empty.
  if (rel.size() > 4 && lowerText(rel.substr(rel.size() - 4)) == ".pub") return rel.substr(0, rel.size() - 4);
  return rel;
}

std::string takenKey(const std::string& folder, const std::string& stem) {
  // The folder is part of the key, so equal stems in different folders do not clash.
  return lowerText(cleanPath(folder + "/" + stem));
}

}  // namespace

std::vector<OutputName> distinctOutputNames(const std::vector<OutputSource>& sources) {
  std::vector<OutputName> names(sources.size());
  std::set<std::string> taken;
  std::vector<std::size_t> later;
  // Every first holder of a name keeps it, even when a renamed one could have come first.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    names[i].stem = withoutPub(sources[i].rel);
    if (!taken.insert(takenKey(sources[i].outFolder, names[i].stem)).second) later.push_back(i);
  }
  for (auto i : later) {
    std::string stem = names[i].stem;
    for (int n = 2;; ++n) {
      std::string candidate = stem + " (" + std::to_string(n) + ")";
      // For "doc.pub", "doc.PUB" and "doc (2).pub", the third already holds "doc (2)", so the
      // second becomes "doc (3)".
      if (taken.insert(takenKey(sources[i].outFolder, candidate)).second) {
        names[i] = {candidate, true};
        break;
      }
    }
  }
  return names;
}

}  // namespace ombrel
