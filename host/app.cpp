// The host object and its file table.
#include "app.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "output_names.h"

namespace ombrel {

// Gives paths random ids and turns those ids back into the entries sent to the page. registerFiles
// and registerFolderJobs both add to the file table through registerFileLocked, which relies on
// its caller holding mu; describe later looks the ids up, and filesReply shapes the result as
// JSON. Disk checks run with mu released. StopSignal stands apart, with a mutex of its own.
App::App(WebTree web) : secret(randomHex(kKeyBytes)), web_(std::move(web)) {}

void StopSignal::fire() {
  {
    std::lock_guard lock(mu_);
    if (fired_) return;
    fired_ = true;
  }
  // Notified after the lock is released, so a woken waiter can take mu_ straight away.
  cv_.notify_all();
}

void StopSignal::wait() {
  std::unique_lock lock(mu_);
  // The predicate lets a wait that begins after fire() return at once, and puts a spurious wakeup
  // back to sleep.
  cv_.wait(lock, [this] { return fired_; });
}

bool StopSignal::waitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [this] { return fired_; });
}

bool StopSignal::fired() {
  std::lock_guard lock(mu_);
  return fired_;
}

Json toJson(const FileInfo& info) {
  Json j{{"id", info.id}, {"name", info.name}};
  if (!info.rel.empty()) j["rel"] = info.rel;
  j["size"] = info.size;
  if (!info.out.empty()) j["out"] = info.out;
  if (info.renamed) j["renamed"] = true;
  return j;
}

Json filesReply(const std::vector<FileInfo>& entries) {
  if (entries.empty()) return Json{{"files", nullptr}};
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(toJson(e));
  return Json{{"files", std::move(list)}};
}

std::string App::registerFileLocked(const std::string& path) {
  std::string id = newId();
  // 64 random bits make a collision all but impossible; drawing again costs nothing.
  while (files.contains(id)) id = newId();
  files.emplace(id, path);
  return id;
}

std::vector<std::string> App::registerFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu);
    ids.reserve(paths.size());
    for (const auto& p : paths) ids.push_back(registerFileLocked(p));
  }
  std::vector<std::string> existing;
  for (const auto& p : paths) {
    struct stat st;
    // A relative path, a folder or a missing file still has its id in the result; it only stays
    // out of the recent documents.
    if (p.starts_with('/') && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) existing.push_back(p);
  }
  settings.addRecent(existing);
  return ids;
}

std::vector<RegisteredJob> App::registerFolderJobs(const std::vector<FolderRequest>& jobs) {
  std::vector<OutputSource> sources;
  for (const auto& job : jobs)
    for (const auto& f : job.files) sources.push_back({job.out, f.rel});
  auto names = distinctOutputNames(sources);
  std::vector<RegisteredJob> registered;
  // Runs on across the jobs, as sources is one flat list: after a first job of 2 files, the second
  // job's first file takes names[2]. Both loops must therefore visit jobs and files in the same
  // order.
  std::size_t next = 0;
  std::lock_guard lock(mu);
  for (const auto& job : jobs) {
    RegisteredJob r;
    r.folder = newId();
    while (folders.contains(r.folder)) r.folder = newId();
    folders.emplace(r.folder, FolderJob{job.src, job.out});
    for (const auto& f : job.files) {
      const auto& name = names[next++];
      r.files.push_back({registerFileLocked(f.path), baseName(f.path), f.rel, f.size, name.stem, name.renamed});
    }
    registered.push_back(std::move(r));
  }
  return registered;
}

std::vector<FileInfo> App::describe(const std::vector<std::string>& ids) {
  namespace fs = std::filesystem;
  // The paths are copied out first: a slow disk must never hold up the other requests' tables.
  std::vector<std::pair<std::string, std::string>> known;
  {
    std::lock_guard lock(mu);
    for (const auto& id : ids) {
      // Unknown ids are skipped, so the result can be shorter than ids and must be matched by id,
      // not by position.
      if (auto it = files.find(id); it != files.end()) known.emplace_back(id, it->second);
    }
  }
  std::vector<FileInfo> entries;
  for (const auto& [id, path] : known) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) continue;
    std::uintmax_t size = 0;
    if (fs::is_regular_file(status)) {
      size = fs::file_size(path, ec);
      // On error file_size returns the largest uintmax_t, which would otherwise be reported as the
      // size.
      if (ec) size = 0;
    }
    FileInfo entry;
    entry.id = id;
    entry.name = baseName(path);
    entry.size = size;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace ombrel
