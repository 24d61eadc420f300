// Finding the Publisher documents of a chosen folder and naming the folder their outputs go to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

inline constexpr std::size_t kMostScannedFiles = 20000;
// The output folder's suffix when none is asked for, whatever the kind: "<folder> - PDF".
inline constexpr std::string_view kDefaultOutputSuffix = "PDF";

struct ScannedFile {
  std::string path;    // full path
  std::string rel;     // relative to the chosen folder, "/" between parts
  std::uint64_t size;  // 0 when the file system cannot tell
};

// The path cleaned lexically: doubled "/" and "." parts removed, ".." parts resolved (never above
// the root of an absolute path), no trailing "/". An empty path gives ".".
std::string cleanPath(std::string_view path);

// Both paths, cleaned, are equal without regard to letter case.
bool sameDir(std::string_view a, std::string_view b);

// Where the outputs of a chosen folder go: next to it, its name followed by " - " and the
// suffix; for a disk root, "Ombrel - " and the suffix inside the documents folder.
std::string outputFolderFor(std::string_view chosen, std::string_view suffix, std::string_view documents);

// Every ".pub" file (any letter case, name not beginning with "~") in the folder and its
// sub-folders, hidden sub-folders and the output folder skipped, symbolic links never followed
// into folders, at most `most` of them, sorted by lower-case relative path in natural order
// (« salle 2 » before « salle 10 »). Only regular files count (directly or through a link);
// entries the file system refuses are passed over.
std::vector<ScannedFile> scanFolder(const std::string& chosen, std::string_view out,
                                    std::size_t most = kMostScannedFiles);

// Why a chosen folder cannot be converted, naming it (gone, unreadable, not a folder); "" when
// it can.
std::string folderProblem(const std::string& folder);

}  // namespace ombrel
