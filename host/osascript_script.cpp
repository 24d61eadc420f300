/*
 * Builds one AppleScript text per dialog. Each text a caller supplies passes through as(), so a
 * quote in a file name cannot end its literal and run on as script.
 */
#include "osascript_script.h"

#include <algorithm>

namespace ombrel {

std::string as(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // One pass over the input, so an added backslash is never escaped again: a\"b becomes a\\\"b.
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

std::string msgBoxScript(std::string_view title, std::string_view text, int kind) {
  std::string_view buttons = R"(buttons {"OK"} default button "OK")";
  std::string_view icon = kind == 1 ? "stop" : "note";
  // Naming "Non" the cancel button makes it end the script with an error, so osascript exits with
  // a failure status instead of printing a result.
  if (kind == 2) buttons = R"(buttons {"Non", "Oui"} default button "Oui" cancel button "Non")";
  return "display dialog " + as(text) + " with title " + as(title) + " " + std::string(buttons) +
         " with icon " + std::string(icon);
}

std::string openFilesScript(std::string_view prompt) {
  // Each path is followed by a line feed, the last one included.
  return "set fs to choose file with prompt " + as(prompt) + " with multiple selections allowed\n"
         "set r to \"\"\n"
         "repeat with f in fs\n"
         "set r to r & POSIX path of f & linefeed\n"
         "end repeat\n"
         "return r";
}

std::string saveFileScript(std::string_view folder, std::string_view name) {
  // The parenthesis opened here is closed in the return, after the optional location.
  std::string s = "POSIX path of (choose file name with prompt \"Enregistrer sous\" default name " + as(name);
  if (!folder.empty()) s += " default location (POSIX file " + as(folder) + ")";
  return s + ")";
}

std::string folderScript(std::string_view prompt) {
  std::string oneLine(prompt);
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  return "POSIX path of (choose folder with prompt " + as(oneLine) + ")";
}

}  // namespace ombrel
