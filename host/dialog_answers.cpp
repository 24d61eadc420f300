/*
 * Turns what a dialog program prints into plain paths; the readers of paths and folders trim
 * through trimSpace, whose result is a view into the caller's text, then copy what they keep.
 */
#include "dialog_answers.h"

#include <cctype>

namespace ombrel {

std::string_view trimSpace(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\v\f";
  auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> pathsFromLines(std::string_view out) {
  std::vector<std::string> paths;
  while (!out.empty()) {
    auto nl = out.find('\n');
    auto piece = trimSpace(out.substr(0, nl));
    if (!piece.empty()) paths.emplace_back(piece);
    // The last line may lack its line feed: substr has then already taken the whole rest.
    if (nl == std::string_view::npos) break;
    out.remove_prefix(nl + 1);
  }
  return paths;
}

std::string withExtension(std::string_view chosen, std::string_view ext) {
  auto slash = chosen.rfind('/');
  auto dot = chosen.rfind('.');
  // A dot counts only after the last slash: with "pdf", "/a.b/doc" gives "/a.b/doc.pdf" and
  // "/a/doc.pub" gives "/a/doc.pub.pdf".
  bool hasDot = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  if (hasDot) {
    auto own = chosen.substr(dot + 1);
    bool same = own.size() == ext.size();
    for (size_t i = 0; same && i < own.size(); ++i)
      same = std::tolower(static_cast<unsigned char>(own[i])) ==
             std::tolower(static_cast<unsigned char>(ext[i]));
    if (same) return std::string(chosen);
  }
  return std::string(chosen) + "." + std::string(ext);
}

std::string folderFromAnswer(std::string_view out) {
  auto folder = trimSpace(out);
  // The size test keeps "/" from becoming empty.
  if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder);
}

}  // namespace ombrel
