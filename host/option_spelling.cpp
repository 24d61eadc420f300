/*
 * Settles how options are spelled before and after they are understood. joinSpacedValues rewrites
 * a spaced value into the "=" form, asking takesAsValue whether the next argument fits that
 * option. unknownOption words the error and takes its suggestion from nearestOption, which
 * measures the typed name against kOptions with editDistance. Both paths compare names in lower
 * case.
 */
#include "option_spelling.h"

#include <algorithm>
#include <ranges>

#include "lower_case.h"
#include "output_kinds.h"

namespace ombrel {

namespace {

// nearestOption cuts the first two characters off each entry, so each must begin with "--"; an
// option absent from this table is never suggested.
constexpr std::string_view kOptions[] = {
    "--convert", "--out",    "--jobs",   "--skip-existing", "--pdfa",      "--files-from",
    "--null",    "--shard",  "--progress", "--stdout",      "--merge-reports", "--thumbnail",
    "--info",    "--uninstall", "--quiet", "--help",        "--version"};

bool allOf(std::string_view text, std::string_view chars) {
  return !text.empty() && std::ranges::all_of(text, [&](char c) { return chars.find(c) != std::string_view::npos; });
}

// Whether `next` can only be the value of the option `name` typed alone.
bool takesAsValue(std::string_view name, const std::string& next) {
  if (name == "--convert") return std::ranges::find(kConversionKinds, lowerText(next)) != std::end(kConversionKinds);
  if (name == "--jobs") return allOf(next, "0123456789");
  if (name == "--shard") return allOf(next, "0123456789/") && next.find('/') != std::string::npos;
  if (name == "--progress") return lowerText(next) == "json";
  if (name == "--out" || name == "--files-from") return !next.empty() && (next == "-" || !next.starts_with('-'));
  return false;
}

// Edits (insertions, deletions, changes, two letters swapped) from a to b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i letters of a into the first j of b; row 0 is
  // insertions alone, column 0 deletions alone.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost 1 instead of 2: "jbos" is then 1 away from "jobs", within the
      // limit nearestOption sets for four letters.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> joinSpacedValues(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    std::string name = lowerText(arg);
    // The name matches an option only when the argument has no "=", so "--jobs=4" is not given a
    // second value.
    if (i + 1 < args.size() && takesAsValue(name, args[i + 1])) {
      out.push_back(arg + "=" + args[++i]);
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

std::string nearestOption(std::string_view arg) {
  std::string name = lowerText(std::string(arg.substr(0, arg.find('='))));
  if (!name.starts_with('-')) return {};
  std::string body = name.substr(name.find_first_not_of('-') == std::string::npos ? name.size() : name.find_first_not_of('-'));
  if (body.size() < 2) return {};
  const std::size_t most = body.size() <= 4 ? 1 : 2;
  std::string best;
  std::size_t bestDistance = most + 1;
  for (std::string_view option : kOptions) {
    std::string_view known = option.substr(2);
    // A beginning long enough to name one option only ("--conv") is that option.
    // A known option out of place has no other to offer; with one dash, it is the one meant.
    if (body == known) return name.starts_with("--") ? std::string() : std::string(option);
    // A beginning of three letters or more counts as one edit however much is missing: "conv"
    // would otherwise be 3 away from "convert", over its limit of 1.
    std::size_t d = body.size() >= 3 && known.starts_with(body) ? 1 : editDistance(body, known);
    if (d < bestDistance) {
      bestDistance = d;
      best = option;
    } else if (d == bestDistance) {
      // The distance is kept, so a third option just as far cannot fill the gap, while a closer
      // one still can.
      best.clear();  // two as close: neither is offered
      bestDistance = d;
    }
  }
  return bestDistance <= most ? best : std::string();
}

std::string unknownOption(const std::string& arg, std::string_view otherwise) {
  std::string message = "option inconnue : « " + arg + " »";
  std::string near = nearestOption(arg);
  if (!near.empty()) return message + " ; vouliez-vous dire " + near + " ?";
  return message + std::string(otherwise);
}

}  // namespace ombrel
