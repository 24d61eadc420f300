#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "app.h"
#include "instance.h"
#include "instance_socket.h"
#include "lower_case.h"
#include "option_spelling.h"
#include "platform.h"
#include "system_errors.h"

namespace ombrel {

namespace {

namespace fs = std::filesystem;

// --uninstall removes the data folder; the program and its menu entry are `make uninstall`'s.
constexpr const char* kDataRemoved =
    "Les données d’Ombrel ont été supprimées.\n"
    "Le programme et son entrée de menu restent installés : « make uninstall » les retire.";

// Absolute and lexically clean, without a trailing "/" (the root stays "/"); "" when `path` is
// empty or no working folder is known for a relative one.
std::string absolutePath(const std::string& path, const std::string& cwd) {
  if (path.empty()) return {};
  fs::path p(path);
  if (p.is_relative()) {
    if (cwd.empty()) return {};
    p = fs::path(cwd) / p;
  }
  std::string clean = p.lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

// A program replaced by an update leaves its previous self next to it under ".old".
void removeOldExecutable() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  fs::remove(self.string() + ".old", ec);
}

using platform::displayAvailable;

// A message for the user: on standard error (after `cliPrefix`, which names the command there),
// and in a box too when there is a screen but no terminal to read it in (a start from the
// desktop), whose title already says Ombrel.
void tell(const std::string& text, platform::MsgKind kind, std::string_view cliPrefix = "") {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(cliPrefix.size()), cliPrefix.data(), text.c_str());
  if (displayAvailable() && ::isatty(STDERR_FILENO) != 1) platform::msgBox("Ombrel", text, kind);
}

bool flagIs(const std::string& arg, std::string_view name) { return lowerText(arg) == name; }

// Each argument before "--" for which `pred` holds.
template <typename Pred>
bool anyOption(const std::vector<std::string>& args, Pred pred) {
  for (const auto& a : args) {
    if (a == "--") return false;
    if (pred(a)) return true;
  }
  return false;
}

// Why a path cannot be opened, "" when it can (or when only the page can tell).
std::string pathProblem(const std::string& given, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return given + " : fichier introuvable.";
    return given + " : " + systemReason(errno) + ".";
  }
  return {};
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string currentDir() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

bool asksForHelp(const std::vector<std::string>& args) {
  return anyOption(args, [](const std::string& a) { return flagIs(a, "--help") || a == "-h"; });
}

bool asksForVersion(const std::vector<std::string>& args) {
  return anyOption(args, [](const std::string& a) { return flagIs(a, "--version"); });
}

CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& cwd) {
  CommandLine line;
  bool options = true;
  for (const auto& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && arg.starts_with("-") && arg != "-") {
      std::string flag = lowerText(arg);
      if (flag == "--uninstall") line.uninstall = true;
      else if (flag == "--quiet") line.quiet = true;
      else if (flag == "--help" || arg == "-h") line.help = true;
      else if (flag == "--version") line.version = true;
      else if (flag == "--dossier") line.folderPanel = true;
      else if (line.error.empty()) {
        std::string name = flag.substr(0, flag.find('='));
        std::string example = name == "--out" ? "--out=Convertis" : name == "--jobs" ? "--jobs=4" : name;
        bool convertOnly = name == "--out" || name == "--jobs" || name == "--skip-existing" || name == "--pdfa";
        line.error = convertOnly
                         ? name + " ne sert qu’avec --convert, par exemple : ombrel --convert=pdf " + example + " Dossier"
                         : unknownOption(arg, " (un fichier dont le nom commence par « - » s’écrit ./" + arg + ").");
      }
      continue;
    }
    std::string abs = absolutePath(arg, cwd);
    if (abs.empty()) {
      if (line.error.empty()) line.error = arg.empty() ? "un chemin est vide." : "chemin incomplet : « " + arg + " ».";
      continue;
    }
    line.given.push_back(arg);
    line.paths.push_back(abs);
  }
  return line;
}

int run(const CommandLine& line, const WebTree& web) {
  bool refused = false;
  std::vector<std::string> documents;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < line.paths.size(); ++i) {
    if (std::string problem = pathProblem(line.given[i], line.paths[i]); !problem.empty()) {
      tell(problem, platform::MsgKind::Error, "ombrel : ");
      refused = true;
    }
    (isFolder(line.paths[i]) ? folders : documents).push_back(line.paths[i]);
  }
  if (refused) return 1;
  if (line.folderPanel && folders.empty()) folders.push_back("");

  if (auto made = makePrivateDataDir(); !made) {
    tell("Ombrel n’a pas pu démarrer :\n" + made.error(), platform::MsgKind::Error);
    return 1;
  }
  removeOldExecutable();

  nlohmann::json files = nullptr;
  if (!documents.empty()) files = documents;
  nlohmann::json request{{"open", files}};
  if (!folders.empty()) request["folders"] = folders;
  if (handOff(request)) return 0;

  if (!displayAvailable()) {
    std::fprintf(stderr,
                 "ombrel : aucun écran n’est disponible pour ouvrir une fenêtre.\n"
                 "Pour convertir sans écran : ombrel --convert=pdf CHEMIN…  (ombrel --help pour l’aide)\n");
    return 1;
  }
  removeStaleLaunchPages();
  // Every thread that uses the host object is joined before serveAndWait returns.
  App app(web);
  app.serveAndWait(documents, folders);
  return 0;
}

int uninstall(bool quiet) {
  std::string dir = dataDir();
  // Without a screen the question goes to the terminal, and so does the outcome.
  bool boxes = displayAvailable();
  if (!quiet) {
    std::string question =
        "Désinstaller Ombrel de cet ordinateur ?\n\nVos fichiers .pub et les PDF créés ne sont pas touchés.";
    if (boxes) {
      if (!platform::msgBox("Ombrel", question, platform::MsgKind::Question)) return 0;
    } else if (::isatty(STDIN_FILENO) == 1) {
      std::fprintf(stderr, "%s\nRépondez « oui » pour continuer : ", question.c_str());
      std::string answer;
      std::getline(std::cin, answer);
      if (lowerText(answer) != "oui" && lowerText(answer) != "o") {
        std::printf("Rien n’a été désinstallé.\n");
        return 0;
      }
    } else {
      std::fprintf(stderr,
                   "ombrel : aucun écran ni terminal pour demander confirmation : rien n’a été désinstallé.\n"
                   "Pour désinstaller sans question : ombrel --uninstall --quiet\n");
      return 1;
    }
  }
  bool stopped = stopRunning();
  // Removed before the closing box, which must not say "désinstallé" of a folder still there.
  std::error_code ec;
  bool existed = fs::exists(dir, ec);
  fs::remove_all(dir, ec);
  if (ec) {
    std::string text = "Ombrel n’a pas pu être désinstallé :\n" + dir + " : " + systemReason(ec.value());
    if (boxes && !quiet) platform::msgBox("Ombrel", text, platform::MsgKind::Error);
    else std::fprintf(stderr, "ombrel : %s\n", text.c_str());
    return 1;
  }
  if (boxes) {
    // The program itself stays where it was installed: only its data went.
    if (!quiet) platform::msgBox("Ombrel", kDataRemoved, platform::MsgKind::Info);
    return 0;
  }
  std::string done = "Les données d’Ombrel ont été supprimées : ";
  if (stopped) done += "Ombrel, qui était ouvert, a été fermé ; ";
  done += existed ? "le dossier " + dir + " a été supprimé." : "il n’avait aucune donnée à supprimer.";
  std::printf("%s\n", done.c_str());
  return 0;
}

}  // namespace ombrel
