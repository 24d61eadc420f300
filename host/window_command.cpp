#include "window_command.h"

namespace ombrel {

std::vector<std::string> windowCommand(const WindowLaunch& l) {
  std::vector<std::string> argv{
      l.browser,
      "--app=" + l.page,
      "--user-data-dir=" + l.profile,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-sync",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--window-size=" + std::to_string(l.width) + "," + std::to_string(l.height),
      "--class=Ombrel",  // the taskbar groups the window with the desktop entry (StartupWMClass)
      // Loopback addresses never go through a proxy: the page's own requests reach the host
      // directly, every other one reaches the host as a proxy request and is refused.
      "--proxy-server=http://127.0.0.1:" + std::to_string(l.hostPort),
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-default-apps",
      "--disable-extensions",
      "--no-pings",
      // The browser's own windows and bars: translation offers, casting, a keyring prompt.
      "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication",
      "--password-store=basic",
      // The program speaks French: so do the browser's own print preview and dialogs, whatever
      // the desktop's language.
      "--lang=fr",
      "--noerrdialogs",
  };
  if (l.root) argv.push_back("--no-sandbox");  // Chromium refuses to run as root with its sandbox
  return argv;
}

std::vector<std::string> windowEnvironment(const WindowLaunch& l) {
  return {"BREAKPAD_DUMP_LOCATION=" + l.crashDumps, "LANGUAGE=fr_FR:fr"};
}

}  // namespace ombrel
