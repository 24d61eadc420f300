/*
 * Sends converted text to standard output and messages to standard error, so that the two do not
 * mix in a pipe. The conversion leaves its results as files, which converted() copies out and
 * deletes; TemporaryFolder clears up whatever remains in it. saveStandardInput() works the other
 * way, turning piped bytes into a file that can be converted by path.
 */
#include "text_stdout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "safe_write.h"

namespace ombrel {

void TextToStdout::converted(std::size_t, const ConvertReport& r) {
  for (const auto& output : r.outputs) {
    std::ifstream in(output, std::ios::binary);
    // The final read is short and fails the stream, so gcount() decides whether its bytes still go
    // out: 70000 bytes leave as 65536, then 4464.
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) std::fwrite(buffer, 1, static_cast<std::size_t>(in.gcount()), stdout);
    std::error_code ignored;
    std::filesystem::remove(output, ignored);  // the next document's text is not held on disk with it
  }
  std::fflush(stdout);
}

void TextToStdout::failed(std::size_t i, const std::string& message, bool) { error(job_->nameOf(i) + " : " + message); }

void TextToStdout::pathFailed(const std::string& given, const std::string&, const std::string& message) {
  error(given + " : " + message);
}

void TextToStdout::note(const std::string& given, const std::string& text) { error(given + " : " + text); }

void TextToStdout::error(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::expected<std::string, std::string> saveStandardInput(const std::string& folder) {
  // As large as the largest document the window opens.
  constexpr std::size_t kMostBytes = 1ull << 30;
  std::string path = folder + "/entrée standard.pub";
  std::size_t total = 0;
  bool tooLarge = false;
  auto wrote = writeFile(path, [&](const ByteSink& sink) -> std::expected<void, std::string> {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      // A signal can interrupt read() before any byte arrives; that is no failure, so the read is
      // repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected("l’entrée standard ne peut pas être lue");
      if (n == 0) return {};
      total += static_cast<std::size_t>(n);
      // Tested before the sink gets the chunk: exactly 1 GiB passes, one byte more ends the copy.
      // The flag later picks the size message over the general one.
      if (total > kMostBytes) {
        tooLarge = true;
        return std::unexpected("document trop grand");
      }
      if (!sink(buffer, static_cast<std::size_t>(n))) return std::unexpected("");
    }
  });
  if (tooLarge) return std::unexpected("le document lu sur l’entrée standard dépasse 1 Go.");
  if (!wrote) return std::unexpected("l’entrée standard n’a pas pu être lue : " + wrote.error().message);
  return path;
}

TemporaryFolder::TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrel-texte-XXXXXX";
  // mkdtemp() replaces the X's within the string itself; on failure path_ stays empty, which the
  // destructor takes as nothing to remove.
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace ombrel
