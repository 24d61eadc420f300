// A headless Chromium that the command line runs its conversion in: a folder of its own for its
// profile and temporary files, made for this run and removed with it, and a process group that
// is stopped as a whole (and, on Linux, killed by the system if this program dies first).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ombrel {

// The arguments after the program: headless, the private profile, the flags that keep it off
// the network, no sandbox when running as root (Chromium refuses otherwise), then the address.
std::vector<std::string> headlessArguments(const std::string& profile, const std::string& url, bool asRoot);

class HeadlessBrowser {
public:
  // Starts `program` on `url`; the error text says why it could not be started.
  static std::expected<std::unique_ptr<HeadlessBrowser>, std::string> start(const std::string& program,
                                                                           const std::string& url);
  // Stops every process of the browser and removes its folder.
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // False once the browser's main process has ended.
  bool running();

private:
  HeadlessBrowser(pid_t pid, std::string dir) : pid_(pid), dir_(std::move(dir)) {}
  void stop();

  pid_t pid_;
  bool reaped_ = false;
  std::string dir_;  // profile and temporary files
};

}  // namespace ombrel
