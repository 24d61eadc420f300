#include "safe_write.h"

#include "path_names.h"
#include "unique_fd.h"
#include "system_errors.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

namespace ombrel {
namespace {

constexpr std::string_view kTempEnding = ".ombrel-tmp";

std::string systemMessage(int err) { return writeReason(err); }

std::string cannotWrite(const std::string& path, int err) {
  return "impossible d’écrire " + path + " : " + systemMessage(err);
}

constexpr std::size_t kTagDigits = 12;
// Older than this, a temporary file of ours is a leftover (a write killed outright): a write in
// progress touches its file far more often.
constexpr auto kStaleAfter = std::chrono::minutes(15);
// A folder is looked through for leftovers at most this often.
constexpr auto kSweepPeriod = std::chrono::minutes(10);

// Two writers of the same target at once must not share a temporary file. The name does not
// grow with the target's, so a target name of the longest a folder allows can still be written:
// "." and 12 random hexadecimal digits, then ".ombrel-tmp".
std::string temporaryName() {
  unsigned char bytes[kTagDigits / 2] = {};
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
  return "." + tag + std::string(kTempEnding);
}

// Removes what writes killed outright left in the folder: regular files of this user's, untouched
// for a while, whose names are those our temporary files have (and had before: the target's name
// in front of the tag), nothing else.
void removeStaleTemporaries(int dirFd) {
  struct stat folder;
  if (::fstat(dirFd, &folder) != 0) return;
  {
    static std::mutex mu;
    static std::map<std::pair<dev_t, ino_t>, std::chrono::steady_clock::time_point> swept;
    std::lock_guard lock(mu);
    auto now = std::chrono::steady_clock::now();
    auto& last = swept[{folder.st_dev, folder.st_ino}];
    if (last != std::chrono::steady_clock::time_point{} && now - last < kSweepPeriod) return;
    last = now;
  }
  DIR* d = ::fdopendir(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return;
  auto oldest = std::chrono::system_clock::now() - kStaleAfter;
  while (dirent* e = ::readdir(d)) {
    if (!isTemporaryName(e->d_name)) continue;
    struct stat st;
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (std::chrono::system_clock::from_time_t(st.st_mtime) < oldest) ::unlinkat(dirFd, e->d_name, 0);
  }
  ::closedir(d);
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

bool isTemporaryName(std::string_view name) {
  if (!name.ends_with(kTempEnding)) return false;
  name.remove_suffix(kTempEnding.size());
  if (name.size() < kTagDigits + 1) return false;
  std::string_view tag = name.substr(name.size() - kTagDigits);
  return name[name.size() - kTagDigits - 1] == '.' &&
         tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

ByteSource bytesSource(std::string_view bytes) {
  return [bytes](const ByteSink& sink) -> std::expected<void, std::string> {
    if (!bytes.empty() && !sink(bytes.data(), bytes.size())) return std::unexpected("");
    return {};
  };
}

namespace {

std::unexpected<WriteError> cannotWriteAt(const std::string& path, int err) {
  return std::unexpected(WriteError{cannotWrite(path, err), err});
}

}  // namespace

std::expected<void, WriteError> writeFileAt(int dirFd, const std::string& name, const std::string& shownPath,
                                            const ByteSource& source) {
  removeStaleTemporaries(dirFd);
  std::string temp = temporaryName();
  UniqueFd file(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return cannotWriteAt(shownPath, errno);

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
    return std::unexpected(WriteError{"écriture interrompue : " + failure, writeErr ? writeErr : closeErr});
  }

  // rename replaces the target in one step: there is never a moment without a file there.
  if (::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
    int renameErr = errno;
    ::unlinkat(dirFd, temp.c_str(), 0);
    return cannotWriteAt(shownPath, renameErr);
  }
  return {};
}

std::expected<UniqueFd, std::string> openOwnFolder(const std::string& path, mode_t mode) {
  auto cannotMake = [&](int err) {
    return std::unexpected("impossible de créer le dossier " + path + " : " + writeReason(err));
  };
  UniqueFd dir(::open(path.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return cannotMake(errno);
  std::string walked = path.starts_with('/') ? "" : ".";
  for (std::size_t start = 0; start <= path.size();) {
    auto end = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    walked += "/" + name;
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return cannotMake(errno);
      if (::mkdirat(dir.get(), name.c_str(), mode) != 0 && errno != EEXIST) return cannotMake(errno);
      // Made here, or by someone else in between: either way looked at again.
      if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return cannotMake(errno);
    }
    auto refused = [&] {
      return std::unexpected("le dossier " + path + " passe par le lien " + walked + ", qui n’est pas à vous : refusé");
    };
    bool link = S_ISLNK(st.st_mode);
    if (link && st.st_uid != ::geteuid() && st.st_uid != 0) return refused();
    // What was no link when looked at must not have become one since.
    UniqueFd next(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
    if (!next.valid()) return errno == ELOOP ? refused() : cannotMake(errno);
    dir = std::move(next);
  }
  return dir;
}

int makeFolders(const std::string& folder) {
  for (auto end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    std::string prefix = folder.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
      return errno;
    if (end == std::string::npos) return 0;
  }
}

std::expected<void, WriteError> writeFile(const std::string& path, const ByteSource& source) {
  auto slash = path.rfind('/');
  std::string folder = folderOf(path);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return cannotWriteAt(path, EISDIR);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return cannotWriteAt(path, errno);
  return writeFileAt(dir.get(), name, path, source);
}

}  // namespace ombrel
