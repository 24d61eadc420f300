/*
 * Finds out whether a folder takes files by creating a uniquely named hidden file in it and
 * unlinking it at once, rather than by reading permission bits. The stricter probe starts with the
 * plain one, then writes and syncs a block, and lets through only errors that anotherFolderHelps
 * accepts.
 */
#include "write_probe.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_scan.h"
#include "path_names.h"
#include "system_errors.h"
#include "unique_fd.h"

namespace ombrel {

int probeWritable(const std::string& folder) {
  std::string dir = cleanPath(folder);
  struct stat st;
  // Up to the first part of the path that exists: that is where the missing ones would be made.
  while (::stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    std::string parent = folderOf(dir);
    // Ends the climb when no parent is left, which would otherwise repeat forever.
    if (parent.empty() || parent == dir) return ENOENT;
    dir = parent;
  }
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  std::string name = (dir == "/" ? std::string() : dir) + "/.ombrel-essai-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  ::unlink(name.c_str());
  ::close(fd);
  return 0;
}

int probeBlocked(const std::string& folder) {
  int err = probeWritable(folder);
  if (err != 0) return anotherFolderHelps(err) ? err : 0;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return 0;  // made when the first file is written
  std::string name = cleanPath(folder) + "/.ombrel-essai-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) return anotherFolderHelps(errno) ? errno : 0;
  ::unlink(name.c_str());
  UniqueFd file(fd);
  static const char block[4096] = {};
  err = 0;
  // A short write sets no errno, so a stale value is cleared first: a partial block then counts as
  // ENOSPC.
  errno = 0;
  if (::write(file.get(), block, sizeof block) != static_cast<ssize_t>(sizeof block) || ::fsync(file.get()) != 0)
    err = errno ? errno : ENOSPC;
  return anotherFolderHelps(err) ? err : 0;
}

}  // namespace ombrel
