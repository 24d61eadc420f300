// `ombrel --merge-reports DOSSIER`: the reports of the shards of a run (rapport-K-sur-N.csv)
// joined into one rapport.csv, in every folder under DOSSIER that has some.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// True when the command line asks for it (an argument "--merge-reports", before any "--").
bool isMergeReportsCommand(const std::vector<std::string>& args);

// One record of a report: its fields, unquoted, the first being the source.
struct ReportRecord {
  std::vector<std::string> fields;
  const std::string& source() const;
};

// A report's records, in the form the program writes now (a BOM, semicolons) or in the older
// one (no BOM, commas), told by the header's first separator; fields quoted as CSV writes
// them may hold separators and line breaks. An older report's seconds ("0.41") are read into
// the new form ("0,41").
struct ParsedReport {
  std::vector<ReportRecord> records;
};
ParsedReport parseReport(std::string_view text);

// Joins the reports given in order, later ones winning for a source found twice; the records
// sorted by source (letter case aside), written in the program's form (reportText's).
std::string mergedReport(const std::vector<ParsedReport>& reports);

// "rapport-2-sur-3.csv" -> {2, 3}; {0, 0} for any other name.
std::pair<std::size_t, std::size_t> shardReportNumbers(std::string_view name);

// The whole command; returns the exit status (0 merged, 1 a shard's report missing or a
// report unreadable, 2 a usage error).
int runMergeReports(const std::vector<std::string>& args);

}  // namespace ombrel
