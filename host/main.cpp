// Ombrel's host program: `ombrel [--uninstall [--quiet]] [file.pub ...]`, or
// `ombrel --convert=KIND [--out=DIR] PATH...`; `ombrel --help` says it all.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_convert.h"
#include "document_info.h"
#include "report_merge.h"
#include "thumbnail.h"
#include "startup.h"
#include "usage.h"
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

int mainRoad(const std::vector<std::string>& args) {
  if (asksForHelp(args)) {
    std::fputs(std::string(usageText()).c_str(), stdout);
    return 0;
  }
  if (asksForVersion(args)) {
    std::printf("%s\n", versionText().c_str());
    return 0;
  }
  if (isThumbnailCommand(args)) return runThumbnail(args, embeddedWebTree());
  if (isInfoCommand(args)) return runInfo(args, embeddedWebTree());
  if (isMergeReportsCommand(args)) return runMergeReports(args);
  if (isConvertCommand(args)) return runConvert(args, embeddedWebTree());
  auto line = parseCommandLine(args, currentDir());
  if (!line.error.empty()) {
    std::fputs(usageError(line.error).c_str(), stderr);
    return 2;
  }
  if (line.uninstall) return uninstall(line.quiet);
  return run(line, embeddedWebTree());
}

}  // namespace ombrel

int main(int argc, char** argv) {
  // A closed standard output or a peer gone mid-reply must be an error, not the end of the host.
  std::signal(SIGPIPE, SIG_IGN);
  return ombrel::mainRoad(std::vector<std::string>(argv + 1, argv + argc));
}
