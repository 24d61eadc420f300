/*
 * Turns a requested relative path into a full path under the output folder, and writes a file at
 * such a path. outputTarget judges the text of the path; writeInOutputFolder checks the prefix
 * again, then walks down one folder at a time, making those that are missing, and hands the last
 * open folder to writeFileAt.
 */
#include "out_path.h"

#include "folder_scan.h"
#include "lower_case.h"
#include "output_kinds.h"
#include "path_names.h"
#include "unique_fd.h"
#include "system_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrel {
namespace {

constexpr std::string_view kRefused = "chemin refusé";

std::vector<std::string> partsOf(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    if (slash != 0) parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::unexpected<WriteError> cannotMake(const std::string& folder, int err) {
  return std::unexpected(WriteError{"impossible de créer le dossier " + folder + " : " + writeReason(err), err});
}

std::unexpected<WriteError> refused() { return std::unexpected(WriteError{std::string(kRefused)}); }

}  // namespace

std::string cleanRelativePath(std::string_view rel) {
  std::string p(1, '/');
  p.append(rel);
  std::replace(p.begin(), p.end(), '\\', '/');
  return cleanPath(p);
}

std::expected<std::string, std::string> outputTarget(std::string_view outFolder, std::string_view rel) {
  // System calls read a name only up to its first NUL, so the extension checked below would not be
  // that of the file written.
  if (rel.find('\0') != std::string_view::npos) return std::unexpected(std::string(kRefused));
  std::string p = cleanRelativePath(rel);
  if (p == "/" || p.find("/../") != std::string::npos) return std::unexpected(std::string(kRefused));
  if (!outputKindDescription(extensionOf(p))) return std::unexpected("type de fichier non prévu");
  std::string target = cleanPath(std::string(outFolder) + p);
  // The added slash keeps a sibling out: "/a/out2/x.pdf" begins with "/a/out" but not with
  // "/a/out/".
  if (!lowerText(target).starts_with(lowerText(cleanPath(outFolder)) + "/"))
    return std::unexpected(std::string(kRefused));
  return target;
}

std::expected<void, WriteError> writeInOutputFolder(const std::string& outFolder, const std::string& target,
                                                    const ByteSource& source) {
  std::string out = cleanPath(outFolder);
  // With "/a/out" and "/a/out/x/b.pdf" this gives "x/b.pdf". The min keeps substr from throwing
  // when the target is shorter than the folder; the prefix test below then refuses it.
  std::string below = target.substr(std::min(target.size(), out.size() + 1));
  std::string folder = folderOf(target);
  auto parts = partsOf(below);
  if (parts.empty() || target.compare(0, out.size() + 1, out + "/") != 0)
    return refused();

  // Up to the output folder itself, only links of this user's (or the system's) are followed.
  auto opened = openOwnFolder(out, 0755);
  if (!opened) return std::unexpected(WriteError{opened.error()});
  UniqueFd dir = std::move(*opened);

  // Below the output folder every step is taken from the folder already open and never through
  // a link, so a link placed there cannot lead the write elsewhere.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    struct stat st;
    // A missing folder is made here. EEXIST is no failure, as another program may have made it
    // since this check; the open below finds out what it is.
    if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return refused();
    } else if (::mkdirat(dir.get(), name, 0755) != 0 && errno != EEXIST) {
      return cannotMake(folder, errno);
    }
    // A link or a plain file put there after the check makes this open fail, so the write ends
    // with an error instead of going through it.
    UniqueFd next(::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      if (errno == ELOOP) return refused();
      return cannotMake(folder, errno);
    }
    // The next name is looked up in this open folder, even if a folder above it is renamed
    // meanwhile.
    dir = std::move(next);
  }
  struct stat st;
  // A file that does not exist yet fails the fstatat and goes on to be written; only an existing
  // link is refused.
  if (::fstatat(dir.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return refused();
  return writeFileAt(dir.get(), parts.back(), target, source);
}

}  // namespace ombrel
