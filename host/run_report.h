// The report of a conversion run, "rapport.csv" in an output folder: one row per source file,
// in the order of the run, written whole (temporary file, then renamed) each time it is saved,
// so that a run stopped or killed leaves the last saved report, never half a file.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

inline constexpr std::string_view kReportName = "rapport.csv";

struct ReportRow {
  std::string source;                // full path of the .pub file
  std::string status;                // kStatus… below
  int pages = 0;                     // 0: not known
  std::vector<std::string> outputs;  // relative to the report's folder
  std::string message;
  double seconds = -1;  // below 0: not measured
};

inline constexpr std::string_view kStatusConverted = "converti";
inline constexpr std::string_view kStatusFailed = "échec";
inline constexpr std::string_view kStatusSkipped = "déjà à jour";
inline constexpr std::string_view kStatusNotDone = "non converti";

// `path` relative to `folder` when it lies inside it, else `path` itself.
std::string pathInReport(const std::string& folder, const std::string& path);

// The form a French spreadsheet opens as columns: UTF-8 with a byte order mark, fields
// separated by semicolons (a comma is its decimal separator), decimals written with a comma.
inline constexpr std::string_view kReportBom = "\xEF\xBB\xBF";
inline constexpr char kReportSeparator = ';';
inline constexpr std::string_view kReportHeader = "source;statut;pages;sorties;message;secondes\r\n";

// One field as CSV writes it: quoted when it holds a semicolon, a quote, a line break
// or an outer space, quotes doubled; one that begins with = + - @, a tab or a carriage return (a
// formula to a spreadsheet) quoted and begun with an apostrophe; one already begun so stays
// quoted, so that writing a read field again gives it back unchanged.
std::string csvField(std::string_view text);

// The fields joined by kReportSeparator, the line ending in CRLF.
std::string csvRecord(const std::vector<std::string>& fields);

// BOM, header and rows, lines ending in CRLF; several outputs of one file on separate lines of
// their field; seconds as "0,41".
std::string reportText(const std::vector<ReportRow>& rows);

// Writes `rows` to <folder>/<name>, making the folder if needed; when that fails, an older
// report there is removed rather than left out of date.
std::expected<void, std::string> saveReport(const std::string& folder, const std::vector<ReportRow>& rows,
                                            std::string_view name = kReportName);

}  // namespace ombrel
