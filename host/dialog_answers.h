// Reading a dialog program's printed answer back into the result the host works with. The rules
// are the same whichever program showed the dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// White space (space, tab, line feed, carriage return, vertical tab, form feed) cut at both ends.
std::string_view trimSpace(std::string_view text);

// One path per line, each trimmed, empty lines left out, in the printed order.
std::vector<std::string> pathsFromLines(std::string_view out);

// The chosen save path with the extension `ext` (no dot) enforced: kept when its own extension
// already equals "." + ext in any letter case, appended otherwise.
std::string withExtension(std::string_view chosen, std::string_view ext);

// A chosen folder without its trailing "/"; the root stays "/".
std::string folderFromAnswer(std::string_view out);

}  // namespace ombrel
