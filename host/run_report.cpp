#include "run_report.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "safe_write.h"
#include "system_errors.h"

namespace ombrel {

std::string pathInReport(const std::string& folder, const std::string& path) {
  // The character after the prefix must be "/": for folder "/a/out", "/a/out/x.pdf" gives "x.pdf",
  // but "/a/out2/x.pdf" comes back whole. A folder passed with a trailing "/" therefore matches no
  // ordinary path inside it.
  if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/')
    return path.substr(folder.size() + 1);
  return path;
}

std::string csvField(std::string_view text) {
  // A cell that a spreadsheet would take for a formula (a file named "=HYPERLINK(…).pub") starts
  // with an apostrophe, which the spreadsheet shows as text and hides.
  bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  bool quote = formula || text.find_first_of(";\"\r\n") != std::string_view::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\''));
  if (!quote) return std::string(text);
  std::string out = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += kReportSeparator;
    out += csvField(fields[i]);
  }
  return out + "\r\n";
}

std::string reportText(const std::vector<ReportRow>& rows) {
  std::string out = std::string(kReportBom) + std::string(kReportHeader);
  for (const auto& row : rows) {
    std::string outputs;
    for (const auto& o : row.outputs) outputs += (outputs.empty() ? "" : "\n") + o;
    char seconds[32] = "";
    if (row.seconds >= 0) std::snprintf(seconds, sizeof seconds, "%.2f", row.seconds);
    // %.2f follows the C locale, which the host never changes: the point becomes a comma.
    if (char* point = std::strchr(seconds, '.')) *point = ',';
    out += csvRecord({row.source, row.status, row.pages > 0 ? std::to_string(row.pages) : "", outputs, row.message,
                      seconds});
  }
  return out;
}

std::expected<void, std::string> saveReport(const std::string& folder, const std::vector<ReportRow>& rows,
                                            std::string_view name) {
  auto dir = openOwnFolder(folder, 0755);
  if (!dir) return std::unexpected(dir.error());
  std::string text = reportText(rows);
  auto wrote = writeFileAt(dir->get(), std::string(name), folder + "/" + std::string(name), bytesSource(text));
  // A report that could not be brought up to date (a full disk) would tell of a run that is not
  // this one: none is better.
  if (!wrote) {
    ::unlinkat(dir->get(), std::string(name).c_str(), 0);
    return std::unexpected(wrote.error().message);
  }
  return {};
}

}  // namespace ombrel
