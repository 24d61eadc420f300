// A headless Chromium that the command line runs its conversion in: a short private folder of
// its own for its profile and temporary files, made for this run and removed with it, a process
// group that is stopped as a whole (and, on Linux, killed by the system if this program dies
// first), and the DevTools pipe on descriptors 3 and 4 through which it is sent to the page.
// The page's address (it carries a key) therefore never appears on any command line.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "unique_fd.h"

namespace ombrel {

// The arguments after the program: headless, the private profile, the flags that keep it off
// the network, the DevTools pipe, no slowing down of pages that are not in front (they all
// convert at once), no sandbox when running as root (Chromium refuses otherwise), and a blank
// first page.
std::vector<std::string> headlessArguments(const std::string& profile, bool asRoot);

// Where the run's folder is made: TMPDIR when it is short enough for the socket paths Chromium
// makes inside it, else /tmp.
std::string runFolderBase(const char* tmpdir);

// The DevTools message that opens `url` in a new page, with its terminating NUL; `id` numbers
// the message.
std::string openPageMessage(const std::string& url, int id = 1);

class HeadlessBrowser {
public:
  // Starts `program` and asks it over the pipe to open each of `urls` in a page of its own; the
  // error text says why it could not be started.
  static std::expected<std::unique_ptr<HeadlessBrowser>, std::string> start(const std::string& program,
                                                                           const std::vector<std::string>& urls);
  // Stops every process of the browser and removes its folder.
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // False once the browser's main process has ended.
  bool running();
  // The pages (by their place in `urls`) whose renderer has crashed or was killed since the
  // last call.
  std::vector<std::size_t> takeCrashedPages();
  // The process group and the run's folder, for a last-resort clean-up.
  pid_t group() const { return pid_; }
  const std::string& folder() const { return dir_; }

private:
  HeadlessBrowser(pid_t pid, std::string dir, UniqueFd toBrowser, UniqueFd fromBrowser)
      : pid_(pid), dir_(std::move(dir)), toBrowser_(std::move(toBrowser)), fromBrowser_(std::move(fromBrowser)) {}
  void stop();
  void drain();

  pid_t pid_;
  bool reaped_ = false;
  std::string dir_;  // profile and temporary files
  UniqueFd folderLock_;  // locked while the folder is in use: see removeLeftoverRunFolders
  UniqueFd toBrowser_;
  UniqueFd fromBrowser_;
  std::string received_;                // the browser's messages, up to the next NUL
  std::vector<std::string> targets_;    // the pages' target ids, as the browser answers
  std::vector<std::size_t> crashed_;
};

}  // namespace ombrel
