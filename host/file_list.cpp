/*
 * Reads a list of paths whole into memory, from a file or standard input, then cuts it into
 * entries. Failures come back as a finished French sentence, with the system's error turned into a
 * few words. The last function works on text alone and gives a listed file its place under the
 * output folder.
 */
#include "file_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "unique_fd.h"

namespace ombrel {

namespace {

// A list of a million long paths is a few hundred MB; past this it is not a list.
constexpr std::size_t kMostListBytes = 1ull << 30;

std::string reason(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return "introuvable";
    case EACCES:
    case EPERM: return "accès refusé";
    case EISDIR: return "c’est un dossier";
    default: return "erreur de lecture (" + std::to_string(err) + ")";
  }
}

}  // namespace

std::vector<std::string> splitFileList(const std::string& text, bool nul) {
  std::vector<std::string> out;
  const char sep = nul ? '\0' : '\n';
  // An empty entry is skipped, so "a\n\nb\n" gives "a" and "b". A last entry without separator
  // still counts: its end is the text's size, and the next start passes it, ending the loop.
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find(sep, at);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(at, end - at);
    // Only in line mode: between NULs a "\r" is part of the name.
    if (!nul && entry.ends_with('\r')) entry.pop_back();
    if (!entry.empty()) out.push_back(std::move(entry));
    at = end + 1;
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> readFileList(const std::string& list, bool nul) {
  const std::string shown = list == "-" ? "entrée standard" : list;
  // Standard input is not handed to the owner, so it is not closed on return.
  UniqueFd own(list == "-" ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC));
  int fd = list == "-" ? STDIN_FILENO : own.get();
  if (fd < 0) return std::unexpected("la liste « " + shown + " » ne peut pas être lue : " + reason(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected("la liste « " + shown + " » ne peut pas être lue : " + reason(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMostListBytes) return std::unexpected("la liste « " + shown + " » est trop grande (plus de 1 Go).");
  }
  return splitFileList(text, nul);
}

std::string listedRelativePath(const std::string& path, const std::string& cwd) {
  // The "/" test keeps "/srv/ab/x.pub" from passing as a file below "/srv/a".
  if (cwd != "/" && path.size() > cwd.size() && path.starts_with(cwd) && path[cwd.size()] == '/')
    return path.substr(cwd.size() + 1);
  return path.substr(path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'));
}

}  // namespace ombrel
