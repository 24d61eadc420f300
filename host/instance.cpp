#include "instance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "home_dir.h"
#include "random_hex.h"

namespace ombrel {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string dataDir() {
  if (std::string own = env("OMBREL_DATA"); !own.empty()) return own;
#if defined(__APPLE__)
  return homeDir() + "/Library/Application Support/Ombrel";
#else
  // Relative values of XDG_DATA_HOME are invalid by the XDG rules and ignored.
  if (std::string xdg = env("XDG_DATA_HOME"); xdg.starts_with("/")) return xdg + "/Ombrel";
  return homeDir() + "/.local/share/Ombrel";
#endif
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

bool callInstance(const Instance& record, const std::string& path, const nlohmann::json& payload) {
  // The request runs on a thread of its own so that the 4-second limit holds for the whole
  // exchange, whatever the peer does; a late thread is left to finish by its own time-outs.
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  std::string body = payload.dump();
  std::thread([done, record, path, body] {
    httplib::Client client("127.0.0.1", record.port);
    client.set_connection_timeout(4, 0);
    client.set_read_timeout(4, 0);
    client.set_write_timeout(4, 0);
    httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(record.port)},
                             {"X-Ombrel-Secret", record.secret}};
    auto res = client.Post(path, headers, body, "application/json");
    done->set_value(res && res->status == 200);
  }).detach();
  if (result.wait_for(std::chrono::seconds(4)) != std::future_status::ready) return false;
  return result.get();
}

void stopRunning() {
  auto record = readInstance();
  if (!record) return;
  callInstance(*record, "/api/quit");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

}  // namespace ombrel
