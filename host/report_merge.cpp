/*
 * Joins partial CSV reports folder by folder. runMergeReports checks the arguments, groups the
 * report files it finds by folder, shard count and shard number, then handles each folder on its
 * own: the files are read oldest first, parsed, joined by source, and written back as one report
 * beside them. That order matters, because the joining step lets a later report replace an earlier
 * one's row. A missing or unreadable part sets the exit status to 1 but does not stop the rest.
 */
#include "report_merge.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "counted_words.h"
#include "folder_scan.h"
#include "lower_case.h"
#include "run_report.h"
#include "safe_write.h"
#include "startup.h"

namespace ombrel {

namespace {

namespace fs = std::filesystem;

// Past this a report is not one of ours (a row is a few hundred bytes; 20000 files a folder).
constexpr std::uintmax_t kMostReportBytes = 256ull << 20;

// The fields of the record that starts at `at`, unquoted; `at` moves past its line ending.
std::vector<std::string> readRecord(std::string_view text, std::size_t& at, char sep) {
  // Starting with one empty field means even an empty record has a front, which
  // ReportRecord::source() relies on.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (quoted) {
      // Inside quotes, separators and line breaks are plain text, and a doubled quote stands for
      // one: "a;""b""";c is read as the two fields a;"b" and c.
      if (c != '"') fields.back() += c;
      else if (at + 1 < text.size() && text[at + 1] == '"') fields.back() += text[++at];
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == sep) {
      fields.emplace_back();
    } else if (c == '\n') {
      ++at;
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

bool readWhole(const fs::path& path, std::string& text) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMostReportBytes) return false;
  std::ifstream in(path, std::ios::binary);
  text.assign(static_cast<std::size_t>(size), '\0');
  // A file shorter than the size just measured makes the read fail, so a partly read report is not
  // parsed.
  return static_cast<bool>(in.read(text.data(), static_cast<std::streamsize>(size)));
}

}  // namespace

bool isMergeReportsCommand(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--") return false;
    if (lowerText(a) == "--merge-reports") return true;
  }
  return false;
}

const std::string& ReportRecord::source() const { return fields.front(); }

ParsedReport parseReport(std::string_view text) {
  ParsedReport report;
  if (text.starts_with(kReportBom)) text.remove_prefix(kReportBom.size());
  auto header = text.substr(0, text.find('\n'));
  auto semicolon = header.find(';');
  // With no comma, find gives npos, the largest value, so a lone semicolon still wins; a header
  // with neither is taken as comma-separated.
  char sep = semicolon != std::string_view::npos && semicolon < header.find(',') ? ';' : ',';
  std::size_t at = 0;
  auto names = readRecord(text, at, sep);
  auto secondsAt = std::ranges::find(names, "secondes") - names.begin();
  while (at < text.size()) {
    auto fields = readRecord(text, at, sep);
    // A blank line parses as one empty field and is no record.
    if (fields.size() == 1 && fields.front().empty()) continue;
    if (sep == ',' && secondsAt < static_cast<std::ptrdiff_t>(fields.size())) {
      auto& seconds = fields[static_cast<std::size_t>(secondsAt)];
      std::ranges::replace(seconds, '.', ',');
    }
    report.records.push_back({std::move(fields)});
  }
  return report;
}

std::string mergedReport(const std::vector<ParsedReport>& reports) {
  // The map points into `reports`, which must outlive it; a later assignment for the same exact
  // source replaces the earlier row.
  std::map<std::string, const ReportRecord*> bySource;
  for (const auto& report : reports)
    for (const auto& record : report.records) bySource[record.source()] = &record;
  std::vector<const ReportRecord*> rows;
  for (const auto& [source, record] : bySource) rows.push_back(record);
  // Rows arrive in byte order, and the stable sort keeps it between sources that differ only in
  // case: B.pub stays before b.pub.
  std::ranges::stable_sort(rows, [](const ReportRecord* a, const ReportRecord* b) {
    return lowerText(a->source()) < lowerText(b->source());
  });
  std::string out = std::string(kReportBom) + std::string(kReportHeader);
  // A source =a.pub was stored as '=a.pub; the apostrophe is kept when read, and csvField adds no
  // second one, so repeated merging leaves it unchanged.
  for (const auto* row : rows) out += csvRecord(row->fields);
  return out;
}

