#include "write_probe.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_scan.h"
#include "path_names.h"

namespace ombrel {

int probeWritable(const std::string& folder) {
  std::string dir = cleanPath(folder);
  struct stat st;
  // Up to the first part of the path that exists: that is where the missing ones would be made.
  while (::stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    std::string parent = folderOf(dir);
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

}  // namespace ombrel
