#include "home_dir.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace ombrel {

std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  // The reentrant form: requests run on threads of their own.
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir) return pw.pw_dir;
  return "/";
}

}  // namespace ombrel
