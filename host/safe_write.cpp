#include "safe_write.h"

#include "path_names.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

namespace ombrel {
namespace {

constexpr std::string_view kTempEnding = ".ombrel-tmp";

std::string systemMessage(int err) { return std::strerror(err); }

std::string cannotWrite(const std::string& path, int err) {
  return "impossible d’écrire " + path + " : " + systemMessage(err);
}

// Two writers of the same target at once must not share a temporary file.
std::string temporaryName(const std::string& name) {
  unsigned char bytes[6] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // O_EXCL still refuses a clash
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string tag;
  for (auto b : bytes) {
    tag += hex[b >> 4];
    tag += hex[b & 15];
  }
  return name + "." + tag + std::string(kTempEnding);
}

bool writeAll(int fd, const char* data, std::size_t size, int& err) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ByteSource bytesSource(std::string_view bytes) {
  return [bytes](const ByteSink& sink) -> std::expected<void, std::string> {
    if (!bytes.empty() && !sink(bytes.data(), bytes.size())) return std::unexpected("");
    return {};
  };
}

std::expected<void, std::string> writeFileAt(int dirFd, const std::string& name,
                                             const std::string& shownPath, const ByteSource& source) {
  std::string temp = temporaryName(name);
  UniqueFd file(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return std::unexpected(cannotWrite(shownPath, errno));

  int writeErr = 0;
  auto copied = source([&](const char* data, std::size_t size) {
    return writeErr == 0 && writeAll(file.get(), data, size, writeErr);
  });
  std::string failure;
  if (writeErr != 0) failure = systemMessage(writeErr);
  else if (!copied) failure = copied.error();
  // Flushing first means a crash just after the rename cannot leave an empty file in place.
  int closeErr = ::fsync(file.get()) == 0 || errno == EINVAL || errno == ENOSYS ? 0 : errno;
  int err = file.close();
  if (closeErr == 0) closeErr = err;
  if (failure.empty() && closeErr != 0) failure = systemMessage(closeErr);
  if (writeErr != 0 || !copied || closeErr != 0) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    return std::unexpected("écriture interrompue : " + failure);
  }

  // rename replaces the target in one step: there is never a moment without a file there.
  if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    int renameErr = errno;
    ::unlinkat(dirFd, temp.c_str(), 0);
    return std::unexpected(cannotWrite(shownPath, renameErr));
  }
  return {};
}

int makeFolders(const std::string& folder) {
  for (auto end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
      return errno;
    if (end == std::string::npos) return 0;
  }
}

std::expected<void, std::string> writeFile(const std::string& path, const ByteSource& source) {
  auto slash = path.rfind('/');
  std::string folder = folderOf(path);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::unexpected(cannotWrite(path, EISDIR));
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::unexpected(cannotWrite(path, errno));
  return writeFileAt(dir.get(), name, path, source);
}

}  // namespace ombrel
