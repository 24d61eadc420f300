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

// A file name has at most 255 bytes; the longest ending an output gets is a page image's
// "-1234.png", and a renamed one's " (99)" comes before it.
constexpr std::size_t kNameMost = 255;
constexpr std::size_t kEndingMost = 9;

// `stem` with its last element cut (at a character's start) so that `tail` and any output
// ending still fit in a file name.
std::string fitted(const std::string& stem, std::string_view tail = "") {
  std::size_t slash = stem.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t most = kNameMost - kEndingMost - tail.size();
  std::string out = stem;
  if (out.size() - start > most) {
    std::size_t end = start + most;
    while (end > start && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;  // inside a character
    out.resize(end);
  }
  return out + std::string(tail);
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
    names[i].stem = fitted(withoutPub(sources[i].rel));
    if (!taken.insert(takenKey(sources[i].outFolder, names[i].stem)).second) later.push_back(i);
  }
  for (auto i : later) {
    std::string stem = names[i].stem;
    for (int n = 2;; ++n) {
      std::string candidate = fitted(stem, " (" + std::to_string(n) + ")");
      if (taken.insert(takenKey(sources[i].outFolder, candidate)).second) {
        names[i] = {candidate, true};
        break;
      }
    }
  }
  return names;
}

}  // namespace ombrel
