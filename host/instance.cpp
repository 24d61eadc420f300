#include "instance.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <sys/stat.h>

#include "app.h"
#include "home_dir.h"
#include "instance_socket.h"
#include "platform.h"
#include "random_hex.h"
#include "safe_write.h"
#include "system_errors.h"

namespace ombrel {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string dataDir() {
  if (std::string own = env("OMBREL_DATA"); !own.empty()) return own;
  return platform::programDataDir();
}

std::expected<void, std::string> makePrivateDataDir() {
  std::string dir = dataDir();
  // Its parents and itself are reached through no link of another user's; made 0700 when missing.
  auto made = openOwnFolder(dir, 0700);
  if (!made) return std::unexpected(made.error());
  struct stat st;
  if (::fstat(made->get(), &st) != 0)
    return std::unexpected("impossible de créer le dossier " + dir + " : " + writeReason(errno));
  if (st.st_uid != ::geteuid()) return std::unexpected("le dossier " + dir + " n’est pas un dossier à vous seul");
  // Keys pass through files there: nobody else may even list it.
  if ((st.st_mode & 077) != 0 && ::fchmod(made->get(), 0700) != 0)
    return std::unexpected("impossible de protéger le dossier " + dir + " : " + writeReason(errno));
  return {};
}

std::string instanceFile() { return (std::filesystem::path(dataDir()) / "instance.json").string(); }

std::optional<Instance> readInstance() {
  std::ifstream in(instanceFile(), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Instance record;
  if (auto p = j.find("port"); p != j.end() && p->is_number_integer()) {
    auto port = p->get<long long>();
    if (port > 0 && port < 65536) record.port = static_cast<int>(port);
  }
  if (auto s = j.find("secret"); s != j.end() && s->is_string()) record.secret = s->get<std::string>();
  if (record.port == 0) return std::nullopt;
  return record;
}

bool writeInstance(const Instance& record) {
  std::string text = nlohmann::json{{"port", record.port}, {"secret", record.secret}}.dump() + "\n";
  std::string final = instanceFile();
  // The key must never be readable by others, not even for an instant: the file is created
  // 0600 under a fresh name and renamed over the old record.
  std::string temp = final + "." + randomHex(4) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool good = true;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      good = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) good = false;
  if (!good || ::rename(temp.c_str(), final.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void removeInstanceIfOurs(int port) {
  auto record = readInstance();
  if (record && record->port == port) ::unlink(instanceFile().c_str());
}

bool stopRunning() {
  if (!handOff({{"quit", true}})) return false;
  // The host answers before it stops; its socket and record go a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return true;
}

InstancePresence::InstancePresence(App& app) : app_(app) {
  writeInstance({app.port, app.secret});  // a failure only leaves the record out
  listener_ = InstanceListener::start(app);  // none: later launches start hosts of their own
}

InstancePresence::~InstancePresence() {
  listener_.reset();
  removeInstanceIfOurs(app_.port);
  app_.removeLaunchPages();
}

}  // namespace ombrel
