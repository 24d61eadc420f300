// The browser's command line for one Ombrel window: an app window of its own profile that shows
// nothing of the browser and never reaches the network. Every address other than the host's own
// goes to a proxy that is the host itself, which refuses it (its Host guard); the browser's
// background services (updates, translation, safe browsing lists, metrics, crash uploads) are
// turned off.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

struct WindowLaunch {
  std::string browser;     // the program
  std::string page;        // the launch page's address
  std::string profile;     // the profile folder
  std::string crashDumps;  // where the browser's crash reports go, inside the data folder
  int hostPort = 0;        // the host's port on 127.0.0.1
  int width = 1240;        // window size in pixels
  int height = 900;
  bool root = false;       // running as root (the browser then needs --no-sandbox)
};

std::vector<std::string> windowCommand(const WindowLaunch& launch);

// Variables added to the browser's environment: its crash reports inside the data folder
// instead of ~/.config, its dialogs (GTK's) in French.
std::vector<std::string> windowEnvironment(const WindowLaunch& launch);

}  // namespace ombrel
