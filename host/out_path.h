// Where one output of a folder job may be written, and writing it there without ever leaving the
// job's output folder.
#pragma once

#include "safe_write.h"

#include <expected>
#include <string>
#include <string_view>

namespace ombrel {

// The relative path as the page sends it ("a\b.pdf", "../x.png"), with slashes, a leading "/",
// cleaned as a URL path: ".." never climbs above that leading "/".
std::string cleanRelativePath(std::string_view rel);

// The full path of an output inside `outFolder`, or the error the page is told:
// "chemin refusé" (nothing left of the path, a NUL byte, or a way out of the folder),
// "type de fichier non prévu" (not an output kind).
std::expected<std::string, std::string> outputTarget(std::string_view outFolder, std::string_view rel);

// Creates the folders between `outFolder` and `target` (mode 0755, the output folder too) and
// writes the file safely. Refuses with "chemin refusé" when an existing part of the target below
// the output folder is a symbolic link; "impossible de créer le dossier %s : %v" when a folder
// cannot be made; otherwise the errors of writeFile.
std::expected<void, WriteError> writeInOutputFolder(const std::string& outFolder, const std::string& target,
                                                     const ByteSource& source);

}  // namespace ombrel
