// Converting from the command line: `ombrel --convert=pdf|pptx|docx|both|png|txt [--out=DIR]
// [--jobs=N] [--skip-existing] [--pdfa] PATH…`. The documents are converted by the window's own page code
// in pages of one headless Chromium pulling from one queue, written through the same output
// folder rules, reported one line per file (failures on standard error) and in rapport.csv.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "folder_scan.h"
#include "web_tree.h"

namespace ombrel {

// Exit statuses of a conversion run.
inline constexpr int EXIT_ALL_CONVERTED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;  // also: no browser to convert with

// True when the command line asks for a conversion (an argument begins with "--convert").
bool isConvertCommand(const std::vector<std::string>& args);

// Most pages converting at once.
inline constexpr std::size_t kMostJobs = 8;

struct ConvertCommand {
  std::string kind;                // one of kConversionKinds
  std::string outDir;              // absolute; empty: outputs go next to their sources
  std::vector<std::string> given;  // the paths as typed, for messages
  std::vector<std::string> paths;  // the same, absolute and cleaned
  std::size_t jobs = 0;            // files converted at once; 0: from the cores and free memory
  bool skipExisting = false;       // a file whose outputs are all newer than itself is kept
  bool pdfa = false;               // the PDFs are PDF/A-2b archive files
};

// The error is the French line that says what is wrong with the command line.
std::expected<ConvertCommand, std::string> parseConvertCommand(const std::vector<std::string>& args,
                                                               const std::string& cwd);

// What one PATH of the command line gives: the files to convert and the folder their outputs go
// to, or the message printed instead.
struct SourceSet {
  std::string given;               // as typed
  std::string src;                 // the folder converted, or the file's own folder
  std::string out;                 // output folder
  std::vector<ScannedFile> files;  // rel: path under src ("/"-separated), or the file's name
  std::string error;               // the PATH cannot be converted (counts as one failed file)
  std::string note;                // nothing to convert here, but nothing failed either
  bool folder = false;             // the PATH is a folder
  bool listed = false;             // the files of --files-from written under --out
};

// A folder: every .pub file the window's folder scan finds, written to "<folder> - PDF" next to
// it (the suffix names the kind, as the window's folder conversion does), or to DIR/<folder
// name> with --out. A .pub file: written next to itself, or into DIR.
std::vector<SourceSet> collectSources(const ConvertCommand& command, const std::string& documents);

// Files converted at once when --jobs does not say: one per core this program may run on, as
// many as `availableBytes` of free memory allows, and one per kFilesPerPage of the `files` to
// convert, between 1 and kMostJobs. A page costs about as much CPU to start as three files take
// to convert: at twelve files a page that is a fifth of its work (at eight, over a quarter),
// and a small folder is still done in seconds.
inline constexpr std::size_t kFilesPerPage = 12;
std::size_t defaultJobs(std::size_t cores, std::uint64_t availableBytes, std::size_t files);

// The outputs of `kind` for `stem` under `outFolder` ("a/doc" -> a/doc.pdf…) when every one is a
// regular file newer than `source`; png: the single image, or the first of several (written
// last). Empty when any is missing or older.
std::vector<std::string> upToDateOutputs(std::string_view kind, const std::string& outFolder,
                                         const std::string& stem, const std::string& source);

// "3 pages", "1 page": the window's page count wording.
std::string pageCount(int pages);

// The whole road; returns the exit status.
int runConvert(const std::vector<std::string>& args, const WebTree& web);

struct RunOptions;
class RunView;
// The run itself, for commands built on the conversion (--info): `command` already checked,
// `typed` of its paths typed (the others listed); `view`, when given, tells the run instead of
// the lines for people, and no report is written.
int runConversion(ConvertCommand command, const RunOptions& options, std::size_t typed, RunView* view, const WebTree& web);

}  // namespace ombrel
