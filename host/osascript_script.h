// The AppleScript texts that the macOS platform layer hands to `osascript -e`. Plain text
// building, so the quoting can be checked on any system.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

// The text as an AppleScript string literal: backslashes doubled, then double quotes escaped,
// wrapped in double quotes. Line feeds and every other character stay as they are.
std::string as(std::string_view text);

// kind: 0 information, 1 error, 2 question ("Non" / "Oui").
std::string msgBoxScript(std::string_view title, std::string_view text, int kind);
std::string openFilesScript(std::string_view prompt);
// `folder` may be empty: the dialog then starts wherever the system likes.
std::string saveFileScript(std::string_view folder, std::string_view name);
std::string folderScript(std::string_view prompt);

}  // namespace ombrel
