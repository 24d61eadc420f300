/*
 * Finds the Publisher files below a folder and works out the paths around that search: cleaning,
 * comparing, naming the output folder, explaining a folder that cannot be used. The scan walks the
 * tree depth first, collecting up to a given number of files, then sorts them in natural order by
 * their relative path without regard to case. Path cleaning and comparison are done on the text
 * alone, without asking the disk.
 */
#include "folder_scan.h"

#include "lower_case.h"
#include "natural_order.h"
#include "system_errors.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace ombrel {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The last extension decides, in any letter case: "a.PUB" passes, "a.pub.bak" does not. Names
// starting with "~" are left out.
bool isPub(std::string_view name) {
  if (name.empty() || name.front() == '~') return false;
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && lowerText(name.substr(dot)) == ".pub";
}

class Scanner {
 public:
  Scanner(std::string_view out, std::size_t most) : out_(out), most_(most) {}

  void walk(const std::string& dir, const std::string& rel) {
    DirHandle d(opendir(dir.c_str()));
    // A folder that cannot be opened is passed over and the rest of the walk goes on.
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d.get())) {
      std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    // readdir gives names in no set order; sorting them makes a scan cut short by the limit keep
    // the same files each time.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      if (files_.size() >= most_) return;
      struct stat st;
      // Links are not followed here, so a link to a folder is never walked into and cannot make
      // the walk loop.
      if (fstatat(dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::string path = dir == "/" ? "/" + name : dir + "/" + name;
      std::string childRel = rel.empty() ? name : rel + "/" + name;
      if (S_ISDIR(st.st_mode)) {
        // Hidden folders are skipped, and so is the output folder when it lies inside the scanned
        // one.
        if (name.front() == '.' || sameDir(path, out_)) continue;
        walk(path, childRel);
      } else if (isPub(name)) {
        // Only a link needs a second look, at what it points to. Pipes, devices and sockets are
        // left out: reading one would wait for ever.
        struct stat target = st;
        if (S_ISLNK(st.st_mode) && stat(path.c_str(), &target) != 0) continue;
        if (!S_ISREG(target.st_mode)) continue;
        // The size is the target's, not the link's own.
        files_.push_back({std::move(path), std::move(childRel), std::uint64_t(target.st_size)});
      }
    }
  }

  std::vector<ScannedFile> take() { return std::move(files_); }

 private:
  std::string_view out_;
  std::size_t most_;
  std::vector<ScannedFile> files_;
};

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t climbs = 0;  // leading ".." kept in a relative path
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (part == "..") {
      // A ".." removes the last real part, but not a ".." already kept: "../a/../../b" becomes
      // "../../b". At the root there is nothing above, so "/../a" becomes "/a".
      if (parts.size() > climbs) parts.pop_back();
      else if (!rooted) { parts.push_back(part); ++climbs; }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

bool sameDir(std::string_view a, std::string_view b) {
  return lowerText(cleanPath(a)) == lowerText(cleanPath(b));
}

std::string outputFolderFor(std::string_view chosen, std::string_view suffix, std::string_view documents) {
  std::string c = cleanPath(chosen);
  // The output folder normally sits beside the chosen one: "/srv/a/" with "PDF" gives "/srv/a -
  // PDF". The root has no place beside it, so the documents folder takes it.
  if (c == "/") return cleanPath(std::string(documents) + "/Ombrel - " + std::string(suffix));
  return c + " - " + std::string(suffix);
}

std::vector<ScannedFile> scanFolder(const std::string& chosen, std::string_view out, std::size_t most) {
  Scanner scanner(out, most);
  scanner.walk(cleanPath(chosen), "");
  auto files = scanner.take();
  // Lowercased keys are made once per file, and indices are sorted rather than the files. The sort
  // is stable, so paths that differ only by case keep the order of the walk.
  std::vector<std::string> keys;
  std::vector<std::size_t> order(files.size());
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    keys.push_back(lowerText(files[i].rel));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) { return naturalLess(keys[x], keys[y]); });
  std::vector<ScannedFile> sorted;
  sorted.reserve(files.size());
  for (auto i : order) sorted.push_back(std::move(files[i]));
  return sorted;
}

// An empty answer means the folder exists and is a directory; a link to one is accepted, since
// stat follows it.
std::string folderProblem(const std::string& folder) {
  // Shown in the window, spaced as French text is (no break inside « » or before a colon).
  const std::string named = "«\u00a0" + folder + "\u00a0»";
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return "Le dossier " + named + " est introuvable\u00a0: il a peut-être été déplacé, renommé ou supprimé.";
    return "Le dossier " + named + " ne peut pas être lu\u00a0: " + systemReason(errno) + ".";
  }
  if (!S_ISDIR(st.st_mode)) return named + " n’est pas un dossier.";
  return {};
}

}  // namespace ombrel
