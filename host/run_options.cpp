/*
 * Splits a command line in two: the options it knows fill a RunOptions, and everything else is
 * kept in order for the next reader. `args` is replaced only once all checks have passed, so on an
 * error it is left as given.
 */
#include "run_options.h"

#include "lower_case.h"

namespace ombrel {

std::expected<RunOptions, std::string> takeRunOptions(std::vector<std::string>& args) {
  RunOptions options;
  bool haveShard = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // The "--" itself goes along, so what reads `args` next still sees where options end.
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    auto eq = arg.find('=');
    // Only the name is lowercased: --Files-From=Liste.txt gives --files-from with Liste.txt.
    std::string name = arg.starts_with("--") ? lowerText(arg.substr(0, eq)) : arg;
    std::string val = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
    if (name == "-o") {
      if (i + 1 >= args.size()) return std::unexpected("-o attend un dossier, ou « - » pour la sortie standard.");
      // The following argument is consumed here, so -o Sortie becomes the single --out=Sortie.
      const std::string& next = args[++i];
      if (next == "-") options.toStdout = true;
      else rest.push_back("--out=" + next);
    } else if (name == "--out" && val == "-") {
      options.toStdout = true;
    } else if (name == "--stdout") {
      // Testing eq rather than val also refuses a bare --stdout= with nothing after it.
      if (eq != std::string::npos) return std::unexpected("--stdout ne prend pas de valeur.");
      options.toStdout = true;
    } else if (name == "--files-from") {
      if (!options.filesFrom.empty()) return std::unexpected("--files-from est donné deux fois.");
      if (val.empty()) return std::unexpected("précisez la liste, par exemple --files-from=liste.txt (ou - pour l’entrée standard).");
      options.filesFrom = val;
    } else if (name == "--null") {
      if (eq != std::string::npos) return std::unexpected("--null ne prend pas de valeur.");
      options.nul = true;
    } else if (name == "--shard") {
      if (haveShard) return std::unexpected("--shard est donné deux fois.");
      auto shard = parseShard(val);
      if (!shard) return std::unexpected(shard.error());
      options.shard = *shard;
      haveShard = true;
    } else if (name == "--progress") {
      if (lowerText(val) != "json") return std::unexpected("--progress n’accepte que json : --progress=json.");
      options.json = true;
    } else {
      rest.push_back(arg);
    }
  }
  // Checked after the loop because --null may come before --files-from.
  if (options.nul && options.filesFrom.empty()) return std::unexpected("--null ne vaut qu’avec --files-from.");
  if (options.toStdout && options.json) return std::unexpected("--progress=json et la sortie standard du texte s’excluent.");
  args = std::move(rest);
  return options;
}

}  // namespace ombrel
