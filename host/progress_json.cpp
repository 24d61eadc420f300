/*
 * Writes a run's progress to `out_` as one JSON object per line: a start event, a file event per
 * outcome, then an end event. The callbacks that take an index read the file's names from `job_`,
 * so it must be set before they are called, and they record the index in `told_`. `finished`
 * relies on those marks to find the files that still lack a line, so it has to come last.
 */
#include "progress_json.h"

#include <nlohmann/json.hpp>

#include "counted_words.h"

#include "run_report.h"

namespace ombrel {

namespace {

using Line = nlohmann::ordered_json;

// Paths are bytes: one that is not UTF-8 is shown with U+FFFD rather than ending the run.
std::string line(const Line& j) { return j.dump(-1, ' ', false, Line::error_handler_t::replace); }

}  // namespace

JsonProgress::JsonProgress(std::string kind, const Shard& shard, std::FILE* out)
    : kind_(std::move(kind)), shard_(shard), out_(out) {}

void JsonProgress::started(std::size_t files) {
  Line j{{"event", "start"}, {"files", files}, {"kind", kind_}};
  // A run split into shards adds its part as text: index 2 of count 5 gives "2/5". A whole run has
  // no such key.
  if (!shard_.whole()) j["shard"] = std::to_string(shard_.index) + "/" + std::to_string(shard_.count);
  std::fprintf(out_, "%s\n", line(j).c_str());
  // Output to a pipe is normally block-buffered, so without the flush a reader would get events
  // late.
  std::fflush(out_);
}

void JsonProgress::fileLine(const std::string& source, const std::string& name, std::string_view status, int pages,
                            const std::vector<std::string>& outputs, const std::string& message, double seconds) {
  Line j{{"event", "file"}, {"source", source}, {"name", name}, {"status", status}, {"pages", pages},
         {"outputs", outputs}, {"message", message}};
  // A negative duration means none was measured and becomes null; zero stays a number.
  j["seconds"] = seconds >= 0 ? Line(seconds) : Line(nullptr);
  std::fprintf(out_, "%s\n", line(j).c_str());
  std::fflush(out_);
}

void JsonProgress::mark(std::size_t i) {
  // Grown on demand, keeping marks already set, so that index `i` is in range.
  if (told_.size() < job_->size()) told_.resize(job_->size(), false);
  told_[i] = true;
}

void JsonProgress::converted(std::size_t i, const ConvertReport& r) {
  mark(i);
  fileLine(job_->source(i), job_->nameOf(i), kStatusConverted, r.pages, r.outputs, "", r.seconds);
}

void JsonProgress::failed(std::size_t i, const std::string& message, bool) {
  mark(i);
  fileLine(job_->source(i), job_->nameOf(i), kStatusFailed, 0, {}, message, -1);
}

// There is no job index here, so nothing is marked in `told_`.
void JsonProgress::pathFailed(const std::string& given, const std::string& source, const std::string& message) {
  fileLine(source, given, kStatusFailed, 0, {}, message, -1);
}

void JsonProgress::keptFile(std::size_t i, const std::vector<std::string>& outputs) {
  mark(i);
  fileLine(job_->source(i), job_->nameOf(i), kStatusSkipped, 0, outputs, "", -1);
}

void JsonProgress::finished(const Tally& tally, bool stopped) {
  // Files a stopped run never reached still get their line, so that every file is counted.
  std::size_t notDone = 0;
  if (job_) {
    // Needed even when no file was marked, as `told_` may still be empty.
    told_.resize(job_->size(), false);
    for (std::size_t i = 0; i < job_->size(); ++i) {
      if (told_[i]) continue;
      ++notDone;
      fileLine(job_->source(i), job_->nameOf(i), kStatusNotDone, 0, {}, stopped ? kRunStopped : "", -1);
    }
  }
  // With five files in the job and three marked, `notDone` is 2; a tally total of 3 then gives 5.
  Line j{{"event", "end"}, {"converted", tally.ok}, {"failed", tally.failed}, {"skipped", tally.skipped},
         {"notConverted", notDone}, {"total", tally.total() + notDone}, {"stopped", stopped}};
  std::fprintf(out_, "%s\n", line(j).c_str());
  std::fflush(out_);
}

// Plain text goes to stderr, apart from the JSON events written to `out_`.
void JsonProgress::error(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void JsonProgress::restarting(std::size_t left) {
  error(restartLine(left));
}

void JsonProgress::reportNotSaved(const std::string& message) { error("Rapport non enregistré : " + message); }

}  // namespace ombrel
