// Ombrel's host program: `ombrel [--uninstall [--quiet]] [file.pub ...]`, or
// `ombrel --convert=KIND [--out=DIR] PATH...`.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_convert.h"
#include "startup.h"
#include "web_tree.h"

// The table written by embed_web.cmake: (name offset, data offset, size) from ombrel_web_base.
extern "C" {
extern const char ombrel_web_base[];
extern const std::uint64_t ombrel_web_table[];
extern const std::uint64_t ombrel_web_count;
}

namespace ombrel {

WebTree embeddedWebTree() {
  std::vector<WebFile> files;
  for (std::uint64_t i = 0; i < ombrel_web_count; ++i) {
    const std::uint64_t* row = ombrel_web_table + 3 * i;
    files.push_back({std::string_view(ombrel_web_base + row[0]),
                     std::string_view(ombrel_web_base + row[1], row[2])});
  }
  return WebTree(files);
}

}  // namespace ombrel

int main(int argc, char** argv) {
  // A closed standard output or a peer gone mid-reply must be an error, not the end of the host.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (ombrel::isConvertCommand(args)) std::_Exit(ombrel::runConvert(args, ombrel::embeddedWebTree()));
  auto line = ombrel::parseCommandLine(args, ombrel::currentDir());
  bool good = true;
  if (line.uninstall) {
    good = ombrel::uninstall(line.quiet);
  } else {
    ombrel::run(line.paths, ombrel::embeddedWebTree());
  }
  std::fflush(stdout);
  // Threads of connections still open, of late hand-off requests or of started programs may be
  // running; ending here drops them at once instead of waiting for them.
  std::_Exit(good ? 0 : 1);
}