std::pair<std::size_t, std::size_t> shardReportNumbers(std::string_view name) {
  if (!name.starts_with("rapport-") || !name.ends_with(".csv")) return {0, 0};
  name.remove_prefix(8);
  name.remove_suffix(4);
  auto sur = name.find("-sur-");
  if (sur == std::string_view::npos) return {0, 0};
  std::size_t k = 0;
  std::size_t n = 0;
  auto kText = name.substr(0, sur);
  auto nText = name.substr(sur + 5);
  auto [kEnd, kErr] = std::from_chars(kText.data(), kText.data() + kText.size(), k);
  auto [nEnd, nErr] = std::from_chars(nText.data(), nText.data() + nText.size(), n);
  // Both numbers must use up their whole text, so 2x-sur-3 is refused, as are overflowing numbers,
  // 0-sur-3 and 4-sur-3; a k of 0 can thus mean no match.
  if (kErr != std::errc() || nErr != std::errc() || kEnd != kText.data() + kText.size() ||
      nEnd != nText.data() + nText.size() || k < 1 || k > n)
    return {0, 0};
  return {k, n};
}

int runMergeReports(const std::vector<std::string>& args) {
  std::vector<std::string> folders;
  bool paths = false;
  for (const auto& a : args) {
    if (!paths && a == "--") {
      paths = true;
    } else if (!paths && lowerText(a) == "--merge-reports") {
    } else if (!paths && a.starts_with("-")) {
      std::fprintf(stderr, "ombrel : option inconnue avec --merge-reports : « %s ».\n", a.c_str());
      return 2;
    } else {
      folders.push_back(a.starts_with('/') ? cleanPath(a) : cleanPath(currentDir() + "/" + a));
    }
  }
  if (folders.size() != 1) {
    std::fputs("ombrel : --merge-reports attend un dossier, par exemple ombrel --merge-reports Convertis\n", stderr);
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(folders[0], ec)) {
    std::fprintf(stderr, "ombrel : %s : ce n’est pas un dossier.\n", folders[0].c_str());
    return 2;
  }
  // Every folder holding shard reports, with them by their count and number.
  std::map<std::string, std::map<std::size_t, std::map<std::size_t, fs::path>>> found;
  auto look = [&](const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      auto [k, n] = shardReportNumbers(entry.path().filename().string());
      if (k && entry.is_regular_file(ec)) found[dir.string()][n][k] = entry.path();
    }
  };
  // The walk below visits only what is inside the folder, so the folder itself is looked at first.
  look(folders[0]);
  for (auto it = fs::recursive_directory_iterator(folders[0], fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // is_directory follows links, so links are ruled out separately; a linked folder is neither
    // looked at nor entered.
    if (it->is_directory(ec) && !it->is_symlink(ec)) look(it->path());
    else if (it->is_symlink(ec)) it.disable_recursion_pending();
  }
  if (found.empty()) {
    std::fprintf(stderr, "ombrel : aucun rapport de partie (rapport-K-sur-N.csv) dans %s ni dans ses sous-dossiers.\n",
                 folders[0].c_str());
    return 1;
  }
  int status = 0;
  for (const auto& [dir, byCount] : found) {
    // Oldest first, so that a file's row from a later run (another split) wins.
    std::vector<std::pair<fs::file_time_type, fs::path>> present;
    // With parts 1 and 3 of 3 present, part 2 is reported and the other two are still merged.
    for (const auto& [n, byIndex] : byCount) {
      for (std::size_t k = 1; k <= n; ++k) {
        auto at = byIndex.find(k);
        if (at == byIndex.end()) {
          std::fprintf(stderr, "%s : rapport-%zu-sur-%zu.csv manque (partie %zu sur %zu non lancée ou pas finie).\n",
                       dir.c_str(), k, n, k, n);
          status = 1;
        } else {
          present.emplace_back(fs::last_write_time(at->second, ec), at->second);
        }
      }
    }
    // Equal times keep the order of count, then number, so the higher one wins a tie.
    std::ranges::stable_sort(present, {}, &std::pair<fs::file_time_type, fs::path>::first);
    std::vector<ParsedReport> reports;
    std::size_t shards = 0;
    for (const auto& [when, path] : present) {
      std::string text;
      if (!readWhole(path, text)) {
        std::fprintf(stderr, "%s : ne peut pas être lu.\n", path.c_str());
        status = 1;
        continue;
      }
      reports.push_back(parseReport(text));
      ++shards;
    }
    std::string merged = mergedReport(reports);
    // Counted after the merge, so a source found in two reports counts once.
    std::size_t rows = reports.empty() ? 0 : parseReport(merged).records.size();
    auto wrote = writeFile(dir + "/" + std::string(kReportName), bytesSource(merged));
    if (!wrote) {
      std::fprintf(stderr, "%s\n", wrote.error().message.c_str());
      status = 1;
      continue;
    }
    std::printf("%s/%s : %s, %s.\n", dir.c_str(), std::string(kReportName).c_str(),
                counted(shards, "rapport réuni", "rapports réunis").c_str(), counted(rows, "fichier", "fichiers").c_str());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace ombrel
